// Cross-fade, rule-fade, mask-fill, constant-fill and alpha-eraser kernels in
// the portable and the fast installation.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "engine/surface/glib_pixel_kernels.h"
#include "engine/surface/tests/kernels_test_util.h"

namespace {

using namespace kernels_test;

// Runs every test once for each feature word of the instantiation; `fast()` is true for any word
// other than `kPortable`, and the `Features` object built from the word lives until the fixture is
// destroyed.
class FadeKernels : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override { features_ = std::make_unique<Features>(GetParam()); }
  bool fast() const { return GetParam() != kPortable; }
  std::unique_ptr<Features> features_;
};

// Moves p toward q by w/div of the difference, with the quotient taken by `FloorDiv`; e.g. Mix(10,
// 250, 128) = 10 + 240*128/256 = 130.
int Mix(int p, int q, int w, int div = 256) { return p + FloorDiv((q - p) * w, div); }

// Per-channel statement of a pixel rule: colour channels by f(k, d, c), alpha by g(d, c).
uint32_t PerChannel(uint32_t d, uint32_t c, const std::function<int(int, int)>& colour, int alpha) {
  // Only the three colour channels go through the rule; alpha is passed in ready-made, so each
  // test states whether a kernel zeroes, keeps or mixes it.
  int ch[4] = {colour(Ch(d, 0), Ch(c, 0)), colour(Ch(d, 1), Ch(c, 1)), colour(Ch(d, 2), Ch(c, 2)), alpha};
  return FromCh(ch);
}

// Where AVX2 is absent both loop passes install the same kernels. Counts cover empty, single, just
// around 8 and a longer tail; the 0xDEADBEEF fill makes any unwritten pixel fail.
TEST_P(FadeKernels, CrossFades) {
  // The AVX2 path too, where the machine has it.
  for (uint32_t ext : {0u, GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2}) {
    GLibScopedCpuFeatures f(GetParam(), ext);
    std::mt19937 rng(1);
    for (int n : {0, 1, 7, 8, 9, 21}) {
      auto a = RandomRow(rng, n), b = RandomRow(rng, n);
      for (int w : {0, 1, 128, 255}) {
        std::vector<uint32_t> out(size_t(n), 0xDEADBEEF);
        GLibKernelTable.CrossFadeColor(out.data(), a.data(), b.data(), n, w);
        for (int i = 0; i < n; ++i) {
          const uint32_t p = a[size_t(i)], q = b[size_t(i)];
          // The colour-only fade writes alpha 0 in the portable installation but mixes alpha like
          // colour in the fast one.
          const int alpha = fast() ? Mix(Ch(p, 3), Ch(q, 3), w) : 0;
          ASSERT_EQ(out[size_t(i)], PerChannel(p, q, [w](int x, int y) { return Mix(x, y, w); }, alpha))
              << n << " " << w;
        }
        // The full fade mixes alpha by the same weight in every installation.
        GLibKernelTable.CrossFadeFull(out.data(), a.data(), b.data(), n, w);
        for (int i = 0; i < n; ++i) {
          const uint32_t p = a[size_t(i)], q = b[size_t(i)];
          ASSERT_EQ(out[size_t(i)], PerChannel(p, q, [w](int x, int y) { return Mix(x, y, w); }, Mix(Ch(p, 3), Ch(q, 3), w)));
        }
      }
    }
  }
}

TEST_P(FadeKernels, AlphaWeightedCrossFadeCountsWeight255As256) {
  const uint32_t a = Px(200, 10, 20, 30), b = Px(100, 250, 240, 230);
  uint32_t out;
  GLibKernelTable.CrossFadeAlpha(&out, &a, &b, 1, 255);
  // Counting 255 as 256 leaves A no share, so r = 100*256/256 = 100 and s = 200*0/256 = 0, and the
  // result keeps B's alpha 100.
  const int g = GLibSourceWeightTable[100][0];  // 255: all of B's colour, one level short
  EXPECT_EQ(out, Px(100, uint32_t(Mix(10, 250, g)), uint32_t(Mix(20, 240, g)), uint32_t(Mix(30, 230, g))));
  GLibKernelTable.CrossFadeAlpha(&out, &a, &b, 1, 64);
  // Weight 64 scales B's alpha to r = 25 and A's by the remaining 192 to s = 150; these index the
  // colour weight, while alpha is the plain mix 200 - 25 = 175.
  const int r = 100 * 64 / 256, s = 200 * 192 / 256;
  const int g2 = GLibSourceWeightTable[r][s];
  EXPECT_EQ(out, Px(uint32_t(Mix(200, 100, 64)), uint32_t(Mix(10, 250, g2)), uint32_t(Mix(20, 240, g2)),
                    uint32_t(Mix(30, 230, g2))));
}

