// The focus-out filter: its tone table, and disc sums equal to a brute-force
// average over the disc on random pictures of every small size.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/director/bg_filter.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_pixel_kernels.h"

namespace {

class BgFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh interface manager with the GLibBg factory and the blend tables, and
    // TearDown releases the manager.
    GLibCreateInterfaceMng();
    GLibGetInterfaceMng()->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
    GLibInitBlendTables();
  }
  void TearDown() override { GLibReleaseInterfaceMng(); }
  static ref_ptr<IGBg> Bg(int w, int h) {
    ref_ptr<IGBg> bg(new GLibBg());
    bg->Create(w, h, true, false);
    return bg;
  }
};

// The average over the disc, straight from the definition.
uint32_t Reference(IGBg* src, int x, int y, int r) {
  int w = 0, h = 0;
  src->GetSize(&w, &h);
  uint32_t sum[3] = {0, 0, 0}, n = 0;
  for (int dy = -r; dy <= r; ++dy) {
    for (int dx = -r; dx <= r; ++dx) {
      // Only points strictly inside the circle count, so at r = 1 only the centre pixel is used.
      // The centre always counts, so n is never zero.
      if (dx * dx + dy * dy >= r * r) continue;
      const int xx = x + dx, yy = y + dy;
      // Points outside the picture are skipped and not counted, so pixels at the edges average
      // fewer neighbours.
      if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
      const uint32_t p = src->GetLinesConst()[yy][xx];
      // c = 0, 1, 2 reads bits 16–23, 8–15 and 0–7. Each byte goes through Tone before it is
      // summed.
      for (int c = 0; c < 3; ++c) sum[c] += static_cast<uint32_t>(BgFocusOutFilter::Tone((p >> (16 - 8 * c)) & 0xFF));
      ++n;
    }
  }
  uint32_t out = 0;
  // Tone goes above 255 (255 maps to 366), so each average is clamped. The alpha byte stays zero.
  for (int c = 0; c < 3; ++c) out |= std::min<uint32_t>(255, sum[c] / n) << (16 - 8 * c);
  return out;
}

TEST_F(BgFilterTest, ToneTable) {
  const int pairs[][2] = {{0, 0},     {19, 19},   {20, 21},   {50, 52},   {100, 105}, {159, 168},
                          {160, 170}, {180, 196}, {200, 230}, {212, 254}, {213, 256}, {255, 366}};
  for (const auto& p : pairs) EXPECT_EQ(BgFocusOutFilter::Tone(p[0]), p[1]) << p[0];
  // Tone must rise strictly at every step from 0 to 255.
  for (int v = 1; v < 256; ++v) EXPECT_GT(BgFocusOutFilter::Tone(v), BgFocusOutFilter::Tone(v - 1));
}

TEST_F(BgFilterTest, DiscAveragesMatchTheDefinition) {
  // The fixed seed makes the pictures the same on every run.
  std::mt19937 rng(7);
  const int sizes[][2] = {{1, 1}, {1, 6}, {5, 1}, {3, 2}, {9, 4}, {17, 12}, {24, 21}};
  for (const auto& s : sizes) {
    ref_ptr<IGBg> src = Bg(s[0], s[1]);
    for (int y = 0; y < s[1]; ++y) {
      for (int x = 0; x < s[0]; ++x) src->GetLines()[y][x] = rng();
    }
    for (int r = 1; r <= 9; ++r) {
      BgFocusOutFilter filter(src.Get(), r);
      // The destination starts at 1×1, so the checks below show that Apply resizes it to the
      // source and drops alpha.
      ref_ptr<IGBg> dst = Bg(1, 1);
      filter.Apply(dst.Get());
      int w = 0, h = 0;
      dst->GetSize(&w, &h);
      ASSERT_EQ(w, s[0]);
      ASSERT_EQ(h, s[1]);
      EXPECT_FALSE(dst->HasAlpha());
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          ASSERT_EQ(dst->GetLinesConst()[y][x], Reference(src.Get(), x, y, r))
              << s[0] << "x" << s[1] << " r" << r << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(BgFilterTest, FlatPicturesBrightenAndSpecialRadii) {
  ref_ptr<IGBg> src = Bg(12, 9);
  // Through Tone, 100 becomes 105, 200 becomes 230 and 213 becomes 256, which is clamped to 255.
  // The expected pixel is therefore 0x0069E6FF.
  src->Fill(0xFF64C8D5u, nullptr);  // 100, 200, 213
  ref_ptr<IGBg> dst = Bg(1, 1);
  BgFocusOutFilter(src.Get(), 7).Apply(dst.Get());
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 12; ++x) ASSERT_EQ(dst->GetLinesConst()[y][x], 0x0069E6FFu);
  }
  // Radius 0 copies; a negative radius leaves black; no source, nothing.
  src->Fill(0xFF102030u, nullptr);
  BgFocusOutFilter(src.Get(), 0).Apply(dst.Get());
  // Alpha is masked off, so only the copied colour is compared.
  EXPECT_EQ(dst->GetLinesConst()[3][3] & 0xFFFFFF, 0x102030u);
  BgFocusOutFilter(src.Get(), -2).Apply(dst.Get());
  EXPECT_EQ(dst->GetLinesConst()[3][3], 0u);
  BgFocusOutFilter(nullptr, 7).Apply(dst.Get());
  // A null source leaves the destination as it was, still 12 wide from the runs above.
  EXPECT_EQ(dst->GetSizeV()->cx, 12);
}

}  // namespace
