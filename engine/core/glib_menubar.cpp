/*
 * Keeps a menu bar as a tree of database nodes and builds the native menu from it on demand. Under
 * the root node, each item is a child with a decimal name that holds its text, type, status,
 * command id and parameter, and a submenu item also holds a child node with its own items. AddItem
 * and AddSubmenu take backslash-separated paths and create the submenus along the way. Each item
 * with a callback gets a command id in m_callbacks. Every change sets m_dirty, so that Show
 * rebuilds the native menu through CreateHMenu and FillMenu. Attach hooks the window's messages:
 * WM_COMMAND runs the callback through OnCommand and then hides the menu.
 */
#include "engine/core/glib_menubar.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_helpers.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_string.h"
#include "engine/core/glib_text_scanner.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "platform/window_messages.h"

namespace {

constexpr char kRootMenu[] = "rootmenu";
constexpr char kString[] = "string";
constexpr char kType[] = "type";
constexpr char kStatus[] = "status";
constexpr char kHandle[] = "callback_handle";
constexpr char kParam[] = "callback_param";
constexpr char kSubmenu[] = "submenu";

// Command ids travel in the low word of WM_COMMAND; the window's own
// screen-mode commands sit at 10000 to 10004.
constexpr int32_t kMaxCommandId = 0xFFFF;
// RegisterCallback skips this range, and any id above kMaxCommandId would not fit in the message's
// low word.
constexpr int32_t kReservedFirst = 10000;
constexpr int32_t kReservedLast = 10004;

// Submenus are followed this deep at most.
constexpr int kMaxDepth = 32;

constexpr size_t kNone = std::string::npos;

// Position of the first (or the last) "\" outside a double-byte character.
size_t FindSeparator(const char* path, bool last) {
  // A backslash byte that is the second byte of a double-byte character is skipped. For "a\b\c",
  // the first separator is at 1 and the last is at 3.
  size_t found = kNone;
  for (size_t i = 0; path[i] != '\0'; ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    // The terminator check keeps a lead byte at the end of the string from skipping past the
    // terminator.
    if (GLibIsLeadByte(c) && path[i + 1] != '\0') {
      ++i;
      continue;
    }
    if (c == '\\') {
      if (!last) return i;
      found = i;
    }
  }
  return found;
}

// The children are collected into a vector so that callers can remove children while they walk the
// snapshot, as ClearItems does. EndChild ends the iteration.
std::vector<IGCDBNode*> Children(IGCDBNode* node) {
  std::vector<IGCDBNode*> out;
  if (node == nullptr) return out;
  GLibCDBIter* it = node->BeginChild();
  while (IGCDBNode* child = node->NextChild(it)) out.push_back(child);
  node->EndChild(it);
  return out;
}

const char* Text(IGCDBNode* item) {
  IGCDBDataString* s = item->GetString(kString);
  const char* text = s != nullptr ? s->GetString() : nullptr;
  // A missing string reads as "", so strcmp always gets a valid pointer.
  return text != nullptr ? text : "";
}

int32_t Long(IGCDBNode* item, const char* key) {
  IGCDBDataLong* d = item->GetLong(key);
  return d != nullptr ? d->GetValue() : 0;
}

HRESULT SetLong(IGCDBNode* item, const char* key, int32_t value) {
  IGCDBDataLong* d = item->GetLong(key);
  // Only an existing value is set; a missing key gives E_FAIL.
  return d != nullptr ? d->SetValue(value) : E_FAIL;
}

void SetText(IGCDBNode* item, const char* text) {
  if (IGCDBDataString* d = item->GetString(kString)) d->SetString(text);
}

// A child name read as a decimal number; a name that is not one counts as 0.
int64_t NameNumber(const char* name) {
  if (name == nullptr) return 0;
  int64_t value = 0;
  for (const char* p = name; *p >= '0' && *p <= '9'; ++p) {
    // Only the leading digits count, so "12a" gives 12 and "abc" gives 0. The clamp at each step
    // keeps value * 10 well inside int64_t.
    value = std::min<int64_t>(value * 10 + (*p - '0'), INT32_MAX);
  }
  return value;
}

// The items "0" to "199" of a node by number (null where missing), read in
// one pass over the children.
using ItemTable = std::array<IGCDBNode*, GLIB_MENU_MAX_ITEMS>;

ItemTable NumberedItems(IGCDBNode* node) {
  ItemTable items{};
  for (IGCDBNode* child : Children(node)) {
    const char* name = child->GetName();
    // Only canonical decimal names pass: "07", "" and "submenu" are skipped.
    if (name == nullptr || name[0] < '0' || name[0] > '9' || (name[0] == '0' && name[1] != '\0')) continue;
    int32_t number = 0;
    const char* p = name;
    for (; *p >= '0' && *p <= '9' && number < GLIB_MENU_MAX_ITEMS; ++p) number = number * 10 + (*p - '0');
    // A name too long for the table stops the digit loop early, so *p is not the terminator and
    // the name is rejected.
    if (*p == '\0' && number < GLIB_MENU_MAX_ITEMS) items[static_cast<size_t>(number)] = child;
  }
  return items;
}

IGWindow* MainWindow() { return GLibIfSingleton<IGWindow>::Get(OBJID_IGWindow); }

HWND MainHandle() {
  IGWindow* window = MainWindow();
  return window != nullptr ? window->GetHandle() : 0;
}

}  // namespace

