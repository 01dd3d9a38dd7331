// The preview pane: what each kind of slot shows, the full-size view on
// hover, and the execute button's greeting.
#include "game/screens/save_preview.h"

#include "engine/display/glib_bg_mng.h"
#include "game/screens/tests/save_screen_env.h"

namespace {

using save_test::Info;
using save_test::Solid;

class SavePreviewTest : public save_test::SaveTest {
 public:
  void Make(bool load) {
    ref_ptr<IGBg> layout = GLibLoadBg("pic/parts/save/load.pgx", 5);
    pane = ref_ptr<SaveDataPreview>(new SaveDataPreview(layout.Get(), load));
    GLibScRootJob()->AddChild(pane.Get(), 0);
  }
  void TearDown() override {
    if (pane.IsValid() && pane->HasParent()) pane->Detach();
    Frames(1);
    pane.Reset();
    Frames(1);
    SaveTest::TearDown();
  }
  AVGSaveDataInfo Record(int number, bool exists, bool thumbnail = true) {
    AVGSaveDataInfo r;
    r.loaded = true;
    r.number = number;
    r.exists = exists;
    r.path = folder.File("save.sav");
    if (exists) {
      r.info = Info("title", "page text");
      if (thumbnail) r.thumbnail = Solid(800, 600, 0xFF00FF00);
    }
    return r;
  }
  static bool Attached(GLibSprite* s) { return s->HasParent() && s->IsVisible(); }
  int Ghosts() {
    int n = 0;
    GLibJobEnumHandle* h = pane->EnumChildrenBegin();
    while (GLibJob* j = pane->EnumChildrenNext(h)) n += dynamic_cast<SaveExecButton::doublesp*>(j) != nullptr;
    pane->EnumChildrenEnd(h);
    return n;
  }
  void MoveMouse(int x, int y) {
    platform::InjectMouseMove(GLibScFindService<IGWindow>(OBJID_IGWindow)->GetHandle(), x, y);
  }
  ref_ptr<SaveDataPreview> pane;
};

TEST_F(SavePreviewTest, WhatEachSlotShows) {
  struct Case {
    bool load;
    int number;
    bool exists;
    bool frame, number_, thumb, texts;
  } cases[] = {
      {true, 3, false, false, false, false, false},  // empty slot, load screen: empty pane
      {false, 3, false, true, true, false, false},   // empty slot, save screen
      {true, 3, true, true, true, true, true},
      {true, 0, true, true, false, true, true},  // autosave: no number
  };
  for (const Case& c : cases) {
    Make(c.load);
    const AVGSaveDataInfo r = Record(c.number, c.exists);
    pane->SetInfo(&r);
    Frames(1);
    const std::string at = std::to_string(c.load) + "/" + std::to_string(c.number) + "/" + std::to_string(c.exists);
    EXPECT_EQ(Attached(pane->GetFrame()), c.frame) << at;
    EXPECT_EQ(Attached(pane->GetNumber()), c.number_) << at;
    EXPECT_EQ(Attached(pane->GetExecButton()), c.frame) << at;
    EXPECT_EQ(Attached(pane->GetThumbnail()), c.thumb) << at;
    EXPECT_EQ(Attached(pane->GetTitleText()), c.texts) << at;
    EXPECT_EQ(Attached(pane->GetPageText()), c.texts) << at;
    if (c.number_) {
      EXPECT_EQ(pane->GetNumber()->GetValue(), c.number) << at;
    }
    pane->Detach();
    Frames(1);
  }
}

// Emphasis dots over the first line stay inside the text's clip, above the
// characters they mark.
TEST_F(SavePreviewTest, TheFirstLinesRubyStaysInsideTheClip) {
  Make(true);
  AVGSaveDataInfo r = Record(3, true);
  r.info = Info("title", "\x81\xE1\x96\x7B\x93\x96\x81\xE2\x82\xC9");  // ≪本当≫に
  pane->SetInfo(&r);
  Frames(2);
  GLibTextSprite* text = pane->GetPageText();
  int rubies = 0;
  int32_t baseTop = INT32_MAX, rubyBottom = INT32_MIN;
  for (const GLibTextSprite::Glyph& g : text->GetGlyphs()) {
    if (g.flags & GLIB_GLYPH_RUBY) {
      ++rubies;
      EXPECT_GE(g.rect.top, 0);  // the clip is the sprite's own rectangle
      rubyBottom = std::max(rubyBottom, g.rect.bottom);
    } else if ((g.flags & GLIB_GLYPH_NEWLINE) == 0) {
      baseTop = std::min(baseTop, g.rect.top);
    }
  }
  EXPECT_EQ(rubies, 2);
  EXPECT_LE(rubyBottom - baseTop, 4);  // on the line's top edge, not inside the line
}

TEST_F(SavePreviewTest, ThumbnailOpensAFullViewOnHoverAndNeverGoesStale) {
  app->SetFrameInterval(40);
  Make(true);
  const AVGSaveDataInfo r = Record(5, true);
  pane->SetInfo(&r);
  Frames(1);
  SaveDataPreview::ThumbSprite* thumb = pane->GetThumbnail();
  ASSERT_NE(thumb->GetView(), nullptr);
  EXPECT_EQ(thumb->GetSizeV()[0], 160);
  EXPECT_FALSE(thumb->GetView()->IsVisible());

  MoveMouse(700, 150);
  RunFor(600);
  EXPECT_FALSE(thumb->GetView()->IsVisible());
  RunFor(200);  // rested past 700 ms: opening
  EXPECT_TRUE(thumb->GetView()->IsVisible());
  RunFor(600);
  EXPECT_EQ(thumb->GetViewPhase(), 1);
  EXPECT_EQ(thumb->GetView()->GetAlpha(), 255);
  EXPECT_EQ(thumb->GetView()->GetPositionV()[0], 80.0f);
  EXPECT_EQ(thumb->GetView()->GetSizeV()[0], 640);
  const int bars[4][4] = {{0, 0, 800, 60}, {0, 540, 800, 60}, {0, 60, 80, 480}, {720, 60, 80, 480}};
  for (int i = 0; i < 4; ++i) {
    GLibSpriteBox* m = thumb->GetMargin(i);
    EXPECT_TRUE(m->IsVisible());
    EXPECT_EQ(m->GetPositionV()[0], bars[i][0]);
    EXPECT_EQ(m->GetPositionV()[1], bars[i][1]);
    EXPECT_EQ(m->GetSizeV()[0], bars[i][2]);
    EXPECT_EQ(m->GetSizeV()[1], bars[i][3]);
  }
  MoveMouse(100, 100);
  RunFor(250);
  EXPECT_EQ(thumb->GetViewPhase(), 1);
  RunFor(700);
  EXPECT_EQ(thumb->GetViewPhase(), 3);
  EXPECT_FALSE(thumb->GetView()->IsVisible());

  // A save without a thumbnail leaves neither picture nor view of the last one.
  const AVGSaveDataInfo bare = Record(6, true, false);
  pane->SetInfo(&bare);
  Frames(1);
  EXPECT_FALSE(thumb->IsVisible());
  EXPECT_EQ(thumb->GetView(), nullptr);
  IGBg* image = nullptr;
  thumb->GetImage(&image, nullptr);
  EXPECT_EQ(image, nullptr);
  if (image != nullptr) image->Release();
  // Resting on it again opens nothing.
  MoveMouse(700, 150);
  RunFor(900);
  EXPECT_EQ(thumb->GetViewPhase(), 3);
}

TEST_F(SavePreviewTest, ExecuteButtonPulsesAndSettles) {
  Make(false);
  SaveExecButton* exec = pane->GetExecButton();
  const AVGSaveDataInfo r = Record(12, false);
  pane->SetInfo(&r);
  Frames(1);
  EXPECT_EQ(Ghosts(), 2);
  RunFor(300);
  EXPECT_EQ(exec->GetPulseState(), 1);
  // A new choice during the pulse restarts it with two more ghosts.
  pane->SetInfo(&r);
  Frames(1);
  EXPECT_EQ(Ghosts(), 4);
  RunFor(300);
  EXPECT_EQ(exec->GetPulseState(), 1);
  EXPECT_NE(exec->GetScale(), 1.0f);
  RunFor(350);
  EXPECT_EQ(exec->GetPulseState(), 2);
  EXPECT_EQ(exec->GetScale(), 1.0f);
  RunFor(500);
  EXPECT_EQ(Ghosts(), 0);
}

}  // namespace
