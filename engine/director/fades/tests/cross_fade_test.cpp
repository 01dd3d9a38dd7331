// The cross fade and the rule dissolve: the blend, the weight curve, the
// rule table, the working rule and the clip.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "engine/director/fades/sf_cross_fade.h"
#include "engine/director/fades/sf_cross_fade_blend.h"
#include "engine/director/fades/tests/fades_test_util.h"
#include "engine/surface/glib_pixel_kernels.h"

namespace {

using namespace fades_test;

class CrossFadeTest : public FadesFixture {};

// Repeats a byte in all four channels, alpha included, so every channel of a blend is checked at
// once.
uint32_t Splat(uint32_t b) { return b | b << 8 | b << 16 | b << 24; }

// The weight is the old picture's share in 0..255: 255 keeps the old picture and 0 gives the new
// one. Results round down in steps of two levels, so 255 at full weight gives 254.
TEST_F(CrossFadeTest, BlendRoundsDownInPairsOfLevels) {
  struct Case {
    uint32_t o, n;
    int weight;
    uint32_t out;
  };
  const Case cases[] = {
      {200, 100, 128, 150},
      {255, 0, 255, 254},
      {0, 255, 255, 0},  // the product's floor is -128: 255 - 256 clamps to 0
      {0, 255, 0, 255},
      {255, 0, 0, 0},
      {17, 17, 99, 17},
  };
  GLibEnsurePixelPipeline();
  const uint32_t all = GLibCpuFeatures, ext = GLibCpuExtFeatures;
  // Each case runs on the portable path, with the base CPU features and with the extended ones, so
  // every row kernel must give the same result.
  for (auto [features, extFeatures] : {std::pair{0u, 0u}, std::pair{all, 0u}, std::pair{all, ext}}) {
    GLibScopedCpuFeatures scoped(features, extFeatures);
    for (const Case& c : cases) {
      // Nineteen pixels: the widest row's blocks, the narrower one's and a
      // single tail.
      std::vector<uint32_t> o(19, Splat(c.o)), n(19, Splat(c.n)), out(19, 0);
      // The row takes the weight scaled by 128.
      SfBlendRow()(out.data(), o.data(), n.data(), 19, c.weight * 128);
      for (uint32_t p : out) ASSERT_EQ(p, Splat(c.out)) << c.o << " " << c.n << " " << c.weight;
    }
  }
}

TEST_F(CrossFadeTest, FastAndPortableRowsAreBitIdentical) {
  GLibEnsurePixelPipeline();
  // A fixed-seed linear congruential generator makes the random pixels, rule bytes and tables
  // repeat from run to run.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed;
  };
  // 67 pixels leave a tail past whole blocks of any width.
  constexpr int kCount = 67;
  std::vector<uint32_t> o(kCount), n(kCount), a(kCount), b(kCount);
  std::vector<uint8_t> rule(kCount);
  std::array<uint16_t, 256> table{};
  std::array<uint64_t, 256> wide{};
  for (int round = 0; round < 64; ++round) {
    for (int i = 0; i < kCount; ++i) {
      o[size_t(i)] = next();
      n[size_t(i)] = next();
      rule[size_t(i)] = uint8_t(next() >> 24);
    }
    // Table entries are random levels scaled by 128, like a blend weight.
    for (int v = 0; v < 256; ++v) table[size_t(v)] = uint16_t((next() >> 16) % 256 * 128);
    // The spread table is derived from the table each round, and the rule rows take both.
    SfSpreadRuleTable(table.data(), wide.data());
    // Over the 64 rounds the weight steps by 4 levels, from 0 to 252.
    const int weight = round * 4 * 128;
    SfBlendRowPortable(a.data(), o.data(), n.data(), kCount, weight);
    // The fast blend is checked with the extended features both off and on.
    for (uint32_t ext : {0u, GLibCpuExtFeatures}) {
      GLibScopedCpuFeatures scoped(GLibCpuFeatures, ext);
      SfBlendRow()(b.data(), o.data(), n.data(), kCount, weight);
      ASSERT_EQ(a, b) << "weight " << weight / 128 << " ext " << ext;
    }
    SfRuleRowPortable(a.data(), o.data(), n.data(), rule.data(), table.data(), wide.data(), kCount);
    SfRuleRow()(b.data(), o.data(), n.data(), rule.data(), table.data(), wide.data(), kCount);
    ASSERT_EQ(a, b);
  }
}