// If the tree cannot be created, m_tree stays empty, GetRootMenu answers null, and the tree
// methods return -1 or null.
GLibMenubar::GLibMenubar() {
  GLibCreateInstance(CLSID_GLibCDBNode, m_tree);
  if (m_tree) m_tree->CreateNode(kRootMenu);
}

GLibMenubar::~GLibMenubar() {
  IGWindow* window = MainWindow();
  const HWND hwnd = window != nullptr ? window->GetHandle() : 0;
  // The menu is taken off the window first; Show then destroys m_hmenu and sets it to 0, so the
  // next line only destroys a menu that is not shown.
  if (hwnd != 0 && platform::GetMenu(hwnd) != 0) GLibMenubar::Show(false, hwnd);
  if (m_hmenu != 0) platform::DestroyMenu(m_hmenu);
  m_hmenu = 0;
  // Unhooks the window callback so that the window no longer calls into this object.
  if (window != nullptr && m_windowCallback) window->RemoveCallback(m_windowCallback.Get());
  m_windowCallback.Reset();
  m_callbacks.clear();
  m_tree.Reset();
}

IGCDBNode* GLibMenubar::GetRootMenu() { return m_tree ? m_tree->CreateNode(kRootMenu) : nullptr; }

// ---- the item tree -------------------------------------------------------------

int32_t GLibMenubar::AddItem(IGCDBNode* node, const char* path, int32_t type, int32_t status,
                             GLibMenuCallback* callback, int32_t param) {
  // m_dirty is set before any check, so even a failed add forces a rebuild.
  m_dirty = true;
  if (node == nullptr) node = GetRootMenu();
  if (node == nullptr) return -1;
  if (path == nullptr) path = "";
  const size_t sep = FindSeparator(path, false);
  // "File\Open" first finds or creates the submenu "File", then adds "Open" in it.
  if (sep != kNone) {
    IGCDBNode* sub = AddSubmenu(node, std::string(path, sep).c_str());
    return AddItem(sub, path + sep + 1, type, status, callback, param);
  }
  IGCDBNode* item = NewItem(node);
  if (item == nullptr) return -1;
  SetText(item, path);
  SetLong(item, kType, type);
  SetLong(item, kStatus, status);
  // A null callback registers as 0, so a handle of 0 marks an item without a command.
  SetLong(item, kHandle, RegisterCallback(callback, 0));
  SetLong(item, kParam, param);
  // Returns the item's number within its node, for example 2 for the third item, not its command
  // id.
  return static_cast<int32_t>(NameNumber(item->GetName()));
}

IGCDBNode* GLibMenubar::AddSubmenu(IGCDBNode* node, const char* path) {
  m_dirty = true;
  if (node == nullptr) node = GetRootMenu();
  if (node == nullptr || path == nullptr || path[0] == '\0') return node;
  const size_t sep = FindSeparator(path, false);
  const std::string first = sep != kNone ? std::string(path, sep) : std::string(path);
  // An existing submenu with the same text is reused, so adding "File\Open" and then "File\Save"
  // gives a single "File".
  IGCDBNode* sub = FindChild(node, first.c_str());
  if (sub == nullptr) {
    IGCDBNode* item = NewItem(node);
    if (item == nullptr) return nullptr;
    SetText(item, first.c_str());
    SetLong(item, kType, GLIB_MENU_SUBMENU);
    sub = item->CreateNode(kSubmenu);
  }
  // Returns the container node of the innermost submenu.
  if (sep == kNone) return sub;
  return AddSubmenu(sub, path + sep + 1);
}

