// Fast fade, rule-fade and mask-fill kernels. They keep the results of the
// packed-register kernels they stand for: all four bytes mixed, the 16-bit
// complementary rule weights, and the pair shortcuts of the window and mask
// members. The colour cross-fade runs on SSE2, or AVX2 where present.
#include <immintrin.h>

#include <cstdint>

#include "engine/surface/kernels/blend_modes_simd.h"
#include "engine/surface/kernels/fade_kernels.h"
#include "engine/surface/kernels/kernel_install.h"

namespace glib_kernels::fade {
namespace {

using namespace simd;

void CrossFadeSse2(uint32_t* dst, const uint32_t* a, const uint32_t* b, int count, int weight) {
  const uint32_t w = uint32_t(weight) & 0xFF;
  const __m128i wv = _mm_set1_epi16(int16_t(w));
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i x = Load(a + i), y = Load(b + i);
    Store(dst + i, Pack(Lerp16(Lo16(x), Lo16(y), wv), Lerp16(Hi16(x), Hi16(y), wv)));
  }
  for (; i < count; ++i) dst[i] = Lerp4(a[i], b[i], w);
}

__attribute__((target("avx2"))) inline __m256i LerpAvx2(__m256i p, __m256i q, __m256i iw, __m256i w) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(p, iw), _mm256_mullo_epi16(q, w)), 8);
}

__attribute__((target("avx2"))) void CrossFadeAvx2(uint32_t* dst, const uint32_t* a, const uint32_t* b, int count,
                                                  int weight) {
  const uint32_t w = uint32_t(weight) & 0xFF;
  const __m256i wv = _mm256_set1_epi16(int16_t(w)), iw = _mm256_set1_epi16(int16_t(256 - w));
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i lo = LerpAvx2(_mm256_unpacklo_epi8(x, zero), _mm256_unpacklo_epi8(y, zero), iw, wv);
    const __m256i hi = LerpAvx2(_mm256_unpackhi_epi8(x, zero), _mm256_unpackhi_epi8(y, zero), iw, wv);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
  }
  // Clean upper halves before any SSE code runs: dirty ones make every
  // following SSE instruction pay a state transition.
  _mm256_zeroupper();
  CrossFadeSse2(dst + i, a + i, b + i, count - i, weight);
}

void BuildRuleTableFast(void* table, int threshold, int width) {
  BuildRuleTable16(static_cast<uint16_t*>(table), threshold, width);
}

// B + 2 * floor((A - B) * v / 65536) per byte, clamped, with v the 16-bit weight of A.
inline uint32_t RuleMix(uint32_t a, uint32_t b, int32_t v) {
  uint32_t out = 0;
  for (int k = 0; k < 32; k += 8) {
    const int32_t x = int32_t(a >> k & 0xFF), y = int32_t(b >> k & 0xFF);
    int32_t r = y + 2 * ((x - y) * v >> 16);
    r = r < 0 ? 0 : r > 255 ? 255 : r;
    out |= uint32_t(r) << k;
  }
  return out;
}

// RuleMix on two pixels in 16-bit lanes: the high half of the signed product
// (x - y) * v is exactly (x - y) * v >> 16, and the weights stay below 2^15;
// the pack saturates to 0..255 as RuleMix clamps.
inline __m128i RuleMix2(__m128i x16, __m128i y16, __m128i v) {
  const __m128i h = _mm_mulhi_epi16(_mm_sub_epi16(x16, y16), v);
  return _mm_add_epi16(y16, _mm_add_epi16(h, h));
}

void RuleFadeColorFast(uint32_t* dst, const uint32_t* a, const uint32_t* b, const uint8_t* rule, const void* table,
                       int count) {
  const auto* t = static_cast<const uint16_t*>(table);
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    // The four weights, each spread over its pixel's four 16-bit lanes.
    const __m128i w32 = _mm_setr_epi32(t[rule[i]], t[rule[i + 1]], t[rule[i + 2]], t[rule[i + 3]]);
    const __m128i w16 = _mm_unpacklo_epi16(_mm_packs_epi32(w32, w32), _mm_packs_epi32(w32, w32));
    const __m128i lo = RuleMix2(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero), _mm_unpacklo_epi32(w16, w16));
    const __m128i hi = RuleMix2(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero), _mm_unpackhi_epi32(w16, w16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < count; ++i) dst[i] = RuleMix(a[i], b[i], t[rule[i]]);
}

__attribute__((target("avx2"))) inline __m256i RuleMix2Avx2(__m256i x16, __m256i y16, __m256i v) {
  const __m256i h = _mm256_mulhi_epi16(_mm256_sub_epi16(x16, y16), v);
  return _mm256_add_epi16(y16, _mm256_add_epi16(h, h));
}

