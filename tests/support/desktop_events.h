// The toolkit's side of the desktop tests: its pending work run, and button
// clicks put in its queue as the windowing system would report them.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "tests/support/patience.h"

namespace test_support {

// The toolkit's pending events, until none is left.
inline void DrainToolkit() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// The toolkit paints the top level of `widget` once more, with all it has
// been asked to show so far, and the X server has the picture (a screenshot
// taken next shows it). False when no paint came within the liveness limit.
inline bool WaitForPaint(GtkWidget* widget) {
  GtkWidget* top = widget != nullptr ? gtk_widget_get_toplevel(widget) : nullptr;
  GdkFrameClock* clock = top != nullptr && gtk_widget_get_mapped(top) ? gtk_widget_get_frame_clock(top) : nullptr;
  if (clock == nullptr) return false;
  DrainToolkit();
  int paints = 0;
  const gulong handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* n) { ++*n; }), &paints);
  gtk_widget_queue_draw(top);
  const bool painted = WaitUntil([&] { return paints > 0; },
                                 [] {
                                   if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
                                 },
                                 120000);
  g_signal_handler_disconnect(clock, handler);
  gdk_display_sync(gtk_widget_get_display(top));
  return painted;
}

// A click of the first button at (x, y) of `window` (its own coordinates):
// the pointer entering first when `enter`, then a press at `time` and a
// release `holdMs` later.
inline void PutClick(GdkWindow* window, double x, double y, guint32 time, guint32 holdMs, bool enter) {
  GdkDisplay* display = gdk_window_get_display(window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int ox = 0, oy = 0;
  gdk_window_get_origin(window, &ox, &oy);
  for (GdkEventType type : {GDK_ENTER_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    if (type == GDK_ENTER_NOTIFY && !enter) continue;
    GdkEvent* e = gdk_event_new(type);
    if (type == GDK_ENTER_NOTIFY) {
      e->crossing.window = GDK_WINDOW(g_object_ref(window));
      e->crossing.send_event = TRUE;
      e->crossing.time = time;
      e->crossing.x = x;
      e->crossing.y = y;
      e->crossing.x_root = ox + x;
      e->crossing.y_root = oy + y;
      e->crossing.mode = GDK_CROSSING_NORMAL;
      e->crossing.detail = GDK_NOTIFY_NONLINEAR;
    } else {
      e->button.window = GDK_WINDOW(g_object_ref(window));
      e->button.send_event = TRUE;
      e->button.time = type == GDK_BUTTON_PRESS ? time : time + holdMs;
      e->button.x = x;
      e->button.y = y;
      e->button.x_root = ox + x;
      e->button.y_root = oy + y;
      e->button.button = 1;
    }
    gdk_event_set_device(e, pointer);
    gdk_display_put_event(display, e);
    gdk_event_free(e);
  }
}

// The first widget of that name, or the first notebook, under `widget`.
inline GtkWidget* FindNamed(GtkWidget* widget, const char* name) {
  if (std::string(gtk_widget_get_name(widget)) == name) return widget;
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = children; l != nullptr && found == nullptr; l = l->next) found = FindNamed(GTK_WIDGET(l->data), name);
    g_list_free(children);
  }
  return found;
}

// The settings sheet's Cancel button (beside its OK) while the sheet shows.
inline GtkWidget* SheetCancelButton() {
  GtkWidget* cancel = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l != nullptr && cancel == nullptr; l = l->next) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(l->data))) continue;
    GtkWidget* ok = test_support::FindNamed(GTK_WIDGET(l->data), "sheet-ok");
    if (ok == nullptr || !GTK_IS_CONTAINER(gtk_widget_get_parent(ok))) continue;
    GList* row = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(ok)));
    GList* mine = g_list_find(row, ok);
    if (mine != nullptr && mine->next != nullptr) cancel = GTK_WIDGET(mine->next->data);
    g_list_free(row);
  }
  g_list_free(windows);
  return cancel != nullptr && gtk_widget_get_mapped(cancel) ? cancel : nullptr;
}

inline GtkWidget* FindNotebook(GtkWidget* widget) {
  if (GTK_IS_NOTEBOOK(widget)) return widget;
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = children; l != nullptr && found == nullptr; l = l->next) found = FindNotebook(GTK_WIDGET(l->data));
    g_list_free(children);
  }
  return found;
}

}  // namespace test_support
