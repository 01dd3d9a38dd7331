// The surface that sprites are drawn into, paired with its dirty-rectangle set.
#pragma once

#include <cstdint>

#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"
#include "engine/display/glib_multi_rects.h"
#include "platform/types.h"

class IGBg;

// While set, draw targets of the window's screen size made on the thread
// that set it take their pixels from the window (platform's showable
// pixels): the screen a frame ends on is then shown as it is, without a
// copy. Cleared with a window of 0.
void GLibSetScreenPixelWindow(HWND hwnd, int32_t width, int32_t height);
// Whether the pixels are such a window's, handed out to a draw target.
bool GLibIsScreenPixels(const uint32_t* bits);
// Before a frame draws (on the thread that set the window): waits until the
// window system has read what it was shown last.
void GLibSettleScreenPixels();
// Whether a target of the window's screen size made now would take its pixels.
bool GLibScreenPixelsAvailable();

constexpr GUID CLSID_GLibDrawTarget2D = GuidFromText("{752A5A53-14DC-485E-8329-A54DA2996B38}");

// Type of a two-dimensional target: the only kind the root job draws into.
constexpr int32_t GLIB_DRAW_TARGET_2D = 1;

class IGDrawTarget : public IUnknown {
 public:
  virtual int32_t GetType() = 0;
  virtual HRESULT Create(const SIZE* size) = 0;
  virtual const SIZE* GetSize() = 0;
  // 0xAARRGGBB; an alpha of 0 switches clearing off.
  virtual HRESULT SetClearColor(uint32_t color) = 0;
  virtual HRESULT Clear(const RECT* rect) = 0;
  virtual IGMultiRects* GetDirtyRects() = 0;  // borrowed
  virtual IGBg* GetBg() = 0;                  // borrowed; null before Create
  ~IGDrawTarget() override = default;
};

class GLibDrawTarget2D : public IGDrawTarget {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibDrawTarget2D();
  ~GLibDrawTarget2D() override;

  int32_t GetType() override { return GLIB_DRAW_TARGET_2D; }
  HRESULT Create(const SIZE* size) override;
  const SIZE* GetSize() override { return &m_size; }
  HRESULT SetClearColor(uint32_t color) override;
  HRESULT Clear(const RECT* rect) override;
  IGMultiRects* GetDirtyRects() override { return m_dirty.Get(); }
  IGBg* GetBg() override { return m_bg.Get(); }

  uint32_t GetClearColor() const { return m_clearColor; }

 private:
  void SetUpGrid();

  SIZE m_size{0, 0};
  uint32_t m_clearColor = 0xFF000000u;
  ref_ptr<GLibMultiRects> m_dirty;
  ref_ptr<IGBg> m_bg;
};
