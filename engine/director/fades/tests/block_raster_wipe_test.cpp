// The block, raster and wipe fades: timing of their pieces and their ends.
#include <gtest/gtest.h>

#include "engine/director/fades/sf_block_fade.h"
#include "engine/director/fades/sf_raster_fade.h"
#include "engine/director/fades/sf_wipe.h"
#include "engine/director/fades/tests/fades_test_util.h"
#include "platform/random.h"

namespace {

using namespace fades_test;

class BlockRasterWipeTest : public FadesFixture {
 protected:
  void SetUp() override {
    FadesFixture::SetUp();
    // A fixed seed makes the random early starts and shortened durations repeat from run to run,
    // so the bounds below see the same blocks each time.
    platform::SeedRandom(1);
  }
};

// Builds and prepares a block fade of size-pixel blocks over a w x h old picture with no new
// picture; the callers read only its block table.
ref_ptr<SfBlockFade> PreparedBlocks(const char* dir, int size, int ms, float ratio, int w = 800, int h = 600) {
  ref_ptr<SfBlockFade> fade(new SfBlockFade(size, 100, 20, ratio, false, dir));
  ref_ptr<IGBg> old = MakeBg(w, h);
  fade->SetImage(ms, old.Get());
  fade->Prepare(ms, old.Get(), nullptr);
  return fade;
}

// With 10-pixel blocks on 800 x 600 there are 80 columns and 60 rows, and each block lasts ratio *
// ms = 500 ms, which leaves D = 500 ms over which the starts spread.
TEST_F(BlockRasterWipeTest, BlocksStartRowByRowOrColumnByColumn) {
  struct Case {
    const char* dir;
    int column, row;  // one block
    int base;         // its start before the random early start (< D / 20)
  };
  // The bases are whole steps of D over the block count. D / 80 gives 6 ms per column, so column
  // 79 starts at 79 * 6 = 474; D / 60 gives 8 ms per row, so row 59 starts at 472. "right" starts
  // at column 0, "left" at column 79, "up" at row 59 and "down" at row 0. The case of the name
  // does not matter, and the unmatched "sideways" gives this block a base of 0.
  const Case cases[] = {
      {"right", 79, 0, 474}, {"RIGHT", 0, 30, 0},  {"left", 0, 59, 474},
      {"up", 10, 59, 0},     {"up", 10, 0, 472},   {"down", 0, 59, 472},
      {"sideways", 50, 50 % 60, 0},
  };
  for (const Case& c : cases) {
    ref_ptr<SfBlockFade> fade = PreparedBlocks(c.dir, 10, 1000, 0.5f);
    ASSERT_EQ(fade->GetBlockDuration(), 500);
    ASSERT_EQ(fade->GetColumns(), 80);
    ASSERT_EQ(fade->GetRows(), 60);
    // Blocks are stored row by row, 80 to a row.
    const SfBlockFade::Block& b = fade->GetBlocks()[size_t(c.row * 80 + c.column)];
    EXPECT_EQ(b.x0, c.column * 10);
    EXPECT_EQ(b.y0, c.row * 10);
    EXPECT_LE(b.start, c.base) << c.dir;
    // The early start takes less than D / 20 = 25 ms off the base.
    EXPECT_GT(b.start, c.base - 25) << c.dir;
    // A block's duration may be shortened, down to 500 * 100 / 119 = 420 ms in integers, but it is
    // never lengthened past 500.
    EXPECT_GE(b.duration, 500 * 100 / 119);
    EXPECT_LE(b.duration, 500);
  }
}

TEST_F(BlockRasterWipeTest, ShortBlocksStartOnTimeAndOddSizesCoverThePicture) {
  // D = 15 ms leaves no room for a random early start.
  ref_ptr<SfBlockFade> fade = PreparedBlocks("right", 10, 30, 0.5f);
  // With ms 30 and ratio 0.5, D is 15, and 15 / 80 is 0 in integers, so every block's start works
  // out to 0.
  for (const auto& b : fade->GetBlocks()) ASSERT_EQ(b.start, b.x0 / 10 * (15 / 80));
  ref_ptr<SfBlockFade> odd = PreparedBlocks("up", 7, 1000, 0.5f);
  // The counts round up: 800 / 7 is 114.3, giving 115 columns, and 600 / 7 is 85.7, giving 86
  // rows, so the last partial blocks still cover the picture's edge.
  EXPECT_EQ(odd->GetColumns(), 115);
  EXPECT_EQ(odd->GetRows(), 86);
}

TEST_F(BlockRasterWipeTest, BlocksFadeAwayOverTheNewPicture) {
  ref_ptr<IGBg> old = OldPicture(64, 48);
  ref_ptr<IGBg> neu = NewPicture(64, 48);
  for (bool spin : {false, true}) {
    ref_ptr<SfBlockFade> fade(new SfBlockFade(8, 30, 10, 0.5f, spin, "down"));
    fade->SetImage(1000, old.Get());
    fade->Prepare(1000, old.Get(), neu.Get());
    ref_ptr<IGBg> target = MakeBg(64, 48);
    // At time 0, pixel (5, 40) lies in the sixth and last row of 8-pixel blocks, which a "down"
    // fade reaches last, so the old picture still shows there.
    fade->Step(1000, 0, neu.Get());
    fade->Draw(target.Get(), nullptr, neu.Get());
    // Nothing has started yet but the first row's early starts.
    EXPECT_EQ(Pixels(target.Get())[size_t(40 * 64 + 5)], Pixels(old.Get())[size_t(40 * 64 + 5)]) << spin;
    // After the whole duration every block has opacity 0, so only the new picture drawn under the
    // blocks remains.
    fade->Step(1000, 1000, neu.Get());
    for (const auto& b : fade->GetBlocks()) ASSERT_EQ(b.opacity, 0);
    fade->Draw(target.Get(), nullptr, neu.Get());
    EXPECT_EQ(Pixels(target.Get()), Pixels(neu.Get())) << spin;
  }
}

// The fade's draw, block by block through the surface's blits: what its
// quicker paths must match.
void DrawBlockByBlock(const SfBlockFade& fade, int size, bool spin, IGBg* target, const RECT* clip, IGBg* neu,
                      IGBg* old) {
  RECT r;
  ASSERT_TRUE(SfClip(&r, clip, target));
  // The reference draw puts the new picture in the clip at full opacity, then each visible block
  // of the old picture over it.
  target->Blt(neu, 0, 0, 255, nullptr, nullptr, &r, GLIB_BLT_ALPHA);
  const RECT whole = *old->GetRect();
  for (const SfBlockFade::Block& b : fade.GetBlocks()) {
    if (b.opacity == 0) continue;
    if (spin) {
      const POINT src[4] = {{b.x0, b.y0 - 1}, {b.x0 + size, b.y0 - 1}, {b.x0, b.y0 + size - 1},
                            {b.x0 + size, b.y0 + size - 1}};
      // Spinning blocks are drawn by mapping a square of the old picture onto the block's four
      // destination corners.
      target->BltQuad(old, src, b.dst, b.opacity, &r, false, 0);
    } else {
      RECT cell{b.x0, b.y0, b.x0 + size, b.y0 + size};
      // Cells that reach past the old picture are cut to it, and cells wholly outside it are
      // skipped.
      if (!GLibIntersectRect(&cell, &cell, &whole)) continue;
      target->Blt(old, b.dst[0].x, b.dst[0].y, b.opacity, &cell, nullptr, &r, GLIB_BLT_ALPHA);
    }
  }
}

// The fast Draw must give the same bytes as the block-by-block blits for every block size, with
// and without spin, with alpha in the old picture or in the target, at four times and under three
// clips. One clip hangs past the picture's left and bottom edges.
TEST_F(BlockRasterWipeTest, SmallBlocksDrawAsTheirBlitsWould) {
  constexpr int kW = 45, kH = 34;
  ref_ptr<IGBg> plainOld = OldPicture(kW, kH);
  // An old picture with alpha: clear, solid and part-covered pixels.
  ref_ptr<IGBg> alphaOld = MakeBg(kW, kH, 0, true);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // About a fifth of the pixels get alpha 0, a share of the rest get alpha 255, and the others
      // get a spread of partial values.
      const uint32_t a = uint32_t((x * 7 + y * 13) % 5 == 0 ? 0 : (x + y) % 3 == 0 ? 255 : (x * 29 + y * 11) % 256);
      // The old picture's colour is kept and only its top byte is replaced by the chosen alpha.
      alphaOld->GetLines()[y][x] = (plainOld->GetLines()[y][x] & 0xFFFFFFu) | a << 24;
    }
  }
  ref_ptr<IGBg> neu = NewPicture(kW, kH);
  const RECT clips[] = {{0, 0, kW, kH}, {4, 3, 39, 30}, {-10, 20, 20, 90}};
  for (int size : {1, 2, 3, 5}) {
    for (bool spin : {false, true}) {
      for (bool srcAlpha : {false, true}) {
        for (bool dstAlpha : {false, true}) {
          IGBg* old = srcAlpha ? alphaOld.Get() : plainOld.Get();
          // Odd sizes run "right" and even sizes run "up", so both column and row orders are
          // compared.
          ref_ptr<SfBlockFade> fade(new SfBlockFade(size, 7, 5, 0.6f, spin, size % 2 != 0 ? "right" : "up"));
          fade->SetImage(1000, old);
          fade->Prepare(1000, old, neu.Get());
          for (int elapsed : {0, 250, 500, 800}) {
            fade->Step(1000, elapsed, neu.Get());
            for (const RECT& clip : clips) {
              // Both targets start with the same colour, so pixels outside the clip are compared
              // too and must stay untouched in both.
              ref_ptr<IGBg> fast = MakeBg(kW, kH, 0x123456, dstAlpha);
              ref_ptr<IGBg> slow = MakeBg(kW, kH, 0x123456, dstAlpha);
              fade->Draw(fast.Get(), &clip, neu.Get());
              DrawBlockByBlock(*fade, size, spin, slow.Get(), &clip, neu.Get(), old);
              ASSERT_EQ(Pixels(fast.Get()), Pixels(slow.Get()))
                  << "size " << size << " spin " << spin << " source alpha " << srcAlpha << " target alpha "
                  << dstAlpha << " at " << elapsed << " clip " << clip.left << "," << clip.top;
            }
          }
        }
      }
    }
  }
}

