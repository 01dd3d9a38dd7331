// The menu bar of a desktop window: a GtkMenuBar packed above the drawing
// area, built from the menus of platform/menu.h. "&" access keys become
// mnemonics, the text after a tab is shown as the shortcut, radio items are
// drawn as radio items, and ticks are whatever the engine set.
//
// The toolkit's signals only queue window messages (platform/menu.h's
// Inject* functions): nothing of the engine runs inside them.
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/desktop/desktop_native.h"
#include "platform/menu.h"
#include "platform/window.h"

namespace platform {
namespace {

// Declared ahead because GtkEntry owns its submenu's GtkLevel.
struct GtkLevel;

// One shown item; the signal handlers read it, so it never moves.
struct GtkEntry {
  HWND hwnd = 0;
  // owner and position are what OnSelect reports for popup items.
  HMENU owner = 0;  // the menu the item belongs to
  uint32_t position = 0;
  // A copy of the item, refreshed by ApplyItem. The signal handlers read its id, state and
  // submenu.
  MenuItem item;
  GtkWidget* widget = nullptr;
  // label is null for separators. shortcut exists only when the text had a tab and the item opens
  // no submenu.
  GtkWidget* label = nullptr;
  GtkWidget* shortcut = nullptr;
  // Only for submenus within kMenuMaxDepth.
  std::unique_ptr<GtkLevel> sub;
};

struct GtkLevel {
  HMENU menu = 0;
  GtkWidget* shell = nullptr;  // GtkMenuBar or GtkMenu
  // Each entry's index equals its menu position. UpdateLevel and ItemRect rely on this.
  std::vector<std::unique_ptr<GtkEntry>> entries;
};

struct GtkBar {
  GtkLevel root;
  // Compared in Show: an equal shape updates the widgets, a different one rebuilds them.
  std::string shape;  // of the menus the widgets were built from
  // True from the first selection until the bar deactivates or tracking is ended.
  bool tracking = false;
  // Measured when the bar was built and returned by later updates.
  int32_t height = 0;
};

std::unordered_map<HWND, std::unique_ptr<GtkBar>>& Bars() {
  static std::unordered_map<HWND, std::unique_ptr<GtkBar>> bars;
  return bars;
}

GtkBar* FindBar(HWND hwnd) {
  auto it = Bars().find(hwnd);
  return it == Bars().end() ? nullptr : it->second.get();
}

gpointer DataOf(HWND id) { return reinterpret_cast<gpointer>(static_cast<uintptr_t>(id)); }
HWND IdOf(gpointer data) { return static_cast<HWND>(reinterpret_cast<uintptr_t>(data)); }

// Only an item with the radio flag or currently ticked gets a check widget. If an unticked plain
// item is ticked later, its shape changes from 'N' to 'C' and the bar is rebuilt.
bool Checkable(const MenuItem& item) {
  return item.submenu == 0 && !(item.type & MFT_SEPARATOR) &&
         ((item.type & MFT_RADIOCHECK) || (item.state & MFS_CHECKED));
}

// What decides the widgets: kinds, columns and nesting. Texts, ids, ticks and
// greying are updated in place.
void AppendShape(HMENU menu, int depth, std::string* out) {
  const int32_t n = GetMenuItemCount(menu);
  out->push_back('(');
  // Past kMenuMaxDepth, a submenu adds only "()".
  for (int32_t i = 0; i < n && depth <= kMenuMaxDepth; ++i) {
    MenuItem item;
    GetMenuItem(menu, static_cast<uint32_t>(i), &item);
    // A separator is just '-', whatever its other flags.
    if (item.type & MFT_SEPARATOR) {
      out->push_back('-');
      continue;
    }
    if (item.type & MFT_MENUBARBREAK) out->push_back('|');
    if (item.submenu != 0) {
      out->push_back('P');
      AppendShape(item.submenu, depth + 1, out);
    } else {
      // A bar holding a popup of Open, separator, Exit and then a ticked item gives "(P(N-N)C)".
      out->push_back(!Checkable(item) ? 'N' : (item.type & MFT_RADIOCHECK) ? 'R' : 'C');
    }
  }
  out->push_back(')');
}

std::string Shape(HMENU menu) {
  std::string s;
  AppendShape(menu, 0, &s);
  return s;
}

// "&File\tCtrl+O" as the mnemonic text "_File" and the shortcut "Ctrl+O".
void SplitText(const std::string& cp932, std::string* mnemonic, std::string* shortcut) {
  // The text is converted from CP932 to UTF-8 before the tab and the marks are looked for.
  const std::string utf8 = WindowTextToUtf8(cp932.c_str());
  const size_t tab = utf8.find('\t');
  // Without a tab, substr takes the whole text and the shortcut stays empty.
  const std::string left = utf8.substr(0, tab);
  *shortcut = tab == std::string::npos ? std::string() : utf8.substr(tab + 1);
  mnemonic->clear();
  for (size_t i = 0; i < left.size(); ++i) {
    const char c = left[i];
    // GTK reads a single '_' as a mnemonic mark, so a literal one is doubled, and "&&" is a
    // literal '&'. "A&&B_C" becomes "A&B__C".
    if (c == '_') {
      *mnemonic += "__";
    } else if (c == '&' && i + 1 < left.size() && left[i + 1] == '&') {
      *mnemonic += '&';
      ++i;
    } else if (c == '&') {
      *mnemonic += '_';
    } else {
      *mnemonic += c;
    }
  }
}

// ---- signals (they only queue messages) --------------------------------------

void OnSelect(GtkMenuItem*, gpointer data) {
  // data is the entry itself. It stays put because the level owns it through a unique_ptr.
  auto* e = static_cast<GtkEntry*>(data);
  GtkBar* bar = FindBar(e->hwnd);
  if (bar == nullptr) return;
  // The menu loop starts and WM_INITMENU is posted for the root menu only once per tracking, at
  // the first selection.
  if (!bar->tracking) {
    bar->tracking = true;
    InjectMenuLoop(e->hwnd, true);
    PostMessage(e->hwnd, WM_INITMENU, static_cast<WPARAM>(bar->root.menu), 0);
  }
  uint32_t flags = MF_MOUSESELECT;
  if (e->item.state & MFS_GRAYED) flags |= MF_GRAYED;
  if (e->item.state & MFS_CHECKED) flags |= MF_CHECKED;
  // A popup item is reported by its position with MF_POPUP, and a command item by its id.
  if (e->item.submenu != 0) {
    InjectMenuSelect(e->hwnd, e->owner, e->position, flags | MF_POPUP);
  } else {
    InjectMenuSelect(e->hwnd, e->owner, e->item.id, flags);
  }
}

void OnActivate(GtkMenuItem*, gpointer data) {
  auto* e = static_cast<GtkEntry*>(data);
  // Items that open a submenu, and greyed items, send no command.
  if (e->item.submenu != 0 || (e->item.state & MFS_GRAYED)) return;
  InjectMenuCommand(e->hwnd, e->item.id);
}

void CloseTracking(HWND hwnd, GtkBar* bar) {
  // The flag makes repeated calls harmless. The menu is closed before the loop ends.
  if (!bar->tracking) return;
  bar->tracking = false;
  InjectMenuClosed(hwnd);
  InjectMenuLoop(hwnd, false);
}

void OnDeactivate(GtkMenuShell*, gpointer data) {
  const HWND hwnd = IdOf(data);
  if (GtkBar* bar = FindBar(hwnd)) CloseTracking(hwnd, bar);
}

// The pointer over the bar: the cursor position the engine reads follows it.
gboolean OnBarMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
  const HWND hwnd = IdOf(data);
  // Root coordinates are turned into client coordinates of the window.
  POINT p{static_cast<int32_t>(e->x_root), static_cast<int32_t>(e->y_root)};
  ScreenToClient(hwnd, &p);
  InjectMouseMove(hwnd, p.x, p.y);
  // FALSE lets the toolkit go on handling the event.
  return FALSE;
}

// Leave events also move the engine's cursor, so it sees where the pointer left the bar.
gboolean OnBarCrossing(GtkWidget*, GdkEventCrossing* e, gpointer data) {
  const HWND hwnd = IdOf(data);
  POINT p{static_cast<int32_t>(e->x_root), static_cast<int32_t>(e->y_root)};
  ScreenToClient(hwnd, &p);
  InjectMouseMove(hwnd, p.x, p.y);
  return FALSE;
}

void Disconnect(GtkLevel& level);

void OnBarDestroyed(GtkWidget* widget, gpointer data) {
  // The window went with its bar: forget what pointed into it.
  auto it = Bars().find(IdOf(data));
  // A destroy from a bar whose entry was already replaced or erased is ignored.
  if (it == Bars().end() || it->second->root.shell != widget) return;
  Disconnect(it->second->root);
  Bars().erase(it);
}

// ---- building ----------------------------------------------------------------

void ApplyItem(GtkEntry& e, const MenuItem& item) {
  e.item = item;
  // Separators have no label, so only sensitivity is set for them.
  if (e.label != nullptr) {
    std::string mnemonic, shortcut;
    SplitText(item.text, &mnemonic, &shortcut);
    gtk_label_set_text_with_mnemonic(GTK_LABEL(e.label), mnemonic.c_str());
    if (e.shortcut != nullptr) gtk_label_set_text(GTK_LABEL(e.shortcut), shortcut.c_str());
  }
  const bool greyed = (item.state & MFS_GRAYED) != 0;
  gtk_widget_set_sensitive(e.widget, !greyed);
  if (GTK_IS_CHECK_MENU_ITEM(e.widget)) {
    GtkCheckMenuItem* check = GTK_CHECK_MENU_ITEM(e.widget);
    // Setting the state is no choice of the user's: no "activate" may follow.
    g_signal_handlers_block_matched(check, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &e);
    gtk_check_menu_item_set_draw_as_radio(check, (item.type & MFT_RADIOCHECK) != 0);
    // A greyed item shows unticked even when it is checked.
    gtk_check_menu_item_set_active(check, !greyed && (item.state & MFS_CHECKED) != 0);
    g_signal_handlers_unblock_matched(check, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &e);
  }
}

void BuildLevel(HWND hwnd, GtkLevel& level, HMENU menu, bool isBar, int depth);

std::unique_ptr<GtkEntry> BuildEntry(HWND hwnd, HMENU owner, uint32_t position, const MenuItem& item, int depth) {
  // Heap-allocated, so the pointer given to the signal handlers below stays valid while the level
  // owns it.
  auto e = std::make_unique<GtkEntry>();
  e->hwnd = hwnd;
  e->owner = owner;
  e->position = position;
  if (item.type & MFT_SEPARATOR) {
    e->widget = gtk_separator_menu_item_new();
    e->item = item;
    return e;
  }
  // The widget kind is fixed here. A change in it changes the shape and forces a rebuild.
  e->widget = Checkable(item) ? gtk_check_menu_item_new() : gtk_menu_item_new();
  std::string mnemonic, shortcut;
  SplitText(item.text, &mnemonic, &shortcut);
  e->label = gtk_label_new_with_mnemonic(mnemonic.c_str());
  gtk_label_set_xalign(GTK_LABEL(e->label), 0.0f);
  // The mnemonic activates the menu item, not the label.
  gtk_label_set_mnemonic_widget(GTK_LABEL(e->label), e->widget);
  // The shortcut is packed to the right, 24 pixels from the text, and takes the toolkit's
  // accelerator style.
  if (!shortcut.empty() && item.submenu == 0) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
    e->shortcut = gtk_label_new(shortcut.c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(e->shortcut), "accelerator");
    gtk_box_pack_start(GTK_BOX(row), e->label, TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(row), e->shortcut, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(e->widget), row);
  } else {
    gtk_container_add(GTK_CONTAINER(e->widget), e->label);
  }
  // At the depth limit, the item opens no popup.
  if (item.submenu != 0 && depth < kMenuMaxDepth) {
    e->sub = std::make_unique<GtkLevel>();
    BuildLevel(hwnd, *e->sub, item.submenu, false, depth + 1);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(e->widget), e->sub->shell);
  }
  g_signal_connect(e->widget, "select", G_CALLBACK(OnSelect), e.get());
  g_signal_connect(e->widget, "activate", G_CALLBACK(OnActivate), e.get());
  // Sets sensitivity, the tick and the radio look. The label text is set again, which is harmless.
  ApplyItem(*e, item);
  return e;
}

