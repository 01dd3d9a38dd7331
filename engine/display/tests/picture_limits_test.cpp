// The one picture-size policy of every reader, and the reader fixes that go
// with it: BMP rows without their last padding, interlaced PNG.
#include <png.h>

#include "engine/display/glib_bmp.h"
#include "engine/display/glib_jgx.h"
#include "engine/display/glib_jpeg.h"
#include "engine/display/glib_pgx.h"
#include "engine/display/glib_png.h"
#include "engine/display/tests/image_test_util.h"
#include "engine/surface/glib_alpha_map.h"
#include "engine/surface/glib_picture_limits.h"

namespace image_test {
namespace {

class PictureLimitsTest : public ImageTest {
 protected:
  // Restores the default limits before releasing the manager, so a limit set by one test does not
  // reach the next.
  void TearDown() override {
    GLibSetPictureLimits(GLibPictureLimits{});
    ImageTest::TearDown();
  }
};

uint32_t Pattern(int i) { return 0x01020304u * uint32_t(i + 1); }

Bytes Bmp24(int w, int h, size_t cut = 0) {
  // Rows are padded to whole 4-byte words: w = 3 gives 9 bytes rounded to 12.
  const size_t row = size_t(w * 3 + 3) / 4 * 4;
  Bytes f(54 + row * size_t(h), 0);
  f[0] = 'B';
  f[1] = 'M';
  GLibWriteLE32(&f[10], 54);
  // A 40-byte info header, then width, height, one plane at 26 and 24 bits at 28.
  GLibWriteLE32(&f[14], 40);
  GLibWriteLE32(&f[18], uint32_t(w));
  GLibWriteLE32(&f[22], uint32_t(h));
  f[26] = 1;
  f[28] = 24;
  // Each pixel byte is the low byte of its own offset, so the rows differ.
  for (size_t i = 54; i < f.size(); ++i) f[i] = uint8_t(i);
  // cut removes bytes from the end, modelling a truncated file.
  f.resize(f.size() - cut);
  return f;
}

Bytes Png(int w, int h, bool interlace) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Adam7 needs 7 passes and plain output 1; with interlace handling on, libpng takes every full
  // row in each pass and keeps the pixels that pass needs.
  const int passes = png_set_interlace_handling(png);
  Bytes row(size_t(w) * 3);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < h; ++y) {
      // The rows are the same in every pass, so the interlaced and plain files hold one picture.
      for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 7 + y * 13);
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST_F(PictureLimitsTest, PolicyBoundaries) {
  struct Case {
    int64_t w, h;
    bool allowed;
  } cases[] = {
      {16384, 4096, true},  {4096, 16384, true}, {16385, 1, false}, {1, 16385, false},
      {16384, 4097, false}, {0, 10, false},      {10, -1, false},   {1, 1, true},
  };
  for (const Case& c : cases) {
    const uint64_t before = GLibGetBadDataReports().count;
    EXPECT_EQ(GLibPictureSizeAllowed(c.w, c.h, "test"), c.allowed) << c.w << "x" << c.h;
    // Each refusal logs exactly one report, and each acceptance none.
    EXPECT_EQ(GLibGetBadDataReports().count - before, c.allowed ? 0u : 1u) << "one log line per refusal";
  }
}

// Every format is held to the same limit: a 9 x 2 picture loads under a
// limit of 9 pixels a side and is refused under 8, whatever its format.
TEST_F(PictureLimitsTest, EveryReaderKeepsTheSamePolicy) {
  ref_ptr<IGBg> src = MakeBg(9, 2, true, &Pattern);
  GLibPGXSaver pgxSaver;
  pgxSaver.AddRef();
  GLibJPEGSaver jpegSaver;
  jpegSaver.AddRef();
  jpegSaver.SetOption(jpegSaver.GetDefaultOption());
  GLibJGXSaver jgxSaver;
  jgxSaver.AddRef();
  jgxSaver.SetOption(jgxSaver.GetDefaultOption());
  ref_ptr<IGBg> wide = MakeBg(18, 4, true, &Pattern);  // JGX keeps the full size in its PGX
  GLibAlphaMap map;
  map.AddRef();
  // The alpha map is built from the 9 x 2 surface and saved, to be loaded under both limits below.
  map.CreateFromBg(src.Get());
  ref_ptr<GLibMemStream> amap(new GLibMemStream());
  ASSERT_EQ(map.Save(amap.Get()), S_OK);

  GLibPGXLoader pgx;
  GLibJPEGLoader jpeg;
  GLibJGXLoader jgx;
  GLibPNGLoader png;
  GLibBMPLoader bmp;
  for (IGBgLoader* l : std::initializer_list<IGBgLoader*>{&pgx, &jpeg, &jgx, &png, &bmp}) l->AddRef();
  struct Case {
    const char* name;
    IGBgLoader* loader;
    Bytes file;
    int side;  // the longer side
  } cases[] = {
      {"pgx", &pgx, SaveWith(&pgxSaver, src.Get()), 9}, {"jpeg", &jpeg, SaveWith(&jpegSaver, src.Get()), 9},
      {"jgx", &jgx, SaveWith(&jgxSaver, wide.Get()), 18}, {"png", &png, Png(9, 2, false), 9},
      {"bmp", &bmp, Bmp24(9, 2), 9},
  };
  for (const Case& c : cases) {
    // At the longer side the file loads; one below it the same file must be refused.
    for (int limit : {c.side, c.side - 1}) {
      GLibPictureLimits limits;
      limits.maxSide = limit;
      GLibSetPictureLimits(limits);
      auto s = StreamOf(c.file);
      EXPECT_EQ(LoadWith(c.loader, s.Get()).hr, limit == c.side ? S_OK : E_FAIL) << c.name << " at " << limit;
    }
  }
  for (int limit : {9, 8}) {
    GLibPictureLimits limits;
    limits.maxSide = limit;
    GLibSetPictureLimits(limits);
    ref_ptr<GLibAlphaMap> back(new GLibAlphaMap());
    // Rewinds the saved map so each load reads it from the start.
    amap->Seek(0);
    EXPECT_EQ(back->Load(amap.Get()), limit == 9 ? S_OK : E_FAIL) << "amap at " << limit;
  }
}

TEST_F(PictureLimitsTest, BmpWithoutLastRowPaddingLoads) {
  GLibBMPLoader loader;
  loader.AddRef();
  // 3 pixels of 24 bits: 9 bytes and 3 of padding per row.
  const Bytes whole = Bmp24(3, 2);
  // The whole file is 54 + 2 x 12 = 78 bytes.
  Loaded full = LoadWith(&loader, StreamOf(whole).Get());
  ASSERT_EQ(full.hr, S_OK);
  // Cutting 3 bytes drops only the last row's padding, leaving 75 bytes.
  Loaded unpadded = LoadWith(&loader, StreamOf(Bmp24(3, 2, 3)).Get());
  ASSERT_EQ(unpadded.hr, S_OK);
  EXPECT_EQ(PixelsOf(unpadded.bg.Get()), PixelsOf(full.bg.Get()));
  EXPECT_EQ(LoadWith(&loader, StreamOf(Bmp24(3, 2, 4)).Get()).hr, E_FAIL) << "a pixel byte is missing";
}

TEST_F(PictureLimitsTest, InterlacedPngLoadsLikeAPlainOne) {
  GLibPNGLoader loader;
  loader.AddRef();
  // Neither 13 nor 11 is a multiple of 8, so the Adam7 passes cover partial blocks.
  Loaded plain = LoadWith(&loader, StreamOf(Png(13, 11, false)).Get());
  Loaded interlaced = LoadWith(&loader, StreamOf(Png(13, 11, true)).Get());
  ASSERT_EQ(plain.hr, S_OK);
  ASSERT_EQ(interlaced.hr, S_OK);
  EXPECT_EQ(PixelsOf(interlaced.bg.Get()), PixelsOf(plain.bg.Get()));
}

}  // namespace
}  // namespace image_test