// The two installations store opposite tables of different width, so each is checked on its own
// terms.
TEST_P(FadeKernels, RuleWeightTables) {
  if (!fast()) {
    int32_t t[256];
    // Threshold 128, width 16: rules up to 112 weigh 255, then the weight drops by 16 per step
    // (113 gives 240, 127 gives 16), and 0 from 128.
    GLibKernelTable.BuildRuleTable(t, 128, 16);
    for (int i = 0; i <= 112; ++i) ASSERT_EQ(t[i], 255) << i;
    for (int i = 113; i < 128; ++i) ASSERT_EQ(t[i], 240 - 16 * (i - 113)) << i;
    for (int i = 128; i < 256; ++i) ASSERT_EQ(t[i], 0) << i;
    GLibKernelTable.BuildRuleTable(t, 100, 0);  // hard edge, no division
    EXPECT_EQ(t[99], 255);
    EXPECT_EQ(t[100], 0);
    GLibKernelTable.BuildRuleTable(t, 0x7FFFFFFF, -0x7FFFFFFF);  // extreme arguments stay in range
    EXPECT_EQ(t[0], 255);
  } else {
    uint16_t t[256];
    // The fast table holds (255 - portable weight) * 128: 113 gives 15*128 = 1920, 127 gives
    // 239*128 = 30592, and 128 on gives 255*128 = 32640.
    GLibKernelTable.BuildRuleTable(t, 128, 16);
    for (int i = 0; i <= 112; ++i) ASSERT_EQ(t[i], 0) << i;
    EXPECT_EQ(t[113], 1920);
    EXPECT_EQ(t[127], 30592);
    for (int i = 128; i < 256; ++i) ASSERT_EQ(t[i], 32640) << i;
  }
}

TEST_P(FadeKernels, RuleFades) {
  const uint32_t a[3] = {0xFFAAAAAA, 0xFFAAAAAA, 0xFFAAAAAA}, b[3] = {0x11111111, 0x11111111, 0x11111111};
  const uint8_t rule[3] = {10, 20, 30};
  // 1024 bytes with 4-byte alignment hold either 256 int32 or 256 uint16 entries, whichever the
  // installation builds.
  alignas(4) uint8_t table[1024];
  GLibKernelTable.BuildRuleTable(table, 128, 16);  // rules 10..30 all weigh fully toward B
  uint32_t out[3];
  // With the window at 20..20, the portable kernel takes B for rule 10 below it and copies A for
  // rules 20 and 30 at or above it.
  GLibKernelTable.RuleFadeColorWindow(out, a, b, rule, table, 3, 20, 20);
  if (!fast()) {
    EXPECT_EQ(out[0], b[0]);
    EXPECT_EQ(out[1], a[1]);
    EXPECT_EQ(out[2], a[2]);
    // The plain fade mixes by the table: 255 toward B, alpha 0.
    GLibKernelTable.RuleFadeColor(out, a, b, rule, table, 3);
    EXPECT_EQ(out[0], PerChannel(a[0], b[0], [](int x, int y) { return Mix(x, y, 255); }, 0));
  } else {
    // Pairs: (10, 20) straddles the window and is mixed by the table (weight 0 of A: B);
    // the last pixel is always mixed.
    EXPECT_EQ(out[0], b[0]);
    // Pixels 1 and 2 also come out as B because each falls in a pair that is mixed, and every rule
    // up to 112 has weight 0 toward A.
    EXPECT_EQ(out[1], b[1]);
    EXPECT_EQ(out[2], b[2]);
    // Rules of 128 and above all read the table entry 32640.
    const uint8_t high[3] = {200, 220, 240};
    GLibKernelTable.RuleFadeColorWindow(out, a, b, high, table, 3, 20, 20);
    EXPECT_EQ(out[0], a[0]);  // both at or above hi: copied
    EXPECT_EQ(out[1], a[1]);
    // The lone last pixel is mixed by entry 32640 even though its rule lies above the window; e.g.
    // alpha 0x11 + 2*(238*32640 >> 16) = 17 + 2*118 = 253.
    EXPECT_EQ(out[2], Px(0x11 + 2 * (0xEE * 32640 >> 16), 0x11 + 2 * (0x99 * 32640 >> 16),
                         0x11 + 2 * (0x99 * 32640 >> 16), 0x11 + 2 * (0x99 * 32640 >> 16)));
  }
  // Members without a fast version: the alpha-weighted and full fades.
  int32_t t32[256];
  // An identity table makes the weight equal to the rule byte, here 64.
  for (int i = 0; i < 256; ++i) t32[i] = i;
  const uint8_t r2[1] = {64};
  GLibKernelTable.RuleFadeFull(out, a, b, r2, t32, 1);
  EXPECT_EQ(out[0], PerChannel(a[0], b[0], [](int x, int y) { return Mix(x, y, 64); }, Mix(0xFF, 0x11, 64)));
  // With lo 256 and hi 0, the test expects rule 64 to be neither copied nor replaced but mixed by
  // alpha weight.
  GLibKernelTable.RuleFadeAlphaWindow(out, a, b, r2, t32, 1, 256, 0);
  // B's alpha scaled by the weight, 17*64/256 = 4, and A's scaled by the rest, 255*192/256 = 191,
  // index the union and source-weight tables.
  const int r = 0x11 * 64 / 256, s = 255 * 192 / 256;
  EXPECT_EQ(Ch(out[0], 3), GLibAlphaUnionTable[r][s]);
  EXPECT_EQ(Ch(out[0], 0), Mix(0xAA, 0x11, GLibSourceWeightTable[r][s]));
  // Without a window the alpha-weighted fade still mixes alpha by the plain weight.
  GLibKernelTable.RuleFadeAlpha(out, a, b, r2, t32, 1);
  EXPECT_EQ(Ch(out[0], 3), Mix(0xFF, 0x11, 64));
}