TEST_F(BlockRasterWipeTest, RasterFlashPeaksAtTheMiddle) {
  struct Case {
    int ms, elapsed, flash;
  };
  // The flash is 0 at the start, rises to 80 at about half of 1020 ms, and is back to 0 by 768 ms.
  const Case cases[] = {{1020, 256, 23}, {1020, 512, 80}, {1020, 640, 56}, {1020, 768, 0}, {1020, 0, 0}};
  for (const Case& c : cases) {
    ref_ptr<SfRasterFade> fade(new SfRasterFade(1500, 150, 500, 800));
    fade->Step(c.ms, c.elapsed, nullptr);
    EXPECT_EQ(fade->GetFlash(), c.flash) << c.elapsed;
  }
}

TEST_F(BlockRasterWipeTest, RasterStartsOnTheOldAndEndsOnTheNewPicture) {
  ref_ptr<IGBg> old = OldPicture(40, 30);
  ref_ptr<IGBg> neu = NewPicture(40, 30);
  ref_ptr<SfRasterFade> fade(new SfRasterFade(1500, 150, 500, 800));
  fade->SetImage(1000, old.Get());
  ref_ptr<IGBg> target = MakeBg(40, 30);
  fade->Step(1000, 0, neu.Get());
  fade->Draw(target.Get(), nullptr, neu.Get());
  // At time 0 the screen is exactly the old picture, and at the end it is exactly the new one.
  EXPECT_EQ(Pixels(target.Get()), Pixels(old.Get()));
  fade->Step(1000, 1000, neu.Get());
  fade->Draw(target.Get(), nullptr, neu.Get());
  EXPECT_EQ(Pixels(target.Get()), Pixels(neu.Get()));
  // Waves of the old picture uncover black at the row ends (past the flash).
  ref_ptr<IGBg> black = MakeBg(40, 30);
  // Here the fourth value is 0, and a white old picture over a black new one makes any uncovered
  // pixel show as black.
  ref_ptr<SfRasterFade> shaken(new SfRasterFade(1500, 150, 500, 0));
  shaken->SetImage(1000, MakeBg(40, 30, 0xFFFFFF).Get());
  shaken->Step(1000, 800, black.Get());
  // The target is filled with a colour neither picture has, so a pixel still of that colour was
  // never drawn.
  ref_ptr<IGBg> out = MakeBg(40, 30, Rgb(7, 7, 7));
  shaken->Draw(out.Get(), nullptr, black.Get());
  int dark = 0;
  for (uint32_t p : Pixels(out.Get())) dark += (p & 0xFFFFFF) == 0 ? 1 : 0;
  EXPECT_GT(dark, 0);
  for (uint32_t p : Pixels(out.Get())) ASSERT_NE(p & 0xFFFFFF, Rgb(7, 7, 7)) << "every pixel is drawn";
}

