/*
 * Runs a private Xvfb server for tests, optionally with openbox or i3 managing it, feeds it
 * synthetic input through XTest and answers questions about its windows, focus, pointer and
 * pixels. Start() launches everything once per process: Launch reads the display number Xvfb
 * picks, opens one connection for queries and one for input, and waits until a manager, when asked
 * for, really frames windows. Input calls only queue closures; a detached sender thread runs them
 * in order on its own connection, syncing after each, and InputIdle() reports when the queue has
 * drained. Queries run on the caller's thread over the query connection and use Trap so that
 * errors about windows that have vanished do not end the process.
 */
#include "tests/support/x_desktop.h"

// Before the X headers, whose macros (None, Bool) the test framework's names would meet.
#include "tests/support/picture.h"
#include "tests/support/patience.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>


namespace xdesk {
namespace {

// The process's single desktop, set by Start only after Launch succeeded; Current() answers null
// until then.
XDesktop* g_desktop = nullptr;

// Displays are passed around as void* (m_query, the argument of every queued op); this turns one
// back into Xlib's type.
Display* Dpy(void* p) { return static_cast<Display*>(p); }

// _Exit ends the process at once with status 2, without atexit handlers or static destructors,
// after the message has been flushed.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "x_desktop: %s\n", what.c_str());
  std::fflush(stderr);
  std::_Exit(2);
}

// Starts a program that dies with this process; its output goes nowhere.
int Spawn(const std::vector<std::string>& args, const std::string& display, int keepFd) {
  // The parent returns fork's result as it is: the child's pid, or -1 when fork failed.
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The kernel sends the child SIGTERM when its parent goes, so the server and managers end with
  // the test process, also when it crashes.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
  }
  // Drops inherited descriptors 3..1023 except keepFd, which is Xvfb's end of the -displayfd pipe
  // (-1 for other programs), so no child keeps a copy of the harness's pipes or sockets.
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keepFd) close(fd);
  }
  // Managers and i3-msg reach the server through DISPLAY; Xvfb itself is given an empty name and
  // keeps the environment as it is.
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // execvp searches PATH; when it fails the child exits 127, which callers see only as Launch
  // reading no display number or ManagerCommand getting a non-zero status.
  execvp(argv[0], argv.data());
  _exit(127);
}

// Errors of the harness's own requests (a window gone meanwhile) are
// expected; they are collected instead of ending the process.
int g_trapped = 0;
// Keeps the latest error code and returns normally; Xlib's default handler would print and exit
// the process instead.
int OnXError(Display*, XErrorEvent* e) {
  g_trapped = e->error_code;
  return 0;
}
// Scoped error catcher on one connection. The opening XSync makes errors of earlier requests
// arrive before g_trapped is cleared, so they are not charged to this scope; Failed() and the
// destructor sync again so the scope's own errors have arrived before they are read or the
// previous handler returns. g_trapped is a single process-wide value.
struct Trap {
  Display* d;
  int (*old)(Display*, XErrorEvent*);
  explicit Trap(Display* display) : d(display) {
    XSync(d, False);
    g_trapped = 0;
    old = XSetErrorHandler(&OnXError);
  }
  ~Trap() {
    XSync(d, False);
    XSetErrorHandler(old);
  }
  bool Failed() {
    XSync(d, False);
    return g_trapped != 0;
  }
};

// With only_if_exists False the atom is created when the server lacks it, so a lookup works even
// for a property that nobody has set yet.
Atom A(Display* d, const char* name) { return XInternAtom(d, name, False); }

// A property's items of format 32 (as longs, as Xlib hands them out).
std::vector<unsigned long> Property32(Display* d, Window w, Atom property) {
  // Asks for up to 1<<24 units of any type. Format-32 data comes from Xlib as an array of C long,
  // eight bytes each on 64-bit systems, hence unsigned long. The result is empty when the property
  // is missing, has another format, or the window has gone: the Trap swallows the BadWindow.
  std::vector<unsigned long> out;
  Trap trap(d);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 1 << 24, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    if (format == 32) {
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      out.assign(items, items + count);
    }
    XFree(data);
  }
  return out;
}

// Up to 1<<20 units, format 8 only. The bytes are returned unconverted: UTF-8 for _NET_WM_NAME,
// whatever encoding WM_NAME carries.
std::string PropertyText(Display* d, Window w, Atom property) {
  std::string out;
  Trap trap(d);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    if (format == 8) out.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return out;
}

// IsViewable needs the window and all its ancestors mapped; InputOnly windows, which show nothing,
// are excluded. A window that has gone counts as not viewable.
bool Viewable(Display* d, Window w) {
  Trap trap(d);
  XWindowAttributes a{};
  return XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable && a.c_class == InputOutput;
}

