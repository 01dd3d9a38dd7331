// Gradient span fillers: composite a colour that runs from a top colour to a
// bottom colour (0xAARRGGBB) over a block of pixels through a coverage.
#pragma once

#include <cstdint>

// Coverage from an 8-bit block of width x height bytes (rows one after the other).
void GLibFillGlyphGradient8(uint32_t* dst, int pitch, const uint8_t* coverage, int width, int height, uint32_t top,
                            uint32_t bottom);
// Coverage from the alpha bytes of 32-bit source pixels (rows width * 4 bytes apart).
void GLibFillGlyphGradient32(uint32_t* dst, int pitch, const uint32_t* source, int width, int height, uint32_t top,
                             uint32_t bottom);
// Full coverage over the whole block.
void GLibFillGlyphGradientSolid(uint32_t* dst, int pitch, int width, int height, uint32_t top, uint32_t bottom);
