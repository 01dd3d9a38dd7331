// IGBg::FillRect, IGBg::FillAlpha (mask fill) and IGBg::Blur.
#include <gtest/gtest.h>

#include <random>

#include "engine/surface/glib_blur.h"
#include "engine/surface/glib_surface_view.h"
#include "engine/surface/tests/surface_test_util.h"
#include "platform/message_box.h"

using namespace surface_test;

namespace {

TEST(FillRectTest, OpaqueFills) {
  ref_ptr<IGBg> plain = MakeBg(3, 2, false, 0x7F000000u);
  ref_ptr<IGBg> alpha = MakeBg(3, 2, true);
  plain->FillRect(0xAAFF0000u, 255, nullptr, nullptr, 0);
  alpha->FillRect(0x00FF0000u, 255, nullptr, nullptr, 0);
  for (uint32_t p : Pixels(plain.Get())) EXPECT_EQ(p, 0x00FF0000u);
  for (uint32_t p : Pixels(alpha.Get())) EXPECT_EQ(p, 0xFFFF0000u);
}

TEST(FillRectTest, OpacityTypesAndRegions) {
  ref_ptr<IGBg> plain = MakeBg(4, 4, false, 0x55646464u);
  // An opacity of 0x100 is past the 0–255 range: the call still returns S_OK and leaves every
  // pixel as it was.
  EXPECT_EQ(plain->FillRect(0xFF, 0x100, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(At(plain.Get(), 0, 0), 0x55646464u);
  const RECT empty{2, 2, 2, 2};
  // Type 3 on a surface without alpha fails with E_FAIL even when the rect is empty, so the type
  // check runs before the region is worked out.
  EXPECT_EQ(plain->FillRect(0xFF, 255, &empty, nullptr, 3), E_FAIL) << "checked before the region";
  ref_ptr<IGBg> alpha = MakeBg(2, 2, true);
  // On an alpha surface, type 3 succeeds and writes the colour with its alpha byte forced to 0xFF.
  EXPECT_EQ(alpha->FillRect(0xFF, 255, nullptr, nullptr, 3), S_OK);
  EXPECT_EQ(At(alpha.Get(), 1, 1), 0xFF0000FFu);

  // Blend: P[o][c] + CP[o][d], alpha kept; region = rect and clip together.
  const RECT rect{1, 1, 4, 4}, clip{0, 0, 3, 3};
  // The region is rect and clip together, {1,1,3,3}, so (0,0) and (3,3) stay untouched and (2,2)
  // is blended.
  plain->FillRect(0x00C80000u, 100, &rect, &clip, 2);
  EXPECT_EQ(At(plain.Get(), 0, 0), 0x55646464u);
  EXPECT_EQ(At(plain.Get(), 3, 3), 0x55646464u);
  // Worked values: red is 78 + 60 = 138 (0x8A), and green and blue are 60 (0x3C), so (2,2) becomes
  // 0x558A3C3C.
  const uint32_t r = 200 * 100 / 255 + 100 * 155 / 255, gb = 100 * 155 / 255;
  EXPECT_EQ(At(plain.Get(), 2, 2), 0x55000000u | r << 16 | gb << 8 | gb);

  // Add: saturating at 255, or through P[o][c] below 255; alpha kept.
  plain->Fill(0x11C86464u, nullptr);
  // At full opacity, red 0xC8 + 0x64 = 300 saturates to 0xFF, green and blue 0x64 + 0x64 give
  // 0xC8, and the 0x11 alpha byte is kept.
  plain->FillRect(0x00646464u, 255, nullptr, nullptr, 1);
  EXPECT_EQ(At(plain.Get(), 0, 0), 0x11FFC8C8u);
  plain->Fill(0x11000064u, nullptr);
  plain->FillRect(0x000000C8u, 128, nullptr, nullptr, 1);
  EXPECT_EQ(At(plain.Get(), 0, 0), 0x110000C8u) << "100 + floor(200 * 128 / 255)";

  // Onto alpha below 255: the over operator with a = opacity.
  alpha->Fill(0, nullptr);
  // The destination starts fully transparent, so the result takes alpha 128 (0x80) and keeps the
  // fill colour unchanged.
  alpha->FillRect(0x00FF0000u, 128, nullptr, nullptr, 0);
  EXPECT_EQ(At(alpha.Get(), 0, 0), 0x80FF0000u);
}

// Each channel of a plain surface must equal product-table term plus complement-table term, with
// the alpha byte kept; widths 1 to 9 reach every possible tail length of the row loop.
TEST(FillRectTest, BlendedRowsOfEveryLength) {
  std::mt19937 rng(17);
  for (int w = 1; w <= 9; ++w) {
    for (int o : {1, 100, 254}) {
      ref_ptr<IGBg> bg = MakeBg(w, 2, false);
      for (int i = 0; i < w * 2; ++i) bg->GetBits()[i] = uint32_t(rng());
      const auto before = Pixels(bg.Get());
      const uint32_t c = uint32_t(rng()) & 0x00FFFFFFu;
      bg->FillRect(c, o, nullptr, nullptr, 0);
      for (int i = 0; i < w * 2; ++i) {
        uint32_t e = before[size_t(i)] & 0xFF000000u;
        for (int k = 0; k < 3; ++k) {
          e |= uint32_t(GLibProductTable[o][Byte(c, k)] + GLibComplementProductTable[o][Byte(before[size_t(i)], k)])
               << (8 * k);
        }
        ASSERT_EQ(bg->GetBits()[i], e) << "w " << w << " o " << o;
      }
    }
  }
}

// The additive fill's vector rows give each pixel's saturating sum, alpha
// kept, on rows of every length around the register widths, with and
// without AVX2.
TEST(FillRectTest, AddedRowsOfEveryLength) {
  std::mt19937 rng(23);
  // If the machine lacks AVX2 this is 0, and both passes run with no extensions.
  const uint32_t avx2 = GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2;  // where the machine has it
  for (uint32_t ext : {0u, avx2}) {
    GLibScopedCpuFeatures f(kFastWord, ext);
    for (int w = 1; w <= 19; ++w) {
      for (int o : {1, 128, 254, 255}) {
        // The surface is three pixels wider than the rect, so column 0 and the last columns must
        // stay unchanged; this catches vector stores that run past the rect's edge.
        ref_ptr<IGBg> bg = MakeBg(w + 3, 2, false);
        for (int i = 0; i < (w + 3) * 2; ++i) bg->GetBits()[i] = uint32_t(rng());
        const auto before = Pixels(bg.Get());
        const uint32_t c = uint32_t(rng()) | 0xFF000000u;  // the colour's top byte is ignored
        const RECT rect{1, 0, 1 + w, 2};
        bg->FillRect(c, o, &rect, nullptr, 1);
        for (int i = 0; i < (w + 3) * 2; ++i) {
          const int x = i % (w + 3);
          uint32_t e = before[size_t(i)];
          // GLibAddColor gives the expected saturating sum for pixels inside the rect only.
          if (x >= 1 && x < 1 + w) GLibAddColor(e, c, o);
          ASSERT_EQ(bg->GetBits()[i], e) << "w " << w << " o " << o << " x " << x << " ext " << ext;
        }
      }
    }
  }
}

TEST(FillAlphaTest, MaskWithoutAlpha) {
  // Echo is turned off so the message box is recorded for the check below instead of being shown,
  // and it is turned back on after the check.
  platform::SetHeadlessMessageBoxEcho(false);
  platform::ClearHeadlessMessageBoxes();
  ref_ptr<IGBg> dst = MakeBg(6, 6, false);
  ref_ptr<IGBg> mask = MakeBg(2, 3, false);
  mask->SetColorKey(5);
  // A mask with a colour key set makes FillAlpha fail with E_FAIL, raise exactly one message box
  // and leave dst all zero.
  EXPECT_EQ(dst->FillAlpha(mask.Get(), 1, 1, 0xFF, 255, nullptr, nullptr, nullptr), E_FAIL);
  const auto boxes = platform::HeadlessMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "FillAlpha:Can't use  this method");
  for (uint32_t p : Pixels(dst.Get())) EXPECT_EQ(p, 0u);
  platform::ClearHeadlessMessageBoxes();
  platform::SetHeadlessMessageBoxEcho(true);

  // With the key cleared (-1), a 2×3 mask without alpha at (1,1) fills exactly its 6 pixels with
  // the colour and writes nothing else.
  mask->SetColorKey(-1);
  EXPECT_EQ(dst->FillAlpha(mask.Get(), 1, 1, 0xFF, 255, nullptr, nullptr, nullptr), S_OK);
  int filled = 0;
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 1 && x < 3 && y >= 1 && y < 4;
      EXPECT_EQ(At(dst.Get(), x, y), inside ? 0xFFu : 0u);
      filled += inside;
    }
  }
  EXPECT_EQ(filled, 6);
}