// The children in XQueryTree's stacking order, bottom-most first; empty when the query fails.
std::vector<Window> Children(Display* d, Window w) {
  std::vector<Window> out;
  Trap trap(d);
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, w, &root, &parent, &kids, &n) != 0 && kids != nullptr) {
    out.assign(kids, kids + n);
    XFree(kids);
  }
  return out;
}

// Client windows (those carrying _NET_WM_PID) at or below `w`, a few levels down.
void CollectClients(Display* d, Window w, int depth, std::vector<Window>* out) {
  // The descent stops at the first window carrying a pid, so a client's own subwindows are never
  // listed. Depth 3 from a top-level examines it plus three levels below it; windows at depth 0
  // are checked but not descended into.
  if (!Property32(d, w, A(d, "_NET_WM_PID")).empty()) {
    out->push_back(w);
    return;
  }
  if (depth == 0) return;
  for (Window c : Children(d, w)) CollectClients(d, c, depth - 1, out);
}

// Scales one channel to 0..255 using its mask. For example, a 565 red mask 0xF800 gives shift 11
// and max 31: the value 31 becomes 255 and 16 becomes 16*255/31 = 131. An 8-bit mask such as
// 0xFF0000 passes values through unchanged, and a mask of 0 yields 0.
uint32_t Decode(uint32_t p, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  unsigned long v = (p & mask) >> shift;
  const unsigned long max = mask >> shift;
  return static_cast<uint32_t>(max == 255 ? v : v * 255 / max);
}

// Code points of UTF-8 text (bad bytes are skipped).
std::vector<uint32_t> CodePoints(const std::string& s) {
  // The lead byte sets the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
  // four. Any other lead byte, or a sequence cut off at the end, is skipped one byte at a time.
  // For example, C3 A9 gives 0xC3 & 0x1F = 3, then (3<<6)|0x29 = 0xE9.
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      ++i;
      continue;
    }
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

}  // namespace

// X geometry form WxH+X+Y, e.g. 640x480+10+20; a negative offset comes out as "+-5".
std::string ToString(const Rect& r) {
  return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
         std::to_string(r.y);
}

// ---- pictures ---------------------------------------------------------------------

namespace {
// An empty area means the whole picture; otherwise the area is intersected with it. For a 100x50
// picture, {90,40,20,20} becomes {90,40,10,10}; an area wholly outside gives width or height 0, so
// callers' loops run zero times.
Rect Clip(const Picture& p, Rect area) {
  if (area.width <= 0 || area.height <= 0) return Rect{0, 0, p.width, p.height};
  const int l = std::max(0, area.x), t = std::max(0, area.y);
  const int r = std::min(p.width, area.right()), b = std::min(p.height, area.bottom());
  return Rect{l, t, std::max(0, r - l), std::max(0, b - t)};
}
}  // namespace

// Counts distinct colours among pixels sampled every `step` in both directions, using a linear
// search of those seen; step must be at least 1, since 0 never advances.
int Picture::Colours(int step, Rect area) const {
  const Rect a = Clip(*this, area);
  std::vector<uint32_t> seen;
  for (int y = a.y; y < a.bottom(); y += step) {
    for (int x = a.x; x < a.right(); x += step) {
      const uint32_t c = At(x, y);
      if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
    }
  }
  return static_cast<int>(seen.size());
}

