// Helpers shared by the portable and fast fade, rule-fade and mask-fill kernels.
#pragma once

#include <cstdint>

#include "engine/surface/kernels/blend_modes_ops.h"

namespace glib_kernels::fade {

// Weights that index a 256-row table are kept to 0..255.
inline uint32_t ClampWeight(int64_t w) { return uint32_t(w < 0 ? 0 : w > 255 ? 255 : w); }
inline uint32_t Mask6(uint32_t m) { return m > 64 ? 64 : m; }

// Mix of A toward B by w (0..256) weighted by the two alphas: colours by the
// source-weight table, alpha mixed (or, with alphaUnion, their union).
inline uint32_t AlphaWeightedMix(uint32_t a, uint32_t b, uint32_t w, bool alphaUnion) {
  const uint32_t aa = Alpha(a), ba = Alpha(b);
  const uint32_t r = ba * w >> 8, s = aa * (256 - w) >> 8;
  const uint32_t alpha = alphaUnion ? AlphaUnion(r, s) : LerpByte(aa, ba, w);
  return Lerp(a, b, SrcWeight(r, s)) | (alpha << 24);
}

// Colours floor((d * (255 - w) + c * w) / 256), alpha of d kept.
inline uint32_t ConstMix(uint32_t d, uint32_t c, uint32_t w) {
  const uint32_t rb = (((d & 0xFF00FF) * (255 - w) + (c & 0xFF00FF) * w) >> 8) & 0xFF00FF;
  const uint32_t g = (((d & 0xFF00) * (255 - w) + (c & 0xFF00) * w) >> 8) & 0xFF00;
  return rb | g | (d & 0xFF000000u);
}

// Alpha-weighted fill through a 6-bit mask.
inline uint32_t MaskAlpha6(uint32_t d, uint32_t m, uint32_t c) {
  const uint32_t da = Alpha(d);
  m = Mask6(m);
  return Lerp(d, c, MaskSrcWeight(m, da)) | (MaskAlphaUnion(m, da) << 24);
}

// Weight of B for each rule byte: 255 below threshold - width, a ramp down to
// the threshold, 0 from the threshold on.
inline void BuildRuleTable32(int32_t* table, int threshold, int width) {
  const int64_t t = threshold, w = width;
  for (int64_t i = 0; i < 256; ++i) {
    if (i < t - w) {
      table[i] = 255;
    } else if (i < t) {
      table[i] = int32_t(ClampWeight(255 + (t - w - i) * 255 / w));
    } else {
      table[i] = 0;
    }
  }
}

// The complementary weight of A times 128, in 16-bit entries.
inline void BuildRuleTable16(uint16_t* table, int threshold, int width) {
  const int64_t t = threshold, w = width;
  for (int64_t i = 0; i < 256; ++i) {
    if (i < t - w) {
      table[i] = 0;
    } else if (i >= t + w) {
      table[i] = 255 * 128;
    } else {
      table[i] = uint16_t(128 * ClampWeight(255 * (i - t + w) / w));
    }
  }
}

}  // namespace glib_kernels::fade