void BuildLevel(HWND hwnd, GtkLevel& level, HMENU menu, bool isBar, int depth) {
  level.menu = menu;
  level.shell = isBar ? gtk_menu_bar_new() : gtk_menu_new();
  const int32_t n = GetMenuItemCount(menu);
  bool columns = false;
  // Only popups are scanned. If any item has a break, every item is placed in a grid.
  for (int32_t i = 0; i < n && !isBar; ++i) {
    MenuItem item;
    GetMenuItem(menu, static_cast<uint32_t>(i), &item);
    columns = columns || (item.type & MFT_MENUBARBREAK) != 0;
  }
  guint column = 0, row = 0;
  for (int32_t i = 0; i < n; ++i) {
    MenuItem item;
    GetMenuItem(menu, static_cast<uint32_t>(i), &item);
    std::unique_ptr<GtkEntry> e = BuildEntry(hwnd, menu, static_cast<uint32_t>(i), item, depth);
    if (columns) {
      // A break starts the next column at the top.
      if ((item.type & MFT_MENUBARBREAK) && !(item.type & MFT_SEPARATOR) && row > 0) {
        ++column;
        row = 0;
      }
      gtk_menu_attach(GTK_MENU(level.shell), e->widget, column, column + 1, row, row + 1);
      ++row;
    } else {
      gtk_menu_shell_append(GTK_MENU_SHELL(level.shell), e->widget);
    }
    level.entries.push_back(std::move(e));
  }
}

