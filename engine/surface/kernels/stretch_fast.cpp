// Fast stretch row kernels. They keep the results of the packed-register
// kernels they stand for: the alpha byte interpolated like a colour byte where
// the destination has no alpha, the over rule of mode 11 on all four bytes, and
// the uncorrected horizontal fraction of the two-direction smoothed members.
// The one-direction bilinear sample runs two pixels per SSE2 register.
#include "engine/surface/kernels/blend_modes_simd.h"
#include "engine/surface/kernels/kernel_install.h"
#include "engine/surface/kernels/stretch_kernels.h"

namespace glib_kernels::stretch {
namespace {

using namespace simd;

// Pixel rules take (destination, source, opacity). Members without an opacity pass 255, so rules
// that ignore it still share one Rule signature.
inline uint32_t Copy(uint32_t, uint32_t s, uint32_t) { return s; }
inline uint32_t Fade4(uint32_t d, uint32_t s, uint32_t o) { return Lerp4(d, s, o); }
inline uint32_t Fade4Corrected(uint32_t d, uint32_t s, uint32_t o) { return Lerp4(d, s, Corrected(o)); }
// All four bytes, alpha included, are mixed by the source's alpha.
inline uint32_t Blend4(uint32_t d, uint32_t s, uint32_t) { return Lerp4(d, s, Alpha(s)); }
inline uint32_t Over(uint32_t d, uint32_t s, uint32_t) { return OverBytes(d, s, Alpha(s)); }
// The source's four bytes are scaled by the corrected opacity first, and the over step then reads
// the alpha of that scaled pixel. The scalar tail of Smooth11B depends on this matching the
// MulHi8-then-Over16 lanes.
inline uint32_t OverScaled(uint32_t d, uint32_t s, uint32_t o) {
  const uint32_t p = Scale4(s, Corrected(o));
  return OverBytes(d, p, Alpha(p));
}

using Rule = uint32_t (*)(uint32_t, uint32_t, uint32_t);

// x is a 16.16 source position, and x >> 16 picks the pixel, so the fraction bits are dropped. An
// xstep of 0x8000 reads each source pixel twice.
template <Rule F>
void Nearest(uint32_t* dst, int count, const uint32_t* src, int32_t x, int32_t xstep) {
  for (int i = 0; i < count; ++i, x += xstep) dst[i] = F(dst[i], src[x >> 16], 255);
}
template <Rule F>
void NearestOp(uint32_t* dst, int count, const uint32_t* src, int32_t x, int32_t xstep, int opacity) {
  // Only the low byte of opacity counts, so 256 acts as 0 and 300 as 44.
  const uint32_t o = uint32_t(opacity) & 0xFF;
  for (int i = 0; i < count; ++i, x += xstep) dst[i] = F(dst[i], src[x >> 16], o);
}

// Two adjacent pixels of a row as the low 64 bits of a register.
inline __m128i Pair(const uint32_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Bilinear samples of two output pixels (positions x0, x1) as 16-bit lanes.
inline __m128i Sample2(const uint32_t* row0, const uint32_t* row1, __m128i v, int32_t x0, int32_t x1) {
  // j0 and j1 are the left source pixels. Each Pair also reads the pixel to their right, so row0
  // and row1 need one pixel past the last j.
  const int32_t j0 = x0 >> 16, j1 = x1 >> 16;
  // Left pixels of both outputs in the low half, right pixels in the high half.
  const __m128i al = _mm_unpacklo_epi32(Pair(row0 + j0), Pair(row0 + j1));
  const __m128i bl = _mm_unpacklo_epi32(Pair(row1 + j0), Pair(row1 + j1));
  // The horizontal fraction is bits 8..15 of each position and is not corrected: x0 = 0x18000
  // gives j0 = 1 and f = 128. The low four lanes carry x0's fraction and the high four carry x1's,
  // in the same order as the pixels.
  const __m128i f = _mm_unpacklo_epi64(_mm_set1_epi16(int16_t(uint32_t(x0 >> 8) & 255)),
                                       _mm_set1_epi16(int16_t(uint32_t(x1 >> 8) & 255)));
  const __m128i top = Lerp16(Lo16(al), Hi16(al), f);
  const __m128i bottom = Lerp16(Lo16(bl), Hi16(bl), f);
  // The vertical mix runs last, with the corrected row weight, in the same order as Bilinear in
  // the scalar tail, so pairs and tail give the same bytes.
  return Lerp16(top, bottom, v);
}

// Smoothed members: k(d16, sample16) gives the new pixels as 16-bit lanes.
template <class K, Rule F>
inline void SmoothRow(uint32_t* dst, int count, const uint32_t* row0, const uint32_t* row1, int rowWeight,
                      int32_t x, int32_t xstep, uint32_t o, K k) {
  // Corrected maps w to w + (w >> 7): 0..127 stay as they are and 128..255 gain one, so a row
  // weight of 255 becomes 256.
  const uint32_t vw = Corrected(uint32_t(rowWeight) & 0xFF);
  const __m128i v = _mm_set1_epi16(int16_t(vw));
  int i = 0;
  // Each pass makes two outputs. The second is sampled at x + xstep, and x advances by two steps.
  for (; i + 2 <= count; i += 2, x += 2 * xstep) {
    const __m128i s = Sample2(row0, row1, v, x, x + xstep);
    const __m128i d = Lo16(Pair(dst + i));
    // Pack narrows the 16-bit lanes back to bytes with saturation. Only the low 64 bits, which
    // hold the two new pixels, are stored.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), Pack(k(d, s), _mm_setzero_si128()));
  }
  // An odd count leaves one pixel for the scalar rule F, which must give the same bytes as the
  // lane rule k.
  for (; i < count; ++i, x += xstep) {
    const int32_t j = x >> 16;
    const uint32_t f = uint32_t(x >> 8) & 255;
    dst[i] = F(dst[i], Bilinear(row0[j], row0[j + 1], row1[j], row1[j + 1], f, vw), o);
  }
}

// Over rule on 16-bit lanes: min(255, d - floor(d * sa / 256) + s) (pack saturates).
inline __m128i Over16(__m128i d, __m128i s) { return _mm_add_epi16(_mm_sub_epi16(d, MulHi8(d, SplatAlpha16(s))), s); }

void Smooth0D(uint32_t* dst, int count, const uint32_t* r0, const uint32_t* r1, int w, int32_t x, int32_t xs) {
  // The sample replaces the destination, so k ignores d.
  auto k = [](__m128i, __m128i s) { return s; };
  SmoothRow<decltype(k), Copy>(dst, count, r0, r1, w, x, xs, 255, k);
}
void Smooth0B(uint32_t* dst, int count, const uint32_t* r0, const uint32_t* r1, int w, int32_t x, int32_t xs,
              int opacity) {
  const uint32_t o = uint32_t(opacity) & 0xFF;
  // The opacity is corrected once, outside the loop. Fade4Corrected in the tail corrects the same
  // byte, so an opacity of 255 weighs the sample as 256 on both paths.
  const __m128i ov = _mm_set1_epi16(int16_t(Corrected(o)));
  auto k = [ov](__m128i d, __m128i s) { return Lerp16(d, s, ov); };
  SmoothRow<decltype(k), Fade4Corrected>(dst, count, r0, r1, w, x, xs, o, k);
}
void Smooth11D(uint32_t* dst, int count, const uint32_t* r0, const uint32_t* r1, int w, int32_t x, int32_t xs) {
  auto k = [](__m128i d, __m128i s) { return Over16(d, s); };
  SmoothRow<decltype(k), Over>(dst, count, r0, r1, w, x, xs, 255, k);
}
void Smooth11B(uint32_t* dst, int count, const uint32_t* r0, const uint32_t* r1, int w, int32_t x, int32_t xs,
               int opacity) {
  const uint32_t o = uint32_t(opacity) & 0xFF;
  const __m128i ov = _mm_set1_epi16(int16_t(Corrected(o)));
  // The sample is scaled by the corrected opacity before the over step, so the alpha that Over16
  // reads from s is already faded.
  auto k = [ov](__m128i d, __m128i s) { return Over16(d, MulHi8(s, ov)); };
  SmoothRow<decltype(k), OverScaled>(dst, count, r0, r1, w, x, xs, o, k);
}

template <Rule F>
void NearestXY(uint32_t* dst, int count, const uint8_t* base, int32_t x, int32_t y, int32_t xstep, int32_t ystep,
               int pitch) {
  for (int i = 0; i < count; ++i, x += xstep, y += ystep) dst[i] = F(dst[i], PixelAt(base, x, y, pitch), 255);
}
template <Rule F>
void NearestXYOp(uint32_t* dst, int count, const uint8_t* base, int32_t x, int32_t y, int32_t xstep,
                 int32_t ystep, int pitch, int opacity) {
  const uint32_t o = uint32_t(opacity) & 0xFF;
  for (int i = 0; i < count; ++i, x += xstep, y += ystep) dst[i] = F(dst[i], PixelAt(base, x, y, pitch), o);
}

// Two-direction sample with the horizontal fraction uncorrected.
inline uint32_t SampleXY(const uint8_t* base, int32_t x, int32_t y, int pitch) {
  // Only the vertical fraction is corrected. The horizontal one stays in 0..255.
  const uint32_t fx = uint32_t(x >> 8) & 255, fy = Corrected(uint32_t(y >> 8) & 255);
  // The other three corners lie 0x10000, one whole source pixel, to the right, below, and both.
  // Each corner is fetched through PixelAt with the pitch.
  return Bilinear(PixelAt(base, x, y, pitch), PixelAt(base, x + 0x10000, y, pitch),
                  PixelAt(base, x, y + 0x10000, pitch), PixelAt(base, x + 0x10000, y + 0x10000, pitch), fx, fy);
}
template <Rule F>
void SmoothXY(uint32_t* dst, int count, const uint8_t* base, int32_t x, int32_t y, int32_t xstep, int32_t ystep,
              int pitch) {
  for (int i = 0; i < count; ++i, x += xstep, y += ystep) dst[i] = F(dst[i], SampleXY(base, x, y, pitch), 255);
}
template <Rule F>
void SmoothXYOp(uint32_t* dst, int count, const uint8_t* base, int32_t x, int32_t y, int32_t xstep,
                int32_t ystep, int pitch, int opacity) {
  const uint32_t o = uint32_t(opacity) & 0xFF;
  for (int i = 0; i < count; ++i, x += xstep, y += ystep) dst[i] = F(dst[i], SampleXY(base, x, y, pitch), o);
}

// Gives the same outputs as the portable doubling; the ternary folds both odd-index cases into
// one.
template <int kStep>
void DoubleRowT(uint32_t* dst, int count, const uint32_t* src) {
  uint32_t last = 0;
  for (int i = 0; i < count; ++i) {
    const int k = i >> 1;
    if ((i & 1) == 0) {
      last = src[kStep * k];
      dst[i] = last;
    } else {
      // On the last output of an even count, the next source pixel is not read: count 4 gives s0,
      // avg(s0, s1), s1, s1.
      dst[i] = i + 1 == count ? last : Average(last, src[kStep * (k + 1)]);
    }
  }
}

void AverageRowsFast(uint32_t* dst, int count, const uint32_t* a, const uint32_t* b) {
  // Floor average: (a & b) + ((a ^ b) >> 1) per byte.
  const __m128i low7 = _mm_set1_epi8(0x7F);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i x = Load(a + i), y = Load(b + i);
    // The xor is shifted inside 16-bit lanes, so bit 0 of each upper byte falls into bit 7 of the
    // byte below it, and the 0x7F mask clears that bit. The add cannot carry across bytes, because
    // (a & b) + ((a ^ b) >> 1) never exceeds the larger of the two bytes.
    Store(dst + i, _mm_add_epi8(_mm_and_si128(x, y), _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(x, y), 1), low7)));
  }
  // The last count % 4 pixels go through Average one at a time.
  for (; i < count; ++i) dst[i] = Average(a[i], b[i]);
}

