// Conversion row kernels in the portable and the fast installation.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/surface/glib_pixel_kernels.h"
#include "engine/surface/tests/kernels_test_util.h"

namespace {

using namespace kernels_test;

// The parameter picks the kernel setting. SetUp keeps the Features object built from it in
// features_ until teardown, and fast() is true for any setting other than kPortable.
class ConvertKernels : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override { features_ = std::make_unique<Features>(GetParam()); }
  bool fast() const { return GetParam() != kPortable; }
  std::unique_ptr<Features> features_;
};

TEST_P(ConvertKernels, ChannelEditsAndCopies) {
  const GLibPixelKernels& k = GLibKernelTable;
  uint32_t d = 0x11223344;
  const uint32_t s = 0xAA000000;
  // Only the alpha byte moves: 0xAA comes from the source and the low 24 bits 0x223344 stay from
  // the destination.
  k.GLibCopyAlphaRow(&d, &s, 1);
  EXPECT_EQ(d, 0xAA223344u);
  // Overlapping rows read the whole source first, in both directions.
  uint32_t row[4] = {0x10000001, 0x20000002, 0x30000003, 0x40000004};
  // Destination one to the right: row[3] gets alpha 0x30 from the old row[2], not the 0x20 that
  // the same call has just written there.
  k.GLibCopyAlphaRow(row + 1, row, 3);
  EXPECT_EQ(row[1], 0x10000002u);
  EXPECT_EQ(row[3], 0x30000004u);
  // Back to the left over the row from the step before: row[0] takes the 0x10 now held by row[1],
  // and row[2] takes 0x30 from row[3].
  k.GLibCopyAlphaRow(row, row + 1, 3);
  EXPECT_EQ(row[0], 0x10000001u);
  EXPECT_EQ(row[2], 0x30000003u);

  uint32_t p[3] = {0xFFFFFFFF, 0xFF010101, 0x80FF4020};
  // Each colour channel becomes c * a / 256, floored: 255 * 255 / 256 gives 0xFE, 1 * 255 / 256
  // gives 0, and at alpha 0x80 the channels 0xFF, 0x40, 0x20 halve to 0x7F, 0x20, 0x10.
  k.GLibPremultiplyRow(p, 3);
  EXPECT_EQ(p[0], 0xFFFEFEFEu);
  EXPECT_EQ(p[1], 0xFF000000u);
  EXPECT_EQ(p[2], Px(0x80, 0x7F, 0x20, 0x10));
  uint32_t u[3] = {0x00FFFFFF, 0xFF123456, 0x40FF2010};
  // Alpha 0 clears the whole word and alpha 255 leaves it unchanged. At alpha 0x40 the channels
  // become c * 255 / 64, clamped: 0xFF gives 255, 0x20 gives 127 and 0x10 gives 63.
  k.GLibUnpremultiplyRow(u, 3);
  EXPECT_EQ(u[0], 0u);
  EXPECT_EQ(u[1], 0xFF123456u);
  EXPECT_EQ(u[2], Px(0x40, 255, 127, 63));

  uint32_t g[2] = {0x80FFFFFF, 0x12000000};
  k.GLibGreyRow(g, 2);
  EXPECT_EQ(g[0], 0x80FFFFFFu);
  EXPECT_EQ(g[1], 0x12000000u);
  uint8_t gb[1];
  const uint32_t white = 0x00FFFFFF;
  // One grey byte per pixel. White gives 255 even though the pixel's alpha is 0.
  k.GLibPixelsToGreyRow(gb, &white, 1);
  EXPECT_EQ(gb[0], 255);

  uint32_t c[2] = {0x12345678, 0x9ABCDEF0};
  // The low 24 bits come from the colour argument. Each pixel keeps its own alpha, so the
  // argument's 0xFF alpha is not used.
  k.GLibSetColorRow(c, 2, 0xFFAABBCC);
  EXPECT_EQ(c[0], 0x12AABBCCu);
  EXPECT_EQ(c[1], 0x9AAABBCCu);
  // Only the low byte 0x77 of 0x177 becomes the alpha.
  k.GLibSetAlphaRow(c, 2, 0x177);
  EXPECT_EQ(c[0], 0x77AABBCCu);
  const uint8_t alphas[2] = {1, 2};
  k.GLibSetAlphaFromMaskRow(c, alphas, 2);
  EXPECT_EQ(c[1], 0x02AABBCCu);
  const uint32_t src[2] = {0x00123456, 0x80FFFFFF};
  // CopyOpaque forces alpha 255 over the source colour. CopyPixel copies whole words.
  // UnpremultiplyCopy turns the alpha-0 source into 0.
  k.GLibCopyOpaqueRow(c, src, 2);
  EXPECT_EQ(c[0], 0xFF123456u);
  k.GLibCopyPixelRow(c, src, 2);
  EXPECT_EQ(c[1], 0x80FFFFFFu);
  k.GLibUnpremultiplyCopyRow(c, src, 2);
  EXPECT_EQ(c[0], 0u);
}

