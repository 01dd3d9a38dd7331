// Stretch row kernels: shared pixel rules and sampling of the portable and
// fast versions.
#pragma once

#include <cstdint>

#include "engine/surface/kernels/blend_modes_ops.h"

namespace glib_kernels::stretch {

constexpr uint32_t kAlpha = 0xFF000000u;

inline uint32_t Corrected(uint32_t w) { return w + (w >> 7); }

// Nearest pixel of a two-direction walk through a pitched source.
inline uint32_t PixelAt(const uint8_t* base, int32_t x, int32_t y, int pitch) {
  const uint8_t* p = base + intptr_t(pitch) * (y >> 16) + 4 * intptr_t(x >> 16);
  uint32_t v;
  __builtin_memcpy(&v, p, 4);
  return v;
}

// Bilinear sample of a 2x2 block: horizontal weight fx, vertical fy (0..256).
inline uint32_t Bilinear(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t fx, uint32_t fy) {
  return Lerp4(Lerp4(p00, p01, fx), Lerp4(p10, p11, fx), fy);
}

}  // namespace glib_kernels::stretch
