// The window service: top-level windows, their message queue and the input
// state the engine polls, with the semantics the engine's handlers expect
// (message numbers, parameters, capture, cursor counter, async key state).
//
// A backend driver (platform/window_driver.h) shows the windows natively and
// feeds native events in through the Inject* functions below; the headless
// backend records the window state, and tests inject events themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/timer.h"
#include "platform/types.h"
#include "platform/window_types.h"

namespace platform {

// ---- classes and windows -------------------------------------------------

// Registers a window class; false when one of that name exists already.
bool RegisterWindowClass(const WNDCLASSEXA& wc);
bool IsWindowClassRegistered(const char* name);

// Creates a top-level window of a registered class. The title is CP932.
// WM_CREATE is sent before this returns (the handle is already valid then),
// followed by WM_SIZE and WM_MOVE. WS_VISIBLE shows and activates it.
// Returns 0 when the class is unknown or WM_CREATE answers -1.
HWND CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style, int32_t x,
                    int32_t y, int32_t width, int32_t height, HWND parent, HMENU menu, HINSTANCE instance);
// Sends WM_DESTROY and WM_NCDESTROY, then forgets the window.
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);

// Extra storage of a window: the owner slot (set by the class procedure) and
// the user-data slot.
void* GetWindowOwner(HWND hwnd);
void SetWindowOwner(HWND hwnd, void* owner);
void* GetWindowUserData(HWND hwnd);
void SetWindowUserData(HWND hwnd, void* data);
// Replaces the window procedure; returns the old one (null for no window).
WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc);
WNDPROC GetWindowProc(HWND hwnd);

uint32_t GetWindowStyle(HWND hwnd);
uint32_t GetWindowExStyle(HWND hwnd);
// Returns the previous value (0 for no window).
uint32_t SetWindowStyle(HWND hwnd, uint32_t style);
uint32_t SetWindowExStyle(HWND hwnd, uint32_t exStyle);

// Insert-after values of SetWindowPos.
constexpr HWND HWND_TOP = 0;
constexpr HWND HWND_BOTTOM = 1;
constexpr HWND HWND_TOPMOST = 0xFFFFFFFFu;
constexpr HWND HWND_NOTOPMOST = 0xFFFFFFFEu;

// Outer rectangle (x, y, width, height) with the usual SWP_* flags. Sends
// WM_MOVE / WM_SIZE when the client area moved or changed size.
bool SetWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags);
bool GetWindowRect(HWND hwnd, RECT* rect);  // outer rectangle, screen coordinates
bool GetClientRect(HWND hwnd, RECT* rect);  // (0, 0, width, height)
bool ClientToScreen(HWND hwnd, POINT* pt);
bool ScreenToClient(HWND hwnd, POINT* pt);
// Height of the menu bar between the frame and the client area (0: none).
// Setting it keeps the outer rectangle: the client area's top edge moves, and
// WM_SIZE and WM_MOVE are sent. The menu service (platform/menu.h) calls it.
void SetWindowMenuHeight(HWND hwnd, int32_t height);
int32_t GetWindowMenuHeight(HWND hwnd);

bool SetWindowText(HWND hwnd, const char* titleCp932);
std::string GetWindowText(HWND hwnd);  // CP932

constexpr int32_t SW_HIDE = 0;
constexpr int32_t SW_SHOWNORMAL = 1;
constexpr int32_t SW_SHOWMINIMIZED = 2;
constexpr int32_t SW_SHOWMAXIMIZED = 3;
constexpr int32_t SW_SHOW = 5;
constexpr int32_t SW_MINIMIZE = 6;
constexpr int32_t SW_RESTORE = 9;
// Returns whether the window was visible before.
bool ShowWindow(HWND hwnd, int32_t command);
bool IsWindowVisible(HWND hwnd);
bool IsIconic(HWND hwnd);
bool IsZoomed(HWND hwnd);
bool UpdateWindow(HWND hwnd);

// ---- icons ------------------------------------------------------------------

// A picture the program carries for the desktop to show beside its window:
// 0xAARRGGBB pixels, rows from the top.
struct IconPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> argb;
};
// The wParam of WM_SETICON.
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;
// Files a picture under a resource number of the program (a picture of no
// pixels, or fewer than its size needs, is refused).
bool RegisterIconResource(int32_t resourceId, int32_t width, int32_t height, const uint32_t* argb);
// The icon of a resource number; 0 when the program carries none.
HICON LoadIcon(int32_t resourceId);
// The picture of an icon; null for 0 or an unknown handle.
const IconPicture* GetIconPicture(HICON icon);
// The icon a window was given by WM_SETICON (big or small); 0 when none.
HICON GetWindowIcon(HWND hwnd, bool big);

// Full screen on the monitor the window is on, without a mode change.
void SetWindowFullscreen(HWND hwnd, bool on);
bool IsWindowFullscreen(HWND hwnd);