IGCDBNode* GLibMenubar::NewItem(IGCDBNode* node) {
  if (node == nullptr) node = GetRootMenu();
  if (node == nullptr) return nullptr;
  // "0" is used whenever it is free; otherwise the name is one more than the greatest number, so
  // the children "0", "1" and "5" give "6", and gaps are not filled.
  if (node->GetChild("0") == nullptr) return node->CreateNode("0");
  int64_t greatest = 0;
  for (IGCDBNode* child : Children(node)) greatest = std::max(greatest, NameNumber(child->GetName()));
  const int64_t next = std::min<int64_t>(greatest + 1, INT32_MAX);
  return node->CreateNode(GLibFormatString("%d", static_cast<int32_t>(next)).c_str());
}

void GLibMenubar::ClearItems(IGCDBNode* node) {
  if (node == nullptr) return;
  for (IGCDBNode* item : NumberedItems(node)) {
    if (item == nullptr) continue;
    // The removed items' ids become free for new commands.
    ForgetCommands(item, 0);
    const std::string name = item->GetName();
    node->RemoveChild(name.c_str());
  }
  m_dirty = true;
}

void GLibMenubar::ForgetCommands(IGCDBNode* item, int depth) {
  if (depth > kMaxDepth) return;
  // A value that is not a long is ignored instead of being read.
  if (IGCDBDataLong* handle = GLibCastInterface<IGCDBDataLong>(item->GetData(kHandle))) {
    if (handle->GetValue() != 0) m_callbacks.erase(handle->GetValue());
  }
  if (IGCDBNode* sub = item->GetNode(kSubmenu)) {
    for (IGCDBNode* child : Children(sub)) ForgetCommands(child, depth + 1);
  }
}

IGCDBNode* GLibMenubar::FindChild(IGCDBNode* node, const char* path) {
  if (node == nullptr) node = GetRootMenu();
  if (node == nullptr || path == nullptr || path[0] == '\0') return nullptr;
  const size_t sep = FindSeparator(path, false);
  if (sep != kNone) {
    IGCDBNode* sub = FindChild(node, std::string(path, sep).c_str());
    return sub != nullptr ? FindChild(sub, path + sep + 1) : nullptr;
  }
  for (IGCDBNode* child : Children(node)) {
    // Only items whose type is exactly GLIB_MENU_SUBMENU match, and the submenu's container node
    // is returned, not the item.
    if (std::strcmp(Text(child), path) == 0 && Long(child, kType) == GLIB_MENU_SUBMENU) {
      return child->CreateNode(kSubmenu);
    }
  }
  return nullptr;
}

IGCDBNode* GLibMenubar::FindItem(IGCDBNode* node, const char* path) {
  if (node == nullptr) node = GetRootMenu();
  if (node == nullptr || path == nullptr) return nullptr;
  // The split is at the last separator: "File\Recent\a.txt" looks up the submenu "File\Recent",
  // then an item with the text "a.txt" of any type.
  const size_t sep = FindSeparator(path, true);
  if (sep != kNone) {
    node = FindChild(node, std::string(path, sep).c_str());
    if (node == nullptr) return nullptr;
    path += sep + 1;
  }
  for (IGCDBNode* child : Children(node)) {
    if (std::strcmp(Text(child), path) == 0) return child;
  }
  return nullptr;
}

IGCDBNode* GLibMenubar::FindItemByHandle(int32_t id, IGCDBNode* node) {
  if (node == nullptr) node = GetRootMenu();
  if (node == nullptr) return nullptr;
  // Depth first; the explicit stack keeps a deep tree off the call stack.
  std::vector<std::pair<std::vector<IGCDBNode*>, size_t>> stack;
  stack.emplace_back(Children(node), 0);
  while (!stack.empty()) {
    // Bound again on each turn, because emplace_back can move the stack's elements.
    auto& [children, next] = stack.back();
    if (next == children.size()) {
      stack.pop_back();
      continue;
    }
    IGCDBNode* child = children[next++];
    // Submenu items are searched into, never matched; below kMaxDepth levels the search goes no
    // further.
    if (Long(child, kType) & GLIB_MENU_SUBMENU) {
      if (stack.size() <= static_cast<size_t>(kMaxDepth)) {
        if (IGCDBNode* sub = child->GetNode(kSubmenu)) stack.emplace_back(Children(sub), 0);
      }
    } else if (Long(child, kHandle) == id) {
      return child;
    }
  }
  return nullptr;
}