TEST_P(FadeKernels, MaskFillsOnRandomRows) {
  std::mt19937 rng(9);
  const int n = 13;
  const uint32_t c = 0x80C08040;
  // Opacity 255 selects the kernel without opacity; other values go to the Op kernel, which scales
  // each mask byte by op/256 (op 100 and mask 200 give 78).
  for (int op : {255, 1, 100, 254}) {
    auto d = RandomRow(rng, n);
    auto m8 = RandomBytes(rng, n), m6 = RandomBytes(rng, n, 65);
    auto eff = [&](int m) { return op == 255 ? m : op * m / 256; };
    auto run = [&](GLibMaskFillKernel f, GLibMaskFillKernelOp fo, const std::vector<uint8_t>& m) {
      auto out = d;
      if (op == 255) f(out.data(), m.data(), n, c);
      else fo(out.data(), m.data(), n, c, op);
      return out;
    };
    const GLibPixelKernels& k = GLibKernelTable;
    // Each kernel starts from the same row `d`, so every expectation below reads the untouched
    // destination pixel `p`.
    auto col8 = run(k.MaskFillColor8, k.MaskFillColor8Op, m8);
    auto keep6 = run(k.MaskFillKeepAlpha6, k.MaskFillKeepAlpha6Op, m6);
    auto alpha8 = run(k.MaskFillAlpha8, k.MaskFillAlpha8Op, m8);
    auto cov8 = run(k.MaskFillCoverage8, k.MaskFillCoverage8Op, m8);
    auto cov6 = run(k.MaskFillCoverage6, k.MaskFillCoverage6Op, m6);
    auto col6 = run(k.MaskFillColor6, k.MaskFillColor6Op, m6);
    for (int i = 0; i < n; ++i) {
      const uint32_t p = d[size_t(i)];
      const int a8 = eff(m8[size_t(i)]), a6 = eff(m6[size_t(i)]), da = Ch(p, 3);
      EXPECT_EQ(col8[size_t(i)], PerChannel(p, c, [a8](int x, int y) { return Mix(x, y, a8); }, 0));
      EXPECT_EQ(keep6[size_t(i)], PerChannel(p, c, [a6](int x, int y) { return Mix(x, y, a6, 64); }, da));
      const int sw = GLibSourceWeightTable[a8][da];
      EXPECT_EQ(alpha8[size_t(i)], PerChannel(p, c, [sw](int x, int y) { return Mix(x, y, sw); }, GLibAlphaUnionTable[a8][da]));
      // The union can reach 256 (da = a8 = 255 gives 255 + 255 - 254), and t8 - (t8 >> 8) clamps
      // that to 255.
      const int t8 = da + a8 - da * a8 / 256;
      EXPECT_EQ(cov8[size_t(i)],
                PerChannel(p, c, [a8](int x, int y) { return std::min(255, x * (255 - a8) / 256 + y * a8 / 256); },
                           t8 - (t8 >> 8)));
      // The fast 6-bit kernels without opacity use a different formula, so the expectation
      // switches on both conditions.
      const bool fast6 = fast() && op == 255;  // the fast 6-bit members without opacity
      // w8 widens a 6-bit weight to 8 bits with 64 reaching 255: 4*64 - 1 = 255, while 32 gives
      // 128.
      const int w8 = 4 * a6 - (a6 >> 6), t6 = da + w8 - da * w8 / 256;
      EXPECT_EQ(cov6[size_t(i)],
                fast6 ? PerChannel(p, c, [a6](int x, int y) { return std::min(255, x - x * a6 / 64 + y * a6 / 64); },
                                   std::min(255, da - da * a6 / 64 + 4 * a6))
                      : PerChannel(p, c, [a6, w8](int x, int y) { return std::min(255, x * (255 - w8) / 256 + y * a6 / 64); },
                                   t6 - (t6 >> 8)))
          << op;
      // The 6-bit colour fill zeroes alpha except in the fast kernel without opacity, which mixes
      // the destination alpha toward c's.
      EXPECT_EQ(col6[size_t(i)], PerChannel(p, c, [a6](int x, int y) { return Mix(x, y, a6, 64); },
                                            fast6 ? Mix(da, Ch(c, 3), a6, 64) : 0));
    }
  }
}