TEST(FillAlphaTest, MaskWithAlpha) {
  ref_ptr<IGBg> mask = MakeBgFrom(2, 1, true, {0xFF000000u, 0x80123456u});
  for (bool dstAlpha : {false, true}) {
    ref_ptr<IGBg> dst = MakeBg(3, 1, dstAlpha, 0xFF000000u);
    // dst pixel 0 is outside the mask and keeps 0xFF000000. In both destination modes the result's
    // alpha byte comes out 0.
    EXPECT_EQ(dst->FillAlpha(mask.Get(), 1, 0, 0x00FFFFFFu, 255, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(At(dst.Get(), 0, 0), 0xFF000000u);
    EXPECT_EQ(At(dst.Get(), 1, 0), 0x00FDFDFDu) << "w = 254: 255 over 0 gives 253, alpha 0";
    // Worked numbers for mask alpha 0x80: w = 128*255/256 = 127, v = 255*127/256 = 126, so pixel 2
    // becomes 0x007E7E7E.
    const uint32_t w = 128 * 255 / 256, v = 255 * w / 256;
    EXPECT_EQ(At(dst.Get(), 2, 0), v * 0x010101u);
  }
  // Scaled: the mask's pixels are stepped like a blit (2 -> 4 reads 0, 0, 0, 1).
  ref_ptr<IGBg> dst = MakeBg(4, 1, false);
  const SIZE size{4, 1};
  dst->FillAlpha(mask.Get(), 0, 0, 0x00FFFFFFu, 255, nullptr, &size, nullptr);
  // Pixel 2 reads mask pixel 0 (alpha 0xFF) and pixel 3 reads mask pixel 1 (alpha 0x80), giving
  // the same values as the unscaled case.
  EXPECT_EQ(At(dst.Get(), 2, 0), 0x00FDFDFDu);
  EXPECT_EQ(At(dst.Get(), 3, 0), (255 * (128 * 255 / 256) / 256) * 0x010101u);
  // Opacity 0 still reports S_OK.
  EXPECT_EQ(dst->FillAlpha(mask.Get(), 0, 0, 0xFF, 0, nullptr, nullptr, nullptr), S_OK);
}

// ---- Blur.

class BlurTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  // Each test installs its parameter as the CPU feature word for its whole run. TearDown drops it
  // before the next parameter is set.
  void SetUp() override { features_ = std::make_unique<GLibScopedCpuFeatures>(GetParam()); }
  void TearDown() override { features_.reset(); }
  bool Fast() const { return GetParam() != 0; }

 private:
  std::unique_ptr<GLibScopedCpuFeatures> features_;
};

// Collects the lowest byte of each pixel, which is enough for the grey and blue-only cases below.
std::vector<int> Blue(IGBg* bg) {
  std::vector<int> v;
  for (uint32_t p : Pixels(bg)) v.push_back(Byte(p, 0));
  return v;
}

TEST_P(BlurTest, SmallWindowAverages) {
  ref_ptr<IGBg> bg = MakeBg(3, 3, false);
  bg->GetBits()[4] = 0xFFFFFFFFu;
  // The small path multiplies by 65536/n and shifts right by 16, which truncates. Corner:
  // (255+2)*16384 >> 16 = 64. Edge: (255+3)*10922 >> 16 = 42. Centre: (255+4)*7281 >> 16 = 28. The
  // alpha byte is blurred too.
  EXPECT_EQ(bg->Blur(1, 1, 1, 1, nullptr), S_OK);
  const uint32_t expect[9] = {64, 42, 64, 42, 28, 42, 64, 42, 64};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(bg->GetBits()[i], expect[i] * 0x01010101u) << i;

  ref_ptr<IGBg> row = MakeBgFrom(3, 1, false, {1, 1, 0});
  // The middle pixel gets (2+1)*21845 >> 16 = 0 because the reciprocal truncates, while each end
  // pixel gets (2+1)*32768 >> 16 = 1.
  row->Blur(1, 0, 1, 0, nullptr);
  EXPECT_EQ(Blue(row.Get()), (std::vector<int>{1, 0, 1}));
  ref_ptr<IGBg> big = MakeBgFrom(3, 1, false, {1, 1, 0});
  // The window area is 257, which is not small, and the middle pixel's window runs past both
  // edges, so exact division 3/3 = 1 is used.
  big->Blur(128, 0, 128, 0, nullptr);
  EXPECT_EQ(Blue(big.Get()), (std::vector<int>{1, 1, 1})) << "big variant divides exactly";
}

TEST_P(BlurTest, SeventeenWideWindow) {
  ref_ptr<IGBg> bg = MakeBg(20, 1, false);
  bg->GetBits()[10] = 255;
  // Index 2 averages 11 pixels: (255+5)*5957 >> 16 = 23. Index 18 averages 10 pixels and gets 25.
  // Indexes 0, 1 and 19 never reach index 10 and stay 0.
  bg->Blur(8, 0, 8, 0, nullptr);
  EXPECT_EQ(Blue(bg.Get()),
            (std::vector<int>{0, 0, 23, 21, 20, 18, 17, 16, 15, 15, 15, 15, 16, 17, 18, 20, 21, 23, 25, 0}));
}

TEST_P(BlurTest, PremultipliedWithAlpha) {
  // Channels are averaged premultiplied and then divided back by alpha. Alpha (255+0+1)/2 = 128
  // keeps the blue at 255 on both pixels.
  ref_ptr<IGBg> a = MakeBgFrom(2, 1, true, {Argb(255, 0, 0, 255), 0});
  a->Blur(1, 0, 1, 0, nullptr);
  EXPECT_EQ(At(a.Get(), 0, 0), Argb(128, 0, 0, 255));
  EXPECT_EQ(At(a.Get(), 1, 0), Argb(128, 0, 0, 255));
  ref_ptr<IGBg> b = MakeBgFrom(2, 1, true, {Argb(128, 255, 0, 0), Argb(255, 0, 0, 0)});
  b->Blur(1, 0, 1, 0, nullptr);
  // Red 128 at alpha 128 and black at alpha 255 average to alpha 192, and the premultiplied red
  // near 64 becomes 85.
  EXPECT_EQ(At(b.Get(), 0, 0), Argb(192, 85, 0, 0));
  EXPECT_EQ(At(b.Get(), 1, 0), Argb(192, 85, 0, 0));
}

TEST_P(BlurTest, AreaReadsAroundItAndWritesOnlyItself) {
  ref_ptr<IGBg> bg = MakeBg(1, 4, false);
  for (int y = 0; y < 4; ++y) bg->GetBits()[y] = uint32_t(y * 60);
  const RECT area{0, 1, 1, 3};
  bg->Blur(1, 1, 1, 1, &area);
  // Row 1 averages rows 0-2 (0, 60, 120), row 2 rows 1-3 (60, 120, 180).
  EXPECT_EQ(Blue(bg.Get()), (std::vector<int>{0, 60, 120, 180}));
  const auto before = Pixels(bg.Get());
  // Extents of 0 and extents of 4000 both leave the surface unchanged, even though averaging the
  // whole column would give 90.
  bg->Blur(0, 0, 0, 0, nullptr);
  bg->Blur(4000, 4000, 4000, 4000, nullptr);
  EXPECT_EQ(Pixels(bg.Get()), before);
  // An area of fewer rows than the upward extent is blurred like any other.
  ref_ptr<IGBg> tall = MakeBg(1, 12, false);
  for (int y = 0; y < 12; ++y) tall->GetBits()[y] = uint32_t(y * 20);
  const RECT one{0, 10, 1, 11};
  // Row 10 averages rows 2 to 10 (sum 1080, plus 4 for rounding, divided by 9 = 120). Row 11 lies
  // outside the area and keeps 220.
  tall->Blur(0, 8, 0, 0, &one);
  EXPECT_EQ(Blue(tall.Get())[10], (40 + 60 + 80 + 100 + 120 + 140 + 160 + 180 + 200 + 4) / 9);
  EXPECT_EQ(Blue(tall.Get())[11], 220);
}

// Straightforward average of every window, as the rules define it.
std::vector<uint32_t> ReferenceBlur(const std::vector<uint32_t>& px, int w, int h, RECT area, int l, int t, int r,
                                    int b, bool alpha, bool fastBig) {
  std::vector<uint32_t> out = px;
  // The window area picks the divider: below 256 it uses a 16-bit reciprocal; otherwise, in fast
  // mode for a kernel pixel with n > 2, it uses a 32-bit reciprocal; in every other case it
  // divides exactly.
  const int64_t A = int64_t(l + r + 1) * (t + b + 1);
  const bool small = A < 256;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      uint32_t sum[4] = {0, 0, 0, 0};
      int cols = 0, rows = 0;
      // Rows and columns are counted after clipping to the surface, so edge pixels divide by their
      // own smaller n.
      for (int yy = std::max(0, y - t); yy <= std::min(h - 1, y + b); ++yy) ++rows;
      for (int xx = std::max(0, x - l); xx <= std::min(w - 1, x + r); ++xx) ++cols;
      for (int yy = std::max(0, y - t); yy <= std::min(h - 1, y + b); ++yy) {
        for (int xx = std::max(0, x - l); xx <= std::min(w - 1, x + r); ++xx) {
          uint8_t ch[4];
          if (alpha) {
            GLibBlurChannels<true>(px[size_t(yy * w + xx)], ch);
          } else {
            GLibBlurChannels<false>(px[size_t(yy * w + xx)], ch);
          }
          for (int c = 0; c < 4; ++c) sum[c] += ch[c];
        }
      }
      // Adding half of n before dividing rounds to nearest, within the truncation of the
      // reciprocal.
      const uint32_t n = uint32_t(cols * rows), hlf = n / 2;
      // Only horizontal containment makes a pixel a kernel pixel; rows clipped at the top or
      // bottom do not count.
      const bool kernelPixel = x - l >= 0 && x + r <= w - 1;
      uint32_t avg[4];
      for (int c = 0; c < 4; ++c) {
        const uint64_t s = sum[c] + hlf;
        if (small) {
          avg[c] = uint32_t((s * (65536 / n)) >> 16);
        } else if (fastBig && kernelPixel && n > 2) {
          avg[c] = uint32_t((s * ((uint64_t(1) << 32) / n)) >> 32);
        } else {
          avg[c] = uint32_t(s / n);
        }
      }
      out[size_t(y * w + x)] = alpha ? GLibBlurPack<true>(avg) : GLibBlurPack<false>(avg);
    }
  }
  return out;
}

