// Native dialogs on GTK 3: property sheets as a notebook with OK, キャンセル
// and 適用, plain dialogs as transient windows, and the folder chooser.
//
// The item state lives in platform/native_dialog.cpp; the widgets show it.
// Widget signals turn into the User* calls there; while the program's own
// changes are shown, the signal handlers are blocked so that nothing reaches
// the dialog's handler. Radios report only the one that became active; a
// track bar reports its release when the mouse button or the key goes up.
#include <gtk/gtk.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/desktop_native.h"
#include "platform/folders.h"
#include "platform/native_dialog.h"
#include "platform/window.h"

namespace platform {
namespace {

constexpr const char kOk[] = "OK";
// キャンセル, 適用
constexpr const char kCancelText[] = "\x83L\x83\x83\x83\x93\x83Z\x83\x8B";
constexpr const char kApplyText[] = "\x93K\x97p";

struct NativeItem {
  HWND item = 0;
  DialogItemKind kind = DialogItemKind::Label;
  GtkWidget* widget = nullptr;
  GtkWidget* noneOfGroup = nullptr;  // radios: the hidden member that stands for "none"
  std::vector<gulong> handlers;
};

struct NativeDlg {
  HWND dialog = 0;
  GtkWidget* window = nullptr;  // top level of a plain dialog
  GtkWidget* box = nullptr;
  std::map<HWND, std::unique_ptr<NativeItem>> items;
  std::map<int32_t, GtkRadioButton*> radioGroups;
  std::vector<GtkWidget*> hiddenRadios;
  ~NativeDlg() {
    for (GtkWidget* w : hiddenRadios) gtk_widget_destroy(w);
    for (GtkWidget* w : hiddenRadios) g_object_unref(w);
  }
};

struct NativeSheet {
  HWND sheet = 0;
  GtkWidget* window = nullptr;
  GtkWidget* notebook = nullptr;
  GtkWidget* apply = nullptr;
  std::vector<GtkWidget*> slots;
  gulong switchHandler = 0;
};

std::map<HWND, std::unique_ptr<NativeDlg>>& Dialogs() {
  static std::map<HWND, std::unique_ptr<NativeDlg>> d;
  return d;
}

std::map<HWND, std::unique_ptr<NativeSheet>>& Sheets() {
  static std::map<HWND, std::unique_ptr<NativeSheet>> s;
  return s;
}

gpointer Tag(HWND h) { return reinterpret_cast<gpointer>(static_cast<uintptr_t>(h)); }
HWND Untag(gpointer p) { return static_cast<HWND>(reinterpret_cast<uintptr_t>(p)); }

std::string U(const std::string& cp932) { return WindowTextToUtf8(cp932.c_str()); }

GtkWindow* OwnerWindow(HWND owner) {
  DesktopWidgets w;
  return owner != 0 && DesktopGetWidgets(owner, &w) && w.window != nullptr ? GTK_WINDOW(w.window) : nullptr;
}

void Block(NativeItem* it, bool on) {
  for (gulong h : it->handlers) {
    if (on)
      g_signal_handler_block(it->widget, h);
    else
      g_signal_handler_unblock(it->widget, h);
  }
}

// ---- signals: the user's actions -------------------------------------------------

void OnClicked(GtkButton*, gpointer item) { UserClick(Untag(item)); }

void OnToggled(GtkToggleButton* button, gpointer item) {
  if (GTK_IS_RADIO_BUTTON(button) && !gtk_toggle_button_get_active(button)) return;
  UserClick(Untag(item));
}

void OnComboChanged(GtkComboBox* combo, gpointer item) {
  UserSelectCombo(Untag(item), gtk_combo_box_get_active(combo));
}

void OnEntryInsert(GtkEditable* editable, gchar* text, gint length, gint*, gpointer) {
  std::string cp;
  if (!UserTextToCp932(std::string(text, length < 0 ? std::strlen(text) : static_cast<size_t>(length)), &cp)) {
    g_signal_stop_emission_by_name(editable, "insert-text");
    gtk_widget_error_bell(GTK_WIDGET(editable));
  }
}

void OnEntryChanged(GtkEditable* editable, gpointer item) {
  UserTypeText(Untag(item), gtk_entry_get_text(GTK_ENTRY(editable)));
}

void OnScaleChanged(GtkRange* range, gpointer item) {
  UserTrackMove(Untag(item), static_cast<int32_t>(std::lround(gtk_range_get_value(range))), TB_THUMBTRACK);
}

gboolean OnScaleReleased(GtkWidget*, GdkEvent*, gpointer item) {
  UserTrackRelease(Untag(item));
  return FALSE;
}

gboolean OnDialogDelete(GtkWidget*, GdkEvent*, gpointer dialog) {
  UserDialogClose(Untag(dialog));
  return TRUE;  // the handler decides
}

void OnSheetOk(GtkButton*, gpointer sheet) { UserSheetOk(Untag(sheet)); }
void OnSheetCancel(GtkButton*, gpointer sheet) { UserSheetCancel(Untag(sheet)); }
void OnSheetApply(GtkButton*, gpointer sheet) { UserSheetApply(Untag(sheet)); }

gboolean OnSheetDelete(GtkWidget*, GdkEvent*, gpointer sheet) {
  UserSheetCancel(Untag(sheet));
  return TRUE;
}

gboolean OnSheetKey(GtkWidget*, GdkEventKey* event, gpointer sheet) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  UserSheetCancel(Untag(sheet));
  return TRUE;
}

void OnSwitchPage(GtkNotebook*, GtkWidget*, guint index, gpointer sheet) {
  UserSheetShowPage(Untag(sheet), static_cast<int32_t>(index));
}

// ---- showing the state -------------------------------------------------------------

void Show(NativeItem* it) {
  HWND h = it->item;
  Block(it, true);
  gtk_widget_set_sensitive(it->widget, IsDialogItemEnabled(h));
  switch (it->kind) {
    case DialogItemKind::CheckBox:
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(it->widget), GetCheck(h));
      break;
    case DialogItemKind::Radio:
      // A radio cannot be switched off by itself: the hidden member takes over.
      if (GetCheck(h))
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(it->widget), TRUE);
      else if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(it->widget)) && it->noneOfGroup != nullptr)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(it->noneOfGroup), TRUE);
      break;
    case DialogItemKind::TrackBar: {
      int32_t lo = 0, hi = 0;
      TrackGetRange(h, &lo, &hi);
      gtk_range_set_range(GTK_RANGE(it->widget), lo, hi > lo ? hi : lo + 1);
      gtk_range_set_increments(GTK_RANGE(it->widget), 1, 1);
      gtk_range_set_value(GTK_RANGE(it->widget), TrackGetPos(h));
      gtk_scale_clear_marks(GTK_SCALE(it->widget));
      for (int32_t t : TrackGetTicks(h)) gtk_scale_add_mark(GTK_SCALE(it->widget), t, GTK_POS_BOTTOM, nullptr);
      break;
    }
    case DialogItemKind::Combo: {
      GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(it->widget);
      gtk_combo_box_text_remove_all(combo);
      const int32_t n = ComboGetCount(h);
      for (int32_t i = 0; i < n; ++i) {
        std::string text;
        ComboGetText(h, i, &text);
        gtk_combo_box_text_append_text(combo, U(text).c_str());
      }
      gtk_combo_box_set_active(GTK_COMBO_BOX(combo), ComboGetCurSel(h));
      break;
    }
    case DialogItemKind::Edit: {
      std::string text;
      EditGetText(h, &text);
      const std::string utf8 = U(text);
      if (utf8 != gtk_entry_get_text(GTK_ENTRY(it->widget))) gtk_entry_set_text(GTK_ENTRY(it->widget), utf8.c_str());
      gtk_editable_set_editable(GTK_EDITABLE(it->widget), !EditIsReadOnly(h));
      break;
    }
    default:
      break;
  }
  Block(it, false);
}

