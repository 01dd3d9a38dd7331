// Layout info of pictures and the nine-slice, zoom and shrink makers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_bg_info.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_cdb_node.h"

namespace {

// Each test gets a fresh interface manager, with buffer, surface and CDB-node factories registered
// before anything is made; TearDown releases it, so no registration carries into the next test.
class BgInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
    IGInterfaceMng* m = GLibGetInterfaceMng();
    m->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
    m->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
    m->RegisterFactory(CLSID_GLibCDBNode, new GLibFactory<GLibCDBNode>());
  }
  void TearDown() override { GLibReleaseInterfaceMng(); }
};

// Every pixel distinct: 0xAA0000 | y << 8 | x (alpha byte 0xAA).
uint32_t Coded(int x, int y) { return 0xAA000000u | uint32_t(y) << 8 | uint32_t(x); }

// Every pixel carries its own coordinates, so any output pixel names the source pixel it came
// from: Coded(24, 3) is 0xAA000318. The alpha flag only decides whether the surface has alpha.
ref_ptr<IGBg> MakeCoded(int w, int h, bool alpha = false) {
  ref_ptr<IGBg> bg(new GLibBg());
  EXPECT_EQ(bg->Create(w, h, alpha, false), S_OK);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bg->GetLines()[y][x] = Coded(x, y);
  return bg;
}

uint32_t At(IGBg* bg, int x, int y) { return bg->GetLines()[y][x]; }

// Gives the surface the tree as its "info" blob.
void AttachInfo(IGBg* bg, IGCDBNode* tree) {
  // raw is released right after SetData, leaving only whatever reference the surface keeps.
  IGBuffer* raw = nullptr;
  tree->SaveToBuffer(&raw);
  ASSERT_NE(raw, nullptr);
  bg->SetData("info", raw);
  raw->Release();
}

// Writes v into entry/rect index by index; fewer than four values make a short rect, like short/0
// below.
void SetRect(IGCDBNode* tree, const std::string& entry, std::vector<int32_t> v) {
  IGCDBDataLongArray* a = tree->GetLongArray((entry + "/rect").c_str());
  for (size_t i = 0; i < v.size(); ++i) a->SetValue(v[i], int32_t(i));
}

ref_ptr<IGBg> Owned(IGBg* raw) {
  // The maker's reference is dropped once p holds the surface, so the surface is owned through p
  // alone.
  ref_ptr<IGBg> p(raw);
  if (raw != nullptr) raw->Release();
  return p;
}

TEST_F(BgInfoTest, PictureWithoutInfoIsOneCellWithoutLayers) {
  ref_ptr<IGBg> bg = MakeCoded(50, 20);
  GLibBgInfo info(bg.Get());
  EXPECT_EQ(info.GetPatternNum(), 1);
  for (int n : {0, 4, -3}) {
    RECT r{};
    EXPECT_EQ(info.GetPatternRect(n, &r), S_OK);
    EXPECT_EQ(r, (RECT{0, 0, 50, 20})) << n;
  }
  EXPECT_EQ(info.GetLayerCount("%parts"), 0);
  EXPECT_EQ(info.GetLayerOption("%parts", 0), nullptr);
  RECT untouched{1, 2, 3, 4};
  EXPECT_EQ(info.GetLayerRect("%parts", 0, &untouched), E_FAIL);
  EXPECT_EQ(GLibGetBgLayerRect(bg.Get(), "%parts", 0, &untouched), E_FAIL);
  EXPECT_EQ(untouched, (RECT{1, 2, 3, 4}));

  // The sentinel 0x1 shows that a failing call leaves its out pointer untouched.
  IGBg* out = reinterpret_cast<IGBg*>(0x1);
  EXPECT_EQ(GLibMakeZoomBg(bg.Get(), nullptr, 10, 10, &out), E_FAIL);
  EXPECT_EQ(out, reinterpret_cast<IGBg*>(0x1));
  ref_ptr<IGBg> none = GLibMakeZoomBgPtr(bg.Get(), nullptr, 10, 10);
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(none.GetBlock(), nullptr);
}