TEST_P(ConvertKernels, FillsReachEveryPixel) {
  // Rows that start off and on a 64-byte boundary, longer and shorter than a block.
  alignas(64) uint32_t buf[80];
  for (auto fill : {GLibKernelTable.GLibFillRow, GLibKernelTable.GLibStreamFillRow}) {
    for (int start : {0, 1, 15}) {
      for (int n : {0, 3, 16, 17, 50}) {
        for (auto& v : buf) v = 0;
        // n = 0 must leave the buffer all zero. Start 1 and 15 put the run off the 64-byte
        // boundary.
        fill(buf + start, n, 0xCAFEBABE);
        for (int i = 0; i < 80; ++i) ASSERT_EQ(buf[i], (i >= start && i < start + n) ? 0xCAFEBABEu : 0u) << start << " " << n;
      }
    }
  }
}

TEST_P(ConvertKernels, ExchangeAndMirror) {
  std::vector<uint8_t> a(600), b(600);
  for (size_t i = 0; i < 600; ++i) {
    a[i] = uint8_t(i);
    b[i] = uint8_t(i * 7 + 1);
  }
  auto a0 = a, b0 = b;
  GLibKernelTable.GLibSwapByteRows(a.data(), b.data(), 600);  // more than one pass of the buffer
  EXPECT_EQ(a, b0);
  EXPECT_EQ(b, a0);
  uint32_t p[3] = {1, 2, 3}, q[3] = {4, 5, 6};
  // Whole words are exchanged: p becomes {4, 5, 6} and q becomes {1, 2, 3}.
  GLibKernelTable.GLibSwapPixelRows(p, q, 3);
  EXPECT_EQ(p[2], 6u);
  EXPECT_EQ(q[0], 1u);
  uint8_t m[5] = {1, 2, 3, 4, 5};
  GLibKernelTable.GLibMirrorByteRow(m, 5);
  EXPECT_EQ(std::vector<uint8_t>(m, m + 5), (std::vector<uint8_t>{5, 4, 3, 2, 1}));
  GLibKernelTable.GLibMirrorByteRow(m, 1);
  EXPECT_EQ(m[0], 5);
  // p still holds {4, 5, 6} from the swap, so the mirror gives 6 first. A row of one pixel is left
  // as it is.
  GLibKernelTable.GLibMirrorPixelRow(p, 3);
  EXPECT_EQ(p[0], 6u);
  GLibKernelTable.GLibMirrorPixelRow(p, 1);
  EXPECT_EQ(p[0], 6u);
}

