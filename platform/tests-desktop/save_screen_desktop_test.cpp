// The load screen with its preview pane open, drawn by the real display on a
// virtual X screen; the screenshot is kept as an artifact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/director/glib_sc_services.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/storage/glib_cdb.h"
#include "engine/surface/glib_bg_helpers.h"
#include "game/app/tests/avg_text_window_env.h"
#include "game/screens/save_preview.h"
#include "game/screens/save_screen_host.h"
#include "game/screens/save_slots.h"
#include "tests/support/desktop_app.h"

namespace {

using avg_test::PutPicture;

// Answers every host query with nothing: no player, every yes/no question refused, every note
// dropped.
class NoPlayerHost : public SaveScreenHost {
 public:
  IGScPlayer* Player() override { return nullptr; }
  bool AskYesNo(const char*) override { return false; }
  void PostNote(const char*, int32_t, int32_t) override {}
};

// Builds a load screen from pictures made in memory, adds a save list and a preview pane holding
// one record, lets the real display draw it, then samples the screenshot.
TEST(SaveScreenDesktopTest, LoadScreenWithThePreviewOpen) {
  test_support::DesktopApp desktop;
  ASSERT_TRUE(desktop.Start("save"));
  auto frames = [&](int n) { desktop.Frames(n); };
  NoPlayerHost host;
  SetSaveScreenHost(&host);
  avg_test::RegisterGameStyles();
  // Named regions of the layout; %info_thumb spans 630..790 by 100..220, so the sampled point
  // (700,160) falls inside the pane's thumbnail.
  PutPicture("pic/parts/save/load.pgx", 800, 600, 1,
             {{"%list", 0, {20, 60, 620, 460}, nullptr},
              {"%info", 0, {620, 60, 790, 590}, nullptr},
              {"%info_num", 0, {630, 70, 690, 95}, nullptr},
              {"%info_thumb", 0, {630, 100, 790, 220}, nullptr},
              {"%info_title", 0, {630, 230, 790, 260}, nullptr},
              {"%info_text", 0, {630, 270, 790, 500}, nullptr},
              {"%exec", 0, {650, 520, 770, 570}, nullptr}},
             0xFF203040);
  PutPicture("pic/parts/save/info_frm.pgx", 170, 530, 2, {}, 0xFF506070);
  PutPicture("pic/parts/save/btn_exec.pgx", 120, 50, 3,
             {{"%parts", 0, {0, 0, 120, 50}, nullptr}, {"%parts", 1, {0, 0, 120, 50}, nullptr}}, 0xFFC08040);
  PutPicture("pic/parts/save/data_non.pgx", 300, 80, 4,
             {{"%parts", 0, {0, 0, 296, 76}, nullptr}, {"%num", 0, {10, 50, 50, 70}, nullptr}}, 0xFF303030);
  for (const char* d : {"pic/parts/save/dig_s.pgx", "pic/parts/save/dig_l.pgx"})
    PutPicture(d, 16, 20, 10, {}, 0xFFE0E0E0);

  ref_ptr<IGBg> layout = GLibLoadBg("pic/parts/save/load.pgx", 5);
  ref_ptr<GLibSpriteBg> base(new GLibSpriteBg());
  base->SetImage(layout.Get());
  GLibScRootJob()->AddChild(base.Get(), 1000);
  ref_ptr<AVGSaveList> list(new AVGSaveList(10, 0, 0));
  std::vector<std::string> paths(10, "/nonexistent/save.sav");
  // The last two values, 300 and 80, match the size of the data_non picture put above.
  list->SetItems(paths, 2, 5, 300, 80);
  list->SetPosition(20, 60);
  list->SetVisible(true);
  base->AddChild(list.Get(), 0);
  ref_ptr<SaveDataPreview> preview(new SaveDataPreview(layout.Get(), true));
  base->AddChild(preview.Get(), 0);
  AVGSaveDataInfo record;
  record.loaded = record.exists = true;
  record.number = 7;
  // An 800x600 thumbnail filled with 0xFF80C060: red 0x80, green 0xC0, blue 0x60, the values the
  // pixel checks below expect.
  record.thumbnail = GLibCreateBg(800, 600, false, false);
  record.thumbnail->Fill(0xFF80C060, nullptr);
  record.info = GLibNewCDBNode();
  record.info->GetString("game/chaptor/title")->SetString("Chapter 1");
  record.info->GetString("page/text/text")->SetString("The saved page.");
  preview->SetInfo(&record);
  // Sixty frames give the list and the preview time to lay out and draw before the shot.
  frames(60);

  const test_support::Picture shot = desktop.Shot("save_load_screen.png");
  ASSERT_FALSE(shot.empty());
  // The pane's thumbnail shows the saved scene's colour.
  const uint32_t p = shot.at(700, 160);
  // Shifting by 16 and masking with 0xFF takes the red byte of the ARGB pixel; the tolerance of 8
  // allows for scaling and blending of the thumbnail.
  EXPECT_NEAR(p >> 16 & 0xFF, 0x80, 8);
  EXPECT_NEAR(p >> 8 & 0xFF, 0xC0, 8);
  EXPECT_NEAR(p & 0xFF, 0x60, 8);

  // The tree is detached and drawn twice before the references drop, and the host is cleared
  // before the local host object goes out of scope.
  base->Detach();
  frames(2);
  preview.Reset();
  list.Reset();
  base.Reset();
  SetSaveScreenHost(nullptr);
  desktop.Stop();
}

}  // namespace
