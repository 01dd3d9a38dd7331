// Portable cross-fade, rule-fade, mask-fill, constant-fill and alpha-eraser
// row kernels. 6-bit coverage masks hold 0 to 64; a byte above 64 counts as 64
// wherever it would index a 65-row table.
#include <cstdint>

#include "engine/surface/kernels/blend_modes_ops.h"
#include "engine/surface/kernels/fade_kernels.h"
#include "engine/surface/kernels/kernel_install.h"

namespace glib_kernels::fade {
namespace {

// Mask of the alpha byte; the keep-alpha rules OR the destination's alpha byte back in through it.
constexpr uint32_t kAlpha = 0xFF000000u;

// ---- cross-fades ----

void CrossFadeColor(uint32_t* dst, const uint32_t* a, const uint32_t* b, int count, int weight) {
  // Only the low byte of the weight is kept, so it wraps rather than clamps: 256 becomes 0 and 300
  // becomes 44.
  const uint32_t w = uint32_t(weight) & 0xFF;
  for (int i = 0; i < count; ++i) dst[i] = Lerp(a[i], b[i], w);
}

void CrossFadeFull(uint32_t* dst, const uint32_t* a, const uint32_t* b, int count, int weight) {
  const uint32_t w = uint32_t(weight) & 0xFF;
  for (int i = 0; i < count; ++i) dst[i] = Lerp4(a[i], b[i], w);
}

void CrossFadeAlpha(uint32_t* dst, const uint32_t* a, const uint32_t* b, int count, int weight) {
  // The weight is clamped to 0..255, then values above 127 gain one so that 255 reaches 256, the
  // top of AlphaWeightedMix's 0..256 range; 200 becomes 201, while 100 stays 100.
  const uint32_t w = ClampWeight(weight);
  const uint32_t wc = w > 127 ? w + 1 : w;
  for (int i = 0; i < count; ++i) dst[i] = AlphaWeightedMix(a[i], b[i], wc, false);
}

// ---- rule fades ----

void BuildRuleTable(void* table, int threshold, int width) { BuildRuleTable32(static_cast<int32_t*>(table), threshold, width); }

// Reads the 32-bit table entry for rule byte r and clamps it to 0..255, so a table holding values
// outside that range still gives a legal weight.
inline uint32_t RuleWeight(const void* table, uint8_t r) {
  return ClampWeight(static_cast<const int32_t*>(table)[r]);
}

// One loop serves every rule-fade variant; the mixer is a template argument, and each installed
// instantiation fixes it.
template <uint32_t (*Mix)(uint32_t, uint32_t, uint32_t)>
void RuleFade(uint32_t* dst, const uint32_t* a, const uint32_t* b, const uint8_t* rule, const void* table,
              int count) {
  for (int i = 0; i < count; ++i) dst[i] = Mix(a[i], b[i], RuleWeight(table, rule[i]));
}

template <uint32_t (*Mix)(uint32_t, uint32_t, uint32_t)>
void RuleFadeWindow(uint32_t* dst, const uint32_t* a, const uint32_t* b, const uint8_t* rule, const void* table,
                    int count, int hi, int lo) {
  for (int i = 0; i < count; ++i) {
    const int r = rule[i];
    // hi is tested first, so a byte that is at or above hi and also below lo copies A; only bytes
    // inside the window read the table.
    dst[i] = r >= hi ? a[i] : r < lo ? b[i] : Mix(a[i], b[i], RuleWeight(table, rule[i]));
  }
}

inline uint32_t MixColor(uint32_t a, uint32_t b, uint32_t w) { return Lerp(a, b, w); }
inline uint32_t MixFull(uint32_t a, uint32_t b, uint32_t w) { return Lerp4(a, b, w); }
// The plain alpha rule fade interpolates the alpha bytes, while its window variant (see installer)
// takes their union instead.
inline uint32_t MixAlpha(uint32_t a, uint32_t b, uint32_t w) { return AlphaWeightedMix(a, b, w, false); }
inline uint32_t MixAlphaUnion(uint32_t a, uint32_t b, uint32_t w) { return AlphaWeightedMix(a, b, w, true); }

// ---- mask fills: a per-pixel rule f(d, m, colour) over a mask row ----

using MaskRule = uint32_t (*)(uint32_t d, uint32_t m, uint32_t c);

template <MaskRule F>
void MaskFill(uint32_t* dst, const uint8_t* mask, int count, uint32_t color) {
  // F receives the raw mask byte; the 6-bit rules clamp it to 64 themselves.
  for (int i = 0; i < count; ++i) dst[i] = F(dst[i], mask[i], color);
}
template <MaskRule F>
void MaskFillOp(uint32_t* dst, const uint8_t* mask, int count, uint32_t color, int opacity) {
  // The mask is scaled by the low byte of opacity: o = 128 and m = 200 give 100, and the largest
  // result is 255 * 255 >> 8 = 254.
  const uint32_t o = uint32_t(opacity) & 0xFF;
  for (int i = 0; i < count; ++i) dst[i] = F(dst[i], o * mask[i] >> 8, color);
}

inline uint32_t Color8(uint32_t d, uint32_t m, uint32_t c) { return Lerp(d, c, m); }
// A 6-bit mask of 0..64 times 4 spans 0..256, so a full mask gives the full weight.
inline uint32_t Color6(uint32_t d, uint32_t m, uint32_t c) { return Lerp(d, c, 4 * Mask6(m)); }
inline uint32_t KeepAlpha8(uint32_t d, uint32_t m, uint32_t c) { return Lerp(d, c, m) | (d & kAlpha); }
inline uint32_t KeepAlpha6(uint32_t d, uint32_t m, uint32_t c) { return Lerp(d, c, 4 * Mask6(m)) | (d & kAlpha); }
inline uint32_t Alpha8(uint32_t d, uint32_t m, uint32_t c) {
  const uint32_t da = Alpha(d);
  return Lerp(d, c, SrcWeight(m, da)) | (AlphaUnion(m, da) << 24);
}
inline uint32_t Coverage8(uint32_t d, uint32_t m, uint32_t c) { return ComposeCoverage(255 - m, d, m, Scale(c, m)); }
inline uint32_t Coverage6(uint32_t d, uint32_t m, uint32_t c) {
  m = Mask6(m);
  // Maps 0..64 onto 0..255 for the coverage weight: 64 gives 256 - 1 = 255 and 32 gives 128, while
  // the colour is scaled by 4 * m, up to 256.
  const uint32_t m8 = 4 * m - (m >> 6);
  return ComposeCoverage(255 - m8, d, m8, Scale(c, 4 * m));
}

// ---- constant fills ----

void ConstFill(uint32_t* dst, int count, uint32_t color, int weight) {
  const uint32_t w = ClampWeight(weight);
  for (int i = 0; i < count; ++i) dst[i] = ConstMix(dst[i], color, w);
}

void ConstFillAlpha(uint32_t* dst, int count, uint32_t color, int weight) {
  const uint32_t w = ClampWeight(weight);
  for (int i = 0; i < count; ++i) {
    const uint32_t d = dst[i], da = Alpha(d);
    // The alpha byte is the complement of the product of the two complements: da = 128 and w = 128
    // give 255 - (127 * 127 >> 8) = 255 - 63 = 192.
    dst[i] = Lerp(d, color, SrcWeight(w, da)) | ((255 - ((255 - da) * (255 - w) >> 8)) << 24);
  }
}

void ConstFillCoverage(uint32_t* dst, int count, uint32_t color, int weight) {
  const uint32_t w = ClampWeight(weight);
  // The clamped constant weight is passed as the mask byte of the 8-bit coverage rule.
  for (int i = 0; i < count; ++i) dst[i] = Coverage8(dst[i], w, color);
}

// ---- alpha erasers: colours stay, the alpha byte shrinks ----

inline uint32_t WithAlpha(uint32_t p, uint32_t a) { return (p & 0xFFFFFF) | (a << 24); }

void EraseAlpha(uint32_t* row, int count, int amount) {
  const uint32_t k = ClampWeight(amount);
  // The alpha is scaled by (255 - k) / 256: alpha 200 with amount 55 becomes 200 * 200 >> 8 = 156.
  for (int i = 0; i < count; ++i) row[i] = WithAlpha(row[i], Alpha(row[i]) * (255 - k) >> 8);
}
void EraseAlphaMask8(uint32_t* row, const uint8_t* mask, int count) {
  for (int i = 0; i < count; ++i) row[i] = WithAlpha(row[i], Alpha(row[i]) * (255u - mask[i]) >> 8);
}
void EraseAlphaMask8Op(uint32_t* row, const uint8_t* mask, int count, int opacity) {
  uint32_t o = uint32_t(opacity) & 0xFF;
  // Opacity above 127 gains one so that 255 acts as 256; o * mask then stays at or below 65280,
  // below 65535, so the subtraction never wraps.
  if (o > 127) ++o;
  for (int i = 0; i < count; ++i) row[i] = WithAlpha(row[i], Alpha(row[i]) * (65535u - o * mask[i]) >> 16);
}
void EraseAlphaMask6(uint32_t* row, const uint8_t* mask, int count) {
  for (int i = 0; i < count; ++i) row[i] = WithAlpha(row[i], Alpha(row[i]) * (64u - Mask6(mask[i])) >> 6);
}
void EraseAlphaMask6Op(uint32_t* row, const uint8_t* mask, int count, int opacity) {
  uint32_t o = uint32_t(opacity) & 0xFF;
  if (o > 127) ++o;
  // 16384 is 256 * 64, so full opacity (256) with a full mask (64) leaves zero alpha.
  for (int i = 0; i < count; ++i) row[i] = WithAlpha(row[i], Alpha(row[i]) * (16384u - o * Mask6(mask[i])) >> 14);
}

}  // namespace
}  // namespace glib_kernels::fade

