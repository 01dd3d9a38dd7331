// The native dialogs on a real (virtual) X display: what the program sets
// reaches no handler, what the user does does, radios report only the one
// that became active, and a click on OK closes the sheet.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/desktop/desktop_native.h"
#include "platform/native_dialog.h"
#include "tests/support/desktop_events.h"

namespace {

using platform::DialogEventKind;
using platform::DialogItemKind;

// Every check below follows a Drain, so that toolkit work queued by the calls before it has run
// before the test looks at events or widgets.
void Drain() { test_support::DrainToolkit(); }

// Builds one item description; the text defaults to empty, which the trackbar, combo and edit
// items here rely on.
platform::DialogItemDesc It(DialogItemKind kind, int32_t id, const char* text = "") {
  platform::DialogItemDesc d;
  d.kind = kind;
  d.id = id;
  d.text = text;
  return d;
}

// The sheet has one page, so one handler; it records every event and returns true.
TEST(DesktopDialogs, ProgramSetsStoreNothingUserActionsDoAndOkCloses) {
  platform::RegisterDesktopBackend();
  ASSERT_TRUE(platform::StartBackend("desktop"));
  platform::ResetDialogSystem();
  std::vector<platform::DialogEvent> events;
  platform::DialogDesc page;
  page.title = "page";
  page.items = {It(DialogItemKind::Group, 0, "group"), It(DialogItemKind::CheckBox, 10, "check"),
                It(DialogItemKind::Radio, 11, "a"),    It(DialogItemKind::Radio, 12, "b"),
                It(DialogItemKind::TrackBar, 13),      It(DialogItemKind::Combo, 14),
                It(DialogItemKind::Edit, 15)};
  std::vector<platform::DialogHandler> handlers = {[&](HWND, const platform::DialogEvent& e) {
    events.push_back(e);
    return true;
  }};
  // The single page is passed by value in a list; 0 means the sheet could not be made.
  HWND sheet = platform::CreatePropertySheet(0, "sheet", {page}, handlers, 0);
  ASSERT_NE(sheet, 0u);
  HWND dlg = platform::GetSheetCurrentPage(sheet);
  auto item = [&](int32_t id) { return platform::GetDialogItem(dlg, id); };
  // Maps an item to its toolkit widget so the test can change it as a user would, past the
  // program's setters.
  auto widget = [&](int32_t id) { return platform::DesktopDialogItemWidget(item(id)); };
  Drain();
  // Drops whatever creating and first showing the sheet raised, so the counts below start at zero.
  events.clear();

  // Program-side changes: none of these calls may reach the handler, as checked after the Drain.
  platform::SetCheck(item(10), true);
  platform::SetCheck(item(11), true);
  // A range of -10 to 0 with position -4 checks that negative values reach the slider unchanged.
  platform::TrackSetRange(item(13), -10, 0);
  platform::TrackSetPos(item(13), -4);
  platform::ComboInsert(item(14), -1, "x");
  platform::ComboInsert(item(14), -1, "y");
  platform::ComboSetCurSel(item(14), 0);
  // The edit is given text in the program's byte encoding; the widget is expected to hold the
  // UTF-8 form checked below.
  platform::EditSetText(item(15), "\x8E\x52");
  Drain();
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget(11))));
  EXPECT_EQ(gtk_range_get_value(GTK_RANGE(widget(13))), -4);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(widget(15))), "\xE5\xB1\xB1");

  // Widget changes count as user actions: four controls changed here, four events expected.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget(12)), TRUE);  // as a click on b
  gtk_range_set_value(GTK_RANGE(widget(13)), -6);
  gtk_combo_box_set_active(GTK_COMBO_BOX(widget(14)), 1);
  gtk_entry_set_text(GTK_ENTRY(widget(15)), "\xE7\x94\xB0");
  Drain();
  // Turning b on also turns a off, yet only one radio event arrives, so the rest are trackbar,
  // combo and edit in that order.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].item, 12);  // only the radio that became active
  EXPECT_EQ(events[1].kind, DialogEventKind::Scroll);
  EXPECT_EQ(platform::TrackGetPos(item(13)), -6);
  EXPECT_EQ(platform::ComboGetCurSel(item(14)), 1);
  std::string text;
  platform::EditGetText(item(15), &text);
  // The widget's UTF-8 text comes back converted to the program's encoding.
  EXPECT_EQ(text, "\x93\x63");
  EXPECT_FALSE(platform::GetCheck(item(11)));
  // Clearing the active radio leaves every radio of the group off, and being a program-side set it
  // adds no event.
  platform::SetCheck(item(12), false);  // none of the group on
  Drain();
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget(12))));
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget(11))));
  EXPECT_EQ(events.size(), 4u);

  // A synthetic click on OK applies and closes.
  GtkWidget* window = platform::DesktopSheetWindow(sheet);
  ASSERT_NE(window, nullptr);
  GtkWidget* ok = nullptr;
  // Depth-first search with an explicit stack over container children, stopping at the first
  // widget named "sheet-ok".
  std::vector<GtkWidget*> todo = {window};
  while (!todo.empty() && ok == nullptr) {
    GtkWidget* w = todo.back();
    todo.pop_back();
    if (std::string(gtk_widget_get_name(w)) == "sheet-ok") ok = w;
    if (GTK_IS_CONTAINER(w)) {
      // The returned list is newly allocated and freed below; the child widgets themselves are
      // only borrowed.
      GList* children = gtk_container_get_children(GTK_CONTAINER(w));
      for (GList* c = children; c != nullptr; c = c->next) todo.push_back(GTK_WIDGET(c->data));
      g_list_free(children);
    }
  }
  ASSERT_NE(ok, nullptr);
  gtk_button_clicked(GTK_BUTTON(ok));
  Drain();
  // After OK the sheet reports no current page, and the last event the handler saw is Apply.
  EXPECT_EQ(platform::GetSheetCurrentPage(sheet), 0u);
  EXPECT_EQ(events.back().kind, DialogEventKind::Apply);
  platform::DestroyPropertySheet(sheet);
  platform::StopBackend();
}

}  // namespace
