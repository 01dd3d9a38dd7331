// The message window with its plate, reveal, cursor, buttons and tool bars,
// over small pictures on the virtual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/director/glib_sc_services.h"
#include "engine/director/tests/director_env.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_text_sprite.h"
#include "game/app/avg_name_window.h"
#include "game/app/avg_styles.h"
#include "game/app/avg_text_window.h"
#include "game/app/avg_text_window_controls.h"
#include "game/app/tests/avg_text_window_env.h"

namespace {

using avg_test::PutPicture;
using director_test::SetLong;
using director_test::SetStr;

// Caches the frame, button, tool bar and wait cursor pictures and sets the configured window alpha
// to 200 before the director starts. It then builds one message window and adds it under the root
// job, so every frame drives it. One frame runs so the window has updated once before the test
// body.
class TextWindowTest : public director_test::DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    PutPicture("pic/parts/frame/textframe.pgx", 800, 600, 1,
               {{"%name", 0, {40, 410, 240, 440}, nullptr},
                {"%namewin_pos", 0, {30, 400, 250, 450}, nullptr},
                {"%text", 0, {40, 460, 760, 580}, nullptr},
                {"%textwin_pos", 0, {0, 440, 800, 600}, nullptr},
                {"%menubtn", 0, {600, 445, 640, 465}, nullptr},
                {"%menubtn", 1, {640, 445, 680, 465}, nullptr},
                {"%menubtn", 2, {680, 445, 720, 465}, nullptr},
                {"%menubtn", 3, {720, 445, 760, 465}, nullptr},
                {"%auto_win", 0, {700, 380, 800, 420}, nullptr},
                {"%log_win", 0, {600, 380, 800, 420}, nullptr}});
    PutPicture("pic/parts/frame/textwin.pgx", 800, 160, 2, {});
    PutPicture("pic/parts/frame/namewin.pgx", 220, 50, 2, {});
    // Each function and tool bar button picture has 4 cells of 40 x 20 and one %parts layer.
    for (const char* b : {"btn_menu", "btn_auto", "btn_skip", "btn_log", "btn_stop", "btn_left", "btn_right",
                          "btn_play"}) {
      PutPicture((std::string("pic/parts/frame/") + b + ".pgx").c_str(), 40, 20, 4, {{"%parts", 0, {0, 0, 40, 20}, nullptr}});
    }
    // The tool bar buttons' option strings become their names, which
    // ToolBarsFollowAutoPlayAndTheBacklog checks as stop, prev, next and play.
    PutPicture("pic/parts/frame/auto_win.pgx", 100, 40, 1, {{"%btn", 0, {50, 10, 90, 30}, "stop"}});
    PutPicture("pic/parts/frame/log_win.pgx", 200, 40, 1,
               {{"%btn", 0, {10, 10, 50, 30}, "stop"},
                {"%btn", 1, {55, 10, 95, 30}, "prev"},
                {"%btn", 2, {100, 10, 140, 30}, "next"},
                {"%btn", 3, {145, 10, 185, 30}, "play"}});
    PutPicture("parts/frame/waitcur.pgx", 16, 16, 4, {});
    avg_test::RegisterGameStyles();
    // Set before Initialize; PlateOpensAndTextRevealsPerGlyph expects the plate to end at this
    // alpha.
    SetLong(player->config.Get(), "view/textwindow_alpha", 200);
    director->Initialize();
    director->Begin(player.Get());
    window = ref_ptr<AVG_TextWindow>(new AVG_TextWindow(director.Get()));
    GLibScRootJob()->AddChild(window.Get(), 100);
    Frames(1);
  }
  // The window is detached and one frame runs before the last reference is dropped and the
  // director torn down.
  void TearDown() override {
    window->Detach();
    Frames(1);
    window.Reset();
    DirectorTest::TearDown();
  }
  // Runs "text_effect" and answers the time it took.
  int32_t RevealTime() {
    // The loop ends as soon as the command finishes, or after 10000 ms on the virtual clock, so a
    // reveal that never ends returns about 10000 rather than hanging.
    window->SetCommand("text_effect");
    const int32_t start = Now();
    while (window->IsCommandRunning() && Now() - start < 10000) Frames(1);
    return Now() - start;
  }
  // Both helpers read the style ids from the sprite's current attribute, which SetName sets.
  static GUID TextStyleOf(GLibTextSprite* s) { return s->GetCurrentAttrib().textStyle.textStyle; }
  static GUID RubyStyleOf(GLibTextSprite* s) { return s->GetCurrentAttrib().textStyle.rubyStyle; }
  ref_ptr<AVG_TextWindow> window;
};

