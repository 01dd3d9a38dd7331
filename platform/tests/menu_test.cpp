// The menu service on the headless backend: the bar takes its height from
// the client area, menus and their popups, and the messages of choosing.
#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "platform/headless/headless_window.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "platform/window_messages.h"

namespace {

// Every message RecordingProc receives, in arrival order; the tests clear it just before the step
// they check.
std::vector<MSG> g_seen;

// Records the message with a zero time and point, then passes it on so the default handling still
// runs.
LRESULT RecordingProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back(MSG{hwnd, message, wParam, lParam, 0, {0, 0}});
  return platform::DefWindowProc(hwnd, message, wParam, lParam);
}

// Each test starts from a reset window, driver and menu system with the virtual clock on, and one
// captioned window 806 by 625 at (10, 20).
class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetVirtualClock(true);
    platform::ResetWindowSystem();
    platform::ResetHeadlessWindowDriver();
    platform::ResetMenuSystem();
    WNDCLASSEXA wc{};
    wc.lpszClassName = "Rec";
    wc.lpfnWndProc = &RecordingProc;
    ASSERT_TRUE(platform::RegisterWindowClass(wc));
    hwnd = platform::CreateWindowEx(0, "Rec", "w", WS_VISIBLE | WS_CAPTION, 10, 20, 806, 625, 0, 0, 0);
    ASSERT_NE(hwnd, 0u);
    // Dispatches the messages from creation and forgets them, so a test's first g_seen entry comes
    // from its own calls.
    Drain();
    g_seen.clear();
  }
  void TearDown() override {
    platform::ResetMenuSystem();
    platform::ResetWindowSystem();
    platform::SetVirtualClock(false);
  }
  // Sent messages reach g_seen at once; posted ones (the menu messages) only show up after this
  // loop dispatches them.
  void Drain() {
    MSG m{};
    while (platform::PeekMessage(&m, platform::PM_REMOVE)) platform::DispatchMessage(&m);
  }
  std::vector<uint32_t> Messages() {
    std::vector<uint32_t> out;
    for (const MSG& m : g_seen) out.push_back(m.message);
    return out;
  }
  // A bar "File" (Open = 5, Grey = 6 greyed) and "Edit" (Copy = 7).
  HMENU MakeBar() {
    const HMENU bar = platform::CreateMenu();
    const HMENU file = platform::CreatePopupMenu(), edit = platform::CreatePopupMenu();
    platform::MenuItem item;
    item.text = "Open";
    item.id = 5;
    platform::InsertMenuItem(file, 0, item);
    item.text = "Grey";
    item.id = 6;
    item.state = MFS_GRAYED;
    // Position 9 is past the two-item end, so Grey lands at position 1.
    platform::InsertMenuItem(file, 9, item);  // past the end: appended
    // Reset so the greyed state and id 6 do not carry over to Copy.
    item = platform::MenuItem{};
    item.text = "Copy";
    item.id = 7;
    platform::InsertMenuItem(edit, 0, item);
    // Reset again so the bar entries carry no id or state; having a submenu is what makes them
    // popups.
    item = platform::MenuItem{};
    item.text = "&File";
    item.submenu = file;
    platform::InsertMenuItem(bar, 0, item);
    item.text = "&Edit";
    item.submenu = edit;
    platform::InsertMenuItem(bar, 1, item);
    return bar;
  }
  HWND hwnd = 0;
};

TEST_F(MenuTest, TheBarTakesItsHeightFromTheClientArea) {
  // Must be set before SetMenu, which reads it when it shrinks the client area.
  platform::SetHeadlessMenuBarHeight(19);
  const HMENU bar = MakeBar();
  RECT outer{}, client{}, after{};
  platform::GetWindowRect(hwnd, &outer);
  ASSERT_TRUE(platform::SetMenu(hwnd, bar));
  EXPECT_EQ(platform::GetMenu(hwnd), bar);
  platform::GetClientRect(hwnd, &client);
  // 600 client rows without a bar minus the 19-row bar gives 581; the width stays 800.
  EXPECT_EQ(client, (RECT{0, 0, 800, 581}));
  platform::GetWindowRect(hwnd, &after);
  EXPECT_EQ(after, outer);
  POINT p{0, 0};
  platform::ClientToScreen(hwnd, &p);
  // The client origin starts at (13, 42), 3 and 22 in from the outer corner, and moves down by the
  // 19-row bar.
  EXPECT_EQ(p, (POINT{13, 42 + 19}));
  // The size change is sent at once.
  ASSERT_FALSE(g_seen.empty());
  // WM_SIZE comes first even without Drain, because it is sent while SetMenu runs.
  EXPECT_EQ(g_seen.front().message, WM_SIZE);
  EXPECT_EQ(g_seen.front().lParam, MAKELPARAM(800, 581));

  // Resizing keeps the bar out of the client area; so does full screen.
  platform::SetWindowPos(hwnd, platform::HWND_TOP, 0, 0, 506, 325, SWP_NOMOVE);
  platform::GetClientRect(hwnd, &client);
  // An outer 506 by 325 gives a 500 by 300 client, and the bar leaves 281 of those rows.
  EXPECT_EQ(client, (RECT{0, 0, 500, 281}));
  platform::SetWindowFullscreen(hwnd, true);
  platform::GetClientRect(hwnd, &client);
  EXPECT_EQ(client, (RECT{0, 0, 1920, 1080 - 19}));
  ASSERT_TRUE(platform::SetMenu(hwnd, 0));  // the bar goes while in full screen
  platform::SetWindowFullscreen(hwnd, false);
  platform::GetClientRect(hwnd, &client);
  // Leaving full screen restores the 500 by 300 client, now with no bar taken from it.
  EXPECT_EQ(client, (RECT{0, 0, 500, 300}));

  // Destroying a bar that is on a window takes it off first.
  platform::SetMenu(hwnd, bar);
  const HMENU file = platform::GetSubMenu(bar, 0);
  // Destroying the bar also destroys its popups and takes it off the window.
  EXPECT_TRUE(platform::DestroyMenu(bar));
  EXPECT_FALSE(platform::IsMenu(file));
  EXPECT_EQ(platform::GetMenu(hwnd), 0u);
  EXPECT_EQ(platform::GetWindowMenuHeight(hwnd), 0);
  EXPECT_FALSE(platform::SetMenu(hwnd, bar));
}

