// The menu bar on the main window: showing and hiding with the measured bar
// height, choosing commands from the menu, the frames run while a menu is
// open, and command ids over many rebuilds.
#include "engine/core/glib_input.h"
#include "engine/core/tests/menubar_fixture.h"
#include "platform/window.h"
#include "tests/support/app_standins.h"

namespace {

// Each test starts with an app that is initialized and registered, has waited one frame, and has a
// fresh bar attached to its window and handed over with a new manager.
class MenubarShowTest : public MenubarTest {
 protected:
  void SetUp() override {
    MenubarTest::SetUp();
    app = ref_ptr<GLibApp>(new GLibApp());
    app->Init();
    // Registered for the whole test; TearDown unregisters it after Term and before the app
    // reference is dropped.
    GLibRegisterApp(app.Get());
    window = app->GetWindow();
    hwnd = window->GetHandle();
    app->WaitFrame();
    bar = new GLibMenubar();
    bar->CallAttach(window);
    manager = ref_ptr<GLibMenubarMng>(new GLibMenubarMng());
    window->SetMenubar(bar, manager.Get());  // the window owns the bar from here on
    // Lets command lambdas reach the app, as the quit test below needs.
    spy.context = app.Get();
  }
  void TearDown() override {
    // Term runs while the app is still registered; the manager is released only after the app.
    app->Term();
    GLibRegisterApp(nullptr);
    app.Reset();
    manager.Reset();
    MenubarTest::TearDown();
  }

  int32_t ClientHeight() {
    int32_t w = 0, h = 0;
    window->GetClientSize(&w, &h);
    return h;
  }
  // An item's "callback_handle" is the command id used by WM_COMMAND and by the headless choose
  // call.
  int32_t IdOf(const char* path) { return Long(bar->FindItem(nullptr, path), "callback_handle"); }
  static uint32_t ItemId(HMENU menu, uint32_t position) {
    platform::MenuItem item;
    // A position with no item yields 0, which the id range check below rejects.
    return platform::GetMenuItem(menu, position, &item) ? item.id : 0;
  }
  // Each frame dispatches pending messages, so posted commands and menu-loop endings take effect
  // here.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) app->WaitFrame();
  }

  ref_ptr<GLibApp> app;
  IGWindow* window = nullptr;
  HWND hwnd = 0;
  GLibMenubar* bar = nullptr;
  ref_ptr<GLibMenubarMng> manager;
  CommandSpy spy;
};

TEST_F(MenubarShowTest, ShowingTakesTheBarsHeightFromTheClientArea) {
  // A fixed bar height makes the client area shrink by exactly 24.
  platform::SetHeadlessMenuBarHeight(24);
  bar->AddItem(nullptr, "File\\Open", 1, 0x0A, spy.Callback().Get(), 0);
  // The cursor position at the time of showing is reported as shownAtX and shownAtY.
  platform::SetCursorPos(321, 123);
  RECT outer{}, outerShown{};
  platform::GetWindowRect(hwnd, &outer);
  const int32_t height = ClientHeight();

  EXPECT_TRUE(bar->Show(true, hwnd));
  EXPECT_TRUE(bar->IsVisible());
  // The bar takes its height from the client area, while the outer window rectangle stays the
  // same.
  EXPECT_EQ(ClientHeight(), height - 24);
  platform::GetWindowRect(hwnd, &outerShown);
  EXPECT_TRUE(outer == outerShown);
  GLibMenubarInfo info;
  bar->GetMenuInfo(&info);
  EXPECT_EQ(info.menuHeight, 24);
  EXPECT_EQ(info.shownAtX, 321);
  EXPECT_EQ(info.shownAtY, 123);
  EXPECT_FALSE(info.submenuOpen);
  // Show returns true only when it changed something; showing an unchanged, already shown bar
  // returns false.
  EXPECT_FALSE(bar->Show(true, hwnd));  // nothing changed

  // A changed tree replaces the shown menu.
  const HMENU first = bar->GetHMenu();
  // Status 0x09 replaces 0x0A; the rebuilt item is then found checked, and the old menu handle is
  // destroyed.
  bar->SetItemStatus(bar->FindItem(nullptr, "File\\Open"), 0x09);
  EXPECT_TRUE(bar->Show(true, hwnd));
  EXPECT_NE(bar->GetHMenu(), first);
  EXPECT_FALSE(platform::IsMenu(first));
  EXPECT_EQ(platform::GetMenu(hwnd), bar->GetHMenu());
  platform::MenuItem open;
  ASSERT_TRUE(platform::GetMenuItem(platform::GetSubMenu(bar->GetHMenu(), 0), 0, &open));
  EXPECT_EQ(open.state, MFS_CHECKED);

  EXPECT_TRUE(bar->Show(false, hwnd));
  EXPECT_FALSE(bar->IsVisible());
  EXPECT_EQ(ClientHeight(), height);
  EXPECT_EQ(bar->GetHMenu(), 0u);
  bar->GetMenuInfo(&info);
  EXPECT_EQ(info.menuHeight, 0);
  EXPECT_FALSE(bar->Show(false, hwnd));
  // A null info pointer is accepted.
  bar->GetMenuInfo(nullptr);
}