TEST_F(TextWindowTest, PlateOpensAndTextRevealsPerGlyph) {
  window->SetName("\x83\x47\x83\x69", "");
  AVG_NameWindow* plate = window->GetNameWindow();
  // At 200 ms the plate's fade is still running and its alpha is partway between 60 and 200. By
  // 450 ms in all, the fade has ended at the configured 200.
  RunFor(200);
  EXPECT_TRUE(plate->IsCommandRunning());
  const uint8_t half = plate->GetPlate()->GetAlpha();
  EXPECT_GT(half, 60);
  EXPECT_LT(half, 200);
  RunFor(250);
  EXPECT_FALSE(plate->IsCommandRunning());
  EXPECT_EQ(plate->GetPlate()->GetAlpha(), 200);  // the window alpha of the configuration

  // Ten glyphs at 50 ms each.
  window->SetText("\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8\x82\xA9\x82\xAB\x82\xAD\x82\xAF\x82\xB1");
  // Ten glyphs at 50 ms come to 500 ms; the bounds leave room for frame steps on both sides.
  const int32_t took = RevealTime();
  EXPECT_GE(took, 400);
  EXPECT_LE(took, 800);
  // A stop reveals the rest at once.
  window->SetText("\x82\xB3\x82\xB5\x82\xB7\x82\xB9\x82\xBB\x82\xBD\x82\xBF\x82\xC2\x82\xC4\x82\xC6");
  // The stop comes two frames into the reveal, and one more frame lets the command end.
  window->SetCommand("text_effect");
  Frames(2);
  window->StopCommand(3);
  Frames(1);
  EXPECT_FALSE(window->IsCommandRunning());
  EXPECT_TRUE(window->GetMessageText()->IsRevealComplete());
  // The cursor sits at the caret while the wait mark is on.
  window->SetWaitMark(true);
  Frames(1);
  EXPECT_TRUE(window->GetWaitMark());
  const POINT* caret = window->GetMessageText()->GetCaretPos();
  ASSERT_NE(caret, nullptr);
  // The cursor's float position is cut to int and must match the caret on both axes.
  EXPECT_EQ(static_cast<int>(window->GetWaitCursor()->GetPositionV()[0]), caret->x);
  EXPECT_EQ(static_cast<int>(window->GetWaitCursor()->GetPositionV()[1]), caret->y);
  EXPECT_TRUE(window->GetWaitCursor()->IsVisible());
}

