#include "tests/support/wayland_desktop.h"

#include <fcntl.h>
#include <gdk/gdk.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"

namespace wldesk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBus = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSession = "org.gnome.Mutter.RemoteDesktop.Session";
// Linux input event codes of the buttons.
constexpr int32_t kBtnLeft = 0x110, kBtnRight = 0x111, kBtnMiddle = 0x112;

WaylandDesktop* g_desktop = nullptr;

void SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

int32_t EvdevButton(int button) {
  switch (button) {
    case 2: return kBtnMiddle;
    case 3: return kBtnRight;
    default: return kBtnLeft;
  }
}

uint32_t KeysymOf(const std::string& name) {
  static const std::pair<const char*, const char*> kAliases[] = {
      {"Alt", "Alt_L"}, {"Control", "Control_L"}, {"Ctrl", "Control_L"}, {"Shift", "Shift_L"},
      {"Super", "Super_L"}, {"Enter", "Return"}, {"Esc", "Escape"}, {"PageUp", "Prior"}, {"PageDown", "Next"}};
  for (const auto& [alias, real] : kAliases) {
    if (name == alias) return gdk_keyval_from_name(real);
  }
  const guint sym = gdk_keyval_from_name(name.c_str());
  return sym == GDK_KEY_VoidSymbol ? 0 : sym;
}

std::vector<std::string> Split(const std::string& s, char by) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, by)) out.push_back(part);
  return out;
}

}  // namespace

struct WaylandDesktop::Impl {
  std::string dir;  // the session's own folder (log, environment)
  pid_t pid = -1;   // dbus-run-session, leading the compositor's process group
  GDBusConnection* bus = nullptr;
  std::string session;  // the remote-desktop session's object path
  int px = 0, py = 0;   // where the pointer was sent last

  std::thread thread;
  mutable std::mutex lock;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  size_t busy = 0;
  std::string errors;

  // The compositor's pings, read from its log as far as `pingRead`.
  mutable std::mutex pingLock;
  size_t pingRead = 0;
  std::set<unsigned> missedSerials;  // pings given up on and not answered since
  WaylandDesktop::Pings pings;

  // A call on the remote-desktop session; a refusal is noted.
  void Call(const char* method, GVariant* args) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, kBus, session.c_str(), kSession, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) {
      std::lock_guard<std::mutex> hold(lock);
      errors += std::string(method) + ": " + error->message + "\n";
      g_error_free(error);
    }
  }
  void Move(int x, int y) {
    if (x == px && y == py) return;
    Call("NotifyPointerMotionRelative", g_variant_new("(dd)", double(x - px), double(y - py)));
    px = x;
    py = y;
  }
  void Button(int button, bool down) {
    Call("NotifyPointerButton", g_variant_new("(ib)", EvdevButton(button), down ? TRUE : FALSE));
  }
  void Keysym(uint32_t sym, bool down) {
    Call("NotifyKeyboardKeysym", g_variant_new("(ub)", sym, down ? TRUE : FALSE));
  }

  void Run() {
    for (;;) {
      std::function<void()> op;
      {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [this] { return !queue.empty(); });
        op = std::move(queue.front());
        queue.pop_front();
      }
      op();
      std::lock_guard<std::mutex> hold(lock);
      --busy;
    }
  }
};

WaylandDesktop::WaylandDesktop(const Options& options) : m_options(options), m(new Impl) {}

WaylandDesktop* WaylandDesktop::Start(const Options& options, std::string* whyNot) {
  if (g_desktop != nullptr) return g_desktop;
  for (const char* program : {"mutter", "dbus-run-session", "Xwayland"}) {
    if (!OnPath(program)) {
      if (whyNot != nullptr) *whyNot = std::string(program) + " is not installed (scripts/deps.sh installs it)";
      return nullptr;
    }
  }
  auto* desktop = new WaylandDesktop(options);
  std::string error;
  if (!desktop->Launch(&error)) {
    if (whyNot != nullptr) *whyNot = error + "\n" + desktop->CompositorLog();
    return nullptr;  // kept: a compositor that half came up ends with the process
  }
  g_desktop = desktop;
  return desktop;
}

