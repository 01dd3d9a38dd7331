// Window message numbers, styles and codes with the values the engine's
// handlers and stored data expect. The platform layer translates native
// events into these.
#pragma once

#include <cstdint>

// WM_NULL is zero, so a zero-filled MSG carries it; numbers not listed here are not defined by
// this layer.
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_GETMINMAXINFO = 0x0024;
constexpr uint32_t WM_SETICON = 0x0080;
constexpr uint32_t WM_NCCREATE = 0x0081;
constexpr uint32_t WM_NCDESTROY = 0x0082;
// Each SYS variant is its plain counterpart plus 4, e.g. WM_SYSKEYDOWN 0x0104 = WM_KEYDOWN 0x0100
// + 4.
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_SYSCHAR = 0x0106;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_TIMER = 0x0113;
// For each button, down, up and double click are consecutive: down + 1 is up, down + 2 the double
// click.
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_ENTERMENULOOP = 0x0211;
constexpr uint32_t WM_EXITMENULOOP = 0x0212;
constexpr uint32_t WM_CAPTURECHANGED = 0x0215;
// Numbers from here up are the ones left for the program's own messages.
constexpr uint32_t WM_USER = 0x0400;

// Wheel step of one notch.
constexpr int32_t WHEEL_DELTA = 120;

// WM_SIZE kinds.
constexpr uint32_t SIZE_RESTORED = 0;
constexpr uint32_t SIZE_MINIMIZED = 1;
constexpr uint32_t SIZE_MAXIMIZED = 2;

// WM_ACTIVATE states.
constexpr uint32_t WA_INACTIVE = 0;
constexpr uint32_t WA_ACTIVE = 1;
// Both non-zero states mean the window became active, so a test against WA_INACTIVE covers both;
// WA_CLICKACTIVE tells it came from a click.
constexpr uint32_t WA_CLICKACTIVE = 2;

// WM_SYSCOMMAND values.
constexpr uint32_t SC_MINIMIZE = 0xF020;
constexpr uint32_t SC_MAXIMIZE = 0xF030;
constexpr uint32_t SC_CLOSE = 0xF060;
constexpr uint32_t SC_KEYMENU = 0xF100;
constexpr uint32_t SC_RESTORE = 0xF120;
constexpr uint32_t SC_SCREENSAVE = 0xF140;
constexpr uint32_t SC_MONITORPOWER = 0xF170;

// Hit-test code of WM_SETCURSOR over the client area.
constexpr uint32_t HTCAPTION = 2;
// The client area proper; HTCAPTION above is the caption bar.
constexpr uint32_t HTCLIENT = 1;

// Mouse-message key flags (wParam).
constexpr uint32_t MK_LBUTTON = 0x0001;
// Distinct bits that combine in one wParam: left button with Shift held is 0x0001 | 0x0004 =
// 0x0005.
constexpr uint32_t MK_RBUTTON = 0x0002;
constexpr uint32_t MK_SHIFT = 0x0004;
constexpr uint32_t MK_CONTROL = 0x0008;
constexpr uint32_t MK_MBUTTON = 0x0010;

// Window styles.
constexpr uint32_t WS_OVERLAPPED = 0x00000000;
// WS_OVERLAPPED above is zero and sets no bit, so it cannot be tested with &; an overlapped window
// is one with neither WS_POPUP nor WS_CHILD.
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_MINIMIZE = 0x20000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_DISABLED = 0x08000000;
constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr uint32_t WS_MAXIMIZE = 0x01000000;
// WS_CAPTION is WS_BORDER | WS_DLGFRAME (0x00800000 | 0x00400000), so style & WS_CAPTION is
// non-zero with either bit alone; compare the masked value with WS_CAPTION for a full caption.
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_DLGFRAME = 0x00400000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
// The sizing border bit.
constexpr uint32_t WS_THICKFRAME = 0x00040000;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
constexpr uint32_t WS_EX_TOPMOST = 0x00000008;

// The main window's style: visible, clip children, caption, system menu,
// minimise and maximise boxes.
constexpr uint32_t GLIB_MAIN_WINDOW_STYLE = 0x12CB0000;

// SetWindowPos flags.
constexpr uint32_t SWP_NOSIZE = 0x0001;
// Distinct bits that combine: SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER = 0x0007 moves, sizes and
// reorders nothing.
constexpr uint32_t SWP_NOMOVE = 0x0002;
constexpr uint32_t SWP_NOZORDER = 0x0004;
constexpr uint32_t SWP_NOACTIVATE = 0x0010;
constexpr uint32_t SWP_FRAMECHANGED = 0x0020;
constexpr uint32_t SWP_NOOWNERZORDER = 0x0200;

// Accelerator flags.
constexpr uint8_t FVIRTKEY = 0x01;
// Combine with FVIRTKEY: Ctrl+Shift on a virtual key is 0x01 | 0x08 | 0x04 = 0x0D in ACCEL::fVirt.
constexpr uint8_t FSHIFT = 0x04;
constexpr uint8_t FCONTROL = 0x08;
constexpr uint8_t FALT = 0x10;

// Screen-mode commands of the main window.
constexpr uint32_t GLIB_CMD_FULL16 = 10000;
// Each id fits the 16 bits of ACCEL::cmd (10004 < 65536).
constexpr uint32_t GLIB_CMD_FULL32 = 10002;
constexpr uint32_t GLIB_CMD_WINDOW = 10003;
constexpr uint32_t GLIB_CMD_TOGGLE_SCREEN = 10004;
