// Native dialogs on GTK 3: property sheets as a notebook with OK, キャンセル
// and 適用, plain dialogs as transient windows, and the folder chooser.
//
// The item state lives in platform/native_dialog.cpp; the widgets show it.
// Widget signals turn into the User* calls there; while the program's own
// changes are shown, the signal handlers are blocked so that nothing reaches
// the dialog's handler. Radios report only the one that became active; a
// track bar reports its release when the mouse button or the key goes up.
//
// A window is shown only once it is whole: a sheet builds the widgets of
// every page first (so it has the size of its largest page from the start
// and keeps it from tab to tab) and appears when its first page has been
// filled; a plain dialog appears after its handler's Init. Every one of them
// takes the keyboard when it appears, also without a window manager, and
// answers Return (the default button) and Escape (cancel) as the desktop's
// dialogs do.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/desktop_native.h"
#include "platform/file.h"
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
  int32_t id = 0;
  HWND item = 0;  // 0 until the dialog exists
  DialogItemKind kind = DialogItemKind::Label;
  DialogInputPurpose purpose = DialogInputPurpose::Text;
  GtkWidget* widget = nullptr;
  GtkWidget* noneOfGroup = nullptr;  // radios: the hidden member that stands for "none"
  std::vector<gulong> handlers;
};

// The widgets of one dialog or sheet page. A sheet builds those of every
// page at once; a page's dialog takes them over when it is first shown.
struct NativeDlg {
  HWND dialog = 0;
  GtkWidget* window = nullptr;  // top level of a plain dialog
  GtkWidget* box = nullptr;
  bool shown = false;
  std::vector<std::unique_ptr<NativeItem>> built;  // the items with an id, in order
  std::map<HWND, NativeItem*> items;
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
  std::vector<std::unique_ptr<NativeDlg>> pages;  // built, waiting for their dialog
  gulong switchHandler = 0;
  bool shown = false;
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

// What a modal window opened for the owner stands over: the window of ours
// that has the keyboard when it belongs to the owner (a sheet over the game),
// else the owner's own. Closing it gives the keyboard back there, and that
// window stays above its owner.
GtkWindow* StandOver(HWND owner) {
  GtkWindow* base = OwnerWindow(owner);
  if (base == nullptr) return nullptr;
  GtkWindow* over = base;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l != nullptr; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    if (!gtk_widget_get_mapped(GTK_WIDGET(w)) || !gtk_window_is_active(w)) continue;
    for (GtkWindow* t = gtk_window_get_transient_for(w); t != nullptr; t = gtk_window_get_transient_for(t)) {
      if (t == base) {
        over = w;
        break;
      }
    }
  }
  g_list_free(windows);
  return over;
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

// Only the keys that move a track bar end a move (Tab or Return let go over
// it must not, say, play the test sound).
gboolean OnScaleKeyReleased(GtkWidget* widget, GdkEventKey* event, gpointer item) {
  switch (event->keyval) {
    case GDK_KEY_Left: case GDK_KEY_Right: case GDK_KEY_Up: case GDK_KEY_Down:
    case GDK_KEY_KP_Left: case GDK_KEY_KP_Right: case GDK_KEY_KP_Up: case GDK_KEY_KP_Down:
    case GDK_KEY_Page_Up: case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Up: case GDK_KEY_KP_Page_Down:
    case GDK_KEY_Home: case GDK_KEY_End: case GDK_KEY_KP_Home: case GDK_KEY_KP_End:
    case GDK_KEY_plus: case GDK_KEY_minus: case GDK_KEY_KP_Add: case GDK_KEY_KP_Subtract:
      return OnScaleReleased(widget, reinterpret_cast<GdkEvent*>(event), item);
    default:
      return FALSE;
  }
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

void OnSwitchPage(GtkNotebook*, GtkWidget*, guint index, gpointer sheet) {
  UserSheetShowPage(Untag(sheet), static_cast<int32_t>(index));
}

// Return goes to a push button that has the focus, as on the desktop's
// dialogs; anywhere else it presses the default button.
bool ReturnPressesDefault(GtkWidget* window, const GdkEventKey* event) {
  if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter && event->keyval != GDK_KEY_ISO_Enter)
    return false;
  if ((event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK)) != 0) return false;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  return !(focus != nullptr && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus) &&
           gtk_widget_get_parent(focus) != nullptr && !GTK_IS_COMBO_BOX(gtk_widget_get_parent(focus)));
}

