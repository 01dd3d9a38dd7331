// Box blur: running column and row sums, so the cost per pixel does not
// depend on the window size.
#pragma once

#include <cstdint>

#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_pixel_kernels.h"

// The four channels (B, G, R, A) of a pixel as they enter the sums. The
// premultiplied form scales colours by (a + (a >= 128)) / 256.
template <bool kPremul>
inline void GLibBlurChannels(uint32_t p, uint8_t out[4]) {
  const uint32_t a = p >> 24;
  if (kPremul) {
    const uint32_t k = a + (a >= 128 ? 1 : 0);
    out[0] = static_cast<uint8_t>(((p & 0xFF) * k) >> 8);
    out[1] = static_cast<uint8_t>((((p >> 8) & 0xFF) * k) >> 8);
    out[2] = static_cast<uint8_t>((((p >> 16) & 0xFF) * k) >> 8);
  } else {
    out[0] = static_cast<uint8_t>(p);
    out[1] = static_cast<uint8_t>(p >> 8);
    out[2] = static_cast<uint8_t>(p >> 16);
  }
  out[3] = static_cast<uint8_t>(a);
}

// Output pixel from the four channel averages.
template <bool kPremul>
inline uint32_t GLibBlurPack(const uint32_t avg[4]) {
  if (kPremul) {
    const uint8_t* u = GLibUnpremultiplyTable[avg[3]];
    return uint32_t(u[avg[0]]) | uint32_t(u[avg[1]]) << 8 | uint32_t(u[avg[2]]) << 16 | avg[3] << 24;
  }
  return avg[0] | avg[1] << 8 | avg[2] << 16 | avg[3] << 24;
}

// Replaces every pixel of area (cut to the surface) by the average of its
// window {x + window.left .. x + window.right} x {y + window.top .. y + window.bottom}
// (cut to the surface) as it was before the call. False when nothing ran
// (empty area or 1 x 1 window); true otherwise, also for a window of 2^24
// pixels or more, which changes nothing.
bool GLibBoxBlur(const GLibSurfaceDesc& desc, const RECT& area, const RECT& window, bool alpha);
