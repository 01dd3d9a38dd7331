/*
 * Keeps menus in a process-wide table keyed by handles from a counter, with each window's bar
 * recorded in a second map. A replaceable driver, defaulting to the headless one, supplies bar
 * heights, item rectangles and the end of tracking. The headless functions imitate a user by
 * posting the messages a native menu loop would. Opening posts WM_ENTERMENULOOP, WM_INITMENU,
 * WM_INITMENUPOPUP and WM_MENUSELECT in that order. Choosing posts the selection, the closing
 * select and WM_EXITMENULOOP, then WM_COMMAND last.
 */
#include "platform/menu.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "platform/window.h"
#include "platform/window_messages.h"

namespace platform {
namespace {

// Items are kept in display order, so a position is an index into items.
struct Menu {
  bool popup = false;
  std::vector<MenuItem> items;
};

// menus owns every menu's items; bars maps a window to its bar menu, and nextId hands out handles.
struct MenuState {
  std::unordered_map<HMENU, Menu> menus;
  std::unordered_map<HWND, HMENU> bars;
  HMENU nextId = 1;
};

MenuState& M() {
  static MenuState s;
  return s;
}

Menu* FindMenu(HMENU menu) {
  auto it = M().menus.find(menu);
  return it == M().menus.end() ? nullptr : &it->second;
}

HMENU NewMenu(bool popup) {
  MenuState& s = M();
  HMENU id = s.nextId++;
  if (id == 0) id = s.nextId++;  // after a wrap, 0 stays "none"
  s.menus[id].popup = popup;
  return id;
}

// Packs two 16-bit halves, masking off higher bits. MakeWParam(0xFFFF, 0xFFFF) gives 0xFFFFFFFF,
// and MakeWParam(0x12345, 0) gives 0x2345.
WPARAM MakeWParam(uint32_t lo, uint32_t hi) { return (lo & 0xFFFFu) | ((hi & 0xFFFFu) << 16); }

// ---- the headless driver ---------------------------------------------------

struct Tracking {
  bool active = false;
  std::vector<HMENU> open;  // popups shown, outermost first
};

struct HeadlessMenus {
  // Reported as the bar height for any window that has a bar; ResetMenuSystem restores it to 20.
  int32_t barHeight = 20;
  std::unordered_map<HWND, Tracking> tracking;
};

HeadlessMenus& HM() {
  static HeadlessMenus h;
  return h;
}

// Does nothing unless tracking is active. The entry is erased before the closing select and the
// loop exit are posted, in that order.
void EndHeadlessTracking(HWND hwnd) {
  auto it = HM().tracking.find(hwnd);
  if (it == HM().tracking.end() || !it->second.active) return;
  HM().tracking.erase(it);
  InjectMenuClosed(hwnd);
  InjectMenuLoop(hwnd, false);
}

class HeadlessMenuDriver final : public MenuDriver {
 public:
  int32_t SetBar(HWND hwnd, HMENU menu) override {
    // The popups of a bar that goes away close with it.
    EndHeadlessTracking(hwnd);
    return menu != 0 ? HM().barHeight : 0;
  }
  int32_t Redraw(HWND, HMENU menu) override { return menu != 0 ? HM().barHeight : 0; }
  void EndTracking() override {
    std::vector<HWND> windows;
    // Windows are gathered first because EndHeadlessTracking erases from the map being walked.
    for (const auto& [hwnd, t] : HM().tracking) windows.push_back(hwnd);
    for (HWND hwnd : windows) EndHeadlessTracking(hwnd);
  }
  bool ItemRect(HWND hwnd, HMENU menu, uint32_t position, RECT* rect) override {
    auto it = HM().tracking.find(hwnd);
    if (it == HM().tracking.end()) return false;
    const std::vector<HMENU>& open = it->second.open;
    const auto level = std::find(open.begin(), open.end(), menu);
    // Only popups currently open for that window have rectangles. For example, the second open
    // popup at position 2 gets client origin (160, 40) and a 160 x 20 rectangle after conversion
    // to screen coordinates.
    if (level == open.end() || static_cast<int32_t>(position) >= GetMenuItemCount(menu)) return false;
    // Popups cascade to the right below the bar, 20 pixels per item.
    POINT origin{static_cast<int32_t>(level - open.begin()) * 160, static_cast<int32_t>(position) * 20};
    ClientToScreen(hwnd, &origin);
    *rect = RECT{origin.x, origin.y, origin.x + 160, origin.y + 20};
    return true;
  }
};

HeadlessMenuDriver& HeadlessDriver() {
  static HeadlessMenuDriver driver;
  return driver;
}

MenuDriver* g_driver = nullptr;

MenuDriver* Driver() { return g_driver != nullptr ? g_driver : &HeadlessDriver(); }

// The enabled command item with that id under the menu: its menu and flags.
bool FindCommand(HMENU menu, uint32_t id, HMENU* owner, uint32_t* flags, int depth = 0) {
  Menu* m = FindMenu(menu);
  if (m == nullptr || depth > kMenuMaxDepth) return false;
  for (const MenuItem& item : m->items) {
    if (item.submenu != 0) {
      if (FindCommand(item.submenu, id, owner, flags, depth + 1)) return true;
      continue;
    }
    if ((item.type & MFT_SEPARATOR) || item.id != id || (item.state & MFS_GRAYED)) continue;
    *owner = menu;
    *flags = (item.state & MFS_CHECKED) ? MF_CHECKED : 0;
    return true;
  }
  return false;
}

}  // namespace

// ---- menus -------------------------------------------------------------------

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }
bool IsMenu(HMENU menu) { return FindMenu(menu) != nullptr; }