void GLibInstallFadeKernels(GLibPixelKernels& k) {
  using namespace glib_kernels::fade;
  k.CrossFadeColor = CrossFadeColor;
  k.CrossFadeFull = CrossFadeFull;
  k.CrossFadeAlpha = CrossFadeAlpha;
  // All three table builders fill 32-bit tables. The fast installer replaces only BuildRuleTable,
  // with 16-bit entries, together with the colour rule fades that read it, so this builder and
  // those fades must be changed as a pair.
  k.BuildRuleTable = BuildRuleTable;
  k.BuildRuleTableAlpha = BuildRuleTable;
  k.BuildRuleTableFull = BuildRuleTable;
  k.RuleFadeColor = RuleFade<MixColor>;
  k.RuleFadeColorWindow = RuleFadeWindow<MixColor>;
  k.RuleFadeAlpha = RuleFade<MixAlpha>;
  k.RuleFadeAlphaWindow = RuleFadeWindow<MixAlphaUnion>;
  k.RuleFadeFull = RuleFade<MixFull>;
  k.RuleFadeFullWindow = RuleFadeWindow<MixFull>;
  k.MaskFillColor8 = MaskFill<Color8>;
  k.MaskFillColor8Op = MaskFillOp<Color8>;
  k.MaskFillColor6 = MaskFill<Color6>;
  k.MaskFillColor6Op = MaskFillOp<Color6>;
  k.MaskFillKeepAlpha8 = MaskFill<KeepAlpha8>;
  k.MaskFillKeepAlpha8Op = MaskFillOp<KeepAlpha8>;
  k.MaskFillKeepAlpha6 = MaskFill<KeepAlpha6>;
  k.MaskFillKeepAlpha6Op = MaskFillOp<KeepAlpha6>;
  k.MaskFillAlpha8 = MaskFill<Alpha8>;
  k.MaskFillAlpha8Op = MaskFillOp<Alpha8>;
  k.MaskFillAlpha6 = MaskFill<MaskAlpha6>;
  k.MaskFillAlpha6Op = MaskFillOp<MaskAlpha6>;
  k.MaskFillCoverage8 = MaskFill<Coverage8>;
  k.MaskFillCoverage8Op = MaskFillOp<Coverage8>;
  k.MaskFillCoverage6 = MaskFill<Coverage6>;
  k.MaskFillCoverage6Op = MaskFillOp<Coverage6>;
  k.ConstFill = ConstFill;
  k.ConstFillAlpha = ConstFillAlpha;
  k.ConstFillCoverage = ConstFillCoverage;
  k.EraseAlpha = EraseAlpha;
  k.EraseAlphaMask8 = EraseAlphaMask8;
  k.EraseAlphaMask8Op = EraseAlphaMask8Op;
  k.EraseAlphaMask6 = EraseAlphaMask6;
  k.EraseAlphaMask6Op = EraseAlphaMask6Op;
}