TEST_F(MenubarShowTest, ChoosingACommandRunsItOnceAndHidesTheBar) {
  bar->AddItem(nullptr, "File\\Open", 1, 0x0A, spy.Callback().Get(), 7);
  // Status 0x04 makes the item unchoosable, as the failed choose below shows.
  bar->AddItem(nullptr, "File\\Grey", 1, 0x04, spy.Callback().Get(), 8);
  bar->SetVisible(true);
  ASSERT_TRUE(bar->IsVisible());
  EXPECT_FALSE(platform::HeadlessMenuChoose(hwnd, IdOf("File\\Grey")));  // cannot be chosen
  ASSERT_TRUE(platform::HeadlessMenuChoose(hwnd, IdOf("File\\Open")));
  // The chosen command runs during these frames, receiving param 7 and its item node.
  Frames(2);
  EXPECT_EQ(spy.calls, 1);
  EXPECT_EQ(spy.lastParam, 7u);
  EXPECT_EQ(spy.lastItem, bar->FindItem(nullptr, "File\\Open"));
  EXPECT_FALSE(bar->IsVisible());

  // An accelerator's command, or an id nobody registered, runs nothing.
  platform::PostMessage(hwnd, WM_COMMAND, (1u << 16) | static_cast<uint32_t>(IdOf("File\\Open")), 0);
  platform::PostMessage(hwnd, WM_COMMAND, 999, 0);
  Frames(2);
  EXPECT_EQ(spy.calls, 1);
}

TEST_F(MenubarShowTest, ACommandThatClearsTheMenuKeepsItsItemForTheCall) {
  bar->AddItem(nullptr, "File\\Open", 1, 0x0A, spy.Callback().Get(), 5);
  spy.context = bar;
  spy.onCall = [](CommandSpy& s) {
    auto* self = static_cast<GLibMenubar*>(s.context);
    // Clearing the whole tree during the call must leave lastItem readable, so the item survives
    // until the callback returns.
    self->ClearItems(self->GetRootMenu());
    s.lastParam = static_cast<uint32_t>(s.lastItem->GetLong("callback_param")->GetValue());
  };
  bar->OnCommand(IdOf("File\\Open"));
  EXPECT_EQ(spy.calls, 1);
  EXPECT_EQ(spy.lastParam, 5u);
  // After the clear no callbacks are registered.
  EXPECT_EQ(bar->GetCallbackCount(), 0u);
}

TEST_F(MenubarShowTest, AnOpenPopupIsReportedAndEndingTheMenuHidesTheBar) {
  bar->AddItem(nullptr, "File\\Open", 1, 0x0A, spy.Callback().Get(), 0);
  bar->AddItem(nullptr, "Edit\\Copy", 1, 0x0A, spy.Callback().Get(), 0);
  bar->SetVisible(true);
  // Opens the popup at index 1, the Edit menu.
  ASSERT_TRUE(platform::HeadlessMenuOpen(hwnd, 1));
  GLibMenubarInfo info;
  bar->GetMenuInfo(&info);
  EXPECT_TRUE(info.submenuOpen);
  ASSERT_TRUE(platform::HeadlessMenuCancel(hwnd));
  bar->GetMenuInfo(&info);
  EXPECT_FALSE(info.submenuOpen);
  // Cancelling closes the popup, but the bar stays until the menu loop's end is handled in later
  // frames.
  EXPECT_TRUE(bar->IsVisible());
  Frames(2);  // WM_EXITMENULOOP
  EXPECT_FALSE(bar->IsVisible());
  EXPECT_EQ(spy.calls, 0);
}

