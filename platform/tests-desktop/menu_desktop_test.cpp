// The engine's menu bar on a real (virtual) X display: the pointer resting
// at the top edge of the main window shows the GTK bar above the drawing
// area, and a click on an item runs its command.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "engine/core/glib_app.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_menubar.h"
#include "engine/factories/engine_factories.h"
#include "platform/backend.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/desktop/desktop_native.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "tests/support/app_standins.h"
#include "tests/support/patience.h"
#include "tests/support/desktop_events.h"

namespace {

// Converts UTF-8 to CP932 with iconv, because the engine's menu calls here are given CP932 bytes.
// The buffer is twice the input plus 4 bytes, and the result is cut to the bytes written; for
// example "ファイル" is 12 bytes in UTF-8 and 8 in CP932.
std::string Sjis(const char* utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  std::string in = utf8;
  std::string out(in.size() * 2 + 4, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t srcLeft = in.size(), dstLeft = out.size();
  iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return out;
}

// A menu command target that counts its calls and keeps the last parameter, so the test can check
// for exactly one call with 42.
class Command : public IUnknown {
  GLIB_IUNKNOWN_IMPL
 public:
  void On(uint32_t param, IGCDBNode*) {
    ++calls;
    lastParam = param;
  }
  int calls = 0;
  uint32_t lastParam = 0;
};

// Looks among the children of the window's GTK box for a menu bar and returns the last one found.
// The result is nullptr if the widgets cannot be had or no bar is in the box, which the test
// treats as the bar being hidden.
GtkWidget* MenuBarOf(HWND hwnd) {
  platform::DesktopWidgets w;
  if (!platform::DesktopGetWidgets(hwnd, &w)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w.box));
  for (GList* c = children; c != nullptr; c = c->next) {
    if (GTK_IS_MENU_BAR(c->data)) found = GTK_WIDGET(c->data);
  }
  g_list_free(children);
  return found;
}

GtkWidget* NthChild(GtkWidget* shell, guint n) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  // The list is freed but its widgets are not; an index past the end gives nullptr.
  GtkWidget* item = static_cast<GtkWidget*>(g_list_nth_data(children, n));
  g_list_free(children);
  return item;
}

// The input window a menu item takes its clicks on.
GdkWindow* EventWindowOf(GtkWidget* item) {
  GdkWindow* parent = gtk_widget_get_window(item);
  if (parent == nullptr) return nullptr;
  GdkWindow* found = nullptr;
  // Each child window's user data names the widget it belongs to. The item's own input window is
  // the one whose user data is the item; nullptr means the item has no input window yet.
  for (GList* c = gdk_window_peek_children(parent); c != nullptr; c = c->next) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(c->data), &owner);
    if (owner == item) found = GDK_WINDOW(c->data);
  }
  return found;
}

// Moves the real pointer to the item's centre and clicks there.
bool ClickItem(GtkWidget* item, guint32 time) {
  GdkWindow* target = EventWindowOf(item);
  if (target == nullptr) return false;
  const int w = gdk_window_get_width(target), h = gdk_window_get_height(target);
  int ox = 0, oy = 0;
  gdk_window_get_origin(target, &ox, &oy);
  // The real pointer is moved too, so that GTK sees the pointer over the item it is clicked on.
  platform::SetCursorPos(ox + w / 2, oy + h / 2);
  // The click goes to the item's centre, given relative to its input window.
  test_support::PutClick(target, w / 2, h / 2, time, 20, false);
  return true;
}

