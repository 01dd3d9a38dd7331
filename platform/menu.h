// The menu service: menus as trees of items under 32-bit handles, the menu
// bar of a window, and the messages of menu tracking (WM_MENUSELECT,
// WM_EXITMENULOOP, WM_COMMAND) with the numbers and layouts the engine reads.
//
// The menus themselves live here for every backend. A menu driver shows the
// bar of a window natively and reports what the user does through the
// Inject* functions below (which only queue messages). The headless driver
// keeps the bar in memory; tests open and choose from it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"
#include "platform/window_types.h"

// Menu messages.
constexpr uint32_t WM_INITMENU = 0x0116;
constexpr uint32_t WM_INITMENUPOPUP = 0x0117;
constexpr uint32_t WM_MENUSELECT = 0x011F;

// Item types.
constexpr uint32_t MFT_STRING = 0x0000;
constexpr uint32_t MFT_MENUBARBREAK = 0x0020;  // starts a new column, with a dividing line
constexpr uint32_t MFT_RADIOCHECK = 0x0200;    // a tick is drawn as a bullet
constexpr uint32_t MFT_SEPARATOR = 0x0800;
// Item states.
constexpr uint32_t MFS_ENABLED = 0x0000;
constexpr uint32_t MFS_GRAYED = 0x0003;
constexpr uint32_t MFS_CHECKED = 0x0008;
// Item flags in the high word of WM_MENUSELECT's wParam.
constexpr uint32_t MF_GRAYED = 0x0001;
constexpr uint32_t MF_CHECKED = 0x0008;
constexpr uint32_t MF_POPUP = 0x0010;
constexpr uint32_t MF_SEPARATOR = 0x0800;
constexpr uint32_t MF_MOUSESELECT = 0x8000;

namespace platform {

// Popups are shown and searched this deep at most, so that a menu that holds
// itself further down ends there.
constexpr int kMenuMaxDepth = 32;

struct MenuItem {
  uint32_t type = MFT_STRING;
  uint32_t state = MFS_ENABLED;
  uint32_t id = 0;     // command id; WM_COMMAND carries its low 16 bits
  HMENU submenu = 0;   // the popup this item opens, or 0
  std::string text;    // CP932; "&" marks the access key, a tab starts the shortcut text
};

HMENU CreateMenu();       // an empty menu bar
HMENU CreatePopupMenu();  // an empty popup
bool IsMenu(HMENU menu);
// Destroys the menu and the popups of its items. A bar still on a window is
// taken off it first.
bool DestroyMenu(HMENU menu);
// Inserts before the item at `position`; a position past the end appends.
bool InsertMenuItem(HMENU menu, uint32_t position, const MenuItem& item);
// -1 for an unknown menu.
int32_t GetMenuItemCount(HMENU menu);
bool GetMenuItem(HMENU menu, uint32_t position, MenuItem* out);
// The popup of the item at `position`, or 0.
HMENU GetSubMenu(HMENU menu, int32_t position);

// Puts the bar on the window (0 takes it off). The outer window keeps its
// size: the client area shrinks by the bar's height (or grows back), and
// WM_SIZE and WM_MOVE follow at once.
bool SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
// Shows the items of the window's bar again after they changed.
bool DrawMenuBar(HWND hwnd);
// Closes whatever menu is being tracked.
bool EndMenu();
// Screen rectangle of an item of a popup of the window's bar; false (and an
// empty rectangle) while that popup is not open.
bool GetMenuItemRect(HWND hwnd, HMENU menu, uint32_t position, RECT* rect);

// ---- drivers ---------------------------------------------------------------

class MenuDriver {
 public:
  virtual ~MenuDriver() = default;
  // Shows `menu` as the window's bar (0: none); the bar's height in pixels.
  virtual int32_t SetBar(HWND hwnd, HMENU menu) = 0;
  // The items of the bar changed; answers the bar's height.
  virtual int32_t Redraw(HWND hwnd, HMENU menu) = 0;
  virtual void EndTracking() = 0;
  // Screen rectangle of an item of an open popup; false when it is not open.
  virtual bool ItemRect(HWND hwnd, HMENU menu, uint32_t position, RECT* rect) = 0;
};

// Null restores the headless driver.
void SetMenuDriver(MenuDriver* driver);
MenuDriver* GetMenuDriver();

// Native menu events: each queues its message for the window.
void InjectMenuLoop(HWND hwnd, bool enter);  // WM_ENTERMENULOOP / WM_EXITMENULOOP
// An item was highlighted (item: command id, or position of a popup item).
void InjectMenuSelect(HWND hwnd, HMENU menu, uint32_t item, uint32_t flags);
void InjectMenuClosed(HWND hwnd);  // WM_MENUSELECT with the closing code
void InjectMenuCommand(HWND hwnd, uint32_t id);

// ---- headless --------------------------------------------------------------

// Height of the headless bar (default 20).
void SetHeadlessMenuBarHeight(int32_t height);
// As a click on the bar item at `position`: the menu loop starts (if it had
// not) and the item's popup opens. False when that item has no popup.
bool HeadlessMenuOpen(HWND hwnd, uint32_t position);
// As a click on the enabled command item with that id anywhere in the
// window's bar: the loop ends and WM_COMMAND follows. False when there is
// no such item.
bool HeadlessMenuChoose(HWND hwnd, uint32_t id);
// Closes the menu without a choice; false when none was open.
bool HeadlessMenuCancel(HWND hwnd);
bool HeadlessMenuIsTracking(HWND hwnd);

// Forgets every menu and bar (tests).
void ResetMenuSystem();

}  // namespace platform
