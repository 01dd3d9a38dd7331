// Per-pixel helpers shared by the row kernels in this folder: packed
// interpolation and scaling, the byte-wise saturating add and the compositing
// routines, plus short accessors for the pipeline's lookup tables.
#pragma once

#include <cstdint>

#include "engine/surface/glib_pixel_kernels.h"

namespace glib_kernels {

// Lookup tables of the pipeline, addressed [row][column].
inline uint32_t SrcWeight(uint32_t s, uint32_t d) { return GLibSourceWeightTable[s][d]; }
inline uint32_t AlphaUnion(uint32_t s, uint32_t d) { return GLibAlphaUnionTable[s][d]; }
inline uint32_t MaskSrcWeight(uint32_t j, uint32_t d) { return GLibMaskSourceWeightTable[j][d]; }
inline uint32_t MaskAlphaUnion(uint32_t j, uint32_t d) { return GLibMaskAlphaUnionTable[j][d]; }
inline uint32_t Unpremultiply(uint32_t a, uint32_t c) { return GLibUnpremultiplyTable[a][c]; }

inline uint32_t Alpha(uint32_t p) { return p >> 24; }

// The three colour bytes of d moved toward s by a/256 (a 0..256); alpha byte 0.
inline uint32_t Lerp(uint32_t d, uint32_t s, uint32_t a) {
  uint32_t drb = d & 0xFF00FF, dg = d & 0xFF00;
  uint32_t rb = (drb + ((((s & 0xFF00FF) - drb) * a) >> 8)) & 0xFF00FF;
  uint32_t g = (dg + ((((s & 0xFF00) - dg) * a) >> 8)) & 0xFF00;
  return rb | g;
}

// One byte: p + floor((q - p) * w / 256).
inline uint32_t LerpByte(uint32_t p, uint32_t q, uint32_t w) {
  return uint32_t(int32_t(p) + ((int32_t(q) - int32_t(p)) * int32_t(w) >> 8)) & 0xFF;
}

// All four bytes moved toward s by w/256 (w 0..256).
inline uint32_t Lerp4(uint32_t d, uint32_t s, uint32_t w) {
  return Lerp(d, s, w) | (LerpByte(d >> 24, s >> 24, w) << 24);
}

// Colour bytes floor(c * k / 256), alpha 0.
inline uint32_t Scale(uint32_t s, uint32_t k) {
  return (((s & 0xFF00FF) * k >> 8) & 0xFF00FF) | (((s & 0xFF00) * k >> 8) & 0xFF00);
}

// All four bytes floor(x * k / 256), k 0..256.
inline uint32_t Scale4(uint32_t s, uint32_t k) {
  return Scale(s, k) | (((s >> 24) * k >> 8) << 24);
}

// Colour bytes 255 - floor((255 - c) * k / 256), alpha 255.
inline uint32_t CScale(uint32_t s, uint32_t k) { return ~Scale(~s, k) | 0xFF000000u; }

inline uint32_t SatAdd(uint32_t x, uint32_t y) { return GLibSaturatingAdd(x, y); }
inline uint32_t ComposeColor(uint32_t d, uint32_t s) { return GLibComposePixelColor(d, s); }
inline uint32_t ComposeColorKeepAlpha(uint32_t s, uint32_t d) { return GLibComposePixelColorKeepAlpha(s, d); }
inline uint32_t ComposeColorScaled(uint32_t s, uint32_t f, uint32_t d) { return GLibComposePixelColorScaled(s, f, d); }
inline uint32_t ComposeOver(uint32_t s, uint32_t d) { return GLibComposePixelOver(s, d); }
inline uint32_t ComposeCoverage(uint32_t w, uint32_t d, uint32_t m, uint32_t c) {
  return GLibComposePixelCoverage(w, d, m, c);
}
inline uint32_t ComposeStraight(uint32_t s, uint32_t f, uint32_t d) { return GLibComposePixelStraight(s, f, d); }

// Per byte min(255, x - floor(x * a / 256) + y), alpha byte included: the
// over rule of the packed-register kernels.
inline uint32_t OverBytes(uint32_t d, uint32_t s, uint32_t a) {
  uint32_t r = 0;
  for (int k = 0; k < 32; k += 8) {
    uint32_t x = d >> k & 0xFF, y = s >> k & 0xFF;
    uint32_t v = x - (x * a >> 8) + y;
    r |= (v > 255 ? 255 : v) << k;
  }
  return r;
}

// Byte-wise floor average of two pixels.
inline uint32_t Average(uint32_t p, uint32_t q) { return (p & q) + (((p ^ q) >> 1) & 0x7F7F7F7F); }

}  // namespace glib_kernels
