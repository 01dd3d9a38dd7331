// Sizing a window by dragging its edges. WM_SIZING hands the window the
// proposed outer rectangle, which its handlers may change in place; message
// parameters are 32-bit, so lParam is a ticket for that rectangle.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "platform/window_types.h"

namespace platform {

constexpr uint32_t WM_SIZING = 0x0214;

// Dragged edges (wParam of WM_SIZING).
constexpr uint32_t WMSZ_LEFT = 1;
constexpr uint32_t WMSZ_RIGHT = 2;
constexpr uint32_t WMSZ_TOP = 3;
constexpr uint32_t WMSZ_TOPLEFT = 4;
constexpr uint32_t WMSZ_TOPRIGHT = 5;
constexpr uint32_t WMSZ_BOTTOM = 6;
constexpr uint32_t WMSZ_BOTTOMLEFT = 7;
constexpr uint32_t WMSZ_BOTTOMRIGHT = 8;

// The rectangle a WM_SIZING being handled proposes; null for any other value.
RECT* SizingRectFromParam(LPARAM lParam);

// The user dragged an edge to the proposed outer rectangle (screen
// coordinates): the rectangle is kept above the window's minimum size, sent
// with WM_SIZING, and whatever the handlers made of it becomes the window's.
void InjectUserSizing(HWND hwnd, uint32_t edge, const RECT& proposedOuter);

// The smallest client area the user can drag the window to (0, 0: none).
void SetWindowMinClientSize(HWND hwnd, int32_t width, int32_t height);
SIZE GetWindowMinClientSize(HWND hwnd);

}  // namespace platform
