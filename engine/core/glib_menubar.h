// The engine's menu bar: a tree of items (a CDB tree under "rootmenu") that
// becomes the main window's native menu while the bar is shown, and a
// registry that sends a chosen command to its callback.
//
// The tree is reached only through the CDB interfaces and is made by class
// GUID through the interface manager, so the core links no storage code; the
// program that registers the engine factories supplies the CDB class.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/core/glib_callback.h"
#include "engine/core/glib_menubar_mng.h"
#include "engine/core/glib_object.h"
#include "engine/core/glib_window.h"
#include "engine/core/ref_ptr.h"
#include "engine/core/glib_cdb.h"
#include "platform/window_types.h"

class IGWindow;

// A command callback: (the item's "callback_param", the item node).
using GLibMenuCallback = IGCallbackProc_v2<uint32_t, IGCDBNode*>;

// Item type bits.
constexpr int32_t GLIB_MENU_COMMAND = 0x01;
constexpr int32_t GLIB_MENU_RADIO = 0x02;        // with 0x01: ticked exclusively within its group
constexpr int32_t GLIB_MENU_GROUP_FIRST = 0x04;  // with 0x03: first of a radio group
constexpr int32_t GLIB_MENU_GROUP_LAST = 0x08;   // with 0x03: last of a radio group
constexpr int32_t GLIB_MENU_SUBMENU = 0x10;
constexpr int32_t GLIB_MENU_SEPARATOR = 0x20;
constexpr int32_t GLIB_MENU_BREAK = 0x40;  // a command that starts a new column
// Item status bits.
constexpr int32_t GLIB_MENU_TICKED = 0x01;
constexpr int32_t GLIB_MENU_UNTICKED = 0x02;
constexpr int32_t GLIB_MENU_DISABLED = 0x04;
constexpr int32_t GLIB_MENU_ENABLED = 0x08;

// Items numbered from 0 below this are shown and cleared.
constexpr int32_t GLIB_MENU_MAX_ITEMS = 200;

struct GLibMenubarInfo {
  int32_t menuHeight = 0;
  bool submenuOpen = false;
  int32_t shownAtX = 0;
  int32_t shownAtY = 0;
};

class GLibMenubar : public GLibObject {
 public:
  GLibMenubar();
  ~GLibMenubar() override;
  GLibMenubar(const GLibMenubar&) = delete;
  GLibMenubar& operator=(const GLibMenubar&) = delete;

  // Derived menu bars refresh their items here.
  virtual void Build() {}
  virtual void SetMode(int32_t mode) { m_mode = mode; }
  virtual int32_t GetMode() { return m_mode; }
  // Registers the window callback with the window.
  virtual void Attach(IGWindow* window);
  // Shows or hides the menu on the window; true when the window's menu was
  // put on, replaced or taken away.
  virtual bool Show(bool show, HWND hwnd);

  void CallAttach(IGWindow* window) { Attach(window); }

  // Paths are item texts joined by "\" (a 0x5C trail byte of a double-byte
  // character is no separator). A null node stands for "rootmenu".
  int32_t AddItem(IGCDBNode* node, const char* path, int32_t type, int32_t status, GLibMenuCallback* callback,
                  int32_t param);
  IGCDBNode* AddSubmenu(IGCDBNode* node, const char* path);
  IGCDBNode* NewItem(IGCDBNode* node);
  void ClearItems(IGCDBNode* node);
  IGCDBNode* FindItem(IGCDBNode* node, const char* path);
  IGCDBNode* FindChild(IGCDBNode* node, const char* path);
  IGCDBNode* FindItemByHandle(int32_t id, IGCDBNode* node);
  int32_t GetItemStatus(IGCDBNode* item);
  int32_t SetItemStatus(IGCDBNode* item, int32_t request);
  // The command id given to the callback (0 for none, or when every id is taken).
  int32_t RegisterCallback(GLibMenuCallback* callback, int32_t unused = 0);
  void OnCommand(int32_t id);
  LRESULT OnWindowMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam,
                          GLibWindowCallbackInfo& info);
  HMENU CreateHMenu();
  void FillMenu(HMENU menu, IGCDBNode* node);
  void SetHMenu(HWND unused, HMENU menu);
  void SetVisible(bool show);
  bool IsVisible();
  void GetMenuInfo(GLibMenubarInfo* info);

  // The "rootmenu" node (null when no CDB class is registered).
  IGCDBNode* GetRootMenu();
  bool IsDirty() const { return m_dirty; }
  HMENU GetHMenu() const { return m_hmenu; }
  size_t GetCallbackCount() const { return m_callbacks.size(); }

 private:
  // Drops the registry entries of the commands in the item and below it.
  void ForgetCommands(IGCDBNode* item, int depth);

  int32_t m_mode = 0;
  ref_ptr<IGCDBNode> m_tree;
  std::map<int32_t, ref_ptr<GLibMenuCallback>> m_callbacks;
  int32_t m_lastId = 0;  // the id given last; the next search starts after it
  bool m_dirty = false;
  int32_t m_menuHeight = 0;
  int32_t m_shownAtX = 0;
  int32_t m_shownAtY = 0;
  HMENU m_hmenu = 0;
  ref_ptr<IGWindowCallback> m_windowCallback;
  bool m_inMenuFrame = false;  // a frame step started by WM_MENUSELECT is running
};