TEST_F(BlockRasterWipeTest, WipeLinesHaveTheirWindows) {
  struct Case {
    const char* dir;
    int width, w, h, sudare;
    int line;       // record index
    RECT src;       // its line
    int start, end;
  };
  // The expected windows fit ms * width / (positions + width). "right" with width 800 over 800
  // columns gives 1000 * 800 / 1600 = 500 ms; "up" with width 100 over 600 rows gives 1000 * 100 /
  // 700 = 142; "both_h" pairs the columns into 400 positions, giving 666; "both_v" pairs the rows
  // into 300, giving 727. The "both" modes alternate records between the two ends, and "both_h2"
  // starts from the centre. A sudare of 30 takes each strip of 30 rows in reverse. The unmatched
  // "diagonal" gives one whole-picture record that switches at 1000 ms.
  const Case cases[] = {
      {"right", 800, 800, 600, 0, 0, {0, 0, 1, 600}, 0, 500},
      {"right", 800, 800, 600, 0, 799, {799, 0, 800, 600}, 499, 999},
      {"left", 800, 800, 600, 0, 0, {799, 0, 800, 600}, 0, 500},
      {"both_h", 800, 800, 600, 0, 0, {0, 0, 1, 600}, 0, 666},
      {"both_h", 800, 800, 600, 0, 1, {799, 0, 800, 600}, 0, 666},
      {"both_h", 800, 800, 600, 0, 798, {399, 0, 400, 600}, 332, 998},
      {"Both_H", 800, 800, 600, 0, 799, {400, 0, 401, 600}, 332, 998},
      {"both_h2", 800, 800, 600, 0, 0, {399, 0, 400, 600}, 0, 666},
      {"both_v", 800, 800, 600, 0, 599, {0, 300, 800, 301}, 271, 998},
      {"up", 100, 800, 600, 0, 0, {0, 599, 800, 600}, 0, 142},
      {"down", 800, 800, 600, 30, 0, {0, 29, 800, 30}, 0, 571},
      {"down", 800, 800, 600, 30, 29, {0, 0, 800, 1}, 20, 591},
      {"down", 800, 800, 600, 30, 30, {0, 59, 800, 60}, 21, 592},
      {"diagonal", 800, 800, 600, 0, 0, {0, 0, 800, 600}, 1000, 1000},
  };
  for (const Case& c : cases) {
    ref_ptr<SfWipe> wipe(new SfWipe(c.width, c.dir, c.sudare));
    ref_ptr<IGBg> old = MakeBg(c.w, c.h);
    wipe->SetImage(1000, old.Get());
    wipe->Prepare(1000, old.Get(), nullptr);
    ASSERT_LT(size_t(c.line), wipe->GetLines().size()) << c.dir;
    const SfWipe::Line& line = wipe->GetLines()[size_t(c.line)];
    EXPECT_EQ(line.src.left, c.src.left) << c.dir << " " << c.line;
    EXPECT_EQ(line.src.top, c.src.top) << c.dir << " " << c.line;
    EXPECT_EQ(line.src.right, c.src.right) << c.dir << " " << c.line;
    EXPECT_EQ(line.src.bottom, c.src.bottom) << c.dir << " " << c.line;
    EXPECT_EQ(line.start, c.start) << c.dir << " " << c.line;
    EXPECT_EQ(line.end, c.end) << c.dir << " " << c.line;
  }
}