// Each case sets the viewpoint frame type and person, then calls SetName; the message, ruby and
// name styles must follow. With frame type 1 the name text takes the same style as the message,
// for example MsgPerson3 for person 3. The first two rows differ only by a name, which moves the
// ruby from RubyNarration to RubyOther while the message stays MsgNarration.
TEST_F(TextWindowTest, SpeakerStyles) {
  struct Case {
    const char* name;
    const char* trueName;
    int frameType, person;
    GUID text, ruby, nameStyle;
  };
  const Case cases[] = {
      {"", "", 0, 0, STYLEID_MsgNarration, STYLEID_RubyNarration, STYLEID_NameOther},
      {"\x82\xBE\x82\xEA\x82\xA9", "", 0, 0, STYLEID_MsgNarration, STYLEID_RubyOther, STYLEID_NameOther},
      {"\x8E\xE5\x90\x6C\x8C\xF6", "", 0, 0, STYLEID_MsgHero, STYLEID_RubyHero, STYLEID_NameHero},
      {"\x81\x48\x81\x48\x81\x48", "\x83\x7E\x83\x69", 0, 0, STYLEID_MsgHeroine2, STYLEID_RubyHeroine2, STYLEID_NameHeroine2},
      {"\x8E\xE5\x90\x6C\x8C\xF6\x81\x97", "\x8E\xE5\x90\x6C\x8C\xF6\x81\x97", 0, 0, STYLEID_MsgAt, STYLEID_RubyAt, STYLEID_NameAt},
      {"", "", 1, 7, STYLEID_MsgNarration, STYLEID_RubyNarration, STYLEID_MsgNarration},
      {"", "", 1, 3, STYLEID_MsgPerson3, STYLEID_RubyPerson3, STYLEID_MsgPerson3},
  };
  for (const Case& c : cases) {
    // The viewpoint values go into the system node before SetName, which picks the styles when it
    // is called.
    SetLong(player->system.Get(), "avg/viewpoint/frametype", c.frameType);
    SetLong(player->system.Get(), "avg/viewpoint/person", c.person);
    window->SetName(c.name, c.trueName);
    EXPECT_TRUE(TextStyleOf(window->GetMessageText()) == c.text) << c.name;
    EXPECT_TRUE(RubyStyleOf(window->GetMessageText()) == c.ruby) << c.name;
    EXPECT_TRUE(TextStyleOf(window->GetNameText()) == c.nameStyle) << c.name;
  }
}

// Both buttons are switched on in the same frame, and posted is cleared after that. The first
// frame then posts only "system", and "autoplay" follows a frame later.
TEST_F(TextWindowTest, OneFunctionButtonPostsAFrame) {
  window->SetName("", "");
  Frames(1);
  window->GetMenuButton(0)->SetOn(true);
  window->GetMenuButton(1)->SetOn(true);
  player->posted.clear();
  Frames(1);
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(player->posted, (std::vector<P>{{"system", ""}}));
  Frames(1);
  EXPECT_EQ(player->posted, (std::vector<P>{{"system", ""}, {"autoplay", ""}}));
}

TEST_F(TextWindowTest, ButtonsEnableFromTheGameState) {
  window->SetName("", "");
  // A frame runs before each read so the window has picked up the state just changed.
  auto enabled = [this](int i) {
    Frames(1);
    return window->GetMenuButton(i)->IsEnabled();
  };
  // With skip set to "readonly", the skip button follows the page's read flag; with "all" it is
  // enabled even on an unread page.
  SetStr(player->config.Get(), "control/message_skip", "readonly");
  EXPECT_FALSE(enabled(AVG_TextWindowMenuBtn::kSkip));
  SetLong(player->page.Get(), "page_setting/page_skip/readflag", 1);
  EXPECT_TRUE(enabled(AVG_TextWindowMenuBtn::kSkip));
  SetLong(player->page.Get(), "page_setting/page_skip/readflag", 0);
  SetStr(player->config.Get(), "control/message_skip", "all");
  EXPECT_TRUE(enabled(AVG_TextWindowMenuBtn::kSkip));

  // One history entry leaves the backlog button disabled; a second one enables it.
  player->history.push_back({"a", true});
  EXPECT_FALSE(enabled(AVG_TextWindowMenuBtn::kBacklog));
  player->history.push_back({"b", true});
  EXPECT_TRUE(enabled(AVG_TextWindowMenuBtn::kBacklog));

  // While auto play is on, its own button is disabled.
  SetLong(player->system.Get(), "avg/auto_play/state", 1);
  EXPECT_FALSE(enabled(AVG_TextWindowMenuBtn::kAutoPlay));
  SetLong(player->system.Get(), "avg/auto_play/state", 0);
  EXPECT_TRUE(enabled(AVG_TextWindowMenuBtn::kAutoPlay));

  // A skip mode other than 0, or an active history view, disables all four function buttons.
  player->skipMode = 5;
  Frames(1);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(window->GetMenuButton(i)->IsEnabled()) << i;
  player->skipMode = 0;
  SetLong(player->local.Get(), "system/history/active", 1);
  Frames(1);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(window->GetMenuButton(i)->IsEnabled()) << i;
}