// Same shape: the new menus' texts, ids and states go into the widgets that
// are shown (an open popup stays open).
void UpdateLevel(GtkLevel& level, HMENU menu) {
  // Relies on an equal shape, so entry i is menu position i. The handles, including submenu
  // handles, may be new.
  level.menu = menu;
  for (size_t i = 0; i < level.entries.size(); ++i) {
    GtkEntry& e = *level.entries[i];
    MenuItem item;
    GetMenuItem(menu, static_cast<uint32_t>(i), &item);
    e.owner = menu;
    ApplyItem(e, item);
    if (e.sub) UpdateLevel(*e.sub, item.submenu);
  }
}

// Depth-first search that includes the root, returning the first level showing that menu.
GtkLevel* FindLevel(GtkLevel& level, HMENU menu) {
  if (level.menu == menu) return &level;
  for (auto& e : level.entries) {
    if (!e->sub) continue;
    if (GtkLevel* found = FindLevel(*e->sub, menu)) return found;
  }
  return nullptr;
}

// The entries are freed with the bar: no signal may reach them afterwards.
void Disconnect(GtkLevel& level) {
  for (auto& e : level.entries) {
    g_signal_handlers_disconnect_matched(e->widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, e.get());
    if (e->sub) Disconnect(*e->sub);
  }
}