// The share of sampled pixels in which any of the three channels differs from rgb by more than
// `tolerance`. With rgb 0x808080 and tolerance 8, the pixel 0x808A80 counts as other, because
// green is off by 10. An empty sample gives 0.0.
double Picture::ShareNot(uint32_t rgb, Rect area, int tolerance, int step) const {
  const Rect a = Clip(*this, area);
  size_t all = 0, other = 0;
  for (int y = a.y; y < a.bottom(); y += step) {
    for (int x = a.x; x < a.right(); x += step) {
      const uint32_t c = At(x, y);
      ++all;
      for (int shift : {0, 8, 16}) {
        if (std::abs(int((c >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > tolerance) {
          ++other;
          break;
        }
      }
    }
  }
  return all == 0 ? 0.0 : double(other) / double(all);
}

// ---- the input sender ----------------------------------------------------------------

struct XDesktop::Sender {
  // Shared by the calling threads and the sender thread: queue and busy are guarded by lock. The
  // display and the spare keycodes are used inside ops, that is, on the sender thread only, once
  // Launch has filled them in.
  Display* display = nullptr;
  // Test-only fault (PETALLAMP_X_SERVER_LATE_MS): the server is stopped for
  // that long as each press of a click goes out, as a busy one takes it late.
  int serverPid = -1;
  int lateMs = 0;
  std::thread thread;
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::function<void(void*)>> queue;
  // Incremented in Send before the op is queued and decremented only after the op and its XSync,
  // so it also counts the op that is running now.
  size_t busy = 0;  // handed in and not yet sent
  // Keycodes with no symbols, lent to characters the keyboard map lacks
  // (in turn, so that a client still reading an earlier one is not misled).
  std::vector<KeyCode> spare;
  // Round-robin index, taken modulo spare.size() at each use, so it may grow without bound.
  size_t nextSpare = 0;

  // The loop never ends: the thread is detached and lives as long as the process. Each op runs
  // outside the lock, so Send never waits on an op's sleeps.
  void Run() {
    for (;;) {
      std::function<void(void*)> op;
      {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [this] { return !queue.empty(); });
        op = std::move(queue.front());
        queue.pop_front();
      }
      op(display);
      XSync(display, False);  // idle means the server has it
      std::lock_guard<std::mutex> hold(lock);
      --busy;
    }
  }
};

// Any thread may call this; there is a single consumer and the queue is FIFO, so input goes out in
// the order it was handed in.
void XDesktop::Send(std::function<void(void*)> op) {
  std::lock_guard<std::mutex> hold(m_sender->lock);
  ++m_sender->busy;
  m_sender->queue.push_back(std::move(op));
  m_sender->wake.notify_one();
}

// True when nothing is queued or running. Because of the XSync in Run, this means the server has
// processed everything; clients may still be reading their events.
bool XDesktop::InputIdle() const {
  std::lock_guard<std::mutex> hold(m_sender->lock);
  return m_sender->busy == 0;
}

namespace {
// Zero and negative durations sleep not at all.
void SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// 0 for unknown names and for keysyms that no keycode produces; callers skip a 0, so such a key is
// dropped without notice.
KeyCode CodeOf(Display* d, KeySym sym) { return sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym); }

// A few friendly names map to X keysym names, left-hand modifiers for Alt, Ctrl, Shift and Super;
// everything else must be an X name, case-sensitive ("Return", "F5", "a").
KeySym SymOfName(const std::string& name) {
  static const std::pair<const char*, const char*> kAliases[] = {
      {"Alt", "Alt_L"},     {"alt", "Alt_L"},         {"Control", "Control_L"}, {"Ctrl", "Control_L"},
      {"ctrl", "Control_L"}, {"Shift", "Shift_L"},    {"shift", "Shift_L"},     {"Super", "Super_L"},
      {"Enter", "Return"},  {"Esc", "Escape"},        {"PageUp", "Prior"},      {"PageDown", "Next"}};
  for (const auto& [alias, real] : kAliases) {
    if (name == alias) return XStringToKeysym(real);
  }
  return XStringToKeysym(name.c_str());
}
}  // namespace

// Screen -1 means the current screen; the coordinates are absolute on the root window.
void XDesktop::MoveTo(int x, int y) {
  Send([x, y](void* d) { XTestFakeMotionEvent(Dpy(d), -1, x, y, CurrentTime); });
}

void XDesktop::ButtonDown(int button) {
  Send([button](void* d) { XTestFakeButtonEvent(Dpy(d), static_cast<unsigned>(button), True, CurrentTime); });
}

void XDesktop::ButtonUp(int button) {
  Send([button](void* d) { XTestFakeButtonEvent(Dpy(d), static_cast<unsigned>(button), False, CurrentTime); });
}

// The whole click is one op, so no other queued input falls between the move, press and release.
void XDesktop::Click(int x, int y, int button, int holdMs, int restMs) {
  Send([=, sender = m_sender](void* d) {
    // Rest and hold are counted from when the server has handled the event
    // before them: one that a busy server took late would otherwise be cut
    // short in the server's time.
    XTestFakeMotionEvent(Dpy(d), -1, x, y, CurrentTime);
    XSync(Dpy(d), False);
    SleepMs(restMs);
    // Optional delay from PETALLAMP_X_SERVER_LATE_MS: the server is stopped, and a detached thread
    // resumes it after lateMs while the press is written to the still-frozen server. With holdMs >
    // 0, the XSync after the press waits for the resume, so the hold starts when the server has
    // handled the press.
    if (sender->lateMs > 0 && sender->serverPid > 0 && kill(sender->serverPid, SIGSTOP) == 0) {
      std::thread([pid = sender->serverPid, ms = sender->lateMs] {
        SleepMs(ms);
        kill(pid, SIGCONT);
      }).detach();
    }
    XTestFakeButtonEvent(Dpy(d), static_cast<unsigned>(button), True, CurrentTime);
    if (holdMs > 0) {
      XSync(Dpy(d), False);
      SleepMs(holdMs);
    }
    XTestFakeButtonEvent(Dpy(d), static_cast<unsigned>(button), False, CurrentTime);
  });
}

// Both clicks use button 1 with no hold; the second has no rest because the pointer is already
// there, so gapMs separates the first release from the second press. The first click keeps the
// default 60 ms rest.
void XDesktop::DoubleClick(int x, int y, int gapMs) {
  Click(x, y, 1, 0);
  Pause(gapMs);
  Click(x, y, 1, 0, 0);
}

// Core buttons 4 and 5 are wheel forward and back. Each notch is a press and release, flushed,
// then 10 ms apart; 0 notches sends nothing.
void XDesktop::Wheel(int notches) {
  Send([notches](void* d) {
    const unsigned button = notches > 0 ? 4 : 5;
    for (int i = 0; i < std::abs(notches); ++i) {
      XTestFakeButtonEvent(Dpy(d), button, True, CurrentTime);
      XTestFakeButtonEvent(Dpy(d), button, False, CurrentTime);
      XFlush(Dpy(d));
      SleepMs(10);
    }
  });
}

// The name is resolved when the op runs, on the sender's connection, so a key map change made by
// an earlier Type op is already visible.
void XDesktop::KeyDown(const std::string& name) {
  Send([name](void* d) {
    if (KeyCode k = CodeOf(Dpy(d), SymOfName(name))) XTestFakeKeyEvent(Dpy(d), k, True, CurrentTime);
  });
}

void XDesktop::KeyUp(const std::string& name) {
  Send([name](void* d) {
    if (KeyCode k = CodeOf(Dpy(d), SymOfName(name))) XTestFakeKeyEvent(Dpy(d), k, False, CurrentTime);
  });
}

// Splits on '+'. Each search starts one past the part's start, so a '+' opening a part is taken as
// a name: "Ctrl++" gives "Ctrl" then "+". A trailing "Alt+" yields an empty last part, which
// resolves to no keycode and is dropped, as is an empty combo.
void XDesktop::Key(const std::string& combo, int holdMs) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= combo.size()) {
    const size_t plus = combo.find('+', start + 1);  // a lone "+" is the plus key
    names.push_back(combo.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  Send([names, holdMs](void* d) {
    std::vector<KeyCode> codes;
    for (const std::string& n : names) {
      if (KeyCode k = CodeOf(Dpy(d), SymOfName(n))) codes.push_back(k);
    }
    for (KeyCode k : codes) {
      XTestFakeKeyEvent(Dpy(d), k, True, CurrentTime);
      XSync(Dpy(d), False);  // the gap and the hold in the server's time, as a click's
      // Modifiers go down 15 ms apart; a single key has no gap.
      SleepMs(codes.size() > 1 ? 15 : 0);
    }
    SleepMs(holdMs);
    // Releases go in reverse order without syncing; Run's XSync after the op covers them.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(Dpy(d), *it, False, CurrentTime);
  });
}

// Queues one op per code point, so each character is resolved against the key map as it stands
// when it is sent.
void XDesktop::Type(const std::string& utf8, int gapMs) {
  Sender* sender = m_sender;
  for (uint32_t cp : CodePoints(utf8)) {
    Send([sender, cp, gapMs](void* p) {
      Display* d = Dpy(p);
      // Newline and tab become Return and Tab. Code points below 0x100 are keysyms of the same
      // value; others use Unicode keysyms, e.g. U+20AC becomes 0x010020AC.
      KeySym sym = cp == '\n' ? XK_Return : cp == '\t' ? XK_Tab : (cp < 0x100 ? cp : 0x01000000u | cp);
      KeyCode code = XKeysymToKeycode(d, sym);
      bool shift = false;
      if (code != 0) {
        // Only column 0 (plain) and column 1 (shifted) of group 0 are accepted; a keysym found
        // only on another level is treated as unmapped.
        if (XkbKeycodeToKeysym(d, code, 0, 0) == sym) {
          shift = false;
        } else if (XkbKeycodeToKeysym(d, code, 0, 1) == sym) {
          shift = true;
        } else {
          code = 0;
        }
      }
      // A spare keycode gets the keysym in both of its first two columns, so it produces the
      // character with or without Shift; shift stays false for it.
      if (code == 0 && !sender->spare.empty()) {
        code = sender->spare[sender->nextSpare++ % sender->spare.size()];
        KeySym both[2] = {sym, sym};
        XChangeKeyboardMapping(d, code, 2, both, 1);
        XSync(d, False);
        SleepMs(20);  // clients read the new map before the key comes
      }
      // With no mapping and no spare keycode left, the character is skipped.
      if (code == 0) return;
      const KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L);
      if (shift) XTestFakeKeyEvent(d, shiftCode, True, CurrentTime);
      XTestFakeKeyEvent(d, code, True, CurrentTime);
      XTestFakeKeyEvent(d, code, False, CurrentTime);
      if (shift) XTestFakeKeyEvent(d, shiftCode, False, CurrentTime);
      XFlush(d);
      SleepMs(gapMs);
    });
  }
}

