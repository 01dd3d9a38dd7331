// The preview pane: what each kind of slot shows, the full-size view on
// hover, and the execute button's greeting.
#include "game/screens/save_preview.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/display/glib_bg_mng.h"
#include "engine/display/glib_display.h"
#include "engine/sprite/glib_font.h"
#include "engine/sprite/glib_font_style.h"
#include "engine/storage/glib_stream.h"
#include "game/app/avg_message_markup.h"
#include "game/app/avg_styles.h"
#include "game/app/avg_texts.h"
#include "game/assets/game_assets.h"
#include "game/screens/tests/save_screen_env.h"
#include "tests/support/picture.h"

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
  // The preview's styles as the game registers them: the 10-pixel face and
  // outline, and the demo's glyph pictures.
  static void RegisterPreviewStylesOfTheDemo() {
    const char* outline = "<font color=F2F8F9FF><edge size=1 color=1D3663FF>";
    ref_ptr<IGFont> f10 = GLibNewFont();
    ASSERT_EQ(f10->CreateFromFace(10, kFaceMsGothic, 4), S_OK);
    GLibRegisterTextStyle(&STYLEID_Outline10, f10.Get(), outline);
    std::vector<const char*> glyphs(std::begin(game_assets::kGaijiMarks), std::end(game_assets::kGaijiMarks));
    glyphs.push_back(game_assets::kGaijiDot);
    auto* pictures = GLibScFindService<IGBgMng>(OBJID_IGBgMng);
    for (const char* path : glyphs) {
      std::ifstream file(std::filesystem::path(PETALLAMP_DEMO_DATA_DIR) / "loose/pic" / path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      ref_ptr<GLibMemStream> in(new GLibMemStream());
      in->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
      in->Seek(0);
      IGBg* picture = nullptr;
      ASSERT_EQ(pictures->Decode(in.Get(), &picture), S_OK) << path;
      pictures->AddToCache(path, picture, 5);
      picture->Release();
    }
    RegisterPreviewStyles(kFaceMsGothic, outline);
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

// Over 本当 in the game's own 10-pixel face and outline, with the demo's
// emphasis dot: two small dots, each clear of the other and of the kanji
// beneath it (touching ink would join them into one blot). The text's
// corner of the screen is left among the artifacts.
TEST_F(SavePreviewTest, EmphasisDotsAreSmallAndClearOfTheKanjiAndEachOther) {
  ASSERT_NO_FATAL_FAILURE(RegisterPreviewStylesOfTheDemo());

  Make(true);
  AVGSaveDataInfo r = Record(3, true, false);
  r.info = Info("title", "\x81\xE1\x96\x7B\x93\x96\x81\xE2\x82\xC9");  // ≪本当≫に
  pane->SetInfo(&r);
  Frames(2);
  const std::vector<uint32_t>& screen = dynamic_cast<GLibDisplayDx9*>(app->GetDisplay())->GetScreenPixels();
  // The page text's rectangle (%info_text), its first line below the ruby row.
  const int left = 630, top = 270, right = 700, bottom = 300, lineTop = 270 + 4 + 10;
  test_support::Picture shot(right - left, bottom - top);
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) shot.at(x - left, y - top) = 0xFF000000u | screen[size_t(y) * 800 + size_t(x)];
  }
  const std::string dir = std::string(PETALLAMP_ARTIFACT_DIR) + "/save_preview";
  std::filesystem::create_directories(dir);
  test_support::WritePng(dir + "/emphasis_dots.png", shot);
  test_support::Picture large(shot.width * 8, shot.height * 8);  // to be looked at
  for (int y = 0; y < large.height; ++y) {
    for (int x = 0; x < large.width; ++x) large.at(x, y) = shot.at(x / 8, y / 8);
  }
  test_support::WritePng(dir + "/emphasis_dots_x8.png", large);

  // Ink: anything not the pane's plain frame; its blots, eight-connected.
  const uint32_t plain = shot.at(1, 1);
  std::vector<int> blot(shot.argb.size(), -1);
  std::vector<RECT> boxes;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (shot.at(x, y) == plain || blot[size_t(y) * shot.width + x] >= 0) continue;
      RECT box{x, y, x + 1, y + 1};
      std::vector<std::pair<int, int>> todo{{x, y}};
      blot[size_t(y) * shot.width + x] = static_cast<int>(boxes.size());
      while (!todo.empty()) {
        const auto [px, py] = todo.back();
        todo.pop_back();
        box = RECT{std::min<int32_t>(box.left, px), std::min<int32_t>(box.top, py), std::max<int32_t>(box.right, px + 1),
                   std::max<int32_t>(box.bottom, py + 1)};
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = px + dx, ny = py + dy;
            if (nx < 0 || ny < 0 || nx >= shot.width || ny >= shot.height) continue;
            int& mark = blot[size_t(ny) * shot.width + nx];
            if (mark >= 0 || shot.at(nx, ny) == plain) continue;
            mark = static_cast<int>(boxes.size());
            todo.emplace_back(nx, ny);
          }
        }
      }
      boxes.push_back(box);
    }
  }
  std::vector<RECT> dots;
  int inkTop = shot.height;  // of the line's characters
  for (const RECT& b : boxes) {
    if (b.bottom <= lineTop - top) {
      dots.push_back(b);
    } else {
      inkTop = std::min<int>(inkTop, b.top);
    }
  }
  ASSERT_EQ(dots.size(), 2u) << "dots that touch each other or a kanji join it";
  std::sort(dots.begin(), dots.end(), [](const RECT& a, const RECT& b) { return a.left < b.left; });
  for (const RECT& d : dots) {
    EXPECT_LE(d.right - d.left, 6);  // the dot and its outline
    EXPECT_LE(d.bottom - d.top, 6);
    EXPECT_LT(d.bottom, inkTop);
  }
  EXPECT_LT(dots[0].right, dots[1].left);
  // Each over its kanji: ten pixels apart.
  EXPECT_EQ(dots[1].left - dots[0].left, 10);
}

