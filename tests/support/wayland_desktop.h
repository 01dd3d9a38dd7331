// A GNOME Wayland session for tests that meet the program as a player does:
// a headless compositor of the test's own (mutter, with one virtual monitor
// and XWayland) in a private D-Bus session, and input sent only through the
// compositor's remote-desktop interface, as a remote hand would give it.
// Or, asked for, a tiling session: a headless sway (one output, XWayland),
// input through a virtual pointer and keyboard of the harness (absolute
// moves), the windows' layout told by the compositor's IPC and the screen
// taken by grim; sway refuses root, so under root it runs as "nobody" and
// lets this account in to its XWayland. Or a headless weston without input
// devices and without X: a display with no seat.
//
// Use:
//   std::string why;
//   wldesk::WaylandDesktop* w = wldesk::WaylandDesktop::Start(options, &why);
//   if (w == nullptr) GTEST_SKIP() << why;   // before the toolkit opens a display
//   ... run the program; in its frames: w->Click(...), w->Key("Alt+Return") ...
//
// A session is handed on only once it answers: the compositor a round trip
// on its Wayland socket, its X server (XWayland) the start of a connection,
// the remote-desktop interface a call; each within a liveness limit. One
// that does not is ended and started afresh, at most twice, each time said
// on standard output; after the third Start() fails, naming the part that
// did not answer, and the caller fails (never skips) its test.
//
// Start() sets WAYLAND_DISPLAY, DISPLAY, XAUTHORITY and
// DBUS_SESSION_BUS_ADDRESS for the process as a GNOME session has them
// (sway: WAYLAND_DISPLAY, DISPLAY and SWAYSOCK; weston: WAYLAND_DISPLAY
// alone), and leaves GDK_BACKEND unset. The session is one per process and lives until
// the process ends; the compositor goes with the process, also when a test
// crashes.
//
// The pointer is moved relatively (the interface's absolute moves need a
// screen-cast stream): it is sent to the top-left corner once, where the
// monitor holds it, and every later move is the difference from where it
// was sent last. The keyboard has a remote-desktop session of its own.
// Input is handed to a sender thread of the harness and goes out in order,
// with the real-time gaps asked for; InputIdle() tells when all of it has
// gone.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace wldesk {

struct Options {
  int width = 1280;  // the virtual monitor
  int height = 800;
  // "mutter" (a GNOME session), "sway" (a tiling one) or "weston" (headless,
  // with no seat: no input at all, and no X).
  std::string compositor = "mutter";
  // A fault for the harness's own tests: the session's X server is stopped
  // (SIGSTOP) as it starts, in this many first attempts: it takes
  // connections and never answers them.
  int stopXAttempts = 0;
};

// The options an entry asks for: the defaults, with the compositor named by
// PETALLAMP_WAYLAND_COMPOSITOR when set.
Options OptionsFromEnvironment();

// A window as the compositor lays it out (screen coordinates).
struct LaidOut {
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;  // the window itself, without the compositor's title and border
  bool fullscreen = false;
  bool floating = false;
  bool focused = false;
};

class WaylandDesktop {
 public:
  // Starts the process's session (once; later calls return the same one).
  // Null, with the reason, when it cannot run here (no compositor installed,
  // no place for its X socket: `skip` set, the test skips) or when it did
  // not come up in three attempts (`skip` clear: the test fails).
  static WaylandDesktop* Start(const Options& options, std::string* whyNot, bool* skip = nullptr);

  int Width() const { return m_options.width; }
  int Height() const { return m_options.height; }
  const std::string& Compositor() const { return m_options.compositor; }
  bool Tiling() const { return m_options.compositor == "sway"; }
  bool Seatless() const { return m_options.compositor == "weston"; }
  // The compositor's own log (its standard error), for failure messages.
  std::string CompositorLog() const;