// Compares the low 24 bits of the key.
void ColorKeyCmov(uint32_t* row, int count, uint32_t key) {
  // With the key masked, its top byte never matters, so a key with any alpha byte still matches
  // its colour.
  key &= 0xFFFFFF;
  for (int i = 0; i < count; ++i) {
    const uint32_t c = row[i] & 0xFFFFFF;
    // A matching pixel keeps its colour with alpha byte 0, and every other pixel gets alpha 0xFF.
    row[i] = c == key ? c : c | kAlpha;
  }
}

}  // namespace
}  // namespace glib_kernels::stretch

// Replaces members of k only where the feature bits allow. Every member not assigned here keeps
// whatever k already held.
void GLibInstallStretchKernelsSimd(GLibPixelKernels& k, uint32_t features, uint32_t) {
  using namespace glib_kernels::stretch;
  // Seventeen members are replaced under this one bit. The A and C cases, the 11B and 2B members,
  // and modes 1, 3, 12, 14 and 15 are not touched.
  if (features & GLIB_CPU_MMX) {
    k.Stretch0D = Nearest<Copy>;
    k.Stretch0DSmooth = Smooth0D;
    k.Stretch0B = NearestOp<Fade4>;
    k.Stretch0BSmooth = Smooth0B;
    k.Stretch2D = Nearest<Blend4>;
    k.Stretch11D = Nearest<Over>;
    k.Stretch11DSmooth = Smooth11D;
    k.Stretch11BSmooth = Smooth11B;
    k.StretchXY0D = NearestXY<Copy>;
    k.StretchXY0B = NearestXYOp<Fade4>;
    k.StretchXY0DSmooth = SmoothXY<Copy>;
    k.StretchXY0BSmooth = SmoothXYOp<Fade4Corrected>;
    // The two-direction mode 11 members stay scalar, with one SampleXY per pixel and the over
    // rule.
    k.StretchXY11DSmooth = SmoothXY<Over>;
    k.StretchXY11BSmooth = SmoothXYOp<OverScaled>;
    k.DoubleRow = DoubleRowT<1>;
    k.DoubleRowReverse = DoubleRowT<-1>;
    k.AverageRows = AverageRowsFast;
  }
  // ColorKeyRow depends on GLIB_CPU_CMOV alone, apart from the set above.
  if (features & GLIB_CPU_CMOV) k.ColorKeyRow = ColorKeyCmov;
}
