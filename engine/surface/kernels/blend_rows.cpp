// Vector rows of GLibLerp2 and GLibBlendPixelOverXrgb, and a quad row's pixels
// gathered into them (or stored as they are) with AVX2. In 16-bit lanes:
// floor((b - a) * w / 512) is the high half of (b - a) * (w << 7), and
// floor(x / 255) for x up to 255 * 255 is (x + 1 + ((x + 1) >> 8)) >> 8.
#include <immintrin.h>

#include "engine/surface/glib_surface_view.h"
#include "engine/surface/kernels/blend_row_kernels.h"
#include "engine/surface/kernels/quad_gather_kernels.h"

namespace {

inline bool HaveSse2() { return (GLibCpuFeatures & GLIB_CPU_SSE2) != 0; }
inline bool HaveAvx2() { return HaveSse2() && (GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2) != 0; }

// ---- SSE2

// a + 2 * floor((b - a) * w / 512) on 16-bit lanes, w7 = w << 7.
inline __m128i Lerp16(__m128i a, __m128i b, __m128i w7) {
  const __m128i m = _mm_mulhi_epi16(_mm_sub_epi16(b, a), w7);
  return _mm_add_epi16(a, _mm_add_epi16(m, m));
}

inline __m128i Div255(__m128i x) {
  const __m128i t = _mm_add_epi16(x, _mm_set1_epi16(1));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// A 32-bit value per pixel (below 2^15) copied to the four 16-bit lanes of
// that pixel: pixels 0, 1 and 2, 3.
inline void Spread(__m128i v32, __m128i* lo, __m128i* hi) {
  const __m128i v = _mm_or_si128(v32, _mm_slli_epi32(v32, 16));
  *lo = _mm_unpacklo_epi32(v, v);
  *hi = _mm_unpackhi_epi32(v, v);
}

// P(w, s) + Q(w, d) on the colour lanes; the alpha lanes take d's.
inline __m128i Over16(__m128i s, __m128i d, __m128i w, __m128i alphaLanes) {
  const __m128i c255 = _mm_set1_epi16(255);
  const __m128i out = _mm_add_epi16(Div255(_mm_mullo_epi16(s, w)), Div255(_mm_mullo_epi16(d, _mm_sub_epi16(c255, w))));
  return _mm_or_si128(_mm_andnot_si128(alphaLanes, out), _mm_and_si128(alphaLanes, d));
}

// One to three pixels moved straight between memory and a register (through
// a small array, the wide load after narrow stores stalls: short rows, as a
// quad's turned rows are, spent a third of their time there).
inline __m128i LoadPart(const uint32_t* p, int n) {
  const __m128i first = n == 1 ? _mm_cvtsi32_si128(int(p[0])) : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return n == 3 ? _mm_unpacklo_epi64(first, _mm_cvtsi32_si128(int(p[2]))) : first;
}

inline void StorePart(uint32_t* p, __m128i v, int n) {
  if (n == 1) {
    p[0] = uint32_t(_mm_cvtsi128_si32(v));
    return;
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  if (n == 3) p[2] = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
}

// A row four pixels a step: four(s, d) gives the new d of four pixels.
template <class Four>
inline void Rows4(uint32_t* d, const uint32_t* s, int n, Four four) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    auto* dd = reinterpret_cast<__m128i*>(d + i);
    _mm_storeu_si128(dd, four(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), _mm_loadu_si128(dd)));
  }
  if (i < n) StorePart(d + i, four(LoadPart(s + i, n - i), LoadPart(d + i, n - i)), n - i);
}

// The one-pixel form of GLibOverXrgbRow.
void OverXrgbPixels(uint32_t* d, const uint32_t* s, int n, int o, bool srcAlpha) {
  for (int i = 0; i < n; ++i) {
    if (srcAlpha) {
      GLibBlendPixelOverXrgb(d[i], s[i], o);
      continue;
    }
    uint32_t out = d[i] & 0xFF000000u;
    for (int k = 0; k < 3; ++k) out |= uint32_t(GLibP(o, GLibByteOf(s[i], k)) + GLibQ(o, GLibByteOf(d[i], k))) << (8 * k);
    d[i] = out;
  }
}

}  // namespace

