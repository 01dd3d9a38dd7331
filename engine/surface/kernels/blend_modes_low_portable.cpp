// Portable row kernels of blend modes 0 to 15: the reference arithmetic.
#include <cstring>

#include "engine/surface/kernels/blend_modes_kernels.h"
#include "engine/surface/kernels/blend_modes_ops.h"

namespace glib_kernels::portable {
namespace {

// Row kernels for blend modes 0 to 15: each walks a destination row and a source row of packed
// pixels, alpha in the top byte, and rewrites every destination pixel from the pair through the
// per-pixel helpers of blend_modes_ops.h. Most modes come in four forms: two take an opacity and
// two do not, and the forms differ in the alpha byte they leave (the destination's, 0, 255 or a
// composited one). kLow gathers the forms of each mode in one row and LowModes hands a row out by
// mode number. FlattenRow stands apart and lays a row over a solid colour.
constexpr uint32_t kAlpha = 0xFF000000u;

// Only the low byte of the opacity is kept, so weights run 0..255 and never reach Lerp's full 256:
// 256 becomes 0 and -1 becomes 255. At 255, Lerp of colour byte 0 toward 255 gives floor(255 * 255
// / 256) = 254, not 255.
inline uint32_t Op(int opacity) { return uint32_t(opacity) & 0xFF; }

// Applies f(d, s) to every pixel of the row.
template <class F>
inline void ForRow(uint32_t* dst, const uint32_t* src, int count, F f) {
  // Pixels are visited in increasing order and dst[i] is written before src[i + 1] is read. If the
  // rows overlap at an offset, later pixels can see values already written; only Mode0C picks a
  // direction.
  for (int i = 0; i < count; ++i) dst[i] = f(dst[i], src[i]);
}

// Mode 0: copy.
void Mode0A(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  // Lerp leaves the alpha byte 0, so the destination alpha is ORed back; Mode0B skips this and its
  // result alpha is 0.
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) { return Lerp(d, s, op) | (d & kAlpha); });
}
void Mode0B(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) { return Lerp(d, s, op); });
}
// Safe when the rows overlap: every pixel gets the colour that was there before the call.
void Mode0C(uint32_t* dst, const uint32_t* src, int count) {
  if (count <= 0) return;
  // With dst below src, a forward pass reads each src[i] before any write reaches it; otherwise
  // the backward pass does the same from the other end.
  if (dst < src) {
    for (int i = 0; i < count; ++i) dst[i] = (src[i] & 0xFFFFFF) | (dst[i] & kAlpha);
  } else {
    for (int i = count - 1; i >= 0; --i) dst[i] = (src[i] & 0xFFFFFF) | (dst[i] & kAlpha);
  }
}

// Mode 1: opaque copy.
void Mode1Op(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) {
    uint32_t da = Alpha(d);
    // The result alpha comes from the alpha tables indexed [opacity][destination alpha]. The
    // source alpha is not used here, unlike mode 3.
    return Lerp(d, s, SrcWeight(op, da)) | (AlphaUnion(op, da) << 24);
  });
}
void Mode1Opaque(uint32_t* dst, const uint32_t* src, int count) {
  // The destination is ignored: the source colour with alpha forced to 255. kLow reuses this for
  // mode 15's last two forms.
  ForRow(dst, src, count, [](uint32_t, uint32_t s) { return s | kAlpha; });
}

// Mode 2: alpha blend.
void Mode2A(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  // The weight is op * sa / 256 floored, e.g. op 255 and sa 128 give 32640 >> 8 = 127.
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) { return Lerp(d, s, op * Alpha(s) >> 8) | (d & kAlpha); });
}
void Mode2B(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) { return Lerp(d, s, op * Alpha(s) >> 8); });
}
void Mode2C(uint32_t* dst, const uint32_t* src, int count) {
  ForRow(dst, src, count, [](uint32_t d, uint32_t s) { return Lerp(d, s, Alpha(s)) | (d & kAlpha); });
}
void Mode2D(uint32_t* dst, const uint32_t* src, int count) {
  ForRow(dst, src, count, [](uint32_t d, uint32_t s) { return Lerp(d, s, Alpha(s)); });
}