// A queued sleep: it delays all later input without blocking the caller, and InputIdle() is false
// while it runs.
void XDesktop::Pause(int ms) {
  Send([ms](void*) { SleepMs(ms); });
}

// Queued so the stop lands in order with the input. The manager stays stopped for `ms`, resumed by
// a detached thread while the sender goes on with later input. Does nothing without a manager or
// when ms <= 0.
void XDesktop::StopManagerFor(int ms) {
  if (m_wmPid <= 0 || ms <= 0) return;
  Send([pid = m_wmPid, ms](void*) {
    if (kill(pid, SIGSTOP) != 0) return;
    std::thread([pid, ms] {
      SleepMs(ms);
      kill(pid, SIGCONT);
    }).detach();
  });
}

// ---- start-up -----------------------------------------------------------------------

XDesktop::XDesktop(const Options& options) : m_options(options) {}
// Never reached in practice, since Start never deletes the desktop.
XDesktop::~XDesktop() = default;

// Null before Start has succeeded.
XDesktop* XDesktop::Current() { return g_desktop; }

// The first call's options win and later calls ignore theirs. A failed launch ends the process
// through Fail (status 2) rather than returning.
XDesktop& XDesktop::Start(const Options& options) {
  if (g_desktop != nullptr) return *g_desktop;
  // Never destroyed: the server must outlive every connection to it.
  auto* desktop = new XDesktop(options);
  std::string error;
  if (!desktop->Launch(&error)) Fail(error);
  g_desktop = desktop;
  return *desktop;
}