TEST_P(ConvertKernels, Expansion) {
  const GLibPixelKernels& k = GLibKernelTable;
  const uint8_t nib[2] = {0xAB, 0xCD};
  uint8_t out[10];
  // The high nibble comes first, and the count is in output bytes: 3 reads both nibbles of 0xAB
  // and only the high nibble of 0xCD.
  k.GLibExpandNibblesRow(out, nib, 3);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0x0A, 0x0B, 0x0C}));
  const uint8_t bits[2] = {0x80, 0x40};
  // The most significant bit comes first: 0x80 sets out[0], and 0x40 in the second byte sets
  // out[9].
  k.GLibExpandBitsRow(out, bits, 10);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 10), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  uint32_t palette[256];
  for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u | i << 16 | (255 - i);
  // Each bit or index is looked up in the palette and its low byte is kept. Bit 1 gives
  // palette[1], whose low byte is 254, and bit 0 gives 255.
  k.GLibExpandBitsToBytesRow(out, bits, 2, palette);
  EXPECT_EQ(out[0], 254);
  EXPECT_EQ(out[1], 255);
  k.GLibExpandNibblesToBytesRow(out, nib, 2, palette);
  EXPECT_EQ(out[1], 255 - 0x0B);
  k.GLibIndexToBytesRow(out, nib, 1, palette);
  EXPECT_EQ(out[0], 255 - 0xAB);
  uint32_t px[3];
  k.GLibExpandBitsToPixelsRow(px, bits, 2, palette);
  EXPECT_EQ(px[0], palette[1]);
  k.GLibExpandNibblesToPixelsRow(px, nib, 3, palette);
  EXPECT_EQ(px[2], palette[0xC]);
  k.GLibIndexToPixelsRow(px, nib, 2, palette);
  EXPECT_EQ(px[1], palette[0xCD]);
  const uint8_t grey[1] = {0x42};
  k.GLibGreyToPixelsRow(px, grey, 1);
  EXPECT_EQ(px[0], 0xFF424242u);
  const uint16_t v555[3] = {0x7FFF, 0x0421, 0x8000};
  // A 5-bit level of 1 gives 8 and 31 gives 255. The top bit of 0x8000 is ignored, giving opaque
  // black.
  k.GLib555ToPixelsRow(px, v555, 3);
  EXPECT_EQ(px[0], 0xFFFFFFFFu);
  EXPECT_EQ(px[1], 0xFF080808u);
  EXPECT_EQ(px[2], 0xFF000000u);
  k.GLib555ToGreyRow(out, v555, 3);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[2], 0);
  // BGR rows of every length up to 20 through both entries.
  std::mt19937 rng(2);
  auto bgr = RandomBytes(rng, 60);
  for (auto f : {k.GLibBgrToPixelsRow, k.GLibBgrToPixelsRow2}) {
    for (int n = 0; n <= 20; ++n) {
      // The input holds exactly 3n bytes. One extra output slot, set to 7, must survive each call.
      // Byte 3i is the lowest channel and byte 3i+2 the highest.
      std::vector<uint8_t> exact(bgr.begin(), bgr.begin() + 3 * n);  // no slack after the row
      std::vector<uint32_t> o(size_t(n) + 1, 7);
      f(o.data(), exact.data(), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(o[size_t(i)], Px(255, bgr[size_t(3 * i + 2)], bgr[size_t(3 * i + 1)], bgr[size_t(3 * i)]));
      ASSERT_EQ(o[size_t(n)], 7u);
    }
  }
  // The weights 19, 183 and 54 add up to 256, applied to bytes 0, 1 and 2 of the pixel.
  k.GLibBgrToGreyRow(out, bgr.data(), 1);
  EXPECT_EQ(out[0], (19 * bgr[0] + 183 * bgr[1] + 54 * bgr[2]) / 256);
}

TEST_P(ConvertKernels, DitherLevelsAndCube) {
  const GLibPixelKernels& k = GLibKernelTable;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Only three pixels are converted. Black and white must give the extreme codes at every one
      // of the 16 phases, and the cube index 251 for white.
      const uint32_t src[4] = {0, 0xFFFFFFFF, 0x00808080, 0};
      uint16_t v565[4], v555[4];
      uint8_t cube[4];
      k.GLibDitherTo565Row(v565, src, 3, x, y);
      k.GLibDitherTo555Row(v555, src, 3, x, y);
      k.GLibDitherToCubeRow(cube, src, 3, x, y);
      EXPECT_EQ(v565[0], 0);
      EXPECT_EQ(v565[1], 0xFFFF);
      EXPECT_EQ(v555[1], 0x7FFF);
      EXPECT_EQ(cube[0], 0);
      EXPECT_EQ(cube[1], 251);
      // 128 at the phase of pixel 2: 5-bit level 16 for thresholds 0 to 8, else 15.
      static const int M[4][4] = {{0, 12, 2, 14}, {8, 4, 10, 6}, {3, 15, 1, 13}, {11, 7, 9, 5}};
      const int c = (x + 2) & 3;
      EXPECT_EQ(v555[2] & 31, M[y][c] <= 8 ? 16 : 15);
      // The 6-bit field reads a 2x2 corner of M. For example, at x = 0 and y = 0: c = 2, M[0][2] =
      // 2 gives 16, and t6 = M[1][1] = 4 gives 32.
      const int t6 = M[(y + 1) & 1][(c + 1) & 1];
      EXPECT_EQ(v565[2] >> 5 & 63, t6 <= 9 ? 32 : 31);
    }
  }
}