bool WaylandDesktop::Launch(std::string* error) {
  // XWayland puts its socket in the system's X socket folder, which must be
  // open to all (sticky) as a desktop session sets it up; an X server
  // started by root may have left it narrower.
  struct stat st {};
  if (::stat("/tmp/.X11-unix", &st) != 0) {
    if (::mkdir("/tmp/.X11-unix", 01777) == 0) ::chmod("/tmp/.X11-unix", 01777);
  } else if ((st.st_mode & 01777) != 01777 && ::geteuid() == 0) {
    ::chmod("/tmp/.X11-unix", 01777);
  }
  if (::stat("/tmp/.X11-unix", &st) != 0 || (st.st_mode & 01777) != 01777) {
    *error = "/tmp/.X11-unix is not open to all (mode 1777), so XWayland cannot start";
    return false;
  }

  std::string tmpl = test_support::TestHome() + "/wayland_XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) {
    *error = "no folder for the session";
    return false;
  }
  m->dir = tmpl;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == 0) {
    ::setenv("XDG_RUNTIME_DIR", m->dir.c_str(), 1);
    ::chmod(m->dir.c_str(), 0700);
  }
  const std::string envFile = m->dir + "/session.env";
  const std::string socket = "petallamp-wl-" + std::to_string(::getpid());
  // The compositor runs this once it is up: its session's variables go to a
  // file, and it lives as long as the test process does (the compositor,
  // then the bus, end with it, also when the test crashes).
  const std::string script =
      "printf '%s\\n' \"$WAYLAND_DISPLAY\" \"$DISPLAY\" \"$XAUTHORITY\" \"$DBUS_SESSION_BUS_ADDRESS\" > \"$0.tmp\" && "
      "mv \"$0.tmp\" \"$0\"; while kill -0 \"$1\" 2>/dev/null; do sleep 1; done";
  const std::string size = std::to_string(m_options.width) + "x" + std::to_string(m_options.height);
  const std::string parent = std::to_string(::getpid());
  std::vector<std::string> args = {"dbus-run-session", "--", "mutter", "--headless", "--wayland",
                                   "--virtual-monitor", size, "--wayland-display", socket,
                                   "--", "sh", "-c", script, envFile, parent};
  const std::string log = m->dir + "/mutter.log";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDONLY);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null >= 0) ::dup2(null, 0);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY", "GDK_BACKEND"}) {
      ::unsetenv(name);
    }
    // The compositor tells its pings, their answers and the ones it gave up
    // on: a window whose ping went unanswered in time is hung to it.
    ::setenv("MUTTER_DEBUG", "ping", 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) {
    *error = "could not start the compositor";
    return false;
  }
  m->pid = pid;
  bool gone = false;
  const bool up = WaitFor(
      [&] {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) gone = true;
        return gone || fs::exists(envFile);
      },
      90000, [] { SleepMs(50); });
  if (!up || gone) {
    *error = gone ? "the compositor ended at start" : "the compositor did not come up";
    return false;
  }
  std::ifstream in(envFile);
  std::string wayland, display, xauthority, address;
  std::getline(in, wayland);
  std::getline(in, display);
  std::getline(in, xauthority);
  std::getline(in, address);
  if (wayland.empty() || display.empty() || address.empty()) {
    *error = "the compositor's session lacks a display or a bus";
    return false;
  }
  // As a GNOME Wayland session has them; the toolkit chooses for itself.
  // The socket by its whole path: a program under test may be given a
  // runtime folder of its own.
  if (wayland[0] != '/') wayland = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + wayland;
  ::setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
  ::setenv("DISPLAY", display.c_str(), 1);
  if (!xauthority.empty()) ::setenv("XAUTHORITY", xauthority.c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  ::setenv("XDG_SESSION_TYPE", "wayland", 1);
  ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);

  GError* e = nullptr;
  m->bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &e);
  if (m->bus == nullptr) {
    *error = std::string("no connection to the session bus: ") + (e != nullptr ? e->message : "");
    if (e != nullptr) g_error_free(e);
    return false;
  }
  // The compositor may still be taking its names on the bus.
  std::string last;
  WaitFor(
      [&] {
        GError* ce = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(m->bus, kBus, "/org/gnome/Mutter/RemoteDesktop", kBus,
                                                      "CreateSession", nullptr, G_VARIANT_TYPE("(o)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &ce);
        if (reply == nullptr) {
          last = ce != nullptr ? ce->message : "";
          if (ce != nullptr) g_error_free(ce);
          return false;
        }
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        m->session = path;
        g_variant_unref(reply);
        return true;
      },
      30000, [] { SleepMs(200); });
  if (m->session.empty()) {
    *error = "no remote-desktop session: " + last;
    return false;
  }
  GVariant* started = g_dbus_connection_call_sync(m->bus, kBus, m->session.c_str(), kSession, "Start", nullptr,
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &e);
  if (started == nullptr) {
    *error = std::string("the remote-desktop session did not start: ") + (e != nullptr ? e->message : "");
    if (e != nullptr) g_error_free(e);
    return false;
  }
  g_variant_unref(started);
  // The compositor's seat has no keyboard until the session's first key:
  // that key's press only makes it, and goes to nobody. A modifier, before
  // any program runs, so that every key later reaches the program.
  m->Keysym(KeysymOf("Shift_L"), true);
  m->Keysym(KeysymOf("Shift_L"), false);
  // The pointer to the top-left corner, where the monitor holds it.
  m->Call("NotifyPointerMotionRelative",
          g_variant_new("(dd)", -4.0 * m_options.width, -4.0 * m_options.height));
  m->px = m->py = 0;
  // Then to the bottom-right corner, away from where windows open.
  m->Move(m_options.width - 1, m_options.height - 1);
  m->thread = std::thread([this] { m->Run(); });
  m->thread.detach();
  return true;
}

WaylandDesktop::Pings WaylandDesktop::PingState() const {
  std::lock_guard<std::mutex> hold(m->pingLock);
  std::ifstream in(m->dir + "/mutter.log");
  in.seekg(static_cast<std::streamoff>(m->pingRead));
  std::string line;
  // Whole lines only: the compositor may be writing the last one.
  while (in.peek() != EOF && std::getline(in, line) && !in.eof()) {
    m->pingRead += line.size() + 1;
    const size_t at = line.find("PING: ");
    if (at == std::string::npos) continue;
    const std::string what = line.substr(at + 6);
    unsigned serial = 0;
    char window[64] = {};
    if (std::sscanf(what.c_str(), "Sending ping with serial %u to window %63s", &serial, window) == 2) {
      ++m->pings.sent;
    } else if (std::sscanf(what.c_str(), "Received a pong with serial %u", &serial) == 1) {
      m->missedSerials.erase(serial);  // answered, in time or late
    } else if (what.rfind("Matching ping found", 0) == 0) {
      m->missedSerials.clear();  // the program answers a later one: it reads its events again
    } else if (std::sscanf(what.c_str(), "Ping %u on window %63s timed out", &serial, window) == 2) {
      ++m->pings.missed;
      m->missedSerials.insert(serial);
    }
  }
  Pings now = m->pings;
  now.unanswered = !m->missedSerials.empty();
  return now;
}

std::string WaylandDesktop::CompositorLog() const {
  std::ifstream in(m->dir + "/mutter.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WaylandDesktop::Send(std::function<void()> op) {
  std::lock_guard<std::mutex> hold(m->lock);
  ++m->busy;
  m->queue.push_back(std::move(op));
  m->wake.notify_one();
}

bool WaylandDesktop::InputIdle() const {
  std::lock_guard<std::mutex> hold(m->lock);
  return m->busy == 0;
}

std::string WaylandDesktop::InputErrors() const {
  std::lock_guard<std::mutex> hold(m->lock);
  return m->errors;
}

void WaylandDesktop::MoveTo(int x, int y) {
  Send([this, x, y] { m->Move(x, y); });
}

void WaylandDesktop::ButtonDown(int button) {
  Send([this, button] { m->Button(button, true); });
}

void WaylandDesktop::ButtonUp(int button) {
  Send([this, button] { m->Button(button, false); });
}

void WaylandDesktop::Click(int x, int y, int button, int holdMs, int restMs) {
  Send([=, this] {
    m->Move(x, y);
    SleepMs(restMs);
    m->Button(button, true);
    SleepMs(holdMs);
    m->Button(button, false);
  });
}

void WaylandDesktop::Wheel(int notches) {
  // Discrete steps count downwards (towards the user).
  Send([this, notches] { m->Call("NotifyPointerAxisDiscrete", g_variant_new("(ui)", 0u, -notches)); });
}

void WaylandDesktop::Key(const std::string& combo, int holdMs) {
  std::vector<uint32_t> syms;
  for (const std::string& name : Split(combo, '+')) syms.push_back(KeysymOf(name));
  Send([this, syms, holdMs] {
    for (uint32_t s : syms) m->Keysym(s, true);
    SleepMs(holdMs);
    for (auto it = syms.rbegin(); it != syms.rend(); ++it) m->Keysym(*it, false);
  });
}

void WaylandDesktop::Pause(int ms) {
  Send([ms] { SleepMs(ms); });
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& step) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (step) {
      step();
    } else {
      SleepMs(10);
    }
  }
}

}  // namespace wldesk
