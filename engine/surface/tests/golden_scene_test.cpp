// A small scene composed through the main drawing paths, compared with a
// reference picture kept beside the tests. Run with PETALLAMP_UPDATE_GOLDEN=1
// to write the reference anew after an intended change.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/surface/tests/surface_test_util.h"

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

bool WritePng(const std::string& path, IGBg* bg) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  const SIZE s = *bg->GetSizeV();
  png_set_IHDR(png, info, png_uint_32(s.cx), png_uint_32(s.cy), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(size_t(s.cx) * 3);
  for (int y = 0; y < s.cy; ++y) {
    for (int x = 0; x < s.cx; ++x) {
      const uint32_t p = bg->GetLines()[y][x];
      row[size_t(x) * 3 + 0] = png_byte(p >> 16);
      row[size_t(x) * 3 + 1] = png_byte(p >> 8);
      row[size_t(x) * 3 + 2] = png_byte(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// The reference as 0x00RRGGBB words; empty when it cannot be read.
std::vector<uint32_t> ReadPng(const std::string& path, int* w, int* h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> px(size_t(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) return {};
  for (auto& p : px) p &= 0x00FFFFFFu;
  *w = int(image.width);
  *h = int(image.height);
  return px;
}

class GoldenScene : public ::testing::TestWithParam<uint32_t> {};

TEST_P(GoldenScene, MatchesTheReference) {
  GLibScopedCpuFeatures features(GetParam());
  ref_ptr<IGBg> scene = ComposeScene();
  const char* update = std::getenv("PETALLAMP_UPDATE_GOLDEN");
  if (update != nullptr && *update == '1' && GetParam() == kPortableWord) {
    ASSERT_TRUE(WritePng(kReference, scene.Get()));
  }
  int w = 0, h = 0;
  const std::vector<uint32_t> ref = ReadPng(kReference, &w, &h);
  ASSERT_FALSE(ref.empty()) << "missing reference " << kReference;
  ASSERT_EQ(w, kWidth);
  ASSERT_EQ(h, kHeight);
  int worst = 0;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(Byte(scene->GetBits()[i], c) - Byte(ref[size_t(i)], c)));
  }
  EXPECT_LE(worst, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(Settings, GoldenScene, ::testing::Values(kPortableWord, kFastWord),
                         [](const auto& info) { return info.param == 0 ? "portable" : "fast"; });

}  // namespace
