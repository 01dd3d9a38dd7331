/*
 * Emulates a Windows-style window system over a native backend driver, with all state in one
 * static State: window records, one FIFO message queue, window timers, key and pointer state, and
 * accelerator tables. Native events enter through the Inject functions, which update that state
 * and post messages. GetMessage, PeekMessage, MsgWaitForEvent and ServeModalLoop drain or wait on
 * the queue, pump the driver and fire one-shot and window timers while idle. SendMessage calls a
 * procedure at once, while DispatchMessage first records key state. Geometry is stored as the
 * client rectangle only. Only the signal counter is touched off the UI thread.
 */
#include "platform/window.h"

#include <iconv.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/window_messages.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/window_driver.h"

namespace platform {
namespace {

// Virtual-key codes for Shift, Ctrl, Alt, F4 and F10, used as indexes into the key-state arrays
// and in default key handling.
constexpr int32_t kVkShift = 0x10;
constexpr int32_t kVkControl = 0x11;
constexpr int32_t kVkMenu = 0x12;
constexpr int32_t kVkF4 = 0x73;
constexpr int32_t kVkF10 = 0x79;

// client is the only stored geometry: the outer rectangle is always derived from it, the style's
// frame insets and menuHeight. style never keeps WS_VISIBLE, WS_MINIMIZE or WS_MAXIMIZE; those
// live in visible, iconic and zoomed, and GetWindowStyle merges them back in.
struct WindowRecord {
  HWND id = 0;
  std::string className;
  std::string title;  // CP932
  WNDPROC proc = nullptr;
  void* owner = nullptr;
  void* userData = nullptr;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  RECT client{0, 0, 0, 0};  // screen coordinates
  bool visible = false;
  bool iconic = false;
  bool zoomed = false;
  bool fullscreen = false;
  bool topmost = false;
  RECT restoreClient{0, 0, 0, 0};  // client area before full screen
  int32_t restoreMenuHeight = 0;   // menu height when restoreClient was taken
  int32_t menuHeight = 0;          // menu bar between the frame and the client area
  HICON bigIcon = 0;
  HICON smallIcon = 0;
};

// Reached only through S(). classes holds copies of the registered classes keyed by name, windows
// is keyed by id, and queue is the posted-message FIFO that every message-pumping call reads from
// the front.
struct State {
  std::map<std::string, WNDCLASSEXA> classes;
  std::vector<std::string> classNames;  // keeps the name texts alive
  std::unordered_map<HWND, WindowRecord> windows;
  // Ids start at 1 and only grow, so 0 can mean no window or failed creation; ResetWindowSystem
  // does not rewind this counter.
  HWND nextId = 1;
  std::deque<MSG> queue;
  HWND foreground = 0;
  bool appActive = false;  // one of the program's windows (dialogs too) has the keyboard
  HWND capture = 0;
  POINT cursor{0, 0};
  // The pointer as the server last told it, good until native events are
  // taken in again: every asker in a frame (the mouse, the menu bar) shares
  // one round trip.
  bool cursorQueried = false;
  uint32_t pointerNews = 0;
  int32_t cursorCount = 0;
  HCURSOR cursorShape = GLIB_CURSOR_ARROW;
  // Indexed by virtual-key code. asyncDown is the live state from native events. asyncPressed is a
  // latch that is set on each press and cleared when GetAsyncKeyState reads it.
  uint8_t asyncDown[256] = {};
  uint8_t asyncPressed[256] = {};
  // Every write to the two above counted, the code of each of the last ones
  // at its count modulo the log's size.
  uint32_t asyncChanges = 0;
  uint8_t asyncChangeLog[kAsyncKeyChangeLog] = {};
  // Written by DispatchMessage and read by GetKeyState, TranslateMessage and TranslateAccelerator,
  // so it lags asyncDown by whatever is still queued.
  uint8_t syncDown[256] = {};  // as of the messages processed so far
  std::unordered_map<HACCEL, std::vector<ACCEL>> accels;
  // Accelerator handles start at 1 so that 0 can mean failure.
  HACCEL nextAccel = 1;
  bool altAlone = false;  // Alt went down and no other key since
  // Window timers by (window, id): period and the time the next WM_TIMER is due.
  struct WindowTimer {
    uint32_t period;
    uint32_t due;
  };
  // Ordered by (window, id), so due timers are posted in that order.
  std::map<std::pair<HWND, uintptr_t>, WindowTimer> windowTimers;
};

State& S() {
  static State s;
  return s;
}

// The log is a ring. The code is written to slot asyncChanges modulo the log size, overwriting the
// entry from one full lap earlier, and only then is the count raised, so the count always equals
// the number of writes.
void NoteKeyChange(State& s, int32_t vk) {
  s.asyncChangeLog[s.asyncChanges % kAsyncKeyChangeLog] = static_cast<uint8_t>(vk);
  ++s.asyncChanges;
}

// A change of many codes at once: more than the log tells apart.
void NoteEveryKeyChanged(State& s) { s.asyncChanges += kAsyncKeyChangeLog + 1; }

// Pointers into an unordered_map survive the insertion of other windows but not the erasing of
// this one. That is why callers look a window up again after sending it a message whose handler
// may destroy it.
WindowRecord* Find(HWND hwnd) {
  auto it = S().windows.find(hwnd);
  return it == S().windows.end() ? nullptr : &it->second;
}

WindowDriver* Driver() { return GetWindowDriver(); }

// Clearing cursorQueried first makes the next GetCursorPos after fresh native events ask the
// driver again.
void PumpNative(uint32_t maxWaitMs) {
  S().cursorQueried = false;
  Driver()->Pump(maxWaitMs);
}

// A full-screen window has no frame, so only the menu bar is added above it. Otherwise, with
// insets {4, 30, 4, 4}, menu height 20 and client {100, 150, 740, 630}, the outer rectangle is
// {96, 100, 744, 634}.
RECT OuterFromClient(const WindowRecord& w) {
  if (w.fullscreen) return RECT{w.client.left, w.client.top - w.menuHeight, w.client.right, w.client.bottom};
  const RECT in = Driver()->FrameInsets(w.style);
  return RECT{w.client.left - in.left, w.client.top - in.top - w.menuHeight, w.client.right + in.right,
              w.client.bottom + in.bottom};
}

uint32_t Now() { return ClockMilliseconds(); }

// Every message is stamped with the clock time and the last known cursor position in screen
// coordinates. The queue has no size limit.
void Post(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = Now();
  m.pt = S().cursor;
  S().queue.push_back(m);
}

// Counted by the termination signals' handler, which does nothing else.
std::atomic<int> g_terminationSignals{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free counter");
// How many of them the queue has taken in (UI thread only).
int g_terminationSignalsSeen = 0;

// Does nothing but a lock-free atomic increment, which the UI thread polls later.
void OnTerminationSignal(int) { g_terminationSignals.fetch_add(1, std::memory_order_relaxed); }

// The first signal begins the quit; later ones only leave a line, so that a
// session manager or `timeout` sending another cannot cut the quit's saves
// short.
void PostQuitOnTerminationSignal() {
  // The counter is read once. A signal that lands after the read shows up as a higher count at the
  // next poll.
  const int got = g_terminationSignals.load(std::memory_order_relaxed);
  if (got == g_terminationSignalsSeen) return;
  if (g_terminationSignalsSeen == 0) {
    // The quit is posted to hwnd 0, which never names a window, so DestroyWindow's purge of a
    // window's messages cannot drop it.
    Post(0, WM_QUIT, 0, 0);
  } else {
    DebugOutput("termination signal ignored: the quit is under way\n");
  }
  g_terminationSignalsSeen = got;
}

// Queues WM_TIMER for every window timer that is due. As with a real queue,
// a timer has at most one WM_TIMER waiting and missed periods do not pile up.
void PostDueWindowTimers() {
  // Every queue-draining path calls this function, so this is where those paths also notice
  // termination signals.
  PostQuitOnTerminationSignal();
  State& s = S();
  const uint32_t now = Now();
  for (auto& [key, t] : s.windowTimers) {
    // Uses a signed difference so the comparison stays correct across clock wraparound, as in the
    // one-shot timers.
    if (static_cast<int32_t>(now - t.due) < 0) continue;
    // The next due time counts from now, not from the old due time. A loop that stalled for
    // several periods therefore gets one WM_TIMER and then the normal period.
    t.due = now + t.period;
    const bool waiting = std::any_of(s.queue.begin(), s.queue.end(), [&key = key](const MSG& m) {
      return m.message == WM_TIMER && m.hwnd == key.first && m.wParam == static_cast<WPARAM>(key.second);
    });
    if (!waiting) Post(key.first, WM_TIMER, static_cast<WPARAM>(key.second), 0);
  }
}

// Milliseconds until the next window timer is due; false when none is set.
bool NextWindowTimerDelay(uint32_t* delay) {
  const State& s = S();
  if (s.windowTimers.empty()) return false;
  const uint32_t now = Now();
  uint32_t best = UINT32_MAX;
  for (const auto& [key, t] : s.windowTimers) {
    // A due time already in the past gives a negative difference, which is clamped to 0 so the
    // caller does not sleep.
    const int32_t left = static_cast<int32_t>(t.due - now);
    best = std::min(best, left <= 0 ? 0u : static_cast<uint32_t>(left));
  }
  *delay = best;
  return true;
}

// Sends WM_SIZE before WM_MOVE. w is not used after the first send; the window is looked up again
// because the WM_SIZE handler may have destroyed it.
void NotifyMovedAndSized(WindowRecord& w, const RECT& before) {
  const HWND id = w.id;
  const int32_t width = w.client.right - w.client.left;
  const int32_t height = w.client.bottom - w.client.top;
  const bool moved = before.left != w.client.left || before.top != w.client.top;
  const bool sized =
      (before.right - before.left) != width || (before.bottom - before.top) != height;
  if (sized) {
    // zoomed wins over iconic when both are set.
    const uint32_t kind = w.zoomed ? SIZE_MAXIMIZED : (w.iconic ? SIZE_MINIMIZED : SIZE_RESTORED);
    SendMessage(id, WM_SIZE, kind, MAKELPARAM(width, height));
  }
  if (moved) {
    WindowRecord* again = Find(id);
    if (again != nullptr) SendMessage(id, WM_MOVE, 0, MAKELPARAM(again->client.left, again->client.top));
  }
}

// The work area of the monitor that holds the centre of the rectangle (the
// primary one when none does); empty without monitors.
RECT WorkAreaOf(const RECT& r) {
  const std::vector<RECT> screens = Driver()->Screens();
  const std::vector<RECT> areas = Driver()->WorkAreas();
  // The two lists must line up index for index. When they do not, an empty area is returned and
  // SetWindowPos skips its clamp.
  if (screens.empty() || areas.size() != screens.size()) return RECT{0, 0, 0, 0};
  // The centre uses integer halving, so {0, 0, 801, 601} gives (400, 300). A centre that lies on
  // no screen falls back to the first work area.
  const int32_t cx = r.left + (r.right - r.left) / 2, cy = r.top + (r.bottom - r.top) / 2;
  for (size_t i = 0; i < screens.size(); ++i) {
    const RECT& m = screens[i];
    if (cx >= m.left && cx < m.right && cy >= m.top && cy < m.bottom) return areas[i];
  }
  return areas.front();
}

// Built from asyncDown, the live state, so mouse messages carry the buttons and modifiers as they
// were when the message was posted. Codes 1, 2 and 4 are the buttons in the order of
// InjectMouseButton's table.
uint32_t MouseKeyFlags() {
  const State& s = S();
  uint32_t f = 0;
  if (s.asyncDown[0x01]) f |= MK_LBUTTON;
  if (s.asyncDown[0x02]) f |= MK_RBUTTON;
  if (s.asyncDown[0x04]) f |= MK_MBUTTON;
  if (s.asyncDown[kVkShift]) f |= MK_SHIFT;
  if (s.asyncDown[kVkControl]) f |= MK_CONTROL;
  return f;
}

// The window that receives keyboard messages.
HWND KeyTarget() {
  const State& s = S();
  // A foreground id that no longer names a window yields 0, and then keys are only recorded.
  if (s.foreground != 0 && s.windows.count(s.foreground)) return s.foreground;
  return 0;
}

void UpdatePointerShape() {
  State& s = S();
  // The pointer is shown only while the ShowCursor count is 0 or more and a shape is set. The same
  // answer is pushed to every window.
  const bool visible = s.cursorCount >= 0 && s.cursorShape != 0;
  for (auto& [id, w] : s.windows) Driver()->SetPointerVisible(id, visible);
}

// The keyboard leaves the window (for another window of the program or not).
void LoseFocus(HWND hwnd) {
  State& s = S();
  s.foreground = 0;
  // Key releases are not reported to an unfocused window; forget what was
  // held so that nothing stays down for good.
  for (int vk = 8; vk < 256; ++vk) s.asyncDown[vk] = 0;
  NoteEveryKeyChanged(s);
  std::memset(s.syncDown, 0, sizeof(s.syncDown));
  // The window gets WM_KILLFOCUS before WM_ACTIVATE with WA_INACTIVE, in queue order.
  Post(hwnd, WM_KILLFOCUS, 0, 0);
  Post(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
}

}  // namespace

// ---- classes and windows -------------------------------------------------

bool RegisterWindowClass(const WNDCLASSEXA& wc) {
  // Fails for a missing or empty name, or one already registered. The stored copy clears the name
  // and menu pointers so that it keeps no pointer into the caller's strings; the map key holds the
  // name.
  if (wc.lpszClassName == nullptr || wc.lpszClassName[0] == '\0') return false;
  State& s = S();
  std::string name = wc.lpszClassName;
  if (s.classes.count(name)) return false;
  WNDCLASSEXA copy = wc;
  copy.lpszClassName = nullptr;
  copy.lpszMenuName = nullptr;
  s.classes[name] = copy;
  return true;
}

bool IsWindowClassRegistered(const char* name) { return name != nullptr && S().classes.count(name) != 0; }

HWND CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style, int32_t x,
                    int32_t y, int32_t width, int32_t height, HWND, HMENU, HINSTANCE) {
  State& s = S();
  if (className == nullptr) return 0;
  auto cls = s.classes.find(className);
  if (cls == s.classes.end()) return 0;
  WindowRecord w;
  w.id = s.nextId++;
  w.className = className;
  w.title = title != nullptr ? title : "";
  w.proc = cls->second.lpfnWndProc;
  // WS_VISIBLE is held back so the window is shown by ShowWindow only after WM_CREATE, WM_SIZE and
  // WM_MOVE. The parent, menu and instance arguments are ignored.
  w.style = style & ~WS_VISIBLE;
  w.exStyle = exStyle;
  w.topmost = (exStyle & WS_EX_TOPMOST) != 0;
  const RECT in = Driver()->FrameInsets(style);
  // width and height are outer sizes, and the client gets what the insets leave, at least 0. For
  // example, x 10, width 808 and side insets of 4 give a client from 14 to 814.
  const int32_t cw = std::max(0, width - in.left - in.right);
  const int32_t ch = std::max(0, height - in.top - in.bottom);
  w.client = RECT{x + in.left, y + in.top, x + in.left + cw, y + in.top + ch};
  const HWND id = w.id;
  // The record is stored before the native window and WM_CREATE exist, so Find already works
  // inside the procedure while the window is being created.
  s.windows[id] = w;

  NativeWindowDesc desc;
  desc.titleUtf8 = WindowTextToUtf8(w.title.c_str());
  desc.className = className;
  desc.client = w.client;
  desc.style = style;
  Driver()->CreateNative(id, desc);

  // A WM_CREATE result of -1 rejects the window: it is destroyed and 0 is returned.
  if (SendMessage(id, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(id);
    return 0;
  }
  if (WindowRecord* again = Find(id)) {
    SendMessage(id, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cw, ch));
    if ((again = Find(id)) != nullptr) SendMessage(id, WM_MOVE, 0, MAKELPARAM(again->client.left, again->client.top));
  }
  if ((style & WS_VISIBLE) && Find(id) != nullptr) ShowWindow(id, SW_SHOW);
  // Returns 0 when any handler destroyed the window along the way.
  return Find(id) != nullptr ? id : 0;
}

bool DestroyWindow(HWND hwnd) {
  State& s = S();
  // Capture is dropped before WM_DESTROY, and the record stays until after WM_NCDESTROY so both
  // handlers can still query the window. After that the native window, the record, its timers and
  // its queued messages all go. No focus messages are posted.
  if (Find(hwnd) == nullptr) return false;
  if (s.capture == hwnd) s.capture = 0;
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  SendMessage(hwnd, WM_NCDESTROY, 0, 0);
  if (s.foreground == hwnd) s.foreground = 0;
  Driver()->DestroyNative(hwnd);
  s.windows.erase(hwnd);
  std::erase_if(s.windowTimers, [hwnd](const auto& t) { return t.first.first == hwnd; });
  // Messages for a window that is gone are dropped.
  s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(),
                               [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
                s.queue.end());
  return true;
}

bool IsWindow(HWND hwnd) { return Find(hwnd) != nullptr; }

void* GetWindowOwner(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  return w ? w->owner : nullptr;
}
void SetWindowOwner(HWND hwnd, void* owner) {
  if (WindowRecord* w = Find(hwnd)) w->owner = owner;
}
void* GetWindowUserData(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  return w ? w->userData : nullptr;
}
void SetWindowUserData(HWND hwnd, void* data) {
  if (WindowRecord* w = Find(hwnd)) w->userData = data;
}
WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr) return nullptr;
  WNDPROC old = w->proc;
  w->proc = proc;
  return old;
}
WNDPROC GetWindowProc(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  return w ? w->proc : nullptr;
}