// Mode 3: straight-alpha composite through the alpha tables.
inline uint32_t Composite(uint32_t d, uint32_t s, uint32_t a) {
  uint32_t da = Alpha(d);
  return Lerp(d, s, SrcWeight(a, da)) | (AlphaUnion(a, da) << 24);
}
void Mode3Op(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) { return Composite(d, s, op * Alpha(s) >> 8); });
}
void Mode3Opaque(uint32_t* dst, const uint32_t* src, int count) {
  ForRow(dst, src, count, [](uint32_t d, uint32_t s) { return Composite(d, s, Alpha(s)); });
}

// Mode 4: plain add.
void Mode4AB(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  // Scale clears the source alpha byte, so only colour is added; Mode4C masks the alpha off the
  // same way, while Mode4D adds the alpha bytes too.
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) { return SatAdd(d, Scale(s, op)); });
}
void Mode4C(uint32_t* dst, const uint32_t* src, int count) {
  ForRow(dst, src, count, [](uint32_t d, uint32_t s) { return SatAdd(d, s & 0xFFFFFF); });
}
void Mode4D(uint32_t* dst, const uint32_t* src, int count) {
  ForRow(dst, src, count, [](uint32_t d, uint32_t s) { return SatAdd(d, s); });
}

// Mode 5: plain linear burn, byte-wise max(0, d + s - 255) = d saturating-minus (255 - s).
inline uint32_t SatSub(uint32_t x, uint32_t y) { return ~SatAdd(~x, y); }
void Mode5AB(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) {
    // CScale pulls each source byte toward 255 as the opacity falls, and ~ turns it into 255 - c',
    // the amount subtracted. For d 200, s 100, op 255: CScale gives 255 - floor(155 * 255 / 256) =
    // 101, ~ gives 154, and 200 - 154 = 46.
    return (SatSub(d, ~CScale(s, op)) & 0xFFFFFF) | (d & kAlpha);
  });
}
void Mode5C(uint32_t* dst, const uint32_t* src, int count) {
  ForRow(dst, src, count, [](uint32_t d, uint32_t s) { return (SatSub(d, ~s) & 0xFFFFFF) | (d & kAlpha); });
}
void Mode5D(uint32_t* dst, const uint32_t* src, int count) {
  // Nothing is masked here, so the alpha byte also gets da minus (255 - sa), floored at 0.
  ForRow(dst, src, count, [](uint32_t d, uint32_t s) { return SatSub(d, ~s); });
}

// Mode 6: plain multiply.
inline uint32_t Multiply(uint32_t d, uint32_t s) {
  // Each channel is floor(d * s / 256), so 255 * 255 gives 254. The alpha byte of the result is 0.
  uint32_t r = ((d >> 16 & 0xFF) * (s >> 16 & 0xFF)) >> 8;
  uint32_t g = ((d >> 8 & 0xFF) * (s >> 8 & 0xFF)) >> 8;
  uint32_t b = ((d & 0xFF) * (s & 0xFF)) >> 8;
  return r << 16 | g << 8 | b;
}
void Mode6A(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  // CScale moves the source toward white as the opacity falls. At op 0 every source byte is 255,
  // which still darkens slightly: 200 * 255 >> 8 = 199.
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) { return Multiply(d, CScale(s, op)) | (d & kAlpha); });
}
void Mode6B(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) { return Multiply(d, CScale(s, op)); });
}
void Mode6C(uint32_t* dst, const uint32_t* src, int count) {
  ForRow(dst, src, count, [](uint32_t d, uint32_t s) { return Multiply(d, s) | (d & kAlpha); });
}
void Mode6D(uint32_t* dst, const uint32_t* src, int count) {
  ForRow(dst, src, count, [](uint32_t d, uint32_t s) { return Multiply(d, s); });
}