TEST_P(FadeKernels, CoverageExamples) {
  uint32_t p = 0;
  const uint8_t full6 = 64, full8 = 255;
  // A full 6-bit mask divides by 64 exactly, so white lands at 255; the 8-bit path scales by
  // 255/256 and gives 255*255/256 = 254 per colour.
  GLibKernelTable.MaskFillCoverage6(&p, &full6, 1, 0x00FFFFFF);
  EXPECT_EQ(p, 0xFFFFFFFFu);
  p = 0;
  GLibKernelTable.MaskFillCoverage8(&p, &full8, 1, 0x00FFFFFF);
  EXPECT_EQ(p, 0xFFFEFEFEu);
  p = Px(128, 16, 32, 48);
  // At opacity 255 the fast constant coverage fill reaches full white, while the portable one
  // stops at 254 per colour like the 8-bit mask fill.
  GLibKernelTable.ConstFillCoverage(&p, 1, 0x00FFFFFF, 255);
  EXPECT_EQ(p, fast() ? 0xFFFFFFFFu : 0xFFFEFEFEu);
}

TEST_P(FadeKernels, ConstantFills) {
  uint32_t p = Px(77, 100, 0, 255);
  GLibKernelTable.ConstFill(&p, 1, Px(0, 200, 255, 0), 128);
  // Alpha 77 is kept; each colour takes the destination at 127 and the constant at 128, e.g.
  // (12700 + 25600)/256 = 149.
  EXPECT_EQ(p, Px(77, (100 * 127 + 200 * 128) / 256, 255 * 128 / 256, 255 * 127 / 256));
  p = Px(100, 0, 0, 0);
  GLibKernelTable.ConstFillAlpha(&p, 1, Px(0, 255, 255, 255), 50);
  // The portable alpha is 255 minus the product of the complements 155 and 205, over 256: 255 -
  // 124 = 131; the fast installation reads the union table instead.
  EXPECT_EQ(Ch(p, 3), fast() ? GLibAlphaUnionTable[50][100] : 255 - (155 * 205) / 256);
  EXPECT_EQ(Ch(p, 0), Mix(0, 255, GLibSourceWeightTable[50][100]));
}

TEST_P(FadeKernels, AlphaErasers) {
  const uint32_t base = Px(200, 1, 2, 3);
  uint32_t p = base;
  GLibKernelTable.EraseAlpha(&p, 1, 100);
  // Erasing by 100 leaves alpha 200*155/256 = 121; colour channels stay as they were.
  EXPECT_EQ(p, Px(200 * 155 / 256, 1, 2, 3));
  const uint8_t m8 = 100, m6 = 16;
  p = base;
  GLibKernelTable.EraseAlphaMask8(&p, &m8, 1);
  EXPECT_EQ(p, Px(200 * 155 / 256, 1, 2, 3));
  p = base;
  GLibKernelTable.EraseAlphaMask8Op(&p, &m8, 1, 200);  // opacity above 127 counts one more
  EXPECT_EQ(p, Px(200 * (65535 - 201 * 100) / 65536, 1, 2, 3));
  p = base;
  GLibKernelTable.EraseAlphaMask6(&p, &m6, 1);
  // A 6-bit mask of 16 removes a quarter: 200 - 200*16/64 = 150.
  EXPECT_EQ(p, Px(150, 1, 2, 3));
  p = base;
  GLibKernelTable.EraseAlphaMask6Op(&p, &m6, 1, 100);
  // 16384 is 64*256, so the opacity and the 6-bit mask scale together: 200*14784/16384 = 180.
  EXPECT_EQ(p, Px(200 * (16384 - 100 * 16) / 16384, 1, 2, 3));
  // A 6-bit mask byte above 64 erases fully rather than wrapping.
  const uint8_t over = 200;
  p = base;
  GLibKernelTable.EraseAlphaMask6(&p, &over, 1);
  EXPECT_EQ(p, Px(0, 1, 2, 3));
}