gboolean OnDialogKey(GtkWidget* window, GdkEventKey* event, gpointer dialog) {
  if (event->keyval == GDK_KEY_Escape) {
    UserDialogEscape(Untag(dialog));
    return TRUE;
  }
  if (!ReturnPressesDefault(window, event)) return FALSE;
  if (!UserDialogReturn(Untag(dialog))) gtk_widget_error_bell(window);
  return TRUE;
}

gboolean OnSheetKeyPress(GtkWidget* window, GdkEventKey* event, gpointer sheet) {
  if (event->keyval == GDK_KEY_Escape) {
    UserSheetCancel(Untag(sheet));
    return TRUE;
  }
  if (!ReturnPressesDefault(window, event)) return FALSE;
  UserSheetOk(Untag(sheet));
  return TRUE;
}

// A window that goes away while it holds the keyboard hands it back to its
// owner, as the desktop does (without a window manager nobody else would).
// One that was handed the keyboard and goes before it arrived hands it on
// the same way.
void ReturnKeyboardToOwner(GtkWidget* window) {
  if (!DesktopHoldsOrAwaitsKeyboard(window)) return;
  GtkWindow* owner = gtk_window_get_transient_for(GTK_WINDOW(window));
  if (owner != nullptr && gtk_widget_get_mapped(GTK_WIDGET(owner))) DesktopPresent(owner);
}

// A window that appears takes the keyboard, once each time it shows. On X
// the window manager is asked when there is one; without one the toolkit
// gives the focus itself. A Wayland compositor gives a new window the
// keyboard as it first shows it, and is not asked: the toolkit reports the
// window mapped before its first picture has reached the compositor, which
// cannot yet stack a window activated then (mutter 43 reports a failed
// restack check), and reports it mapped anew whenever it is presented.
constexpr char kKeyboardTaken[] = "petallamp-keyboard-taken";

gboolean OnShownTakeKeyboard(GtkWidget* window, GdkEvent*, gpointer) {
  if (g_object_get_data(G_OBJECT(window), kKeyboardTaken) != nullptr) return FALSE;
  g_object_set_data(G_OBJECT(window), kKeyboardTaken, GINT_TO_POINTER(1));
  DesktopPresent(GTK_WINDOW(window));
  return FALSE;
}

void OnHiddenTakeKeyboardAgain(GtkWidget* window, gpointer) {
  g_object_set_data(G_OBJECT(window), kKeyboardTaken, nullptr);
}

// It awaits the keyboard from the moment it shows, on X and Wayland alike.
void OnShownAwaitKeyboard(GtkWidget* window, gpointer) { DesktopAwaitKeyboard(window); }

void TakeKeyboardWhenShown(GtkWidget* window) {
  g_signal_connect(window, "map", G_CALLBACK(OnShownAwaitKeyboard), nullptr);
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(window))) return;
  g_signal_connect(window, "map-event", G_CALLBACK(OnShownTakeKeyboard), nullptr);
  g_signal_connect(window, "unmap", G_CALLBACK(OnHiddenTakeKeyboardAgain), nullptr);
}

void OnRealizedTellModal(GtkWidget* window, gpointer) {
  if (GdkWindow* native = gtk_widget_get_window(window)) gdk_window_set_modal_hint(native, TRUE);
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

// A combo box as wide as its row allows: the items it gets later neither
// widen the dialog nor make it jump.
void EllipsizeCells(GtkWidget* combo) {
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(combo));
  for (GList* c = cells; c != nullptr; c = c->next) {
    if (GTK_IS_CELL_RENDERER_TEXT(c->data)) g_object_set(c->data, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  }
  g_list_free(cells);
}

// What an edit is for, told to the input method: a person's name in the
// desktop's language keeps the method's own (Japanese) entry on.
void ApplyPurpose(GtkWidget* entry, DialogInputPurpose purpose, bool open) {
  if (purpose == DialogInputPurpose::PersonName && open) {
    gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_NAME);
    gtk_entry_set_input_hints(GTK_ENTRY(entry),
                              static_cast<GtkInputHints>(GTK_INPUT_HINT_NO_SPELLCHECK | GTK_INPUT_HINT_NO_EMOJI));
  } else {
    gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_FREE_FORM);
    gtk_entry_set_input_hints(GTK_ENTRY(entry), GTK_INPUT_HINT_NONE);
  }
}

