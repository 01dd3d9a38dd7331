// Vector rows against their scalar statements on random rows of every
// length around the vector widths: the SSE2 rule dissolve, the AVX2
// alpha-blend rows (with and without an opacity) against the SSE2 ones, and
// the blend over the pixels of another row.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/surface/glib_alpha_blt_row.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_pixel_kernels.h"
#include "engine/surface/tests/surface_test_util.h"

namespace {

using namespace surface_test;

std::vector<uint32_t> RandomRow(std::mt19937& rng, int n) {
  std::vector<uint32_t> row(static_cast<size_t>(n));
  for (uint32_t& p : row) p = uint32_t(rng());
  return row;
}

// B + 2 floor((A - B) v / 65536) per byte, clamped: the fast table's rule.
uint32_t RuleMixOf(uint32_t a, uint32_t b, int32_t v) {
  uint32_t out = 0;
  for (int k = 0; k < 32; k += 8) {
    const int32_t x = int32_t(a >> k & 0xFF), y = int32_t(b >> k & 0xFF);
    int32_t r = y + 2 * ((x - y) * v >> 16);
    r = r < 0 ? 0 : r > 255 ? 255 : r;
    out |= uint32_t(r) << k;
  }
  return out;
}

TEST(SimdRowsTest, RuleDissolveFollowsItsRuleAtEveryLength) {
  GLibEnsurePixelPipeline();  // detects the processor's features
  // SSE2, and AVX2 where the machine has it.
  for (uint32_t ext : {0u, GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2}) {
    GLibScopedCpuFeatures f(kFastWord, ext);
    std::mt19937 rng(5);
    alignas(4) uint8_t table[1024];
    for (auto [threshold, width] : {std::pair{128, 16}, std::pair{0, 0}, std::pair{255, 255}, std::pair{40, 3}}) {
      GLibKernelTable.BuildRuleTable(table, threshold, width);
      const auto* t = reinterpret_cast<const uint16_t*>(table);
      for (int n : {0, 1, 3, 4, 5, 8, 13, 64, 67}) {
        const auto a = RandomRow(rng, n), b = RandomRow(rng, n);
        std::vector<uint8_t> rule(static_cast<size_t>(n));
        for (uint8_t& r : rule) r = uint8_t(rng());
        std::vector<uint32_t> out(size_t(n) + 1, 0xDEADBEEF);
        GLibKernelTable.RuleFadeColor(out.data(), a.data(), b.data(), rule.data(), table, n);
        for (int i = 0; i < n; ++i) {
          ASSERT_EQ(out[size_t(i)], RuleMixOf(a[size_t(i)], b[size_t(i)], t[rule[size_t(i)]])) << n << " " << i;
        }
        EXPECT_EQ(out[size_t(n)], 0xDEADBEEFu) << "nothing written past the row";
      }
    }
  }
}

TEST(SimdRowsTest, AlphaBlendRowsAgreeWithAndWithoutAvx2) {
  GLibEnsurePixelPipeline();
  if ((GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2) == 0) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 rng(9);
  for (int n : {1, 7, 8, 9, 15, 16, 17, 40, 67}) {
    ref_ptr<IGBg> src = MakeBg(n, 3, true);
    int run = 0;
    for (int i = 0; i < n * 3; ++i) {
      // Runs of transparent, opaque, soft and one-alpha pixels, and pixels of
      // every kind mixed, so every shortcut is taken (and left mid-row).
      if ((i % n) % 8 == 0) run = int(rng() % 5);
      const int kind = run == 4 ? int(rng() % 4) : run;
      const uint32_t c = uint32_t(rng()) & 0xFFFFFF;
      const uint32_t a = kind == 0 ? 0u : kind == 1 ? 255u : kind == 2 ? 1 + rng() % 254 : 0x80u;
      src->GetBits()[i] = c | a << 24;
    }
    ref_ptr<IGBg> base = MakeBg(n, 3, false);
    for (int i = 0; i < n * 3; ++i) base->GetBits()[i] = uint32_t(rng());
    for (int opacity : {255, 160, 1}) {
      std::vector<uint32_t> results[2];
      for (int pass = 0; pass < 2; ++pass) {
        GLibScopedCpuFeatures f(kFastWord, pass == 0 ? 0u : GLIB_CPU_EXT_AVX2);
        ref_ptr<IGBg> dst = MakeBg(n, 3, false);
        dst->Copy(base.Get());
        dst->Blt(src.Get(), 0, 0, opacity, nullptr, nullptr, nullptr, GLIB_BLT_ALPHA);
        results[pass] = Pixels(dst.Get());
      }
      EXPECT_EQ(results[0], results[1]) << n << " at opacity " << opacity;
    }
  }
}

// The blend over a picture's row in one pass: per colour byte
// floor(s a / 256) + floor(u (256 - a) / 256), saturated, alpha byte 0; a =
// 255 gives the source pixel and a = 0 the pixel beneath, whole. It must
// leave what copying the row beneath and blending over it leave.
TEST(SimdRowsTest, BlendOverAnotherRowIsTheCopyAndTheBlendInOne) {
  GLibEnsurePixelPipeline();
  for (uint32_t ext : {0u, GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2}) {
    GLibScopedCpuFeatures f(kFastWord, ext);
    std::mt19937 rng(13);
    for (int n : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 40, 67}) {
      std::vector<uint32_t> s(static_cast<size_t>(n));
      int run = 0;
      for (int i = 0; i < n; ++i) {
        // Runs of transparent, opaque, soft pixels and of every kind mixed.
        if (i % 8 == 0) run = int(rng() % 4);
        const int kind = run == 3 ? int(rng() % 3) : run;
        const uint32_t a = kind == 0 ? 0u : kind == 1 ? 255u : 1 + uint32_t(rng() % 254);
        s[size_t(i)] = (uint32_t(rng()) & 0xFFFFFF) | a << 24;
      }
      const std::vector<uint32_t> under = RandomRow(rng, n);
      std::vector<uint32_t> want(under);
      for (int i = 0; i < n; ++i) {
        const uint32_t p = s[size_t(i)], a = p >> 24;
        if (a == 0) continue;
        if (a == 255) {
          want[size_t(i)] = p;
          continue;
        }
        uint32_t out = 0;
        for (int k = 0; k < 24; k += 8) {
          const uint32_t v = ((p >> k & 0xFF) * a >> 8) + ((under[size_t(i)] >> k & 0xFF) * (256 - a) >> 8);
          out |= std::min(v, 255u) << k;
        }
        want[size_t(i)] = out;
      }
      std::vector<uint32_t> apart(under);
      GLibAlphaBltRow(apart.data(), s.data(), n, 255, false, true);
      EXPECT_EQ(apart, want) << "copy, then blend: " << n << " pixels, extensions " << ext;
      std::vector<uint32_t> fused(size_t(n) + 1, 0x5A5A5A5Au);
      fused[size_t(n)] = 0xDEADBEEF;
      GLibAlphaBlendRowOver(fused.data(), under.data(), s.data(), n);
      EXPECT_EQ(fused[size_t(n)], 0xDEADBEEFu) << "nothing written past the row";
      fused.pop_back();
      EXPECT_EQ(fused, want) << "in one pass: " << n << " pixels, extensions " << ext;
      std::vector<uint32_t> inPlace(under);
      GLibAlphaBlendRowOver(inPlace.data(), inPlace.data(), s.data(), n);
      EXPECT_EQ(inPlace, want) << "over itself: " << n << " pixels, extensions " << ext;
    }
  }
}

}  // namespace
