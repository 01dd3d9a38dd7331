// Helpers of the surface tests: surfaces filled from pixel lists, pixel
// access and the two feature settings.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/core/ref_ptr.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_pixel_kernels.h"

namespace surface_test {

constexpr uint32_t kPortableWord = 0;
// Every feature bit the fast kernels look at.
constexpr uint32_t kFastWord = GLIB_CPU_FPU | GLIB_CPU_MMX | GLIB_CPU_SSE | GLIB_CPU_CMOV | GLIB_CPU_ISSE |
                               GLIB_CPU_SSE2 | GLIB_CPU_TSC | 6;

inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }
inline int Byte(uint32_t p, int i) { return int((p >> (8 * i)) & 0xFF); }

inline ref_ptr<IGBg> MakeBg(int w, int h, bool alpha, uint32_t fill = 0) {
  ref_ptr<IGBg> bg(new GLibBg());
  bg->Create(w, h, alpha, false);
  if (fill != 0) bg->Fill(fill, nullptr);
  return bg;
}

inline ref_ptr<IGBg> MakeBgFrom(int w, int h, bool alpha, std::initializer_list<uint32_t> pixels) {
  ref_ptr<IGBg> bg = MakeBg(w, h, alpha);
  int i = 0;
  for (uint32_t p : pixels) bg->GetBits()[i++] = p;
  return bg;
}

inline uint32_t At(IGBg* bg, int x, int y) { return bg->GetLines()[y][x]; }

inline std::vector<uint32_t> Pixels(IGBg* bg) {
  const SIZE* s = bg->GetSizeV();
  return std::vector<uint32_t>(bg->GetBits(), bg->GetBits() + size_t(s->cx) * size_t(s->cy));
}

}  // namespace surface_test
