/*
 * Checks the dirty-rectangle set and the 2D draw target against fixed expectations. Each set test
 * builds a fresh GLibMultiRects over an 800 by 600 area split into 16 by 32 cells. It then feeds
 * the set rectangles, sprite draw states or another set, and reads back its rectangle array in
 * order along with its bounding rectangle. The draw target tests run in a fixture that creates the
 * interface manager and registers the GLibBg factory before each test, then releases the manager
 * afterwards.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_draw_target.h"
#include "engine/display/glib_multi_rects.h"
#include "engine/surface/glib_bg.h"

namespace {

constexpr RECT kScreen{0, 0, 800, 600};
// Columns are 16 pixels wide and rows 32 tall, so a rectangle crossing x = 16 or y = 32 spans two
// cells; the merge cases below are built on these edges.
constexpr SIZE kCell{16, 32};

ref_ptr<GLibMultiRects> MakeSet() {
  ref_ptr<GLibMultiRects> set(new GLibMultiRects());
  set->SetBounds(&kScreen, &kCell);
  return set;
}

// Copies exactly GetCount entries, so comparisons see both the order and the number of rectangles
// the set holds.
std::vector<RECT> Rects(IGMultiRects* set) {
  const int32_t n = set->GetCount();
  const RECT* r = set->GetRects();
  return std::vector<RECT>(r, r + n);
}

// An empty set still hands out a non-null array whose first entry is all zeros, while its bounding
// rectangle is null.
TEST(MultiRectsTest, FreshSetIsClean) {
  auto set = MakeSet();
  EXPECT_EQ(set->GetCount(), 0);
  ASSERT_NE(set->GetRects(), nullptr);
  EXPECT_EQ(*set->GetRects(), (RECT{0, 0, 0, 0}));
  EXPECT_EQ(set->GetBoundingRect(), nullptr);
}

TEST(MultiRectsTest, WholeAreaDirtyUntilCleared) {
  const RECT covering{0, 0, 800, 600};
  const RECT exceeding{-10, -10, 900, 700};
  // A null rectangle, one equal to the bounds and one exceeding them all collapse to one rectangle
  // clipped to the bounds, e.g. {-10, -10, 900, 700} becomes {0, 0, 800, 600}.
  for (const RECT* r : {static_cast<const RECT*>(nullptr), &covering, &exceeding}) {
    auto set = MakeSet();
    set->AddRect(r);
    EXPECT_EQ(set->GetCount(), 1);
    EXPECT_EQ(*set->GetRects(), kScreen);
    ASSERT_NE(set->GetBoundingRect(), nullptr);
    EXPECT_EQ(*set->GetBoundingRect(), kScreen);
    set->Clear();
    EXPECT_EQ(set->GetCount(), 0);
  }
}

struct MergeCase {
  const char* name;
  std::vector<RECT> added;
  std::vector<RECT> expected;
};

TEST(MultiRectsTest, CellsMergeRowByRow) {
  // Traced on the 16 by 32 grid: {5,5,20,10} crosses x = 16 but both cells share a row and top, so
  // it comes back whole; {0,30,10,40} is split at y = 32; two rectangles in cell (0,0) keep their
  // union; neighbours with tops 0 and 2 stay apart; the empty cell between x = 10 and x = 40
  // breaks the run; the last row, 576 to 600, is cut at the bounds.
  const std::vector<MergeCase> cases = {
      {"outside", {{900, 0, 950, 10}, {-20, -20, 0, 0}}, {}},
      {"two cells of one row join", {{5, 5, 20, 10}}, {{5, 5, 20, 10}}},
      {"two rows stay apart", {{0, 30, 10, 40}}, {{0, 30, 10, 32}, {0, 32, 10, 40}}},
      {"one cell keeps the union", {{1, 1, 2, 2}, {10, 10, 12, 12}}, {{1, 1, 12, 12}}},
      {"different tops stay apart", {{10, 0, 16, 5}, {16, 2, 20, 5}}, {{10, 0, 16, 5}, {16, 2, 20, 5}}},
      {"a gap breaks the run", {{0, 0, 10, 5}, {40, 0, 50, 5}}, {{0, 0, 10, 5}, {40, 0, 50, 5}}},
      {"last row is short", {{790, 590, 810, 610}}, {{790, 590, 800, 600}}},
  };
  for (const MergeCase& c : cases) {
    auto set = MakeSet();
    for (const RECT& r : c.added) set->AddRect(&r);
    EXPECT_EQ(Rects(set.Get()), c.expected) << c.name;
    if (!c.expected.empty()) {
      // The expected bound is the union of the expected pieces, so splitting and clipping must not
      // widen the set's bounding rectangle.
      RECT bound = c.expected[0];
      for (const RECT& r : c.expected) {
        bound = RECT{std::min(bound.left, r.left), std::min(bound.top, r.top), std::max(bound.right, r.right),
                     std::max(bound.bottom, r.bottom)};
      }
      ASSERT_NE(set->GetBoundingRect(), nullptr) << c.name;
      EXPECT_EQ(*set->GetBoundingRect(), bound) << c.name;
    } else {
      EXPECT_EQ(set->GetBoundingRect(), nullptr) << c.name;
    }
  }
}

// A set lives for many frames: what one frame dirtied is gone after the
// clear, wherever the next frame's rectangles fall, and new bounds start
// clean.
TEST(MultiRectsTest, EachFrameSeesOnlyItsOwnRectangles) {
  auto set = MakeSet();
  const RECT low{0, 500, 10, 510}, high{20, 40, 30, 50}, between{40, 300, 50, 310};
  set->AddRect(&low);
  set->AddRect(&high);
  EXPECT_EQ(Rects(set.Get()).size(), 2u);
  set->Clear();
  EXPECT_EQ(set->GetCount(), 0);
  set->AddRect(&between);
  EXPECT_EQ(Rects(set.Get()), (std::vector<RECT>{between}));
  set->Clear();
  set->AddRect(&low);
  const RECT smaller{0, 0, 64, 64};
  // SetBounds drops the rectangle still held: the count is zero afterwards, and the next rectangle
  // is judged against the 64 by 64 bounds.
  set->SetBounds(&smaller, &kCell);
  EXPECT_EQ(set->GetCount(), 0);
  set->Clear();
  set->AddRect(&high);
  EXPECT_EQ(Rects(set.Get()), (std::vector<RECT>{{20, 40, 30, 50}}));
}

TEST(MultiRectsTest, AddRectsCopiesAnotherSet) {
  auto a = MakeSet();
  auto b = MakeSet();
  const RECT r1{5, 5, 20, 10}, r2{100, 100, 110, 140};
  a->AddRect(&r1);
  a->AddRect(&r2);
  b->AddRects(a.Get());
  EXPECT_EQ(Rects(b.Get()), Rects(a.Get()));
  // A null rectangle marks all of a dirty; copying it then replaces the two rectangles b already
  // held with the single whole-screen rectangle.
  a->AddRect(nullptr);
  b->AddRects(a.Get());  // an all-dirty set gives its bounds
  EXPECT_EQ(Rects(b.Get()), (std::vector<RECT>{kScreen}));
}

TEST(MultiRectsTest, SpriteAreaFromItsDrawState) {
  GLibSpriteDrawState s;
  s.x = 10.7f;
  s.y = 20.2f;
  s.originX = 2.0f;
  s.originY = 4.5f;
  // The near sides are x - originX = 8.7 and y - originY = 15.7; width 30 and height 10 give the
  // far sides, each truncated.
  s.width = 30;
  s.height = 10;
  {
    auto set = MakeSet();
    set->AddSprite(&s);
    // (trunc(8.7), trunc(15.7), trunc(38.7), trunc(25.7))
    const RECT box = *set->GetBoundingRect();
    EXPECT_EQ(box, (RECT{8, 15, 38, 25}));
  }
  {
    auto set = MakeSet();
    s.clipEnabled = 1;
    // The box {8, 15, 38, 25} is intersected with the clip {0, 0, 20, 20}, leaving {8, 15, 20,
    // 20}.
    s.clip = RECT{0, 0, 20, 20};
    set->AddSprite(&s);
    EXPECT_EQ(*set->GetBoundingRect(), (RECT{8, 15, 20, 20}));
    s.clip = RECT{100, 100, 120, 120};  // no overlap: nothing
    auto other = MakeSet();
    other->AddSprite(&s);
    EXPECT_EQ(other->GetCount(), 0);
    // One draw state is shared by all four blocks, so each block puts back the field it changed.
    s.clipEnabled = 0;
  }
  {
    auto set = MakeSet();
    s.visible = 0;
    set->AddSprite(&s);
    EXPECT_EQ(set->GetCount(), 0);
    s.visible = 1;
  }
  {
    // A transformed sprite covers the box of its corners, one more on the far sides.
    auto set = MakeSet();
    s.matrixEnabled = 1;
    // Corner x runs from 45.2 to 70.9 and y from 40 to 66.6: truncating gives 45 and 40, and 70
    // and 66 plus one give 71 and 67.
    s.corners[0] = {50.5f, 40.0f, 0};
    s.corners[1] = {70.9f, 45.0f, 0};
    s.corners[2] = {45.2f, 60.0f, 0};
    s.corners[3] = {65.0f, 66.6f, 0};
    set->AddSprite(&s);
    EXPECT_EQ(*set->GetBoundingRect(), (RECT{45, 40, 71, 67}));
  }
}

class DrawTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
    GLibGetInterfaceMng()->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
  }
  void TearDown() override { GLibReleaseInterfaceMng(); }
};

TEST_F(DrawTargetTest, CreateMakesSurfaceAndGrid) {
  ref_ptr<GLibDrawTarget2D> target(new GLibDrawTarget2D());
  EXPECT_EQ(target->GetType(), 1);
  EXPECT_EQ(target->GetBg(), nullptr);
  const SIZE size{64, 48};
  EXPECT_EQ(target->Create(&size), S_OK);
  EXPECT_EQ(*target->GetSize(), size);
  ASSERT_NE(target->GetBg(), nullptr);
  EXPECT_EQ(*target->GetBg()->GetRect(), (RECT{0, 0, 64, 48}));
  const RECT r{10, 40, 20, 47};
  // {10, 40, 20, 47} crosses x = 16 within one 32-pixel row, so the target's dirty set returns it
  // as one rectangle.
  target->GetDirtyRects()->AddRect(&r);
  EXPECT_EQ(Rects(target->GetDirtyRects()), (std::vector<RECT>{{10, 40, 20, 47}}));
  const RECT big{0, 0, 64, 48};
  // A 48-pixel-tall rectangle would cross y = 32 and split, so getting one entry back shows the
  // target's set treats {0, 0, 64, 48} as its whole area.
  target->GetDirtyRects()->AddRect(&big);
  EXPECT_EQ(target->GetDirtyRects()->GetCount(), 1);
  EXPECT_EQ(*target->GetDirtyRects()->GetRects(), big);
}

TEST_F(DrawTargetTest, ClearFillsWithTheClearColourUnlessTransparent) {
  ref_ptr<GLibDrawTarget2D> target(new GLibDrawTarget2D());
  const SIZE size{8, 8};
  target->Create(&size);
  IGBg* bg = target->GetBg();
  const RECT r{2, 2, 4, 4};
  target->SetClearColor(0x00FF0000u);  // alpha 0: nothing
  target->Clear(&r);
  // Pixels are read as GetLines()[y][x] with the alpha byte masked off; the fresh surface reads 0
  // in the colour bits.
  EXPECT_EQ(bg->GetLines()[2][2] & 0x00FFFFFFu, 0u);
  target->SetClearColor(0xFF123456u);
  target->Clear(&r);
  EXPECT_EQ(bg->GetLines()[2][2] & 0x00FFFFFFu, 0x123456u);
  EXPECT_EQ(bg->GetLines()[3][3] & 0x00FFFFFFu, 0x123456u);
  // Right and bottom are exclusive, so (4, 4) lies outside {2, 2, 4, 4} and keeps its old value.
  EXPECT_EQ(bg->GetLines()[4][4] & 0x00FFFFFFu, 0u);
}

}  // namespace
