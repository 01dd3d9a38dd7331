// The game's message window, choice window and system menu drawn by the real
// display on a virtual X screen; the screenshots are kept as artifacts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/core/glib_job.h"
#include "engine/director/glib_sc_services.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_text_sprite.h"
#include "engine/storage/glib_cdb.h"
#include "game/app/avg_common_menu.h"
#include "game/app/avg_menu_window.h"
#include "game/app/avg_text_window.h"
#include "game/app/tests/avg_text_window_env.h"
#include "tests/support/desktop_app.h"

namespace {

using avg_test::PutPicture;

// SetUp starts the desktop, registers the window pictures and styles, and puts a flat background
// at key 0. Capture counts sampled pixels that differ from that background's colour.
class GameWindowsDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop.Start("windows"));

    PutPicture("pic/parts/frame/textframe.pgx", 800, 600, 1,
               {{"%name", 0, {40, 418, 240, 446}, nullptr},
                {"%namewin_pos", 0, {30, 410, 250, 452}, nullptr},
                {"%text", 0, {40, 466, 760, 590}, nullptr},
                {"%textwin_pos", 0, {0, 452, 800, 600}, nullptr}});
    PutPicture("pic/parts/frame/textwin.pgx", 800, 148, 2, {}, 0xC0102040);
    PutPicture("pic/parts/frame/namewin.pgx", 220, 42, 2, {}, 0xE0304880);
    PutPicture("pic/parts/frame/win_menu_base.pgx", 440, 60, 6,
               {{"%text", 0, {20, 10, 420, 50}, nullptr}, {"%zoom", 0, {30, 5, 410, 55}, nullptr}}, 0xE0603050);
    PutPicture("pic/parts/common/cmn_window.pgx", 200, 100, 1,
               {{"%text", 0, {20, 20, 180, 80}, nullptr}, {"%zoom", 0, {30, 30, 170, 70}, nullptr}}, 0xE0202020);
    PutPicture("pic/parts/common/cmn_select.pgx", 160, 24, 1, {{"%text", 0, {4, 2, 156, 22}, nullptr}},
               0x80A0A0FF);
    avg_test::RegisterGameStyles();
    PutPicture("bg", 800, 600, 1, {}, 0xFF6080A0);
    // Kept in the fixture so TearDown can release it before the desktop stops.
    background = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
    background->SetImage(GLibLoadBg("bg", 5).Get());
    GLibScRootJob()->AddChild(background.Get(), 0);
  }
  void TearDown() override {
    background.Reset();
    desktop.Stop();
  }
  void Frames(int n) { desktop.Frames(n); }
  // Saves the client area; answers how many sampled pixels differ from the background.
  int Capture(const char* name) {
    Frames(10);
    const test_support::Picture shot = desktop.Shot(name);
    EXPECT_FALSE(shot.empty());
    // 0x6080A0 is the background fill from SetUp without its alpha byte, so only pixels covered by
    // a window count.
    return test_support::CountUnlike(shot, 0x6080A0, 7);
  }

  test_support::DesktopApp desktop;
  ref_ptr<GLibSpriteBg> background;
};

TEST_F(GameWindowsDesktopTest, MessageWindowChoiceWindowAndSystemMenu) {
  ref_ptr<AVG_TextWindow> text(new AVG_TextWindow(nullptr));
  GLibScRootJob()->AddChild(text.Get(), 100);
  text->SetName("\x83\x47\x83\x69", "");
  text->SetText("\x8A\xBF\x8E\x9A\x81\x83\x82\xA9\x82\xF1\x82\xB6\x81\x84\x82\xCC\x93\xC7\x82\xDD\x95\xFB\x82\xF0\x81\xE1\x91\xE5\x90\xD8\x81\xE2\x82\xC9\x8A\x6F\x82\xA6\x82\xDC\x82\xB5\x82\xE5\x82\xA4\x81\x42\x81\x69\x8F\xCE\x81\x6A");
  text->SetCommand("text_effect");
  // Capped at 300 frames so an effect that never ends cannot hang the test.
  for (int i = 0; i < 300 && text->IsCommandRunning(); ++i) Frames(1);
  EXPECT_GT(Capture("message_window.png"), 100);

  // Builds the choice data. order holds item numbers 1 to 3 at positions 0 to 2, and each item
  // gets its text and a show value under its own path; for example k = 0 writes
  // "menu_item/1/text". The third item gets show 2, the others 1.
  ref_ptr<IGCDBNode> m = GLibNewCDBNode();
  IGCDBDataLongArray* order = m->GetLongArray("menu_info/order");
  const char* texts[] = {"\x89\x45\x82\xCC\x93\xB9\x82\xF0\x8D\x73\x82\xAD", "\x8D\xB6\x82\xCC\x93\xB9\x82\xF0\x8D\x73\x82\xAD", "\x88\xF8\x82\xAB\x95\xD4\x82\xB7"};
  for (int k = 0; k < 3; ++k) {
    order->SetValue(k + 1, k);
    char path[64];
    std::snprintf(path, sizeof path, "menu_item/%d/", k + 1);
    m->GetString((std::string(path) + "text").c_str())->SetString(texts[k]);
    m->GetLong((std::string(path) + "show").c_str())->SetValue(k == 2 ? 2 : 1);
  }
  ref_ptr<AVG_MenuWindow> choice(new AVG_MenuWindow(nullptr));
  // The menu data is set before the open command runs.
  choice->SetMenu(m.Get());
  GLibScRootJob()->AddChild(choice.Get(), 110);
  choice->SetCommand("open");
  for (int i = 0; i < 300 && choice->IsCommandRunning(); ++i) Frames(1);
  EXPECT_GT(Capture("choice_window.png"), 100);
  // Detached so the system menu is captured without the choice window.
  choice->Detach();

  ref_ptr<AvgCommonMenu> menu(new AvgCommonMenu());
  const char* labels[] = {"\x83\x51\x81\x5B\x83\x80\x92\x86\x92\x66", "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x8F\xC1\x8B\x8E", "\x83\x58\x83\x4C\x83\x62\x83\x76\x8A\x4A\x8E\x6E", "\x83\x5A\x81\x5B\x83\x75", "\x83\x8D\x81\x5B\x83\x68", "\x90\xDD\x92\xE8", "\x83\x51\x81\x5B\x83\x80\x8F\x49\x97\xB9", "\x95\xC2\x82\xB6\x82\xE9"};
  // Ids pair with labels by index, so both arrays must keep eight entries in the same order.
  const int ids[] = {0, 3, 4, 6, 7, 1, 5, 99};
  for (int i = 0; i < 8; ++i) menu->AddItem(ids[i], labels[i]);
  // The focused item is checked after the open command finishes and three more frames pass.
  menu->SetInitialFocus(3);
  GLibScRootJob()->AddChild(menu.Get(), 1000);
  // Layout runs first because the position below is taken from the laid-out size.
  menu->Layout();
  // Puts the menu's bottom-right corner at (790, 590), 10 px from the screen's edges; a 200x300
  // menu would sit at (590, 290).
  menu->SetPosition(790 - menu->GetSizeV()[0], 590 - menu->GetSizeV()[1]);
  menu->SetCommand("open");
  for (int i = 0; i < 300 && menu->IsCommandRunning(); ++i) Frames(1);
  Frames(3);
  EXPECT_EQ(menu->GetFocusedItem(), 3);
  EXPECT_GT(Capture("system_menu.png"), 100);
  menu->Detach();
  text->Detach();
  // A few frames after detaching let the display redraw without the windows before TearDown.
  Frames(2);
}

}  // namespace