// Windows are collected before any are detached, because SetMenu erases from bars. The menu is
// then looked up again after those driver calls, and its submenus are gathered before it is
// erased. Each submenu is destroyed in turn, and one already gone simply returns false.
bool DestroyMenu(HMENU menu) {
  Menu* m = FindMenu(menu);
  if (m == nullptr) return false;
  MenuState& s = M();
  std::vector<HWND> holders;
  for (const auto& [hwnd, bar] : s.bars) {
    if (bar == menu) holders.push_back(hwnd);
  }
  for (HWND hwnd : holders) {
    if (IsWindow(hwnd)) {
      SetMenu(hwnd, 0);
    } else {
      s.bars.erase(hwnd);  // the window went without taking its bar off
    }
  }
  std::vector<HMENU> popups;
  if ((m = FindMenu(menu)) != nullptr) {
    for (const MenuItem& item : m->items) {
      if (item.submenu != 0 && item.submenu != menu) popups.push_back(item.submenu);
    }
  }
  s.menus.erase(menu);
  for (HMENU p : popups) DestroyMenu(p);
  return true;
}

// A position past the end appends, so 99 with 3 items inserts at index 3. A submenu that is the
// menu itself or unknown is refused.
bool InsertMenuItem(HMENU menu, uint32_t position, const MenuItem& item) {
  Menu* m = FindMenu(menu);
  if (m == nullptr || item.submenu == menu) return false;
  if (item.submenu != 0 && FindMenu(item.submenu) == nullptr) return false;
  const size_t at = std::min<size_t>(position, m->items.size());
  m->items.insert(m->items.begin() + static_cast<ptrdiff_t>(at), item);
  return true;
}

// Returns -1 for an unknown handle, so it can be told apart from an empty menu.
int32_t GetMenuItemCount(HMENU menu) {
  Menu* m = FindMenu(menu);
  return m != nullptr ? static_cast<int32_t>(m->items.size()) : -1;
}

bool GetMenuItem(HMENU menu, uint32_t position, MenuItem* out) {
  Menu* m = FindMenu(menu);
  if (m == nullptr || position >= m->items.size()) return false;
  if (out != nullptr) *out = m->items[position];
  return true;
}

// Returns 0 both for a command item and for an unknown menu or position.
HMENU GetSubMenu(HMENU menu, int32_t position) {
  Menu* m = FindMenu(menu);
  if (m == nullptr || position < 0 || static_cast<size_t>(position) >= m->items.size()) return 0;
  return m->items[static_cast<size_t>(position)].submenu;
}

// ---- the bar of a window -----------------------------------------------------

bool SetMenu(HWND hwnd, HMENU menu) {
  // The bar is recorded before the driver is asked. The height it returns, 0 when the bar is
  // removed, becomes the window's menu height.
  if (!IsWindow(hwnd) || (menu != 0 && !IsMenu(menu))) return false;
  MenuState& s = M();
  if (menu == 0) {
    s.bars.erase(hwnd);
  } else {
    s.bars[hwnd] = menu;
  }
  SetWindowMenuHeight(hwnd, Driver()->SetBar(hwnd, menu));
  return true;
}