// Mode 7: plain colour dodge through the reciprocal table.
inline uint32_t DodgeByte(uint32_t dc, uint32_t sc) {
  // The table is indexed by the inverted source byte, so source 255 reads entry 0. Products above
  // 255 are clamped.
  uint32_t v = uint32_t((uint64_t(dc) * GLibReciprocalTable[255 - sc]) >> 8);
  return v > 255 ? 255 : v;
}
inline uint32_t Dodge(uint32_t d, uint32_t s) {
  return DodgeByte(d >> 16 & 0xFF, s >> 16 & 0xFF) << 16 | DodgeByte(d >> 8 & 0xFF, s >> 8 & 0xFF) << 8 |
         DodgeByte(d & 0xFF, s & 0xFF);
}
void Mode7A(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  // Scale darkens the source by the opacity, so lower opacity gives a weaker dodge.
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) { return Dodge(d, Scale(s, op)) | (d & kAlpha); });
}
void Mode7B(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) { return Dodge(d, Scale(s, op)); });
}
void Mode7C(uint32_t* dst, const uint32_t* src, int count) {
  ForRow(dst, src, count, [](uint32_t d, uint32_t s) { return Dodge(d, s) | (d & kAlpha); });
}
void Mode7D(uint32_t* dst, const uint32_t* src, int count) {
  ForRow(dst, src, count, [](uint32_t d, uint32_t s) { return Dodge(d, s); });
}

// Modes 8 and 9: byte-wise minimum and maximum.
inline uint32_t MinBytes(uint32_t x, uint32_t y) {
  uint32_t r = 0;
  // The loop covers all four bytes, so PickD's alpha is the min or max of both alphas; PickC masks
  // it and restores the destination's.
  for (int k = 0; k < 32; k += 8) {
    uint32_t a = x >> k & 0xFF, b = y >> k & 0xFF;
    r |= (a < b ? a : b) << k;
  }
  return r;
}
inline uint32_t MaxBytes(uint32_t x, uint32_t y) {
  uint32_t r = 0;
  for (int k = 0; k < 32; k += 8) {
    uint32_t a = x >> k & 0xFF, b = y >> k & 0xFF;
    r |= (a > b ? a : b) << k;
  }
  return r;
}
template <uint32_t (*Pick)(uint32_t, uint32_t)>
void PickA(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  // Blends the destination toward the picked pixel by the opacity; Lerp drops the alpha byte,
  // which PickA puts back and PickB leaves at 0.
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) { return Lerp(d, Pick(d, s), op) | (d & kAlpha); });
}
template <uint32_t (*Pick)(uint32_t, uint32_t)>
void PickB(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) { return Lerp(d, Pick(d, s), op); });
}
template <uint32_t (*Pick)(uint32_t, uint32_t)>
void PickC(uint32_t* dst, const uint32_t* src, int count) {
  ForRow(dst, src, count, [](uint32_t d, uint32_t s) { return (Pick(d, s) & 0xFFFFFF) | (d & kAlpha); });
}
template <uint32_t (*Pick)(uint32_t, uint32_t)>
void PickD(uint32_t* dst, const uint32_t* src, int count) {
  ForRow(dst, src, count, [](uint32_t d, uint32_t s) { return Pick(d, s); });
}

// Mode 10: plain screen.
inline uint32_t Screen(uint32_t d, uint32_t s) { return ~Multiply(~d, ~s) & 0xFFFFFF; }
void Mode10A(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  // Screen is the complement of multiplying the complements, 255 - floor((255 - d) * (255 - s) /
  // 256) a channel, with its alpha byte cleared.
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) { return Screen(d, Scale(s, op)) | (d & kAlpha); });
}
void Mode10B(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  // The B and D forms force alpha 255, unlike the other modes' B and D forms.
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) { return Screen(d, Scale(s, op)) | kAlpha; });
}
void Mode10C(uint32_t* dst, const uint32_t* src, int count) {
  ForRow(dst, src, count, [](uint32_t d, uint32_t s) { return Screen(d, s) | (d & kAlpha); });
}
void Mode10D(uint32_t* dst, const uint32_t* src, int count) {
  ForRow(dst, src, count, [](uint32_t d, uint32_t s) { return Screen(d, s) | kAlpha; });
}

