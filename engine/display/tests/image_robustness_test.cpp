// Every loader meets cut and bit-flipped copies of a good file: each call
// must return (no crash, no runaway allocation under the sanitizers), and a
// failed Load leaves nothing behind.
#include <png.h>

#include "engine/display/glib_bmp.h"
#include "engine/display/glib_jgx.h"
#include "engine/display/glib_jpeg.h"
#include "engine/display/glib_pgx.h"
#include "engine/display/glib_png.h"
#include "engine/display/tests/image_test_util.h"

namespace image_test {
namespace {

class ImageRobustnessTest : public ImageTest {};

// The top bit is always set and the low bits vary with the index, so no pixel has a zero top byte.
uint32_t Gradient(int i) { return 0x80000000u | uint32_t(i * 2654435761u >> 8); }

void Hammer(IGBgLoader* loader, const Bytes& good, const char* what) {
  std::vector<Bytes> inputs;
  // Cuts step by 1 + size/97, giving about 97 prefixes from the empty stream upward; a 500-byte
  // file gives a step of 6 and 84 prefixes.
  for (size_t cut = 0; cut < good.size(); cut += 1 + good.size() / 97) {
    inputs.emplace_back(good.begin(), good.begin() + long(cut));
  }
  // A fixed seed yields the same damaged copies on every run, so any failure repeats.
  uint32_t state = 12345;
  for (int n = 0; n < 150; ++n) {
    Bytes f = good;
    // Each copy flips one, two or three single bits, cycling with n.
    for (int k = 0; k < 1 + n % 3; ++k) {
      state = state * 1103515245u + 12345u;
      f[(state >> 8) % f.size()] ^= uint8_t(1u << ((state >> 4) % 8));
    }
    inputs.push_back(std::move(f));
  }
  for (const Bytes& in : inputs) {
    auto s = StreamOf(in);
    loader->CanLoad(s.Get());
    // Probing must leave the position at 0 even on garbage, so Load below still starts at the
    // file's beginning.
    EXPECT_EQ(s->GetPosition(), 0u) << what;
    GLibImageInfo info;
    loader->GetInfo(s.Get(), &info);
    EXPECT_EQ(s->GetPosition(), 0u) << what;
    Loaded got = LoadWith(loader, s.Get());
    if (got.hr != S_OK) {
      // A failed Load must hand back no surface.
      EXPECT_FALSE(got.bg.IsValid()) << what;
    } else {
      ASSERT_TRUE(got.bg.IsValid()) << what;
      int w = 0;
      int h = 0;
      got.bg->GetSize(&w, &h);
      // Any surface a damaged file produces must stay within 64 MiB at four bytes per pixel.
      EXPECT_LE(uint64_t(w) * uint64_t(h) * 4u, uint64_t(64) << 20) << what;
    }
  }
}

TEST_F(ImageRobustnessTest, EveryLoaderSurvivesDamagedFiles) {
  ref_ptr<IGBg> src = MakeBg(24, 16, true, &Gradient);
  AddBlob(src.Get(), "info", {1, 2, 3, 4});

  GLibPGXSaver pgxSaver;
  pgxSaver.AddRef();
  GLibPGXLoader pgx;
  pgx.AddRef();
  Hammer(&pgx, SaveWith(&pgxSaver, src.Get()), "pgx");

  // Minimal BMP: pixel data at 54, width 6 at 18, height 4 at 22 and 24 bits per pixel at 28; the
  // other header fields stay zero.
  Bytes bmp(54, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  GLibWriteLE32(&bmp[10], 54);
  GLibWriteLE32(&bmp[18], 6);
  GLibWriteLE32(&bmp[22], 4);
  bmp[28] = 24;
  // 6 pixels of 3 bytes make 18, padded to 20 per row, times 4 rows gives 80 bytes.
  bmp.insert(bmp.end(), 4 * 20, 0x5A);
  GLibBMPLoader bmpLoader;
  bmpLoader.AddRef();
  Hammer(&bmpLoader, bmp, "bmp");

  Bytes rgba(24 * 16 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7);
  GLibPNGLoader pngLoader;
  pngLoader.AddRef();
  Hammer(&pngLoader, MakePng(24, 16, PNG_COLOR_TYPE_RGBA, 8, rgba, {}, {}, {{"abCd", {1, 2}}}), "png");

  GLibJPEGSaver jpegSaver;
  jpegSaver.AddRef();
  jpegSaver.SetOption("<jpeg quality=80><exif description=x>");
  GLibJPEGLoader jpegLoader;
  jpegLoader.AddRef();
  Hammer(&jpegLoader, SaveWith(&jpegSaver, src.Get()), "jpeg");

  GLibJGXSaver jgxSaver;
  jgxSaver.AddRef();
  jgxSaver.SetOption(jgxSaver.GetDefaultOption());
  const Bytes jgx = SaveWith(&jgxSaver, src.Get());
  // The same JGX bytes go through both the JPEG loader and the JGX loader.
  Hammer(&jpegLoader, jgx, "jgx via jpeg");
  GLibJGXLoader jgxLoader;
  jgxLoader.AddRef();
  Hammer(&jgxLoader, jgx, "jgx");
}

}  // namespace
}  // namespace image_test