TEST_F(TextWindowTest, ToolBarsFollowAutoPlayAndTheBacklog) {
  AVG_TextwinToolbar* log = window->GetLogBar();
  ASSERT_EQ(log->GetButtonNames(), (std::vector<std::string>{"stop", "prev", "next", "play"}));
  // The history view is active with only next enabled, so next (button 2) is on and prev (button
  // 1) stays off.
  SetLong(player->local.Get(), "system/history/active", 1);
  SetLong(player->local.Get(), "system/history/enable/next", 1);
  Frames(2);
  EXPECT_TRUE(log->IsVisible());
  EXPECT_FALSE(log->GetButton(1)->IsEnabled());
  EXPECT_TRUE(log->GetButton(2)->IsEnabled());
  // Two clicks in one frame: the window maps one a frame to its input flag.
  log->GetButton(0)->SetOn(true);
  log->GetButton(2)->SetOn(true);
  Frames(3);
  EXPECT_EQ(player->local->GetLong("system/history/input/stop")->GetValue(), 1);
  EXPECT_EQ(player->local->GetLong("system/history/input/next")->GetValue(), 1);
  EXPECT_EQ(player->local->GetLong("system/history/input/prev")->GetValue(), 0);
  SetLong(player->local.Get(), "system/history/active", 0);
  Frames(2);
  EXPECT_FALSE(log->IsVisible());

  // Turning auto play on shows its bar within 200 ms, and its stop button posts "autoplay_end".
  SetLong(player->system.Get(), "avg/auto_play/state", 1);
  RunFor(200);
  EXPECT_TRUE(window->GetAutoBar()->IsVisible());
  window->GetAutoBar()->GetButton(0)->SetOn(true);
  player->posted.clear();
  Frames(2);
  EXPECT_EQ(player->posted, (std::vector<std::pair<std::string, std::string>>{{"autoplay_end", ""}}));
}

TEST_F(TextWindowTest, WaitCursorPeriodAndAFontChangeReShowsThePage) {
  int drawn = 0;
  // Sixty samples 97 ms apart; a period of -1 is skipped, and more than 40 samples must show a
  // period between 200 and 1400 ms.
  for (int i = 0; i < 60; ++i) {
    RunFor(97);
    const int32_t period = window->GetWaitCursor()->GetPeriod();
    if (period == -1) continue;  // drawn again on the next frame
    ++drawn;
    EXPECT_GE(period, 200);
    EXPECT_LE(period, 1400);
  }
  EXPECT_GT(drawn, 40);
  window->SetName("\x83\x47\x83\x69", "");
  window->SetText("\x82\xA9\x82\xAB\x82\xAD\x82\xAF\x82\xB1");
  window->SetWaitMark(true);
  RevealTime();
  // Only the size adjustment changes: the same page comes back fully revealed.
  SetLong(player->config.Get(), "view/textsize_adj", 2);
  window->ApplyTextFont();
  EXPECT_TRUE(window->TextFits());
  EXPECT_TRUE(window->GetMessageText()->IsRevealComplete());
  EXPECT_EQ(window->GetMessageText()->GetGlyphTotal(), 5);
  EXPECT_TRUE(window->GetWaitMark());
  EXPECT_EQ(window->GetMessageText()->GetRevealInterval(), 50);
  // A window alpha stored as text changes nothing.
  SetStr(player->config.Get(), "view/textwindow_alpha", "100");
  window->ApplyWindowAlpha();
  EXPECT_NE(window->GetFrame()->GetAlpha(), 100);
}

}  // namespace
