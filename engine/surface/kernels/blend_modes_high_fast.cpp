// Fast row kernels of the layer blend modes 16 to 31. They keep the results of
// the packed-register kernels they stand for: a 7-bit weight (half the source
// alpha), division by 128, overlay and hard light computed without the table,
// and the alpha byte treated as a fourth channel where the destination has no
// alpha. The arithmetic modes run four pixels per step; the table modes look
// their tables up per channel.
#include <cstdint>

#include "engine/surface/kernels/blend_modes_kernels.h"
#include "engine/surface/kernels/blend_modes_ops.h"
#include "engine/surface/kernels/blend_modes_simd.h"

namespace glib_kernels::fast {
namespace {

using namespace simd;

// Tables are 256 by 256 and row-major; the kernels pass the source byte as the row and the
// destination byte as the column.
inline int Tab(const uint8_t* t, int row, int col) { return t[row * 256 + col]; }

// ---- scalar form (also the tail of the vector loops) ----

template <int kMode>
inline int Raw(int d, int s) {
  // Overlay (21) and hard light (22) use the closed form here instead of the overlay table,
  // differing only in which byte picks the branch; modes 25 and 30 fall through to 0 because
  // Channel handles them.
  if constexpr (kMode == 16) return s;
  if constexpr (kMode == 17) return d + s > 255 ? 255 : d + s;
  if constexpr (kMode == 18) return d + s < 255 ? 0 : d + s - 255;
  if constexpr (kMode == 19) return d * s >> 8;
  if constexpr (kMode == 20) return d + s - (d * s >> 8);
  // Example: d = s = 255 gives 1020 - 255 - 508 = 257, above the byte range, which is why Channel
  // clamps.
  if constexpr (kMode == 21) return d < 128 ? s * d >> 7 : 2 * s + 2 * d - 255 - (s * d >> 7);
  if constexpr (kMode == 22) return s < 128 ? s * d >> 7 : 2 * s + 2 * d - 255 - (s * d >> 7);
  if constexpr (kMode == 23) return Tab(&GLibSoftLightTable[0][0], s, d);
  if constexpr (kMode == 24) return Tab(&GLibColorDodgeTable[0][0], s, d);
  if constexpr (kMode == 26) return Tab(&GLibColorBurnTable[0][0], s, d);
  if constexpr (kMode == 27) return d > s ? d : s;
  if constexpr (kMode == 28) return d < s ? d : s;
  if constexpr (kMode == 29) return d > s ? d - s : s - d;
  if constexpr (kMode == 31) return d + s - (d * s >> 7);
  return 0;
}

inline uint32_t Clamp255(int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); }

template <int kMode>
inline uint32_t Channel(int d, int s, int w) {
  // Mode 25 scales the source byte by the 7-bit weight and uses the product as the table row
  // instead of interpolating afterwards; mode 30 takes the difference from that scaled byte.
  if constexpr (kMode == 25) return uint32_t(Tab(&GLibColorDodgeTable[0][0], s * w >> 7, d));
  if constexpr (kMode == 30) {
    int p = s * w >> 7;
    return uint32_t(d > p ? d - p : p - d);
  }
  // Interpolates from d toward the raw result by w/128 with a floor shift: d = 100, raw = 200, w =
  // 64 gives 150. The clamp catches raw results above 255.
  return Clamp255(d + ((Raw<kMode>(d, s) - d) * w >> 7));
}

template <int kMode>
inline uint32_t AlphaChannel(int d, int s, int w) {
  // On the alpha byte, modes 23, 24 and 26 interpolate toward the source alpha, mode 25 writes the
  // weighted source alpha alone, and the rest reuse the colour formula.
  if constexpr (kMode == 23 || kMode == 24 || kMode == 26) return Clamp255(d + ((s - d) * w >> 7));
  if constexpr (kMode == 25) return uint32_t(s * w >> 7);
  return Channel<kMode>(d, s, w);
}

template <int kMode, bool kKeepAlpha>
inline uint32_t Pixel(uint32_t d, uint32_t s, int w) {
  uint32_t out = Channel<kMode>(int(d & 0xFF), int(s & 0xFF), w) |
                 Channel<kMode>(int(d >> 8 & 0xFF), int(s >> 8 & 0xFF), w) << 8 |
                 Channel<kMode>(int(d >> 16 & 0xFF), int(s >> 16 & 0xFF), w) << 16;
  // Keeping alpha copies the destination's top byte; otherwise the alpha byte is blended as a
  // fourth channel.
  if (kKeepAlpha) return out | (d & 0xFF000000u);
  return out | AlphaChannel<kMode>(int(d >> 24), int(s >> 24), w) << 24;
}

// ---- vector form: two pixels in eight 16-bit lanes ----

template <int kMode>
inline __m128i Raw16(__m128i d, __m128i s) {
  // Each lane holds one byte widened to 16 bits, so sums cannot wrap and 255 * 255 fits an
  // unsigned lane for the logical shifts.
  const __m128i ff = _mm_set1_epi16(255);
  if constexpr (kMode == 16) return s;
  if constexpr (kMode == 17) return _mm_min_epi16(_mm_add_epi16(d, s), ff);
  if constexpr (kMode == 18) return _mm_max_epi16(_mm_sub_epi16(_mm_add_epi16(d, s), ff), _mm_setzero_si128());
  if constexpr (kMode == 19) return _mm_srli_epi16(_mm_mullo_epi16(d, s), 8);
  if constexpr (kMode == 20) return _mm_sub_epi16(_mm_add_epi16(d, s), _mm_srli_epi16(_mm_mullo_epi16(d, s), 8));
  if constexpr (kMode == 21 || kMode == 22) {
    __m128i p = _mm_srli_epi16(_mm_mullo_epi16(d, s), 7);
    __m128i screen = _mm_sub_epi16(_mm_sub_epi16(_mm_slli_epi16(_mm_add_epi16(d, s), 1), ff), p);
    // Greater than 127 is the scalar test d >= 128 (s for hard light); those lanes take the screen
    // form, the others the product.
    __m128i high = _mm_cmpgt_epi16(kMode == 21 ? d : s, _mm_set1_epi16(127));
    return Select(high, screen, p);
  }
  if constexpr (kMode == 27) return _mm_max_epi16(d, s);
  if constexpr (kMode == 28) return _mm_min_epi16(d, s);
  if constexpr (kMode == 29) return _mm_sub_epi16(_mm_max_epi16(d, s), _mm_min_epi16(d, s));
  if constexpr (kMode == 31) return _mm_sub_epi16(_mm_add_epi16(d, s), _mm_srli_epi16(_mm_mullo_epi16(d, s), 7));
  return d;
}

template <int kMode>
constexpr bool kVector = !(kMode >= 23 && kMode <= 26);

// Weight lanes: half the source alpha, times the opacity / 256 when there is one.
template <bool kHasOp>
inline __m128i Weight16(__m128i s, __m128i op) {
  // Halving the splatted alpha gives the same 7-bit weight as s >> 25 in the scalar tail.
  __m128i w = _mm_srli_epi16(SplatAlpha16(s), 1);
  return kHasOp ? MulHi8(w, op) : w;
}

template <int kMode, bool kKeepAlpha, bool kHasOp>
inline __m128i Half(__m128i d, __m128i s, __m128i op) {
  __m128i w = Weight16<kHasOp>(s, op);
  __m128i out;
  if constexpr (kMode == 30) {
    __m128i p = _mm_srli_epi16(_mm_mullo_epi16(s, w), 7);
    out = _mm_sub_epi16(_mm_max_epi16(d, p), _mm_min_epi16(d, p));
  } else {
    __m128i r = Raw16<kMode>(d, s);
    // The arithmetic shift floors negative differences as the scalar form does; |r - d| stays
    // within 257, so times 127 it still fits a signed lane.
    out = _mm_add_epi16(d, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(r, d), w), 7));
  }
  return kKeepAlpha ? Select(AlphaLanes(), d, out) : out;
}