void GLibLerp2RowSse2(uint32_t* d, const uint32_t* s, int n, int w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i w7 = _mm_set1_epi16(short(w << 7));
  Rows4(d, s, n, [&](__m128i sp, __m128i dp) {
    const __m128i lo = Lerp16(_mm_unpacklo_epi8(dp, zero), _mm_unpacklo_epi8(sp, zero), w7);
    const __m128i hi = Lerp16(_mm_unpackhi_epi8(dp, zero), _mm_unpackhi_epi8(sp, zero), w7);
    return _mm_packus_epi16(lo, hi);
  });
}

void GLibLerp2AlphaRowSse2(uint32_t* d, const uint32_t* s, int n) {
  const __m128i zero = _mm_setzero_si128();
  Rows4(d, s, n, [&](__m128i sp, __m128i dp) {
    const __m128i a = _mm_srli_epi32(sp, 24);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) == 0xFFFF) return dp;  // weight 0 keeps d
    __m128i wLo, wHi;
    Spread(_mm_slli_epi32(a, 7), &wLo, &wHi);
    const __m128i lo = Lerp16(_mm_unpacklo_epi8(dp, zero), _mm_unpacklo_epi8(sp, zero), wLo);
    const __m128i hi = Lerp16(_mm_unpackhi_epi8(dp, zero), _mm_unpackhi_epi8(sp, zero), wHi);
    return _mm_packus_epi16(lo, hi);
  });
}

void GLibOverXrgbRowSse2(uint32_t* d, const uint32_t* s, int n, int o, bool srcAlpha) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  const __m128i o16 = _mm_set1_epi16(short(o));
  const __m128i o32 = _mm_set1_epi32(o);
  Rows4(d, s, n, [&](__m128i sp, __m128i dp) {
    __m128i wLo = o16, wHi = o16;
    if (srcAlpha) {
      const __m128i a = _mm_srli_epi32(sp, 24);
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) == 0xFFFF) return dp;  // weight 0 keeps d
      // P(a, o) in 32-bit lanes (the product stays below 2^16).
      const __m128i t = _mm_add_epi32(_mm_madd_epi16(a, o32), _mm_set1_epi32(1));
      Spread(_mm_srli_epi32(_mm_add_epi32(t, _mm_srli_epi32(t, 8)), 8), &wLo, &wHi);
    }
    const __m128i lo = Over16(_mm_unpacklo_epi8(sp, zero), _mm_unpacklo_epi8(dp, zero), wLo, alphaLanes);
    const __m128i hi = Over16(_mm_unpackhi_epi8(sp, zero), _mm_unpackhi_epi8(dp, zero), wHi, alphaLanes);
    return _mm_packus_epi16(lo, hi);
  });
}

// ---- AVX2: the same, eight pixels a step (unpacks and packs work within
// each 128-bit half, so the per-pixel weights are spread the same way).