// Mode 11: premultiplied over, colour only.
void Mode11A(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) {
    // The result alpha is dropped and the destination's kept.
    return (ComposeColorScaled(s, op, d) & 0xFFFFFF) | (d & kAlpha);
  });
}
void Mode11B(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) { return ComposeColorScaled(s, op, d); });
}
void Mode11C(uint32_t* dst, const uint32_t* src, int count) {
  ForRow(dst, src, count, [](uint32_t d, uint32_t s) { return ComposeColorKeepAlpha(s, d); });
}
void Mode11D(uint32_t* dst, const uint32_t* src, int count) {
  ForRow(dst, src, count, [](uint32_t d, uint32_t s) { return ComposeColor(d, s); });
}

// Mode 12: premultiplied over with alpha accumulation.
void Mode12Op(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  // Scale4 scales the alpha byte along with the colour, so a premultiplied source stays consistent
  // before the over.
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) { return ComposeOver(Scale4(s, op), d); });
}
void Mode12Opaque(uint32_t* dst, const uint32_t* src, int count) {
  ForRow(dst, src, count, [](uint32_t d, uint32_t s) { return ComposeOver(s, d); });
}

// Mode 14: premultiplying over.
void Mode14Op(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) { return ComposeStraight(s, op, d); });
}
void Mode14Opaque(uint32_t* dst, const uint32_t* src, int count) {
  ForRow(dst, src, count, [](uint32_t d, uint32_t s) {
    uint32_t sa = Alpha(s);
    // Premultiplies the colour by its own alpha and restores that alpha: colour 200 with alpha 128
    // becomes 100 with alpha 128.
    return ComposeOver(Scale(s, sa) | (sa << 24), d);
  });
}

// Mode 15: the source colour taken as premultiplied by the opacity.
void Mode15Op(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  // The source alpha is replaced by the opacity, and the colour is passed unscaled.
  ForRow(dst, src, count, [op](uint32_t d, uint32_t s) { return ComposeOver((s & 0xFFFFFF) | (op << 24), d); });
}

// One row per mode, in the order of the forms above. nullptr marks a missing form: every form of
// mode 13, and mode 0's fourth.
const LowModeKernels kLow[16] = {
    {Mode0A, Mode0B, Mode0C, nullptr},
    {Mode1Op, Mode1Op, Mode1Opaque, Mode1Opaque},
    {Mode2A, Mode2B, Mode2C, Mode2D},
    {Mode3Op, Mode3Op, Mode3Opaque, Mode3Opaque},
    {Mode4AB, Mode4AB, Mode4C, Mode4D},
    {Mode5AB, Mode5AB, Mode5C, Mode5D},
    {Mode6A, Mode6B, Mode6C, Mode6D},
    {Mode7A, Mode7B, Mode7C, Mode7D},
    {PickA<MinBytes>, PickB<MinBytes>, PickC<MinBytes>, PickD<MinBytes>},
    {PickA<MaxBytes>, PickB<MaxBytes>, PickC<MaxBytes>, PickD<MaxBytes>},
    {Mode10A, Mode10B, Mode10C, Mode10D},
    {Mode11A, Mode11B, Mode11C, Mode11D},
    {Mode12Op, Mode12Op, Mode12Opaque, Mode12Opaque},
    {nullptr, nullptr, nullptr, nullptr},
    {Mode14Op, Mode14Op, Mode14Opaque, Mode14Opaque},
    {Mode15Op, Mode15Op, Mode1Opaque, Mode1Opaque},
};

}  // namespace

// mode & 15 keeps the index inside the table: 16 reads mode 0 and -1 reads mode 15.
const LowModeKernels& LowModes(int mode) { return kLow[mode & 15]; }

// Lays the row over a solid colour: lerp(colour, p, pa), alpha 255.
void FlattenRow(uint32_t* row, uint32_t colour, int count) {
  // The weight is the pixel's alpha, 0..255: alpha 0 leaves the colour exactly, while alpha 255
  // with a pixel byte of 255 over a colour byte of 0 gives 254.
  for (int i = 0; i < count; ++i) row[i] = Lerp(colour, row[i], Alpha(row[i])) | kAlpha;
}

}  // namespace glib_kernels::portable