// XInitThreads must come before any other Xlib call, because the caller's thread and the sender
// thread both use Xlib.
bool XDesktop::Launch(std::string* error) {
  XInitThreads();
  int fds[2];
  if (pipe(fds) != 0) {
    *error = "no pipe";
    return false;
  }
  // E.g. "1280x800x24": width x height x depth.
  const std::string screen = std::to_string(m_options.width) + "x" + std::to_string(m_options.height) + "x24";
  m_serverPid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp",
                       "-noreset", "-dpi", "96"},
                      "", fds[1]);
  // Only the child keeps the write end: if Xvfb dies, read returns 0 and the loop ends instead of
  // waiting out the 60 s.
  close(fds[1]);
  std::string number;
  const test_support::Patience patience(60000);
  while (!patience.Over()) {
    pollfd p{fds[0], POLLIN, 0};
    // Polls in 200 ms steps so that the patience deadline is checked; Xvfb writes its display
    // number followed by a newline.
    if (poll(&p, 1, 200) <= 0) continue;
    char c = 0;
    if (read(fds[0], &c, 1) != 1) break;
    if (c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    *error = "Xvfb did not start (is it installed?)";
    return false;
  }
  m_displayName = ":" + number;
  setenv("DISPLAY", m_displayName.c_str(), 1);
  // Two connections: m_query serves the callers' queries, sendDisplay is used only inside the
  // sender's ops.
  m_query = XOpenDisplay(m_displayName.c_str());
  Display* sendDisplay = XOpenDisplay(m_displayName.c_str());
  if (m_query == nullptr || sendDisplay == nullptr) {
    *error = "cannot open " + m_displayName;
    return false;
  }
  int ev = 0, er = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(sendDisplay, &ev, &er, &major, &minor)) {
    *error = "the X server lacks XTest";
    return false;
  }
  XTestGrabControl(sendDisplay, True);  // input goes through while a client grabs the server

  m_sender = new Sender();
  m_sender->display = sendDisplay;
  m_sender->serverPid = m_serverPid;
  // atoi turns a non-numeric value into 0, which leaves the delay off.
  if (const char* late = std::getenv("PETALLAMP_X_SERVER_LATE_MS")) m_sender->lateMs = std::atoi(late);
  int minCode = 0, maxCode = 0, perCode = 0;
  // Spare keycodes are those whose every column is NoSymbol, collected from the highest keycode
  // down, so lending starts at the top of the range.
  XDisplayKeycodes(sendDisplay, &minCode, &maxCode);
  KeySym* map = XGetKeyboardMapping(sendDisplay, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
  for (int k = maxCode; k >= minCode && map != nullptr; --k) {
    bool empty = true;
    for (int i = 0; i < perCode; ++i) empty = empty && map[(k - minCode) * perCode + i] == NoSymbol;
    if (empty) m_sender->spare.push_back(static_cast<KeyCode>(k));
  }
  if (map != nullptr) XFree(map);
  m_sender->thread = std::thread([s = m_sender] { s->Run(); });
  m_sender->thread.detach();

  // "i3" selects the tiling manager; any other name starts openbox.
  if (m_options.windowManager) {
    const bool tiling = m_options.manager == "i3";
    std::string tilingConfig;
    if (tiling) {
      // Its defaults, without a bar.
      char config[] = "/tmp/petallamp-i3-XXXXXX";
      const int fd = mkstemp(config);
      const std::string text = "# i3 config file (v4)\nfont pango:monospace 8\n";
      if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        *error = "no configuration for i3";
        return false;
      }
      close(fd);
      tilingConfig = config;
      m_wmPid = Spawn({"i3", "-c", config}, m_displayName, -1);
    } else {
      m_wmPid = Spawn({"openbox", "--sm-disable"}, m_displayName, -1);
    }
    Display* d = Dpy(m_query);
    // Readiness is _NET_SUPPORTING_WM_CHECK on the root, plus _NET_WORKAREA for openbox, within 20
    // s.
    bool up = WaitFor(
        [&] {
          const auto check = Property32(d, DefaultRootWindow(d), A(d, "_NET_SUPPORTING_WM_CHECK"));
          // A tiling manager tells no work area.
          return !check.empty() && (tiling || !Property32(d, DefaultRootWindow(d), A(d, "_NET_WORKAREA")).empty());
        },
        20000);
    // The manager announces itself before it takes windows in: a probe
    // window is mapped (again and again) until the manager has framed it.
    Window probe = 0;
    if (up) {
      probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
      up = WaitFor(
          [&] {
            XMapWindow(d, probe);
            XSync(d, False);
            Window root = 0, parent = 0, *kids = nullptr;
            unsigned n = 0;
            // Framed means reparented: the probe's parent is no longer the root.
            const bool framed = XQueryTree(d, probe, &root, &parent, &kids, &n) != 0 && parent != root;
            if (kids != nullptr) XFree(kids);
            return framed && Viewable(d, probe);
          },
          20000, [] { SleepMs(100); });
      XDestroyWindow(d, probe);
      XSync(d, False);
    }
    if (!tilingConfig.empty()) unlink(tilingConfig.c_str());  // read by now
    if (!up) {
      *error = m_options.manager + " did not take the display (is it installed?)";
      return false;
    }
  }
  // The pointer starts mid-screen, over nothing in particular.
  MoveTo(m_options.width / 2, m_options.height / 2);
  return true;
}

