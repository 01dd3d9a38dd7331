// IGBg::Blt and the row drivers under it.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/core/glib_log.h"
#include "engine/surface/glib_bilinear_blit.h"
#include "engine/surface/glib_row_drivers.h"
#include "engine/surface/tests/surface_test_util.h"
#include "platform/message_box.h"

using namespace surface_test;

namespace {

// Copies v into all four bytes, e.g. 200 gives 0xC8C8C8C8, so even the alpha byte of a plain
// source carries the grey.
uint32_t Grey(int v) { return uint32_t(v) * 0x01010101u; }

// About a quarter of the pixels are forced opaque and a quarter transparent, so the alpha 255 and
// alpha 0 paths run often. When both happen, the clearing comes last and alpha ends at 0.
std::vector<uint32_t> RandomPixels(std::mt19937& rng, size_t n) {
  std::vector<uint32_t> v(n);
  for (auto& p : v) {
    p = uint32_t(rng());
    if (rng() % 4 == 0) p |= 0xFF000000u;
    if (rng() % 4 == 0) p &= 0x00FFFFFFu;
  }
  return v;
}

// The pixels are copied in one run from GetBits, which relies on rows of w pixels lying back to
// back.
ref_ptr<IGBg> RandomBg(std::mt19937& rng, int w, int h, bool alpha) {
  ref_ptr<IGBg> bg = MakeBg(w, h, alpha);
  const auto px = RandomPixels(rng, size_t(w) * h);
  std::copy(px.begin(), px.end(), bg->GetBits());
  return bg;
}

TEST(BltTest, OntoAlphaDestinationUsesTheOverOperator) {
  // Alpha 128 at opacity 255 onto transparent: the source colour with alpha 128.
  ref_ptr<IGBg> src = MakeBgFrom(1, 1, true, {Argb(128, 200, 100, 50)});
  ref_ptr<IGBg> dst = MakeBg(1, 1, true);
  dst->Blt(src.Get(), 0, 0, 255, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(At(dst.Get(), 0, 0), Argb(128, 200, 100, 50));

  // At opacity 128 onto opaque white: ea = 64, da = 191, ws = 64, wd = 191.
  dst->Fill(0xFFFFFFFFu, nullptr);
  dst->Blt(src.Get(), 0, 0, 128, nullptr, nullptr, nullptr, 0);
  // Byte 0 is the lowest byte, blue, so the array runs blue, green, red. For red: 200 * 64 / 255 =
  // 50, plus 191 from the white gives 241.
  const int expect[3] = {50 * 64 / 255 + 191, 100 * 64 / 255 + 191, 200 * 64 / 255 + 191};
  const uint32_t got = At(dst.Get(), 0, 0);
  EXPECT_EQ(Byte(got, 3), 255);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Byte(got, i), expect[i]);

  // A source without alpha at opacity below 255 is laid over with a = opacity.
  ref_ptr<IGBg> x = MakeBgFrom(1, 1, false, {Argb(0, 0, 0, 0)});
  // The destination is transparent white and the plain source is black with a zero alpha byte.
  // Type 7 at 255 leaves opaque black, so that zero byte is not carried into the result.
  dst->Fill(Argb(0, 255, 255, 255), nullptr);
  dst->Blt(x.Get(), 0, 0, 255, nullptr, nullptr, nullptr, 7);
  EXPECT_EQ(At(dst.Get(), 0, 0), 0xFF000000u);
}

// An opacity of 256 is outside 0 to 255. Both it and type 5 still return S_OK on a plain
// destination but leave its pixels as they were.
TEST(BltTest, OpacityLowByteAndTypes) {
  ref_ptr<IGBg> src = MakeBg(2, 2, true, 0xFF102030u);
  ref_ptr<IGBg> plain = MakeBg(2, 2, false, 0x00FFFFFFu);
  ref_ptr<IGBg> alpha = MakeBg(2, 2, true, 0x00FFFFFFu);
  EXPECT_EQ(plain->Blt(src.Get(), 0, 0, 256, nullptr, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(plain->Blt(src.Get(), 0, 0, 255, nullptr, nullptr, nullptr, 5), S_OK);
  EXPECT_EQ(At(plain.Get(), 1, 1), 0x00FFFFFFu) << "opacity 256 and type 5 draw nothing without alpha";
  alpha->Blt(src.Get(), 0, 0, 255, nullptr, nullptr, nullptr, 5);
  EXPECT_EQ(At(alpha.Get(), 1, 1), 0xFF102030u) << "type 5 composites like type 0 onto alpha";
}

TEST(BltTest, NullSourceIsFatal) {
  // The echo is turned off so the headless message box raised on the way to the handler prints
  // nothing.
  platform::SetHeadlessMessageBoxEcho(false);
  // The handler throws the message text, so the test can catch it instead of the run ending; a
  // fall-through return is reported by ADD_FAILURE.
  GLibSetFatalErrorHandler([](const std::string& text) { throw text; });
  ref_ptr<IGBg> dst = MakeBg(2, 2, false);
  try {
    dst->Blt(nullptr, 0, 0, 255, nullptr, nullptr, nullptr, 0);
    ADD_FAILURE() << "returned";
  } catch (const std::string& text) {
    // The expected message is compared byte for byte, so any change to its text breaks this line.
    EXPECT_EQ(text, "GLibBg::Blt \x83\x5c\x81\x5b\x83\x58\x89\xe6\x91\x9c\x82\xaa\x8e\x77\x92\xe8\x82\xb3\x82\xea"
                    "\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1");
  }
  // A null handler puts back the default. Clearing the recorded boxes keeps later tests from
  // seeing this one.
  GLibSetFatalErrorHandler(nullptr);
  platform::ClearHeadlessMessageBoxes();
  platform::SetHeadlessMessageBoxEcho(true);
}

TEST(BltTest, WholePixelSteppingOfScaledBlits) {
  // Destination with alpha, source without: each pixel takes the stepped source pixel.
  struct Case {
    int srcW, dstW;
    std::vector<int> columns;
  };
  // The expected columns are what the stepping yields. Going 2 to 4 repeats column 0 three times
  // before column 1, rather than splitting them 0, 0, 1, 1. Going 4 to 2 takes columns 0 and 2.
  for (const Case& c : {Case{2, 4, {0, 0, 0, 1}}, Case{4, 2, {0, 2}}, Case{3, 3, {0, 1, 2}}}) {
    ref_ptr<IGBg> src = MakeBg(c.srcW, 1, false);
    // Values start at 1 so that source column 0 cannot be confused with the destination's zero,
    // and alpha 0xFF appears in each drawn pixel.
    for (int i = 0; i < c.srcW; ++i) src->GetBits()[i] = uint32_t(i + 1);
    ref_ptr<IGBg> dst = MakeBg(c.dstW, 1, true);
    const SIZE size{c.dstW, 1};
    dst->Blt(src.Get(), 0, 0, 255, nullptr, &size, nullptr, 0);
    for (int i = 0; i < c.dstW; ++i) EXPECT_EQ(At(dst.Get(), i, 0), 0xFF000000u | uint32_t(c.columns[i] + 1));
  }
}

// Scaled blits onto a plain destination (a copy at 255, a blend below) take
// the pixels the whole-pixel walk gives, rows repeated or not, clipped or not.
TEST(BltTest, ScaledPlainBlitsFollowTheWholePixelWalk) {
  std::mt19937 rng(11);
  const RECT clip{3, 2, 21, 15};
  for (const SIZE size : {SIZE{24, 18}, SIZE{5, 4}, SIZE{11, 7}, SIZE{7, 13}, SIZE{24, 1}}) {
    for (int o : {255, 160}) {
      for (const RECT* c : {static_cast<const RECT*>(nullptr), &clip}) {
        ref_ptr<IGBg> src = RandomBg(rng, 8, 6, false);
        ref_ptr<IGBg> dst = RandomBg(rng, 24, 18, false);
        // The expected image starts as a copy of the destination, and the reference walk writes
        // into it through its own row pointers.
        std::vector<uint32_t> expected = Pixels(dst.Get());
        GLibBltGeometry g{};
        std::vector<uint32_t*> lines(18);
        for (int y = 0; y < 18; ++y) lines[size_t(y)] = expected.data() + y * 24;
        // The arguments match the real blit below: a 24×18 destination, an 8×6 source, drawn at
        // (1, 0). If setup refuses, nothing is drawn and the expected image stays a plain copy.
        if (GLibSetupBlt(g, 24, 18, 8, 6, 1, 0, nullptr, &size, c)) {
          GLibWalkBlt(g, lines.data(), src->GetLines(),
                      [o](uint32_t& d, uint32_t s) { d = o == 255 ? s : GLibLerp2(d, s, o); });
        }
        dst->Blt(src.Get(), 1, 0, o, nullptr, &size, c, 0);
        ASSERT_EQ(Pixels(dst.Get()), expected) << size.cx << "x" << size.cy << " opacity " << o;
      }
    }
  }
}

TEST(BltTest, ClipShiftsTheScaledSourceStart) {
  // 2 -> 4 with the first two destination columns clipped away keeps the
  // columns the unclipped blit gives there.
  ref_ptr<IGBg> src = MakeBgFrom(2, 1, false, {1, 2});
  ref_ptr<IGBg> dst = MakeBg(4, 1, true);
  const SIZE size{4, 1};
  const RECT clip{2, 0, 4, 1};
  dst->Blt(src.Get(), 0, 0, 255, nullptr, &size, &clip, 0);
  EXPECT_EQ(Pixels(dst.Get()), (std::vector<uint32_t>{0, 0, 0xFF000001u, 0xFF000002u}));
}

// A clip only cuts a scaled blit: inside it, every pixel is the one the
// whole blit gives, wherever the clip starts (a sprite redrawn in part, or
// band by band, shows no seam), also along an axis that is not scaled or
// shrunk by a whole factor.
TEST(BltTest, ClippedScaledBlitsSampleAsTheWholeBlit) {
  std::mt19937 rng(5);
  ref_ptr<IGBg> src = RandomBg(rng, 8, 6, true);
  for (const SIZE size : {SIZE{16, 12}, SIZE{24, 18}, SIZE{11, 7}, SIZE{5, 4}, SIZE{7, 13}, SIZE{20, 15}, SIZE{8, 11},
                          SIZE{13, 6}, SIZE{4, 3}}) {
    ref_ptr<IGBg> whole = MakeBg(30, 30, false);
    whole->Blt(src.Get(), 2, 3, 255, nullptr, &size, nullptr, 0);
    // k moves the clip's top-left corner inward one pixel at a time, along the longer side of the
    // scaled picture.
    for (int k = 0; k < std::max(size.cx, size.cy); ++k) {
      // The min keeps the corner inside the scaled area. For size 5×4 at k = 4, left is 2 + 4 = 6
      // and top is 3 + 3 = 6.
      const RECT clip{2 + std::min<int>(k, size.cx - 1), 3 + std::min<int>(k, size.cy - 1), 30, 30};
      ref_ptr<IGBg> cut = MakeBg(30, 30, false);
      cut->Blt(src.Get(), 2, 3, 255, nullptr, &size, &clip, 0);
      // Only the area from the clip's corner onward is compared; the rest of the cut surface is
      // expected to stay empty.
      for (int y = clip.top; y < 30; ++y) {
        for (int x = clip.left; x < 30; ++x) {
          ASSERT_EQ(At(cut.Get(), x, y), At(whole.Get(), x, y))
              << size.cx << "x" << size.cy << " clipped from " << clip.left << "," << clip.top << " at " << x << ","
              << y;
        }
      }
    }
  }
}

TEST(BltTest, AlphaBlendOntoPlainDestination) {
  ref_ptr<IGBg> src = MakeBgFrom(1, 1, true, {Argb(128, 255, 255, 255)});
  ref_ptr<IGBg> dst = MakeBg(1, 1, false, 0x00FFFFFFu);
  dst->Blt(src.Get(), 0, 0, 255, nullptr, nullptr, nullptr, 0);
  // With o = 255, ws = a = 128 and wd = 256 - 128 = 128. Each byte is (255 * 128 >> 8) * 2 = 254,
  // and the alpha byte is written as 0.
  EXPECT_EQ(At(dst.Get(), 0, 0), 0x00FEFEFEu);

  // Opacity: ws = floor(a * o / 256), wd = 255 - ws; a = 255 uses o itself.
  ref_ptr<IGBg> s2 = MakeBgFrom(2, 1, true, {Argb(255, 200, 0, 0), Argb(100, 200, 0, 0)});
  ref_ptr<IGBg> d2 = MakeBg(2, 1, false, 0x00000080u);
  d2->Blt(s2.Get(), 0, 0, 100, nullptr, nullptr, nullptr, 0);
  // ws1 = 10000 / 256 = 39. The opaque pixel uses ws = o = 100 and wd = 155: red 200 * 100 / 256 =
  // 78 and blue 128 * 155 / 256 = 77.
  const int ws1 = 100 * 100 / 256;
  EXPECT_EQ(At(d2.Get(), 0, 0), uint32_t((200 * 100 / 256) << 16 | (128 * 155 / 256)));
  EXPECT_EQ(At(d2.Get(), 1, 0), uint32_t((200 * ws1 / 256) << 16 | (128 * (255 - ws1) / 256)));

  // Without source alpha: whole pixels at 255, d + 2 * floor((s - d) * o / 512) below.
  ref_ptr<IGBg> x = MakeBgFrom(2, 1, false, {0x11223344u, 0x00000000u});
  ref_ptr<IGBg> d3 = MakeBg(2, 1, false, 0x01010101u);
  d3->Blt(x.Get(), 0, 0, 255, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(At(d3.Get(), 0, 0), 0x11223344u);
  d3->Fill(0x01010101u, nullptr);
  d3->Blt(x.Get(), 0, 0, 254, nullptr, nullptr, nullptr, 0);
  // At 254, 0 over 1 gives 1 + 2 * floor(-254 / 512) = 1 - 2 = -1. That is clamped to 0.
  EXPECT_EQ(At(d3.Get(), 1, 0), 0u) << "clamped at 0";
}

// Types 0 and 1 onto a plain destination, per the pixel rules: ws and wd
// from the source alpha a and the opacity o (the additive colour is white).
uint32_t PlainBlendRule(uint32_t s, uint32_t d, int o, int type, bool srcAlpha) {
  const int a = srcAlpha ? int(s >> 24) : 255;
  // A transparent source pixel leaves the destination exactly as it was.
  if (a == 0) return d;
  // Only type 0 with an opaque pixel at opacity 255 copies the source whole, alpha byte included.
  if (type == 0 && a == 255 && (o == 255 || !srcAlpha)) {
    if (o == 255) return s;
  }
  int ws, wd;
  if (type == 0) {
    if (!srcAlpha) {
      uint32_t out = 0;
      for (int k = 0; k < 4; ++k) {
        // The shift floors negative differences toward minus infinity. For example, d = 10, s = 0,
        // o = 160 gives 10 + 2 * (-4) = 2. All four bytes go through this rule and are clamped.
        const int v = Byte(d, k) + 2 * (((Byte(s, k) - Byte(d, k)) * o) >> 9);
        out |= uint32_t(std::clamp(v, 0, 255)) << (8 * k);
      }
      return out;
    }
    // At opacity 255, ws = a and wd = 256 - a. Below 255, ws = a * o >> 8 (or o itself when a =
    // 255) and wd = 255 - ws. For example, a = 128 and o = 160 give ws = 80 and wd = 175.
    ws = a < 255 ? (a * o) >> 8 : o;
    if (o == 255) ws = a;
    wd = o == 255 ? 256 - a : 255 - ws;
  } else {
    ws = a < 255 ? (a * o) >> 8 : o;
    // With wd = 255 the destination is scaled by 255/256, which drops a byte by at most one, as
    // 100 becomes 99 in AdditiveBlit.
    wd = 255;
  }
  // Only the three colour bytes are built, so the result's alpha byte is 0. The min saturates
  // additive sums at 255.
  uint32_t out = 0;
  for (int k = 0; k < 3; ++k) {
    const int v = ((Byte(s, k) * ws) >> 8) + ((Byte(d, k) * wd) >> 8);
    out |= uint32_t(std::min(255, v)) << (8 * k);
  }
  return out;
}

TEST(BltTest, PlainDestinationRowsMatchThePixelRules) {
  // Rows of every length through the four-pixel paths and their tails.
  std::mt19937 rng(7);
  for (int type : {0, 1}) {
    for (bool srcAlpha : {true, false}) {
      for (int o : {255, 160, 1}) {
        // Widths 1 to 11 cover whole groups of four pixels with tails of 0 to 3 pixels.
        for (int w = 1; w <= 11; ++w) {
          ref_ptr<IGBg> src = RandomBg(rng, w, 3, srcAlpha);
          ref_ptr<IGBg> dst = RandomBg(rng, w, 3, false);
          const auto before = Pixels(dst.Get());
          dst->Blt(src.Get(), 0, 0, o, nullptr, nullptr, nullptr, type);
          for (int i = 0; i < w * 3; ++i) {
            const uint32_t e = PlainBlendRule(src->GetBits()[i], before[size_t(i)], o, type, srcAlpha);
            ASSERT_EQ(dst->GetBits()[i], e) << "type " << type << " alpha " << srcAlpha << " o " << o << " w " << w
                                            << " pixel " << i;
          }
        }
      }
    }
  }
}

// The table builds are counted globally, so the test compares against a base. That base is taken
// after opacity 99 has been used once, so only opacity 100 and then 101 can add builds.
TEST(BltTest, AlphaBlendWeightTablesAreCachedByOpacity) {
  ref_ptr<IGBg> src = MakeBg(1, 1, true, 0x80FFFFFFu);
  ref_ptr<IGBg> dst = MakeBg(1, 1, false);
  dst->Blt(src.Get(), 0, 0, 99, nullptr, nullptr, nullptr, 0);
  const int base = GLibAlphaBlendTableBuilds();
  dst->Blt(src.Get(), 0, 0, 100, nullptr, nullptr, nullptr, 0);
  dst->Blt(src.Get(), 0, 0, 100, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(GLibAlphaBlendTableBuilds(), base + 1);
  dst->Blt(src.Get(), 0, 0, 101, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(GLibAlphaBlendTableBuilds(), base + 2);
}

TEST(BltTest, AdditiveBlit) {
  ref_ptr<IGBg> src = MakeBgFrom(2, 1, false, {0x00000000u, 0x00FFFFFFu});
  ref_ptr<IGBg> dst = MakeBgFrom(2, 1, false, {0x00646464u, 0x00C8C8C8u});
  dst->Blt(src.Get(), 0, 0, 255, nullptr, nullptr, nullptr, 1);
  // 100 * 255 >> 8 = 99: the zero source adds nothing, and the destination loses one step. White
  // plus 200 saturates.
  EXPECT_EQ(At(dst.Get(), 0, 0), 0x00636363u) << "100 becomes 99";
  EXPECT_EQ(At(dst.Get(), 1, 0), 0x00FFFFFFu);

  // With source alpha: ws = floor(a * o / 256), wd = 255 (the colour is white).
  ref_ptr<IGBg> sa = MakeBgFrom(2, 1, true, {Argb(0, 255, 255, 255), Argb(128, 200, 200, 200)});
  ref_ptr<IGBg> d2 = MakeBg(2, 1, false, 0x00101010u);
  d2->Blt(sa.Get(), 0, 0, 200, nullptr, nullptr, nullptr, 1);
  EXPECT_EQ(At(d2.Get(), 0, 0), 0x00101010u);
  // ws = 100. The second pixel is 200 * 100 / 256 = 78 plus 16 * 255 / 256 = 15, giving 93 per
  // byte. The mask drops the alpha byte, which is not written.
  const int ws = 128 * 200 / 256;
  EXPECT_EQ(At(d2.Get(), 1, 0), Grey(200 * ws / 256 + 16 * 255 / 256) & 0x00FFFFFFu);
}

TEST(BltTest, BilinearEqualSizesIsTypeZero) {
  std::mt19937 rng(3);
  for (bool srcAlpha : {false, true}) {
    for (int o : {255, 77}) {
      ref_ptr<IGBg> src = RandomBg(rng, 9, 5, srcAlpha);
      ref_ptr<IGBg> a = RandomBg(rng, 12, 8, false);
      ref_ptr<IGBg> b = MakeBg(12, 8, false);
      // b starts as an exact copy of a, so any difference comes from the blit types alone.
      b->Copy(a.Get());
      const SIZE size{9, 5};
      a->Blt(src.Get(), 2, 1, o, nullptr, &size, nullptr, 2);
      b->Blt(src.Get(), 2, 1, o, nullptr, &size, nullptr, 0);
      EXPECT_EQ(Pixels(a.Get()), Pixels(b.Get())) << srcAlpha << " " << o;
    }
  }
}

TEST(BltTest, BilinearTwoByTwoToFourByFour) {
  // Grey levels in all four bytes of a source without alpha.
  ref_ptr<IGBg> src = MakeBgFrom(2, 2, false, {Grey(0), Grey(200), Grey(100), Grey(40)});
  ref_ptr<IGBg> dst = MakeBg(4, 4, false);
  dst->Blt(src.Get(), 0, 0, 255, nullptr, nullptr, nullptr, 2);
  // First pixel halfway (wx = wy = 128); rows whose upper sample row is the
  // last source row show that row unblended.
  const int expect[4][4] = {{84, 120, 120, 120}, {70, 40, 40, 40}, {70, 40, 40, 40}, {70, 40, 40, 40}};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(At(dst.Get(), x, y), Grey(expect[y][x])) << x << "," << y;
  }
}

TEST(BltTest, BilinearWithOpacityAndAlphaStaysInsideTheSource) {
  // Mirrored and clipped bilinear blits read only inside the source (ASan).
  std::mt19937 rng(11);
  ref_ptr<IGBg> src = RandomBg(rng, 5, 4, true);
  ref_ptr<IGBg> dst = RandomBg(rng, 16, 16, false);
  for (int o : {255, 128}) {
    const SIZE grow{13, 11}, mirror{-13, -11};
    const RECT clip{1, 2, 15, 14};
    dst->Blt(src.Get(), 0, 0, o, nullptr, &grow, nullptr, 2);
    // A negative size mirrors the picture; drawn at (14, 13) and clipped, it ends inside the
    // destination.
    dst->Blt(src.Get(), 14, 13, o, nullptr, &mirror, &clip, 2);
  }
  SUCCEED();
}

TEST(BltTest, OverlayBlitTakesTheDestinationSize) {
  ref_ptr<IGBg> src = MakeBg(2, 2, true, 0xFFFFFFFFu);
  ref_ptr<IGBg> dst = MakeBg(4, 4, false, 0x00808080u);
  // Type 14 draws nothing when the 2×2 source differs from the 4×4 destination; the same-sized
  // source below does draw.
  dst->Blt(src.Get(), 0, 0, 255, nullptr, nullptr, nullptr, 14);
  EXPECT_EQ(At(dst.Get(), 0, 0), 0x00808080u) << "scaled overlay draws nothing";
  ref_ptr<IGBg> same = MakeBg(4, 4, true, 0xFFFFFFFFu);
  dst->Blt(same.Get(), 0, 0, 255, nullptr, nullptr, nullptr, 14);
  EXPECT_NE(At(dst.Get(), 3, 3), 0x00808080u);
}

TEST(BltTest, RectanglesOutsideTheirSurfacesAreCut) {
  ref_ptr<IGBg> src = MakeBgFrom(2, 1, false, {1, 2});
  ref_ptr<IGBg> dst = MakeBg(4, 1, true);
  const RECT beyond{-1, 0, 3, 1};
  // The rectangle is cut to the source's columns 0 and 1. Its column -1 still moves the drawing
  // one place right, so source column 0 lands at destination 1.
  dst->Blt(src.Get(), 0, 0, 255, &beyond, nullptr, nullptr, 0);
  EXPECT_EQ(Pixels(dst.Get()), (std::vector<uint32_t>{0, 0xFF000001u, 0xFF000002u, 0}));
  const RECT bigClip{-5, -5, 50, 50};
  // Only destination column 3 is inside the surface, so the huge clip leaves just source column 0
  // drawn there.
  dst->Blt(src.Get(), 3, 0, 255, nullptr, nullptr, &bigClip, 0);
  EXPECT_EQ(At(dst.Get(), 3, 0), 0xFF000001u);
}

// ---- Row drivers.

GLibSurfaceDesc Desc(IGBg* bg) { return GLibDescOf(bg); }

TEST(RowDriverTest, BlendRowsClipsAndCopies) {
  ref_ptr<IGBg> src = MakeBg(20, 1, false);
  for (int i = 0; i < 20; ++i) src->GetBits()[i] = 0xAB000000u | uint32_t(i);
  ref_ptr<IGBg> dst = MakeBg(8, 1, false, 0x12345678u);
  const GLibSurfaceDesc d = Desc(dst.Get()), s = Desc(src.Get());
  // With opacity 0 the driver returns false and writes nothing.
  EXPECT_FALSE(GLibBlendRows(d, 0, 0, &s, 0, 0, 20, 1, 0, 0, 0));
  EXPECT_EQ(At(dst.Get(), 0, 0), 0x12345678u);
  // x = -10: the first ten source columns are skipped; bytes copied, alpha included.
  EXPECT_TRUE(GLibBlendRows(d, -10, 0, &s, 0, 0, 20, 1, 0, 255, 0));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(At(dst.Get(), i, 0), 0xAB000000u | uint32_t(10 + i));
  dst->Fill(0x12345678u, nullptr);
  for (uint32_t mode : {13u, 40u}) {
    // Modes 13 and 40 at type 1 report success but leave the destination as it was.
    EXPECT_TRUE(GLibBlendRows(d, 0, 0, &s, 0, 0, 20, 1, mode, 200, 1));
    EXPECT_EQ(At(dst.Get(), 0, 0), 0x12345678u);
  }
}

TEST(RowDriverTest, CopyRowsOverlapsOnOneSurface) {
  ref_ptr<IGBg> bg = MakeBg(2, 4, false);
  for (int i = 0; i < 8; ++i) bg->GetBits()[i] = uint32_t(i);
  const GLibSurfaceDesc d = Desc(bg.Get());
  // Rows 0 to 2 move down one row on the same surface. The result {0,1,0,1,2,3,4,5} shows each row
  // read before it is overwritten, with no smear of row 0.
  EXPECT_TRUE(GLibCopyRows(d, 0, 1, &d, 0, 0, 2, 3, 3));
  EXPECT_EQ(Pixels(bg.Get()), (std::vector<uint32_t>{0, 1, 0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(GLibCopyRows(d, 0, 0, &d, 0, 0, 2, 1, 9)) << "unknown types copy nothing";
}

// Nearest copy that the tests install in place of the stretch kernels.
void NearestCopy(uint32_t* dst, int count, const uint32_t* src, int32_t x, int32_t step) {
  for (int i = 0; i < count; ++i, x += step) dst[i] = src[x >> 16];
}

TEST(RowDriverTest, StretchStepsAndMirrors) {
  GLibEnsurePixelPipeline();
  // The real kernel is saved and put back at the end, so results depend only on the driver's
  // stepping and later tests get the real kernel.
  const GLibStretchKernel saved = GLibKernelTable.Stretch0D;
  GLibKernelTable.Stretch0D = NearestCopy;
  ref_ptr<IGBg> src = MakeBgFrom(2, 1, false, {10, 11});
  ref_ptr<IGBg> dst = MakeBg(4, 1, false);
  const GLibSurfaceDesc d = Desc(dst.Get()), s = Desc(src.Get());
  const RECT clip{0, 0, 4, 1};
  EXPECT_TRUE(GLibStretchBlendRows(d, clip, RECT{0, 0, 4, 1}, &s, RECT{0, 0, 2, 1}, 0, 255, 0, 0));
  EXPECT_EQ(Pixels(dst.Get()), (std::vector<uint32_t>{10, 10, 11, 11}));
  // A destination rectangle given right to left (4 to 0) draws the row mirrored.
  EXPECT_TRUE(GLibStretchBlendRows(d, clip, RECT{4, 0, 0, 1}, &s, RECT{0, 0, 2, 1}, 0, 255, 0, 0));
  EXPECT_EQ(Pixels(dst.Get()), (std::vector<uint32_t>{11, 11, 10, 10}));
  EXPECT_TRUE(GLibStretchBlendRows(d, clip, RECT{0, 0, 4, 1}, &s, RECT{2, 0, 0, 1}, 0, 255, 0, 0));
  EXPECT_EQ(Pixels(dst.Get()), (std::vector<uint32_t>{11, 11, 10, 10})) << "a reversed source mirrors too";
  // A clip that starts inside keeps the unclipped columns.
  dst->Fill(0, nullptr);
  // Column 0 is clipped away. Columns 1 to 3 keep the 10, 11, 11 that the unclipped blit gives
  // there.
  EXPECT_TRUE(GLibStretchBlendRows(d, RECT{1, 0, 4, 1}, RECT{0, 0, 4, 1}, &s, RECT{0, 0, 2, 1}, 0, 255, 0, 0));
  EXPECT_EQ(Pixels(dst.Get()), (std::vector<uint32_t>{0, 10, 11, 11}));
  GLibKernelTable.Stretch0D = saved;
}

// Smoothed stand-in: records where it was called and marks its pixels.
int g_smoothCount = -1;
int32_t g_smoothX = 0, g_smoothStep = 0;
int g_smoothWeight = -1;
void RecordSmooth(uint32_t* dst, int count, const uint32_t*, const uint32_t*, int w, int32_t x, int32_t step) {
  g_smoothCount = count;
  g_smoothX = x;
  g_smoothStep = step;
  g_smoothWeight = w;
  for (int i = 0; i < count; ++i) dst[i] = 0xEEEEEEEEu;
}
// Same recording for the form with an extra int, which it ignores.
void RecordSmoothOp(uint32_t* dst, int count, const uint32_t* r0, const uint32_t* r1, int w, int32_t x, int32_t step,
                    int) {
  RecordSmooth(dst, count, r0, r1, w, x, step);
}

TEST(RowDriverTest, SmoothedStretchCentresAndWritesEdges) {
  GLibEnsurePixelPipeline();
  const GLibStretchSmoothKernel saved = GLibKernelTable.Stretch0DSmooth;
  const GLibStretchSmoothKernelOp savedOp = GLibKernelTable.Stretch0BSmooth;
  GLibKernelTable.Stretch0DSmooth = RecordSmooth;
  GLibKernelTable.Stretch0BSmooth = RecordSmoothOp;
  ref_ptr<IGBg> src = MakeBgFrom(2, 1, false, {0x10203040u, 0x50607080u});
  ref_ptr<IGBg> dst = MakeBg(4, 1, false, 0x00000000u);
  const GLibSurfaceDesc d = GLibDescOf(dst.Get()), s = GLibDescOf(src.Get());
  const RECT clip{0, 0, 4, 1};
  // 2 -> 4: x0 is centred to -0x4000; the first pixel lies left of column 0
  // and the last at or beyond column 1: both take the edge colours.
  EXPECT_TRUE(GLibStretchBlendRows(d, clip, RECT{0, 0, 4, 1}, &s, RECT{0, 0, 2, 1}, 0, 255, 0, 1));
  EXPECT_EQ(Pixels(dst.Get()), (std::vector<uint32_t>{0x10203040u, 0xEEEEEEEEu, 0xEEEEEEEEu, 0x50607080u}));
  EXPECT_EQ(g_smoothCount, 2);
  // 0x4000 is the centred start -0x4000 plus one step of 0x8000, half a source pixel per
  // destination pixel. This is where the first interior pixel samples.
  EXPECT_EQ(g_smoothX, 0x4000);
  EXPECT_EQ(g_smoothStep, 0x8000);
  // A one-row source leaves no vertical blend, so the row weight is 0.
  EXPECT_EQ(g_smoothWeight, 0);
  // With an opacity the edge colour is mixed in on all four bytes.
  dst->Fill(0x00000000u, nullptr);
  EXPECT_TRUE(GLibStretchBlendRows(d, clip, RECT{0, 0, 4, 1}, &s, RECT{0, 0, 2, 1}, 0, 128, 0, 1));
  // With a zero destination at 128 each byte of the edge colour is halved, alpha included:
  // 0x10203040 gives 0x08101820.
  EXPECT_EQ(At(dst.Get(), 0, 0), 0x08101820u);
  EXPECT_EQ(At(dst.Get(), 3, 0), 0x28303840u);
  GLibKernelTable.Stretch0DSmooth = saved;
  GLibKernelTable.Stretch0BSmooth = savedOp;
}

TEST(RowDriverTest, StretchOfEqualSizesIsBlendRows) {
  std::mt19937 rng(5);
  ref_ptr<IGBg> src = RandomBg(rng, 100, 100, true);
  ref_ptr<IGBg> a = RandomBg(rng, 120, 110, true);
  ref_ptr<IGBg> b = MakeBg(120, 110, true);
  b->Copy(a.Get());
  const GLibSurfaceDesc da = Desc(a.Get()), db = Desc(b.Get()), s = Desc(src.Get());
  const RECT clip{5, 5, 110, 100};
  // The destination rectangle is the source's own size moved down 3. The clip's corner (5, 5)
  // therefore maps to source (5, 2) with 97 rows left, the same region as the unscaled call below.
  EXPECT_TRUE(GLibStretchBlendRows(da, clip, RECT{0, 3, 100, 103}, &s, RECT{0, 0, 100, 100}, 21, 200, 1, 0));
  EXPECT_TRUE(GLibBlendRows(db, 5, 5, &s, 5, 2, 100, 97, 21, 200, 1));
  EXPECT_EQ(Pixels(a.Get()), Pixels(b.Get()));
  // Mode 21 has no scaled form.
  const auto before = Pixels(a.Get());
  // Scaling 100 to 200 in mode 21 still returns true, but the surface must come out unchanged.
  EXPECT_TRUE(GLibStretchBlendRows(da, clip, RECT{0, 0, 200, 200}, &s, RECT{0, 0, 100, 100}, 21, 255, 1, 0));
  EXPECT_EQ(Pixels(a.Get()), before);
}

// ---- Blend mode 21.

// Reference results of one pixel: the portable rule and the fast rule.
uint32_t OverlayPortable(uint32_t d, uint32_t s, int opacity, bool keepAlpha) {
  const int a = opacity == 255 ? int(s >> 24) : (opacity * int(s >> 24)) >> 8;
  uint32_t out = keepAlpha ? (d & 0xFF000000u) : 0u;
  for (int i = 0; i < 3; ++i) {
    const int dc = Byte(d, i), sc = Byte(s, i);
    const int r = dc < 128 ? 2 * sc * dc / 255 : 255 - 2 * (255 - sc) * (255 - dc) / 255;
    out |= uint32_t(dc + (((r - dc) * a) >> 8)) << (8 * i);
  }
  return out;
}

// The fast rule uses half the alpha (s >> 25, 0 to 127) and divides by 128 instead of 255. When
// the alpha is not kept it also runs the alpha lane, clamped.
uint32_t OverlayFast(uint32_t d, uint32_t s, int opacity, bool keepAlpha) {
  const int half = int(s >> 25);
  const int w = opacity == 255 ? half : (half * opacity) >> 8;
  uint32_t out = keepAlpha ? (d & 0xFF000000u) : 0u;
  for (int i = 0; i < (keepAlpha ? 3 : 4); ++i) {
    const int dc = Byte(d, i), sc = Byte(s, i);
    const int r = dc < 128 ? sc * dc / 128 : 2 * sc + 2 * dc - 255 - sc * dc / 128;
    out |= uint32_t(std::clamp(dc + (((r - dc) * w) >> 7), 0, 255)) << (8 * i);
  }
  return out;
}

// The parameter is the CPU feature word given to GLibScopedCpuFeatures: 0 selects the portable
// rule, anything else the fast one.
class OverlayTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(OverlayTest, EveryEntryFollowsItsRule) {
  GLibScopedCpuFeatures features(GetParam());
  const bool fast = GetParam() != 0;
  std::mt19937 rng(21);
  // Mode 21 sits at index 21 - 16 = 5 of the table.
  const GLibModeKernels4& k = GLibKernelTable.Mode16To31[21 - 16];
  for (int n = 0; n <= 9; ++n) {
    const auto src = RandomPixels(rng, size_t(n) + 1);
    const auto dst0 = RandomPixels(rng, size_t(n) + 1);
    for (int entry = 0; entry < 4; ++entry) {
      // Entries A and C keep the destination alpha; B and D do not. A and B take an opacity from 1
      // to 254, while C and D are at 255.
      const bool keep = entry == 0 || entry == 2;
      const int opacity = entry < 2 ? int(rng() % 254) + 1 : 255;
      std::vector<uint32_t> dst = dst0;
      // Offset by one pixel so rows start off a multiple of 8 too.
      uint32_t* d = dst.data() + (n & 1);
      const uint32_t* s = src.data() + (n & 1);
      const int count = n - (n & 1);
      if (entry == 0) k.A(d, s, count, opacity);
      if (entry == 1) k.B(d, s, count, opacity);
      if (entry == 2) k.C(d, s, count);
      if (entry == 3) k.D(d, s, count);
      for (int i = 0; i <= n; ++i) {
        const bool inside = i >= (n & 1) && i < (n & 1) + count;
        const uint32_t e = !inside ? dst0[size_t(i)]
                           : fast  ? OverlayFast(dst0[size_t(i)], src[size_t(i)], opacity, keep)
                                   : OverlayPortable(dst0[size_t(i)], src[size_t(i)], opacity, keep);
        ASSERT_EQ(dst[size_t(i)], e) << "entry " << entry << " n " << n << " i " << i;
      }
    }
  }
}

TEST_P(OverlayTest, BranchBoundary) {
  GLibScopedCpuFeatures features(GetParam());
  const bool fast = GetParam() != 0;
  // Source 255 (opaque) over 127 and over 128: table 254 / 255, direct 253 / 256.
  uint32_t dst[2] = {0x007F7F7Fu, 0x00808080u};
  const uint32_t src[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  GLibKernelTable.Mode16To31[5].C(dst, src, 2);
  // Fast: 127 + ((253 - 127) * 127 >> 7) = 252, and 128 + ((256 - 128) * 127 >> 7) = 255.
  // Portable: 127 + (127 * 255 >> 8) = 253, and 128 + 126 = 254.
  EXPECT_EQ(dst[0], fast ? 0x00FCFCFCu : 0x00FDFDFDu);
  EXPECT_EQ(dst[1], fast ? 0x00FFFFFFu : 0x00FEFEFEu);
  // Source alpha 0 leaves colours alone; entry D still writes the alpha byte.
  uint32_t d2 = 0x55406080u;
  const uint32_t s2 = 0x00FF00FFu;
  GLibKernelTable.Mode16To31[5].D(&d2, &s2, 1);
  EXPECT_EQ(d2 & 0x00FFFFFFu, 0x00406080u);
  // The fast rule sends the alpha lane through the blend, where weight 0 leaves 0x55; the portable
  // rule writes 0 there.
  EXPECT_EQ(d2 >> 24, fast ? 0x55u : 0u);
}

// The test names come from the parameter: 0 is "portable", anything else "fast".
INSTANTIATE_TEST_SUITE_P(Settings, OverlayTest, ::testing::Values(kPortableWord, kFastWord),
                         [](const auto& info) { return info.param == 0 ? "portable" : "fast"; });

}  // namespace

namespace {

// The bilinear template pixel by pixel, straight from its rules: neighbours,
// weights, and intermediate values kept unclamped until the store.
struct Lanes {
  // Four signed channel values, left unclamped so that overshoot survives until Store.
  int v[4];
};
Lanes Of(uint32_t p) { return Lanes{{Byte(p, 0), Byte(p, 1), Byte(p, 2), Byte(p, 3)}}; }
// Store clamps each lane to 0..255. With alphaZero the top byte is left 0.
uint32_t Store(const Lanes& l, bool alphaZero) {
  uint32_t out = 0;
  for (int k = 0; k < (alphaZero ? 3 : 4); ++k) out |= uint32_t(std::clamp(l.v[k], 0, 255)) << (8 * k);
  return out;
}
// FloorDiv rounds toward minus infinity: FloorDiv(-3, 512) is -1, where -3 / 512 gives 0.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// L applies the plain rule a + 2 * floor((b - a) * w / 512), with w the alpha or the opacity.
Lanes L(const Lanes& a, const Lanes& b, int w) {
  Lanes r;
  for (int k = 0; k < 4; ++k) r.v[k] = a.v[k] + 2 * FloorDiv((b.v[k] - a.v[k]) * w, 512);
  return r;
}
Lanes LerpPx(const Lanes& p, const Lanes& q, int w) {
  // kk maps a weight from 0 to 255 onto 0 to 127. For example, w = 128 gives kk = 63, a step of 2
  // * floor(diff * 63 / 256), close to half the difference.
  const int kk = 255 * w / 512;
  Lanes r;
  for (int k = 0; k < 4; ++k) r.v[k] = p.v[k] + 2 * FloorDiv((q.v[k] - p.v[k]) * kk, 256);
  return r;
}

std::vector<uint32_t> ReferenceBilinear(IGBg* dstBg, IGBg* srcBg, int x, int y, int o, const SIZE* size,
                                        const RECT* clip) {
  std::vector<uint32_t> out = Pixels(dstBg);
  Surface<PixelXRGB> dst(dstBg);
  Surface<PixelARGB> src(srcBg);
  GLibBltGeometry g{};
  // The geometry is replayed from GLibSetupStretchBlt. When setup refuses, or the blit is
  // unscaled, the destination is returned as it was.
  if (!GLibSetupStretchBlt(dst, g, src, x, y, nullptr, size, clip) || g.unscaled) return out;
  const int sw = src.Width(), sh = src.Height(), width = g.dst.right - g.dst.left;
  int safe = width;
  // safe counts the columns that may still read the neighbour at a0 + 1 before passing column sw -
  // 2. Beyond it the right sample repeats the left. It is only needed when the step has a
  // fraction.
  if (g.xRemainder != 0) {
    safe = int(std::min<int64_t>(width, (int64_t(sw - 2 - g.srcLeft) * 65536 - g.xError) /
                                            (int64_t(g.xStep) * 65536 + g.xRemainder)));
  }
  const bool alpha = srcBg->HasAlpha();
  int upper = g.srcTop;
  int64_t ye = g.yError;
  for (int row = g.dst.top; row < g.dst.bottom; ++row) {
    // The row error rises by the remainder each row. When it turns non-negative, one whole row
    // carries and the error drops back below 0.
    ye += g.yRemainder;
    if (ye >= 0) {
      ye -= 65536;
      ++upper;
    }
    // At or past the last row both sample rows are the last one, so that row shows unblended.
    const int r0 = std::clamp(upper >= sh - 1 ? sh - 1 : upper, 0, sh - 1);
    const int r1 = std::clamp(upper >= sh - 1 ? sh - 1 : upper + 1, 0, sh - 1);
    // Bits 8 to 15 of the error give the vertical weight, from 0 to 255.
    const int wy = int((ye >> 8) & 255);
    int col = g.srcLeft;
    int64_t xe = g.xError;
    for (int i = 0; i < width; ++i) {
      xe += g.xRemainder;
      if (xe >= 0) {
        xe -= 65536;
        ++col;
      }
      const int wx = int((xe >> 8) & 255);
      const int a0 = std::clamp(col, 0, sw - 1), a1 = (i < safe && a0 + 1 < sw) ? a0 + 1 : a0;
      uint32_t& d = out[size_t(row * dst.Width() + g.dst.left + i)];
      const uint32_t n[4] = {src.Line(r0)[a0], src.Line(r0)[a1], src.Line(r1)[a0], src.Line(r1)[a1]};
      // With source alpha, each of the four neighbours is first laid over the destination. The
      // four results are then interpolated and stored with alpha 0.
      if (alpha) {
        Lanes b[4];
        for (int k = 0; k < 4; ++k) {
          if (o == 255) {
            b[k] = L(Of(d), Of(n[k]), int(n[k] >> 24));
          } else {
            uint32_t c = d;
            GLibBlendPixelOverXrgb(c, n[k], o);
            b[k] = Of(c);
          }
        }
        d = Store(LerpPx(LerpPx(b[0], b[1], wx), LerpPx(b[2], b[3], wx), wy), true);
      } else {
        Lanes v = L(L(Of(n[0]), Of(n[1]), wx), L(Of(n[2]), Of(n[3]), wx), wy);
        if (o != 255) v = L(Of(d), v, o);
        d = Store(v, false);
      }
      // The whole part of the step is added after each pixel; the fraction went through the error
      // above.
      col += g.xStep;
    }
    upper += g.yStep;
  }
  return out;
}

TEST(BltTest, BilinearRowsFollowTheirRules) {
  std::mt19937 rng(1234);
  struct Case {
    int sw, sh, x, y, w, h;
    bool clip;
  };
  // The cases cover enlarging, a mirrored negative size, clips, a source 3 wide, shrinking 31
  // columns to 17, and a start left of and above the destination.
  const Case cases[] = {{7, 5, 0, 0, 19, 13, false}, {7, 5, 18, 12, -17, -11, false}, {16, 12, 2, 1, 9, 7, true},
                        {3, 3, 1, 1, 15, 14, true},  {9, 2, 0, 0, 20, 16, false},  {13, 11, -3, -2, 23, 19, false},
                        {31, 9, 1, 0, 17, 15, false}};
  for (const Case& c : cases) {
    for (bool srcAlpha : {true, false}) {
      for (int o : {255, 200, 3}) {
        ref_ptr<IGBg> src = RandomBg(rng, c.sw, c.sh, srcAlpha);
        ref_ptr<IGBg> dst = RandomBg(rng, 20, 16, false);
        const SIZE size{c.w, c.h};
        const RECT clip{2, 3, 17, 12};
        const auto expect = ReferenceBilinear(dst.Get(), src.Get(), c.x, c.y, o, &size, c.clip ? &clip : nullptr);
        dst->Blt(src.Get(), c.x, c.y, o, nullptr, &size, c.clip ? &clip : nullptr, 2);
        ASSERT_EQ(Pixels(dst.Get()), expect) << c.sw << "x" << c.sh << " -> " << c.w << "x" << c.h << " alpha "
                                             << srcAlpha << " o " << o;
      }
    }
  }
}


// The zoom fade's two pictures in one pass give the bytes of the fill and
// the two blits it stands for; where it does not apply it draws nothing.
TEST(BltTest, BilinearPairIsTheFillAndBothBlits) {
  std::mt19937 rng(77);
  struct Case {
    int uw, uh, ow, oh, x, y, w, h;
  };
  const Case cases[] = {{20, 16, 20, 16, -4, -3, 29, 23},  // both enlarged past the screen
                        {20, 16, 40, 32, 3, 2, 15, 11},    // shrunk, black around
                        {9, 7, 20, 16, 5, -6, 19, 30},     // sources of two sizes
                        {20, 16, 20, 16, 0, 0, 21, 16}};   // one pixel wider
  // With AVX2 where the machine has it, then with SSE2 rows only.
  for (const uint32_t ext : {GLibCpuExtFeatures, 0u}) {
    GLibScopedCpuFeatures features(GLibCpuFeatures, ext);
    for (const Case& c : cases) {
      for (int layers : {1, 2, 3}) {
        for (int o : {255, 130, 1, 0}) {
          ref_ptr<IGBg> under = RandomBg(rng, c.uw, c.uh, false);
          ref_ptr<IGBg> over = RandomBg(rng, c.ow, c.oh, false);
          // Bit 1 of layers selects the under picture and bit 2 the over picture, so 1, 2 and 3
          // give each alone and both.
          IGBg* u = (layers & 1) != 0 ? under.Get() : nullptr;
          IGBg* v = (layers & 2) != 0 ? over.Get() : nullptr;
          ref_ptr<IGBg> want = RandomBg(rng, 20, 16, false);
          ref_ptr<IGBg> got = MakeBg(20, 16, false);
          // got starts from want's random pixels, so everything outside the clip must match as
          // well.
          std::copy(want->GetBits(), want->GetBits() + 20 * 16, got->GetBits());
          const SIZE size{c.w, c.h};
          for (const RECT& clip : {RECT{0, 0, 20, 16}, RECT{2, 3, 17, 12}}) {
            // The reference for each clip is a zero fill, the under picture at 255, then the over
            // picture at o. It builds on the previous clip's result, just as got does.
            want->Fill(0, &clip);
            if (u != nullptr) want->Blt(u, c.x, c.y, 255, nullptr, &size, &clip, GLIB_BLT_BILINEAR);
            if (v != nullptr) want->Blt(v, c.x, c.y, o, nullptr, &size, &clip, GLIB_BLT_BILINEAR);
            ASSERT_TRUE(GLibBltBilinearPair(got.Get(), clip, u, v, c.x, c.y, size, o));
            ASSERT_EQ(Pixels(got.Get()), Pixels(want.Get()))
                << c.w << "x" << c.h << " at " << c.x << "," << c.y << " layers " << layers << " o " << o
                << " ext " << ext;
          }
        }
      }
    }
  }
  ref_ptr<IGBg> dst = RandomBg(rng, 20, 16, false);
  const auto before = Pixels(dst.Get());
  ref_ptr<IGBg> plain = RandomBg(rng, 10, 8, false);
  ref_ptr<IGBg> alpha = RandomBg(rng, 10, 8, true);
  const RECT all{0, 0, 20, 16};
  // These four calls are refused: an alpha over picture, a size equal to the over picture's own
  // 10×8, the destination as its own under picture, and a clip one column past the 20-wide
  // destination. The check that follows shows that none of them drew anything.
  EXPECT_FALSE(GLibBltBilinearPair(dst.Get(), all, plain.Get(), alpha.Get(), 0, 0, SIZE{20, 16}, 128));
  EXPECT_FALSE(GLibBltBilinearPair(dst.Get(), all, nullptr, plain.Get(), 0, 0, SIZE{10, 8}, 128));
  EXPECT_FALSE(GLibBltBilinearPair(dst.Get(), all, dst.Get(), plain.Get(), 0, 0, SIZE{30, 20}, 128));
  EXPECT_FALSE(GLibBltBilinearPair(dst.Get(), RECT{0, 0, 21, 16}, plain.Get(), nullptr, 0, 0, SIZE{30, 20}, 128));
  EXPECT_EQ(Pixels(dst.Get()), before);
}

}  // namespace