GtkWidget* Labelled(GtkWidget* control, const DialogItemDesc& d) {
  if (d.label.empty() && d.low.empty() && d.high.empty()) return control;
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  if (!d.label.empty()) {
    GtkWidget* l = gtk_label_new(U(d.label).c_str());
    gtk_label_set_xalign(GTK_LABEL(l), 0);
    gtk_box_pack_start(GTK_BOX(row), l, FALSE, FALSE, 0);
  }
  if (!d.low.empty()) gtk_box_pack_start(GTK_BOX(row), gtk_label_new(U(d.low).c_str()), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), control, TRUE, TRUE, 0);
  if (!d.high.empty()) gtk_box_pack_start(GTK_BOX(row), gtk_label_new(U(d.high).c_str()), FALSE, FALSE, 0);
  return row;
}

void Build(NativeDlg* g, const DialogDesc& desc) {
  GtkWidget* target = g->box;
  for (const DialogItemDesc& d : desc.items) {
    const HWND h = d.id != 0 ? GetDialogItem(g->dialog, d.id) : 0;
    auto it = std::make_unique<NativeItem>();
    it->item = h;
    it->kind = d.kind;
    GtkWidget* w = nullptr;
    switch (d.kind) {
      case DialogItemKind::Group: {
        GtkWidget* frame = gtk_frame_new(U(d.text).c_str());
        GtkWidget* inner = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        gtk_container_set_border_width(GTK_CONTAINER(inner), 6);
        gtk_container_add(GTK_CONTAINER(frame), inner);
        gtk_box_pack_start(GTK_BOX(g->box), frame, FALSE, FALSE, 0);
        target = inner;
        continue;
      }
      case DialogItemKind::Label:
        w = gtk_label_new(U(d.text).c_str());
        gtk_label_set_xalign(GTK_LABEL(w), 0);
        gtk_label_set_line_wrap(GTK_LABEL(w), TRUE);
        break;
      case DialogItemKind::Button:
        w = gtk_button_new_with_label(U(d.text).c_str());
        it->handlers.push_back(g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), Tag(h)));
        break;
      case DialogItemKind::CheckBox:
        w = gtk_check_button_new_with_label(U(d.text).c_str());
        it->handlers.push_back(g_signal_connect(w, "toggled", G_CALLBACK(OnToggled), Tag(h)));
        break;
      case DialogItemKind::Radio: {
        GtkRadioButton*& group = g->radioGroups[d.group];
        if (group == nullptr) {
          // A group always has one active button; a hidden one stands for "none".
          GtkWidget* none = gtk_radio_button_new(nullptr);
          g_object_ref_sink(none);
          g->hiddenRadios.push_back(none);
          group = GTK_RADIO_BUTTON(none);
        }
        w = gtk_radio_button_new_with_label_from_widget(group, U(d.text).c_str());
        it->noneOfGroup = GTK_WIDGET(group);
        it->handlers.push_back(g_signal_connect(w, "toggled", G_CALLBACK(OnToggled), Tag(h)));
        break;
      }
      case DialogItemKind::TrackBar:
        w = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
        gtk_scale_set_draw_value(GTK_SCALE(w), FALSE);
        it->handlers.push_back(g_signal_connect(w, "value-changed", G_CALLBACK(OnScaleChanged), Tag(h)));
        it->handlers.push_back(g_signal_connect(w, "button-release-event", G_CALLBACK(OnScaleReleased), Tag(h)));
        it->handlers.push_back(g_signal_connect(w, "key-release-event", G_CALLBACK(OnScaleReleased), Tag(h)));
        break;
      case DialogItemKind::Combo:
        w = gtk_combo_box_text_new();
        it->handlers.push_back(g_signal_connect(w, "changed", G_CALLBACK(OnComboChanged), Tag(h)));
        break;
      case DialogItemKind::Edit:
        // Text comes through the toolkit's input-method context.
        w = gtk_entry_new();
        it->handlers.push_back(g_signal_connect(w, "insert-text", G_CALLBACK(OnEntryInsert), Tag(h)));
        it->handlers.push_back(g_signal_connect(w, "changed", G_CALLBACK(OnEntryChanged), Tag(h)));
        break;
    }
    it->widget = w;
    gtk_box_pack_start(GTK_BOX(target), Labelled(w, d), FALSE, FALSE, 0);
    if (h != 0) {
      Show(it.get());
      g->items[h] = std::move(it);
    }
  }
}