uint32_t GetWindowStyle(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr) return 0;
  uint32_t st = w->style;
  if (w->visible) st |= WS_VISIBLE;
  if (w->iconic) st |= WS_MINIMIZE;
  if (w->zoomed) st |= WS_MAXIMIZE;
  return st;
}
uint32_t GetWindowExStyle(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  return w ? (w->exStyle | (w->topmost ? WS_EX_TOPMOST : 0)) : 0;
}
uint32_t SetWindowStyle(HWND hwnd, uint32_t style) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr) return 0;
  const uint32_t old = GetWindowStyle(hwnd);
  // The state bits are stripped from the stored style. A change of WS_VISIBLE is carried out
  // through ShowWindow, while WS_MINIMIZE and WS_MAXIMIZE in the argument have no effect. The
  // returned old value includes the merged state bits.
  w->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  Driver()->SetStyle(hwnd, w->style);
  if ((style & WS_VISIBLE) != (old & WS_VISIBLE)) ShowWindow(hwnd, (style & WS_VISIBLE) ? SW_SHOW : SW_HIDE);
  return old;
}
uint32_t SetWindowExStyle(HWND hwnd, uint32_t exStyle) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr) return 0;
  const uint32_t old = GetWindowExStyle(hwnd);
  // WS_EX_TOPMOST is kept in topmost alone, and GetWindowExStyle adds it back.
  w->exStyle = exStyle & ~WS_EX_TOPMOST;
  w->topmost = (exStyle & WS_EX_TOPMOST) != 0;
  return old;
}

