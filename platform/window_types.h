// Value types of the window layer: handles, message parameters, the queued
// message record and the window-class description. The numbers and layouts
// are the ones the engine's message handlers read.
#pragma once

#include <cstdint>

#include "platform/types.h"

using WPARAM = uint32_t;
using LPARAM = int32_t;
using LRESULT = int32_t;

// Handles of the window layer are 32-bit ids; 0 is "none".
using HMENU = uint32_t;
using HINSTANCE = uint32_t;
using HICON = uint32_t;
using HCURSOR = uint32_t;
using HBITMAP = uint32_t;
using HACCEL = uint32_t;

// Cursor ids known to every backend.
constexpr HCURSOR GLIB_CURSOR_ARROW = 1;

using WNDPROC = LRESULT (*)(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);

// One message taken from the queue.
struct MSG {
  HWND hwnd;
  uint32_t message;
  WPARAM wParam;
  LPARAM lParam;
  uint32_t time;
  POINT pt;
};

// Description of a window class, handed to the class-registration hook.
struct WNDCLASSEXA {
  uint32_t cbSize;
  uint32_t style;
  WNDPROC lpfnWndProc;
  int32_t cbClsExtra;
  int32_t cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  uint32_t hbrBackground;
  const char* lpszMenuName;
  const char* lpszClassName;
  HICON hIconSm;
};

// One accelerator entry.
struct ACCEL {
  uint8_t fVirt;
  uint16_t key;
  uint16_t cmd;
};

constexpr uint32_t LOWORD(uint32_t v) { return v & 0xFFFFu; }
constexpr uint32_t HIWORD(uint32_t v) { return (v >> 16) & 0xFFFFu; }
constexpr int32_t MAKELPARAM(int32_t lo, int32_t hi) {
  return static_cast<int32_t>((static_cast<uint32_t>(lo) & 0xFFFFu) | (static_cast<uint32_t>(hi) << 16));
}
