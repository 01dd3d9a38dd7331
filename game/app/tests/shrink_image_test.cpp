// Area-averaging shrink on small pictures whose averages are known.
#include <gtest/gtest.h>

#include <functional>

#include "engine/surface/glib_bg.h"
#include "game/app/shrink_image.h"

namespace {

ref_ptr<GLibBg> Picture(int w, int h, const std::function<uint32_t(int, int)>& pixel) {
  ref_ptr<GLibBg> bg(new GLibBg());
  bg->Create(w, h, true, false);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) bg->GetBits()[y * (bg->GetPitch() / 4) + x] = pixel(x, y);
  }
  return bg;
}

uint32_t At(GLibBg* bg, int x, int y) { return bg->GetBits()[y * (bg->GetPitch() / 4) + x]; }

TEST(ShrinkImageTest, ExactRatioAveragesBlocksTruncatedWithAlphaZero) {
  // Red carries x, green y, blue x + y: every 4 x 4 block has a known mean.
  auto source = Picture(800, 600, [](int x, int y) {
    return 0xFF000000u | uint32_t(x % 256) << 16 | uint32_t(y % 256) << 8 | uint32_t((x + y) % 256);
  });
  auto dest = Picture(200, 150, [](int, int) { return 0x12345678u; });
  ShrinkImage(source.Get(), dest.Get());
  for (int y = 0; y < 150; y += 37) {
    for (int x = 0; x < 200; x += 23) {
      uint32_t r = 0, g = 0, b = 0;
      for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
          const uint32_t p = At(source.Get(), x * 4 + i, y * 4 + j);
          r += (p >> 16) & 0xFF;
          g += (p >> 8) & 0xFF;
          b += p & 0xFF;
        }
      }
      EXPECT_EQ(At(dest.Get(), x, y), (r / 16) << 16 | (g / 16) << 8 | (b / 16)) << x << "," << y;
    }
  }
}

TEST(ShrinkImageTest, FractionalRatioWeightsPartlyCoveredPixels) {
  // Ratio 2.5: the first pixel takes columns and rows 0, 1 and half of 2.
  auto source = Picture(5, 5, [](int x, int y) { return uint32_t(x == 2 || y == 2 ? 200 : 100) << 16; });
  auto dest = Picture(2, 2, [](int, int) { return 0u; });
  ShrinkImage(source.Get(), dest.Get());
  // (4 x 100 + 4 x 0.5 x 200 + 0.25 x 200) / 6.25 = 136.
  EXPECT_EQ(At(dest.Get(), 0, 0), 136u << 16);
  EXPECT_EQ(At(dest.Get(), 1, 1), 136u << 16);
}

TEST(ShrinkImageTest, LeavesADestinationAsWideOrWiderUntouched) {
  auto source = Picture(10, 10, [](int, int) { return 0xFFFFFFFFu; });
  for (int width : {10, 20}) {
    auto dest = Picture(width, width, [](int, int) { return 0x01020304u; });
    ShrinkImage(source.Get(), dest.Get());
    EXPECT_EQ(At(dest.Get(), 0, 0), 0x01020304u);
  }
}

TEST(ShrinkImageTest, RowsBeyondTheSourceLeaveTheDivisor) {
  // 10 x 5 into 4 x 2 (s = 2.5): the last row's area runs past the source,
  // the part outside counts for nothing.
  auto source = Picture(10, 5, [](int, int) { return 0x00808080u; });
  auto dest = Picture(4, 3, [](int, int) { return 0u; });
  ShrinkImage(source.Get(), dest.Get());
  EXPECT_EQ(At(dest.Get(), 3, 1), 0x00808080u);
}

}  // namespace
