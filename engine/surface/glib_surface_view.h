// Stack views of a surface for the blit, fill and quad templates, and the
// one-pixel composite operations they share.
#pragma once

#include <cstdint>

#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_pixel_kernels.h"

struct PixelARGB {};
struct PixelXRGB {};

class SurfaceBase {
 public:
  SurfaceBase(uint32_t* bits, const SIZE* size, int pitch, uint32_t* const* lines)
      : m_bits(bits), m_clip{0, 0, size->cx, size->cy}, m_size(*size), m_pitch(pitch), m_lines(lines) {}
  virtual ~SurfaceBase() = default;

  virtual int GetPitch() const { return m_pitch; }
  virtual const RECT* GetClipRect() const { return &m_clip; }
  virtual const SIZE* GetSize() const { return &m_size; }

  uint32_t* Bits() const { return m_bits; }
  uint32_t* Line(int y) const { return m_lines[y]; }
  uint32_t* const* Lines() const { return m_lines; }
  int Width() const { return m_size.cx; }
  int Height() const { return m_size.cy; }

 private:
  uint32_t* m_bits;
  RECT m_clip;
  SIZE m_size;
  int m_pitch;
  uint32_t* const* m_lines;
};

// The type argument only selects the template instance (alpha byte used or not).
template <class Pixel>
class Surface final : public SurfaceBase {
 public:
  explicit Surface(IGBg* bg) : SurfaceBase(bg->GetBits(), bg->GetSizeV(), bg->GetPitch(), bg->GetLines()) {}
};

// ---- Byte helpers.

inline int GLibByteOf(uint32_t p, int i) { return static_cast<int>((p >> (8 * i)) & 0xFF); }
inline int GLibClampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// P(a, b) = floor(a * b / 255).
inline int GLibP(int a, int b) { return GLibProductTable[a][b]; }
// Q(j, i) = floor(i * (255 - j) / 255).
inline int GLibQ(int j, int i) { return GLibComplementProductTable[j][i]; }

// ---- One-pixel operations (destination changed in place).

// Non-premultiplied source over destination with effective source alpha ea.
inline void GLibBlendOverWith(uint32_t& d, uint32_t s, int ea) {
  if (ea == 0) return;  // unchanged: da = d.A and the weights give the destination back
  if (ea == 255) {
    d = s | 0xFF000000u;
    return;
  }
  const int da = GLibP(static_cast<int>(d >> 24), 255 - ea);
  const int na = ea + da;
  const int ws = ea * 255 / na;
  const int wd = da * 255 / na;
  uint32_t out = static_cast<uint32_t>(na) << 24;
  for (int i = 0; i < 3; ++i) {
    out |= static_cast<uint32_t>(GLibP(ws, GLibByteOf(s, i)) + GLibP(wd, GLibByteOf(d, i))) << (8 * i);
  }
  d = out;
}

inline void GLibBlendPixelOver(uint32_t& d, uint32_t s, int o) { GLibBlendOverWith(d, s, GLibP(o, int(s >> 24))); }
inline void GLibBlendPixelOverOpaque(uint32_t& d, uint32_t s) { GLibBlendOverWith(d, s, int(s >> 24)); }
inline void GLibBlendColorOver(uint32_t& d, uint32_t color, int a) { GLibBlendOverWith(d, color, a); }
inline void GLibSetPixelOpaque(uint32_t& d, uint32_t color) { d = color | 0xFF000000u; }

inline void GLibBlendPixelOverXrgb(uint32_t& d, uint32_t s, int o) {
  const int ea = GLibP(int(s >> 24), o);
  uint32_t out = d & 0xFF000000u;
  for (int i = 0; i < 3; ++i) {
    out |= static_cast<uint32_t>(GLibP(ea, GLibByteOf(s, i)) + GLibQ(ea, GLibByteOf(d, i))) << (8 * i);
  }
  d = out;
}

inline void GLibAddPixel(uint32_t& d, uint32_t s, int o) {
  const int ea = GLibP(int(s >> 24), o);
  uint32_t out = d & 0xFF000000u;
  for (int i = 0; i < 3; ++i) {
    const int v = GLibByteOf(d, i) + GLibP(ea, GLibByteOf(s, i));
    out |= static_cast<uint32_t>(v > 255 ? 255 : v) << (8 * i);
  }
  d = out;
}

inline void GLibAddColor(uint32_t& d, uint32_t color, int a) {
  uint32_t out = d & 0xFF000000u;
  for (int i = 0; i < 3; ++i) {
    const int v = GLibByteOf(d, i) + GLibP(a, GLibByteOf(color, i));
    out |= static_cast<uint32_t>(v > 255 ? 255 : v) << (8 * i);
  }
  d = out;
}

// a + 2 * floor((b - a) * w / 512) on each of the four bytes, clamped. (The
// bilinear blit chains this form without clamping between steps; see its rows.)
inline uint32_t GLibLerp2(uint32_t a, uint32_t b, int w) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    const int x = GLibByteOf(a, i);
    const int v = x + 2 * (((GLibByteOf(b, i) - x) * w) >> 9);
    out |= static_cast<uint32_t>(GLibClampByte(v)) << (8 * i);
  }
  return out;
}