TEST_F(BgInfoTest, PatternCellsAndLayersFromTheTree) {
  ref_ptr<IGBg> bg = MakeCoded(120, 30);
  ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
  tree->GetLong("PgxInfo/width")->SetValue(40);
  tree->GetLong("PgxInfo/height")->SetValue(30);
  tree->GetLong("PgxInfo/num")->SetValue(3);
  SetRect(tree.Get(), "LayerInfo/%parts/0", {1, 2, 3, 4});
  SetRect(tree.Get(), "LayerInfo/%parts/1", {5, 6, 7, 8});
  tree->GetString("LayerInfo/%parts/1/option")->SetString("blink");
  SetRect(tree.Get(), "LayerInfo/%parts/3", {9, 9, 9, 9});
  SetRect(tree.Get(), "LayerInfo/short/0", {7, 8});
  tree->GetString("LayerInfo/typed/0/rect")->SetString("1,2,3,4");
  AttachInfo(bg.Get(), tree.Get());

  GLibBgInfo info(bg.Get());
  EXPECT_EQ(info.GetPatternNum(), 3);
  RECT r{};
  // Three cells of 40 x 30 side by side: cell n spans x 40n to 40n + 40, so cell 1 is {40, 0, 80,
  // 30}.
  info.GetPatternRect(1, &r);
  EXPECT_EQ(r, (RECT{40, 0, 80, 30}));
  info.GetPatternRect(5, &r);
  EXPECT_EQ(r, (RECT{80, 0, 120, 30})) << "lowered to the last cell";

  // Counting stops at the first missing index (2), yet entry 3 can still be read directly.
  EXPECT_EQ(info.GetLayerCount("%parts"), 2) << "entry 3 follows a gap";
  EXPECT_EQ(info.GetLayerCount("missing"), 0);
  ASSERT_EQ(info.GetLayerRect("%parts", 1, &r), S_OK);
  EXPECT_EQ(r, (RECT{5, 6, 7, 8}));
  ASSERT_EQ(GLibGetBgLayerRect(bg.Get(), "%parts", 3, &r), S_OK);
  EXPECT_EQ(r, (RECT{9, 9, 9, 9}));
  EXPECT_STREQ(info.GetLayerOption("%parts", 1), "blink");
  // An existing entry without an option gives an empty string; a missing entry gives null.
  EXPECT_STREQ(info.GetLayerOption("%parts", 0), "");
  EXPECT_EQ(info.GetLayerOption("%parts", 2), nullptr);

  // A rect of another type is missing; a short one reads zeros past its end.
  EXPECT_EQ(info.GetLayerRect("typed", 0, &r), E_FAIL);
  ASSERT_EQ(info.GetLayerRect("short", 0, &r), S_OK);
  EXPECT_EQ(r, (RECT{7, 8, 0, 0}));

  // Reading leaves the picture's tree as it was (it may be shared by a cache).
  IGCDBNode* held = bg->GetInfo();
  EXPECT_EQ(static_cast<IGCDBDataLongArray*>(held->GetData("LayerInfo/short/0/rect"))->GetCount(), 2);
  EXPECT_EQ(held->GetData("LayerInfo/%parts/0/option"), nullptr);
  EXPECT_EQ(held->GetData("LayerInfo/typed/0/rect")->GetType(), uint32_t(GLIB_CDB_STRING));
}

TEST_F(BgInfoTest, PatternCountBelowOneMeansWholeSurface) {
  ref_ptr<IGBg> bg = MakeCoded(60, 10);
  ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
  tree->GetLong("PgxInfo/width")->SetValue(20);
  // A count of -2 is raised to one cell covering the whole surface, and the width of 20 then plays
  // no part.
  tree->GetLong("PgxInfo/num")->SetValue(-2);
  AttachInfo(bg.Get(), tree.Get());
  GLibBgInfo info(bg.Get());
  RECT r{};
  EXPECT_EQ(info.GetPatternNum(), 1);
  info.GetPatternRect(0, &r);
  EXPECT_EQ(r, (RECT{0, 0, 60, 10}));
  // Reading does not write defaults into the tree.
  EXPECT_EQ(bg->GetInfo()->GetData("PgxInfo/height"), nullptr);
}

