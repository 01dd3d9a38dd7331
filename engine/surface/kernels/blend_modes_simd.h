// SSE2 helpers of the fast row kernels: pixels widened to 16-bit lanes,
// two pixels per register half.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace glib_kernels::simd {

inline __m128i Load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Lo16(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i Hi16(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
inline __m128i Pack(__m128i lo, __m128i hi) { return _mm_packus_epi16(lo, hi); }

// Per lane p + floor((q - p) * w / 256) for w 0..256, as (p * (256 - w) + q * w) >> 8.
inline __m128i Lerp16(__m128i p, __m128i q, __m128i w) {
  __m128i iw = _mm_sub_epi16(_mm_set1_epi16(256), w);
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(p, iw), _mm_mullo_epi16(q, w)), 8);
}

// floor(a * b / 256) per lane for a, b 0..256 (the product stays within 16 bits
// except 256 * 256, which the caller avoids).
inline __m128i MulHi8(__m128i a, __m128i b) { return _mm_srli_epi16(_mm_mullo_epi16(a, b), 8); }

// Broadcasts each pixel's alpha lane (lanes 3 and 7) over its four lanes.
inline __m128i SplatAlpha16(__m128i v) {
  v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 3, 3));
  return _mm_shufflehi_epi16(v, _MM_SHUFFLE(3, 3, 3, 3));
}

// Lane mask selecting the alpha lanes of two widened pixels.
inline __m128i AlphaLanes() { return _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0); }
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Applies a 4-pixel vector body, then a scalar tail.
template <class V, class S>
inline void Rows4(uint32_t* dst, const uint32_t* src, int count, V vec, S one) {
  int i = 0;
  for (; i + 4 <= count; i += 4) Store(dst + i, vec(Load(dst + i), Load(src + i)));
  for (; i < count; ++i) dst[i] = one(dst[i], src[i]);
}

}  // namespace glib_kernels::simd
