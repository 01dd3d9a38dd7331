// The choice window over three items on the virtual clock.
#include <gtest/gtest.h>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_window.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/tests/director_env.h"
#include "engine/storage/glib_cdb.h"
#include "game/app/avg_menu_window.h"
#include "game/app/tests/avg_text_window_env.h"
#include "platform/window.h"

namespace {

using director_test::SetLong;
using director_test::SetStr;

// Each test builds a menu tree, attaches the window under the root job and drives it by frames and
// injected mouse input on the virtual clock.
class MenuWindowTest : public director_test::DirectorTest {
 public:
  void SetUp() override {
    DirectorTest::SetUp();
    // Registers the frame picture the items are drawn from, 440 by 60, with a text area and a zoom
    // area.
    avg_test::PutPicture("pic/parts/frame/win_menu_base.pgx", 440, 60, 6,
                         {{"%text", 0, {20, 10, 420, 50}, nullptr}, {"%zoom", 0, {30, 5, 410, 55}, nullptr}});
    avg_test::RegisterGameStyles();
    // The director is initialised and begun before the window is built, since the window is
    // created from the director.
    director->Initialize();
    director->Begin(player.Get());
    window = ref_ptr<AVG_MenuWindow>(new AVG_MenuWindow(director.Get()));
  }
  void TearDown() override {
    // Detaches only if the test left the window attached.
    if (window->GetParent() != nullptr) window->Detach();
    window.Reset();
    DirectorTest::TearDown();
  }
  // Items 10, 11, 12 in that order; shows as given.
  ref_ptr<IGCDBNode> Menu(int show0, int show1, int show2, int default1 = 0, int default2 = 0) {
    // In the show values as used here, 1 is a normal item, 2 is shown but cannot be chosen, and 0
    // hides the item; item 10 never has a default.
    ref_ptr<IGCDBNode> m = GLibNewCDBNode();
    IGCDBDataLongArray* order = m->GetLongArray("menu_info/order");
    const int shows[] = {show0, show1, show2};
    const int defaults[] = {0, default1, default2};
    for (int k = 0; k < 3; ++k) {
      // Order slot k holds id 10+k; for example, k=2 puts 12 at index 2, and 12 is the id a click
      // on the third item reports.
      order->SetValue(10 + k, k);
      char path[64];
      std::snprintf(path, sizeof path, "menu_item/%d/", 10 + k);
      SetStr(m.Get(), (std::string(path) + "text").c_str(), "choice");
      SetLong(m.Get(), (std::string(path) + "show").c_str(), shows[k]);
      SetLong(m.Get(), (std::string(path) + "default").c_str(), defaults[k]);
    }
    return m;
  }
  void Open(IGCDBNode* m) {
    // The menu is set before attaching and before "open", so "open" lays out the items of this
    // menu.
    window->SetMenu(m);
    GLibScRootJob()->AddChild(window.Get(), 110);
    window->SetCommand("open");
  }
  void Click(int x, int y) {
    HWND hwnd = GLibScFindService<IGWindow>(OBJID_IGWindow)->GetHandle();
    // The focus follows the mouse only when it moves.
    platform::InjectMouseMove(hwnd, x, y + 1);
    // A move one pixel off and then onto the point comes first, so the focus changes; press and
    // release each get a frame, and two frames follow for the result to settle.
    Frames(1);
    platform::InjectMouseMove(hwnd, x, y);
    Frames(1);
    platform::InjectMouseButton(hwnd, 0, true, x, y);
    Frames(1);
    platform::InjectMouseButton(hwnd, 0, false, x, y);
    Frames(2);
  }
  ref_ptr<AVG_MenuWindow> window;
};

TEST_F(MenuWindowTest, ItemsStandCentredAndADisabledOneCannotBeChosen) {
  ref_ptr<IGCDBNode> m = Menu(1, 2, 1);
  Open(m.Get());
  ASSERT_EQ(window->GetItems().size(), 3u);
  // "open" is still running after 200 ms and done by 600 ms.
  RunFor(200);
  EXPECT_TRUE(window->IsCommandRunning());
  RunFor(400);
  EXPECT_FALSE(window->IsCommandRunning());
  // Items are 96 pixels apart; each button is centred at x 400.
  const int expectY[] = {156, 252, 348};
  for (size_t k = 0; k < 3; ++k) {
    GLibSprite* b = window->GetItems()[k].button.Get();
    EXPECT_EQ(static_cast<int>(b->GetPositionV()[1]), expectY[k]);
    EXPECT_EQ(static_cast<int>(b->GetPositionV()[0]) + b->GetSizeV()[0] / 2, 400);
    EXPECT_EQ(b->GetAlpha(), 255);
  }
  auto* disabledParts = static_cast<AVGMenuParts*>(window->GetItems()[1].button->GetParts());
  // The item shown with value 2 displays state 5 and ignores its click below.
  EXPECT_EQ(disabledParts->GetShownState(), 5);
  // The +30 hits the middle of the 60-pixel item.
  Click(400, 252 + 30);
  EXPECT_FALSE(window->IsDecided());
  Click(400, 348 + 30);
  EXPECT_TRUE(window->IsDecided());
  // The result is the item id from the menu tree, not its index.
  EXPECT_EQ(m->GetLong("result/id")->GetValue(), 12);
  // A 200-pixel message window leaves less room: the step shrinks to fit.
  director->SetTextWindow(text.Get());
  text->SetSize(800, 200);
  // With a 200-pixel text window the step shrinks from 96 to 86: 171, 257, 343.
  EXPECT_EQ(window->TargetY(0), 171);
  EXPECT_EQ(window->TargetY(1), 257);
  EXPECT_EQ(window->TargetY(2), 343);
}

TEST_F(MenuWindowTest, ClicksDuringOpenCloseOrARequestAreIgnored) {
  ref_ptr<IGCDBNode> m = Menu(1, 1, 1);
  Open(m.Get());
  // Clicks arriving while "open" still runs are dropped.
  RunFor(480);  // the items are nearly in place, but "open" still runs
  Click(400, 156 + 30);
  EXPECT_FALSE(window->IsDecided());
  RunFor(200);
  ASSERT_FALSE(window->IsCommandRunning());
  // While a request runs the items take no click.
  static MenuWindowTest* self = nullptr;
  // The callback is a captureless lambda turned into a plain function by the unary plus, so it
  // reaches the fixture through this static.
  self = this;
  player->RegisterRequest("hold", GLibMakeCallback(+[](const char*, const char*, IGScPlayer*) {
                                     self->Click(400, 156 + 30);
                                     return GLIB_SC_SEQ_CONTINUE;
                                   }).Get());
  // The request runs the click from inside itself; that click is ignored.
  player->Call("hold");
  EXPECT_FALSE(window->IsDecided());
  // Idle, no request: the click counts.
  Click(400, 156 + 30);
  EXPECT_TRUE(window->IsDecided());

  // A fresh menu: a click while "close" runs is ignored.
  window->Detach();
  Frames(1);
  ref_ptr<IGCDBNode> again = Menu(1, 1, 1);
  Open(again.Get());
  RunFor(600);
  // The click comes right after "close" starts, while it is still running.
  window->SetCommand("close");
  Click(400, 156 + 30);
  EXPECT_TRUE(window->IsCommandRunning());
  EXPECT_FALSE(window->IsDecided());
}

TEST_F(MenuWindowTest, DefaultFocusAndAnEmptyMenu) {
  // Items 11 and 12 are both defaults; focus goes only to the earlier one.
  ref_ptr<IGCDBNode> m = Menu(1, 1, 1, 1, 1);
  Open(m.Get());
  Frames(1);
  EXPECT_FALSE(window->GetItems()[0].button->HasFocus());
  EXPECT_TRUE(window->GetItems()[1].button->HasFocus());
  EXPECT_FALSE(window->GetItems()[2].button->HasFocus());
  window->Detach();
  Frames(1);

  // All items hidden: "open" and "close" both end at once, and exactly one log entry is written
  // across them.
  ref_ptr<IGCDBNode> none = Menu(0, 0, 0);
  player->log.clear();
  Open(none.Get());
  Frames(1);
  EXPECT_FALSE(window->IsCommandRunning());
  window->SetCommand("close");
  Frames(1);
  EXPECT_FALSE(window->IsCommandRunning());
  EXPECT_EQ(player->log.size(), 1u);
}

}  // namespace