// Bad handles, self-containment and out-of-range positions are refused with false, -1 or 0 and
// change nothing.
TEST_F(MenuTest, MenusRejectWhatTheyCannotHold) {
  const HMENU a = platform::CreatePopupMenu();
  platform::MenuItem self;
  self.submenu = a;
  EXPECT_FALSE(platform::InsertMenuItem(a, 0, self));
  self.submenu = 999999;
  EXPECT_FALSE(platform::InsertMenuItem(a, 0, self));
  EXPECT_FALSE(platform::InsertMenuItem(0, 0, platform::MenuItem{}));
  EXPECT_EQ(platform::GetMenuItemCount(999999), -1);
  EXPECT_EQ(platform::GetSubMenu(a, 3), 0u);
  EXPECT_FALSE(platform::GetMenuItem(a, 0, nullptr));
  // Two menus holding each other: destroying one ends, and so does a search.
  const HMENU b = platform::CreatePopupMenu();
  platform::MenuItem link;
  link.submenu = b;
  ASSERT_TRUE(platform::InsertMenuItem(a, 0, link));
  link.submenu = a;
  ASSERT_TRUE(platform::InsertMenuItem(b, 0, link));
  const HMENU bar = platform::CreateMenu();
  ASSERT_TRUE(platform::InsertMenuItem(bar, 0, link));
  platform::SetMenu(hwnd, bar);
  // No item has id 1, so the search has to end on the cycle and report false.
  EXPECT_FALSE(platform::HeadlessMenuChoose(hwnd, 1));
  EXPECT_TRUE(platform::DestroyMenu(bar));
  EXPECT_FALSE(platform::IsMenu(a));
  EXPECT_FALSE(platform::IsMenu(b));
}

TEST_F(MenuTest, OpeningChoosingAndCancellingPostTheMenuMessages) {
  const HMENU bar = MakeBar();
  platform::SetMenu(hwnd, bar);
  const HMENU edit = platform::GetSubMenu(bar, 1);
  RECT r{};
  // With no menu open the item has no rectangle, and r is left at zero.
  EXPECT_FALSE(platform::GetMenuItemRect(hwnd, edit, 0, &r));
  EXPECT_EQ(r, (RECT{0, 0, 0, 0}));
  // The bar has only positions 0 and 1.
  EXPECT_FALSE(platform::HeadlessMenuOpen(hwnd, 5));
  ASSERT_TRUE(platform::HeadlessMenuOpen(hwnd, 1));
  EXPECT_TRUE(platform::GetMenuItemRect(hwnd, edit, 0, &r));
  EXPECT_TRUE(r.right > r.left && r.bottom > r.top);
  // Only the open popup (Edit) has item rectangles.
  EXPECT_FALSE(platform::GetMenuItemRect(hwnd, platform::GetSubMenu(bar, 0), 0, &r));
  g_seen.clear();
  Drain();
  EXPECT_EQ(Messages(), (std::vector<uint32_t>{WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_MENUSELECT}));
  // The high word holds the flags and the low word the bar position 1; lParam is the bar handle.
  EXPECT_EQ(g_seen.back().wParam, (MF_POPUP | MF_MOUSESELECT) << 16 | 1u);
  EXPECT_EQ(static_cast<HMENU>(g_seen.back().lParam), bar);

  // Greyed items and unknown ids cannot be chosen.
  EXPECT_FALSE(platform::HeadlessMenuChoose(hwnd, 6));
  EXPECT_FALSE(platform::HeadlessMenuChoose(hwnd, 8));
  g_seen.clear();
  // Open sits in File while Edit is the one open, so choosing looks through the whole bar.
  ASSERT_TRUE(platform::HeadlessMenuChoose(hwnd, 5));
  EXPECT_FALSE(platform::HeadlessMenuIsTracking(hwnd));
  EXPECT_FALSE(platform::GetMenuItemRect(hwnd, edit, 0, &r));
  Drain();
  EXPECT_EQ(Messages(), (std::vector<uint32_t>{WM_MENUSELECT, WM_MENUSELECT, WM_EXITMENULOOP, WM_COMMAND}));
  // This wParam together with a zero lParam tells the window that the menu closed.
  EXPECT_EQ(g_seen[1].wParam, 0xFFFFFFFFu);  // the menu closed
  EXPECT_EQ(g_seen[1].lParam, 0);
  EXPECT_EQ(g_seen.back().wParam, 5u);
  EXPECT_EQ(g_seen.back().lParam, 0);

  // Cancelling, and ending the menu from outside, close without a command.
  EXPECT_FALSE(platform::HeadlessMenuCancel(hwnd));
  platform::HeadlessMenuOpen(hwnd, 0);
  ASSERT_TRUE(platform::HeadlessMenuCancel(hwnd));
  platform::HeadlessMenuOpen(hwnd, 0);
  // EndMenu takes no window and ends the tracking anyway.
  platform::EndMenu();
  EXPECT_FALSE(platform::HeadlessMenuIsTracking(hwnd));
  g_seen.clear();
  Drain();
  for (uint32_t m : Messages()) EXPECT_NE(m, WM_COMMAND);
}

}  // namespace
