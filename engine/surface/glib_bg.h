// The engine's one picture type: a 32-bit ARGB surface (bytes B, G, R, A in
// memory, straight alpha, rows top-down, pitch = width * 4) with its named
// side data and its drawing operations.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"
#include "platform/types.h"
#include "platform/window_types.h"

class IGCDBNode;

// Device-context handle of a surface with DIB storage: a 32-bit id like every
// handle of the platform layer (HBITMAP comes from there).
using HDC = uint32_t;

constexpr GUID CLSID_GLibBg = GuidFromText("{DC8228A3-C240-4778-849F-A60ABF55ED48}");

// Status codes of the surfaces.
constexpr HRESULT GLIB_E_BADSIZE = static_cast<HRESULT>(0x80010001u);      // a size that cannot be created
constexpr HRESULT GLIB_E_NODIB = static_cast<HRESULT>(0x80010301u);        // DIB storage not created
constexpr HRESULT GLIB_E_NOOUTPUT = static_cast<HRESULT>(0x80010004u);     // output surface not made

// Blit types of IGBg::Blt.
enum GLibBltType : int {
  GLIB_BLT_ALPHA = 0,     // alpha blend, nearest-sample scaling
  GLIB_BLT_ADD = 1,       // additive
  GLIB_BLT_BILINEAR = 2,  // alpha blend, bilinear scaling (destination without alpha)
  GLIB_BLT_OVERLAY = 14,  // blend mode 21 through the row drivers
};

// Row-driver view of a surface (pixel pointer of row 0, pitch, width, height).
struct GLibSurfaceDesc {
  uint32_t* bits;
  int32_t pitch;
  int32_t width;
  int32_t height;
};

// Clip-and-stepping record of a blit (see GLibSetupBlt).
struct GLibBltGeometry {
  int32_t srcLeft;
  int32_t srcTop;
  int32_t srcRight;
  int32_t srcBottom;
  RECT dst;
  uint8_t unscaled;
  int32_t xError;
  int32_t yError;
  uint32_t xRemainder;
  uint32_t yRemainder;
  int32_t xStep;
  int32_t yStep;
  int32_t xDenominator;
  int32_t yDenominator;
};

class IGBg : public IUnknown {
 public:
  virtual HRESULT Create(int width, int height, bool alpha, bool dib) = 0;                  // 3
  virtual HRESULT Resize(int width, int height) = 0;                                        // 4
  virtual HRESULT SetAlphaChannel(bool on) = 0;                                             // 5
  virtual void SetColorKey(int key) = 0;                                                    // 6
  virtual int GetColorKey() = 0;                                                            // 7
  virtual HRESULT Fill(uint32_t value, const RECT* rect) = 0;                               // 8
  virtual HRESULT Copy(IGBg* source) = 0;                                                   // 9
  virtual void Destroy() = 0;                                                               // 10
  virtual const SIZE* GetSizeV() = 0;                                                       // 11
  virtual HRESULT GetSize(int* width, int* height) = 0;                                     // 12
  virtual const RECT* GetRect() = 0;                                                        // 13
  virtual const uint32_t* GetBitsConst() = 0;                                               // 14
  virtual uint32_t* GetBits() = 0;                                                          // 15
  virtual bool HasAlpha() = 0;                                                              // 16
  virtual int GetPitch() = 0;                                                               // 17
  virtual const uint32_t* const* GetLinesConst() = 0;                                       // 18
  virtual uint32_t* const* GetLines() = 0;                                                  // 19
  virtual IGCDBNode* GetInfo() = 0;                                                         // 20
  virtual HRESULT GetDataAt(int index, IGBuffer** name, IGBuffer** data) = 0;               // 21
  virtual HRESULT GetData(const char* name, IGBuffer** data) = 0;                           // 22
  virtual HRESULT SetData(const char* name, IGBuffer* buffer) = 0;                          // 23
  virtual HRESULT ClearData() = 0;                                                          // 24
  virtual HRESULT GetDataCount(int* count) = 0;                                             // 25
  virtual HDC GetDC() = 0;                                                                  // 26
  virtual HBITMAP GetBitmap() = 0;                                                          // 27
  // Draws source rectangle (null: whole source) at (x, y), stretched to size
  // when given, clipped (null: whole destination); only opacity's low byte counts.
  virtual HRESULT Blt(IGBg* source, int x, int y, int opacity, const RECT* srcRect,          // 28
                      const SIZE* size, const RECT* clip, int type) = 0;
  // Maps four source points onto four destination corners (Z order).
  virtual HRESULT BltQuad(IGBg* source, const POINT* srcPoints, const POINT* dstPoints,      // 29
                          int opacity, const RECT* clip, bool span, int type) = 0;
  // Maps a source rectangle onto the parallelogram of corners 0, 1 and 2.
  virtual HRESULT BltParallelogram(IGBg* source, const RECT* srcRect, const POINT* dstPoints,  // 30
                                   int opacity, const RECT* clip, int type) = 0;
  virtual HRESULT FillRect(uint32_t color, int opacity, const RECT* rect, const RECT* clip,   // 31
                           int type) = 0;
  virtual HRESULT FillQuad(const POINT* points, uint32_t color, int opacity, const RECT* clip,  // 32
                           int type) = 0;
  virtual HRESULT FillAlpha(IGBg* mask, int x, int y, uint32_t color, int opacity,           // 33
                            const RECT* maskRect, const SIZE* size, const RECT* clip) = 0;
  virtual HRESULT Blur(int left, int top, int right, int bottom, const RECT* area) = 0;      // 34
  ~IGBg() override = default;                                                               // 35
};

