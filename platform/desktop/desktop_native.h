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
  GtkWidget* overlay = nullptr; // holds the area, and the GL area over it
};

// False for a window the backend does not know.
bool DesktopGetWidgets(HWND hwnd, DesktopWidgets* out);
// (X) How long a size request the window manager leaves unanswered is
// awaited, from the toolkit frame that sends it, before the backend answers
// in the manager's stead (a busy manager answers well within this).
constexpr int32_t kDesktopSizeAnswerWaitMs = 5000;
// Pointer events over the widget (one laid over the client area) reach the
// window as its own.
void DesktopTakePointerEvents(HWND hwnd, GtkWidget* widget);
// The menu bar's height (0: none), counted out of the client area when the
// window is placed and sized.
void DesktopSetMenuBarHeight(HWND hwnd, int32_t height);

// The OpenGL GPU (gpu_gl.cpp): installed while the backend runs.
class GpuDriver;
GpuDriver* DesktopGpuDriver();
// Before the toolkit opens the display (the GPU path wanted): where the X
// server offers no direct rendering, the only GL is a software rasterizer,
// so the toolkit is told to leave GL alone and the driver answers so.
void DesktopGpuBeforeToolkit();
// After the toolkit opened the display (or failed to): what the one before
// held open goes.
void DesktopGpuAfterToolkit();
// The software path presented: the GL area stops covering the drawing area.
void DesktopGpuSoftwarePresented(HWND hwnd);
// Draws the window's quad at once and waits for the GPU (benchmarks).
bool DesktopGpuRenderNow(HWND hwnd);
// The window is being destroyed: its GL area goes with it.
void DesktopGpuWindowGone(HWND hwnd);

// Pictures a window shows as they are (desktop_showable.cpp; see
// MakeShowablePixels). Takes a ready one of the size for the window (none
// while none is ready) and keeps another on its way.
bool DesktopTakeShowable(HWND hwnd, int32_t width, int32_t height, uint32_t** pixels, int32_t* stride);
void DesktopReleaseShowable(const uint32_t* pixels);
// The picture of pixels taken for the window, or null.
cairo_surface_t* DesktopShowableSurface(HWND hwnd, const uint32_t* pixels, int32_t width, int32_t height);
// Waits until the server has read the window's pictures (before they are drawn again).
void DesktopSettleShowables(HWND hwnd);
// The picture was just painted from: its reads are the requests made so far.
void DesktopShowablePainted(cairo_surface_t* surface);
// The size of one of those pictures; false for any other surface.
bool DesktopShowableSize(cairo_surface_t* surface, int* width, int* height);
// A window is gone: its idle pictures go (those in use stay until released).
void DesktopForgetShowables(HWND hwnd);
// Whether a window shows the surface (desktop_backend.cpp).
bool DesktopIsShown(cairo_surface_t* surface);

// The GTK menu bar (menu_gtk.cpp): installed while the backend runs.
void InstallGtkMenuDriver();
// The session named no message bus and the backend set the address to none
// (programs started for the player should look for one as usual).
bool DesktopSessionBusTurnedOff();
// With it, the toolkit's settings were sent to its memory store (the same
// holds: programs started for the player use their own).
bool DesktopSettingsKeptInMemory();
// The URI opener through GIO (open_uri_gio.cpp).
void InstallGioUriOpener();
void RemoveGioUriOpener();
void RemoveGtkMenuDriver();

// The GTK dialogs (dialog_gtk.cpp): installed while the backend runs.
// gtk_dialog_run that serves what the message loop cannot leave waiting
// (timers, activation changes, termination signals) while the dialog's own
// loop runs; a quit ends the dialog with GTK_RESPONSE_CANCEL (at once, never
// shown, when one is under way already).
gint DesktopRunModal(GtkDialog* dialog);
void InstallGtkDialogDriver();
void RemoveGtkDialogDriver();
// The widget of a dialog item, and a sheet's window (tests).
GtkWidget* DesktopDialogItemWidget(HWND item);
GtkWidget* DesktopSheetWindow(HWND sheet);
// The window of a dialog, a sheet's page or a sheet (message boxes they own
// stand over it); null for other handles.
GtkWidget* DesktopDialogWindow(HWND dialog);
// The window takes the keyboard when it appears, also without a window manager.
void DesktopTakeKeyboardWhenShown(GtkWidget* window);
// A window of ours is handed the keyboard: until it has it (or goes) the
// application stays active though none of its windows has the keyboard.
void DesktopAwaitKeyboard(GtkWidget* window);
// gtk_window_present, the window awaiting the keyboard.
void DesktopPresent(GtkWindow* window);
// Where the compositor hands a window that shows under the pointer the
// pointer at once (Wayland), a window of ours shows only once the buttons
// are let go: a press still held on the game's window (the one that asked
// for the window) would lose its release, and the compositor would keep the
// pointer for the game's window, taking the next press (one on the new
// window) there. Waits for the release (serving the window timers), however
// long the player holds the button, but not for one the display never tells.
void DesktopAwaitButtonsUp(GtkWidget* window);
// The window has the keyboard or has been handed it.
bool DesktopHoldsOrAwaitsKeyboard(GtkWidget* window);

}  // namespace platform