namespace {

__attribute__((target("avx2"))) inline __m256i Lerp16x(__m256i a, __m256i b, __m256i w7) {
  const __m256i m = _mm256_mulhi_epi16(_mm256_sub_epi16(b, a), w7);
  return _mm256_add_epi16(a, _mm256_add_epi16(m, m));
}

__attribute__((target("avx2"))) inline __m256i Div255x(__m256i x) {
  const __m256i t = _mm256_add_epi16(x, _mm256_set1_epi16(1));
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

__attribute__((target("avx2"))) inline void SpreadX(__m256i v32, __m256i* lo, __m256i* hi) {
  const __m256i v = _mm256_or_si256(v32, _mm256_slli_epi32(v32, 16));
  *lo = _mm256_unpacklo_epi32(v, v);
  *hi = _mm256_unpackhi_epi32(v, v);
}

__attribute__((target("avx2"))) inline __m256i Over16x(__m256i s, __m256i d, __m256i w, __m256i alphaLanes) {
  const __m256i c255 = _mm256_set1_epi16(255);
  const __m256i out =
      _mm256_add_epi16(Div255x(_mm256_mullo_epi16(s, w)), Div255x(_mm256_mullo_epi16(d, _mm256_sub_epi16(c255, w))));
  return _mm256_blendv_epi8(out, d, alphaLanes);
}

// Eight pixels of GLibLerp2AlphaRow: s over d by s's alpha.
__attribute__((target("avx2"))) inline __m256i Lerp2Alpha8(__m256i sp, __m256i dp) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i wLo, wHi;
  SpreadX(_mm256_slli_epi32(_mm256_srli_epi32(sp, 24), 7), &wLo, &wHi);
  const __m256i lo = Lerp16x(_mm256_unpacklo_epi8(dp, zero), _mm256_unpacklo_epi8(sp, zero), wLo);
  const __m256i hi = Lerp16x(_mm256_unpackhi_epi8(dp, zero), _mm256_unpackhi_epi8(sp, zero), wHi);
  return _mm256_packus_epi16(lo, hi);
}

// Eight pixels of GLibOverXrgbRow.
__attribute__((target("avx2"))) inline __m256i OverXrgb8(__m256i sp, __m256i dp, int o, bool srcAlpha) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alphaLanes = _mm256_set1_epi64x(int64_t(0xFFFF000000000000ull));
  __m256i wLo = _mm256_set1_epi16(short(o)), wHi = wLo;
  if (srcAlpha) {
    const __m256i a = _mm256_srli_epi32(sp, 24);
    const __m256i t = _mm256_add_epi32(_mm256_madd_epi16(a, _mm256_set1_epi32(o)), _mm256_set1_epi32(1));
    SpreadX(_mm256_srli_epi32(_mm256_add_epi32(t, _mm256_srli_epi32(t, 8)), 8), &wLo, &wHi);
  }
  const __m256i lo = Over16x(_mm256_unpacklo_epi8(sp, zero), _mm256_unpacklo_epi8(dp, zero), wLo, alphaLanes);
  const __m256i hi = Over16x(_mm256_unpackhi_epi8(sp, zero), _mm256_unpackhi_epi8(dp, zero), wHi, alphaLanes);
  return _mm256_packus_epi16(lo, hi);
}

// Every lane's alpha 0: the blends keep d.
__attribute__((target("avx2"))) inline bool AllClear(__m256i sp) {
  return _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_srli_epi32(sp, 24), _mm256_setzero_si256())) == -1;
}

constexpr int kFrac = 19;
// Rows from this many pixels fetch by plain loads.
constexpr int kPlainLoadsFrom = 48;

enum class Blend { kCopy, kLerp2Alpha, kOverAlpha, kOver };

template <Blend kBlend>
__attribute__((target("avx2"))) inline __m256i Blend8(__m256i sp, __m256i dp, int o) {
  if constexpr (kBlend == Blend::kCopy) return sp;
  if constexpr (kBlend == Blend::kLerp2Alpha) return Lerp2Alpha8(sp, dp);
  return OverXrgb8(sp, dp, o, kBlend == Blend::kOverAlpha);
}