bool SetWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr) return false;
  // The only z-order this code keeps is the topmost flag; any other insertAfter value is ignored.
  if (!(flags & SWP_NOZORDER)) {
    if (insertAfter == HWND_TOPMOST) w->topmost = true;
    if (insertAfter == HWND_NOTOPMOST) w->topmost = false;
  }
  // A call that changes only the z-order ends here.
  if ((flags & SWP_NOMOVE) && (flags & SWP_NOSIZE)) return true;
  if (w->fullscreen) return true;  // the full-screen placement wins
  const RECT before = w->client;
  const RECT in = Driver()->FrameInsets(w->style);
  RECT outer = OuterFromClient(*w);
  // A move keeps the current outer size, and a resize keeps the outer top-left corner.
  if (!(flags & SWP_NOMOVE)) {
    const int32_t ow = outer.right - outer.left, oh = outer.bottom - outer.top;
    outer = RECT{x, y, x + ow, y + oh};
  }
  if (!(flags & SWP_NOSIZE)) {
    // The outer size is at least the frame, plus the menu bar in height, so the client rectangle
    // never gets a negative size.
    outer.right = outer.left + std::max(width, in.left + in.right);
    outer.bottom = outer.top + std::max(height, in.top + in.bottom + w->menuHeight);
  }
  // As the system's largest tracking size does: a window never grows beyond
  // the work area of its monitor.
  const RECT area = WorkAreaOf(outer);
  if (area.right > area.left && area.bottom > area.top) {
    // Only the size is clamped, not the position: asking for 3000 wide on a 1920-wide work area
    // gives 1920 wide at the requested left edge.
    outer.right = std::min(outer.right, outer.left + (area.right - area.left));
    outer.bottom = std::min(outer.bottom, outer.top + (area.bottom - area.top));
  }
  w->client = RECT{outer.left + in.left, outer.top + in.top + w->menuHeight, outer.right - in.right,
                   outer.bottom - in.bottom};
  // When nothing changed, neither the driver nor the window hears about it.
  if (w->client == before) return true;
  Driver()->SetClientRect(hwnd, w->client);
  NotifyMovedAndSized(*w, before);
  return true;
}

bool GetWindowRect(HWND hwnd, RECT* rect) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr || rect == nullptr) return false;
  *rect = OuterFromClient(*w);
  return true;
}

bool GetClientRect(HWND hwnd, RECT* rect) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr || rect == nullptr) return false;
  *rect = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  return true;
}

bool ClientToScreen(HWND hwnd, POINT* pt) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr || pt == nullptr) return false;
  pt->x += w->client.left;
  pt->y += w->client.top;
  return true;
}

bool ScreenToClient(HWND hwnd, POINT* pt) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr || pt == nullptr) return false;
  pt->x -= w->client.left;
  pt->y -= w->client.top;
  return true;
}

void SetWindowMenuHeight(HWND hwnd, int32_t height) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr) return;
  height = std::max(height, 0);
  if (w->menuHeight == height) return;
  const RECT before = w->client;
  const RECT outer = OuterFromClient(*w);
  w->menuHeight = height;
  // The outer rectangle stays where it is and the client gives way: its top becomes the frame top
  // plus the bar height, clamped to its bottom. For example, outer top 100, top inset 30 and
  // height 20 give a client top of 150. A full-screen window has no inset.
  const int32_t top = w->fullscreen ? outer.top : outer.top + Driver()->FrameInsets(w->style).top;
  w->client.top = std::min(top + height, w->client.bottom);
  Driver()->SetClientRect(hwnd, w->client);
  NotifyMovedAndSized(*w, before);
}