int32_t GLibMenubar::GetItemStatus(IGCDBNode* item) {
  // A missing item reads as unticked and enabled.
  if (item == nullptr) return GLIB_MENU_UNTICKED | GLIB_MENU_ENABLED;
  return Long(item, kStatus);
}

int32_t GLibMenubar::SetItemStatus(IGCDBNode* item, int32_t request) {
  if (item == nullptr) return 0;
  const int32_t number = static_cast<int32_t>(NameNumber(item->GetName()));
  const int32_t type = Long(item, kType);
  int32_t status = Long(item, kStatus);
  // Items whose type has both low bits set form groups in which only one item is ticked.
  if ((type & 3) == 3) {
    IGCDBNode* parent = item->GetParent();
    if (!(status & GLIB_MENU_TICKED) && (request & GLIB_MENU_TICKED)) {
      if (parent != nullptr && number < GLIB_MENU_MAX_ITEMS) {
        // The group runs from the last group start up to this item to the
        // first group end from there.
        const ItemTable items = NumberedItems(parent);
        // For example, if item 1 has (type & 7) == 7 and item 4 has (type & 0xB) == 0xB, ticking
        // item 3 unticks the other such items among 1 to 4, including item 4, and stops there.
        int32_t start = 0;
        for (int32_t i = 0; i <= number; ++i) {
          IGCDBNode* other = items[static_cast<size_t>(i)];
          if (other != nullptr && (Long(other, kType) & 7) == 7) start = i;
        }
        for (int32_t i = start; i < GLIB_MENU_MAX_ITEMS; ++i) {
          IGCDBNode* other = items[static_cast<size_t>(i)];
          if (other == nullptr) continue;
          const int32_t t = Long(other, kType);
          if (other != item && (t & 3) == 3) {
            SetLong(other, kStatus, (Long(other, kStatus) & ~GLIB_MENU_TICKED) | GLIB_MENU_UNTICKED);
          }
          if ((t & 0xB) == 0xB) break;
        }
      }
      status = (status & ~GLIB_MENU_UNTICKED) | GLIB_MENU_TICKED;
    } else if ((status & GLIB_MENU_TICKED) && !(request & GLIB_MENU_TICKED)) {
      status = (status & ~GLIB_MENU_TICKED) | GLIB_MENU_UNTICKED;
    }
  } else if (request & GLIB_MENU_TICKED) {
    status = (status & ~GLIB_MENU_UNTICKED) | GLIB_MENU_TICKED;
  } else if (request & GLIB_MENU_UNTICKED) {
    status = (status & ~GLIB_MENU_TICKED) | GLIB_MENU_UNTICKED;
  }
  // When a request has both bits, disabled takes precedence over enabled.
  if (request & GLIB_MENU_DISABLED) {
    status = (status & ~GLIB_MENU_ENABLED) | GLIB_MENU_DISABLED;
  } else if (request & GLIB_MENU_ENABLED) {
    status = (status & ~GLIB_MENU_DISABLED) | GLIB_MENU_ENABLED;
  }
  const HRESULT result = SetLong(item, kStatus, status);
  m_dirty = true;
  // Returns the HRESULT from writing the status.
  return result;
}

// ---- commands --------------------------------------------------------------------

int32_t GLibMenubar::RegisterCallback(GLibMenuCallback* callback, int32_t) {
  if (callback == nullptr) return 0;
  // The next free id after the one given last, so that an id freed by
  // ClearItems comes back only after the others.
  int32_t id = m_lastId;
  // The ids run round-robin: after 65535 comes 1, and after 9999 come 10005. Once every id has
  // been tried, the result is 0.
  for (int32_t tries = 0; tries < kMaxCommandId; ++tries) {
    id = id >= kMaxCommandId ? 1 : id + 1;
    if (id >= kReservedFirst && id <= kReservedLast) continue;
    if (m_callbacks.count(id) != 0) continue;
    m_lastId = id;
    m_callbacks[id] = ref_ptr<GLibMenuCallback>(callback);
    return id;
  }
  return 0;
}