// In the fast 6-bit alpha fill, an all-zero pair is left untouched, while the odd last pixel is
// mixed even at mask 0 and takes its alpha from the union table.
TEST(FadeKernelsFast, AlphaWeightedSixBitPairs) {
  Features f(kFast);
  uint32_t row[5] = {Px(9, 1, 1, 1), Px(9, 1, 1, 1), Px(9, 1, 1, 1), Px(9, 1, 1, 1), Px(9, 1, 1, 1)};
  const uint8_t mask[5] = {0, 0, 255, 255, 0};
  GLibKernelTable.MaskFillAlpha6(row, mask, 5, 0x00406080);
  EXPECT_EQ(row[0], Px(9, 1, 1, 1));
  EXPECT_EQ(row[2], 0xFF406080u);
  EXPECT_EQ(row[3], 0xFF406080u);
  EXPECT_EQ(row[4], Px(GLibMaskAlphaUnionTable[0][9], 1, 1, 1));
}

// Every kernel must treat a count of zero or below as empty; one pixel that is never overwritten
// shows that none wrote.
TEST_P(FadeKernels, CountOfZeroOrLessWritesNothing) {
  uint32_t row[1] = {0x12345678};
  const uint32_t a[1] = {0}, b[1] = {0xFFFFFFFF};
  const uint8_t m[1] = {255};
  int32_t table[256] = {};
  const GLibPixelKernels& k = GLibKernelTable;
  for (int n : {0, -5}) {
    k.CrossFadeColor(row, a, b, n, 100);
    k.CrossFadeFull(row, a, b, n, 100);
    k.CrossFadeAlpha(row, a, b, n, 100);
    k.RuleFadeColor(row, a, b, m, table, n);
    k.RuleFadeColorWindow(row, a, b, m, table, n, 0, 0);
    k.RuleFadeAlpha(row, a, b, m, table, n);
    k.RuleFadeAlphaWindow(row, a, b, m, table, n, 0, 0);
    k.RuleFadeFull(row, a, b, m, table, n);
    k.RuleFadeFullWindow(row, a, b, m, table, n, 0, 0);
    for (auto f : {k.MaskFillColor8, k.MaskFillColor6, k.MaskFillKeepAlpha8, k.MaskFillKeepAlpha6, k.MaskFillAlpha8,
                   k.MaskFillAlpha6, k.MaskFillCoverage8, k.MaskFillCoverage6})
      f(row, m, n, 0xFFFFFF);
    for (auto f : {k.MaskFillColor8Op, k.MaskFillColor6Op, k.MaskFillKeepAlpha8Op, k.MaskFillKeepAlpha6Op,
                   k.MaskFillAlpha8Op, k.MaskFillAlpha6Op, k.MaskFillCoverage8Op, k.MaskFillCoverage6Op})
      f(row, m, n, 0xFFFFFF, 100);
    for (auto f : {k.ConstFill, k.ConstFillAlpha, k.ConstFillCoverage}) f(row, n, 0xFFFFFF, 100);
    k.EraseAlpha(row, n, 100);
    k.EraseAlphaMask8(row, m, n);
    k.EraseAlphaMask8Op(row, m, n, 100);
    k.EraseAlphaMask6(row, m, n);
    k.EraseAlphaMask6Op(row, m, n, 100);
  }
  EXPECT_EQ(row[0], 0x12345678u);
}

// Test names come from `SettingName`, so failures read as the installation name rather than the
// raw word.
INSTANTIATE_TEST_SUITE_P(Settings, FadeKernels, ::testing::Values(kPortable, kFast),
                         [](const auto& info) { return std::string(SettingName(info.param)); });

}  // namespace
