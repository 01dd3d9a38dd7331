// Part names of widgets and the pattern sprites that show their cells.
#include <gtest/gtest.h>

#include "engine/core/glib_factory.h"
#include "engine/sprite/glib_sprite_parts.h"
#include "engine/sprite/tests/sprite_test_util.h"
#include "engine/storage/glib_cdb_node.h"

namespace {

// A picture with layout info set by the test.
class InfoBg : public GLibBg {
 public:
  IGCDBNode* GetInfo() override { return info.Get(); }
  // Each picture starts with its own empty info node.
  ref_ptr<IGCDBNode> info{new GLibCDBNode()};
};

// Writes a rect as a four-element array in the order left, top, right, bottom.
void SetRect(IGCDBNode* info, const char* path, RECT r) {
  IGCDBDataLongArray* a = info->GetLongArray(path);
  a->SetValue(r.left, 0);
  a->SetValue(r.top, 1);
  a->SetValue(r.right, 2);
  a->SetValue(r.bottom, 3);
}

// Three cells of 40 x 24 side by side, with a parts rectangle in each.
ref_ptr<InfoBg> ThreeCells() {
  ref_ptr<InfoBg> bg(new InfoBg());
  bg->Create(120, 24, true, false);
  bg->info->GetLong("PgxInfo/width")->SetValue(40);
  bg->info->GetLong("PgxInfo/height")->SetValue(24);
  bg->info->GetLong("PgxInfo/num")->SetValue(3);
  // One parts rect, 32 x 16 at (4, 4) in the first cell; the pattern sprites repeat it in each
  // cell.
  SetRect(bg->info.Get(), "LayerInfo/%parts/0/rect", RECT{4, 4, 36, 20});
  return bg;
}

// Adds the GLibSpriteBg factory to the ones the base fixture registers.
class PatternTest : public sprite_test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    GLibGetInterfaceMng()->RegisterFactory(CLSID_GLibSpriteBg, new GLibFactory<GLibSpriteBg>());
  }
};

TEST(SpriteParts, Lists) {
  ref_ptr<GLibSpriteParts> p(new GLibSpriteParts());
  // Empty names between bars are skipped, leaving two names.
  p->SetParts("on||focus|");
  EXPECT_TRUE(p->HasPart("on"));
  EXPECT_TRUE(p->HasPart("focus"));
  // Indices outside 0 to count - 1 give null.
  EXPECT_EQ(p->GetPartName(2), nullptr);
  EXPECT_EQ(p->GetPartName(-1), nullptr);
  // Adding merges without duplicates, so "on" appears once, and the list stays sorted: a, big
  // name, focus, on.
  p->AddParts("on|big name|a");
  ASSERT_NE(p->GetPartName(3), nullptr);
  EXPECT_STREQ(p->GetPartName(0), "a");
  EXPECT_STREQ(p->GetPartName(1), "big name");
  EXPECT_STREQ(p->GetPartName(2), "focus");
  EXPECT_STREQ(p->GetPartName(3), "on");
  EXPECT_EQ(p->GetPartName(4), nullptr);
  // Names not in the list are ignored.
  p->RemoveParts("on|missing");
  EXPECT_FALSE(p->HasPart("on"));
  EXPECT_TRUE(p->HasPart("a"));
  // A "|" that is the second byte of a double-byte character stays in the name.
  p->SetParts("\x83\x7C|x");
  EXPECT_TRUE(p->HasPart("\x83\x7C"));
  EXPECT_TRUE(p->HasPart("x"));
  EXPECT_FALSE(p->IsAnimating());
}

TEST(SpriteParts, StatePatternsFilledFromOffAndOn) {
  // Slot 0 is off, 1 is on and 4 is disable; the rest are -1 and get filled: slots 2 and 3 take
  // off and on, and slot 5 takes on.
  const int in[6] = {0, 1, -1, -1, 2, -1};
  int32_t out[6];
  GLibFillStatePatterns(out, in);
  const int32_t want[6] = {0, 1, 0, 1, 2, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], want[i]) << i;
  // With only off given, every slot shows cell 3.
  const int onlyOff[6] = {3, -1, -1, -1, -1, -1};
  GLibFillStatePatterns(out, onlyOff);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], 3) << i;
}

TEST_F(PatternTest, PatternRectsAndStates) {
  auto bg = ThreeCells();
  const int states[6] = {0, 1, -1, -1, 2, -1};
  ref_ptr<GLibSpritePattern> s(new GLibSpritePattern(bg.Get(), 0, states));
  const auto& rects = s->GetPatternRects();
  ASSERT_EQ(rects.size(), 3u);
  // Each cell's rect is the parts rect moved by 40 per cell: cell 1 runs from 4 + 40 = 44 to 36 +
  // 40 = 76.
  EXPECT_EQ(rects[0], (RECT{4, 4, 36, 20}));
  EXPECT_EQ(rects[1], (RECT{44, 4, 76, 20}));
  EXPECT_EQ(rects[2], (RECT{84, 4, 116, 20}));
  int w, h;
  s->GetSize(&w, &h);
  // The sprite's size is that of the parts rect.
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 16);
  ASSERT_NE(s->GetImageSprite(), nullptr);
  // The image sprite is a child of the pattern sprite.
  EXPECT_EQ(s->GetImageSprite()->GetParent(), s.Get());

  struct Case {
    const char* parts;
    int cell;
  } cases[] = {{"off", 0}, {"on", 1}, {"off|focus", 0}, {"on|focus", 1}, {"disable", 2},
               // disabled-and-on was left at -1: it takes the on cell
               {"disable|on", 1}, {"disable", 2}, {"", 2} /* nothing active: unchanged */, {"on", 1}, {"focus", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parts);
    s->SetParts(c.parts);
    s->Update();
    RECT r;
    s->GetImageSprite()->GetSourceRect(&r);
    // Each set of parts selects its cell through the states table.
    EXPECT_EQ(r, rects[size_t(c.cell)]);
  }
}

