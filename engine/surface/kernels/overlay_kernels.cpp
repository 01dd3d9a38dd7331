// Blend mode 21 (overlay): the portable kernels read GLibOverlayTable and
// interpolate by an 8-bit weight; the fast kernels use a 7-bit weight and the
// overlay arithmetic directly (division by 128), with byte saturation.
#include <emmintrin.h>

#include "engine/surface/kernels/kernel_install.h"

namespace {

// Portable: out = d + floor((r - d) * a / 256) per colour channel.
template <bool kKeepAlpha>
inline uint32_t OverlayPixel(uint32_t d, uint32_t s, int a) {
  uint32_t out = kKeepAlpha ? (d & 0xFF000000u) : 0u;
  for (int shift = 0; shift < 24; shift += 8) {
    const int dc = (d >> shift) & 0xFF;
    const int sc = (s >> shift) & 0xFF;
    const int r = GLibOverlayTable[sc][dc];
    const int v = dc + ((r - dc) * a >> 8);  // arithmetic shift: floor
    out |= static_cast<uint32_t>(v) << shift;
  }
  return out;
}

template <bool kKeepAlpha>
void OverlayOpaque(uint32_t* dst, const uint32_t* src, int count) {
  for (int i = 0; i < count; ++i) dst[i] = OverlayPixel<kKeepAlpha>(dst[i], src[i], src[i] >> 24);
}

template <bool kKeepAlpha>
void OverlayOpacity(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  for (int i = 0; i < count; ++i) {
    const int a = (opacity * static_cast<int>(src[i] >> 24)) >> 8;
    dst[i] = OverlayPixel<kKeepAlpha>(dst[i], src[i], a);
  }
}

// Fast: two pixels per step in 16-bit lanes. w is the per-pixel weight 0-127
// (already scaled by the opacity), spread over the pixel's four lanes.
template <bool kKeepAlpha>
inline __m128i OverlayFast2(__m128i d8, __m128i s8, __m128i w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i d = _mm_unpacklo_epi8(d8, zero);
  const __m128i s = _mm_unpacklo_epi8(s8, zero);
  const __m128i sd = _mm_srli_epi16(_mm_mullo_epi16(s, d), 7);  // floor(s * d / 128), s * d < 65536
  const __m128i screen =
      _mm_sub_epi16(_mm_sub_epi16(_mm_slli_epi16(_mm_add_epi16(s, d), 1), _mm_set1_epi16(255)), sd);
  const __m128i low = _mm_cmplt_epi16(d, _mm_set1_epi16(128));
  const __m128i r = _mm_or_si128(_mm_and_si128(low, sd), _mm_andnot_si128(low, screen));
  // (r - d) * w lies within +-32767; the arithmetic shift is the floor.
  const __m128i out = _mm_add_epi16(d, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(r, d), w), 7));
  __m128i packed = _mm_packus_epi16(out, zero);
  if (kKeepAlpha) {
    const __m128i amask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    packed = _mm_or_si128(_mm_andnot_si128(amask, packed), _mm_and_si128(amask, d8));
  }
  return packed;
}

inline __m128i Weights2(uint32_t w0, uint32_t w1) {
  return _mm_set_epi16(short(w1), short(w1), short(w1), short(w1), short(w0), short(w0), short(w0), short(w0));
}

template <bool kKeepAlpha, bool kOpacity>
void OverlayFastRow(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  auto weight = [opacity](uint32_t s) -> uint32_t {
    const uint32_t w = s >> 25;
    return kOpacity ? (w * static_cast<uint32_t>(opacity)) >> 8 : w;
  };
  int i = 0;
  for (; i + 2 <= count; i += 2) {
    const __m128i d8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i s8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
    const __m128i w = Weights2(weight(src[i]), weight(src[i + 1]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), OverlayFast2<kKeepAlpha>(d8, s8, w));
  }
  if (i < count) {
    const __m128i d8 = _mm_cvtsi32_si128(static_cast<int>(dst[i]));
    const __m128i s8 = _mm_cvtsi32_si128(static_cast<int>(src[i]));
    const __m128i w = Weights2(weight(src[i]), 0);
    dst[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(OverlayFast2<kKeepAlpha>(d8, s8, w)));
  }
}

void FastA(uint32_t* d, const uint32_t* s, int n, int o) { OverlayFastRow<true, true>(d, s, n, o); }
void FastB(uint32_t* d, const uint32_t* s, int n, int o) { OverlayFastRow<false, true>(d, s, n, o); }
void FastC(uint32_t* d, const uint32_t* s, int n) { OverlayFastRow<true, false>(d, s, n, 255); }
void FastD(uint32_t* d, const uint32_t* s, int n) { OverlayFastRow<false, false>(d, s, n, 255); }

}  // namespace

void GLibInstallOverlayKernels(GLibPixelKernels& k) {
  GLibModeKernels4& m = k.Mode16To31[21 - 16];
  m.A = OverlayOpacity<true>;
  m.B = OverlayOpacity<false>;
  m.C = OverlayOpaque<true>;
  m.D = OverlayOpaque<false>;
}

void GLibInstallOverlayKernelsSimd(GLibPixelKernels& k, uint32_t features, uint32_t) {
  if (!(features & GLIB_CPU_MMX)) return;
  GLibModeKernels4& m = k.Mode16To31[21 - 16];
  m.A = FastA;
  m.B = FastB;
  m.C = FastC;
  m.D = FastD;
}