HMENU GetMenu(HWND hwnd) {
  if (!IsWindow(hwnd)) return 0;
  auto it = M().bars.find(hwnd);
  return it == M().bars.end() ? 0 : it->second;
}

bool DrawMenuBar(HWND hwnd) {
  const HMENU menu = GetMenu(hwnd);
  if (menu == 0) return false;
  SetWindowMenuHeight(hwnd, Driver()->Redraw(hwnd, menu));
  return true;
}

bool EndMenu() {
  Driver()->EndTracking();
  return true;
}

// The rectangle is zeroed first, so every failure leaves an empty one.
bool GetMenuItemRect(HWND hwnd, HMENU menu, uint32_t position, RECT* rect) {
  if (rect == nullptr) return false;
  *rect = RECT{0, 0, 0, 0};
  if (GetMenu(hwnd) == 0 || !IsMenu(menu)) return false;
  RECT r{0, 0, 0, 0};
  if (!Driver()->ItemRect(hwnd, menu, position, &r)) return false;
  *rect = r;
  return true;
}

// Passing null restores the headless driver, because Driver() falls back to it.
void SetMenuDriver(MenuDriver* driver) { g_driver = driver; }
MenuDriver* GetMenuDriver() { return Driver(); }

// ---- native events -----------------------------------------------------------

void InjectMenuLoop(HWND hwnd, bool enter) { PostMessage(hwnd, enter ? WM_ENTERMENULOOP : WM_EXITMENULOOP, 0, 0); }

void InjectMenuSelect(HWND hwnd, HMENU menu, uint32_t item, uint32_t flags) {
  PostMessage(hwnd, WM_MENUSELECT, MakeWParam(item, flags), static_cast<LPARAM>(menu));
}

void InjectMenuClosed(HWND hwnd) { PostMessage(hwnd, WM_MENUSELECT, MakeWParam(0xFFFF, 0xFFFF), 0); }

void InjectMenuCommand(HWND hwnd, uint32_t id) { PostMessage(hwnd, WM_COMMAND, MakeWParam(id, 0), 0); }

// ---- headless ----------------------------------------------------------------

void SetHeadlessMenuBarHeight(int32_t height) { HM().barHeight = std::max(height, 0); }

// Enter-loop and WM_INITMENU are posted only when tracking starts. Opening another bar item
// replaces the open list with that single popup.
bool HeadlessMenuOpen(HWND hwnd, uint32_t position) {
  const HMENU bar = GetMenu(hwnd);
  const HMENU popup = GetSubMenu(bar, static_cast<int32_t>(position));
  if (popup == 0) return false;
  Tracking& t = HM().tracking[hwnd];
  if (!t.active) {
    t.active = true;
    InjectMenuLoop(hwnd, true);
    PostMessage(hwnd, WM_INITMENU, static_cast<WPARAM>(bar), 0);
  }
  t.open.assign(1, popup);
  PostMessage(hwnd, WM_INITMENUPOPUP, static_cast<WPARAM>(popup), static_cast<LPARAM>(position));
  InjectMenuSelect(hwnd, bar, position, MF_POPUP | MF_MOUSESELECT);
  return true;
}

// Only an enabled command item anywhere under the bar can be chosen. WM_COMMAND is posted after
// the loop has exited, as a native menu would.
bool HeadlessMenuChoose(HWND hwnd, uint32_t id) {
  HMENU owner = 0;
  uint32_t flags = 0;
  if (!FindCommand(GetMenu(hwnd), id, &owner, &flags)) return false;
  Tracking& t = HM().tracking[hwnd];
  if (!t.active) {
    t.active = true;
    InjectMenuLoop(hwnd, true);
  }
  InjectMenuSelect(hwnd, owner, id, flags | MF_MOUSESELECT);
  EndHeadlessTracking(hwnd);
  InjectMenuCommand(hwnd, id);
  return true;
}

bool HeadlessMenuCancel(HWND hwnd) {
  if (!HeadlessMenuIsTracking(hwnd)) return false;
  EndHeadlessTracking(hwnd);
  return true;
}

// Uses find rather than operator[], so asking never creates a tracking entry.
bool HeadlessMenuIsTracking(HWND hwnd) {
  auto it = HM().tracking.find(hwnd);
  return it != HM().tracking.end() && it->second.active;
}

// The handle counter and the installed driver are left as they are.
void ResetMenuSystem() {
  M().menus.clear();
  M().bars.clear();
  HM().tracking.clear();
  HM().barHeight = 20;
}

}  // namespace platform
