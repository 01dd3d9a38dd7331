// The desktop backend: GTK 3 windows with a cairo-painted client area, GTK
// message dialogs. Registered by the programs that link it; chosen at start-up
// when a display is available (or by PETALLAMP_BACKEND=desktop).
#pragma once

#include <string>

#include "platform/types.h"

namespace platform {

void RegisterDesktopBackend();

// Native helpers for the desktop tests.
// Saves the window's client area as shown on the screen to a PNG file.
bool DesktopSaveScreenshot(HWND hwnd, const std::string& pngPath);
// Queues synthetic native events, as the windowing system would deliver them.
bool DesktopSynthesizeKey(HWND hwnd, unsigned keyval, bool press);
bool DesktopSynthesizeButton(HWND hwnd, int gdkButton, bool press, double x, double y);
bool DesktopSynthesizeDelete(HWND hwnd);
// Whether the native window is mapped on the screen.
bool DesktopIsMapped(HWND hwnd);
// Whether no change of the keyboard focus is still waiting to be judged
// (whether the application as a whole became active or inactive).
bool DesktopActivationSettled();
// The last presses and releases of the pointer's buttons: as the display
// server delivered them to the program (and what stood in their way), and as
// the toolkit handed them on to the game's window.
std::string DesktopPressRecord();
// The last moves of the keyboard between the program's windows as the
// display server and the toolkit told them, and the application's
// activation as judged from them.
std::string DesktopActivationRecord();

}  // namespace platform