HWND GetForegroundWindow();
bool SetForegroundWindow(HWND hwnd);

// ---- system metrics ------------------------------------------------------

constexpr int32_t SM_CXSCREEN = 0;
constexpr int32_t SM_CYSCREEN = 1;
constexpr int32_t SM_XVIRTUALSCREEN = 76;
constexpr int32_t SM_YVIRTUALSCREEN = 77;
constexpr int32_t SM_CXVIRTUALSCREEN = 78;
constexpr int32_t SM_CYVIRTUALSCREEN = 79;
int32_t GetSystemMetrics(int32_t index);

// ---- mouse capture and cursor ---------------------------------------------

// Returns the previous capture window. Sends WM_CAPTURECHANGED to the window
// that loses the capture.
HWND SetCapture(HWND hwnd);
bool ReleaseCapture();
HWND GetCapture();
// A modal loop is about to take the input (a dialog, a message box, a folder
// chooser, a window disabled for a sheet): the capture goes, as the system's
// cancel mode takes it, and the mouse buttons count as up. A press held in
// the window then ends there (WM_CAPTURECHANGED) instead of waiting for a
// release that the loop will take.
void CancelPointerCapture();

bool GetCursorPos(POINT* pt);  // screen coordinates
bool SetCursorPos(int32_t x, int32_t y);
// The display counter: the cursor shows while it is 0 or more. Returns the new count.
int32_t ShowCursor(bool show);
// Cursor shown over the client area (0: none). Returns the previous one.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

// ---- keyboard state ------------------------------------------------------

// Bit 0x8000: the key is down now; bit 0x1: it went down since the previous
// call for that key (the call clears it).
int16_t GetAsyncKeyState(int32_t vk);
// The state as of the message being processed: bit 0x8000 down.
int16_t GetKeyState(int32_t vk);
// Changes of the async states so far (a key or button going down or up): a
// count that only grows. A poller that read every code at one count asks
// which codes changed since, rather than reading every code again.
uint32_t AsyncKeyChangeCount();
// The most changes AsyncKeysChangedSince tells apart.
constexpr uint32_t kAsyncKeyChangeLog = 64;
// Writes the codes of the changes from count `since` on into `codes` (a code
// may come more than once) and returns how many; -1 when they are too many
// to tell, or a change touched every code.
int32_t AsyncKeysChangedSince(uint32_t since, int32_t (&codes)[kAsyncKeyChangeLog]);
// Low byte: the virtual key that types the character in the current layout;
// -1 when no key does.
int16_t VkKeyScan(char ch);

// ---- the message queue ---------------------------------------------------

constexpr uint32_t PM_NOREMOVE = 0;
constexpr uint32_t PM_REMOVE = 1;

bool PostMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int32_t code);
// From now on SIGTERM (the session ending), SIGINT (Ctrl+C) and SIGHUP (the
// terminal closed) post WM_QUIT, seen by the next look at the queue, so the
// program quits as if asked to: its settings and records are written as
// usual. Further such signals during the quit are noted and ignored.
void QuitOnTerminationSignal();
// Whether such a signal has come since QuitOnTerminationSignal. A box shown
// after one on the desktop gives way to the quit at once, unseen.
bool TerminationSignalReceived();
// Calls the window procedure at once.
LRESULT SendMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
// Looks at the queue without waiting (native events are taken in first).
bool PeekMessage(MSG* msg, uint32_t removeFlag);
// Waits for a message; false for WM_QUIT.
bool GetMessage(MSG* msg);
// Generates WM_CHAR for character keys. Returns whether it did.
bool TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
LRESULT DefWindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
size_t QueuedMessageCount();

// Window timers: WM_TIMER (wParam = id) is queued for the window each period,
// when the queue is looked at (a timer never has two waiting). The period is
// at least 10 ms. SetTimer answers 0 for an unknown window, else non-zero;
// setting an existing id restarts it. Destroying the window ends its timers.
uintptr_t SetTimer(HWND hwnd, uintptr_t id, uint32_t periodMs);
bool KillTimer(HWND hwnd, uintptr_t id);
// For a modal loop that runs instead of the message loop (a message box, a
// folder chooser): serves at once what cannot wait for the loop to end, as
// the message loop would. The timers run and the due WM_TIMER messages reach
// their windows (the sound keeps being fed); a termination signal posts
// WM_QUIT; WM_ACTIVATEAPP reaches the windows, and the modal hook then runs
// (the application applies what the change asked for, such as leaving full
// screen). Every other message stays queued for the message loop. Answers
// false when the loop should end as its cancel answer would: a quit is
// queued, or a termination signal has begun the program's quit (nobody is
// there to answer). Call it every 10 ms or so, and once before the loop
// shows anything.
bool ServeModalLoop();
// Run by ServeModalLoop after it delivered WM_ACTIVATEAPP (null: none).
void SetModalHook(std::function<void()> hook);

constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
// Waits until the event is set (answers WAIT_OBJECT_0 and, for an auto-reset
// event, resets it), a message is queued (WAIT_OBJECT_0 + 1) or the time-out
// passes (WAIT_TIMEOUT). Native events and due timers are served meanwhile.
uint32_t MsgWaitForEvent(Event* event, uint32_t timeoutMs);

// ---- accelerators --------------------------------------------------------

HACCEL CreateAcceleratorTable(const ACCEL* entries, int32_t count);
bool DestroyAcceleratorTable(HACCEL table);
// With a null destination: the number of entries. Otherwise copies up to count.
int32_t CopyAcceleratorTable(HACCEL table, ACCEL* out, int32_t count);
// Turns a key message matching an entry into WM_COMMAND (sent to hwnd);
// true when it did (the key message must then not be dispatched).
bool TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg);

// ---- presentation --------------------------------------------------------

// Copies the rectangles of a 32-bit ARGB image to the window's client area
// (scaled to the destination rectangle when sizes differ).
struct PresentImage {
  const uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // in pixels
  RECT dest{0, 0, 0, 0};  // client rectangle the whole image maps to
};
void PresentToWindow(HWND hwnd, const PresentImage& image, const RECT* rects, int32_t count);

// The picture the window shows from, for a caller that draws its frame
// straight into it: PresentToWindow with `pixels` as the image then copies
// nothing. `fresh`: made anew (its content is undefined). False when the
// backend keeps no such picture; the pointer holds until the next call.
struct PresentBuffer {
  uint32_t* pixels = nullptr;
  int32_t stride = 0;  // in pixels
  bool fresh = false;
};
bool GetPresentBuffer(HWND hwnd, int32_t width, int32_t height, PresentBuffer* out);

// Pixels the window can show as they are, for a caller that draws its frames
// straight into them (on X an image in memory shared with the server): given
// to PresentToWindow as the image, they are shown without a copy. They stay
// valid until released, whatever becomes of the window. False where the
// backend keeps no such pixels, or the window cannot have them yet.
bool MakeShowablePixels(HWND hwnd, int32_t width, int32_t height, PresentBuffer* out);
void ReleaseShowablePixels(const uint32_t* pixels);
// Waits until the window system has read the showable pixels of the window
// it was given last: to be called before drawing into them again.
void SettleShowablePixels(HWND hwnd);

// ---- native events (drivers and tests) ------------------------------------

// Key going down or up. Updates the async state and queues WM_KEYDOWN /
// WM_SYSKEYDOWN / WM_KEYUP / WM_SYSKEYUP for the focused window.
void InjectKey(int32_t vk, bool down, uint32_t scanCode = 0);
// The modifiers the display says are held as key `vk` comes: one whose
// press never reached the program (held as the window got the keyboard, or
// a press the display server dropped as a keyboard came) goes down first,
// as the key's own message needs it.
void InjectHeldModifiers(int32_t vk, bool alt, bool shift, bool control);
// Pointer moved to client coordinates of the window.
void InjectMouseMove(HWND hwnd, int32_t x, int32_t y);
// The pointer's place is news though it may not have moved: one of the
// program's windows went away, or the window got the pointer or the keyboard
// back. What lies under a pointer at rest is then under it anew.
void InjectPointerNews();
// How often that happened: a count that only grows. The mouse reads the
// pointer anew and counts it as moved when the count changed.
uint32_t PointerNewsCount();
// Button 0 left, 1 right, 2 middle, at client coordinates.
void InjectMouseButton(HWND hwnd, int32_t button, bool down, int32_t x, int32_t y, bool doubleClick = false);
// Wheel in notches times 120, positive forward.
void InjectMouseWheel(HWND hwnd, int32_t delta, int32_t x, int32_t y);
// Keyboard focus arriving at or leaving the window. Arriving also makes the
// application active.
void InjectFocus(HWND hwnd, bool focused);
// The application (any of its windows, its dialogs and boxes included)
// gained or lost the keyboard: WM_ACTIVATEAPP to every window, on a change.
void InjectApplicationActive(bool active);
bool IsApplicationActive();
// The user asked to close the window (close button, window manager).
void InjectCloseRequest(HWND hwnd);
// The user asked to maximise the window.
void InjectMaximizeRequest(HWND hwnd);
// The window manager moved the client area to (x, y) / resized it.
void InjectMoved(HWND hwnd, int32_t x, int32_t y);
void InjectResized(HWND hwnd, int32_t width, int32_t height);
void InjectMinimized(HWND hwnd, bool minimized);

// CP932 text (titles, dialogs) as UTF-8; invalid bytes become U+FFFD.
std::string WindowTextToUtf8(const char* cp932);

// Forgets every window, class, queued message and input state (tests).
void ResetWindowSystem();

}  // namespace platform