void DropBar(HWND hwnd) {
  auto it = Bars().find(hwnd);
  if (it == Bars().end()) return;
  // Erased before the destroy, so OnBarDestroyed finds nothing left to do.
  std::unique_ptr<GtkBar> bar = std::move(it->second);
  Bars().erase(it);
  // The engine sees the menu loop end even when the bar vanishes mid-tracking.
  CloseTracking(hwnd, bar.get());
  Disconnect(bar->root);
  // Destroying the bar closes its popups with it.
  if (bar->root.shell != nullptr) gtk_widget_destroy(bar->root.shell);
}

int32_t MeasureBar(GtkWidget* shell) {
  gint minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(shell, &minimum, &natural);
  // The larger of minimum and natural height is reserved for the bar.
  return std::max(minimum, natural);
}

class GtkMenuDriver final : public MenuDriver {
 public:
  // Both calls go through Show, which rebuilds the bar only when its shape changed.
  int32_t SetBar(HWND hwnd, HMENU menu) override { return Show(hwnd, menu); }
  int32_t Redraw(HWND hwnd, HMENU menu) override { return Show(hwnd, menu); }

  void EndTracking() override {
    // The windows are collected first, since cancelling can emit "deactivate" and change the map
    // while it is walked.
    std::vector<HWND> open;
    for (const auto& [hwnd, bar] : Bars()) {
      if (bar->tracking) open.push_back(hwnd);
    }
    for (HWND hwnd : open) {
      GtkBar* bar = FindBar(hwnd);
      if (bar == nullptr) continue;
      gtk_menu_shell_cancel(GTK_MENU_SHELL(bar->root.shell));
      // Looked up again because the cancel may already have closed the tracking or removed the
      // bar.
      if ((bar = FindBar(hwnd)) != nullptr) CloseTracking(hwnd, bar);
    }
  }

