// One row of IGBg::Blt with GLIB_BLT_ALPHA, unscaled: for callers that draw
// many small pieces of one source onto one surface, where the blit's per-call
// set-up would cost more than the pixels.
#pragma once

#include <cstdint>

// n pixels of s over d at opacity 1..255, for a destination (dstAlpha) and a
// source (srcAlpha) with or without alpha: the bytes the blit writes.
void GLibAlphaBltRow(uint32_t* d, const uint32_t* s, int n, int opacity, bool dstAlpha, bool srcAlpha);

// The unscaled blend of s at full opacity over a destination without alpha
// whose pixels are taken from under: d gets the bytes that copying under
// into d and then blending s over it leaves, in one pass (d may be under).
void GLibAlphaBlendRowOver(uint32_t* d, const uint32_t* under, const uint32_t* s, int n);