  // The compositor pings a window as it takes the keyboard or a click, and
  // gives up on a ping not answered within its limit: the window is then
  // hung to it, and input to it may be lost, until it answers a later ping
  // (which the next click or focus change brings).
  struct Pings {
    size_t sent = 0;          // pings sent so far
    size_t missed = 0;        // given up on
    bool unanswered = false;  // one given up on has had no answer yet, not even late
    size_t outstanding = 0;   // sent, neither answered nor given up on yet
    size_t lastMissed = 0;    // the latest sent (1 the first) of those given up on; 0 none
    std::vector<size_t> missedSent;  // which sent each given up on was (1 the first), in the order given up
  };
  Pings PingState() const;

  // ---- input through the compositor ------------------------------------------
  // Buttons: 1 left, 2 middle, 3 right. Screen (monitor) coordinates.
  void MoveTo(int x, int y);
  // From where the pointer was sent last.
  void MoveBy(int dx, int dy);
  void ButtonDown(int button);
  void ButtonUp(int button);
  // Moves there, rests `restMs`, presses and, `holdMs` later, releases.
  void Click(int x, int y, int button = 1, int holdMs = 0, int restMs = 60);
  // Wheel notches at the pointer: positive forward (away from the user).
  void Wheel(int notches);
  // A key with modifiers, key names joined by '+': "Return", "Alt+Return",
  // "Print". Modifiers go down in order, the key is held `holdMs` (as long
  // as a hand holds it: a game that looks at its keys once a frame sees it),
  // then all go up in reverse order.
  void Key(const std::string& combo, int holdMs = 120);
  void Pause(int ms);
  // The keyboard unplugged and plugged in again (a GNOME session only): its
  // remote-desktop session ends, and with it the seat's only keyboard, so
  // that the window with the keyboard loses it without losing its place as
  // the active window; a new one comes with its first key, which goes to
  // nobody, and the keyboard goes back to that window.
  void ReplugKeyboard();
  // All input handed in so far has been taken by the compositor.
  bool InputIdle() const;
  // A fault for the harness's own tests: a key the compositor takes at once
  // and delivers late, with the next input handed in or `lateMs` later,
  // whichever comes first. InputIdle() counts it as taken.
  void LateKey(const std::string& combo, int lateMs, int holdMs = 120);
  // Calls that the compositor refused (with its messages); empty when none.
  std::string InputErrors() const;

  // ---- the tiling session only ------------------------------------------------
  // The windows of a process as the compositor lays them out, the focused
  // one last; empty elsewhere.
  std::vector<LaidOut> Windows(int pid) const;
  // Runs a command of the compositor's ("kill" closes the focused window as
  // its keyboard shortcut does); false, with its answer, when refused.
  bool Command(const std::string& command, std::string* answer = nullptr) const;
  // What the screen shows, saved as a PNG file; false where it cannot be
  // taken, with grim's own account of it in `why` when given.
  bool SaveScreen(const std::string& path, std::string* why = nullptr) const;
  // The compositor's window tree as it answers for it (JSON); empty elsewhere.
  std::string Tree() const;

  WaylandDesktop(const WaylandDesktop&) = delete;
  WaylandDesktop& operator=(const WaylandDesktop&) = delete;

 private:
  explicit WaylandDesktop(const Options& options);
  ~WaylandDesktop();
  bool Launch(std::string* error);
  void End(const std::string& why);
  bool LaunchSway(std::string* error);
  bool LaunchWeston(std::string* error);
  void Send(std::function<void()> op, int lateMs = -1);
  void SendKey(const std::string& combo, int holdMs, int lateMs);

  struct Impl;
  Options m_options;
  Impl* m = nullptr;
};

// Whether an X server answers the start of a connection to `display`
// (":N") within `limitMs`: it may refuse the connection, but it answers.
// False, with what happened, when it cannot be reached or stays silent.
bool XServerAnswers(const std::string& display, int limitMs, std::string* why);

// Calls `step` (the program's frames; a short sleep when empty) until
// `done` answers true or `timeoutMs` of real time passed; answers `done`.
bool WaitFor(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& step = {});

}  // namespace wldesk