// ---- the driver ------------------------------------------------------------------

class GtkDialogDriver final : public DialogDriver {
 public:
  void Create(HWND dialog, HWND owner, const DialogDesc& desc, HWND sheet) override {
    auto g = std::make_unique<NativeDlg>();
    g->dialog = dialog;
    g->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(g->box), 8);
    int32_t index = -1;
    GetDialogSheet(dialog, &index);
    auto s = Sheets().find(sheet);
    if (s != Sheets().end() && index >= 0 && static_cast<size_t>(index) < s->second->slots.size()) {
      gtk_box_pack_start(GTK_BOX(s->second->slots[index]), g->box, TRUE, TRUE, 0);
    } else {
      g->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_window_set_title(GTK_WINDOW(g->window), U(desc.title).c_str());
      gtk_window_set_resizable(GTK_WINDOW(g->window), FALSE);
      if (GtkWindow* parent = OwnerWindow(owner)) {
        gtk_window_set_transient_for(GTK_WINDOW(g->window), parent);
        gtk_window_set_position(GTK_WINDOW(g->window), GTK_WIN_POS_CENTER_ON_PARENT);
      }
      gtk_container_add(GTK_CONTAINER(g->window), g->box);
      g_signal_connect(g->window, "delete-event", G_CALLBACK(OnDialogDelete), Tag(dialog));
    }
    NativeDlg* raw = g.get();
    Dialogs()[dialog] = std::move(g);
    Build(raw, desc);
    gtk_widget_show_all(raw->window != nullptr ? raw->window : raw->box);
  }

  void Destroy(HWND dialog) override {
    auto it = Dialogs().find(dialog);
    if (it == Dialogs().end()) return;
    if (it->second->window != nullptr) gtk_widget_destroy(it->second->window);
    Dialogs().erase(it);
  }

  void Refresh(HWND dialog, HWND item) override {
    auto d = Dialogs().find(dialog);
    if (d == Dialogs().end()) return;
    if (item == 0) {
      if (d->second->window != nullptr)
        gtk_window_set_title(GTK_WINDOW(d->second->window), U(GetDialogTitle(dialog)).c_str());
      return;
    }
    auto it = d->second->items.find(item);
    if (it != d->second->items.end()) Show(it->second.get());
  }

  void CreateSheet(HWND sheet, HWND owner, const char* caption, const std::vector<DialogDesc>& pages) override {
    auto s = std::make_unique<NativeSheet>();
    s->sheet = sheet;
    s->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(s->window), U(caption).c_str());
    if (GtkWindow* parent = OwnerWindow(owner)) {
      gtk_window_set_transient_for(GTK_WINDOW(s->window), parent);
      gtk_window_set_position(GTK_WINDOW(s->window), GTK_WIN_POS_CENTER_ON_PARENT);
    }
    GtkWidget* vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(vbox), 6);
    s->notebook = gtk_notebook_new();
    for (const DialogDesc& p : pages) {
      GtkWidget* slot = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
      gtk_notebook_append_page(GTK_NOTEBOOK(s->notebook), slot, gtk_label_new(U(p.title).c_str()));
      s->slots.push_back(slot);
    }
    gtk_box_pack_start(GTK_BOX(vbox), s->notebook, TRUE, TRUE, 0);
    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), 6);
    GtkWidget* ok = gtk_button_new_with_label(kOk);
    GtkWidget* cancel = gtk_button_new_with_label(U(kCancelText).c_str());
    s->apply = gtk_button_new_with_label(U(kApplyText).c_str());
    gtk_widget_set_name(ok, "sheet-ok");
    gtk_container_add(GTK_CONTAINER(buttons), ok);
    gtk_container_add(GTK_CONTAINER(buttons), cancel);
    gtk_container_add(GTK_CONTAINER(buttons), s->apply);
    gtk_box_pack_start(GTK_BOX(vbox), buttons, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(s->window), vbox);
    g_signal_connect(ok, "clicked", G_CALLBACK(OnSheetOk), Tag(sheet));
    g_signal_connect(cancel, "clicked", G_CALLBACK(OnSheetCancel), Tag(sheet));
    g_signal_connect(s->apply, "clicked", G_CALLBACK(OnSheetApply), Tag(sheet));
    g_signal_connect(s->window, "delete-event", G_CALLBACK(OnSheetDelete), Tag(sheet));
    g_signal_connect(s->window, "key-press-event", G_CALLBACK(OnSheetKey), Tag(sheet));
    gtk_widget_set_sensitive(s->apply, FALSE);
    gtk_widget_show_all(s->window);
    s->switchHandler = g_signal_connect(s->notebook, "switch-page", G_CALLBACK(OnSwitchPage), Tag(sheet));
    Sheets()[sheet] = std::move(s);
  }

  void DestroySheet(HWND sheet) override {
    auto it = Sheets().find(sheet);
    if (it == Sheets().end()) return;
    for (auto d = Dialogs().begin(); d != Dialogs().end();) {
      if (GetDialogSheet(d->first) == sheet)
        d = Dialogs().erase(d);
      else
        ++d;
    }
    gtk_widget_destroy(it->second->window);
    Sheets().erase(it);
  }

  void SheetRefresh(HWND sheet) override {
    auto it = Sheets().find(sheet);
    if (it == Sheets().end()) return;
    NativeSheet* s = it->second.get();
    if (GetSheetCurrentPage(sheet) == 0) {
      gtk_widget_hide(s->window);
      return;
    }
    const int32_t index = GetSheetCurrentIndex(sheet);
    g_signal_handler_block(s->notebook, s->switchHandler);
    if (gtk_notebook_get_current_page(GTK_NOTEBOOK(s->notebook)) != index)
      gtk_notebook_set_current_page(GTK_NOTEBOOK(s->notebook), index);
    g_signal_handler_unblock(s->notebook, s->switchHandler);
    gtk_widget_set_sensitive(s->apply, IsSheetApplyEnabled(sheet));
  }

  std::optional<std::string> BrowseForFolder(HWND owner, const char* title, const FolderValidator& v) override {
    GtkWidget* chooser = gtk_file_chooser_dialog_new(
        U(title != nullptr ? title : "").c_str(), OwnerWindow(owner), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
        U(kCancelText).c_str(), GTK_RESPONSE_CANCEL, kOk, GTK_RESPONSE_ACCEPT, nullptr);
    struct Check {
      const FolderValidator* validator;
      GtkWidget* dialog;
    } check{&v, chooser};
    auto onSelection = +[](GtkFileChooser* fc, gpointer data) {
      auto* c = static_cast<Check*>(data);
      gchar* name = gtk_file_chooser_get_filename(fc);
      bool ok = false;
      if (name != nullptr) {
        std::string cp;
        ok = UserTextToCp932(name, &cp) && (!*c->validator || (*c->validator)(cp));
        g_free(name);
      }
      // A good selection turns OK on again.
      gtk_dialog_set_response_sensitive(GTK_DIALOG(c->dialog), GTK_RESPONSE_ACCEPT, ok);
    };
    g_signal_connect(chooser, "selection-changed", G_CALLBACK(onSelection), &check);
    std::optional<std::string> result;
    if (DesktopRunModal(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
      if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
        std::string cp;
        if (UserTextToCp932(name, &cp)) result = cp;
        g_free(name);
      }
    }
    gtk_widget_destroy(chooser);
    return result;
  }

  void SetWindowEnabled(HWND hwnd, bool on) override {
    DesktopWidgets w;
    if (DesktopGetWidgets(hwnd, &w) && w.box != nullptr) gtk_widget_set_sensitive(w.box, on);
  }

  void SetInputMethod(HWND hwnd, bool open) override {
    // The entries take text through the input-method context as soon as
    // they have the focus: opening gives the first entry the focus.
    auto d = Dialogs().find(hwnd);
    if (!open || d == Dialogs().end() || d->second->window == nullptr) return;
    for (auto& [h, it] : d->second->items) {
      if (it->kind == DialogItemKind::Edit) {
        gtk_widget_grab_focus(it->widget);
        break;
      }
    }
  }

  void Pump() override {}
};

GtkDialogDriver& Driver() {
  static GtkDialogDriver d;
  return d;
}

}  // namespace

void InstallGtkDialogDriver() { SetDialogDriver(&Driver()); }

void RemoveGtkDialogDriver() {
  if (GetDialogDriver() == &Driver()) SetDialogDriver(nullptr);
}

GtkWidget* DesktopDialogItemWidget(HWND item) {
  for (auto& [h, d] : Dialogs()) {
    auto it = d->items.find(item);
    if (it != d->items.end()) return it->second->widget;
  }
  return nullptr;
}

GtkWidget* DesktopSheetWindow(HWND sheet) {
  auto it = Sheets().find(sheet);
  return it != Sheets().end() ? it->second->window : nullptr;
}

}  // namespace platform