// The widgets of a dialog, not yet tied to its items.
void Build(NativeDlg* g, const DialogDesc& desc) {
  GtkWidget* target = g->box;
  GtkWidget* buttonRow = nullptr;  // push buttons that follow each other stand in one row
  for (size_t i = 0; i < desc.items.size(); ++i) {
    const DialogItemDesc& d = desc.items[i];
    const bool rowOfButtons = d.kind == DialogItemKind::Button &&
                              ((i + 1 < desc.items.size() && desc.items[i + 1].kind == DialogItemKind::Button) ||
                               (i > 0 && desc.items[i - 1].kind == DialogItemKind::Button));
    if (!rowOfButtons) buttonRow = nullptr;
    auto it = std::make_unique<NativeItem>();
    it->id = d.id;
    it->kind = d.kind;
    it->purpose = d.purpose;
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
        break;
      case DialogItemKind::CheckBox:
        w = gtk_check_button_new_with_label(U(d.text).c_str());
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
        break;
      }
      case DialogItemKind::TrackBar:
        w = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
        gtk_scale_set_draw_value(GTK_SCALE(w), FALSE);
        break;
      case DialogItemKind::Combo:
        w = gtk_combo_box_text_new();
        EllipsizeCells(w);
        break;
      case DialogItemKind::Edit:
        // Text comes through the toolkit's input-method context.
        w = gtk_entry_new();
        ApplyPurpose(w, d.purpose, true);
        break;
    }
    it->widget = w;
    if (rowOfButtons) {
      if (buttonRow == nullptr) {
        buttonRow = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
        gtk_button_box_set_layout(GTK_BUTTON_BOX(buttonRow), GTK_BUTTONBOX_END);
        gtk_box_set_spacing(GTK_BOX(buttonRow), 6);
        gtk_widget_set_margin_top(buttonRow, 6);
        gtk_box_pack_start(GTK_BOX(target), buttonRow, FALSE, FALSE, 0);
      }
      gtk_container_add(GTK_CONTAINER(buttonRow), w);
    } else {
      gtk_box_pack_start(GTK_BOX(target), Labelled(w, d), FALSE, FALSE, 0);
    }
    if (d.id != 0) g->built.push_back(std::move(it));
  }
}

// Ties the built widgets to the dialog's items: their signals now reach it.
void Bind(NativeDlg* g, HWND dialog) {
  g->dialog = dialog;
  for (auto& owned : g->built) {
    NativeItem* it = owned.get();
    const HWND h = GetDialogItem(dialog, it->id);
    if (h == 0 || g->items.count(h) != 0) continue;
    it->item = h;
    GtkWidget* w = it->widget;
    switch (it->kind) {
      case DialogItemKind::Button:
        it->handlers.push_back(g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), Tag(h)));
        break;
      case DialogItemKind::CheckBox:
      case DialogItemKind::Radio:
        it->handlers.push_back(g_signal_connect(w, "toggled", G_CALLBACK(OnToggled), Tag(h)));
        break;
      case DialogItemKind::TrackBar:
        it->handlers.push_back(g_signal_connect(w, "value-changed", G_CALLBACK(OnScaleChanged), Tag(h)));
        it->handlers.push_back(g_signal_connect(w, "button-release-event", G_CALLBACK(OnScaleReleased), Tag(h)));
        it->handlers.push_back(g_signal_connect(w, "key-release-event", G_CALLBACK(OnScaleKeyReleased), Tag(h)));
        break;
      case DialogItemKind::Combo:
        it->handlers.push_back(g_signal_connect(w, "changed", G_CALLBACK(OnComboChanged), Tag(h)));
        break;
      case DialogItemKind::Edit:
        it->handlers.push_back(g_signal_connect(w, "insert-text", G_CALLBACK(OnEntryInsert), Tag(h)));
        it->handlers.push_back(g_signal_connect(w, "changed", G_CALLBACK(OnEntryChanged), Tag(h)));
        break;
      default:
        break;
    }
    g->items[h] = it;
    Show(it);
  }
}

GtkWidget* Toplevel(NativeDlg* g) { return g->window != nullptr ? g->window : gtk_widget_get_toplevel(g->box); }

// Wide enough for the whole title in the window manager's title bar (its
// buttons and margins counted roughly).
void FitTitle(GtkWidget* window, GtkWidget* content, const std::string& title) {
  PangoLayout* layout = gtk_widget_create_pango_layout(window, title.c_str());
  PangoFontDescription* bold = pango_font_description_new();
  pango_font_description_set_weight(bold, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, bold);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  pango_font_description_free(bold);
  g_object_unref(layout);
  gtk_widget_set_size_request(content, width + 128, -1);
}

