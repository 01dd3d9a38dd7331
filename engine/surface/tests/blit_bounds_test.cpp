// Blits with rectangles and positions anywhere in the 32-bit range: nothing
// is read or written outside either surface, and what lies inside is drawn
// exactly as an ordinary blit would draw it.
#include <gtest/gtest.h>

#include <climits>

#include "engine/surface/glib_bg.h"
#include "engine/surface/tests/surface_test_util.h"

namespace {

using namespace surface_test;

// Each pixel holds its own coordinates, with the row in bits 8 to 15, the column in the low byte
// and alpha 255. For example, pixel (7, 7) reads 0xFF000707, so a destination pixel shows which
// source pixel reached it. This only works while both sides stay below 256.
ref_ptr<IGBg> Numbered(int w, int h, bool alpha) {
  ref_ptr<IGBg> bg = MakeBg(w, h, alpha);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bg->GetLines()[y][x] = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
  return bg;
}

// There are no expectations here: the test can only fail by faulting, or by tripping a memory
// checker, on one of the blits.
TEST(BlitBoundsTest, ExtremeRectanglesNeverLeaveTheSurfaces) {
  constexpr int kMin = INT_MIN, kMax = INT_MAX;
  // The rectangles include spans whose width overflows int (INT_MIN to INT_MAX), rectangles lying
  // wholly outside the 24×24 source, and one that is reversed (8, 8, 0, 0).
  const RECT srcRects[] = {
      {kMin, kMin, kMax, kMax}, {kMin, 0, 8, 8},         {0, 0, kMax, kMax}, {kMax - 4, 0, kMax, 4},
      {-4, -4, 4, 4},           {0, 1000000000, 8, kMax}, {kMin, kMin, kMin + 8, kMin + 8},
      {0, 0, 8, 8},             {8, 8, 0, 0},
  };
  // -kMax is INT_MIN + 1, one step inside the most negative value.
  const POINT positions[] = {{0, 0}, {kMin, kMin}, {kMax, kMax}, {kMax - 4, 2}, {-kMax, 3}, {5, kMin + 3}};
  const SIZE sizes[] = {{kMax, kMax}, {1, 1}, {40, 40}, {kMax, 1}, {-8, -8}};
  // The last clip is inverted (left past right, top past bottom), so it should leave no visible
  // area.
  const RECT clips[] = {{kMin, kMin, kMax, kMax}, {2, 2, 10, 10}, {kMax, kMax, kMin, kMin}};
  const int types[] = {GLIB_BLT_ALPHA, GLIB_BLT_ADD, GLIB_BLT_BILINEAR, GLIB_BLT_OVERLAY};
  for (bool dstAlpha : {false, true}) {
    ref_ptr<IGBg> src = Numbered(24, 24, true);
    ref_ptr<IGBg> dst = MakeBg(16, 16, dstAlpha);
    for (int type : types)
      for (const RECT& r : srcRects)
        for (const POINT& p : positions) {
          // Each combination is blitted three ways: unscaled at full opacity, scaled to every size
          // at opacity 200, and unscaled through every clip.
          dst->Blt(src.Get(), p.x, p.y, 255, &r, nullptr, nullptr, type);
          for (const SIZE& s : sizes) dst->Blt(src.Get(), p.x, p.y, 200, &r, &s, nullptr, type);
          for (const RECT& c : clips) dst->Blt(src.Get(), p.x, p.y, 255, &r, nullptr, &c, type);
        }
  }
}

// Source pixel (0, 0) lands at the position plus minus the rectangle start. With at = from =
// INT_MIN that is INT_MIN + 2^31 = 0. In the last case it is (3 + 3, 4 + 4) = (6, 8).
TEST(BlitBoundsTest, FarRectanglesDrawTheirVisiblePart) {
  ref_ptr<IGBg> src = Numbered(24, 24, false);
  struct Case {
    POINT at;
    RECT from;
    POINT firstDrawn;  // destination pixel of source pixel (0, 0); -1: nothing drawn
  } cases[] = {
      {{INT_MIN, INT_MIN}, {INT_MIN, INT_MIN, 8, 8}, {0, 0}},  // the source's start lands at 0
      {{0, 0}, {INT_MIN, INT_MIN, 8, 8}, {-1, -1}},           // lands 2^31 away
      {{INT_MAX, INT_MAX}, {0, 0, 8, 8}, {-1, -1}},
      {{3, 4}, {-3, -4, 8, 8}, {6, 8}},
  };
  for (const Case& c : cases) {
    ref_ptr<IGBg> dst = MakeBg(16, 16, false);
    dst->Blt(src.Get(), c.at.x, c.at.y, 255, &c.from, nullptr, nullptr, GLIB_BLT_ALPHA);
    // A negative x marks a case where nothing is visible, so every pixel must keep the zero of the
    // new surface.
    if (c.firstDrawn.x < 0) {
      for (uint32_t p : Pixels(dst.Get())) ASSERT_EQ(p, 0u);
      continue;
    }
    // Only the colour bytes, which carry the coordinates, are compared: source (0, 0) reads 0 and
    // source (7, 7) reads 0x0707.
    EXPECT_EQ(At(dst.Get(), c.firstDrawn.x, c.firstDrawn.y) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(dst.Get(), c.firstDrawn.x + 7, c.firstDrawn.y + 7) & 0xFFFFFF, 0x0707u);
  }
}

}  // namespace