// The fast dither groups four pixels and runs the column phase on past 3.
TEST(ConvertKernelsFast, DitherGroupsRunThePhaseOn) {
  Features f(kFast);
  std::vector<uint32_t> src(7, 0x00808080);
  for (int y = 0; y < 4; ++y) {
    std::vector<uint16_t> fastRow(7), portable(7);
    GLibKernelTable.GLibDitherTo555Row(fastRow.data(), src.data(), 7, 2, y);
    for (int i = 0; i < 7; ++i) {
      // Pixels 0 to 3 use column phases 2 to 5 without wrapping. For example, at y = 0 pixel 3
      // reads block 5, which lies in the next row of blocks. Pixels from 4 on wrap with (2 + i) &
      // 3.
      const int c = 2 + (i < 4 ? i : i - 4 + 0);
      const int block = i < 4 ? 4 * (y & 3) + c : 4 * (y & 3) + ((2 + i) & 3);
      // Blocks are 512 bytes apart. Entry 128 is the level for input 128 and fills all three 5-bit
      // fields.
      const uint8_t* t = &GLibDither16Table[0][0][0] + 512 * block;
      portable[size_t(i)] = uint16_t(t[128] << 10 | t[128] << 5 | t[128]);
    }
    EXPECT_EQ(fastRow, portable) << y;
  }
  // At x & 3 == 0 the groups never wrap: the portable result.
  std::vector<uint16_t> a(9), b(9);
  GLibKernelTable.GLibDitherTo565Row(a.data(), std::vector<uint32_t>(9, 0x00336699).data(), 9, 4, 1);
  {
    // Row a was made under the fast setting. This scope switches to portable only for b.
    Features p(kPortable);
    GLibKernelTable.GLibDitherTo565Row(b.data(), std::vector<uint32_t>(9, 0x00336699).data(), 9, 4, 1);
  }
  EXPECT_EQ(a, b);
}

