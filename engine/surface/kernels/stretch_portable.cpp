// Portable stretch row kernels: a 16.16 source walk (nearest or bilinear),
// then the rule of the unscaled kernel of the same mode and case.
#include "engine/surface/kernels/kernel_install.h"
#include "engine/surface/kernels/stretch_kernels.h"

namespace glib_kernels::stretch {
namespace {

// Pixel rules: f(d, s, opacity) -> new destination pixel.
inline uint32_t Copy(uint32_t, uint32_t s, uint32_t) { return s; }
// Takes the colour bytes from the source and the alpha byte from the destination.
inline uint32_t CopyKeepAlpha(uint32_t d, uint32_t s, uint32_t) { return (s & 0xFFFFFF) | (d & kAlpha); }
inline uint32_t Fade(uint32_t d, uint32_t s, uint32_t o) { return Lerp(d, s, o); }
inline uint32_t FadeKeepAlpha(uint32_t d, uint32_t s, uint32_t o) { return Lerp(d, s, o) | (d & kAlpha); }
// The source colour is made opaque, whatever its own alpha.
inline uint32_t Opaque(uint32_t, uint32_t s, uint32_t) { return s | kAlpha; }
// The opacity sets the colour weight, through SrcWeight with the destination alpha, and also the
// new alpha byte, through AlphaUnion. The source's alpha plays no part. Only the two-direction
// mode 1 member uses this rule.
inline uint32_t Mode1Unscaled(uint32_t d, uint32_t s, uint32_t o) {
  uint32_t da = Alpha(d);
  return Lerp(d, s, SrcWeight(o, da)) | (AlphaUnion(o, da) << 24);
}
// The stretch member of mode 1 weighs the opacity by the source alpha.
inline uint32_t Mode1Stretch(uint32_t d, uint32_t s, uint32_t o) {
  // Opacities above 128 gain one, so 255 acts as 256 and leaves the source alpha whole. For
  // example, sa = 200 with o = 255 gives r = 200, while o = 128 stays 128, so sa = 255 gives 127.
  uint32_t r = Alpha(s) * (o > 128 ? o + 1 : o) >> 8, da = Alpha(d);
  return Lerp(d, s, SrcWeight(r, da)) | (AlphaUnion(r, da) << 24);
}
// The opacity replaces the source's own alpha before the over composite, so only the opacity sets
// the coverage.
inline uint32_t Mode15(uint32_t d, uint32_t s, uint32_t o) { return ComposeOver((s & 0xFFFFFF) | (o << 24), d); }
inline uint32_t Blend(uint32_t d, uint32_t s, uint32_t) { return Lerp(d, s, Alpha(s)); }
inline uint32_t BlendKeepAlpha(uint32_t d, uint32_t s, uint32_t) { return Lerp(d, s, Alpha(s)) | (d & kAlpha); }
// The opacity is not corrected here: o = 255 and sa = 255 give 65025 >> 8 = 254.
inline uint32_t BlendOp(uint32_t d, uint32_t s, uint32_t o) { return Lerp(d, s, o * Alpha(s) >> 8); }
inline uint32_t BlendOpKeepAlpha(uint32_t d, uint32_t s, uint32_t o) {
  return Lerp(d, s, o * Alpha(s) >> 8) | (d & kAlpha);
}
// a is the combined source weight. It mixes the colour and, merged with the destination alpha,
// gives the new alpha byte. Both mode 3 rules share this path.
inline uint32_t Composite(uint32_t d, uint32_t s, uint32_t a) {
  uint32_t da = Alpha(d);
  return Lerp(d, s, SrcWeight(a, da)) | (AlphaUnion(a, da) << 24);
}
inline uint32_t Mode3(uint32_t d, uint32_t s, uint32_t) { return Composite(d, s, Alpha(s)); }
inline uint32_t Mode3Op(uint32_t d, uint32_t s, uint32_t o) { return Composite(d, s, o * Alpha(s) >> 8); }
// ComposeColor takes the destination first. The KeepAlpha and Scaled helpers below take the source
// first, and the Scaled one takes the opacity between source and destination.
inline uint32_t Mode11(uint32_t d, uint32_t s, uint32_t) { return ComposeColor(d, s); }
inline uint32_t Mode11KeepAlpha(uint32_t d, uint32_t s, uint32_t) { return ComposeColorKeepAlpha(s, d); }
inline uint32_t Mode11Op(uint32_t d, uint32_t s, uint32_t o) { return ComposeColorScaled(s, o, d); }
inline uint32_t Mode11OpKeepAlpha(uint32_t d, uint32_t s, uint32_t o) {
  // Only the colour bytes of the scaled composite are kept; the alpha byte comes from the
  // destination.
  return (ComposeColorScaled(s, o, d) & 0xFFFFFF) | (d & kAlpha);
}
inline uint32_t Mode12(uint32_t d, uint32_t s, uint32_t) { return ComposeOver(s, d); }
// All four source bytes are scaled by o before the over composite, so the source alpha fades along
// with the colour.
inline uint32_t Mode12Op(uint32_t d, uint32_t s, uint32_t o) { return ComposeOver(Scale4(s, o), d); }
inline uint32_t Mode14(uint32_t d, uint32_t s, uint32_t) {
  uint32_t sa = Alpha(s);
  // The colour bytes are scaled by the source's own alpha, and that alpha is put back in the top
  // byte before the over composite.
  return ComposeOver(Scale(s, sa) | (sa << 24), d);
}
inline uint32_t Mode14Op(uint32_t d, uint32_t s, uint32_t o) { return ComposeStraight(s, o, d); }
// Smoothed members with opacity use the corrected opacity on all four bytes.
inline uint32_t Fade4Corrected(uint32_t d, uint32_t s, uint32_t o) { return Lerp4(d, s, Corrected(o)); }
// Only the two-direction smoothed mode 11 member uses this rule. The one-direction smoothed member
// is given Mode11Op, whose opacity is not corrected.
inline uint32_t Mode11OpCorrected(uint32_t d, uint32_t s, uint32_t o) { return ComposeColorScaled(s, Corrected(o), d); }

using Rule = uint32_t (*)(uint32_t, uint32_t, uint32_t);

// x is a 16.16 position and the fraction is dropped. A plain member passes 255 as its opacity.
template <Rule F>
void Nearest(uint32_t* dst, int count, const uint32_t* src, int32_t x, int32_t xstep) {
  for (int i = 0; i < count; ++i, x += xstep) dst[i] = F(dst[i], src[x >> 16], 255);
}
template <Rule F>
void NearestOp(uint32_t* dst, int count, const uint32_t* src, int32_t x, int32_t xstep, int opacity) {
  // Only the low byte of opacity counts, so 256 acts as 0.
  const uint32_t o = uint32_t(opacity) & 0xFF;
  for (int i = 0; i < count; ++i, x += xstep) dst[i] = F(dst[i], src[x >> 16], o);
}

// Reads row0[j + 1] and row1[j + 1], so each row needs a pixel to the right of the last sampled
// one. The horizontal fraction is bits 8..15 of x and is not corrected, while v arrives already
// corrected.
inline uint32_t Sample(const uint32_t* row0, const uint32_t* row1, uint32_t v, int32_t x) {
  const int32_t j = x >> 16;
  const uint32_t f = uint32_t(x >> 8) & 255;
  return Bilinear(row0[j], row0[j + 1], row1[j], row1[j + 1], f, v);
}
template <Rule F>
void Smooth(uint32_t* dst, int count, const uint32_t* row0, const uint32_t* row1, int rowWeight, int32_t x,
            int32_t xstep) {
  // The row weight is masked to a byte and corrected once per row: 255 gives 256, and 100 stays
  // 100.
  const uint32_t v = Corrected(uint32_t(rowWeight) & 0xFF);
  for (int i = 0; i < count; ++i, x += xstep) dst[i] = F(dst[i], Sample(row0, row1, v, x), 255);
}
template <Rule F>
void SmoothOp(uint32_t* dst, int count, const uint32_t* row0, const uint32_t* row1, int rowWeight, int32_t x,
              int32_t xstep, int opacity) {
  // The opacity is masked but not corrected here; rules such as Fade4Corrected correct it
  // themselves.
  const uint32_t v = Corrected(uint32_t(rowWeight) & 0xFF), o = uint32_t(opacity) & 0xFF;
  for (int i = 0; i < count; ++i, x += xstep) dst[i] = F(dst[i], Sample(row0, row1, v, x), o);
}

// x and y both advance for each output, so one output row may walk across source rows. PixelAt
// applies the pitch in bytes.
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

inline uint32_t SampleXY(const uint8_t* base, int32_t x, int32_t y, int pitch) {
  // Both fractions are corrected here, the horizontal one included, so a fraction of 255 in either
  // direction becomes 256.
  const uint32_t fx = Corrected(uint32_t(x >> 8) & 255), fy = Corrected(uint32_t(y >> 8) & 255);
  // The other three corners lie 0x10000, one whole source pixel, to the right, below, and both.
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

// Output 2k is source pixel k, 2k + 1 the average of k and k + 1; an even count
// repeats the last pixel read in place of the last average. step -1 walks backwards.
template <int kStep>
void DoubleRowT(uint32_t* dst, int count, const uint32_t* src) {
  // last holds the even-index source pixel that the following average reuses.
  uint32_t last = 0;
  for (int i = 0; i < count; ++i) {
    const int k = i >> 1;
    if ((i & 1) == 0) {
      // With kStep -1, this reads src[-k], so src points at the rightmost pixel and the walk goes
      // left. A count of 5 gives s0, avg(s0, s1), s1, avg(s1, s2), s2 and reads three source
      // pixels.
      last = src[kStep * k];
      dst[i] = last;
    } else if (i + 1 == count) {
      // With a count of 4, output 3 copies s1, so source pixel 2 is never read.
      dst[i] = last;
    } else {
      dst[i] = Average(last, src[kStep * (k + 1)]);
    }
  }
}

void AverageRowsPortable(uint32_t* dst, int count, const uint32_t* a, const uint32_t* b) {
  for (int i = 0; i < count; ++i) dst[i] = Average(a[i], b[i]);
}

// A key whose top byte is set matches no pixel.
void ColorKeyPortable(uint32_t* row, int count, uint32_t key) {
  for (int i = 0; i < count; ++i) {
    const uint32_t c = row[i] & 0xFFFFFF;
    // A match keeps its colour with alpha 0, and every other pixel gets 0xFF, so a keyed row holds
    // only those two alpha values.
    row[i] = c == key ? c : c | kAlpha;
  }
}

}  // namespace
}  // namespace glib_kernels::stretch

// Fills the stretch table with no feature bits needed. Smoothed members exist only for modes 0 and
// 11.
void GLibInstallStretchKernels(GLibPixelKernels& k) {
  using namespace glib_kernels::stretch;
  k.Stretch0D = Nearest<Copy>;
  k.Stretch0DSmooth = Smooth<Copy>;
  k.Stretch0C = Nearest<CopyKeepAlpha>;
  k.Stretch0B = NearestOp<Fade>;
  k.Stretch0BSmooth = SmoothOp<Fade4Corrected>;
  k.Stretch0A = NearestOp<FadeKeepAlpha>;
  k.Stretch1Opaque = Nearest<Opaque>;
  // The one-direction mode 1 member weighs the opacity by the source alpha.
  k.Stretch1Opacity = NearestOp<Mode1Stretch>;
  k.Stretch15Opacity = NearestOp<Mode15>;
  k.Stretch2D = Nearest<Blend>;
  k.Stretch2C = Nearest<BlendKeepAlpha>;
  k.Stretch2B = NearestOp<BlendOp>;
  k.Stretch2A = NearestOp<BlendOpKeepAlpha>;
  k.Stretch3Opaque = Nearest<Mode3>;
  k.Stretch3Opacity = NearestOp<Mode3Op>;
  k.Stretch11D = Nearest<Mode11>;
  k.Stretch11DSmooth = Smooth<Mode11>;
  k.Stretch11C = Nearest<Mode11KeepAlpha>;
  k.Stretch11B = NearestOp<Mode11Op>;
  k.Stretch11BSmooth = SmoothOp<Mode11Op>;
  k.Stretch11A = NearestOp<Mode11OpKeepAlpha>;
  k.Stretch12Opaque = Nearest<Mode12>;
  k.Stretch12Opacity = NearestOp<Mode12Op>;
  k.Stretch14Opaque = Nearest<Mode14>;
  k.Stretch14Opacity = NearestOp<Mode14Op>;

  k.StretchXY0A = NearestXYOp<FadeKeepAlpha>;
  k.StretchXY0B = NearestXYOp<Fade>;
  k.StretchXY0C = NearestXY<CopyKeepAlpha>;
  k.StretchXY0D = NearestXY<Copy>;
  k.StretchXY1Opaque = NearestXY<Opaque>;
  // The two-direction mode 1 member uses the opacity unweighted.
  k.StretchXY1Opacity = NearestXYOp<Mode1Unscaled>;
  k.StretchXY15Opacity = NearestXYOp<Mode15>;
  k.StretchXY2A = NearestXYOp<BlendOpKeepAlpha>;
  k.StretchXY2B = NearestXYOp<BlendOp>;
  k.StretchXY2C = NearestXY<BlendKeepAlpha>;
  k.StretchXY2D = NearestXY<Blend>;
  k.StretchXY3Opaque = NearestXY<Mode3>;
  k.StretchXY3Opacity = NearestXYOp<Mode3Op>;
  k.StretchXY11A = NearestXYOp<Mode11OpKeepAlpha>;
  k.StretchXY11B = NearestXYOp<Mode11Op>;
  k.StretchXY11C = NearestXY<Mode11KeepAlpha>;
  k.StretchXY11D = NearestXY<Mode11>;
  k.StretchXY12Opaque = NearestXY<Mode12>;
  k.StretchXY12Opacity = NearestXYOp<Mode12Op>;
  k.StretchXY14Opaque = NearestXY<Mode14>;
  k.StretchXY14Opacity = NearestXYOp<Mode14Op>;

  // Smoothed two-direction members exist only for the D and B cases of modes 0 and 11.
  k.StretchXY0DSmooth = SmoothXY<Copy>;
  k.StretchXY0BSmooth = SmoothXYOp<Fade4Corrected>;
  k.StretchXY11DSmooth = SmoothXY<Mode11>;
  k.StretchXY11BSmooth = SmoothXYOp<Mode11OpCorrected>;

  // The reverse member walks the source leftwards from the pixel that src points at.
  k.DoubleRow = DoubleRowT<1>;
  k.DoubleRowReverse = DoubleRowT<-1>;
  k.AverageRows = AverageRowsPortable;
  k.ColorKeyRow = ColorKeyPortable;
}