void GLibMenubar::OnCommand(int32_t id) {
  auto it = m_callbacks.find(id);
  if (it == m_callbacks.end()) return;
  // Both stay alive while the callback runs, also when it clears the items.
  ref_ptr<GLibMenuCallback> callback = it->second;
  ref_ptr<IGCDBNode> item(FindItemByHandle(id, GetRootMenu()));
  const uint32_t param = item ? static_cast<uint32_t>(Long(item.Get(), kParam)) : 0;
  // The parameter is 0 when no item with this id is found.
  callback->Invoke(param, item.Get());
}

LRESULT GLibMenubar::OnWindowMessage(HWND, uint32_t message, WPARAM wParam, LPARAM lParam, GLibWindowCallbackInfo&) {
  switch (message) {
    case WM_COMMAND: {
      // Only menu commands pass: a high word of 0 and an lParam of 0 rule out accelerators and
      // control notifications.
      if (HIWORD(wParam) != 0 || lParam != 0) return 0;
      // A quit requested meanwhile stays requested; the frame step that
      // dispatched this command throws it.
      try {
        OnCommand(static_cast<int32_t>(LOWORD(wParam)));
      } catch (const GLibAppQuitException&) {
      }
      // The menu is hidden after every command.
      if (const HWND hwnd = MainHandle()) Show(false, hwnd);
      return 0;
    }
    case WM_MENUSELECT: {
      // Keeps the game running while the user moves through the menu; one
      // such frame at a time.
      if (m_inMenuFrame) return 0;
      IGApp* app = GLibGetApp();
      if (app == nullptr) return 0;
      // The flag is cleared after the catch, so a quit raised during the frame does not leave it
      // set.
      m_inMenuFrame = true;
      try {
        app->WaitFrame();
      } catch (const GLibAppQuitException&) {
      }
      m_inMenuFrame = false;
      return 0;
    }
    case WM_EXITMENULOOP: {
      const HWND hwnd = MainHandle();
      // Closing the menu without choosing a command also hides the bar.
      if (hwnd != 0 && platform::GetMenu(hwnd) != 0) Show(false, hwnd);
      return 0;
    }
    default:
      return 0;
  }
}

// ---- the native menu -------------------------------------------------------------

HMENU GLibMenubar::CreateHMenu() {
  const HMENU menu = platform::CreateMenu();
  FillMenu(menu, GetRootMenu());
  // The native menu now matches the tree until the next change.
  m_dirty = false;
  return menu;
}

void GLibMenubar::FillMenu(HMENU menu, IGCDBNode* node) {
  struct Level {
    HMENU menu;
    IGCDBNode* node;
    int depth;
  };
  if (menu == 0 || node == nullptr) return;
  // A submenu's popup is created and inserted before its own items are filled, when its level
  // comes off the work stack.
  std::vector<Level> work{{menu, node, 0}};
  while (!work.empty()) {
    const Level level = work.back();
    work.pop_back();
    const ItemTable items = NumberedItems(level.node);
    for (int32_t i = 0; i < GLIB_MENU_MAX_ITEMS; ++i) {
      IGCDBNode* item = items[static_cast<size_t>(i)];
      if (item == nullptr) continue;
      const char* text = Text(item);
      const int32_t type = Long(item, kType);
      const int32_t status = Long(item, kStatus);
      platform::MenuItem entry;
      entry.text = text;
      if (type & GLIB_MENU_SUBMENU) {
        entry.submenu = platform::CreatePopupMenu();
        if (status & GLIB_MENU_DISABLED) entry.state = MFS_GRAYED;
        // At kMaxDepth and below, a submenu shows as an empty popup.
        if (level.depth < kMaxDepth) {
          if (IGCDBNode* sub = item->GetNode(kSubmenu)) work.push_back({entry.submenu, sub, level.depth + 1});
        }
      } else if (type & GLIB_MENU_SEPARATOR) {
        entry.type = MFT_SEPARATOR;
        entry.text.clear();
      } else if (type & GLIB_MENU_COMMAND) {
        // The command id of a native item is its callback handle, which is what WM_COMMAND brings
        // back to OnCommand.
        entry.id = static_cast<uint32_t>(Long(item, kHandle));
        if ((type & 3) == 3) entry.type |= MFT_RADIOCHECK;
        if (type & GLIB_MENU_BREAK) entry.type |= MFT_MENUBARBREAK;
        // A greyed item shows no tick.
        if (status & GLIB_MENU_DISABLED) {
          entry.state = MFS_GRAYED;
        } else if (status & GLIB_MENU_TICKED) {
          entry.state = MFS_CHECKED;
        }
      } else {
        // Items whose type has none of these bits are left out of the native menu.
        continue;
      }
      platform::InsertMenuItem(level.menu, static_cast<uint32_t>(i), entry);
    }
  }
}