int32_t GetWindowMenuHeight(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  return w != nullptr ? w->menuHeight : 0;
}

bool SetWindowText(HWND hwnd, const char* titleCp932) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr) return false;
  w->title = titleCp932 != nullptr ? titleCp932 : "";
  // The record keeps the CP932 bytes, and the driver only ever gets the UTF-8 form.
  Driver()->SetTitle(hwnd, WindowTextToUtf8(w->title.c_str()));
  return true;
}

std::string GetWindowText(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  return w ? w->title : std::string();
}

bool ShowWindow(HWND hwnd, int32_t command) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr) return false;
  // The return value is the visibility before the call, not whether the call succeeded.
  const bool was = w->visible;
  switch (command) {
    case SW_HIDE:
      if (was) {
        w->visible = false;
        Driver()->SetVisible(hwnd, false);
        // Hiding the focused window takes the focus away, as a native focus loss would.
        if (S().foreground == hwnd) InjectFocus(hwnd, false);
      }
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      // Minimising leaves visible unchanged and only sets iconic through InjectMinimized.
      InjectMinimized(hwnd, true);
      break;
    case SW_RESTORE:
      if (w->iconic) InjectMinimized(hwnd, false);
      [[fallthrough]];
    default:
      // Any other command shows the window. An already visible window is neither raised nor
      // refocused.
      if (!was) {
        w->visible = true;
        Driver()->SetVisible(hwnd, true);
        UpdatePointerShape();
        // A newly shown top-level window comes to the front with the focus.
        Driver()->RaiseAndFocus(hwnd);
        if (S().foreground != hwnd) InjectFocus(hwnd, true);
      }
      break;
  }
  return was;
}

bool IsWindowVisible(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  return w != nullptr && w->visible;
}
bool IsIconic(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  return w != nullptr && w->iconic;
}
bool IsZoomed(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  return w != nullptr && w->zoomed;
}
// There is nothing to paint here; the call only reports whether the window exists.
bool UpdateWindow(HWND hwnd) { return Find(hwnd) != nullptr; }

namespace {

// The program's icon pictures: handle n is entry n - 1. Resources outlive
// every window, as the pictures in a program file do.
struct IconResources {
  // Handle n is entry n - 1, so handle 0 names no picture.
  std::vector<IconPicture> pictures;
  std::map<int32_t, HICON> byResource;
};

IconResources& Icons() {
  static IconResources icons;
  return icons;
}

// WM_SETICON: the previous icon of that size.
HICON SetWindowIcon(HWND hwnd, WPARAM which, HICON icon) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr) return 0;
  HICON& slot = which == ICON_BIG ? w->bigIcon : w->smallIcon;
  const HICON previous = slot;
  // A handle that names no picture clears the slot to 0. Both icons are handed to the driver on
  // every change.
  slot = GetIconPicture(icon) != nullptr ? icon : 0;
  Driver()->SetIcons(hwnd, GetIconPicture(w->bigIcon), GetIconPicture(w->smallIcon));
  return previous;
}

}  // namespace

bool RegisterIconResource(int32_t resourceId, int32_t width, int32_t height, const uint32_t* argb) {
  // Sizes outside 1..1024 are refused, and the pixel count is computed in size_t. Registering an
  // id again replaces its picture in place, so handles already handed out show the new picture.
  if (argb == nullptr || width <= 0 || height <= 0 || width > 1024 || height > 1024) return false;
  IconResources& icons = Icons();
  IconPicture picture;
  picture.width = width;
  picture.height = height;
  picture.argb.assign(argb, argb + static_cast<size_t>(width) * static_cast<size_t>(height));
  auto it = icons.byResource.find(resourceId);
  if (it != icons.byResource.end()) {
    icons.pictures[it->second - 1] = std::move(picture);
    return true;
  }
  icons.pictures.push_back(std::move(picture));
  icons.byResource[resourceId] = static_cast<HICON>(icons.pictures.size());
  return true;
}

HICON LoadIcon(int32_t resourceId) {
  const IconResources& icons = Icons();
  auto it = icons.byResource.find(resourceId);
  return it == icons.byResource.end() ? 0 : it->second;
}

const IconPicture* GetIconPicture(HICON icon) {
  const IconResources& icons = Icons();
  // Returns a pointer into the vector. A later registration of a new id may reallocate the vector,
  // so the pointer must not be held across one.
  if (icon == 0 || icon > icons.pictures.size()) return nullptr;
  return &icons.pictures[icon - 1];
}

HICON GetWindowIcon(HWND hwnd, bool big) {
  const WindowRecord* w = Find(hwnd);
  return w == nullptr ? 0 : big ? w->bigIcon : w->smallIcon;
}

void SetWindowFullscreen(HWND hwnd, bool on) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr || w->fullscreen == on) return;
  const RECT before = w->client;
  if (on) {
    w->restoreClient = w->client;
    w->restoreMenuHeight = w->menuHeight;
    // The monitor holding the window's centre, else the primary one.
    const std::vector<RECT> screens = Driver()->Screens();
    RECT target = screens.empty() ? w->client : screens.front();
    const int32_t cx = (w->client.left + w->client.right) / 2, cy = (w->client.top + w->client.bottom) / 2;
    for (const RECT& r : screens) {
      // Later matches win, so where screens overlap, the last one holding the centre is used.
      if (cx >= r.left && cx < r.right && cy >= r.top && cy < r.bottom) target = r;
    }
    w->fullscreen = true;
    w->client = target;
    // The menu bar stays at the top of the screen and the client area starts below it.
    w->client.top = std::min(target.top + w->menuHeight, target.bottom);
  } else {
    w->fullscreen = false;
    w->client = w->restoreClient;
    // The bar may have come or gone meanwhile.
    w->client.top = std::min(w->client.top + w->menuHeight - w->restoreMenuHeight, w->client.bottom);
  }
  Driver()->SetFullscreen(hwnd, on);
  // Back in the window it had: its size and place are asked for again, so
  // that nothing of the full-screen geometry stays.
  if (!on) Driver()->SetClientRect(hwnd, w->client);
  if (WindowRecord* again = Find(hwnd)) NotifyMovedAndSized(*again, before);
}

bool IsWindowFullscreen(HWND hwnd) {
  WindowRecord* w = Find(hwnd);
  return w != nullptr && w->fullscreen;
}

HWND GetForegroundWindow() { return S().foreground; }

bool SetForegroundWindow(HWND hwnd) {
  if (Find(hwnd) == nullptr) return false;
  Driver()->RaiseAndFocus(hwnd);
  if (S().foreground != hwnd) InjectFocus(hwnd, true);
  return true;
}

// ---- system metrics ------------------------------------------------------

int32_t GetSystemMetrics(int32_t index) {
  const std::vector<RECT> screens = Driver()->Screens();
  if (screens.empty()) return 0;
  // Builds the union of all screens for the virtual-screen metrics. The plain screen sizes come
  // from the first screen, and any other index gives 0.
  RECT all = screens.front();
  for (const RECT& r : screens) {
    all.left = std::min(all.left, r.left);
    all.top = std::min(all.top, r.top);
    all.right = std::max(all.right, r.right);
    all.bottom = std::max(all.bottom, r.bottom);
  }
  switch (index) {
    case SM_CXSCREEN: return screens.front().right - screens.front().left;
    case SM_CYSCREEN: return screens.front().bottom - screens.front().top;
    case SM_XVIRTUALSCREEN: return all.left;
    case SM_YVIRTUALSCREEN: return all.top;
    case SM_CXVIRTUALSCREEN: return all.right - all.left;
    case SM_CYVIRTUALSCREEN: return all.bottom - all.top;
    default: return 0;
  }
}

