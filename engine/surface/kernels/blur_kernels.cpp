// Row kernels of the box blur: column-sum updates and row outputs.
//
// Column sums keep four channel sums (B, G, R, A) per column. The premultiplied
// forms take each pixel's colour as floor(c * (a + f) / 256), f = (a >= 128),
// and un-premultiply the averages through GLibUnpremultiplyTable.
#include <emmintrin.h>

#include "engine/surface/glib_blur.h"
#include "engine/surface/kernels/kernel_install.h"

namespace {

// ----- Portable.

template <class T, bool kPremul>
void ColumnsPortable(T* sums, const uint32_t* enter, const uint32_t* leave, int count) {
  // Each of the count columns owns sums[4i..4i+3]. Those four channel sums gain the channels of
  // the pixel entering the window and lose those of the pixel leaving it.
  for (int i = 0; i < count; ++i) {
    uint8_t in[4], out[4];
    GLibBlurChannels<kPremul>(enter[i], in);
    GLibBlurChannels<kPremul>(leave[i], out);
    // The cast wraps modulo the width of T, so uint16_t sums wrap mod 65536, the same as the
    // 16-bit vector add and subtract.
    for (int c = 0; c < 4; ++c) sums[4 * i + c] = static_cast<T>(sums[4 * i + c] + in[c] - out[c]);
  }
}

// Slides a window along a row. running holds the four channel sums for output i and is read before
// step i's enter and leave sums move it on. The updated sums stay in running for the next call.
template <class T, bool kSmall, bool kPremul>
void RowPortable(uint32_t* out, T* running, const T* enter, const T* leave, int n, int count) {
  // Adding n / 2 before dividing rounds to nearest: with n = 3, a sum of 10 gives (10 + 1) / 3 = 3
  // and a sum of 11 gives 4.
  const uint32_t h = static_cast<uint32_t>(n) / 2;
  // With kSmall the division becomes a multiply by floor(65536 / n) and a shift by 16: n = 3 gives
  // 21845, and s = 11 yields 11 * 21845 >> 16 = 3. A non-positive n gives zero averages instead of
  // a division.
  const uint32_t recip = n > 0 ? 65536u / static_cast<uint32_t>(n) : 0;
  for (int i = 0; i < count; ++i) {
    uint32_t avg[4];
    for (int c = 0; c < 4; ++c) {
      const uint32_t s = running[c] + h;
      avg[c] = n <= 0 ? 0 : kSmall ? (s * recip) >> 16 : s / static_cast<uint32_t>(n);
    }
    out[i] = GLibBlurPack<kPremul>(avg);
    for (int c = 0; c < 4; ++c) running[c] = static_cast<T>(running[c] + enter[4 * i + c] - leave[4 * i + c]);
  }
}

// ----- Fast (SSE2). Results: column sums exact; small averages exact; big
// averages through a 32-bit reciprocal, exact for windows of one or two pixels.

inline __m128i Widen16(const uint32_t* p) {  // two pixels -> 8 x u16
  // Loads eight bytes, two B, G, R, A pixels, and zero-extends each byte into a 16-bit lane: the
  // first pixel in lanes 0-3, the second in lanes 4-7.
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// Handles two columns per step: their eight 16-bit sums are contiguous, so one unaligned load and
// one store cover both.
void Columns16Fast(uint16_t* sums, const uint32_t* enter, const uint32_t* leave, int count) {
  int i = 0;
  for (; i + 2 <= count; i += 2) {
    __m128i* p = reinterpret_cast<__m128i*>(sums + 4 * i);
    const __m128i v = _mm_loadu_si128(p);
    _mm_storeu_si128(p, _mm_sub_epi16(_mm_add_epi16(v, Widen16(enter + i)), Widen16(leave + i)));
  }
  // An odd count leaves one column, which the portable kernel finishes with the same wrapping
  // arithmetic.
  if (i < count) ColumnsPortable<uint16_t, false>(sums + 4 * i, enter + i, leave + i, count - i);
}

void Columns32Fast(uint32_t* sums, const uint32_t* enter, const uint32_t* leave, int count) {
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 2 <= count; i += 2) {
    // unpacklo widens the first pixel's channels to 32 bits for sums[4i..4i+3], and unpackhi
    // widens the second pixel's for the next four.
    const __m128i in = Widen16(enter + i), out = Widen16(leave + i);
    __m128i* p0 = reinterpret_cast<__m128i*>(sums + 4 * i);
    __m128i* p1 = reinterpret_cast<__m128i*>(sums + 4 * i + 4);
    _mm_storeu_si128(p0, _mm_sub_epi32(_mm_add_epi32(_mm_loadu_si128(p0), _mm_unpacklo_epi16(in, zero)),
                                       _mm_unpacklo_epi16(out, zero)));
    _mm_storeu_si128(p1, _mm_sub_epi32(_mm_add_epi32(_mm_loadu_si128(p1), _mm_unpackhi_epi16(in, zero)),
                                       _mm_unpackhi_epi16(out, zero)));
  }
  if (i < count) ColumnsPortable<uint32_t, false>(sums + 4 * i, enter + i, leave + i, count - i);
}

// Premultiplied channels of two pixels in 16-bit lanes: c * (a + (a >> 7)) >> 8,
// the alpha lane multiplied by 256 so that it passes unchanged.
inline __m128i Premul2(const uint32_t* p) {
  const __m128i px = Widen16(p);
  // Shuffle mask 0xFF copies lane 3 of each 64-bit half into all four of its lanes, so every lane
  // holds its own pixel's alpha.
  __m128i a = _mm_shufflelo_epi16(px, 0xFF);
  a = _mm_shufflehi_epi16(a, 0xFF);
  // k = 256 for a = 255, 129 for a = 128 and 127 for a = 127. With c <= 255 the product is at most
  // 65280 and fits 16 bits: c = 200, a = 128 gives 200 * 129 >> 8 = 100.
  __m128i k = _mm_add_epi16(a, _mm_srli_epi16(a, 7));
  // _mm_set_epi16 lists lanes from 7 down to 0, so this mask selects lanes 3 and 7, the alpha
  // lanes.
  const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  k = _mm_or_si128(_mm_andnot_si128(alphaLanes, k), _mm_and_si128(alphaLanes, _mm_set1_epi16(256)));
  return _mm_srli_epi16(_mm_mullo_epi16(px, k), 8);
}

void Columns16PremulFast(uint16_t* sums, const uint32_t* enter, const uint32_t* leave, int count) {
  int i = 0;
  for (; i + 2 <= count; i += 2) {
    __m128i* p = reinterpret_cast<__m128i*>(sums + 4 * i);
    const __m128i v = _mm_loadu_si128(p);
    _mm_storeu_si128(p, _mm_sub_epi16(_mm_add_epi16(v, Premul2(enter + i)), Premul2(leave + i)));
  }
  if (i < count) ColumnsPortable<uint16_t, true>(sums + 4 * i, enter + i, leave + i, count - i);
}

void Columns32PremulFast(uint32_t* sums, const uint32_t* enter, const uint32_t* leave, int count) {
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 2 <= count; i += 2) {
    const __m128i in = Premul2(enter + i), out = Premul2(leave + i);
    __m128i* p0 = reinterpret_cast<__m128i*>(sums + 4 * i);
    __m128i* p1 = reinterpret_cast<__m128i*>(sums + 4 * i + 4);
    _mm_storeu_si128(p0, _mm_sub_epi32(_mm_add_epi32(_mm_loadu_si128(p0), _mm_unpacklo_epi16(in, zero)),
                                       _mm_unpacklo_epi16(out, zero)));
    _mm_storeu_si128(p1, _mm_sub_epi32(_mm_add_epi32(_mm_loadu_si128(p1), _mm_unpackhi_epi16(in, zero)),
                                       _mm_unpackhi_epi16(out, zero)));
  }
  if (i < count) ColumnsPortable<uint32_t, true>(sums + 4 * i, enter + i, leave + i, count - i);
}

