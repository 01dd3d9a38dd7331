// A small scene composed through the main drawing paths, compared with a
// reference picture kept beside the tests. Run with PETALLAMP_UPDATE_GOLDEN=1
// to write the reference anew after an intended change.
#include <gtest/gtest.h>
#include <string>

#include "engine/surface/tests/surface_test_util.h"
#include "tests/support/picture_bg.h"

using namespace surface_test;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
// Channel difference allowed against the reference.
constexpr int kTolerance = 1;

const std::string kReference = std::string(PETALLAMP_SURFACE_TEST_DATA) + "/golden_scene.png";

ref_ptr<IGBg> ComposeScene() {
  // Background: a plain surface with a diagonal gradient.
  ref_ptr<IGBg> scene = MakeBg(kWidth, kHeight, false);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      scene->GetLines()[y][x] = Argb(0, uint32_t(x * 4), uint32_t(y * 5), uint32_t(255 - (x + y) * 2));
    }
  }
  // Sprite with alpha: a soft disc.
  ref_ptr<IGBg> sprite = MakeBg(16, 16, true);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const int d2 = (x - 8) * (x - 8) + (y - 8) * (y - 8);
      const uint32_t a = d2 >= 64 ? 0 : uint32_t(255 - d2 * 4);
      sprite->GetLines()[y][x] = Argb(a, 250, uint32_t(120 + x * 8), uint32_t(y * 12));
    }
  }
  scene->Blt(sprite.Get(), 4, 6, 255, nullptr, nullptr, nullptr, 0);
  scene->Blt(sprite.Get(), 14, 10, 160, nullptr, nullptr, nullptr, 0);
  // The same sprite scaled up with bilinear sampling, and added at half strength.
  const SIZE big{28, 22};
  scene->Blt(sprite.Get(), 30, 4, 255, nullptr, &big, nullptr, 2);
  const RECT part{4, 4, 12, 12};
  scene->Blt(sprite.Get(), 44, 30, 128, &part, nullptr, nullptr, 1);
  // Tint of the lower band, then a blur of the middle.
  const RECT band{0, 32, kWidth, kHeight};
  scene->FillRect(0x00203080u, 90, &band, nullptr, 0);
  const RECT middle{16, 8, 48, 40};
  scene->Blur(2, 2, 2, 2, &middle);
  return scene;
}

class GoldenScene : public ::testing::TestWithParam<uint32_t> {};

TEST_P(GoldenScene, MatchesTheReference) {
  GLibScopedCpuFeatures features(GetParam());
  ref_ptr<IGBg> scene = ComposeScene();
  // The reference is written from the portable kernels only.
  if (test_support::UpdatingGolden() && GetParam() != kPortableWord) GTEST_SKIP();
  EXPECT_TRUE(test_support::MatchesGolden(test_support::PictureOf(scene.Get(), false), kReference, {kTolerance}));
}

INSTANTIATE_TEST_SUITE_P(Settings, GoldenScene, ::testing::Values(kPortableWord, kFastWord),
                         [](const auto& info) { return info.param == 0 ? "portable" : "fast"; });

}  // namespace
