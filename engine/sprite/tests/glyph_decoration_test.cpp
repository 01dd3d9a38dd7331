// Glyph decoration: margins, outline coverage, layer order and blur passes.
#include <gtest/gtest.h>

#include <string>

#include "engine/sprite/glib_glyph_decoration.h"
#include "engine/sprite/tests/font_test_util.h"

using namespace font_test;

namespace {

using Bytes = std::vector<uint8_t>;

GLibFontStyle Style(const char* markup) {
  GLibFontStyle s;
  EXPECT_TRUE(GLibParseTextStyle(markup, &s)) << markup;
  return s;
}

ref_ptr<IGBg> Decorate(IGBg* glyph, const GLibFontStyle& s, RECT* box) {
  ref_ptr<IGBg> out;
  EXPECT_EQ(GLibDecorateGlyph(glyph, &s, out.PutRef(), box), S_OK);
  return out;
}

uint32_t Pixel(IGBg* bg, int x, int y) { return bg->GetLines()[y][x]; }

using GlyphDecorationTest = FontFixture;

TEST_F(GlyphDecorationTest, MarginsAndLayerPlacement) {
  // A solid 10 x 12 glyph, edge 1, shadow (1, 1), no blur.
  ref_ptr<IGBg> glyph = AlphaBg(10, 12, Bytes(120, 255));
  const GLibFontStyle s = Style("<font color=FF0000FF><edge size=1 color=00FF00FF><shadow dx=1 dy=1 color=0000FFFF>");
  RECT box{};
  ref_ptr<IGBg> d = Decorate(glyph.Get(), s, &box);
  EXPECT_EQ(*d->GetSizeV(), (SIZE{13, 15}));
  EXPECT_EQ(box, (RECT{1, 1, 11, 13}));
  const SIZE size{10, 12};
  GLibCalcDecoratedBox(&size, &s, &box);
  EXPECT_EQ(box, (RECT{1, 1, 12, 14}));
  // Edge block from (0, 0), shadow block (12 x 14) from (1, 1), text at (1, 1).
  EXPECT_EQ(Pixel(d.Get(), 0, 0), 0xFF00FF00u);
  EXPECT_EQ(Pixel(d.Get(), 12, 14), 0xFF0000FFu);
  EXPECT_EQ(Pixel(d.Get(), 11, 13), 0xFF00FF00u);  // edge over shadow
  EXPECT_EQ(Pixel(d.Get(), 1, 1), 0xFFFF0000u);
  EXPECT_EQ(Pixel(d.Get(), 10, 12), 0xFFFF0000u);
  EXPECT_EQ(Pixel(d.Get(), 12, 0), 0u);

  // A second shadow up and left widens the left and top margins.
  const GLibFontStyle s2 = Style("<font><shadow2 dx=-3 dy=-2 color=000000FF>");
  ref_ptr<IGBg> d2 = Decorate(glyph.Get(), s2, &box);
  EXPECT_EQ(*d2->GetSizeV(), (SIZE{13, 14}));
  EXPECT_EQ(box, (RECT{3, 2, 13, 14}));
  EXPECT_EQ(Pixel(d2.Get(), 0, 0), 0xFF000000u);
  EXPECT_EQ(Pixel(d2.Get(), 3, 2), 0xFFFFFFFFu);
}

TEST_F(GlyphDecorationTest, OutlineCoverageSpreadsInItsOrder) {
  // One opaque pixel in the middle of 3 x 3; edge 1 gives a 5 x 5 outline.
  Bytes alpha(9, 0);
  alpha[4] = 255;
  ref_ptr<IGBg> glyph = AlphaBg(3, 3, alpha);
  RECT box{};
  ref_ptr<IGBg> d = Decorate(glyph.Get(), Style("<edge size=1 color=000000FF>"), &box);
  ASSERT_EQ(*d->GetSizeV(), (SIZE{5, 5}));
  // (1, 1) meets the pixel last: 255; (3, 3) meets it first, then three
  // clear pixels, each taking 1/256 off: 252; (2, 3) then meets four. Corners
  // never see it.
  EXPECT_EQ(Pixel(d.Get(), 1, 1) >> 24, 255u);
  EXPECT_EQ(Pixel(d.Get(), 3, 3) >> 24, 252u);
  EXPECT_EQ(Pixel(d.Get(), 2, 3) >> 24, 251u);
  EXPECT_EQ(Pixel(d.Get(), 0, 0), 0u);
  EXPECT_EQ(Pixel(d.Get(), 4, 4), 0u);

  // Any glyph: an opaque edge colour shows the outline coverage as alpha,
  // which follows the running combination pixel by pixel; glyphs narrower
  // than the spread, and wider than the pixels worked out together.
  struct Case {
    int w, h, a;
  };
  for (const Case c : {Case{9, 7, 2}, Case{1, 1, 3}, Case{3, 5, 4}, Case{40, 3, 1}, Case{70, 2, 2}}) {
    const int w = c.w, h = c.h, a = c.a;
    Bytes noise(size_t(w * h));
    uint32_t seed = 12345;
    for (uint8_t& v : noise) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t r = (seed >> 16) & 0xFF;
      v = r < 90 ? 0 : r < 140 ? 255 : uint8_t(r);
    }
    const std::string markup = "<edge size=" + std::to_string(a) + " color=000000FF>";
    d = Decorate(AlphaBg(w, h, noise).Get(), Style(markup.c_str()), &box);
    ASSERT_EQ(*d->GetSizeV(), (SIZE{w + 2 * a, h + 2 * a}));
    for (int y = 0; y < h + 2 * a; ++y) {
      for (int x = 0; x < w + 2 * a; ++x) {
        uint32_t acc = 0;
        for (int sy = y - 2 * a; sy <= y; ++sy) {
          for (int sx = x - 2 * a; sx <= x; ++sx) {
            if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
            const uint32_t alpha = noise[size_t(sy * w + sx)];
            acc = alpha + (((255 - alpha) * acc) >> 8);
          }
        }
        ASSERT_EQ(Pixel(d.Get(), x, y) >> 24, std::min(acc, 255u)) << w << "x" << h << " a " << a << " at " << x << ","
                                                                    << y;
      }
    }
  }
}