TEST_F(MenubarShowTest, MenuSelectRunsAFrameAndAQuitStaysInsideTheDispatch) {
  const int32_t before = GLibStandInDisplayFrames();
  // Each WM_MENUSELECT runs one display frame, so the game keeps drawing while a menu is open.
  EXPECT_EQ(window->DispatchMessage(WM_MENUSELECT, 0, 0), 0);
  EXPECT_EQ(GLibStandInDisplayFrames(), before + 1);

  app->RequestQuit(0);
  // With a quit pending, the frame run here must not throw out of the dispatch; the quit remains
  // pending and the next ordinary frame throws it.
  EXPECT_NO_THROW(window->DispatchMessage(WM_MENUSELECT, 0, 0));
  EXPECT_TRUE(app->IsQuitRequested());
  EXPECT_TRUE(FrameThrowsQuit(*app));
}

TEST_F(MenubarShowTest, ACommandThatRunsFramesAfterAQuitEndsQuietly) {
  bar->AddItem(nullptr, "File\\Exit", 1, 0x0A, spy.Callback().Get(), 0);
  spy.onCall = [](CommandSpy& s) {
    auto* a = static_cast<GLibApp*>(s.context);
    a->RequestQuit(0);
    // WaitFrame ends this loop once the quit is requested, and the dispatch below must contain
    // that.
    for (;;) a->WaitFrame();  // a waiting loop of the game, ended by the quit
  };
  bar->SetVisible(true);
  EXPECT_NO_THROW(window->DispatchMessage(WM_COMMAND, static_cast<WPARAM>(IdOf("File\\Exit")), 0));
  EXPECT_EQ(spy.calls, 1);
  // The bar is hidden after the command even though it ended through a quit.
  EXPECT_FALSE(bar->IsVisible());
  EXPECT_TRUE(FrameThrowsQuit(*app));
}

TEST_F(MenubarShowTest, RebuildingTheOpenMenuManyTimesKeepsIdsUsable) {
  IGCDBNode* root = bar->GetRootMenu();
  // 100000 rounds each rebuild the tree and replace the shown menu, so the command ids are used up
  // and handed out again many times.
  for (int round = 0; round < 100000; ++round) {
    bar->ClearItems(root);
    bar->AddItem(nullptr, "File\\New", 1, 0x0A, spy.Callback().Get(), 0);
    // The nested path makes Window the first item of the Mode submenu, the first submenu under
    // View.
    bar->AddItem(nullptr, "View\\Mode\\Window", 7, 0x09, spy.Callback().Get(), 0);
    ASSERT_TRUE(bar->Show(true, hwnd));  // shown, then replaced by the rebuilt menu
    const HMENU menu = platform::GetMenu(hwnd);
    const HMENU mode = platform::GetSubMenu(platform::GetSubMenu(menu, 1), 0);
    for (uint32_t id : {ItemId(platform::GetSubMenu(menu, 0), 0), ItemId(mode, 0)}) {
      ASSERT_GE(id, 1u) << round;
      ASSERT_LE(id, 0xFFFFu) << round;
      // Every id must stay in 1 to 0xFFFF and outside 10000 to 10004.
      ASSERT_FALSE(id >= 10000 && id <= 10004) << round;
    }
  }
  // Only the last round's two callbacks remain, so cleared items release theirs.
  EXPECT_EQ(bar->GetCallbackCount(), 2u);
  // The shown menu has the two top-level entries, File and View.
  EXPECT_EQ(platform::GetMenuItemCount(bar->GetHMenu()), 2);
}

}  // namespace

namespace {

TEST_F(MenubarShowTest, HandingTheHeldBarBackKeepsIt) {
  // Handing the window the bar it already holds must not release it.
  window->SetMenubar(bar, manager.Get());
  ASSERT_EQ(window->GetMenubar(), bar);
  // Still alive and usable: adding an item works on the same bar.
  EXPECT_GE(bar->AddItem(nullptr, "File\\New", 1, 0, spy.Callback().Get(), 0), 0);
}

}  // namespace