  bool ItemRect(HWND hwnd, HMENU menu, uint32_t position, RECT* rect) override {
    GtkBar* bar = FindBar(hwnd);
    GtkLevel* level = bar != nullptr ? FindLevel(bar->root, menu) : nullptr;
    // Only items of open popups are answered, never items of the bar itself.
    if (level == nullptr || level == &bar->root || position >= level->entries.size()) return false;
    if (!gtk_widget_get_mapped(level->shell)) return false;
    GtkWidget* item = level->entries[position]->widget;
    GdkWindow* gw = gtk_widget_get_window(item);
    if (gw == nullptr || !gtk_widget_get_mapped(item)) return false;
    GtkAllocation a{};
    gtk_widget_get_allocation(item, &a);
    gint x = 0, y = 0;
    gdk_window_get_origin(gw, &x, &y);
    *rect = RECT{x + a.x, y + a.y, x + a.x + a.width, y + a.y + a.height};
    return true;
  }

 private:
  static int32_t Show(HWND hwnd, HMENU menu) {
    DesktopWidgets widgets;
    // A window without desktop widgets gets no bar and height 0.
    if (!DesktopGetWidgets(hwnd, &widgets)) return 0;
    if (menu == 0) {
      DropBar(hwnd);
      DesktopSetMenuBarHeight(hwnd, 0);
      return 0;
    }
    const std::string shape = Shape(menu);
    if (GtkBar* bar = FindBar(hwnd); bar != nullptr && bar->shape == shape) {
      UpdateLevel(bar->root, menu);
      // The height is not measured again after an in-place update.
      return bar->height;
    }
    DropBar(hwnd);
    auto bar = std::make_unique<GtkBar>();
    bar->shape = shape;
    BuildLevel(hwnd, bar->root, menu, true, 0);
    GtkWidget* shell = bar->root.shell;
    // Without these masks, the bar would not get the motion and leave events handled above.
    gtk_widget_add_events(shell, GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(shell, "deactivate", G_CALLBACK(OnDeactivate), DataOf(hwnd));
    g_signal_connect(shell, "motion-notify-event", G_CALLBACK(OnBarMotion), DataOf(hwnd));
    g_signal_connect(shell, "leave-notify-event", G_CALLBACK(OnBarCrossing), DataOf(hwnd));
    g_signal_connect(shell, "destroy", G_CALLBACK(OnBarDestroyed), DataOf(hwnd));
    gtk_box_pack_start(GTK_BOX(widgets.box), shell, FALSE, FALSE, 0);
    // Moved to the top of the window's box, above the drawing area.
    gtk_box_reorder_child(GTK_BOX(widgets.box), shell, 0);
    gtk_widget_show_all(shell);
    // Measured after showing, so the bar's contents are counted.
    bar->height = MeasureBar(shell);
    const int32_t height = bar->height;
    Bars()[hwnd] = std::move(bar);
    // The window is told the height before it is returned.
    DesktopSetMenuBarHeight(hwnd, height);
    return height;
  }
};

GtkMenuDriver& Driver() {
  static GtkMenuDriver driver;
  return driver;
}

}  // namespace

// Makes this driver the one platform/menu.h calls.
void InstallGtkMenuDriver() { SetMenuDriver(&Driver()); }

void RemoveGtkMenuDriver() {
  // Does nothing if another driver has been installed since.
  if (GetMenuDriver() != &Driver()) return;
  std::vector<HWND> windows;
  // The keys are copied because DropBar erases from the map.
  for (const auto& [hwnd, bar] : Bars()) windows.push_back(hwnd);
  for (HWND hwnd : windows) DropBar(hwnd);
  SetMenuDriver(nullptr);
}

}  // namespace platform