TEST(DesktopMenu, PointerAtTheTopShowsTheBarAndAClickRunsTheCommand) {
  // The backend is started before any engine object exists. StopBackend comes after the inner
  // block closes, once the app and menu objects are gone.
  platform::RegisterDesktopBackend();
  ASSERT_TRUE(platform::StartBackend("desktop"));
  {
    GLibInterfaceMng manager;
    GLibRegisterEngineFactories();
    GLibRegisterAppStandIns();
    ref_ptr<GLibApp> app(new GLibApp());
    GLibAppInfo info;
    info.title = "menu";
    app->SetAppInfo(&info);
    app->SetWindowPosition(60, 50);
    app->Init();
    GLibRegisterApp(app.Get());
    IGWindow* window = app->GetWindow();
    const HWND hwnd = window->GetHandle();
    ASSERT_NE(hwnd, 0u);

    Command command;
    ref_ptr<GLibMenuCallback> cb = GLibMakeCallback(&Command::On, &command);
    auto* bar = new GLibMenubar();
    bar->CallAttach(window);
    const std::string file = Sjis("ファイル(&F)");
    // A backslash divides the top menu from its item, and a tab adds the shortcut text. Parameter
    // 42 is what the command should receive when New Game is clicked.
    bar->AddItem(nullptr, (file + "\\" + Sjis("新規ゲーム(&N)") + "\tCtrl+N").c_str(), 1, 0x0A, cb.Get(), 42);
    // The separator takes index 1 in the File menu, which puts the exit item at index 2 below.
    bar->AddItem(nullptr, (file + "\\----").c_str(), 0x20, 0x0A, nullptr, 0);
    bar->AddItem(nullptr, (file + "\\" + Sjis("終了(&X)")).c_str(), 1, 0x05, cb.Get(), 43);
    // Later checks expect this item to come out as an active radio-style check item.
    bar->AddItem(nullptr, (Sjis("表示(&V)") + "\\" + Sjis("ウィンドウ(&W)")).c_str(), 7, 0x09, cb.Get(), 0);
    ref_ptr<GLibMenubarMng> mng(new GLibMenubarMng());
    window->SetMenubar(bar, mng.Get());

    // Each frame also updates the menubar manager, whose Update is called only here.
    auto frame = [&] {
      app->WaitFrame();
      mng->Update();
    };
    auto framesUntil = [&](auto done) { return test_support::WaitUntil(done, frame, 120000); };
    ASSERT_TRUE(framesUntil([&] { return platform::DesktopIsMapped(hwnd); }));
    int32_t width = 0, height = 0;
    window->GetClientSize(&width, &height);
    // While the bar is hidden the whole 600 px height is client area; showing the bar reduces it
    // by menuHeight.
    ASSERT_EQ(height, 600);
    EXPECT_EQ(MenuBarOf(hwnd), nullptr);

    // The pointer comes to rest just below the top edge.
    POINT top{400, 5};
    platform::ClientToScreen(hwnd, &top);
    platform::SetCursorPos(top.x, top.y);
    ASSERT_TRUE(framesUntil([&] { return bar->IsVisible(); }));
    GtkWidget* menubar = MenuBarOf(hwnd);
    ASSERT_NE(menubar, nullptr);
    ASSERT_TRUE(framesUntil([&] { return gtk_widget_get_mapped(menubar) != 0; }));
    GLibMenubarInfo shown;
    bar->GetMenuInfo(&shown);
    EXPECT_GT(shown.menuHeight, 0);
    window->GetClientSize(&width, &height);
    EXPECT_EQ(height, 600 - shown.menuHeight);
    // Twenty more frames, then the same height check again.
    for (int i = 0; i < 20; ++i) frame();  // the toolkit's layout agrees
    window->GetClientSize(&width, &height);
    EXPECT_EQ(height, 600 - shown.menuHeight);
    EXPECT_TRUE(bar->IsVisible());

    GtkWidget* fileItem = NthChild(menubar, 0);
    ASSERT_NE(fileItem, nullptr);
    GtkWidget* fileMenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(fileItem));
    ASSERT_NE(fileMenu, nullptr);
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(fileItem));
    ASSERT_TRUE(GTK_IS_LABEL(label));
    // The "&F" mnemonic comes out as GTK's "_F", and the label is back in UTF-8.
    EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(label)), "ファイル(_F)");
    GtkWidget* exitItem = NthChild(fileMenu, 2);
    // The exit item, added with 0x05, is expected to be insensitive and not checked.
    EXPECT_FALSE(gtk_widget_get_sensitive(exitItem));
    EXPECT_FALSE(GTK_IS_CHECK_MENU_ITEM(exitItem) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(exitItem)));
    // The first item of the second top menu, the one added with 7 and 0x09.
    GtkWidget* windowItem = NthChild(gtk_menu_item_get_submenu(GTK_MENU_ITEM(NthChild(menubar, 1))), 0);
    ASSERT_TRUE(GTK_IS_CHECK_MENU_ITEM(windowItem));
    EXPECT_TRUE(gtk_check_menu_item_get_draw_as_radio(GTK_CHECK_MENU_ITEM(windowItem)));
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(windowItem)));

    // A click on the bar opens the popup; a click on the item runs it.
    const guint32 t0 = static_cast<guint32>(g_get_monotonic_time() / 1000);
    ASSERT_TRUE(ClickItem(fileItem, t0));
    ASSERT_TRUE(framesUntil([&] { return gtk_widget_get_mapped(fileMenu) != 0; }));
    GLibMenubarInfo open;
    EXPECT_TRUE(framesUntil([&] {
      bar->GetMenuInfo(&open);
      return open.submenuOpen;
    }));
    GtkWidget* newGame = NthChild(fileMenu, 0);
    // ClickItem fails while the item has no input window, so the test waits until the popup has
    // made one.
    ASSERT_TRUE(framesUntil([&] { return EventWindowOf(newGame) != nullptr; }));
    ASSERT_TRUE(ClickItem(newGame, t0 + 1000));
    EXPECT_TRUE(framesUntil([&] { return command.calls > 0; }));
    // Ten more frames give any second call time to arrive before the count is checked.
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(command.calls, 1);
    EXPECT_EQ(command.lastParam, 42u);
    // Running the command hides the bar again and gives the client its full 600 px back.
    EXPECT_FALSE(bar->IsVisible());
    EXPECT_EQ(MenuBarOf(hwnd), nullptr);
    window->GetClientSize(&width, &height);
    EXPECT_EQ(height, 600);

    // The app is shut down and unregistered inside the block, before the manager and the backend
    // go away.
    app->Term();
    GLibRegisterApp(nullptr);
  }
  platform::StopBackend();
}

}  // namespace
