// What the desktop backend's own files share about a native window: its
// widgets, and the height of the menu bar packed above the drawing area.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "platform/types.h"

namespace platform {

struct DesktopWidgets {
  GtkWidget* window = nullptr;  // the top level
  GtkWidget* box = nullptr;     // vertical box under it: the menu bar slot, then the area
  GtkWidget* area = nullptr;    // the drawing area (the client area)
};

// False for a window the backend does not know.
bool DesktopGetWidgets(HWND hwnd, DesktopWidgets* out);
// The menu bar's height (0: none), counted out of the client area when the
// window is placed and sized.
void DesktopSetMenuBarHeight(HWND hwnd, int32_t height);

// The GTK menu bar (menu_gtk.cpp): installed while the backend runs.
void InstallGtkMenuDriver();
// The URI opener through GIO (open_uri_gio.cpp).
void InstallGioUriOpener();
void RemoveGioUriOpener();
void RemoveGtkMenuDriver();

}  // namespace platform
