// The engine director plays pages and a choice through the game's message
// and choice windows.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_window.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/tests/director_env.h"
#include "engine/storage/glib_cdb.h"
#include "engine/sprite/glib_text_sprite.h"
#include "game/app/avg_menu_window.h"
#include "game/app/avg_name_window.h"
#include "game/app/avg_text_window.h"
#include "game/app/tests/avg_text_window_env.h"
#include "platform/window.h"

namespace {

using avg_test::PutPicture;
using director_test::SetLong;
using director_test::SetStr;

// Sets up the layout pictures and registers the styles before the director is initialised and
// started. After that it builds the message and menu windows and hands both to the director, so
// the director's pages and choices run through them.
class GamePageTest : public director_test::DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    // The frame picture carries the layer rectangles for the name plate and its position (%name,
    // %namewin_pos) and for the text area and its window (%text, %textwin_pos), all on one 800 x
    // 600 cell.
    PutPicture("pic/parts/frame/textframe.pgx", 800, 600, 1,
               {{"%name", 0, {40, 410, 240, 440}, nullptr},
                {"%namewin_pos", 0, {30, 400, 250, 450}, nullptr},
                {"%text", 0, {40, 460, 760, 580}, nullptr},
                {"%textwin_pos", 0, {0, 440, 800, 600}, nullptr}});
    PutPicture("pic/parts/frame/textwin.pgx", 800, 160, 2, {});
    PutPicture("pic/parts/frame/namewin.pgx", 220, 50, 2, {});
    // The menu item picture has 6 cells and the %text and %zoom layers.
    PutPicture("pic/parts/frame/win_menu_base.pgx", 440, 60, 6,
               {{"%text", 0, {20, 10, 420, 50}, nullptr}, {"%zoom", 0, {30, 5, 410, 55}, nullptr}});
    avg_test::RegisterGameStyles();
    director->Initialize();
    director->Begin(player.Get());
    textWindow = ref_ptr<AVG_TextWindow>(new AVG_TextWindow(director.Get()));
    menuWindow = ref_ptr<AVG_MenuWindow>(new AVG_MenuWindow(director.Get()));
    director->SetTextWindow(textWindow.Get());
    director->SetMenuWindow(menuWindow.Get());
  }
  // The second frame hook in the test captures the test's locals by reference and is still
  // installed when the test returns; clearing it first keeps any frame run during teardown from
  // calling into dead locals.
  void TearDown() override {
    app->beforeFrame = nullptr;
    DirectorTest::TearDown();
    // The windows are released only after the base teardown has run.
    textWindow.Reset();
    menuWindow.Reset();
  }
  ref_ptr<AVG_TextWindow> textWindow;
  ref_ptr<AVG_MenuWindow> menuWindow;
};

TEST_F(GamePageTest, APageWithRubyAndANameThenAChoice) {
  IGCDBNode* page = player->NextPage();
  // The page's text, the speaker's name and the read flag go into the page node that PlayPage
  // reads.
  SetStr(page, "text/text", "\x8A\xBF\x8E\x9A\x81\x83\x82\xA9\x82\xF1\x82\xB6\x81\x84\x82\xC5\x82\xB7");
  SetStr(page, "text/name", "\x83\x47\x83\x69");
  SetLong(page, "page_setting/page_skip/readflag", 1);
  bool clicked = false, revealedBeforeClick = false, plateOpen = false;
  int frames = 0, ruby = 0;
  // PlayPage runs frames until the page ends. At frame 60 the hook records the reveal, the name
  // plate and the ruby glyph count, then presses decide. It releases decide two frames later,
  // which ends the page.
  app->beforeFrame = [&] {
    if (++frames == 60) {
      revealedBeforeClick = textWindow->GetMessageText()->IsRevealComplete();
      plateOpen = textWindow->GetNameWindow()->IsOpen();
      for (const auto& g : textWindow->GetMessageText()->GetGlyphs()) ruby += (g.flags & GLIB_GLYPH_RUBY) != 0;
      Press(GLIB_SC_KEY_DECIDE);
      clicked = true;
    } else if (clicked && frames == 62) {
      Release(GLIB_SC_KEY_DECIDE);
    }
  };
  director->PlayPage();
  // The page hook is dropped so that it does not run again while the menu node is built.
  app->beforeFrame = nullptr;
  EXPECT_TRUE(revealedBeforeClick);
  EXPECT_TRUE(plateOpen);
  // The ruby reached the text sprite: three ruby glyphs over the kanji run.
  EXPECT_EQ(ruby, 3);

  // Three items with order 1, 2 and 3; item 2 has show 2, which is the disabled one, and the
  // others have show 1.
  ref_ptr<IGCDBNode> m = GLibNewCDBNode();
  IGCDBDataLongArray* order = m->GetLongArray("menu_info/order");
  for (int k = 0; k < 3; ++k) {
    order->SetValue(k + 1, k);
    char path[64];
    std::snprintf(path, sizeof path, "menu_item/%d/", k + 1);
    SetStr(m.Get(), (std::string(path) + "text").c_str(), "choice");
    SetLong(m.Get(), (std::string(path) + "show").c_str(), k == 1 ? 2 : 1);
  }
  // Mouse input is injected into the engine's window handle.
  const HWND hwnd = GLibScFindService<IGWindow>(OBJID_IGWindow)->GetHandle();
  // The frame count restarts so that the numbers below count from the start of SelectMenu.
  frames = 0;
  app->beforeFrame = [&] {
    ++frames;
    // After "open": the disabled middle item takes no click, the last one does.
    if (frames == 60) platform::InjectMouseMove(hwnd, 400, 283);
    if (frames == 61) platform::InjectMouseMove(hwnd, 400, 282);
    if (frames == 62) platform::InjectMouseButton(hwnd, 0, true, 400, 282);
    if (frames == 63) platform::InjectMouseButton(hwnd, 0, false, 400, 282);
    if (frames == 70) platform::InjectMouseMove(hwnd, 400, 379);
    if (frames == 71) platform::InjectMouseMove(hwnd, 400, 378);
    if (frames == 72) platform::InjectMouseButton(hwnd, 0, true, 400, 378);
    if (frames == 73) platform::InjectMouseButton(hwnd, 0, false, 400, 378);
  };
  // The click on 378 chooses item 3, and the menu window has been detached once SelectMenu
  // returns.
  EXPECT_EQ(director->SelectMenu(m.Get()), GLIB_SC_SEQ_CONTINUE);
  EXPECT_EQ(m->GetLong("result/id")->GetValue(), 3);
  EXPECT_FALSE(menuWindow->HasParent());
}

}  // namespace