// A quad row's pixels, gathered from the source and stored or blended eight
// at a time, the last lanes masked: no copy of the row between the two, no
// short tail of another width. Every position of a trimmed row lies inside
// the source, whose coordinates are within +-4096 pixels: u + du * i and
// v + dv * i fit in 32 bits there, so lanes stepped in wrapping 32-bit
// arithmetic hold the exact values.
template <Blend kBlend>
__attribute__((target("avx2"))) inline void GatherBlend(uint32_t* d, const uint32_t* base, int pitch, int64_t u,
                                                        int64_t v, int64_t du, int64_t dv, int n, int o) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i su = _mm256_add_epi32(_mm256_set1_epi32(int32_t(uint32_t(u))),
                                _mm256_mullo_epi32(_mm256_set1_epi32(int32_t(uint32_t(du))), lane));
  __m256i sv = _mm256_add_epi32(_mm256_set1_epi32(int32_t(uint32_t(v))),
                                _mm256_mullo_epi32(_mm256_set1_epi32(int32_t(uint32_t(dv))), lane));
  const __m256i su8 = _mm256_set1_epi32(int32_t(uint32_t(du) * 8u));
  const __m256i sv8 = _mm256_set1_epi32(int32_t(uint32_t(dv) * 8u));
  const __m256i p = _mm256_set1_epi32(pitch);
  const int* b = reinterpret_cast<const int*>(base);
  auto index = [&]() __attribute__((target("avx2"))) {
    return _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(sv, kFrac), p), _mm256_srai_epi32(su, kFrac));
  };
  // The pixels are fetched by plain loads, not the gather instruction: from
  // memory the hardware prefetchers follow plain loads down the source rows
  // but not gathers (a cold frame of turned panels took half as long again).
  // Short rows (small quads, the tail) keep the gather: they read too little
  // for a prefetcher to follow, and it takes fewer steps.
  alignas(32) int at[8];
  auto fetch = [&]() __attribute__((target("avx2"))) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index());
    return _mm256_setr_epi32(b[at[0]], b[at[1]], b[at[2]], b[at[3]], b[at[4]], b[at[5]], b[at[6]], b[at[7]]);
  };
  auto step = [&](int at8, __m256i sp) __attribute__((target("avx2"))) {
    auto* dd = reinterpret_cast<__m256i*>(d + at8);
    _mm256_storeu_si256(dd, kBlend == Blend::kCopy ? sp : Blend8<kBlend>(sp, _mm256_loadu_si256(dd), o));
    su = _mm256_add_epi32(su, su8);
    sv = _mm256_add_epi32(sv, sv8);
  };
  int i = 0;
  if (n >= kPlainLoadsFrom) {
    for (; i + 8 <= n; i += 8) step(i, fetch());
  } else {
    for (; i + 8 <= n; i += 8) step(i, _mm256_i32gather_epi32(b, index(), 4));
  }
  if (i < n) {
    // The lanes past the row neither load nor store.
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), lane);
    const __m256i sp = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), b, index(), mask, 4);
    int* dd = reinterpret_cast<int*>(d + i);
    _mm256_maskstore_epi32(dd, mask, kBlend == Blend::kCopy ? sp : Blend8<kBlend>(sp, _mm256_maskload_epi32(dd, mask), o));
  }
  _mm256_zeroupper();
}

}  // namespace

__attribute__((target("avx2"))) void GLibLerp2RowAvx2(uint32_t* d, const uint32_t* s, int n, int w) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i w7 = _mm256_set1_epi16(short(w << 7));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i dp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i lo = Lerp16x(_mm256_unpacklo_epi8(dp, zero), _mm256_unpacklo_epi8(sp, zero), w7);
    const __m256i hi = Lerp16x(_mm256_unpackhi_epi8(dp, zero), _mm256_unpackhi_epi8(sp, zero), w7);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_packus_epi16(lo, hi));
  }
  // Clean upper halves before the SSE2 tail.
  _mm256_zeroupper();
  GLibLerp2RowSse2(d + i, s + i, n - i, w);
}

__attribute__((target("avx2"))) void GLibLerp2AlphaRowAvx2(uint32_t* d, const uint32_t* s, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    if (AllClear(sp)) continue;
    auto* dd = reinterpret_cast<__m256i*>(d + i);
    _mm256_storeu_si256(dd, Lerp2Alpha8(sp, _mm256_loadu_si256(dd)));
  }
  _mm256_zeroupper();
  GLibLerp2AlphaRowSse2(d + i, s + i, n - i);
}

__attribute__((target("avx2"))) void GLibOverXrgbRowAvx2(uint32_t* d, const uint32_t* s, int n, int o,
                                                         bool srcAlpha) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    if (srcAlpha && AllClear(sp)) continue;
    auto* dd = reinterpret_cast<__m256i*>(d + i);
    _mm256_storeu_si256(dd, OverXrgb8(sp, _mm256_loadu_si256(dd), o, srcAlpha));
  }
  _mm256_zeroupper();
  GLibOverXrgbRowSse2(d + i, s + i, n - i, o, srcAlpha);
}