// Small plain averages: 16-bit multiply-high by floor(65536 / n).
void RowSmallFast(uint32_t* out, uint16_t* running, const uint16_t* enter, const uint16_t* leave, int n,
                  int count) {
  // n = 1 would need a reciprocal of 65536, which a 16-bit lane cannot hold. n <= 0 has no
  // reciprocal, so both cases use the portable division.
  if (n <= 1) {
    RowPortable<uint16_t, true, false>(out, running, enter, leave, n, count);
    return;
  }
  const __m128i h = _mm_set1_epi16(static_cast<short>(n / 2));
  const __m128i recip = _mm_set1_epi16(static_cast<short>(65536 / n));
  // The four 16-bit running sums sit in the low half of a register for the whole row and are
  // stored back after the loop.
  __m128i run = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(running));
  for (int i = 0; i < count; ++i) {
    // mulhi_epu16 keeps the top 16 bits of each unsigned 32-bit product, the (s * recip) >> 16 of
    // the portable kernel.
    const __m128i avg = _mm_mulhi_epu16(_mm_add_epi16(run, h), recip);
    // packus saturates each lane to 0..255 and puts lanes 0-3 into bytes 0-3, forming the B, G, R,
    // A pixel.
    out[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(avg, avg)));
    run = _mm_sub_epi16(_mm_add_epi16(run, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(enter + 4 * i))),
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(leave + 4 * i)));
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(running), run);
}