// Whether the user's folder choosers have a size of their own (the toolkit
// keeps the last one in its settings).
bool ChooserSizeSaved() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source != nullptr ? g_settings_schema_source_lookup(source, "org.gtk.Settings.FileChooser", TRUE) : nullptr;
  if (schema == nullptr) return false;
  const bool has = g_settings_schema_has_key(schema, "window-size");
  g_settings_schema_unref(schema);
  if (!has) return false;
  GSettings* settings = g_settings_new("org.gtk.Settings.FileChooser");
  gint w = -1, h = -1;
  g_settings_get(settings, "window-size", "(ii)", &w, &h);
  g_object_unref(settings);
  return w > 0 && h > 0;
}

// Without a size of the user's, the toolkit sizes a chooser after the
// screen: it gets one that sits over the game's window instead, centred.
// The toolkit sizes it so as it shows and again whenever its default size
// changes (which may come after it shows): each time it is brought back.
// `asked`: the toolkit has just asked for a size it has not got yet.
void FitChooser(GtkWidget* chooser, bool asked) {
  constexpr int kWidth = 640, kHeight = 440;
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(chooser), &w, &h);
  if (!asked && w <= kWidth && h <= kHeight) return;
  gtk_window_resize(GTK_WINDOW(chooser), kWidth, kHeight);
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(chooser));
  if (parent == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(parent))) return;
  int px = 0, py = 0, pw = 0, ph = 0;
  gtk_window_get_position(parent, &px, &py);
  gtk_window_get_size(parent, &pw, &ph);
  gtk_window_move(GTK_WINDOW(chooser), px + (pw - kWidth) / 2, py + (ph - kHeight) / 2);
}

void OnChooserShown(GtkWidget* chooser, gpointer) { FitChooser(chooser, false); }

void OnChooserDefaultSize(GtkWidget*, gpointer chooser) {
  if (gtk_widget_get_mapped(GTK_WIDGET(chooser))) FitChooser(GTK_WIDGET(chooser), true);
}