// Only for i3 with a started pid. Blocks until i3-msg exits; true only for exit status 0, so a
// failed spawn (-1) gives false.
bool XDesktop::ManagerCommand(const std::string& command) const {
  if (m_options.manager != "i3" || m_wmPid <= 0) return false;
  // i3-msg finds the manager's socket through the display; it answers 0 once done.
  const pid_t pid = Spawn({"i3-msg", command}, m_displayName, -1);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- queries ----------------------------------------------------------------------------

Rect XDesktop::Screen() const {
  // The size comes from the connection setup, i.e. the -screen geometry Xvfb was started with.
  Display* d = Dpy(m_query);
  return Rect{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

Rect XDesktop::WorkArea() const {
  Display* d = Dpy(m_query);
  // _NET_WORKAREA holds x, y, width, height per desktop; the first four are desktop 0. With fewer
  // than four values (no manager, or i3) the whole screen is used.
  const auto area = Property32(d, DefaultRootWindow(d), A(d, "_NET_WORKAREA"));
  if (area.size() < 4) return Screen();
  return Rect{static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
              static_cast<int>(area[3])};
}

// Root children are visited in stacking order, bottom-most first, so the result follows that order
// too; a pid of 0 takes every client.
std::vector<XWindow> XDesktop::TopLevels(int pid) const {
  Display* d = Dpy(m_query);
  std::vector<Window> clients;
  for (Window top : Children(d, DefaultRootWindow(d))) {
    if (!Viewable(d, top)) continue;
    CollectClients(d, top, 3, &clients);
  }
  std::vector<XWindow> out;
  for (Window w : clients) {
    if (!Viewable(d, w)) continue;
    const auto owner = Property32(d, w, A(d, "_NET_WM_PID"));
    if (pid != 0 && (owner.empty() || static_cast<int>(owner[0]) != pid)) continue;
    out.push_back(w);
  }
  return out;
}

// Searches from the end, the topmost first. The title is a substring match, an empty one matches
// any, and a window that vanished makes Info fail and is skipped; 0 when nothing matches.
XWindow XDesktop::FindWindow(int pid, const std::string& title) const {
  const std::vector<XWindow> all = TopLevels(pid);
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    WindowInfo info;
    if (Info(*it, &info) && (title.empty() || info.title.find(title) != std::string::npos)) return *it;
  }
  return 0;
}

// client is the window's inside in root coordinates. frame is found by climbing parents until the
// next is the root, at most 16 steps: the manager's frame, or the window itself without a manager.
// Any error in between, such as the window being destroyed, makes Failed() true and the call
// false. The title is read afterwards, _NET_WM_NAME first and WM_NAME as a fallback.
bool XDesktop::Info(XWindow window, WindowInfo* out) const {
  Display* d = Dpy(m_query);
  Trap trap(d);
  const Window root = DefaultRootWindow(d);
  XWindowAttributes a{};
  if (window == 0 || XGetWindowAttributes(d, window, &a) == 0) return false;
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(d, window, root, 0, 0, &x, &y, &child);
  WindowInfo info;
  info.id = window;
  info.client = Rect{x, y, a.width, a.height};
  info.viewable = a.map_state == IsViewable;
  Window top = window;
  for (int guard = 0; guard < 16; ++guard) {
    Window r = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, top, &r, &parent, &kids, &n) == 0) break;
    if (kids != nullptr) XFree(kids);
    if (parent == root || parent == 0) break;
    top = parent;
  }
  XWindowAttributes fa{};
  if (XGetWindowAttributes(d, top, &fa) != 0) {
    int fx = 0, fy = 0;
    XTranslateCoordinates(d, top, root, 0, 0, &fx, &fy, &child);
    info.frame = Rect{fx, fy, fa.width, fa.height};
  }
  if (trap.Failed()) return false;
  info.title = PropertyText(d, window, A(d, "_NET_WM_NAME"));
  if (info.title.empty()) info.title = PropertyText(d, window, XA_WM_NAME);
  *out = info;
  return true;
}