class GLibBg : public IGBg {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibBg();
  ~GLibBg() override;
  GLibBg(const GLibBg&) = delete;
  GLibBg& operator=(const GLibBg&) = delete;

  HRESULT Create(int width, int height, bool alpha, bool dib) override;
  // Create without clearing the pixels: for a loader that writes every one
  // before the surface is seen.
  HRESULT CreateUncleared(int width, int height, bool alpha, bool dib);
  // Create over pixels kept elsewhere (rows of width * 4 bytes, cleared
  // here): release(bits) is called where the surface would give its own
  // block back.
  HRESULT CreateOver(int width, int height, bool alpha, bool dib, uint32_t* bits, void (*release)(uint32_t*));
  HRESULT Resize(int width, int height) override;
  HRESULT SetAlphaChannel(bool on) override;
  void SetColorKey(int key) override { m_colorKey = key; }
  int GetColorKey() override { return m_colorKey; }
  HRESULT Fill(uint32_t value, const RECT* rect) override;
  HRESULT Copy(IGBg* source) override;
  void Destroy() override;
  const SIZE* GetSizeV() override { return &m_size; }
  HRESULT GetSize(int* width, int* height) override;
  const RECT* GetRect() override { return &m_rect; }
  const uint32_t* GetBitsConst() override { return m_bits; }
  uint32_t* GetBits() override { return m_bits; }
  bool HasAlpha() override { return m_alpha != 0; }
  int GetPitch() override { return m_pitch; }
  const uint32_t* const* GetLinesConst() override { return m_lines.data(); }
  uint32_t* const* GetLines() override { return m_lines.data(); }
  IGCDBNode* GetInfo() override;
  HRESULT GetDataAt(int index, IGBuffer** name, IGBuffer** data) override;
  HRESULT GetData(const char* name, IGBuffer** data) override;
  HRESULT SetData(const char* name, IGBuffer* buffer) override;
  HRESULT ClearData() override;
  HRESULT GetDataCount(int* count) override;
  HDC GetDC() override { return m_dc; }
  HBITMAP GetBitmap() override { return m_bitmap; }
  HRESULT Blt(IGBg* source, int x, int y, int opacity, const RECT* srcRect, const SIZE* size,
              const RECT* clip, int type) override;
  HRESULT BltQuad(IGBg* source, const POINT* srcPoints, const POINT* dstPoints, int opacity,
                  const RECT* clip, bool span, int type) override;
  HRESULT BltParallelogram(IGBg* source, const RECT* srcRect, const POINT* dstPoints, int opacity,
                           const RECT* clip, int type) override;
  HRESULT FillRect(uint32_t color, int opacity, const RECT* rect, const RECT* clip, int type) override;
  HRESULT FillQuad(const POINT* points, uint32_t color, int opacity, const RECT* clip, int type) override;
  HRESULT FillAlpha(IGBg* mask, int x, int y, uint32_t color, int opacity, const RECT* maskRect,
                    const SIZE* size, const RECT* clip) override;
  HRESULT Blur(int left, int top, int right, int bottom, const RECT* area) override;

  // Scratch record of the additive blit and the mask fill of this surface.
  GLibBltGeometry& Geometry() { return m_geometry; }

  // True when an allocation of width x height pixels (plus alignment slack)
  // is representable; false for sizes whose byte count would overflow.
  static bool SizeFits(int width, int height);

 private:
  // Points the surface at its pixels (rows of width * 4 bytes).
  void SetUp(int width, int height, uint32_t* bits);

  // Byte-wise name order (a prefix sorts first).
  struct NameLess {
    bool operator()(const std::string& a, const std::string& b) const { return a < b; }
  };

  uint8_t m_dib = 0;
  uint8_t m_alpha = 0;
  HBITMAP m_bitmap = 0;
  HDC m_dc = 0;
  uint32_t* m_bits = nullptr;
  uint8_t* m_alloc = nullptr;
  size_t m_allocBytes = 0;
  void (*m_release)(uint32_t*) = nullptr;  // of pixels kept elsewhere
  RECT m_rect{0, 0, 0, 0};
  SIZE m_size{0, 0};
  int32_t m_pitch = 0;
  std::vector<uint32_t*> m_lines;
  int32_t m_colorKey = -1;
  GLibBltGeometry m_geometry{};
  std::map<std::string, ref_ptr<IGBuffer>, NameLess> m_data;
  ref_ptr<IGCDBNode> m_info;
};

// The pixels BltQuad writes of a quad from a source of sourceSize within clip
// (already within the target): run(y, x0, x1) for each row's run [x0, x1).
// At full opacity from a source without alpha onto a target without alpha,
// they are the pixels the quad replaces whatever lay under them.
void GLibQuadCoverage(const SIZE& sourceSize, const POINT* srcPoints, const POINT* dstPoints, const RECT& clip,
                      bool span, const std::function<void(int, int, int)>& run);

// The shared rectangle intersection: false (and out all zero) when empty.
// out may be a or b.
bool GLibIntersectRect(RECT* out, const RECT* a, const RECT* b);
// Bytes of the pixel block a surface of this size takes (with its alignment):
// the size to warm ahead with GLibWarmPixelBlocks.
size_t GLibBgBlockBytes(int32_t width, int32_t height);

// Builds the row-driver view of a surface.
GLibSurfaceDesc GLibDescOf(IGBg* bg);

// IGBg::FillAlpha through a mask with alpha: the colour at the mask's alpha
// times the opacity; the destination's alpha bytes become 0.
HRESULT GLibMaskFill(GLibBg* dst, IGBg* mask, int x, int y, uint32_t color, int opacity, const RECT* maskRect,
                     const SIZE* size, const RECT* clip);