// ---- capture and cursor ----------------------------------------------------

HWND SetCapture(HWND hwnd) {
  State& s = S();
  const HWND old = s.capture;
  // An unknown window leaves the capture as it was, and the current capture is returned.
  if (Find(hwnd) == nullptr) return old;
  s.capture = hwnd;
  if (old != 0 && old != hwnd && Find(old) != nullptr) {
    // The window losing capture gets WM_CAPTURECHANGED, with the new holder in lParam.
    SendMessage(old, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(hwnd));
  }
  return old;
}

bool ReleaseCapture() {
  State& s = S();
  const HWND old = s.capture;
  s.capture = 0;
  if (old != 0 && Find(old) != nullptr) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  return true;
}

HWND GetCapture() { return S().capture; }

void CancelPointerCapture() {
  State& s = S();
  // Buttons are marked up without any button-up messages, but they are logged as changes.
  for (int vk : {0x01, 0x02, 0x04}) {
    s.asyncDown[vk] = 0;
    NoteKeyChange(s, vk);
  }
  if (s.capture != 0) ReleaseCapture();
}

bool GetCursorPos(POINT* pt) {
  if (pt == nullptr) return false;
  // Native events report the pointer only over our windows; the system
  // cursor is wherever the pointer is (over the caption, another window).
  State& s = S();
  POINT live{0, 0};
  // Asks the driver at most once per pump. When the query fails, the position from the last mouse
  // message stands.
  if (!s.cursorQueried && Driver()->QueryPointer(&live)) {
    s.cursor = live;
    s.cursorQueried = true;
  }
  *pt = s.cursor;
  return true;
}

bool SetCursorPos(int32_t x, int32_t y) {
  S().cursor = POINT{x, y};
  // Clears the cache so the next read asks the driver instead of reusing an older answer.
  S().cursorQueried = false;
  Driver()->WarpPointer(x, y);
  return true;
}

int32_t ShowCursor(bool show) {
  State& s = S();
  const bool before = s.cursorCount >= 0;
  // The count starts at 0 and the pointer is shown while it is 0 or more. One hide therefore makes
  // it invisible, and after two hides it takes two shows to bring it back. The driver is told only
  // when the count crosses between 0 and -1.
  s.cursorCount += show ? 1 : -1;
  if (before != (s.cursorCount >= 0)) UpdatePointerShape();
  return s.cursorCount;
}

HCURSOR SetCursor(HCURSOR cursor) {
  State& s = S();
  const HCURSOR old = s.cursorShape;
  s.cursorShape = cursor;
  // Only a change between having a shape and having none affects visibility.
  if ((old != 0) != (cursor != 0)) UpdatePointerShape();
  return old;
}

HCURSOR GetCursor() { return S().cursorShape; }

// ---- keyboard state ------------------------------------------------------

int16_t GetAsyncKeyState(int32_t vk) {
  // Bit 0x8000 means down now, and bit 1 means pressed since the last call for this code. Reading
  // clears that latch, and codes outside 0..255 give 0.
  if (vk < 0 || vk > 255) return 0;
  State& s = S();
  uint16_t r = 0;
  if (s.asyncDown[vk]) r |= 0x8000;
  if (s.asyncPressed[vk]) r |= 0x1;
  s.asyncPressed[vk] = 0;
  return static_cast<int16_t>(r);
}

uint32_t AsyncKeyChangeCount() { return S().asyncChanges; }

int32_t AsyncKeysChangedSince(uint32_t since, int32_t (&codes)[kAsyncKeyChangeLog]) {
  const State& s = S();
  // Unsigned subtraction survives the counter's wraparound. The result is -1 when more changes
  // happened than the log holds, which always includes a NoteEveryKeyChanged, since that adds one
  // more than the log size. With since 5 and 8 changes counted, it gives the 3 codes logged at
  // slots 5, 6 and 7, taken modulo the log size.
  const uint32_t count = s.asyncChanges - since;
  if (count > kAsyncKeyChangeLog) return -1;
  for (uint32_t i = 0; i < count; ++i) codes[i] = s.asyncChangeLog[(since + i) % kAsyncKeyChangeLog];
  return static_cast<int32_t>(count);
}

int16_t GetKeyState(int32_t vk) {
  if (vk < 0 || vk > 255) return 0;
  // Only the down bit is reported; no toggle state is kept.
  return S().syncDown[vk] ? static_cast<int16_t>(0x8000) : 0;
}

int16_t VkKeyScan(char ch) {
  // The low byte is the key code and 0x100 means Shift. Lower-case letters map to the capital's
  // code without Shift, and capitals add the Shift bit. Unmapped characters give -1.
  if (ch >= 'a' && ch <= 'z') return static_cast<int16_t>(ch - 'a' + 'A');
  if ((ch >= 'A' && ch <= 'Z')) return static_cast<int16_t>(0x100 | ch);
  if (ch >= '0' && ch <= '9') return ch;
  switch (ch) {
    case ' ': return 0x20;
    case '-': return 0xBD;
    case '=': return 0xBB;  // the layout in use has '=' on the plus key
    case ',': return 0xBC;
    case '.': return 0xBE;
    case '/': return 0xBF;
    case ';': return 0xBA;
    default: return -1;
  }
}

// ---- message queue ---------------------------------------------------------

bool PostMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
  // hwnd 0 is accepted and posts a message to no window, which DispatchMessage skips.
  if (hwnd != 0 && Find(hwnd) == nullptr) return false;
  Post(hwnd, message, wParam, lParam);
  return true;
}

void PostQuitMessage(int32_t code) { Post(0, WM_QUIT, static_cast<WPARAM>(code), 0); }

void QuitOnTerminationSignal() {
  // The counters are reset before the handlers go in, so a later quit is not taken as already
  // under way.
  g_terminationSignals.store(0);
  g_terminationSignalsSeen = 0;
  struct sigaction action {};
  action.sa_handler = &OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  // The handler stays for the life of the process: once the quit has begun
  // only SIGKILL ends it early.
  action.sa_flags = SA_RESTART;
  // Logging out, Ctrl+C in the terminal and a closed terminal all quit the same way.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool TerminationSignalReceived() { return g_terminationSignals.load(std::memory_order_relaxed) > 0; }

LRESULT SendMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* w = Find(hwnd);
  // Calls the procedure directly, without going through the queue. An unknown window gives 0, and
  // a missing procedure falls back to DefWindowProc.
  if (w == nullptr) return 0;
  WNDPROC proc = w->proc;
  if (proc == nullptr) return DefWindowProc(hwnd, message, wParam, lParam);
  return proc(hwnd, message, wParam, lParam);
}

bool PeekMessage(MSG* msg, uint32_t removeFlag) {
  State& s = S();
  PostDueWindowTimers();
  // The driver is pumped only when nothing is queued, and without waiting. msg may be null just to
  // test for a message, and without PM_REMOVE the message stays at the front.
  if (s.queue.empty()) PumpNative(0);
  if (s.queue.empty()) return false;
  if (msg != nullptr) *msg = s.queue.front();
  if (removeFlag & PM_REMOVE) s.queue.pop_front();
  return true;
}

