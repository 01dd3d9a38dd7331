/*
 * Tests the BMP and PNG loaders on files built in memory. MakeBmp writes a 54-byte header with a
 * 40-byte info header and appends rows verbatim, so each test controls padding, row order and
 * compression; PNG files come from the shared MakePng helper. The checks cover conversion into the
 * surface's 32-bit pixels, alpha reporting, private PNG chunks kept as named blobs, and refusals
 * of unsupported or damaged input with the stream left at position 0.
 */
#include <png.h>

#include "engine/display/glib_bmp.h"
#include "engine/display/glib_png.h"
#include "engine/display/tests/image_test_util.h"

namespace image_test {
namespace {

class BmpPngTest : public ImageTest {};

// A bitmap file: headers, then the rows exactly as given.
Bytes MakeBmp(int w, int h, int bpp, const Bytes& rows, uint32_t compression = 0) {
  Bytes f(54, 0);
  f[0] = 'B';
  f[1] = 'M';
  // Offset 2 holds the file size, which is the header plus whatever rows holds; offset 10 holds
  // the pixel-data offset, 54.
  GLibWriteLE32(&f[2], uint32_t(54 + rows.size()));
  GLibWriteLE32(&f[10], 54);
  // The info-header size 40 is followed, at fixed offsets, by width, height, planes (1), bits per
  // pixel and compression.
  GLibWriteLE32(&f[14], 40);
  GLibWriteLE32(&f[18], uint32_t(w));
  GLibWriteLE32(&f[22], uint32_t(h));
  f[26] = 1;
  f[28] = uint8_t(bpp);
  GLibWriteLE32(&f[30], compression);
  f.insert(f.end(), rows.begin(), rows.end());
  return f;
}

TEST_F(BmpPngTest, Bmp24BottomUpAndTopDownGiveSameSurface) {
  // Rows of 3 pixels (9 bytes + 3 padding); stored row 0 is the bottom one.
  const Bytes bottom{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
  const Bytes top{11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
  Bytes upRows = bottom;
  upRows.insert(upRows.end(), top.begin(), top.end());
  Bytes downRows = top;
  downRows.insert(downRows.end(), bottom.begin(), bottom.end());
  GLibBMPLoader loader;
  loader.AddRef();
  auto up = StreamOf(MakeBmp(3, 2, 24, upRows));
  // A negative height marks top-down rows, so rows stored in the opposite order give the same
  // surface.
  auto down = StreamOf(MakeBmp(3, -2, 24, downRows));
  Loaded a = LoadWith(&loader, up.Get());
  Loaded b = LoadWith(&loader, down.Get());
  ASSERT_EQ(a.hr, S_OK);
  ASSERT_EQ(b.hr, S_OK);
  // Top row first. Bytes 11, 12, 13 read as blue, green, red give 0x000D0C0B, and the bottom row
  // 1..9 ends the list.
  const std::vector<uint32_t> want{0x000D0C0Bu, 0x00100F0Eu, 0x00131211u, 0x00030201u, 0x00060504u, 0x00090807u};
  EXPECT_EQ(PixelsOf(a.bg.Get()), want);
  EXPECT_EQ(PixelsOf(b.bg.Get()), want);
  GLibImageInfo info;
  down->Seek(0);
  EXPECT_EQ(loader.GetInfo(down.Get(), &info), S_OK);
  // GetInfo reports the header height as stored, sign included.
  EXPECT_EQ(info.height, -2);
  EXPECT_FALSE(info.hasAlpha);
}

TEST_F(BmpPngTest, Bmp16And32And8BitPixels) {
  GLibBMPLoader loader;
  loader.AddRef();
  // 0x7FFF fills all three 5-bit channels and gives white. 0x0001 has only the lowest blue bit,
  // which becomes 8 in the 8-bit channel.
  auto s16 = StreamOf(MakeBmp(2, 1, 16, {0xFF, 0x7F, 0x01, 0x00}));
  Loaded a = LoadWith(&loader, s16.Get());
  ASSERT_EQ(a.hr, S_OK);
  EXPECT_EQ(PixelsOf(a.bg.Get()), (std::vector<uint32_t>{0x00FFFFFFu, 0x00000008u}));

  // At 32 bits, the fourth byte 0x80 stays in the pixel but the surface reports no alpha, while
  // GetInfo says hasAlpha.
  auto s32 = StreamOf(MakeBmp(1, 1, 32, {1, 2, 3, 0x80}));
  Loaded b = LoadWith(&loader, s32.Get());
  ASSERT_EQ(b.hr, S_OK);
  EXPECT_FALSE(b.bg->HasAlpha());
  EXPECT_EQ(PixelsOf(b.bg.Get()), (std::vector<uint32_t>{0x80030201u}));
  GLibImageInfo info;
  s32->Seek(0);
  loader.GetInfo(s32.Get(), &info);
  EXPECT_TRUE(info.hasAlpha);

  // The 8-bit file is refused by CanLoad, yet Load still succeeds and gives four zero pixels.
  auto s8 = StreamOf(MakeBmp(2, 2, 8, Bytes(8, 0x55)));
  EXPECT_EQ(loader.CanLoad(s8.Get()), E_FAIL);
  Loaded c = LoadWith(&loader, s8.Get());
  ASSERT_EQ(c.hr, S_OK);
  EXPECT_EQ(PixelsOf(c.bg.Get()), std::vector<uint32_t>(4, 0));
}

TEST_F(BmpPngTest, BmpRefusals) {
  GLibBMPLoader loader;
  loader.AddRef();
  // Compression 1 is refused at CanLoad.
  auto rle = StreamOf(MakeBmp(1, 1, 24, {1, 2, 3, 0}, 1));
  EXPECT_EQ(loader.CanLoad(rle.Get()), E_FAIL);
  // A height of 0 fails and leaves the stream at 0.
  auto zero = StreamOf(MakeBmp(1, 0, 24, {}));
  EXPECT_EQ(LoadWith(&loader, zero.Get()).hr, E_FAIL);
  EXPECT_EQ(zero->GetPosition(), 0u);
  // Rows announced but missing: refused before the surface is made.
  auto huge = StreamOf(MakeBmp(40000, 40000, 24, {1, 2, 3, 0}));
  EXPECT_EQ(loader.CanLoad(huge.Get()), S_OK);
  EXPECT_EQ(LoadWith(&loader, huge.Get()).hr, E_FAIL);
  // Sixty 'x' bytes lack the 'BM' signature.
  auto notBmp = StreamOf(Bytes(60, 'x'));
  EXPECT_EQ(loader.CanLoad(notBmp.Get()), E_FAIL);
  EXPECT_EQ(notBmp->GetPosition(), 0u);
}

struct PngOut {
  HRESULT hr;
  bool alpha;
  std::vector<uint32_t> pixels;
};
// Sets the option (null for none), requires CanLoad, loads, and checks the rewind. On failure the
// pixels are empty and alpha is false.
PngOut LoadPng(const Bytes& file, const char* option = nullptr) {
  GLibPNGLoader loader;
  loader.AddRef();
  loader.SetOption(option);
  auto s = StreamOf(file);
  EXPECT_EQ(loader.CanLoad(s.Get()), S_OK);
  Loaded got = LoadWith(&loader, s.Get());
  EXPECT_EQ(s->GetPosition(), 0u);
  if (got.hr != S_OK) return {got.hr, false, {}};
  return {got.hr, got.bg->HasAlpha(), PixelsOf(got.bg.Get())};
}

TEST_F(BmpPngTest, PngColourTypes) {
  const Bytes rgba{10, 20, 30, 40, 50, 60, 70, 80};
  PngOut a = LoadPng(MakePng(2, 1, PNG_COLOR_TYPE_RGBA, 8, rgba));
  EXPECT_TRUE(a.alpha);
  // Bytes 10, 20, 30, 40 read as R, G, B, A put A in the top byte, giving 0x280A141E.
  EXPECT_EQ(a.pixels, (std::vector<uint32_t>{0x280A141Eu, 0x50323C46u}));
  // alpha=disable only clears the flag; the pixels, alpha byte included, are unchanged.
  PngOut a2 = LoadPng(MakePng(2, 1, PNG_COLOR_TYPE_RGBA, 8, rgba), "<png alpha=disable>");
  EXPECT_FALSE(a2.alpha);
  EXPECT_EQ(a2.pixels, a.pixels);

  PngOut rgb = LoadPng(MakePng(1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}));
  EXPECT_FALSE(rgb.alpha);
  EXPECT_EQ(rgb.pixels, (std::vector<uint32_t>{0x00010203u}));

  PngOut gray = LoadPng(MakePng(1, 1, PNG_COLOR_TYPE_GRAY, 8, {0x80}));
  EXPECT_EQ(gray.pixels, (std::vector<uint32_t>{0x00808080u}));
  PngOut grayA = LoadPng(MakePng(1, 1, PNG_COLOR_TYPE_GRAY, 8, {0x80}), "<png alpha=enable>");
  // alpha=enable sets the top byte of a gray pixel to 0xFF.
  EXPECT_EQ(grayA.pixels, (std::vector<uint32_t>{0xFF808080u}));
  PngOut gray16 = LoadPng(MakePng(1, 1, PNG_COLOR_TYPE_GRAY, 16, {0x40, 0x00}));
  // 16-bit gray keeps the high byte, so 0x4000 becomes 0x40.
  EXPECT_EQ(gray16.pixels, (std::vector<uint32_t>{0x00404040u}));
  PngOut grayAlpha = LoadPng(MakePng(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0x80, 0x33}));
  EXPECT_TRUE(grayAlpha.alpha);
  EXPECT_EQ(grayAlpha.pixels, (std::vector<uint32_t>{0x33808080u}));

  const Bytes palette{255, 0, 0, 0, 0, 255};
  PngOut pal = LoadPng(MakePng(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, palette));
  EXPECT_FALSE(pal.alpha);
  EXPECT_EQ(pal.pixels, (std::vector<uint32_t>{0x00FF0000u, 0x000000FFu}));
  // The single tRNS entry 0x40 applies to index 0; index 1 has no entry and is opaque 0xFF.
  PngOut palT = LoadPng(MakePng(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, palette, {0x40}));
  EXPECT_TRUE(palT.alpha);
  EXPECT_EQ(palT.pixels, (std::vector<uint32_t>{0x40FF0000u, 0xFF0000FFu}));
}

TEST_F(BmpPngTest, PngPrivateChunksBecomeBlobs) {
  const Bytes file = MakePng(1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}, {}, {},
                             {{"abCd", {1, 2, 3}}, {"zzZz", {9}}});
  GLibPNGLoader loader;
  loader.AddRef();
  auto s = StreamOf(file);
  Loaded got = LoadWith(&loader, s.Get());
  ASSERT_EQ(got.hr, S_OK);
  int count = 0;
  got.bg->GetDataCount(&count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(BlobOf(got.bg.Get(), "abCd"), (Bytes{1, 2, 3}));
  EXPECT_EQ(BlobOf(got.bg.Get(), "zzZz"), (Bytes{9}));
  GLibImageInfo info;
  // GetInfo works after Load because Load leaves the stream rewound.
  EXPECT_EQ(loader.GetInfo(s.Get(), &info), S_OK);
  EXPECT_EQ(info.width, 1);
  EXPECT_FALSE(info.hasAlpha);
}

TEST_F(BmpPngTest, DamagedPngsFailCleanly) {
  const Bytes good = MakePng(8, 8, PNG_COLOR_TYPE_RGBA, 8, Bytes(8 * 8 * 4, 0x7E));
  GLibPNGLoader loader;
  loader.AddRef();
  auto notPng = StreamOf(Bytes(64, 0));
  EXPECT_EQ(loader.CanLoad(notPng.Get()), E_FAIL);
  // Cuts at the end of the signature, inside IHDR, in the middle and just before the end all fail,
  // and each leaves the stream at 0.
  for (size_t cut : {size_t(8), size_t(20), good.size() / 2, good.size() - 5}) {
    auto s = StreamOf(Bytes(good.begin(), good.begin() + long(cut)));
    EXPECT_EQ(LoadWith(&loader, s.Get()).hr, E_FAIL) << cut;
    EXPECT_EQ(s->GetPosition(), 0u);
  }
  Bytes flipped = good;
  // A single flipped bit in the middle of the file is enough to make Load fail.
  flipped[good.size() / 2] ^= 0x10;
  auto f = StreamOf(flipped);
  EXPECT_EQ(LoadWith(&loader, f.Get()).hr, E_FAIL);
}

}  // namespace
}  // namespace image_test
