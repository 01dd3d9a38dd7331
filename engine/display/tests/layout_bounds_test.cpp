// Layout info whose numbers lie outside the picture it describes: queries
// fail or stay within the picture, makers draw nothing for the bad part, and
// each refusal writes a log line.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_bg_info.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_cdb_node.h"
#include "engine/surface/glib_picture_limits.h"

namespace {

class LayoutBoundsTest : public ::testing::Test {
 protected:
  // Only the buffer, surface and tree node classes are registered.
  void SetUp() override {
    ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
    IGInterfaceMng* m = GLibGetInterfaceMng();
    m->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
    m->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
    m->RegisterFactory(CLSID_GLibCDBNode, new GLibFactory<GLibCDBNode>());
  }
  void TearDown() override { GLibReleaseInterfaceMng(); }

  // A picture with the tree as its layout info.
  ref_ptr<IGBg> Picture(int w, int h, IGCDBNode* tree) {
    ref_ptr<IGBg> bg(new GLibBg());
    bg->Create(w, h, false, false);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bg->GetLines()[y][x] = uint32_t(y) << 8 | uint32_t(x);
    IGBuffer* raw = nullptr;
    // The tree goes in as the picture's "info" blob; the reference SaveToBuffer returned is
    // released after SetData.
    tree->SaveToBuffer(&raw);
    bg->SetData("info", raw);
    raw->Release();
    return bg;
  }
  // Counts refusals logged through the bad-data reports; tests compare it before and after a call.
  uint64_t Reports() const { return GLibGetBadDataReports().count; }
};

void SetRect(IGCDBNode* tree, const char* entry, RECT r) {
  // left, top, right and bottom go to indices 0 to 3 of the entry's rect array.
  IGCDBDataLongArray* a = tree->GetLongArray((std::string(entry) + "/rect").c_str());
  a->SetValue(r.left, 0);
  a->SetValue(r.top, 1);
  a->SetValue(r.right, 2);
  a->SetValue(r.bottom, 3);
}

ref_ptr<IGBg> Owned(IGBg* raw) {
  // Adopts a raw out-pointer: the wrapper takes hold and the caller's reference is dropped, even
  // when the result is discarded at once.
  ref_ptr<IGBg> p(raw);
  if (raw != nullptr) raw->Release();
  return p;
}

TEST_F(LayoutBoundsTest, PatternCountIsWhatThePictureHolds) {
  struct Case {
    int32_t width, num;
    int want;
  } cases[] = {{40, 3, 3}, {40, 1000, 3}, {40, INT_MAX, 3}, {0, INT_MAX, 120}, {-5, 50, 50}, {500, 2, 1}};
  for (const Case& c : cases) {
    ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
    tree->GetLong("PgxInfo/width")->SetValue(c.width);
    tree->GetLong("PgxInfo/height")->SetValue(24);
    tree->GetLong("PgxInfo/num")->SetValue(c.num);
    ref_ptr<IGBg> bg = Picture(120, 24, tree.Get());
    GLibBgInfo info(bg.Get());
    const uint64_t before = Reports();
    EXPECT_EQ(info.GetPatternNum(), c.want) << c.width << " x " << c.num;
    // A report is expected exactly when num was cut down.
    EXPECT_EQ(Reports() > before, c.num > c.want) << c.width << " x " << c.num;
  }
}

TEST_F(LayoutBoundsTest, CellsAndRectanglesOutsideThePicture) {
  ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
  tree->GetLong("PgxInfo/width")->SetValue(-40);
  tree->GetLong("PgxInfo/height")->SetValue(24);
  tree->GetLong("PgxInfo/num")->SetValue(2);
  // Part 0 covers the 120 x 24 picture exactly; parts 1 to 3 start left of it, end one pixel past
  // it, or span the whole int range.
  SetRect(tree.Get(), "LayerInfo/%parts/0", {0, 0, 120, 24});
  SetRect(tree.Get(), "LayerInfo/%parts/1", {-1, 0, 10, 10});
  SetRect(tree.Get(), "LayerInfo/%parts/2", {0, 0, 121, 10});
  SetRect(tree.Get(), "LayerInfo/%parts/3", {INT_MIN, INT_MIN, INT_MAX, INT_MAX});
  ref_ptr<IGBg> bg = Picture(120, 24, tree.Get());
  GLibBgInfo info(bg.Get());

  RECT r{};
  uint64_t before = Reports();
  info.GetPatternRect(1, &r);
  EXPECT_EQ(r, (RECT{0, 0, 120, 24})) << "a negative cell width is no cell: the whole picture";
  EXPECT_GT(Reports(), before);

  ASSERT_EQ(info.GetLayerRect("%parts", 0, &r), S_OK);
  for (int i : {1, 2, 3}) {
    RECT untouched{7, 7, 7, 7};
    before = Reports();
    // Each bad rect fails through both the info object and the free function, leaves the output
    // untouched and logs once per call.
    EXPECT_EQ(info.GetLayerRect("%parts", i, &untouched), E_FAIL) << i;
    EXPECT_EQ(GLibGetBgLayerRect(bg.Get(), "%parts", i, &untouched), E_FAIL) << i;
    EXPECT_EQ(untouched, (RECT{7, 7, 7, 7})) << i;
    EXPECT_EQ(Reports() - before, 2u) << i;
  }
}

TEST_F(LayoutBoundsTest, MakersRefuseOrSkipWhatLiesOutside) {
  ref_ptr<IGCDBNode> none = GLibNewCDBNode();
  none->GetLong("PgxInfo/num")->SetValue(1);
  ref_ptr<IGBg> src = Picture(32, 32, none.Get());
  IGBg* raw = nullptr;
  // The source area must lie in the source.
  for (RECT area : {RECT{-1, 0, 8, 8}, RECT{0, 0, 33, 8}, RECT{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, RECT{8, 8, 4, 4}}) {
    EXPECT_EQ(GLibMakeNineSliceBg(src.Get(), &area, 20, 20, 1, 1, 1, 1, true, true, &raw), E_FAIL);
  }
  // Targets beyond the size policy are not allocated.
  EXPECT_EQ(GLibMakeNineSliceBg(src.Get(), nullptr, INT_MAX, INT_MAX, 1, 1, 1, 1, true, true, &raw), E_FAIL);
  const SIZE huge{100000, 100000};
  EXPECT_EQ(GLibShrinkBg(src.Get(), &huge, &raw), E_FAIL);
  // Margins anywhere in the 32-bit range draw only the pieces that exist.
  for (int m : {INT_MIN, -1, 40, INT_MAX}) {
    // Margins from INT_MIN to INT_MAX, including 40 which exceeds the 32-pixel source, must still
    // succeed.
    ASSERT_EQ(GLibMakeNineSliceBg(src.Get(), nullptr, 50, 40, m, 4, m, 4, false, false, &raw), S_OK) << m;
    // The result is released at once; only success matters here.
    Owned(raw);
  }
  // A zoom cell larger than the picture is not a cell of it.
  ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
  // A cell width of INT_MAX cannot fit a 32-pixel picture, so the zoom maker fails and logs.
  tree->GetLong("PgxInfo/width")->SetValue(INT_MAX);
  tree->GetLong("PgxInfo/height")->SetValue(32);
  SetRect(tree.Get(), "LayerInfo/%zoom/0", {4, 4, 28, 28});
  ref_ptr<IGBg> zoomed = Picture(32, 32, tree.Get());
  const uint64_t before = Reports();
  EXPECT_EQ(GLibMakeZoomBg(zoomed.Get(), nullptr, 64, 64, &raw), E_FAIL);
  EXPECT_GT(Reports(), before);
}

// Its cost is measured by NineSlice/one_pixel_tiles in bench_pictures.
TEST_F(LayoutBoundsTest, OnePixelTilesOverALargeFrameAreExact) {
  ref_ptr<IGCDBNode> none = GLibNewCDBNode();
  ref_ptr<IGBg> src = Picture(3, 3, none.Get());
  IGBg* raw = nullptr;
  // Margins of 1 on a 3 x 3 source leave one pixel for each corner, each edge and the centre,
  // spread over 4000 x 3000.
  ASSERT_EQ(GLibMakeNineSliceBg(src.Get(), nullptr, 4000, 3000, 1, 1, 1, 1, false, false, &raw), S_OK);
  ref_ptr<IGBg> out = Owned(raw);
  // Centre pixel (1, 1) everywhere inside; edges repeat their single pixel.
  for (POINT p : {POINT{1, 1}, POINT{2500, 1700}, POINT{3998, 2998}}) {
    EXPECT_EQ(out->GetLines()[p.y][p.x], 0x0101u) << p.x << "," << p.y;
  }
  // Top edge at x = 1234 repeats source (1, 0); the bottom-right corner is source (2, 2).
  EXPECT_EQ(out->GetLines()[0][1234], 0x0001u);
  EXPECT_EQ(out->GetLines()[2999][3999], 0x0202u);
}

}  // namespace
