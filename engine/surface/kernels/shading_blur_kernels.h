// The fixed 11 x 11 box blur of the shading-off fade's margined pictures:
// every content pixel becomes, per byte channel, the sum of the 11 x 11
// square centred on it times 541 >> 16 (just under 1/121).
//
// All kernels give the same bytes: the sums are exact (below 2^16 in every
// order of adding), and 541 * s >> 16 is the high half of a 16-bit product.
#pragma once

#include <cstdint>

// in: the rows of a (w + 11) x (h + 11) picture holding a w x h picture at
// (5, 5); out: the rows of one of the same size, of which only the content
// (x 5 .. 5 + w, y 5 .. 5 + h) is written. Nothing is done unless w, h > 0.
using GLibShadingBlurKernel = void (*)(const uint32_t* const* in, uint32_t* const* out, int w, int h);

// Running sums in four 16-bit lanes of a 64-bit word; the reference.
void GLibShadingBlurPortable(const uint32_t* const* in, uint32_t* const* out, int w, int h);
// Two and four pixels per register; the AVX2 one only where the processor has it.
void GLibShadingBlurSse2(const uint32_t* const* in, uint32_t* const* out, int w, int h);
void GLibShadingBlurAvx2(const uint32_t* const* in, uint32_t* const* out, int w, int h);

// The kernel the feature words choose (GLIB_CPU_SSE2, GLIB_CPU_EXT_AVX2).
GLibShadingBlurKernel GLibShadingBlurFor(uint32_t features, uint32_t ext);
// The blur through the kernel of the current feature words.
void GLibShadingBlur(const uint32_t* const* in, uint32_t* const* out, int w, int h);