__attribute__((target("avx2"))) void GLibGatherQuadRowAvx2(uint32_t* out, const uint32_t* base, int pitch, int64_t u,
                                                           int64_t v, int64_t du, int64_t dv, int n) {
  GatherBlend<Blend::kCopy>(out, base, pitch, u, v, du, dv, n, 255);
}

__attribute__((target("avx2"))) void GLibGatherLerp2AlphaRowAvx2(uint32_t* d, const uint32_t* base, int pitch,
                                                                 int64_t u, int64_t v, int64_t du, int64_t dv, int n) {
  GatherBlend<Blend::kLerp2Alpha>(d, base, pitch, u, v, du, dv, n, 255);
}

__attribute__((target("avx2"))) void GLibGatherOverXrgbRowAvx2(uint32_t* d, const uint32_t* base, int pitch,
                                                               int64_t u, int64_t v, int64_t du, int64_t dv, int n,
                                                               int o, bool srcAlpha) {
  if (srcAlpha) {
    GatherBlend<Blend::kOverAlpha>(d, base, pitch, u, v, du, dv, n, o);
  } else {
    GatherBlend<Blend::kOver>(d, base, pitch, u, v, du, dv, n, o);
  }
}

// ---- Entries: the portable one-pixel forms without SSE2.

void GLibLerp2Row(uint32_t* d, const uint32_t* s, int n, int w) {
  if (HaveAvx2()) {
    GLibLerp2RowAvx2(d, s, n, w);
  } else if (HaveSse2()) {
    GLibLerp2RowSse2(d, s, n, w);
  } else {
    for (int i = 0; i < n; ++i) d[i] = GLibLerp2(d[i], s[i], w);
  }
}

__attribute__((target("avx2"))) void GLibLerp2WeightsRowAvx2(uint32_t* d, const uint32_t* a, const uint32_t* b,
                                                            const uint8_t* w, int n) {
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i ap = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i bp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    __m256i wLo, wHi;
    SpreadX(_mm256_slli_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + i))), 7), &wLo,
            &wHi);
    const __m256i lo = Lerp16x(_mm256_unpacklo_epi8(ap, zero), _mm256_unpacklo_epi8(bp, zero), wLo);
    const __m256i hi = Lerp16x(_mm256_unpackhi_epi8(ap, zero), _mm256_unpackhi_epi8(bp, zero), wHi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_packus_epi16(lo, hi));
  }
  _mm256_zeroupper();
  for (; i < n; ++i) d[i] = GLibLerp2(a[i], b[i], w[i]);
}

void GLibLerp2WeightsRow(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint8_t* w, int n) {
  if (HaveAvx2()) {
    GLibLerp2WeightsRowAvx2(d, a, b, w, n);
  } else {
    for (int i = 0; i < n; ++i) d[i] = GLibLerp2(a[i], b[i], w[i]);
  }
}

void GLibLerp2AlphaRow(uint32_t* d, const uint32_t* s, int n) {
  if (HaveAvx2()) {
    GLibLerp2AlphaRowAvx2(d, s, n);
  } else if (HaveSse2()) {
    GLibLerp2AlphaRowSse2(d, s, n);
  } else {
    for (int i = 0; i < n; ++i) d[i] = GLibLerp2(d[i], s[i], int(s[i] >> 24));
  }
}

void GLibOverXrgbRow(uint32_t* d, const uint32_t* s, int n, int o, bool srcAlpha) {
  if (HaveAvx2()) {
    GLibOverXrgbRowAvx2(d, s, n, o, srcAlpha);
  } else if (HaveSse2()) {
    GLibOverXrgbRowSse2(d, s, n, o, srcAlpha);
  } else {
    OverXrgbPixels(d, s, n, o, srcAlpha);
  }
}
