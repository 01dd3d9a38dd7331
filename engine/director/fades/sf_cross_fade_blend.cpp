/*
 * These are the row kernels of the cross fade. Each output byte is the new byte moved toward the
 * old one by the weight, and this is done for all four channels, the top byte included. The SSE2
 * and AVX2 rows do BlendByte's arithmetic in 16-bit lanes and pass their last few pixels to the
 * scalar path. SfBlendRow and SfRuleRow choose a row from the pixel pipeline's feature words.
 */
#include "engine/director/fades/sf_cross_fade_blend.h"

#include "engine/surface/glib_pixel_kernels.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// The doubled floor can step past the range by one: o = 0, n = 1, w = 32640 gives floor(-0.498) =
// -1 and v = -1, which the clamp turns into 0. For o = 200, n = 100, w = 16384 the result is 100 +
// 2 x 25 = 150.
inline uint32_t BlendByte(uint32_t o, uint32_t n, int32_t w) {
  // An arithmetic shift is the floor of the division.
  const int32_t v = int32_t(n) + 2 * ((int32_t(o) - int32_t(n)) * w >> 16);
  return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline uint32_t BlendPixel(uint32_t o, uint32_t n, int32_t w) {
  return BlendByte(o & 0xFF, n & 0xFF, w) | BlendByte((o >> 8) & 0xFF, (n >> 8) & 0xFF, w) << 8 |
         BlendByte((o >> 16) & 0xFF, (n >> 16) & 0xFF, w) << 16 | BlendByte(o >> 24, n >> 24, w) << 24;
}

#if defined(__SSE2__)
// Two pixels as eight 16-bit lanes each side: the signed high product is the
// floor of (o - n) * w / 65536, and the saturating pack does the clamp.
inline __m128i BlendLanes(__m128i o, __m128i n, __m128i w) {
  // Differences of -255..255 and weights up to 32640 fit signed 16-bit lanes. The sum may leave
  // 0..255, and the saturating pack brings it back.
  const __m128i h = _mm_mulhi_epi16(_mm_sub_epi16(o, n), w);
  return _mm_add_epi16(n, _mm_add_epi16(h, h));
}

// The low unpack widens pixels 0 and 1 and the high unpack widens pixels 2 and 3, so wLo and wHi
// carry the weights of those two pairs.
inline __m128i Blend4(__m128i o, __m128i n, __m128i wLo, __m128i wHi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = BlendLanes(_mm_unpacklo_epi8(o, zero), _mm_unpacklo_epi8(n, zero), wLo);
  const __m128i hi = BlendLanes(_mm_unpackhi_epi8(o, zero), _mm_unpackhi_epi8(n, zero), wHi);
  return _mm_packus_epi16(lo, hi);
}

void BlendRowSse2(uint32_t* dst, const uint32_t* oldRow, const uint32_t* newRow, int count, int weight) {
  const __m128i w = _mm_set1_epi16(int16_t(weight));
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(oldRow + i));
    const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(newRow + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Blend4(o, n, w, w));
  }
  for (; i < count; ++i) dst[i] = BlendPixel(oldRow[i], newRow[i], weight);
}

// Eight pixels a step: the rows of a full-screen fade are most of its frame.
__attribute__((target("avx2"))) void BlendRowAvx2(uint32_t* dst, const uint32_t* oldRow, const uint32_t* newRow,
                                                  int count, int weight) {
  const __m256i w = _mm256_set1_epi16(int16_t(weight));
  const __m256i zero = _mm256_setzero_si256();
  // The 256-bit unpacks and the pack both work within each 128-bit half, so widening and packing
  // cancel out and every pixel returns to its place without a permute. This holds because all
  // lanes share one weight.
  auto lanes = [&](__m256i o, __m256i n) __attribute__((target("avx2"))) {
    const __m256i h = _mm256_mulhi_epi16(_mm256_sub_epi16(o, n), w);
    return _mm256_add_epi16(n, _mm256_add_epi16(h, h));
  };
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(oldRow + i));
    const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(newRow + i));
    const __m256i lo = lanes(_mm256_unpacklo_epi8(o, zero), _mm256_unpacklo_epi8(n, zero));
    const __m256i hi = lanes(_mm256_unpackhi_epi8(o, zero), _mm256_unpackhi_epi8(n, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
  }
  // Clearing the upper halves before the SSE2 call avoids the AVX-to-SSE transition cost. The SSE2
  // row then handles the last 0..7 pixels.
  _mm256_zeroupper();
  BlendRowSse2(dst + i, oldRow + i, newRow + i, count - i, weight);
}

// The lanes of two pixels' weights from the spread table.
inline __m128i Weights2(const uint64_t* wide, uint8_t r0, uint8_t r1) {
  // Each wide entry holds one weight in four 16-bit lanes, one lane per channel. The first pixel
  // goes in the low half, which matches the unpack order in Blend4.
  const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(wide + r0));
  const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(wide + r1));
  return _mm_unpacklo_epi64(lo, hi);
}

void RuleRowSse2(uint32_t* dst, const uint32_t* oldRow, const uint32_t* newRow, const uint8_t* rule,
                 const uint16_t* table, const uint64_t* wide, int count) {
  int i = 0;
  // There is no AVX2 rule row, because each pixel's weight comes from its own rule byte.
  for (; i + 4 <= count; i += 4) {
    const __m128i wLo = Weights2(wide, rule[i], rule[i + 1]);
    const __m128i wHi = Weights2(wide, rule[i + 2], rule[i + 3]);
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(oldRow + i));
    const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(newRow + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Blend4(o, n, wLo, wHi));
  }
  for (; i < count; ++i) dst[i] = BlendPixel(oldRow[i], newRow[i], table[rule[i]]);
}
#endif

}  // namespace

void SfBlendRowPortable(uint32_t* dst, const uint32_t* oldRow, const uint32_t* newRow, int count, int weight) {
  for (int i = 0; i < count; ++i) dst[i] = BlendPixel(oldRow[i], newRow[i], weight);
}

void SfRuleRowPortable(uint32_t* dst, const uint32_t* oldRow, const uint32_t* newRow, const uint8_t* rule,
                       const uint16_t* table, const uint64_t*, int count) {
  for (int i = 0; i < count; ++i) dst[i] = BlendPixel(oldRow[i], newRow[i], table[rule[i]]);
}

void SfSpreadRuleTable(const uint16_t* table, uint64_t* wide) {
  // Multiplying by 0x0001000100010001 copies the 16-bit weight into all four lanes. Weights up to
  // 0x7F80 leave no carry between the lanes.
  for (int i = 0; i < 256; ++i) wide[i] = uint64_t(table[i]) * 0x0001000100010001ull;
}

SfBlendRowFn SfBlendRow() {
  // The pipeline is set up first so that the feature words read below are filled in.
  GLibEnsurePixelPipeline();
#if defined(__SSE2__)
  // The AVX2 row is chosen only when the SSE2 bit is set as well.
  if ((GLibCpuFeatures & GLIB_CPU_SSE2) != 0 && (GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2) != 0) return &BlendRowAvx2;
  if ((GLibCpuFeatures & GLIB_CPU_SSE2) != 0) return &BlendRowSse2;
#endif
  return &SfBlendRowPortable;
}

SfRuleRowFn SfRuleRow() {
  GLibEnsurePixelPipeline();
#if defined(__SSE2__)
  if ((GLibCpuFeatures & GLIB_CPU_SSE2) != 0) return &RuleRowSse2;
#endif
  return &SfRuleRowPortable;
}