// The chooser's own widget inside the dialog (it says when its default size changes).
GtkWidget* ChooserWidget(GtkWidget* widget) {
  if (GTK_IS_FILE_CHOOSER_WIDGET(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* l = children; l != nullptr && found == nullptr; l = l->next) found = ChooserWidget(GTK_WIDGET(l->data));
  g_list_free(children);
  return found;
}

void KeepChooserFitted(GtkWidget* chooser) {
  g_signal_connect_after(chooser, "map", G_CALLBACK(OnChooserShown), nullptr);
  if (GtkWidget* inner = ChooserWidget(chooser)) {
    g_signal_connect_after(inner, "default-size-changed", G_CALLBACK(OnChooserDefaultSize), chooser);
  }
}

// ---- the driver ------------------------------------------------------------------

class GtkDialogDriver final : public DialogDriver {
 public:
  void Create(HWND dialog, HWND owner, const DialogDesc& desc, HWND sheet) override {
    int32_t index = -1;
    GetDialogSheet(dialog, &index);
    auto s = Sheets().find(sheet);
    std::unique_ptr<NativeDlg> g;
    if (s != Sheets().end() && index >= 0 && static_cast<size_t>(index) < s->second->pages.size() &&
        s->second->pages[index] != nullptr) {
      // A sheet's page: its widgets stand ready in the notebook.
      g = std::move(s->second->pages[index]);
    } else {
      g = std::make_unique<NativeDlg>();
      g->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
      gtk_container_set_border_width(GTK_CONTAINER(g->box), 8);
      g->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      const std::string title = U(desc.title);
      gtk_window_set_title(GTK_WINDOW(g->window), title.c_str());
      gtk_window_set_resizable(GTK_WINDOW(g->window), FALSE);
      gtk_window_set_type_hint(GTK_WINDOW(g->window), GDK_WINDOW_TYPE_HINT_DIALOG);
      if (GtkWindow* parent = OwnerWindow(owner)) {
        gtk_window_set_transient_for(GTK_WINDOW(g->window), parent);
        gtk_window_set_position(GTK_WINDOW(g->window), GTK_WIN_POS_CENTER_ON_PARENT);
        // Where the compositor places every window (Wayland), it centres
        // over its owner only a window it is told is modal, and opens any
        // other where it likes (a screen's corner). The dialog is told so,
        // but takes no input from its owner: the game goes on beside it, as
        // it does on X.
        if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(g->window))) {
          g_signal_connect_after(g->window, "realize", G_CALLBACK(OnRealizedTellModal), nullptr);
        }
      }
      gtk_container_add(GTK_CONTAINER(g->window), g->box);
      FitTitle(g->window, g->box, title);
      g_signal_connect(g->window, "delete-event", G_CALLBACK(OnDialogDelete), Tag(dialog));
      g_signal_connect(g->window, "key-press-event", G_CALLBACK(OnDialogKey), Tag(dialog));
      TakeKeyboardWhenShown(g->window);
      Build(g.get(), desc);
    }
    NativeDlg* raw = g.get();
    Dialogs()[dialog] = std::move(g);
    Bind(raw, dialog);
  }

  void Ready(HWND dialog) override {
    auto d = Dialogs().find(dialog);
    if (d == Dialogs().end() || d->second->window == nullptr || d->second->shown) return;
    d->second->shown = true;
    DesktopAwaitButtonsUp(d->second->window);
    gtk_widget_show_all(d->second->window);
  }

  void Destroy(HWND dialog) override {
    auto it = Dialogs().find(dialog);
    if (it == Dialogs().end()) return;
    if (it->second->window != nullptr) {
      ReturnKeyboardToOwner(it->second->window);
      gtk_widget_destroy(it->second->window);
    }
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
    if (it != d->second->items.end()) Show(it->second);
  }

  void CreateSheet(HWND sheet, HWND owner, const char* caption, const std::vector<DialogDesc>& pages) override {
    auto s = std::make_unique<NativeSheet>();
    s->sheet = sheet;
    s->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(s->window), U(caption).c_str());
    gtk_window_set_type_hint(GTK_WINDOW(s->window), GDK_WINDOW_TYPE_HINT_DIALOG);
    if (GtkWindow* parent = OwnerWindow(owner)) {
      gtk_window_set_transient_for(GTK_WINDOW(s->window), parent);
      gtk_window_set_position(GTK_WINDOW(s->window), GTK_WIN_POS_CENTER_ON_PARENT);
      // Where the compositor places every window (Wayland), it centres over
      // its owner only a window told modal, and may open any other at the
      // screen's corner. The owner of a sheet takes no input while the sheet
      // is up (the game disables it), so it is one. On X the dialog's type
      // is enough, and the window manager's handling of modal windows is
      // left out of the way.
      if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(s->window))) gtk_window_set_modal(GTK_WINDOW(s->window), TRUE);
    }
    GtkWidget* vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(vbox), 6);
    s->notebook = gtk_notebook_new();
    // Every page is built now: the notebook takes the size of the largest.
    for (const DialogDesc& p : pages) {
      auto page = std::make_unique<NativeDlg>();
      page->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
      gtk_container_set_border_width(GTK_CONTAINER(page->box), 8);
      Build(page.get(), p);
      gtk_notebook_append_page(GTK_NOTEBOOK(s->notebook), page->box, gtk_label_new(U(p.title).c_str()));
      s->pages.push_back(std::move(page));
    }
    gtk_box_pack_start(GTK_BOX(vbox), s->notebook, TRUE, TRUE, 0);
    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), 6);
    GtkWidget* ok = gtk_button_new_with_label(kOk);
    GtkWidget* cancel = gtk_button_new_with_label(U(kCancelText).c_str());
    s->apply = gtk_button_new_with_label(U(kApplyText).c_str());
    gtk_widget_set_name(ok, "sheet-ok");
    gtk_widget_set_name(cancel, "sheet-cancel");
    gtk_widget_set_name(s->apply, "sheet-apply");
    gtk_widget_set_can_default(ok, TRUE);
    gtk_container_add(GTK_CONTAINER(buttons), ok);
    gtk_container_add(GTK_CONTAINER(buttons), cancel);
    gtk_container_add(GTK_CONTAINER(buttons), s->apply);
    gtk_box_pack_start(GTK_BOX(vbox), buttons, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(s->window), vbox);
    gtk_window_set_default(GTK_WINDOW(s->window), ok);
    g_signal_connect(ok, "clicked", G_CALLBACK(OnSheetOk), Tag(sheet));
    g_signal_connect(cancel, "clicked", G_CALLBACK(OnSheetCancel), Tag(sheet));
    g_signal_connect(s->apply, "clicked", G_CALLBACK(OnSheetApply), Tag(sheet));
    g_signal_connect(s->window, "delete-event", G_CALLBACK(OnSheetDelete), Tag(sheet));
    g_signal_connect(s->window, "key-press-event", G_CALLBACK(OnSheetKeyPress), Tag(sheet));
    TakeKeyboardWhenShown(s->window);
    gtk_widget_set_sensitive(s->apply, FALSE);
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
    ReturnKeyboardToOwner(it->second->window);
    gtk_widget_destroy(it->second->window);
    Sheets().erase(it);
  }

  void SheetRefresh(HWND sheet) override {
    auto it = Sheets().find(sheet);
    if (it == Sheets().end()) return;
    NativeSheet* s = it->second.get();
    if (GetSheetCurrentPage(sheet) == 0) {
      ReturnKeyboardToOwner(s->window);
      gtk_widget_hide(s->window);
      return;
    }
    const int32_t index = GetSheetCurrentIndex(sheet);
    g_signal_handler_block(s->notebook, s->switchHandler);
    if (!s->shown) {
      // Shown pages only: the notebook must be able to select the page.
      gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(s->window)));
    }
    if (gtk_notebook_get_current_page(GTK_NOTEBOOK(s->notebook)) != index)
      gtk_notebook_set_current_page(GTK_NOTEBOOK(s->notebook), index);
    g_signal_handler_unblock(s->notebook, s->switchHandler);
    gtk_widget_set_sensitive(s->apply, IsSheetApplyEnabled(sheet));
    if (!s->shown) {
      // The first page is filled: the sheet appears whole.
      s->shown = true;
      DesktopAwaitButtonsUp(s->window);
      gtk_widget_show(s->window);
    }
  }

  std::optional<std::string> BrowseForFolder(HWND owner, const char* title, const FolderValidator& v,
                                             const std::string& start) override {
    GtkWindow* parent = StandOver(owner);
    GtkWidget* chooser = gtk_file_chooser_dialog_new(
        U(title != nullptr ? title : "").c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
        U(kCancelText).c_str(), GTK_RESPONSE_CANCEL, kOk, GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    if (parent != nullptr) gtk_window_set_position(GTK_WINDOW(chooser), GTK_WIN_POS_CENTER_ON_PARENT);
    if (!ChooserSizeSaved()) KeepChooserFitted(chooser);
    // It opens where the setting points, else in the home folder.
    const std::string native = ToNativePath(start.c_str());
    if (!start.empty() && IsDirectory(start.c_str())) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), native.c_str());
    } else {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), g_get_home_dir());
    }
    TakeKeyboardWhenShown(chooser);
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
    DesktopAwaitButtonsUp(chooser);
    if (DesktopRunModal(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
      if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
        std::string cp;
        if (UserTextToCp932(name, &cp)) result = cp;
        g_free(name);
      }
    }
    ReturnKeyboardToOwner(chooser);
    gtk_widget_destroy(chooser);
    return result;
  }

  void SetFocus(HWND dialog, HWND item) override {
    auto d = Dialogs().find(dialog);
    if (d == Dialogs().end()) return;
    auto it = d->second->items.find(item);
    if (it == d->second->items.end()) return;
    gtk_widget_grab_focus(it->second->widget);
    // Back at the front with the keyboard (after a message box, say).
    GtkWidget* top = Toplevel(d->second.get());
    if (GTK_IS_WINDOW(top) && gtk_widget_get_mapped(top)) DesktopPresent(GTK_WINDOW(top));
  }

  void SetWindowEnabled(HWND hwnd, bool on) override {
    DesktopWidgets w;
    if (DesktopGetWidgets(hwnd, &w) && w.box != nullptr) gtk_widget_set_sensitive(w.box, on);
  }

  void SetInputMethod(HWND hwnd, bool open) override {
    auto d = Dialogs().find(hwnd);
    if (d == Dialogs().end()) return;
    for (auto& [h, it] : d->second->items) {
      if (it->kind == DialogItemKind::Edit) ApplyPurpose(it->widget, it->purpose, open);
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

GtkWidget* DesktopDialogWindow(HWND dialog) {
  auto d = Dialogs().find(dialog);
  if (d != Dialogs().end()) {
    GtkWidget* top = Toplevel(d->second.get());
    return GTK_IS_WINDOW(top) ? top : nullptr;
  }
  return DesktopSheetWindow(dialog);
}

void DesktopTakeKeyboardWhenShown(GtkWidget* window) { TakeKeyboardWhenShown(window); }

}  // namespace platform