TEST_F(CrossFadeTest, WeightFollowsTheCurve) {
  struct Case {
    int curve, ms, elapsed;
    uint8_t weight;
  };
  // With curve 0, a quarter of the way gives a weight of 191. With curve 4, half way gives 127 and
  // the end gives 0. A zero duration gives 0, and curve 1 at time 0 gives the full 255.
  const Case cases[] = {
      {0, 1000, 250, 191}, {4, 1000, 500, 127}, {4, 1000, 1000, 0}, {4, 0, 0, 0}, {1, 1000, 0, 255},
  };
  for (const Case& c : cases) {
    ref_ptr<SfCrossFade> fade(new SfCrossFade(c.curve));
    fade->Step(c.ms, c.elapsed, nullptr);
    EXPECT_EQ(fade->GetWeight(), c.weight) << c.curve << " " << c.ms << " " << c.elapsed;
  }
  ref_ptr<SfCrossFade> fade(new SfCrossFade(4));
  // These are the flags a curve-4 fade reports.
  EXPECT_EQ(fade->GetFlags(), 0xE001u);
}

TEST_F(CrossFadeTest, TableRampsAcrossTheEdge) {
  std::array<uint16_t, 256> t{};
  // With threshold 200 and width 16, entries up to 195 hold the full weight 0x7F80 = 255 * 128. A
  // ramp then falls by 256 / 16 = 16 levels an entry, from 239 at 196 down to 15 at 210, and from
  // 211 on the weight is 0.
  SfCrossFade::BuildTable(t, 200, 16);
  for (int i = 0; i <= 195; ++i) ASSERT_EQ(t[size_t(i)], 0x7F80) << i;
  EXPECT_EQ(t[196], 239 * 128);
  for (int i = 211; i < 256; ++i) ASSERT_EQ(t[size_t(i)], 0) << i;

  // With width 32 the step is 8 levels: 247 at 112 falls to 247 - 30 * 8 = 7 at 142, and the
  // weight is 0 from 143.
  SfCrossFade::BuildTable(t, 128, 32);
  EXPECT_EQ(t[111], 0x7F80);
  EXPECT_EQ(t[112], 247 * 128);
  EXPECT_EQ(t[142], 7 * 128);
  EXPECT_EQ(t[143], 0);

  // A threshold of 255 keeps the old picture for every level below it; a threshold of 0 gives 0
  // everywhere, whatever the width.
  SfCrossFade::BuildTable(t, 255, 32);
  for (int i = 0; i <= 254; ++i) ASSERT_EQ(t[size_t(i)], 0x7F80) << i;
  for (int d : {1, 32, 255}) {
    SfCrossFade::BuildTable(t, 0, d);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[size_t(i)], 0) << "width " << d << " entry " << i;
  }
}

TEST_F(CrossFadeTest, EdgeWidthOfZeroLevelsBecomesOne) {
  ref_ptr<IGAlphaMap> map(new GLibAlphaMap());
  map->Create(4, 4);
  // Each of these widths is zero in its low byte (-512 & 0xFF is 0), and each yields an edge width
  // of 1.
  for (int width : {0, 256, -512 & 0xFF}) {
    ref_ptr<SfCrossFade> fade(new SfCrossFade(map.Get(), width, false, nullptr, 0));
    EXPECT_EQ(fade->GetEdgeWidth(), 1) << width;
  }
}

TEST_F(CrossFadeTest, SmallRuleTilesFromItsOrigin) {
  ref_ptr<IGAlphaMap> map(new GLibAlphaMap());
  map->Create(400, 300);
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) map->GetBits()[y * 400 + x] = uint8_t((x * 7 + y * 3) & 0xFF);
  }
  ref_ptr<IGBg> old = MakeBg(800, 600);

  // A 400 x 300 rule on an 800 x 600 picture is repeated twice across and twice down, and the fade
  // then holds only the tiled copy.
  ref_ptr<SfCrossFade> fade(new SfCrossFade(map.Get(), 16, false, nullptr, 4));
  fade->SetImage(1000, old.Get());
  IGAlphaMap* rule = fade->GetRule();
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(fade->GetSourceRule(), nullptr) << "the source is dropped once tiled";
  ASSERT_EQ(rule->GetSizeV()->cx, 800);
  ASSERT_EQ(rule->GetSizeV()->cy, 600);
  // Each sampled point must show the same rule byte in all four tiles.
  for (POINT p : {POINT{0, 0}, POINT{399, 299}, POINT{123, 45}}) {
    const uint8_t v = map->GetBits()[p.y * 400 + p.x];
    EXPECT_EQ(rule->GetBits()[p.y * 800 + p.x], v);
    EXPECT_EQ(rule->GetBits()[p.y * 800 + p.x + 400], v);
    EXPECT_EQ(rule->GetBits()[(p.y + 300) * 800 + p.x], v);
    EXPECT_EQ(rule->GetBits()[(p.y + 300) * 800 + p.x + 400], v);
  }

  // A negative origin counts from the other edge; reverse inverts the bytes.
  const int origin[2] = {-1, 301};
  // Origin (-1, 301) maps the tiled rule's first byte to column 400 - 1 = 399 and row 301 - 300 =
  // 1 of the source, and reverse stores 255 minus that byte.
  ref_ptr<SfCrossFade> shifted(new SfCrossFade(map.Get(), 16, true, origin, 4));
  shifted->SetImage(1000, old.Get());
  EXPECT_EQ(shifted->GetRule()->GetBits()[0], 255 - map->GetBits()[1 * 400 + 399]);

  // A rule of the picture's size is used as it is.
  ref_ptr<IGAlphaMap> same(new GLibAlphaMap());
  same->Create(800, 600);
  ref_ptr<SfCrossFade> direct(new SfCrossFade(same.Get(), 16, false, nullptr, 4));
  direct->SetImage(1000, old.Get());
  EXPECT_EQ(direct->GetRule(), same.Get());
}

