// Pictures of the game's native dialogs under the virtual X screen, for the
// test artifacts: each settings page, the folder chooser and the name dialog.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/screens/config_dialog.h"
#include "game/screens/name_entry.h"
#include "game/screens/name_entry_dialog.h"
#include "platform/backend.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/desktop/desktop_native.h"
#include "platform/native_dialog.h"
#include "tests/support/desktop_events.h"
#include "tests/support/temp_folder.h"

namespace {

// Saves the window's current pixels as a PNG in the artifact folder; false if the widget has no
// window yet, the pixels cannot be read, or saving fails.
bool Shot(GtkWidget* window, const char* name) {
  GdkWindow* gw = gtk_widget_get_window(window);
  if (gw == nullptr) return false;
  const int w = gdk_window_get_width(gw), h = gdk_window_get_height(gw);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gw, 0, 0, w, h);
  if (pixbuf == nullptr) return false;
  std::filesystem::create_directories(PETALLAMP_ARTIFACT_DIR);
  const std::string path = std::string(PETALLAMP_ARTIFACT_DIR) + "/" + name;
  const bool ok = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr) != 0;
  g_object_unref(pixbuf);
  return ok;
}

// The toplevel holding an item's widget, or null when the item has no widget.
GtkWidget* Toplevel(HWND item) {
  GtkWidget* w = platform::DesktopDialogItemWidget(item);
  return w != nullptr ? gtk_widget_get_toplevel(w) : nullptr;
}

TEST(DesktopDialogScreens, SettingsPagesFolderChooserAndNameDialog) {
  platform::RegisterDesktopBackend();
  ASSERT_TRUE(platform::StartBackend("desktop"));
  platform::ResetDialogSystem();

  // One always-true handler per page, four to match the pages stepped through below.
  std::vector<platform::DialogHandler> handlers(4, [](HWND, const platform::DialogEvent&) { return true; });
  HWND sheet = platform::CreatePropertySheet(0, "\x90\xDD\x92\xE8", AVGConfigDlg::PageDescs(), handlers, 0);
  ASSERT_NE(sheet, 0u);
  // Each page is made current and waited on until painted, so the shot shows that page.
  for (int i = 0; i < 4; ++i) {
    platform::SetSheetCurrentPage(sheet, i);
    EXPECT_TRUE(test_support::WaitForPaint(platform::DesktopSheetWindow(sheet)));
    EXPECT_TRUE(Shot(platform::DesktopSheetWindow(sheet), ("settings_page" + std::to_string(i) + ".png").c_str()));
  }

  // The folder chooser, opened at the folder asked for at a size of its
  // own, pictured and cancelled from a timer of its own loop.
  struct Seen {
    std::string folder;
    int width = 0;
    test_support::Patience patience{120000};
  } seen;
  // Registered before BrowseForFolder, so it fires every 100 ms while that call is waiting on the
  // chooser.
  g_timeout_add(100, [](gpointer p) -> gboolean {
    auto* seen = static_cast<Seen*>(p);
    GtkWidget* chooser = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l != nullptr; l = l->next) {
      // The last mapped file chooser among the toplevels is taken.
      if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) chooser = GTK_WIDGET(l->data);
    }
    g_list_free(windows);
    // Once it stands and has read its folder.
    gchar* folder = chooser != nullptr ? gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser)) : nullptr;
    // Keeps polling until a chooser reports a folder or patience runs out.
    if (folder == nullptr && !seen->patience.Over()) return G_SOURCE_CONTINUE;
    // Out of patience with no chooser: the timer stops and seen stays empty, which fails the
    // folder check.
    if (chooser == nullptr) return G_SOURCE_REMOVE;
    seen->folder = folder != nullptr ? folder : "";
    g_free(folder);
    test_support::WaitForPaint(chooser);
    seen->width = gtk_widget_get_allocated_width(chooser);
    Shot(chooser, "folder_chooser.png");
    // Cancelling closes the chooser, so BrowseForFolder returns no value.
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
  }, &seen);
  const test_support::TempFolder start_folder("chooser");
  const std::string start = start_folder.path;
  EXPECT_FALSE(platform::BrowseForFolder(0, "\x83Z\x81[\x83u", SaveFolderBrowseProc, start.c_str()).has_value());
  EXPECT_EQ(seen.folder, start);
  EXPECT_GT(seen.width, 0);
  // The chooser's own width must lie between 1 and 999 pixels.
  EXPECT_LT(seen.width, 1000);
  platform::DestroyPropertySheet(sheet);

  // Starts from empty names so the surname edit holds only what is typed below.
  SetNameEntryDialogNames("", "");
  HWND dlg = OpenNameEntryDialog();
  ASSERT_NE(dlg, 0u);
  GtkWidget* surname = platform::DesktopDialogItemWidget(platform::GetDialogItem(dlg, kNameEditSurname));
  // Set on the widget as a user would type; the edit's getter returns it in the program's
  // encoding, checked below.
  gtk_entry_set_text(GTK_ENTRY(surname), "\xE5\xB1\xB1\xE7\x94\xB0");  // 山田
  EXPECT_TRUE(test_support::WaitForPaint(surname));
  std::string text;
  platform::EditGetText(platform::GetDialogItem(dlg, kNameEditSurname), &text);
  EXPECT_EQ(text, "\x8E\x52\x93\x63");
  // Pictures the dialog's whole toplevel window rather than the single edit.
  EXPECT_TRUE(Shot(Toplevel(platform::GetDialogItem(dlg, kNameEditSurname)), "name_dialog.png"));
  platform::DestroyDialog(dlg);
  platform::StopBackend();
}

}  // namespace
