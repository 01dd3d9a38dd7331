// Pieces of the conversion kernels shared by their portable and fast versions.
#pragma once

#include <cstdint>

#include "engine/surface/glib_pixel_kernels.h"

namespace glib_kernels::convert {

// One pixel of the premultiplied tone curve.
inline uint32_t ToneCurvePremultiplied(uint32_t p, const uint8_t* table) {
  const uint32_t a = p >> 24;
  if (a == 255) {
    return (p & 0xFF000000u) | uint32_t(table[512 + (p >> 16 & 0xFF)]) << 16 |
           uint32_t(table[256 + (p >> 8 & 0xFF)]) << 8 | table[p & 0xFF];
  }
  if (p == 0) return 0;
  const uint32_t w = uint32_t(GLibReciprocal15Table[a]), k = a + (a >> 7);
  uint32_t out = p & 0xFF000000u;
  for (int ch = 0; ch < 3; ++ch) {
    const uint32_t c = p >> (8 * ch) & 0xFF;
    const uint8_t* curve = table + 256 * ch;
    uint32_t v;
    if (c > a) {
      v = (curve[255] * k >> 8) + (c - a);
    } else {
      const uint32_t index = w * c >> 8;
      v = curve[index > 255 ? 255 : index] * k >> 8;
    }
    out |= v << (8 * ch);
  }
  return out;
}

// Dithered 5-bit (and 6-bit green) value of one pixel through a 512-byte block.
inline uint16_t Dither565(uint32_t p, const uint8_t* t) {
  return uint16_t(t[p >> 16 & 0xFF] << 11 | t[256 + (p >> 8 & 0xFF)] << 5 | t[p & 0xFF]);
}
inline uint16_t Dither555(uint32_t p, const uint8_t* t) {
  return uint16_t(t[p >> 16 & 0xFF] << 10 | t[p >> 8 & 0xFF] << 5 | t[p & 0xFF]);
}
// Block (r, c) of the dither table; blocks 16 to 31 are the second copy.
inline const uint8_t* DitherBlock(int index) { return &GLibDither16Table[0][0][0] + 512 * index; }

}  // namespace glib_kernels::convert