// Eight pixels a step; each 128-bit half holds four pixels and their weights.
__attribute__((target("avx2"))) void RuleFadeColorAvx2(uint32_t* dst, const uint32_t* a, const uint32_t* b,
                                                      const uint8_t* rule, const void* table, int count) {
  const auto* t = static_cast<const uint16_t*>(table);
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const uint8_t* r = rule + i;
    const __m256i w32 = _mm256_setr_epi32(t[r[0]], t[r[1]], t[r[2]], t[r[3]], t[r[4]], t[r[5]], t[r[6]], t[r[7]]);
    const __m256i p = _mm256_packs_epi32(w32, w32);
    const __m256i w16 = _mm256_unpacklo_epi16(p, p);
    const __m256i lo =
        RuleMix2Avx2(_mm256_unpacklo_epi8(x, zero), _mm256_unpacklo_epi8(y, zero), _mm256_unpacklo_epi32(w16, w16));
    const __m256i hi =
        RuleMix2Avx2(_mm256_unpackhi_epi8(x, zero), _mm256_unpackhi_epi8(y, zero), _mm256_unpackhi_epi32(w16, w16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
  }
  // Clean upper halves before the SSE2 tail.
  _mm256_zeroupper();
  RuleFadeColorFast(dst + i, a + i, b + i, rule + i, table, count - i);
}

// Pairs from the start: both at or above hi copy A, both below lo copy B, others mix.
void RuleFadeColorWindowFast(uint32_t* dst, const uint32_t* a, const uint32_t* b, const uint8_t* rule,
                             const void* table, int count, int hi, int lo) {
  const auto* t = static_cast<const uint16_t*>(table);
  int i = 0;
  for (; i + 2 <= count; i += 2) {
    const int r0 = rule[i], r1 = rule[i + 1];
    if (r0 >= hi && r1 >= hi) {
      dst[i] = a[i];
      dst[i + 1] = a[i + 1];
    } else if (r0 < lo && r1 < lo) {
      dst[i] = b[i];
      dst[i + 1] = b[i + 1];
    } else {
      dst[i] = RuleMix(a[i], b[i], t[r0]);
      dst[i + 1] = RuleMix(a[i + 1], b[i + 1], t[r1]);
    }
  }
  if (i < count) dst[i] = RuleMix(a[i], b[i], t[rule[i]]);
}

void MaskFillColor6Fast(uint32_t* dst, const uint8_t* mask, int count, uint32_t color) {
  for (int i = 0; i < count; ++i) dst[i] = Lerp4(dst[i], color, 4 * Mask6(mask[i]));
}

// Pairs from the start: two zero bytes leave both pixels, two 255 bytes write the
// colour opaque; every other pixel takes the portable rule.
void MaskFillAlpha6Fast(uint32_t* dst, const uint8_t* mask, int count, uint32_t color) {
  int i = 0;
  for (; i + 2 <= count; i += 2) {
    const uint32_t m0 = mask[i], m1 = mask[i + 1];
    if (m0 == 0 && m1 == 0) continue;
    if (m0 == 255 && m1 == 255) {
      dst[i] = dst[i + 1] = color | 0xFF000000u;
      continue;
    }
    dst[i] = MaskAlpha6(dst[i], m0, color);
    dst[i + 1] = MaskAlpha6(dst[i + 1], m1, color);
  }
  if (i < count) dst[i] = MaskAlpha6(dst[i], mask[i], color);
}

// Per byte min(255, d - floor(d * w / div) + floor(s * w / div)); s has alpha sa.
inline uint32_t CoverBytes(uint32_t d, uint32_t c, uint32_t sa, uint32_t w, int shift) {
  uint32_t out = 0;
  for (int k = 0; k < 32; k += 8) {
    const uint32_t x = d >> k & 0xFF, y = k == 24 ? sa : c >> k & 0xFF;
    const uint32_t v = x - (x * w >> shift) + (y * w >> shift);
    out |= (v > 255 ? 255 : v) << k;
  }
  return out;
}

void MaskFillCoverage6Fast(uint32_t* dst, const uint8_t* mask, int count, uint32_t color) {
  for (int i = 0; i < count; ++i) dst[i] = CoverBytes(dst[i], color, 256, Mask6(mask[i]), 6);
}

void ConstFillFast(uint32_t* dst, int count, uint32_t color, int weight) {
  const uint32_t w = ClampWeight(weight);
  for (int i = 0; i < count; ++i) dst[i] = ConstMix(dst[i], color, w);
}

void ConstFillAlphaFast(uint32_t* dst, int count, uint32_t color, int weight) {
  const uint32_t w = ClampWeight(weight);
  for (int i = 0; i < count; ++i) {
    const uint32_t d = dst[i], da = Alpha(d);
    dst[i] = Lerp(d, color, SrcWeight(w, da)) | (AlphaUnion(w, da) << 24);
  }
}

// Weight w + (w >> 7); the alpha byte gains the whole weight.
void ConstFillCoverageFast(uint32_t* dst, int count, uint32_t color, int weight) {
  uint32_t w = ClampWeight(weight);
  w += w >> 7;
  for (int i = 0; i < count; ++i) dst[i] = CoverBytes(dst[i], color, 256, w, 8);
}

}  // namespace
}  // namespace glib_kernels::fade

void GLibInstallFadeKernelsSimd(GLibPixelKernels& k, uint32_t features, uint32_t ext) {
  using namespace glib_kernels::fade;
  if (!(features & GLIB_CPU_MMX)) return;
  // The integer-SSE versions compute what the MMX ones do.
  k.CrossFadeColor = (ext & GLIB_CPU_EXT_AVX2) ? CrossFadeAvx2 : CrossFadeSse2;
  k.BuildRuleTable = BuildRuleTableFast;
  k.RuleFadeColor = (ext & GLIB_CPU_EXT_AVX2) ? RuleFadeColorAvx2 : RuleFadeColorFast;
  k.RuleFadeColorWindow = RuleFadeColorWindowFast;
  k.MaskFillColor6 = MaskFillColor6Fast;
  k.MaskFillAlpha6 = MaskFillAlpha6Fast;
  k.MaskFillCoverage6 = MaskFillCoverage6Fast;
  k.ConstFill = ConstFillFast;
  k.ConstFillAlpha = ConstFillAlphaFast;
  k.ConstFillCoverage = ConstFillCoverageFast;
}