TEST_F(BgInfoTest, NineSliceKeepsCornersAndTilesOrStretches) {
  ref_ptr<IGBg> src = MakeCoded(32, 32);
  for (bool stretch : {false, true}) {
    IGBg* raw = nullptr;
    // A 32x32 source with 8-pixel margins scaled to 100x50: the right and bottom corners come from
    // 24 (32 - 8) and land at 92 (100 - 8) and 42 (50 - 8). The middle piece is 16 pixels wide and
    // high.
    ASSERT_EQ(GLibMakeNineSliceBg(src.Get(), nullptr, 100, 50, 8, 8, 8, 8, stretch, stretch, &raw), S_OK);
    ref_ptr<IGBg> out = Owned(raw);
    ASSERT_EQ(*out->GetSizeV(), (SIZE{100, 50}));
    // A source without alpha gives an output without alpha.
    EXPECT_FALSE(out->HasAlpha());
    // Corners unscaled at (0,0), (92,0), (0,42), (92,42).
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(At(out.Get(), i, i), Coded(i, i));
      EXPECT_EQ(At(out.Get(), 92 + i, i), Coded(24 + i, i));
      EXPECT_EQ(At(out.Get(), i, 42 + i), Coded(i, 24 + i));
      EXPECT_EQ(At(out.Get(), 92 + i, 42 + i), Coded(24 + i, 24 + i));
    }
    if (!stretch) {
      // Top edge: 6 tiles of 16 x 8 from x = 8, the last one cut at x = 92.
      for (int x = 8; x < 92; ++x) ASSERT_EQ(At(out.Get(), x, 3), Coded(8 + (x - 8) % 16, 3)) << x;
      // Left edge tiles downwards; centre tiles both ways.
      EXPECT_EQ(At(out.Get(), 2, 8 + 16 + 5), Coded(2, 8 + 5));
      // x 41 is 33 past the margin, and 33 % 16 = 1 gives source x 9; y 26 is 18 past it, and 18 %
      // 16 = 2 gives source y 10.
      EXPECT_EQ(At(out.Get(), 8 + 32 + 1, 8 + 16 + 2), Coded(9, 10));
    } else {
      // Stretched pieces start and end on the source piece's first and last pixels.
      EXPECT_EQ(At(out.Get(), 8, 0), Coded(8, 0));
      // The last pixel before the right corner (91) maps to source 23, the last pixel of the
      // middle piece; the same holds for row 41 below.
      EXPECT_EQ(At(out.Get(), 91, 0), Coded(23, 0));
      EXPECT_EQ(At(out.Get(), 8, 41), Coded(8, 23));
      // Tiling would repeat source x 8 at x 24, 16 past the margin.
      EXPECT_NE(At(out.Get(), 24, 3), Coded(8, 3)) << "not tiled";
    }
  }
}

TEST_F(BgInfoTest, NineSliceReadsTheSourceRectangleAndKeepsAlpha) {
  ref_ptr<IGBg> src = MakeCoded(64, 16, true);
  const RECT cell{32, 0, 64, 16};
  IGBg* raw = nullptr;
  // The source is the 32-wide cell, so the centre piece is 32 - 4 - 4 = 24 wide. Its corners come
  // from the cell's corners: (0, 0) from (32, 0) and (39, 15) from (63, 15).
  ASSERT_EQ(GLibMakeNineSliceBg(src.Get(), &cell, 40, 16, 4, 4, 4, 4, false, false, &raw), S_OK);
  ref_ptr<IGBg> out = Owned(raw);
  EXPECT_TRUE(out->HasAlpha());
  EXPECT_EQ(At(out.Get(), 0, 0), Coded(32, 0));
  EXPECT_EQ(At(out.Get(), 39, 15), Coded(63, 15));
  EXPECT_EQ(At(out.Get(), 4 + 24, 5), Coded(36, 5)) << "centre tile repeats every 24 pixels";
}