bool GetMessage(MSG* msg) {
  State& s = S();
  for (;;) {
    PostDueWindowTimers();
    if (!s.queue.empty()) break;
    ServeTimers();
    // Each pump waits at most 100 ms, less when a one-shot or window timer is due sooner, so
    // signals and timers are seen on the next pass.
    uint32_t wait = 100;
    uint32_t next = 0;
    if (NextTimerDelay(&next)) wait = std::min(wait, next);
    if (NextWindowTimerDelay(&next)) wait = std::min(wait, next);
    PumpNative(wait);
  }
  MSG m = s.queue.front();
  s.queue.pop_front();
  if (msg != nullptr) *msg = m;
  // WM_QUIT is removed like any other message, and false is returned for it.
  return m.message != WM_QUIT;
}

bool TranslateMessage(const MSG* msg) {
  if (msg == nullptr) return false;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return false;
  const uint32_t vk = msg->wParam;
  char ch = 0;
  // Shift is read from syncDown, the state as of the messages already dispatched.
  const bool shift = S().syncDown[kVkShift] != 0;
  // For example, vk 'A' gives 'a' without Shift. Only letters, digits, space, Enter, Backspace,
  // Escape and Tab are translated, and the character message is queued behind whatever is already
  // waiting.
  if (vk >= 'A' && vk <= 'Z') ch = static_cast<char>(shift ? vk : vk - 'A' + 'a');
  else if (vk >= '0' && vk <= '9') ch = static_cast<char>(vk);
  else if (vk == 0x20 || vk == 0x0D || vk == 0x08 || vk == 0x1B || vk == 0x09) ch = static_cast<char>(vk);
  if (ch == 0) return false;
  Post(msg->hwnd, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, static_cast<uint8_t>(ch), msg->lParam);
  return true;
}

LRESULT DispatchMessage(const MSG* msg) {
  // Messages to hwnd 0, such as WM_QUIT, are never dispatched.
  if (msg == nullptr || msg->hwnd == 0) return 0;
  State& s = S();
  // Key messages carry the state the keyboard had when they were made.
  if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) {
    // Key state is recorded before the handler runs, so GetKeyState inside the handler already
    // sees this key down.
    if (msg->wParam < 256) s.syncDown[msg->wParam] = 1;
  } else if (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP) {
    if (msg->wParam < 256) s.syncDown[msg->wParam] = 0;
  }
  return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr) return 0;
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SETCURSOR:
      // In the client area the arrow is set and 1 returned; elsewhere the message is left
      // unhandled.
      if (LOWORD(static_cast<uint32_t>(lParam)) == HTCLIENT) {
        SetCursor(GLIB_CURSOR_ARROW);
        return 1;
      }
      return 0;
    case WM_SETICON:
      return static_cast<LRESULT>(SetWindowIcon(hwnd, wParam, static_cast<HICON>(lParam)));
    case WM_SYSKEYDOWN:
      // Alt+F4 posts SC_CLOSE, and the close then goes through WM_SYSCOMMAND and WM_CLOSE.
      if (wParam == static_cast<WPARAM>(kVkF4) && S().syncDown[kVkMenu]) {
        PostMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_SYSKEYUP:
      // Releasing F10, or Alt pressed alone, asks for the menu.
      if (wParam == static_cast<WPARAM>(kVkF10) || (wParam == static_cast<WPARAM>(kVkMenu) && S().altAlone)) {
        SendMessage(hwnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the command are masked off before matching.
      switch (wParam & 0xFFF0u) {
        case SC_CLOSE: SendMessage(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        case SC_MAXIMIZE: {
          // Fills the first screen with the frame and menu bar inside it. Without any screen only
          // zoomed is set, because the unchanged rectangle sends no messages.
          if (!w->zoomed) {
            const RECT before = w->client;
            w->zoomed = true;
            const std::vector<RECT> screens = Driver()->Screens();
            if (!screens.empty()) {
              const RECT in = Driver()->FrameInsets(w->style);
              const RECT& sc = screens.front();
              w->client = RECT{sc.left + in.left, sc.top + in.top + w->menuHeight, sc.right - in.right,
                               sc.bottom - in.bottom};
              Driver()->SetClientRect(hwnd, w->client);
            }
            NotifyMovedAndSized(*w, before);
          }
          break;
        }
        default: break;
      }
      return 0;
    default:
      return 0;
  }
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (proc == nullptr) return DefWindowProc(hwnd, message, wParam, lParam);
  return proc(hwnd, message, wParam, lParam);
}

size_t QueuedMessageCount() { return S().queue.size(); }

uintptr_t SetTimer(HWND hwnd, uintptr_t id, uint32_t periodMs) {
  if (Find(hwnd) == nullptr) return 0;
  // Periods under 10 ms become 10. Setting an existing (window, id) again replaces its period and
  // restarts it from now. The return value is the id, or 1 for id 0.
  const uint32_t period = std::max<uint32_t>(periodMs, 10);
  S().windowTimers[{hwnd, id}] = State::WindowTimer{period, Now() + period};
  return id == 0 ? 1 : id;
}

bool KillTimer(HWND hwnd, uintptr_t id) {
  State& s = S();
  // Returns false for a timer that does not exist, and then the queue is not touched.
  if (s.windowTimers.erase({hwnd, id}) == 0) return false;
  // A WM_TIMER already waiting for it is dropped too.
  s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(),
                               [&](const MSG& m) {
                                 return m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == static_cast<WPARAM>(id);
                               }),
                s.queue.end());
  return true;
}

namespace {

std::function<void()>& ModalHook() {
  static std::function<void()> hook;
  return hook;
}

// A modal loop must not stand between the program and its quit.
bool ModalLoopMayGoOn() {
  // A count seen above 0 means the quit has already been posted.
  if (g_terminationSignalsSeen > 0) return false;
  const std::deque<MSG>& q = S().queue;
  return std::none_of(q.begin(), q.end(), [](const MSG& m) { return m.message == WM_QUIT; });
}

}  // namespace

void SetModalHook(std::function<void()> hook) { ModalHook() = std::move(hook); }

bool ServeModalLoop() {
  // A box shown from a handler this runs (a timer's, the hook) must not run
  // that handler again; it still ends on a quit.
  static bool serving = false;
  if (serving) {
    PostQuitOnTerminationSignal();
    return ModalLoopMayGoOn();
  }
  // The Done guard clears serving on every return path.
  serving = true;
  struct Done {
    ~Done() { serving = false; }
  } done;
  ServeTimers();
  PostDueWindowTimers();
  State& s = S();
  std::vector<MSG> due;
  bool activation = false;
  // Only WM_TIMER and WM_ACTIVATEAPP are taken out and dispatched. Input and all other messages
  // stay queued, in order, for the main loop.
  for (auto it = s.queue.begin(); it != s.queue.end();) {
    if (it->message == WM_TIMER || it->message == WM_ACTIVATEAPP) {
      activation = activation || it->message == WM_ACTIVATEAPP;
      due.push_back(*it);
      it = s.queue.erase(it);
    } else {
      ++it;
    }
  }
  for (const MSG& m : due) DispatchMessage(&m);
  // The hook runs once per call, and only when activation changed.
  if (activation && ModalHook()) ModalHook()();
  return ModalLoopMayGoOn();
}