TEST_F(BlockRasterWipeTest, WipeShowsFinishedLinesOfTheNewPicture) {
  ref_ptr<IGBg> old = OldPicture(40, 20);
  ref_ptr<IGBg> neu = NewPicture(40, 20);
  // Four columns fade at once over 40 columns, so at half time the left edge has finished and the
  // right edge has not begun.
  ref_ptr<SfWipe> wipe(new SfWipe(4, "right", 0));
  wipe->SetImage(1000, old.Get());
  wipe->Prepare(1000, old.Get(), neu.Get());
  wipe->Step(1000, 500, neu.Get());
  ref_ptr<IGBg> target = MakeBg(40, 20);
  wipe->Draw(target.Get(), nullptr, neu.Get());
  for (int y = 0; y < 20; ++y) {
    EXPECT_EQ(target->GetLines()[y][2], neu->GetLines()[y][2]);
    EXPECT_EQ(target->GetLines()[y][37], old->GetLines()[y][37]);
  }
  wipe->Step(1000, 1000, neu.Get());
  wipe->Draw(target.Get(), nullptr, neu.Get());
  // At the end the whole target is the new picture.
  EXPECT_EQ(Pixels(target.Get()), Pixels(neu.Get()));
}


// Drawn in one pass, a wipe gives the bytes of the old picture's blit and one
// blit of the new picture per line at its opacity.
TEST_F(BlockRasterWipeTest, WipeInOnePassIsItsLinesBlits) {
  const struct {
    const char* dir;
    int sudare;
  } cases[] = {{"right", 0}, {"both_h", 3}, {"up", 0}, {"both_v2", 2}};
  ref_ptr<IGBg> old = OldPicture(40, 30);
  ref_ptr<IGBg> neu = NewPicture(40, 30);
  const RECT part{3, 5, 31, 22};
  for (const auto& c : cases) {
    for (const RECT* clip : {static_cast<const RECT*>(nullptr), &part}) {
      // Nine lines fading at once at 430 ms leaves several lines part-blended in every case.
      ref_ptr<SfWipe> wipe(new SfWipe(9, c.dir, c.sudare));
      wipe->SetImage(1000, old.Get());
      wipe->Prepare(1000, old.Get(), neu.Get());
      wipe->Step(1000, 430, neu.Get());
      ref_ptr<IGBg> target = MakeBg(40, 30);
      wipe->Draw(target.Get(), clip, neu.Get());
      ref_ptr<IGBg> want = MakeBg(40, 30);
      // Without a clip, the whole 40 x 30 picture is compared.
      const RECT r = clip != nullptr ? *clip : RECT{0, 0, 40, 30};
      want->Blt(old.Get(), 0, 0, 255, nullptr, nullptr, &r, GLIB_BLT_ALPHA);
      int blended = 0;
      for (const SfWipe::Line& line : wipe->GetLines()) {
        if (line.opacity == 0) continue;
        blended += line.opacity != 255;
        // Each line with some opacity adds its source row or column of the new picture, at its
        // current position and opacity, over the old picture.
        want->Blt(neu.Get(), line.current.x, line.current.y, line.opacity, &line.src, nullptr, &r, GLIB_BLT_ALPHA);
      }
      // Requiring more than one part-blended line makes sure the comparison covers lines in
      // mid-fade, not only finished ones.
      EXPECT_GT(blended, 1) << c.dir;
      EXPECT_EQ(Pixels(target.Get()), Pixels(want.Get())) << c.dir << (clip != nullptr ? " clipped" : "");
    }
  }
}

}  // namespace