// Names such as "_NET_WM_STATE_FULLSCREEN"; each lookup has its own Trap, so an atom the server
// rejects is skipped.
std::vector<std::string> XDesktop::NetWmState(XWindow window) const {
  Display* d = Dpy(m_query);
  std::vector<std::string> out;
  for (unsigned long atom : Property32(d, window, A(d, "_NET_WM_STATE"))) {
    Trap trap(d);
    if (char* name = XGetAtomName(d, atom)) {
      out.emplace_back(name);
      XFree(name);
    }
  }
  return out;
}

bool XDesktop::HasNetWmState(XWindow window, const std::string& atomName) const {
  const auto states = NetWmState(window);
  return std::find(states.begin(), states.end(), atomName) != states.end();
}

std::vector<unsigned long> XDesktop::CardinalProperty(XWindow window, const std::string& name) const {
  Display* d = Dpy(m_query);
  return Property32(d, window, A(d, name.c_str()));
}

std::string XDesktop::TextProperty(XWindow window, const std::string& name) const {
  Display* d = Dpy(m_query);
  return PropertyText(d, window, A(d, name.c_str()));
}

// False when the window has no WM_NORMAL_HINTS; bounds the client did not set come out as 0.
bool XDesktop::SizeHints(XWindow window, int* minW, int* minH, int* maxW, int* maxH) const {
  Display* d = Dpy(m_query);
  Trap trap(d);
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(d, window, &hints, &supplied) == 0) return false;
  *minW = (hints.flags & PMinSize) ? hints.min_width : 0;
  *minH = (hints.flags & PMinSize) ? hints.min_height : 0;
  *maxW = (hints.flags & PMaxSize) ? hints.max_width : 0;
  *maxH = (hints.flags & PMaxSize) ? hints.max_height : 0;
  return true;
}

// PointerRoot and None both become 0. Otherwise the result may be a frame or a subwindow rather
// than the client itself, which is why HasFocus climbs upward from it.
XWindow XDesktop::FocusWindow() const {
  Display* d = Dpy(m_query);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  return focus == PointerRoot || focus == None ? 0 : focus;
}

// A one-line diagnostic. Held buttons are read from Button1Mask << (b-1), so holding left and
// right gives "1,3". A brief grab of our own, released at once, shows whether another client holds
// the pointer. The text is cut at 199 characters.
std::string XDesktop::PointerState() const {
  Display* d = Dpy(m_query);
  Trap trap(d);
  const Window root = DefaultRootWindow(d);
  Window rootReturn = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(d, root, &rootReturn, &child, &x, &y, &wx, &wy, &mask);
  std::string held;
  for (unsigned b = 1; b <= 5; ++b) {
    if ((mask & (Button1Mask << (b - 1))) == 0) continue;
    if (!held.empty()) held += ',';
    held += std::to_string(b);
  }
  // Whether another client holds the pointer: a grab of our own says.
  const int grab = XGrabPointer(d, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  if (grab == GrabSuccess) XUngrabPointer(d, CurrentTime);
  XSync(d, False);
  const char* grabbed = grab == GrabSuccess     ? "free"
                        : grab == AlreadyGrabbed ? "grabbed by another client"
                        : grab == GrabFrozen     ? "frozen by another client's grab"
                                                 : "not grabbable";
  char text[200];
  std::snprintf(text, sizeof text,
                "the server's pointer at %d,%d over 0x%lx (a window of process %d), buttons held: %s, the pointer %s",
                x, y, child, PointerOwner(), held.empty() ? "none" : held.c_str(), grabbed);
  return text;
}

// Descends from the root through the child under the pointer at each level, stopping at the first
// window with a pid; 0 over bare root or after 16 levels without one.
int XDesktop::PointerOwner() const {
  Display* d = Dpy(m_query);
  Trap trap(d);
  const Atom pidAtom = A(d, "_NET_WM_PID");
  Window w = DefaultRootWindow(d);
  for (int guard = 0; guard < 16; ++guard) {
    Window rootReturn = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(d, w, &rootReturn, &child, &x, &y, &wx, &wy, &mask) || child == None) return 0;
    const auto pid = Property32(d, child, pidAtom);
    if (!pid.empty()) return static_cast<int>(pid[0]);
    w = child;
  }
  return 0;
}

