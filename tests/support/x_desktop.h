// A real X desktop for tests that meet the program as a player does: a
// virtual X server of the test's own (Xvfb), a window manager on it when asked
// (openbox), input sent through the X server itself (XTest) as a hand would
// give it, windows and their properties read back from the server, and
// screenshots saved as PNG files among the test artifacts. The manager may
// be a tiling one (i3) instead.
//
// Use:
//   xdesk::Options o; o.windowManager = true; o.artifactDir = ...;
//   xdesk::XDesktop& x = xdesk::XDesktop::Start(o);  // before the toolkit opens a display
//   ... run the program; in its frames: x.Click(...), x.Key("Alt+Return"),
//   x.FindWindow(getpid()), x.Info(w), x.SaveWindowShot(w, "shot.png") ...
//
// The desktop is one per process: Start() launches the server, sets DISPLAY
// for the process, and the server lives until the process ends (a toolkit
// still connected to it must never see it go away). The server dies with the
// process, also when a test crashes.
//
// Nothing here waits for the program under test, which usually runs its
// frames in the calling thread: input is handed to a sender thread of the
// harness (its own X connection) and goes out at once, in order, with the
// real-time gaps asked for; InputIdle() tells when all of it has gone.
// WaitFor() runs the caller's own step (its frames) while it waits.
// Queries use another connection and answer at once.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace xdesk {

using XWindow = unsigned long;  // an X window id (0: none)

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool Contains(const Rect& r) const {
    return r.x >= x && r.y >= y && r.right() <= right() && r.bottom() <= bottom();
  }
  bool operator==(const Rect&) const = default;
};
std::string ToString(const Rect& r);  // "WxH+X+Y"
inline std::ostream& operator<<(std::ostream& out, const Rect& r) { return out << ToString(r); }

struct Options {
  int width = 1280;   // the one monitor
  int height = 800;
  bool windowManager = false;  // start a window manager on the display:
  std::string manager = "openbox";  // openbox (stacking) or i3 (tiling)
  std::string artifactDir;     // screenshots go here (made when missing); <artifacts>/x_desktop when empty
};

// A window as the X server has it.
struct WindowInfo {
  XWindow id = 0;
  Rect client;      // the window itself, in root coordinates
  Rect frame;       // its outermost ancestor below the root (the manager's frame; the window without one)
  bool viewable = false;
  std::string title;  // _NET_WM_NAME (UTF-8), else WM_NAME
};

// An RGB picture (0xRRGGBB per pixel, rows top down).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // Distinct colours among every `step`-th pixel of the area (the whole picture when empty).
  int Colours(int step = 4, Rect area = {}) const;
  // Share (0..1) of sampled pixels of the area that differ from `rgb` by more than `tolerance` per channel.
  double ShareNot(uint32_t rgb, Rect area = {}, int tolerance = 8, int step = 4) const;
};

class XDesktop {
 public:
  // Starts the process's desktop (once; later calls return the same one and
  // ignore their options). Fails the process with a message when no server starts.
  static XDesktop& Start(const Options& options);
  // The desktop started, or null.
  static XDesktop* Current();

  const std::string& DisplayName() const { return m_displayName; }  // ":N"
  bool HasWindowManager() const { return m_wmPid > 0; }
  const std::string& Manager() const { return m_options.manager; }
  // Runs a command of the tiling manager's own (i3's "kill" closes the
  // focused window as its keyboard shortcut does), through its IPC; false
  // when refused or there is no such manager.
  bool ManagerCommand(const std::string& command) const;
  Rect Screen() const;
  // The manager's work area (_NET_WORKAREA), else the screen.
  Rect WorkArea() const;

  // ---- input through the X server -------------------------------------------
  // Buttons: 1 left, 2 middle, 3 right. Screen coordinates.
  void MoveTo(int x, int y);
  void ButtonDown(int button);
  void ButtonUp(int button);
  // Moves there, lets the pointer rest `restMs`, then presses and, `holdMs`
  // later, releases. holdMs 0: press and release in one burst, back to back.
  void Click(int x, int y, int button = 1, int holdMs = 0, int restMs = 60);
  // Two clicks `gapMs` apart (the pointer resting between them).
  void DoubleClick(int x, int y, int gapMs = 80);
  // Wheel notches at the pointer's place: positive forward (away from the user), negative back.
  void Wheel(int notches);
  // A key with modifiers, by X key names joined by '+': "Return", "Escape",
  // "Alt+Return", "Control+Shift+a", "F5". Modifiers go down in order, the key
  // is held `holdMs`, then all go up in reverse order.
  void Key(const std::string& combo, int holdMs = 30);
  void KeyDown(const std::string& name);
  void KeyUp(const std::string& name);
  // Types UTF-8 text, one key press per character (any character: keys the
  // keyboard map lacks are mapped for the moment).
  void Type(const std::string& utf8, int gapMs = 20);
  // A real-time pause in the input, as a hand's.
  void Pause(int ms);
  // All input handed in so far has reached the server (and the server has
  // handled it).
  bool InputIdle() const;