TEST_F(BgInfoTest, NineSliceDegenerateMarginsDrawWhatFits) {
  ref_ptr<IGBg> src = MakeCoded(16, 16);
  struct Case {
    int w, h, l, t, r, b;
  } cases[] = {
      {20, 20, 0, 0, 0, 0},      // tiled edges without thickness
      {20, 20, 10, 10, 10, 10},  // margins meet: no middle
      {10, 10, 12, 12, 12, 12},  // margins beyond target and source
      {20, 20, -4, -4, -4, -4},  // negative margins
  };
  for (const Case& c : cases) {
    IGBg* raw = nullptr;
    // Margins that are empty, that meet, that exceed the target and source, or that are negative
    // all still give a surface of the size asked for.
    ASSERT_EQ(GLibMakeNineSliceBg(src.Get(), nullptr, c.w, c.h, c.l, c.t, c.r, c.b, false, false, &raw), S_OK);
    ref_ptr<IGBg> out = Owned(raw);
    EXPECT_EQ(*out->GetSizeV(), (SIZE{c.w, c.h}));
  }
  IGBg* raw = reinterpret_cast<IGBg*>(0x1);
  // A width of 0 fails and leaves raw at its sentinel.
  EXPECT_EQ(GLibMakeNineSliceBg(src.Get(), nullptr, 0, 10, 1, 1, 1, 1, true, true, &raw), E_FAIL);
  EXPECT_EQ(raw, reinterpret_cast<IGBg*>(0x1));
}

TEST_F(BgInfoTest, ZoomOptionChoosesTilingPerPart) {
  struct Case {
    const char* option;  // null: no option at all
    bool tileEdges;
    bool tileCentre;
  } cases[] = {
      {nullptr, false, false}, {"", false, false},           {"false;stretch", true, false},
      {"FALSE", true, false},  {"true;False", false, true},  {"false;  false", true, true},
      {";false", false, false},  // the edges word is missing, so nothing is read
  };
  ref_ptr<IGBg> src = MakeCoded(32, 32);
  // The option reads "edges;centre": the word false in any case tiles that part, and any other
  // word, or none, stretches it. Spaces after the semicolon are skipped, and an empty first word
  // ends the reading, so ";false" stretches both parts.
  for (const Case& c : cases) {
    ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
    tree->GetLong("PgxInfo/width")->SetValue(32);
    tree->GetLong("PgxInfo/height")->SetValue(32);
    SetRect(tree.Get(), "LayerInfo/%zoom/0", {8, 8, 24, 24});
    if (c.option != nullptr) tree->GetString("LayerInfo/%zoom/0/option")->SetString(c.option);
    // Each case gets its own copy of the source, so each tree is attached to a fresh surface.
    ref_ptr<IGBg> bg(new GLibBg());
    bg->Copy(src.Get());
    AttachInfo(bg.Get(), tree.Get());

    ref_ptr<IGBg> out = GLibMakeZoomBgPtr(bg.Get(), nullptr, 100, 50);
    ASSERT_TRUE(out.IsValid());
    const std::string what = c.option ? c.option : "(none)";
    // The bottom-right corner (92, 42) copies source (24, 24) whatever the option says.
    EXPECT_EQ(At(out.Get(), 92, 42), Coded(24, 24)) << what;
    // x 24 is 16 past the left margin, so tiling repeats source x 8 there; (24, 24) repeats (8, 8)
    // the same way in both directions.
    EXPECT_EQ(At(out.Get(), 24, 3) == Coded(8, 3), c.tileEdges) << what;
    EXPECT_EQ(At(out.Get(), 24, 24) == Coded(8, 8), c.tileCentre) << what;
  }
}

TEST_F(BgInfoTest, ZoomWithoutZoomLayerStretchesWhole) {
  ref_ptr<IGBg> bg = MakeCoded(32, 32);
  ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
  tree->GetLong("PgxInfo/num")->SetValue(1);
  AttachInfo(bg.Get(), tree.Get());
  IGBg* raw = nullptr;
  // With no %zoom layer the whole 32x32 picture is stretched to 64x64: the end pixels map to end
  // pixels, and no corner is kept.
  ASSERT_EQ(GLibMakeZoomBg(bg.Get(), nullptr, 64, 64, &raw), S_OK);
  ref_ptr<IGBg> out = Owned(raw);
  EXPECT_EQ(At(out.Get(), 0, 0), Coded(0, 0));
  EXPECT_NE(At(out.Get(), 8, 8), Coded(8, 8)) << "corners are not kept";
  EXPECT_EQ(At(out.Get(), 63, 63), Coded(31, 31));
}