// A rule picture white on the left and black on the right.
ref_ptr<IGBg> HalfWhite(int w, int h) {
  // The rest of the picture keeps MakeBg's fill of 0, so it is black.
  ref_ptr<IGBg> rule = MakeBg(w, h);
  const RECT left{0, 0, w / 2, h};
  rule->Fill(0xFFFFFF, &left);
  return rule;
}

TEST_F(CrossFadeTest, RuleChangesBrightFirstAndReverseFromTheOtherSide) {
  const uint32_t kOld = Rgb(200, 0, 0), kNew = Rgb(0, 0, 200);
  ref_ptr<IGBg> old = MakeBg(8, 2, kOld);
  ref_ptr<IGBg> neu = MakeBg(8, 2, kNew);
  ref_ptr<IGBg> rule = HalfWhite(8, 2);
  for (bool reverse : {false, true}) {
    // Without reverse the bright half changes first; with reverse the dark half changes first.
    ref_ptr<SfCrossFade> fade(new SfCrossFade(rule.Get(), 8, reverse, nullptr, 0));
    fade->SetImage(1000, old.Get());
    fade->Step(1000, 500, neu.Get());  // threshold between the two rule levels
    ref_ptr<IGBg> target = MakeBg(8, 2);
    fade->Draw(target.Get(), nullptr, neu.Get());
    // Full old weight keeps 198 of 200 (the blend drops a pair of levels).
    const uint32_t kKept = Rgb(198, 0, 0);
    const uint32_t left = target->GetBits()[0] & 0xFFFFFF, right = target->GetBits()[7] & 0xFFFFFF;
    EXPECT_EQ(left, reverse ? kKept : kNew) << "reverse " << reverse;
    EXPECT_EQ(right, reverse ? kNew : kKept) << "reverse " << reverse;
  }
}

// With a 6 x 6 old picture, an 8 x 4 new one and a 10 x 10 target, only the 6 x 4 overlap is
// drawn. This holds with and without a rule, and under a clip wider than all of them. At the full
// time that area is the new colour and the rest keeps the fill.
TEST_F(CrossFadeTest, DrawsOnlyWhereAllThreePicturesAre) {
  // The screen mode changed during the fade: the pictures differ in size.
  ref_ptr<IGBg> old = MakeBg(6, 6, Rgb(255, 255, 255));
  ref_ptr<IGBg> neu = MakeBg(8, 4, Rgb(1, 1, 1));
  ref_ptr<IGBg> rule = HalfWhite(6, 6);
  const RECT beyond{-4, -4, 40, 40};
  for (bool withRule : {false, true}) {
    ref_ptr<SfCrossFade> fade(withRule ? new SfCrossFade(rule.Get(), 4, false, nullptr, 0) : new SfCrossFade(0));
    fade->SetImage(100, old.Get());
    fade->Step(100, 100, neu.Get());
    for (const RECT* clip : {static_cast<const RECT*>(nullptr), &beyond}) {
      ref_ptr<IGBg> target = MakeBg(10, 10, Rgb(9, 9, 9));
      fade->Draw(target.Get(), clip, neu.Get());
      for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
          const uint32_t want = x < 6 && y < 4 ? Rgb(1, 1, 1) : Rgb(9, 9, 9);
          ASSERT_EQ(target->GetLines()[y][x] & 0xFFFFFF, want) << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