// Returns WAIT_OBJECT_0 when the event was consumed, WAIT_OBJECT_0 + 1 when messages wait, and
// WAIT_TIMEOUT otherwise.
uint32_t MsgWaitForEvent(Event* event, uint32_t timeoutMs) {
  State& s = S();
  const uint32_t start = Now();
  for (;;) {
    ServeTimers();
    PostDueWindowTimers();
    // Native events waiting are taken in too (as PeekMessage does), or a
    // slow frame would never see the user's input.
    if (s.queue.empty()) PumpNative(0);
    // Waiting messages first: a frame that takes longer than the frame timer
    // would otherwise find the event set every time and never pump.
    if (!s.queue.empty()) return WAIT_OBJECT_0 + 1;
    if (event != nullptr && event->Consume()) return WAIT_OBJECT_0;
    // Unsigned subtraction keeps elapsed right across clock wraparound. A timeout of 0 makes a
    // single poll.
    const uint32_t elapsed = Now() - start;
    if (elapsed >= timeoutMs) return WAIT_TIMEOUT;
    uint32_t wait = timeoutMs - elapsed;
    uint32_t next = 0;
    if (NextTimerDelay(&next)) wait = std::min(wait, next);
    if (NextWindowTimerDelay(&next)) wait = std::min(wait, next);
    PumpNative(wait);
  }
}

// ---- accelerators --------------------------------------------------------

HACCEL CreateAcceleratorTable(const ACCEL* entries, int32_t count) {
  if (entries == nullptr || count <= 0) return 0;
  State& s = S();
  const HACCEL h = s.nextAccel++;
  // The entries are copied, so the caller's array need not outlive the table.
  s.accels[h] = std::vector<ACCEL>(entries, entries + count);
  return h;
}

bool DestroyAcceleratorTable(HACCEL table) { return S().accels.erase(table) != 0; }

int32_t CopyAcceleratorTable(HACCEL table, ACCEL* out, int32_t count) {
  auto it = S().accels.find(table);
  if (it == S().accels.end()) return 0;
  const int32_t n = static_cast<int32_t>(it->second.size());
  if (out == nullptr) return n;
  // A negative count copies nothing. The return value is the number copied, or the table size when
  // out is null.
  const int32_t m = std::min(n, std::max(count, 0));
  std::copy(it->second.begin(), it->second.begin() + m, out);
  return m;
}

bool TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg) {
  if (msg == nullptr || Find(hwnd) == nullptr) return false;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return false;
  auto it = S().accels.find(table);
  if (it == S().accels.end()) return false;
  const State& s = S();
  // Modifiers as they were when the key message was made: Alt from the
  // message, Ctrl and Shift from the messages processed before it.
  const bool alt = (static_cast<uint32_t>(msg->lParam) & (1u << 29)) != 0;
  const bool ctrl = s.syncDown[kVkControl] != 0;
  const bool shift = s.syncDown[kVkShift] != 0;
  for (const ACCEL& a : it->second) {
    // Only virtual-key entries are matched, and all three modifiers must agree exactly with the
    // entry.
    if (!(a.fVirt & FVIRTKEY) || a.key != msg->wParam) continue;
    if (((a.fVirt & FALT) != 0) != alt) continue;
    if (((a.fVirt & FCONTROL) != 0) != ctrl) continue;
    if (((a.fVirt & FSHIFT) != 0) != shift) continue;
    // The first match in table order wins. A high word of 1 marks the command as coming from an
    // accelerator.
    SendMessage(hwnd, WM_COMMAND, (1u << 16) | a.cmd, 0);
    return true;
  }
  return false;
}

// ---- presentation --------------------------------------------------------

void PresentToWindow(HWND hwnd, const PresentImage& image, const RECT* rects, int32_t count) {
  // Frames for unknown windows, or with null pixels, are dropped without notice.
  if (Find(hwnd) == nullptr || image.pixels == nullptr) return;
  Driver()->Present(hwnd, image, rects, count);
}

bool GetPresentBuffer(HWND hwnd, int32_t width, int32_t height, PresentBuffer* out) {
  if (Find(hwnd) == nullptr || out == nullptr || width <= 0 || height <= 0) return false;
  return Driver()->PresentBuffer(hwnd, width, height, out);
}

bool MakeShowablePixels(HWND hwnd, int32_t width, int32_t height, PresentBuffer* out) {
  if (Find(hwnd) == nullptr || out == nullptr || width <= 0 || height <= 0) return false;
  return Driver()->MakeShowable(hwnd, width, height, out);
}

void ReleaseShowablePixels(const uint32_t* pixels) {
  if (pixels != nullptr) Driver()->ReleaseShowable(pixels);
}

void SettleShowablePixels(HWND hwnd) {
  if (Find(hwnd) != nullptr) Driver()->SettleShowable(hwnd);
}

// ---- native events -------------------------------------------------------

void InjectKey(int32_t vk, bool down, uint32_t scanCode) {
  if (vk <= 0 || vk > 255) return;
  State& s = S();
  const bool wasDown = s.asyncDown[vk] != 0;
  // A fresh press of Alt starts altAlone, and a fresh press of any other key ends it; auto-repeats
  // leave it as it is.
  if (down && !wasDown) s.altAlone = vk == kVkMenu;
  s.asyncDown[vk] = down ? 1 : 0;
  if (down) s.asyncPressed[vk] = 1;
  NoteKeyChange(s, vk);
  // Key state is recorded even with no focused window; only the message needs a target.
  const HWND target = KeyTarget();
  if (target == 0) return;
  const bool alt = s.asyncDown[kVkMenu] != 0;
  // Alt and F10 make system key messages, and so does any key while Alt is down
  // (Ctrl cancels that).
  const bool sys = (vk == kVkMenu || vk == kVkF10 || alt) && !s.asyncDown[kVkControl];
  // Repeat count 1, the scan code in bits 16 to 23, bit 29 for Alt down, bit 30 for the previous
  // state, and bit 31 on release. For example, scan code 0x1E pressed fresh without Alt gives
  // 0x001E0001.
  uint32_t lp = 1u | ((scanCode & 0xFFu) << 16);
  if (alt) lp |= 1u << 29;
  if (wasDown) lp |= 1u << 30;
  if (!down) lp |= (1u << 30) | (1u << 31);
  uint32_t message;
  if (down) message = sys ? WM_SYSKEYDOWN : WM_KEYDOWN;
  else message = sys || vk == kVkMenu ? WM_SYSKEYUP : WM_KEYUP;
  Post(target, message, static_cast<WPARAM>(vk), static_cast<LPARAM>(lp));
}

void InjectHeldModifiers(int32_t vk, bool alt, bool shift, bool control) {
  const State& s = S();
  const std::pair<int32_t, bool> held[] = {{kVkMenu, alt}, {kVkShift, shift}, {kVkControl, control}};
  for (const auto& [modifier, down] : held) {
    // Only presses the modifiers the native event reports as held that asyncDown lacks; it never
    // releases any. vk itself is skipped so the key being reported is not doubled.
    if (down && modifier != vk && s.asyncDown[modifier] == 0) InjectKey(modifier, true);
  }
}