// The emotion marks and the long dash of a saved page are the message
// window's pictures at the preview's size: glyphs of the page text's own
// font, each as tall as a letter of it and on its line (the dash two
// letters wide), with ink.
TEST_F(SavePreviewTest, MarksAndTheLongDashAreGlyphsOfThePreviewsSize) {
  ASSERT_NO_FATAL_FAILURE(RegisterPreviewStylesOfTheDemo());
  Make(true);
  AVGSaveDataInfo r = Record(3, true, false);
  // あ（驚）（怒）（汗）（泣）（照）（笑）（俯）――
  r.info = Info("title",
                "\x82\xA0\x81\x69\x8B\xC1\x81\x6A\x81\x69\x93\x7B\x81\x6A\x81\x69\x8A\xBE\x81\x6A\x81\x69\x8B\x83\x81"
                "\x6A\x81\x69\x8F\xC6\x81\x6A\x81\x69\x8F\xCE\x81\x6A\x81\x69\x98\xEB\x81\x6A\x81\x5C\x81\x5C");
  pane->SetInfo(&r);
  Frames(2);
  const auto& glyphs = pane->GetPageText()->GetGlyphs();
  ASSERT_EQ(glyphs.size(), 9u);
  const GLibTextSprite::Glyph& letter = glyphs[0];
  ASSERT_EQ(letter.code, 0x82A0);
  ASSERT_EQ(letter.metrics.height, 10);
  auto* maker = GLibScFindService<IGFontMaker>(OBJID_IGFontMaker);
  for (size_t i = 1; i < glyphs.size(); ++i) {
    const GLibTextSprite::Glyph& g = glyphs[i];
    const int32_t code = AVG_EMOTION_FIRST + static_cast<int32_t>(i) - 1;
    SCOPED_TRACE(code);
    ASSERT_EQ(g.code, code);
    const int width = code == AVG_EMOTION_DASH ? 20 : 10;
    EXPECT_EQ(g.metrics.advance, width);
    EXPECT_EQ(g.metrics.height, letter.metrics.height);
    EXPECT_EQ(g.rect.top, letter.rect.top);
    IGFont* font = nullptr;
    ASSERT_EQ(maker->GetStyle(&g.attrib->textStyle.textStyle, &font, nullptr), S_OK);
    ref_ptr<IGBg> image;
    const HRESULT got = font->GetGlyph(static_cast<uint16_t>(code), image.PutRef(), nullptr);
    font->Release();
    ASSERT_EQ(got, S_OK);
    int w = 0, h = 0;
    image->GetSize(&w, &h);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, 10);
    uint32_t ink = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) ink = std::max(ink, image->GetLines()[y][x] >> 24);
    }
    EXPECT_GE(ink, 0x40u);
  }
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