  // ---- windows -----------------------------------------------------------------
  // The viewable top-level client windows of a process (_NET_WM_PID), in
  // stacking order bottom to top; all of them when pid is 0.
  std::vector<XWindow> TopLevels(int pid = 0) const;
  // The first viewable top level of the process whose title contains `title`
  // (any title when empty); 0 when none.
  XWindow FindWindow(int pid, const std::string& title = "") const;
  bool Info(XWindow window, WindowInfo* out) const;
  // Atom names of _NET_WM_STATE ("_NET_WM_STATE_FULLSCREEN", ...).
  std::vector<std::string> NetWmState(XWindow window) const;
  bool HasNetWmState(XWindow window, const std::string& atomName) const;
  // A 32-bit property (CARDINAL, WINDOW, ATOM, ...) as numbers; empty when
  // unset. Mind that openbox puts an icon of its own in _NET_WM_ICON of a
  // window that has none.
  std::vector<unsigned long> CardinalProperty(XWindow window, const std::string& name) const;
  // A text property (UTF8_STRING or STRING); empty when unset.
  std::string TextProperty(XWindow window, const std::string& name) const;
  // Size hints (WM_NORMAL_HINTS): min and max size, 0 where unset.
  bool SizeHints(XWindow window, int* minW, int* minH, int* maxW, int* maxH) const;
  // The process (_NET_WM_PID) whose window the server has under the pointer,
  // which a press there goes to; 0 for one of no client (the root, or a
  // frame the manager has not yet taken away after its window went).
  int PointerOwner() const;
  // Where the server has the pointer, the buttons it holds down, and whether
  // another client holds the pointer (grabbed, or frozen by its grab): one
  // line, for a test that finds a press missing.
  std::string PointerState() const;
  // The window holding the keyboard focus (0: none).
  XWindow FocusWindow() const;
  // Whether the keyboard focus is on the window or on a window inside it
  // (a toolkit may focus a child of its top level).
  bool HasFocus(XWindow window) const;
  // Asks that the window get the keyboard as a pager or task bar does: of
  // the manager (_NET_ACTIVE_WINDOW) where one runs, else of the server.
  // Returns once the server has the request; the keyboard moves when the
  // manager acts on it (HasFocus tells), after whatever the manager was
  // asked before.
  void Activate(XWindow window) const;
  // A round trip through the window manager: answers true once the manager
  // has handled every request that reached the server before this call (it
  // handles them in order; the answer is the frame extents it sets on a
  // window of the harness's own that asks for them). False without a
  // manager, or when none comes within the liveness limit.
  bool ManagerRoundTrip() const;
  // Test-only fault: the manager stops for `ms` once the input handed in
  // before has reached the server, as a busy one falls behind (a frame of a
  // window that went stays up until it runs again). No-op without a manager.
  void StopManagerFor(int ms);

  // ---- pictures --------------------------------------------------------------------
  // What the screen shows in an area (the whole screen when empty).
  Picture Grab(Rect area = {}) const;
  // Saves the area as artifactDir/name; the path, or empty on failure.
  std::string SaveShot(const std::string& name, Rect area = {}) const;
  // The window's area on the screen (its frame too when withFrame).
  std::string SaveWindowShot(XWindow window, const std::string& name, bool withFrame = false) const;
  static bool WritePng(const Picture& picture, const std::string& path);

  // ---- waiting ----------------------------------------------------------------------
  // Calls `step` (the program's frames; a short sleep when empty) until
  // `done` answers true or the liveness limit of `timeoutMs`, scaled by the
  // suite's factor (tests/support/patience.h), is over; answers `done`.
  static bool WaitFor(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& step = {});

  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

 private:
  explicit XDesktop(const Options& options);
  ~XDesktop();
  bool Launch(std::string* error);
  void Send(std::function<void(void*)> op);

  struct Sender;
  Options m_options;
  std::string m_displayName;
  int m_serverPid = -1;
  int m_wmPid = -1;
  void* m_query = nullptr;  // Display* for queries
  Sender* m_sender = nullptr;
};

}  // namespace xdesk