void RowSmallPremulFast(uint32_t* out, uint16_t* running, const uint16_t* enter, const uint16_t* leave, int n,
                        int count) {
  if (n <= 1) {
    RowPortable<uint16_t, true, true>(out, running, enter, leave, n, count);
    return;
  }
  const __m128i h = _mm_set1_epi16(static_cast<short>(n / 2));
  const __m128i recip = _mm_set1_epi16(static_cast<short>(65536 / n));
  __m128i run = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(running));
  for (int i = 0; i < count; ++i) {
    const __m128i avg = _mm_mulhi_epu16(_mm_add_epi16(run, h), recip);
    // Lane k is bits 16k..16k+15 of v. The alpha lane's low byte picks the table row, each colour
    // lane's low byte indexes that row, and alpha goes to the top byte unchanged.
    const uint64_t v = static_cast<uint64_t>(_mm_cvtsi128_si64(avg));
    const uint8_t* u = GLibUnpremultiplyTable[(v >> 48) & 0xFF];
    out[i] = uint32_t(u[v & 0xFF]) | uint32_t(u[(v >> 16) & 0xFF]) << 8 | uint32_t(u[(v >> 32) & 0xFF]) << 16 |
             uint32_t((v >> 48) & 0xFF) << 24;
    run = _mm_sub_epi16(_mm_add_epi16(run, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(enter + 4 * i))),
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(leave + 4 * i)));
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(running), run);
}

// Big averages: floor((S + h) * floor(2^32 / n) / 2^32).
template <bool kPremul>
void RowBigFast(uint32_t* out, uint32_t* running, const uint32_t* enter, const uint32_t* leave, int n, int count) {
  // For n = 1 the reciprocal 2^32 does not fit a 32-bit lane. Windows of one or two pixels and
  // non-positive n use the portable 32-bit division.
  if (n <= 2) {
    RowPortable<uint32_t, false, kPremul>(out, running, enter, leave, n, count);
    return;
  }
  // Example: n = 3 gives recip = 1431655765. S = 10 with h = 1 gives 11 * 1431655765 / 2^32 =
  // 3.67, floored to 3, matching (10 + 1) / 3.
  const uint64_t recip = (uint64_t(1) << 32) / static_cast<uint32_t>(n);
  const __m128i h = _mm_set1_epi32(n / 2);
  const __m128i r = _mm_set1_epi32(static_cast<int>(recip));
  __m128i run = _mm_loadu_si128(reinterpret_cast<const __m128i*>(running));
  for (int i = 0; i < count; ++i) {
    const __m128i s = _mm_add_epi32(run, h);
    // mul_epu32 multiplies only lanes 0 and 2 into 64-bit products. Shifting each right by 32
    // leaves the quotients in lanes 0 and 2 and zeros in lanes 1 and 3.
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(s, r), 32);                     // lanes 0, 2
    // Shifting s right by 32 moves lanes 1 and 3 into the multiplied positions. Their quotients
    // end up in the high halves, lanes 1 and 3, which the mask keeps.
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(s, 32), r);                      // lanes 1, 3 (high)
    const __m128i avg = _mm_or_si128(even, _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
    if (kPremul) {
      alignas(16) uint32_t a[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(a), avg);
      out[i] = GLibBlurPack<true>(a);
    } else {
      // Signed saturation to 16 bits, then unsigned saturation to bytes; lanes 0-3 become the
      // pixel's B, G, R, A bytes.
      const __m128i p16 = _mm_packs_epi32(avg, avg);
      out[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(p16, p16)));
    }
    run = _mm_sub_epi32(_mm_add_epi32(run, _mm_loadu_si128(reinterpret_cast<const __m128i*>(enter + 4 * i))),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(leave + 4 * i)));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(running), run);
}

}  // namespace

// Puts portable kernels into all eight blur slots, which GLibInstallBlurKernelsSimd can then
// overwrite.
void GLibInstallBlurKernels(GLibPixelKernels& k) {
  k.BlurColumns16 = ColumnsPortable<uint16_t, false>;
  k.BlurColumns16Premul = ColumnsPortable<uint16_t, true>;
  k.BlurColumns32 = ColumnsPortable<uint32_t, false>;
  k.BlurColumns32Premul = ColumnsPortable<uint32_t, true>;
  k.BlurRowSmall = RowPortable<uint16_t, true, false>;
  k.BlurRowSmallPremul = RowPortable<uint16_t, true, true>;
  k.BlurRowBig = RowPortable<uint32_t, false, false>;
  k.BlurRowBigPremul = RowPortable<uint32_t, false, true>;
}

void GLibInstallBlurKernelsSimd(GLibPixelKernels& k, uint32_t features, uint32_t) {
  // The eight slots are replaced only when features has the GLIB_CPU_MMX bit; the third argument
  // is not read.
  if (!(features & GLIB_CPU_MMX)) return;
  k.BlurColumns16 = Columns16Fast;
  k.BlurColumns16Premul = Columns16PremulFast;
  k.BlurColumns32 = Columns32Fast;
  k.BlurColumns32Premul = Columns32PremulFast;
  k.BlurRowSmall = RowSmallFast;
  k.BlurRowSmallPremul = RowSmallPremulFast;
  k.BlurRowBig = RowBigFast<false>;
  k.BlurRowBigPremul = RowBigFast<true>;
}