TEST_F(BgInfoTest, ZoomWithoutCellSizeUsesThePicture) {
  ref_ptr<IGBg> bg = MakeCoded(32, 32);
  ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
  SetRect(tree.Get(), "LayerInfo/%zoom/0", {8, 8, 24, 24});
  AttachInfo(bg.Get(), tree.Get());
  // Without a cell size the cell is the whole picture, so the layer {8, 8, 24, 24} leaves right
  // and bottom margins of 32 - 24 = 8.
  ref_ptr<IGBg> out = GLibMakeZoomBgPtr(bg.Get(), nullptr, 100, 50);
  ASSERT_TRUE(out.IsValid());
  EXPECT_EQ(At(out.Get(), 92, 42), Coded(24, 24)) << "right and bottom margins of 8";
  EXPECT_EQ(At(out.Get(), 99, 49), Coded(31, 31));
}

TEST_F(BgInfoTest, ShrinkAveragesBoxes) {
  // 4 x 4, blue = 16 * index, green = index, red = 255 - index, alpha = 4 * index.
  auto make = [](bool alpha) {
    ref_ptr<IGBg> bg(new GLibBg());
    bg->Create(4, 4, alpha, false);
    for (uint32_t i = 0; i < 16; ++i) bg->GetBits()[i] = (4 * i) << 24 | (255 - i) << 16 | i << 8 | 16 * i;
    return bg;
  };
  ref_ptr<IGBg> src = make(true);
  const SIZE half{2, 2};
  IGBg* raw = nullptr;
  ASSERT_EQ(GLibShrinkBg(src.Get(), &half, &raw), S_OK);
  ref_ptr<IGBg> out = Owned(raw);
  // Block (0,0) holds indexes 0, 1, 4, 5 (mean 2.5); block (1,1) holds 10, 11, 14, 15 (mean 12.5).
  EXPECT_EQ(At(out.Get(), 0, 0), 10u << 24 | 252u << 16 | 2u << 8 | 40u);
  EXPECT_EQ(At(out.Get(), 1, 1), 50u << 24 | 242u << 16 | 12u << 8 | 200u);

  const SIZE one{1, 1};
  ASSERT_EQ(GLibShrinkBg(src.Get(), &one, &raw), S_OK);
  out = Owned(raw);
  // One pixel averages all 16 indexes (mean 7.5): alpha 30, red 247.5 truncated to 247, green 7,
  // blue 120.
  EXPECT_EQ(At(out.Get(), 0, 0), 30u << 24 | 247u << 16 | 7u << 8 | 120u);

  // Growing: a copy where the box is empty, a one-pixel average elsewhere.
  ref_ptr<IGBg> opaque = make(false);
  // Only pixel 0 gets alpha 0xFF; the other pixels keep 4 times their index.
  opaque->GetBits()[0] = 0xFF123456u;
  const SIZE twice{8, 8};
  ASSERT_EQ(GLibShrinkBg(opaque.Get(), &twice, &raw), S_OK);
  out = Owned(raw);
  EXPECT_FALSE(out->HasAlpha());
  EXPECT_EQ(At(out.Get(), 0, 0), 0xFF123456u);
  // (1, 1) also falls within source pixel 0; its one-pixel average keeps the colour, but its alpha
  // byte comes out 0, whereas the copy at (0, 0) keeps 0xFF.
  EXPECT_EQ(At(out.Get(), 1, 1), 0x00123456u);
}

TEST_F(BgInfoTest, ShrinkRefusesWhatItCannotMake) {
  ref_ptr<IGBg> empty(new GLibBg());
  ref_ptr<IGBg> src = MakeCoded(4, 4);
  const SIZE ok{2, 2};
  const SIZE zero{0, 3};
  IGBg* raw = reinterpret_cast<IGBg*>(0x1);
  // A surface never created, a zero width and a null size each fail, and raw keeps its sentinel
  // through all three.
  EXPECT_EQ(GLibShrinkBg(empty.Get(), &ok, &raw), E_FAIL) << "no pixels to read";
  EXPECT_EQ(GLibShrinkBg(src.Get(), &zero, &raw), E_FAIL);
  EXPECT_EQ(GLibShrinkBg(src.Get(), nullptr, &raw), E_FAIL);
  EXPECT_EQ(raw, reinterpret_cast<IGBg*>(0x1));
}

}  // namespace