TEST_F(GlyphDecorationTest, GradientsAndColoursOverTransparent) {
  // Alpha 255 to 0 over four rows: 255, 191, 127, 63.
  ref_ptr<IGBg> glyph = AlphaBg(1, 4, Bytes(4, 255));
  ref_ptr<IGBg> d = Decorate(glyph.Get(), Style("<font color=102030FF color2=10203000>"), nullptr);
  const uint32_t want[4] = {255, 191, 127, 63};
  for (int y = 0; y < 4; ++y) EXPECT_EQ(Pixel(d.Get(), 0, y) >> 24, want[y]) << y;
  EXPECT_EQ(Pixel(d.Get(), 0, 0), 0xFF102030u);

  // Half coverage of an opaque colour: alpha 128, colour within 1.
  d = Decorate(AlphaBg(1, 1, Bytes{128}).Get(), Style("<font color=C86432FF>"), nullptr);
  const uint32_t p = Pixel(d.Get(), 0, 0);
  EXPECT_EQ(p >> 24, 128u);
  EXPECT_NEAR(int((p >> 16) & 0xFF), 0xC8, 1);
  EXPECT_NEAR(int((p >> 8) & 0xFF), 0x64, 1);
  EXPECT_NEAR(int(p & 0xFF), 0x32, 1);

  // An edge gradient runs whatever the text colour does; so does a
  // second shadow's.
  ref_ptr<IGBg> tall = AlphaBg(1, 8, Bytes(8, 255));
  d = Decorate(tall.Get(), Style("<edge size=1 color=FF0000FF color2=0000FFFF>"), nullptr);
  EXPECT_EQ(Pixel(d.Get(), 0, 0), 0xFFFF0000u);
  EXPECT_NE(Pixel(d.Get(), 0, 9), Pixel(d.Get(), 0, 0));
  d = Decorate(tall.Get(), Style("<shadow2 dx=1 dy=0 color=FF0000FF color2=0000FFFF>"), nullptr);
  EXPECT_EQ(Pixel(d.Get(), 1, 0), 0xFFFF0000u);
  EXPECT_GT(Pixel(d.Get(), 1, 7) & 0xFF, 0xC0u);
}

TEST_F(GlyphDecorationTest, BlurAddsMarginsAndRunsItsPasses) {
  Bytes alpha(6 * 6, 0);
  for (int i = 2; i < 4; ++i) alpha[size_t(i * 6 + i)] = 255;
  ref_ptr<IGBg> glyph = AlphaBg(6, 6, alpha);
  const struct {
    const char* markup;
    int bx, by;
    std::vector<RECT> passes;  // as (left, top, right, bottom)
  } cases[] = {
      {"<font><blur x=4 y=0>", 4, 0, {RECT{2, 0, 2, 0}, RECT{2, 0, 2, 0}}},
      {"<font><blur x=1 y=1>", 1, 1, {RECT{1, 1, 1, 1}}},
      {"<font><blur x=3 y=2>", 3, 2, {RECT{1, 1, 1, 1}, RECT{2, 1, 2, 1}}},
  };
  for (const auto& c : cases) {
    RECT box{};
    ref_ptr<IGBg> d = Decorate(glyph.Get(), Style(c.markup), &box);
    EXPECT_EQ(*d->GetSizeV(), (SIZE{6 + 2 * c.bx, 6 + 2 * c.by})) << c.markup;
    EXPECT_EQ(box, (RECT{c.bx, c.by, c.bx + 6, c.by + 6})) << c.markup;
    // The same picture by hand: the text, then the passes.
    ref_ptr<IGBg> want(new GLibBg());
    want->Create(6 + 2 * c.bx, 6 + 2 * c.by, true, false);
    want->Blt(glyph.Get(), c.bx, c.by, 255, nullptr, nullptr, nullptr, 0);
    for (const RECT& r : c.passes) want->Blur(r.left, r.top, r.right, r.bottom, nullptr);
    for (int y = 0; y < want->GetSizeV()->cy; ++y) {
      for (int x = 0; x < want->GetSizeV()->cx; ++x) {
        ASSERT_NEAR(int(Pixel(d.Get(), x, y) >> 24), int(Pixel(want.Get(), x, y) >> 24), 1)
            << c.markup << " " << x << "," << y;
      }
    }
  }
}

TEST_F(GlyphDecorationTest, UnusableInputsAndRecordsFail) {
  const GLibFontStyle s = Style("<font>");
  ref_ptr<IGBg> empty(new GLibBg());
  ref_ptr<IGBg> out;
  EXPECT_EQ(GLibDecorateGlyph(empty.Get(), &s, out.PutRef(), nullptr), E_FAIL);
  EXPECT_FALSE(out);
  // Offsets beyond any picture are refused instead of allocated.
  GLibFontStyle far = Style("<shadow dx=2000000000 dy=0>");
  ref_ptr<IGBg> glyph = AlphaBg(2, 2, Bytes(4, 255));
  EXPECT_EQ(GLibDecorateGlyph(glyph.Get(), &far, out.PutRef(), nullptr), E_FAIL);
}

}  // namespace