TEST_P(ConvertKernels, ToneCurves) {
  const GLibPixelKernels& k = GLibKernelTable;
  uint8_t table[768];
  GLibToneCurveParams identity{1.0f, 0, 255, 1.0f, 0, 255, 1.0f, 0, 255};
  k.GLibBuildToneCurve(table, &identity);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i);
  // The first triple fills bytes 512 to 767 and the last fills 0 to 255. The exponent is 1 / gamma
  // and the output spans low to high: 64 at gamma 2 gives pow(64/255, 0.5) * 190 + 10, rounded.
  GLibToneCurveParams params{2.0f, 10, 200, 0.5f, 0, 255, 1.0f, 300, -50};
  k.GLibBuildToneCurve(table, &params);
  EXPECT_EQ(table[512 + 0], 10);
  EXPECT_EQ(table[512 + 255], 200);
  EXPECT_EQ(table[512 + 64], int(std::pow(64 / 255.0, 0.5) * 190 + 0.5 + 10));
  EXPECT_EQ(table[256 + 128], int(std::pow(128 / 255.0, 2.0) * 255 + 0.5));
  EXPECT_EQ(table[0], 255);    // 300.5 clamped
  EXPECT_EQ(table[255], 0);    // -49.5 truncated, clamped
  GLibToneCurveParams odd{0.0f, 0, 255, std::nanf(""), 0, 255, 1.0f, 0, 255};
  k.GLibBuildToneCurve(table, &odd);  // degenerate gammas give defined bytes
  EXPECT_EQ(table[512 + 255], 255);

  for (int i = 0; i < 256; ++i) {
    table[i] = uint8_t(255 - i);
    table[256 + i] = uint8_t(i / 2);
    table[512 + i] = uint8_t(i);
  }
  uint32_t p[2] = {0x00FFFFFF, 0x80102030};
  // Pixels of alpha 0 are left whole. For 0x80102030, byte 2 goes through the identity curve, byte
  // 1 (0x20) is halved to 0x10, and byte 0 (0x30) is inverted.
  k.GLibToneCurveRow(p, 2, table);
  EXPECT_EQ(p[0], 0x00FFFFFFu);
  EXPECT_EQ(p[1], Px(0x80, 0x10, 0x10, 255 - 0x30));
  // Premultiplied: 64 everywhere reads index 255 of each curve; alpha 0 keeps its colour.
  uint32_t q[4] = {0x40404040, 0x00123456, 0x01000001, 0};
  k.GLibToneCurvePremultipliedRow(q, 4, table);
  EXPECT_EQ(q[0], Px(0x40, 255 * 64 / 256, 127 * 64 / 256, 0));
  EXPECT_EQ(q[1], 0x00123456u);
  EXPECT_EQ(Ch(q[2], 0), table[127] * 1 / 256);
  EXPECT_EQ(q[3], 0u);
  // Channels above alpha keep their excess.
  uint32_t r = Px(100, 150, 0, 0);
  k.GLibToneCurvePremultipliedRow(&r, 1, table);
  // With alpha 100, channel 150 reads index 255 of the identity curve: 255 * 100 / 256 = 99, plus
  // the excess 50, gives 149.
  EXPECT_EQ(Ch(r, 2), 255 * 100 / 256 + 50);
}

TEST_P(ConvertKernels, CoverageMasks) {
  const GLibPixelKernels& k = GLibKernelTable;
  const uint8_t src[4] = {0, 10, 64, 200};
  uint8_t dst[4];
  // 1 << 18 acts as a factor of one and results are capped at 64, so 200 becomes 64.
  k.GLibScaleMaskRow(dst, src, 4, 1 << 18);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), (std::vector<uint8_t>{0, 10, 64, 64}));
  // A half-strength add: 10 + 5 = 15, while 64 + 32 and 64 + 100 stay capped at 64.
  k.GLibAddScaledMaskRow(dst, src, 4, 1 << 17);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), (std::vector<uint8_t>{0, 15, 64, 64}));

  // Radius 0, strength 256: a copy capped at 64.
  uint8_t out[3 * 4];
  const uint8_t mask[2 * 2] = {10, 64, 100, 0};
  // With the second-last argument (the radius) at 0, the 2x2 mask is copied into the top-left of a
  // 4-wide output. 100 is capped to 64 and every other byte is cleared.
  k.GLibSpreadMask(out, 4, 2, 3, mask, 2, 2, 2, 0, 256);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 12), (std::vector<uint8_t>{10, 64, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0}));
  // A negative radius only clears.
  for (auto& b : out) b = 9;
  k.GLibSpreadMask(out, 4, 2, 3, mask, 2, 2, 2, -1, 256);
  for (uint8_t b : out) EXPECT_EQ(b, 0);
  // Radius 1 around a single full pixel: a cone inside a margin of one.
  uint8_t cone[3 * 3];
  const uint8_t dot[1] = {64};
  k.GLibSpreadMask(cone, 3, 3, 3, dot, 1, 1, 1, 1, 256);
  // The centre is highest, edge pixels are equal and at least as high as corners, and corners are
  // still non-zero.
  EXPECT_GT(cone[4], cone[1]);
  EXPECT_GE(cone[1], cone[0]);
  EXPECT_EQ(cone[1], cone[3]);
  EXPECT_GT(cone[0], 0);
}

// Each setting runs as its own instance, named by SettingName.
INSTANTIATE_TEST_SUITE_P(Settings, ConvertKernels, ::testing::Values(kPortable, kFast),
                         [](const auto& info) { return std::string(SettingName(info.param)); });

}  // namespace