void InjectMouseMove(HWND hwnd, int32_t x, int32_t y) {
  State& s = S();
  WindowRecord* w = Find(hwnd);
  if (w == nullptr) return;
  // x and y are client coordinates, and the stored cursor is converted to screen coordinates.
  s.cursor = POINT{w->client.left + x, w->client.top + y};
  const int32_t width = w->client.right - w->client.left, height = w->client.bottom - w->client.top;
  const bool inside = x >= 0 && y >= 0 && x < width && y < height;
  // Outside the client area only the capturing window hears moves. Inside, WM_SETCURSOR is queued
  // first so the shape can be set before the move is handled.
  if (!inside && s.capture != hwnd) return;
  if (inside) Post(hwnd, WM_SETCURSOR, hwnd, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  Post(hwnd, WM_MOUSEMOVE, MouseKeyFlags(), MAKELPARAM(x, y));
}

void InjectPointerNews() {
  State& s = S();
  // Clearing the cache makes the next GetCursorPos ask the driver again.
  ++s.pointerNews;
  s.cursorQueried = false;
}

uint32_t PointerNewsCount() { return S().pointerNews; }

void InjectMouseButton(HWND hwnd, int32_t button, bool down, int32_t x, int32_t y, bool doubleClick) {
  static constexpr uint32_t kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static constexpr uint32_t kUp[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
  static constexpr uint32_t kDbl[3] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
  static constexpr int32_t kVk[3] = {0x01, 0x02, 0x04};
  if (button < 0 || button > 2) return;
  State& s = S();
  WindowRecord* w = Find(hwnd);
  if (w == nullptr) return;
  s.cursor = POINT{w->client.left + x, w->client.top + y};
  s.asyncDown[kVk[button]] = down ? 1 : 0;
  if (down) s.asyncPressed[kVk[button]] = 1;
  NoteKeyChange(s, kVk[button]);
  // A double click replaces the down message rather than following it.
  const uint32_t message = down ? (doubleClick ? kDbl[button] : kDown[button]) : kUp[button];
  Post(hwnd, message, MouseKeyFlags(), MAKELPARAM(x, y));
}

void InjectMouseWheel(HWND hwnd, int32_t delta, int32_t x, int32_t y) {
  State& s = S();
  WindowRecord* w = Find(hwnd);
  if (w == nullptr) return;
  s.cursor = POINT{w->client.left + x, w->client.top + y};
  // The delta is truncated to 16 bits in the high word, for example -120 becomes 0xFF88, with the
  // key flags in the low word. Unlike the other mouse messages, the point is in screen
  // coordinates.
  const uint32_t wp = (static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16) |
                      MouseKeyFlags();
  Post(hwnd, WM_MOUSEWHEEL, wp, MAKELPARAM(s.cursor.x, s.cursor.y));
}

void InjectFocus(HWND hwnd, bool focused) {
  State& s = S();
  if (Find(hwnd) == nullptr) return;
  if (focused) {
    const HWND old = s.foreground;
    if (old == hwnd) return;
    // Between windows of the program the application stays active.
    if (old != 0 && Find(old) != nullptr) LoseFocus(old);
    // Activating the application is posted before this window's WM_ACTIVATE. When focus moves
    // between the program's windows, the old window's messages come first, and WM_ACTIVATEAPP is
    // not repeated because appActive is already true.
    InjectApplicationActive(true);
    s.foreground = hwnd;
    Post(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
    Post(hwnd, WM_SETFOCUS, 0, 0);
  } else {
    if (s.foreground != hwnd) return;
    LoseFocus(hwnd);
    // A backend that knows the program's other windows tells when the
    // application as a whole loses the keyboard; without one, this was the
    // program's only window.
    if (!Driver()->ReportsApplicationActivation()) InjectApplicationActive(false);
  }
}

void InjectApplicationActive(bool active) {
  State& s = S();
  if (s.appActive == active) return;
  s.appActive = active;
  // Every top-level window of the program hears it.
  std::vector<HWND> ids;
  for (const auto& [id, w] : s.windows) ids.push_back(id);
  // Sorted because unordered_map iteration order is unspecified; ascending ids keep the posting
  // order repeatable.
  std::sort(ids.begin(), ids.end());
  for (HWND id : ids) Post(id, WM_ACTIVATEAPP, active ? 1 : 0, 0);
}

bool IsApplicationActive() { return S().appActive; }

void InjectCloseRequest(HWND hwnd) {
  // The close is posted as a system command, so it goes through the procedure and DefWindowProc
  // like a user's close.
  if (Find(hwnd) != nullptr) Post(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void InjectMaximizeRequest(HWND hwnd) {
  if (Find(hwnd) != nullptr) Post(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
}

void InjectMoved(HWND hwnd, int32_t x, int32_t y) {
  WindowRecord* w = Find(hwnd);
  // Keeps the size, updates the record and posts WM_MOVE. The driver is not called.
  if (w == nullptr || (w->client.left == x && w->client.top == y)) return;
  const int32_t width = w->client.right - w->client.left, height = w->client.bottom - w->client.top;
  w->client = RECT{x, y, x + width, y + height};
  Post(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
}

void InjectResized(HWND hwnd, int32_t width, int32_t height) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr) return;
  if (w->client.right - w->client.left == width && w->client.bottom - w->client.top == height) return;
  w->client.right = w->client.left + width;
  w->client.bottom = w->client.top + height;
  // Keeps the top-left corner. The WM_SIZE kind follows zoomed and iconic, as in
  // NotifyMovedAndSized, but the message is posted rather than sent.
  const uint32_t kind = w->zoomed ? SIZE_MAXIMIZED : (w->iconic ? SIZE_MINIMIZED : SIZE_RESTORED);
  Post(hwnd, WM_SIZE, kind, MAKELPARAM(width, height));
}

void InjectMinimized(HWND hwnd, bool minimized) {
  WindowRecord* w = Find(hwnd);
  if (w == nullptr || w->iconic == minimized) return;
  w->iconic = minimized;
  Driver()->SetMinimized(hwnd, minimized);
  const int32_t width = w->client.right - w->client.left, height = w->client.bottom - w->client.top;
  // The client rectangle is unchanged, so WM_SIZE carries the same size with the minimised or
  // restored kind.
  Post(hwnd, WM_SIZE, minimized ? SIZE_MINIMIZED : SIZE_RESTORED, MAKELPARAM(width, height));
}

void ResetWindowSystem() {
  State& s = S();
  std::vector<HWND> ids;
  for (auto& [id, w] : s.windows) ids.push_back(id);
  // Windows are dropped without WM_DESTROY or any other message. Icon resources, nextId,
  // nextAccel, pointerNews and the signal counters survive the reset.
  for (HWND id : ids) Driver()->DestroyNative(id);
  s.windows.clear();
  s.classes.clear();
  s.queue.clear();
  s.foreground = 0;
  s.appActive = false;
  s.capture = 0;
  s.cursor = POINT{0, 0};
  s.cursorQueried = false;
  s.cursorCount = 0;
  s.cursorShape = GLIB_CURSOR_ARROW;
  std::memset(s.asyncDown, 0, sizeof(s.asyncDown));
  std::memset(s.asyncPressed, 0, sizeof(s.asyncPressed));
  NoteEveryKeyChanged(s);
  std::memset(s.syncDown, 0, sizeof(s.syncDown));
  s.accels.clear();
  s.altAlone = false;
  s.windowTimers.clear();
}

// ---- text ------------------------------------------------------------------

std::string WindowTextToUtf8(const char* cp932) {
  if (cp932 == nullptr) return std::string();
  const size_t n = std::strlen(cp932);
  if (n == 0) return std::string();
  bool ascii = true;
  for (size_t i = 0; i < n; ++i) ascii = ascii && static_cast<unsigned char>(cp932[i]) < 0x80;
  // Pure ASCII is returned as it is, without opening a converter.
  if (ascii) return std::string(cp932, n);
  iconv_t cd = iconv_open("UTF-8", "CP932");
  // When iconv cannot open CP932, the bytes are passed through unchanged.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(cp932, n);
  // Sized at three output bytes per input byte plus four; unused room is trimmed at the end.
  std::string out(n * 3 + 4, '\0');
  char* in = const_cast<char*>(cp932);
  size_t inLeft = n;
  char* o = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
      // An invalid byte becomes U+FFFD; the rest goes on.
      if (outLeft < 3) break;
      std::memcpy(o, "\xEF\xBF\xBD", 3);
      o += 3;
      outLeft -= 3;
      // Skips exactly one input byte after each conversion error, then lets iconv resume from
      // there.
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace platform