void GLibMenubar::SetHMenu(HWND, HMENU menu) {
  HMENU old = 0;
  if (menu != m_hmenu) {
    old = m_hmenu;
    m_hmenu = menu;
  }
  const HWND hwnd = MainHandle();
  // The window gets the new menu before the old one is destroyed, so it never holds a destroyed
  // menu. The hwnd argument is not used; the main window's handle is.
  platform::SetMenu(hwnd, m_hmenu);
  platform::DrawMenuBar(hwnd);
  if (old != 0) platform::DestroyMenu(old);
}

bool GLibMenubar::Show(bool show, HWND hwnd) {
  if (!show) {
    // Hiding returns false when the window has no menu. Otherwise it destroys the native menu, so
    // the next Show builds it again.
    if (platform::GetMenu(hwnd) == 0) return false;
    platform::SetMenu(hwnd, 0);
    platform::EndMenu();
    if (m_hmenu != 0) platform::DestroyMenu(m_hmenu);
    m_hmenu = 0;
    m_menuHeight = 0;
    return true;
  }
  POINT cursor{0, 0};
  platform::GetCursorPos(&cursor);
  RECT before{0, 0, 0, 0};
  platform::GetClientRect(hwnd, &before);
  const bool hadMenu = platform::GetMenu(hwnd) != 0;
  if (m_dirty) {
    SetHMenu(hwnd, CreateHMenu());
    // A rebuilt menu on a window that already showed one returns without measuring again.
    if (hadMenu) return true;
  } else {
    if (hadMenu) return false;
    if (m_hmenu != 0) {
      platform::SetMenu(hwnd, m_hmenu);
      platform::DrawMenuBar(hwnd);
    } else {
      SetHMenu(hwnd, CreateHMenu());
    }
  }
  RECT after{0, 0, 0, 0};
  platform::GetClientRect(hwnd, &after);
  // The bar's height is how much the client area shrank, for example 600 - 580 = 20.
  m_menuHeight = (before.bottom - before.top) - (after.bottom - after.top);
  m_shownAtX = cursor.x;
  m_shownAtY = cursor.y;
  return true;
}

void GLibMenubar::SetVisible(bool show) {
  // Does nothing while there is no main window.
  if (const HWND hwnd = MainHandle()) Show(show, hwnd);
}

bool GLibMenubar::IsVisible() {
  const HWND hwnd = MainHandle();
  return hwnd != 0 && platform::GetMenu(hwnd) != 0;
}

void GLibMenubar::GetMenuInfo(GLibMenubarInfo* info) {
  if (info == nullptr) return;
  info->menuHeight = m_menuHeight;
  info->shownAtX = m_shownAtX;
  info->shownAtY = m_shownAtY;
  info->submenuOpen = false;
  const HWND hwnd = MainHandle();
  const int32_t count = platform::GetMenuItemCount(m_hmenu);
  for (int32_t i = 0; i < count && !info->submenuOpen; ++i) {
    const HMENU popup = platform::GetSubMenu(m_hmenu, i);
    RECT r{0, 0, 0, 0};
    if (popup != 0 && platform::GetMenuItemRect(hwnd, popup, 0, &r)) {
      // A popup counts as open when its first item has a non-empty rectangle.
      info->submenuOpen = r.right > r.left && r.bottom > r.top;
    }
  }
}

void GLibMenubar::Attach(IGWindow* window) {
  if (window == nullptr) return;
  // The destructor removes this callback from the main window.
  m_windowCallback = GLibMakeCallback(&GLibMenubar::OnWindowMessage, this);
  window->AddCallback(m_windowCallback.Get());
}