TEST_P(BlurTest, MatchesTheWindowAverages) {
  std::mt19937 rng(99);
  struct Case {
    int w, h, l, t, r, b;
    RECT area;
  };
  // The cases cover full and partial areas, windows wider than the surface, and one-axis windows
  // (l = r = 0 or t = b = 0), on both sides of the 256 area threshold.
  const Case cases[] = {
      {13, 9, 1, 1, 1, 1, {0, 0, 13, 9}},    {13, 9, 3, 2, 1, 4, {2, 1, 11, 8}}, {17, 11, 7, 7, 7, 7, {0, 0, 17, 11}},
      {31, 6, 20, 1, 20, 2, {0, 0, 31, 6}},  {9, 20, 0, 6, 0, 6, {0, 0, 9, 20}}, {40, 3, 3, 0, 3, 0, {5, 0, 30, 3}},
      {25, 25, 12, 12, 12, 12, {3, 3, 20, 20}}, {6, 6, 9, 9, 9, 9, {0, 0, 6, 6}},
  };
  for (const Case& c : cases) {
    for (bool alpha : {false, true}) {
      std::vector<uint32_t> px(size_t(c.w * c.h));
      for (auto& p : px) p = uint32_t(rng());
      ref_ptr<IGBg> bg = MakeBg(c.w, c.h, alpha);
      std::copy(px.begin(), px.end(), bg->GetBits());
      bg->Blur(c.l, c.t, c.r, c.b, &c.area);
      const auto expect = ReferenceBlur(px, c.w, c.h, c.area, c.l, c.t, c.r, c.b, alpha, Fast());
      ASSERT_EQ(Pixels(bg.Get()), expect) << c.w << "x" << c.h << " window " << c.l << "," << c.t << "," << c.r
                                          << "," << c.b << " alpha " << alpha;
    }
  }
}

// Every blur test runs under both the portable and the fast feature word. The name lambda treats a
// parameter of 0 as portable, as Fast() does.
INSTANTIATE_TEST_SUITE_P(Settings, BlurTest, ::testing::Values(kPortableWord, kFastWord),
                         [](const auto& info) { return info.param == 0 ? "portable" : "fast"; });

}  // namespace