template <int kMode, bool kKeepAlpha, bool kHasOp>
void Row(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  // Only the low byte of the opacity is used, so 256 behaves as 0.
  int op = opacity & 0xFF;
  auto one = [op](uint32_t d, uint32_t s) {
    // Top seven bits of the source alpha: 255 gives 127, and opacity 128 then makes it 127 * 128
    // >> 8 = 63.
    int w = int(s >> 25);
    if (kHasOp) w = w * op >> 8;
    return Pixel<kMode, kKeepAlpha>(d, s, w);
  };
  if constexpr (kVector<kMode>) {
    __m128i opv = _mm_set1_epi16(int16_t(op));
    Rows4(
        dst, src, count,
        [opv](__m128i d, __m128i s) {
          // Lo16 and Hi16 widen two pixels each, so one step covers four; the scalar lambda
          // finishes the tail.
          return Pack(Half<kMode, kKeepAlpha, kHasOp>(Lo16(d), Lo16(s), opv),
                      Half<kMode, kKeepAlpha, kHasOp>(Hi16(d), Hi16(s), opv));
        },
        one);
  } else {
    for (int i = 0; i < count; ++i) dst[i] = one(dst[i], src[i]);
  }
}

template <int kMode, bool kKeepAlpha>
void OpRow(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  Row<kMode, kKeepAlpha, true>(dst, src, count, opacity);
}
template <int kMode, bool kKeepAlpha>
void OpaqueRow(uint32_t* dst, const uint32_t* src, int count) {
  Row<kMode, kKeepAlpha, false>(dst, src, count, 255);
}

template <int kMode>
constexpr LowModeKernels Entries() {
  // Order a, b, c, d: the onto-alpha cases keep the destination alpha, the cases without alpha
  // compute it.
  return {OpRow<kMode, true>, OpRow<kMode, false>, OpaqueRow<kMode, true>, OpaqueRow<kMode, false>};
}

const LowModeKernels kHigh[16] = {
    Entries<16>(), Entries<17>(), Entries<18>(), Entries<19>(), Entries<20>(), Entries<21>(),
    Entries<22>(), Entries<23>(), Entries<24>(), Entries<25>(), Entries<26>(), Entries<27>(),
    Entries<28>(), Entries<29>(), Entries<30>(), Entries<31>(),
};

}  // namespace

// Masking maps modes 16 to 31 onto entries 0 to 15 and keeps any other value in range.
const LowModeKernels& HighModes(int mode) { return kHigh[mode & 15]; }

}  // namespace glib_kernels::fast