TEST_F(PatternTest, WithoutPartsLayerUsesTheWholeCell) {
  auto bg = ThreeCells();
  // With no LayerInfo at all, each rect is the whole cell.
  bg->info->RemoveNode("LayerInfo");
  const int states[6] = {0, 1, 2, 2, 2, 2};
  ref_ptr<GLibSpritePattern> s(new GLibSpritePattern(bg.Get(), 0, states));
  ASSERT_EQ(s->GetPatternRects().size(), 3u);
  // Cell 2 spans 80..120 across and the full height.
  EXPECT_EQ(s->GetPatternRects()[2], (RECT{80, 0, 120, 24}));
}

// A picture that failed to load: the pattern sprites stand, show nothing and
// never hand the surface a null picture to blit.
TEST_F(PatternTest, MissingPictureDrawsNothing) {
  const int states[6] = {0, 1, -1, -1, -1, -1};
  ref_ptr<GLibSpritePattern> plain(new GLibSpritePattern(nullptr, 0, states));
  ref_ptr<GLibSpritePatternEx> sliced(new GLibSpritePatternEx(nullptr, 0, states, false));
  ref_ptr<GLibSpritePatternEx> direct(new GLibSpritePatternEx(nullptr, 0, states, true));
  ref_ptr<GLibBg> screen(new GLibBg());
  ASSERT_EQ(screen->Create(64, 64, false, false), S_OK);
  // Fills the screen with a marker colour that every pixel must still hold at the end.
  screen->FillRect(0x123456, 255, nullptr, nullptr, 0);
  const RECT all{0, 0, 64, 64};
  const std::pair<GLibSpriteParts*, GLibSpriteBg*> sprites[] = {{plain.Get(), plain->GetImageSprite()},
                                                                {sliced.Get(), sliced->GetImageSprite()},
                                                                {direct.Get(), direct->GetImageSprite()}};
  for (const auto& [s, image] : sprites) {
    s->SetParts("on");
    // A size and a part give each sprite something to draw.
    s->SetSize(40, 20);
    s->Update();
    ASSERT_NE(image, nullptr);
    image->UpdateDrawState(nullptr, nullptr);
    image->Draw(screen.Get(), image->GetDrawState(), &all);
  }
  for (int y = 0; y < 64; ++y) {
    // Only the low 24 bits are compared.
    for (int x = 0; x < 64; ++x) ASSERT_EQ(screen->GetLinesConst()[y][x] & 0xFFFFFF, 0x123456u) << x << "," << y;
  }
}

TEST_F(PatternTest, ExtendedComposesOnlyOnChange) {
  auto bg = ThreeCells();
  SetRect(bg->info.Get(), "LayerInfo/%zoom/0/rect", RECT{0, 0, 200, 200});  // outside the parts: skipped
  SetRect(bg->info.Get(), "LayerInfo/%zoom/1/rect", RECT{10, 8, 30, 16});
  // The option gives two flags, false for the edges and true for the centre, read without regard
  // to case.
  bg->info->GetString("LayerInfo/%zoom/1/option")->SetString("FALSE; true");
  const int states[6] = {0, 1, -1, -1, -1, -1};
  ref_ptr<GLibSpritePatternEx> s(new GLibSpritePatternEx(bg.Get(), 0, states, false));
  RECT margins;
  s->GetZoomMargins(&margins);
  EXPECT_EQ(margins, (RECT{10, 8, 6, 4}));
  EXPECT_FALSE(s->GetStretchEdges());
  EXPECT_TRUE(s->GetStretchCentre());

  s->SetParts("off");
  s->SetSize(100, 16);
  s->Update();
  // The first update composes the image; a second one with nothing changed composes nothing.
  EXPECT_EQ(s->GetComposeCount(), 1);
  s->Update();
  EXPECT_EQ(s->GetComposeCount(), 1);
  // A new size composes again, once only, however many updates follow.
  s->SetSize(120, 16);
  s->Update();
  s->Update();
  EXPECT_EQ(s->GetComposeCount(), 2);
  int w, h;
  s->GetImageSprite()->GetSize(&w, &h);
  // The image sprite takes the new width.
  EXPECT_EQ(w, 120);
  s->SetParts("on");
  // A new part, and with it a new cell, composes again.
  s->Update();
  EXPECT_EQ(s->GetComposeCount(), 3);

  // Direct: the cell itself, nothing composed.
  ref_ptr<GLibSpritePatternEx> d(new GLibSpritePatternEx(bg.Get(), 0, states, true));
  d->SetParts("on");
  d->Update();
  EXPECT_EQ(d->GetComposeCount(), 0);
  RECT r;
  d->GetImageSprite()->GetSourceRect(&r);
  // In direct mode the source is cell 1's parts rect itself.
  EXPECT_EQ(r, (RECT{44, 4, 76, 20}));
}

}  // namespace