// True when the focus is `window` or one of its descendants, found by climbing from the focus
// toward the root for at most 16 steps.
bool XDesktop::HasFocus(XWindow window) const {
  Display* d = Dpy(m_query);
  Trap trap(d);
  const Window root = DefaultRootWindow(d);
  Window w = FocusWindow();
  for (int guard = 0; guard < 16 && w != 0 && w != root; ++guard) {
    if (w == window) return true;
    Window r = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, w, &r, &parent, &kids, &n) == 0) return false;
    if (kids != nullptr) XFree(kids);
    w = parent;
  }
  return false;
}

// With a manager, asks it through a _NET_ACTIVE_WINDOW message to the root; without one, sets the
// focus directly. The final XSync only means that the server has the request, not that the manager
// has acted on it.
void XDesktop::Activate(XWindow window) const {
  Display* d = Dpy(m_query);
  Trap trap(d);
  if (HasWindowManager()) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = A(d, "_NET_ACTIVE_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // a pager's request, which the manager follows
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
  }
  XSync(d, False);
}

// Checks that the manager answers: it replies to _NET_REQUEST_FRAME_EXTENTS by setting
// _NET_FRAME_EXTENTS on the asker, which is polled every 10 ms for up to 60 s. False without a
// manager or on timeout.
bool XDesktop::ManagerRoundTrip() const {
  if (!HasWindowManager()) return false;
  Display* d = Dpy(m_query);
  const Atom extents = A(d, "_NET_FRAME_EXTENTS");
  // A window never mapped, so that the manager answers for it alone.
  const Window asker = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = asker;
  e.xclient.message_type = A(d, "_NET_REQUEST_FRAME_EXTENTS");
  e.xclient.format = 32;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(d, False);
  const bool answered = WaitFor([&] { return !Property32(d, asker, extents).empty(); }, 60000);
  XDestroyWindow(d, asker);
  XSync(d, False);
  return answered;
}

// The area is clipped to the screen: {-10,0,100,100} reads from x 0 with width 90. An area left
// empty gives an empty Picture. Pixels are packed as 0xRRGGBB through Decode.
Picture XDesktop::Grab(Rect area) const {
  Display* d = Dpy(m_query);
  const Rect screen = Screen();
  if (area.width <= 0 || area.height <= 0) area = screen;
  const int l = std::max(area.x, 0), t = std::max(area.y, 0);
  const int r = std::min(area.right(), screen.width), b = std::min(area.bottom(), screen.height);
  Picture out;
  if (r <= l || b <= t) return out;
  Trap trap(d);
  XImage* image = XGetImage(d, DefaultRootWindow(d), l, t, static_cast<unsigned>(r - l), static_cast<unsigned>(b - t),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return out;
  out.width = r - l;
  out.height = b - t;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const auto p = static_cast<uint32_t>(XGetPixel(image, x, y));
      out.pixels[static_cast<size_t>(y) * out.width + x] =
          Decode(p, image->red_mask) << 16 | Decode(p, image->green_mask) << 8 | Decode(p, image->blue_mask);
    }
  }
  XDestroyImage(image);
  return out;
}

// Adds opaque alpha and copies only as many pixels as both pictures hold.
bool XDesktop::WritePng(const Picture& picture, const std::string& path) {
  test_support::Picture rgb(picture.width, picture.height);
  for (size_t i = 0; i < rgb.argb.size() && i < picture.pixels.size(); ++i) rgb.argb[i] = 0xFF000000u | picture.pixels[i];
  return test_support::WritePng(path, rgb);
}

// Uses the options' artifact directory, or the shared one for "x_desktop"; the path on success,
// empty on failure.
std::string XDesktop::SaveShot(const std::string& name, Rect area) const {
  const std::string dir = m_options.artifactDir.empty() ? test_support::ArtifactDir("x_desktop") : m_options.artifactDir;
  const std::string path = (std::filesystem::path(dir) / name).string();
  return WritePng(Grab(area), path) ? path : std::string();
}

// With withFrame the shot includes the manager's decorations; empty when the window has gone.
std::string XDesktop::SaveWindowShot(XWindow window, const std::string& name, bool withFrame) const {
  WindowInfo info;
  if (!Info(window, &info)) return std::string();
  return SaveShot(name, withFrame ? info.frame : info.client);
}

// Without a step it sleeps 10 ms between checks; the step is where the caller runs its program's
// frames.
bool XDesktop::WaitFor(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& step) {
  return test_support::WaitUntil(done, [&] { step ? step() : SleepMs(10); }, timeoutMs);
}

}  // namespace xdesk
