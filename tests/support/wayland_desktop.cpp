#include "tests/support/wayland_desktop.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <gdk/gdk.h>
#include <gio/gio.h>
#include <linux/input-event-codes.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/patience.h"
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

// ---- whether a new session answers ----------------------------------------------

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(std::min<int64_t>(left, 1 << 30)) : 0;
}

// A connection to a listening socket, not blocking; -1 when none is made by
// the deadline (a listener whose queue is full refuses for the moment).
int ConnectUnix(const std::string& path, Clock::time_point deadline, std::string* why) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    *why = "the socket's path is too long: " + path;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      *why = std::string("no socket: ") + std::strerror(errno);
      return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    const int error = errno;
    ::close(fd);
    if (error != EAGAIN || MsLeft(deadline) == 0) {
      *why = "no connection to " + path + ": " + std::strerror(error);
      return -1;
    }
    SleepMs(50);
  }
}

// Whether the Wayland compositor at `path` answers a round trip by the deadline.
bool WaylandAnswers(const std::string& path, Clock::time_point deadline, std::string* why) {
  const int fd = ConnectUnix(path, deadline, why);
  if (fd < 0) return false;
  wl_display* display = wl_display_connect_to_fd(fd);
  if (display == nullptr) {
    ::close(fd);
    *why = "no Wayland connection on " + path;
    return false;
  }
  bool done = false;
  static const wl_callback_listener kDone = {
      [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback* sync = wl_display_sync(display);
  wl_callback_add_listener(sync, &kDone, &done);
  bool broken = false;
  while (!done && !broken) {
    while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      broken = true;
      break;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, MsLeft(deadline)) <= 0) {
      wl_display_cancel_read(display);
      break;
    }
    broken = wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0;
  }
  if (!done) {
    *why = broken ? "the compositor broke the connection" : "the compositor took the connection and never answered";
  }
  wl_callback_destroy(sync);
  wl_display_disconnect(display);
  return done;
}

// The processes of a process group: pid and name.
std::vector<std::pair<pid_t, std::string>> GroupProcesses(pid_t group) {
  std::vector<std::pair<pid_t, std::string>> out;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return out;
  while (dirent* e = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    long parent = 0, pgrp = 0;
    rest >> state >> parent >> pgrp;
    if (pgrp == group) out.emplace_back(pid, stat.substr(open + 1, close - open - 1));
  }
  ::closedir(proc);
  return out;
}

// A process's state and the processor time it has had (clock ticks).
struct Times {
  char state = '?';
  long long ticks = 0;
};
Times TimesOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  Times t;
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return t;
  std::istringstream rest(stat.substr(close + 2));
  std::vector<std::string> fields;  // from the third on: state ... user time (14th), system time (15th)
  for (std::string f; fields.size() < 13 && rest >> f;) fields.push_back(f);
  if (fields.size() < 13) return t;
  t.state = fields[0][0];
  t.ticks = std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
  return t;
}

// What the processes of a session that did not answer were doing, for the
// record: state, processor time over a second, and their threads' stacks
// where a debugger is at hand.
std::string WhatTheyDid(pid_t group, bool stacks) {
  std::ostringstream out;
  const auto processes = GroupProcesses(group);
  std::vector<long long> before;
  for (const auto& p : processes) before.push_back(TimesOf(p.first).ticks);
  SleepMs(1000);
  const long ticks = std::max(::sysconf(_SC_CLK_TCK), 1L);
  for (size_t i = 0; i < processes.size(); ++i) {
    const Times now = TimesOf(processes[i].first);
    std::ifstream wchan("/proc/" + std::to_string(processes[i].first) + "/wchan");
    std::string waits;
    std::getline(wchan, waits);
    out << processes[i].second << " " << processes[i].first << ": state " << now.state << ", "
        << (now.ticks - before[i]) * 100 / ticks << "% of a core over a second, waiting in "
        << (waits.empty() || waits == "0" ? "-" : waits) << "\n";
  }
  if (!stacks || !OnPath("gdb")) return out.str();
  for (const auto& p : processes) {
    if (p.second != "Xwayland" && p.second != "mutter" && p.second != "sway") continue;
    const std::string pid = std::to_string(p.first);
    gchar* argv[] = {const_cast<gchar*>("timeout"), const_cast<gchar*>("60"), const_cast<gchar*>("gdb"),
                     const_cast<gchar*>("-batch"), const_cast<gchar*>("-p"), const_cast<gchar*>(pid.c_str()),
                     const_cast<gchar*>("-ex"), const_cast<gchar*>("thread apply all bt"), nullptr};
    gchar* said = nullptr;
    if (g_spawn_sync(nullptr, argv, nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, &said, nullptr, nullptr, nullptr)) {
      out << "---- " << p.second << " " << pid << "\n" << (said != nullptr ? said : "") << "\n";
    }
    g_free(said);
  }
  return out.str();
}

// ---- the tiling session's own pieces -------------------------------------------

// The virtual input devices the compositor offers its clients (wlroots'
// virtual pointer, the virtual keyboard), described here as the protocols
// define them: requests only, in their order.
const wl_interface* kNoTypes[6] = {};
extern const wl_interface kVirtualPointer;
extern const wl_interface kVirtualKeyboard;
const wl_interface* kPointerCreateTypes[2] = {&wl_seat_interface, &kVirtualPointer};
const wl_interface* kKeyboardCreateTypes[2] = {&wl_seat_interface, &kVirtualKeyboard};
const wl_message kVirtualPointerRequests[] = {
    {"motion", "uff", kNoTypes},      {"motion_absolute", "uuuuu", kNoTypes}, {"button", "uuu", kNoTypes},
    {"axis", "uuf", kNoTypes},        {"frame", "", kNoTypes},                {"axis_source", "u", kNoTypes},
    {"axis_stop", "uu", kNoTypes},    {"axis_discrete", "uufi", kNoTypes},    {"destroy", "", kNoTypes}};
const wl_interface kVirtualPointer = {"zwlr_virtual_pointer_v1", 1, 9, kVirtualPointerRequests, 0, nullptr};
const wl_message kPointerManagerRequests[] = {{"create_virtual_pointer", "?on", kPointerCreateTypes},
                                              {"destroy", "", kNoTypes}};
const wl_interface kPointerManager = {"zwlr_virtual_pointer_manager_v1", 1, 2, kPointerManagerRequests, 0, nullptr};
const wl_message kVirtualKeyboardRequests[] = {
    {"keymap", "uhu", kNoTypes}, {"key", "uuu", kNoTypes}, {"modifiers", "uuuu", kNoTypes}, {"destroy", "", kNoTypes}};
const wl_interface kVirtualKeyboard = {"zwp_virtual_keyboard_v1", 1, 4, kVirtualKeyboardRequests, 0, nullptr};
const wl_message kKeyboardManagerRequests[] = {{"create_virtual_keyboard", "on", kKeyboardCreateTypes}};
const wl_interface kKeyboardManager = {"zwp_virtual_keyboard_manager_v1", 1, 1, kKeyboardManagerRequests, 0, nullptr};
enum : uint32_t { kPointerMotionAbsolute = 1, kPointerButton = 2, kPointerFrame = 4, kPointerAxisSource = 5,
                  kPointerAxisDiscrete = 7 };
enum : uint32_t { kKeyboardKeymap = 0, kKeyboardKey = 1, kKeyboardModifiers = 2 };

// A JSON value, as far as the compositor's answers need one.
struct Json {
  double number = 0;
  std::string text;
  std::vector<Json> items;
  // An object's members: names and values side by side (a pair would
  // hold the type before it is complete).
  std::vector<std::string> names;
  std::vector<Json> values;
  const Json* Get(const std::string& key) const {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == key) return &values[i];
    }
    return nullptr;
  }
  double Num(const std::string& key) const {
    const Json* v = Get(key);
    return v != nullptr ? v->number : 0;
  }
  std::string Str(const std::string& key) const {
    const Json* v = Get(key);
    return v != nullptr ? v->text : "";
  }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : m_s(text) {}
  bool Read(Json* out) {
    Space();
    if (m_at >= m_s.size()) return false;
    const char c = m_s[m_at];
    if (c == '{') {
        ++m_at;
      Space();
      if (Peek('}')) return true;
      for (;;) {
        Json key, value;
        Space();
        if (!String(&key.text) || (Space(), !Peek(':')) || !Read(&value)) return false;
        out->names.push_back(key.text);
        out->values.push_back(std::move(value));
        Space();
        if (Peek(',')) continue;
        return Peek('}');
      }
    }
    if (c == '[') {
        ++m_at;
      Space();
      if (Peek(']')) return true;
      for (;;) {
        Json value;
        if (!Read(&value)) return false;
        out->items.push_back(std::move(value));
        Space();
        if (Peek(',')) continue;
        return Peek(']');
      }
    }
    if (c == '"') {
        return String(&out->text);
    }
    if (m_s.compare(m_at, 4, "true") == 0 || m_s.compare(m_at, 5, "false") == 0) {
        out->number = m_s[m_at] == 't' ? 1 : 0;
      m_at += m_s[m_at] == 't' ? 4 : 5;
      return true;
    }
    if (m_s.compare(m_at, 4, "null") == 0) {
      m_at += 4;
      return true;
    }
    char* end = nullptr;
      out->number = std::strtod(m_s.c_str() + m_at, &end);
    if (end == m_s.c_str() + m_at) return false;
    m_at = static_cast<size_t>(end - m_s.c_str());
    return true;
  }

 private:
  void Space() {
    while (m_at < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[m_at]))) ++m_at;
  }
  bool Peek(char c) {
    if (m_at < m_s.size() && m_s[m_at] == c) {
      ++m_at;
      return true;
    }
    return false;
  }
  // Escapes other than the simple ones stay as they are (titles are compared whole).
  bool String(std::string* out) {
    if (!Peek('"')) return false;
    while (m_at < m_s.size() && m_s[m_at] != '"') {
      if (m_s[m_at] == '\\' && m_at + 1 < m_s.size()) {
        const char e = m_s[++m_at];
        out->push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
        ++m_at;
        continue;
      }
      out->push_back(m_s[m_at++]);
    }
    return Peek('"');
  }
  const std::string& m_s;
  size_t m_at = 0;
};

// The compositor's IPC: a message of a type, its answer (JSON).
bool SwayIpc(const std::string& socketPath, uint32_t type, const std::string& payload, std::string* answer) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  std::string message = "i3-ipc";
  const uint32_t header[2] = {static_cast<uint32_t>(payload.size()), type};
  message.append(reinterpret_cast<const char*>(header), sizeof header);
  message += payload;
  auto all = [&](auto op, char* data, size_t size) {
    for (size_t done = 0; ok && done < size;) {
      const ssize_t n = op(fd, data + done, size - done);
      if (n <= 0) ok = false;
      done += n > 0 ? static_cast<size_t>(n) : 0;
    }
  };
  all([](int f, char* d, size_t n) { return ::write(f, d, n); }, message.data(), message.size());
  char head[14] = {};
  all([](int f, char* d, size_t n) { return ::read(f, d, n); }, head, sizeof head);
  uint32_t length = 0;
  std::memcpy(&length, head + 6, sizeof length);
  std::string body(ok ? length : 0, '\0');
  all([](int f, char* d, size_t n) { return ::read(f, d, n); }, body.data(), body.size());
  ::close(fd);
  if (ok && answer != nullptr) *answer = body;
  return ok;
}

// The windows of `pid` below `node`, each with the layout it has there.
void CollectLaidOut(const Json& node, int pid, bool floating, std::vector<LaidOut>* out, LaidOut* focused) {
  const Json* owner = node.Get("pid");
  if (owner != nullptr && static_cast<int>(owner->number) == pid && node.Get("window_rect") != nullptr) {
    const Json* rect = node.Get("rect");
    const Json* inner = node.Get("window_rect");
    LaidOut w;
    w.title = node.Str("name");
    w.x = static_cast<int>(rect->Num("x") + inner->Num("x"));
    w.y = static_cast<int>(rect->Num("y") + inner->Num("y"));
    w.width = static_cast<int>(inner->Num("width"));
    w.height = static_cast<int>(inner->Num("height"));
    w.fullscreen = node.Num("fullscreen_mode") != 0;
    w.floating = floating;
    w.focused = node.Get("focused") != nullptr && node.Get("focused")->number != 0;
    if (w.focused) {
      *focused = w;
    } else {
      out->push_back(w);
    }
  }
  for (const char* list : {"nodes", "floating_nodes"}) {
    if (const Json* kids = node.Get(list)) {
      for (const Json& kid : kids->items) {
        CollectLaidOut(kid, pid, floating || std::string(list) == "floating_nodes", out, focused);
      }
    }
  }
}

}  // namespace

Options OptionsFromEnvironment() {
  Options o;
  const char* compositor = std::getenv("PETALLAMP_WAYLAND_COMPOSITOR");
  if (compositor != nullptr && *compositor != 0) o.compositor = compositor;
  return o;
}

struct WaylandDesktop::Impl {
  int attempt = 1;             // of the process's tries at a session
  bool cannotRunHere = false;  // what failed is the machine's, not the session's: the test skips
  std::string dir;  // the session's own folder (log, environment)
  std::string logName = "mutter.log";  // the compositor's log in it
  pid_t pid = -1;   // dbus-run-session, leading the compositor's process group
  GDBusConnection* bus = nullptr;
  std::string session;     // the remote-desktop session's object path (the pointer's)
  std::string keySession;  // the keyboard's: one of its own, so that it can go and come alone
  int px = 0, py = 0;   // where the pointer was sent last

  std::thread thread;
  mutable std::mutex lock;
  std::condition_variable wake;
  // Input in order; a late one (the harness's own fault) waits for the next
  // or its time.
  struct Queued {
    std::function<void()> op;
    bool late = false;
    Clock::time_point until;
  };
  std::deque<Queued> queue;
  size_t busy = 0;
  size_t lateWaiting = 0;  // late input not gone out yet
  std::string errors;

  // The compositor's pings, read from its log as far as `pingRead`.
  mutable std::mutex pingLock;
  size_t pingRead = 0;
  std::set<unsigned> missedSerials;  // pings given up on and not answered since
  std::map<unsigned, size_t> sentAs;  // a ping's serial -> which one sent it was (1 the first)
  std::set<unsigned> outstanding;     // sent, neither answered nor given up on
  WaylandDesktop::Pings pings;

  // The tiling session: the compositor's IPC socket, and the harness's own
  // connection with its virtual pointer and keyboard.
  bool sway = false;
  bool seatless = false;  // weston, headless: no input devices, no seat
  std::string ipc;
  wl_display* display = nullptr;
  wl_seat* seat = nullptr;
  wl_proxy* pointerManager = nullptr;
  wl_proxy* keyboardManager = nullptr;
  wl_proxy* pointer = nullptr;
  wl_proxy* keyboard = nullptr;
  int width = 0, height = 0;
  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* keyState = nullptr;
  std::map<uint32_t, xkb_keycode_t> codes;  // keysym -> the key that types it unshifted
  std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();

  uint32_t Now() const {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - epoch).count());
  }
  // Every request sent and taken by the compositor; a broken connection is noted.
  void Sync() {
    if (wl_display_roundtrip(display) < 0) {
      std::lock_guard<std::mutex> hold(lock);
      errors += "the connection to the compositor broke\n";
    }
  }
  void SwayMove(int x, int y) {
    wl_proxy_marshal(pointer, kPointerMotionAbsolute, Now(), static_cast<uint32_t>(std::max(0, x)),
                     static_cast<uint32_t>(std::max(0, y)), static_cast<uint32_t>(width),
                     static_cast<uint32_t>(height));
    wl_proxy_marshal(pointer, kPointerFrame);
    Sync();
  }
  void SwayButton(int button, bool down) {
    wl_proxy_marshal(pointer, kPointerButton, Now(), static_cast<uint32_t>(EvdevButton(button)), down ? 1u : 0u);
    wl_proxy_marshal(pointer, kPointerFrame);
    Sync();
  }
  void SwayWheel(int notches) {
    // A wheel: notches of 15 (the distance the compositor gives one).
    wl_proxy_marshal(pointer, kPointerAxisSource, 0u);
    wl_proxy_marshal(pointer, kPointerAxisDiscrete, Now(), 0u, wl_fixed_from_int(-15 * notches), -notches);
    wl_proxy_marshal(pointer, kPointerFrame);
    Sync();
  }
  void SwayKey(uint32_t sym, bool down) {
    auto it = codes.find(sym);
    if (it == codes.end()) {
      std::lock_guard<std::mutex> hold(lock);
      errors += "no key types keysym " + std::to_string(sym) + "\n";
      return;
    }
    // The compositor takes the modifiers as the device tells them.
    xkb_state_update_key(keyState, it->second, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    wl_proxy_marshal(keyboard, kKeyboardKey, Now(), it->second - 8, down ? 1u : 0u);
    wl_proxy_marshal(keyboard, kKeyboardModifiers, xkb_state_serialize_mods(keyState, XKB_STATE_MODS_DEPRESSED),
                     xkb_state_serialize_mods(keyState, XKB_STATE_MODS_LATCHED),
                     xkb_state_serialize_mods(keyState, XKB_STATE_MODS_LOCKED),
                     xkb_state_serialize_layout(keyState, XKB_STATE_LAYOUT_EFFECTIVE));
    Sync();
  }

  // A call on the remote-desktop session; a refusal is noted. A compositor
  // starved of the processor for a while (a crowded machine) answers late:
  // the wait is a liveness limit, scaled as every other one.
  void Call(const char* method, GVariant* args) {
    CallOn(std::string(method).rfind("NotifyKeyboard", 0) == 0 ? keySession : session, method, args);
  }
  void CallOn(const std::string& on, const char* method, GVariant* args) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, kBus, on.c_str(), kSession, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE,
                                                  static_cast<gint>(test_support::PatienceMs(60000)), nullptr, &error);
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) {
      std::lock_guard<std::mutex> hold(lock);
      errors += std::string(method) + ": " + error->message + "\n";
      g_error_free(error);
    }
  }
  // A new remote-desktop session, started; its path, or empty with the
  // reason. The compositor may still be taking its names on the bus.
  std::string NewSession(int limitMs, std::string* error) {
    std::string path;
    std::string last;
    WaitFor(
        [&] {
          GError* ce = nullptr;
          GVariant* reply = g_dbus_connection_call_sync(bus, kBus, "/org/gnome/Mutter/RemoteDesktop", kBus,
                                                        "CreateSession", nullptr, G_VARIANT_TYPE("(o)"),
                                                        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &ce);
          if (reply == nullptr) {
            last = ce != nullptr ? ce->message : "";
            if (ce != nullptr) g_error_free(ce);
            return false;
          }
          const gchar* made = nullptr;
          g_variant_get(reply, "(&o)", &made);
          path = made;
          g_variant_unref(reply);
          return true;
        },
        limitMs, [] { SleepMs(200); });
    if (path.empty()) {
      *error = "no remote-desktop session: " + last;
      return "";
    }
    GError* e = nullptr;
    GVariant* started = g_dbus_connection_call_sync(bus, kBus, path.c_str(), kSession, "Start", nullptr, nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &e);
    if (started == nullptr) {
      *error = std::string("the remote-desktop session did not start: ") + (e != nullptr ? e->message : "");
      if (e != nullptr) g_error_free(e);
      return "";
    }
    g_variant_unref(started);
    return path;
  }
  // The seat has no keyboard until a session's first key: that key's press
  // only makes it, and goes to nobody. A modifier, so that the keys that
  // follow reach the window with the keyboard.
  void FirstKey() {
    Keysym(KeysymOf("Shift_L"), true);
    Keysym(KeysymOf("Shift_L"), false);
  }
  // A compositor without a seat takes no input.
  bool NoSeat() {
    if (!seatless) return false;
    std::lock_guard<std::mutex> hold(lock);
    errors += "input given where the compositor has no seat\n";
    return true;
  }
  void Move(int x, int y) {
    if (x == px && y == py) return;
    if (NoSeat()) return;
    if (sway) {
      SwayMove(x, y);
      px = x;
      py = y;
      return;
    }
    Call("NotifyPointerMotionRelative", g_variant_new("(dd)", double(x - px), double(y - py)));
    px = x;
    py = y;
  }
  void Button(int button, bool down) {
    if (NoSeat()) return;
    if (sway) return SwayButton(button, down);
    Call("NotifyPointerButton", g_variant_new("(ib)", EvdevButton(button), down ? TRUE : FALSE));
  }
  void Keysym(uint32_t sym, bool down) {
    if (NoSeat()) return;
    if (sway) return SwayKey(sym, down);
    Call("NotifyKeyboardKeysym", g_variant_new("(ub)", sym, down ? TRUE : FALSE));
  }

  // ---- a new session ------------------------------------------------------------
  // How long each part of a new session may take to come up or answer.
  int answerLimitMs = static_cast<int>(test_support::PatienceMs(60000));
  // The session's own folder, from a mkdtemp template.
  bool MakeFolder(std::string tmpl, std::string* error) {
    if (::mkdtemp(tmpl.data()) == nullptr) {
      *error = "no folder for the session";
      return false;
    }
    dir = tmpl;
    return true;
  }
  // The compositor has come up once it has written `file` (its session's
  // variables); it may end at start instead.
  bool Started(const std::string& file, std::string* error) {
    bool gone = false;
    const bool up = WaitFor(
        [&] {
          int status = 0;
          if (::waitpid(pid, &status, WNOHANG) == pid) gone = true;
          return gone || fs::exists(file);
        },
        answerLimitMs, [] { SleepMs(50); });
    if (up && !gone) return true;
    *error = gone ? "the compositor ended at start"
                  : "the compositor did not start its session within " + std::to_string(answerLimitMs / 1000) + " s";
    return false;
  }
  // Its X server (where it has one) answers the start of a connection, and
  // the compositor on its Wayland socket. The X server first: a compositor
  // whose X server is stalled may wait for it, and stop answering too.
  bool Answering(const std::string& wayland, const std::string& x, std::string* error) {
    std::string why;
    // An X server the harness stopped itself is known silent: a short wait shows it.
    const int xLimitMs = stoppedX ? static_cast<int>(test_support::PatienceMs(5000)) : answerLimitMs;
    if (!x.empty() && !XServerAnswers(x, xLimitMs, &why)) {
      *error = "its X server (XWayland) did not answer within " + std::to_string(xLimitMs / 1000) + " s: " + why;
      return false;
    }
    if (!WaylandAnswers(wayland, Clock::now() + std::chrono::milliseconds(answerLimitMs), &why)) {
      *error = "the compositor did not answer on its Wayland socket within " + std::to_string(answerLimitMs / 1000) +
               " s: " + why;
      return false;
    }
    return true;
  }
  // The harness's own fault: the session's X server stopped as it starts.
  bool stoppedX = false;
  void StopX() {
    stoppedX = true;
    WaitFor(
        [&] {
          for (const auto& [process, name] : GroupProcesses(pid)) {
            if (name == "Xwayland" && ::kill(process, SIGSTOP) == 0) return true;
          }
          return false;
        },
        answerLimitMs, [] { SleepMs(20); });
  }

  void Run() {
    for (;;) {
      std::function<void()> op;
      {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [this] { return !queue.empty(); });
        while (queue.front().late && queue.size() == 1 && Clock::now() < queue.front().until) {
          wake.wait_until(hold, queue.front().until);
        }
        if (queue.front().late) --lateWaiting;
        op = std::move(queue.front().op);
        queue.pop_front();
      }
      op();
      std::lock_guard<std::mutex> hold(lock);
      --busy;
    }
  }
};

WaylandDesktop::~WaylandDesktop() { delete m; }

WaylandDesktop::WaylandDesktop(const Options& options) : m_options(options), m(new Impl) {}

WaylandDesktop* WaylandDesktop::Start(const Options& options, std::string* whyNot, bool* skip) {
  if (g_desktop != nullptr) return g_desktop;
  if (skip != nullptr) *skip = true;
  const bool sway = options.compositor == "sway";
  const bool weston = options.compositor == "weston";
  if (!sway && !weston && options.compositor != "mutter") {
    if (whyNot != nullptr) *whyNot = "no compositor \"" + options.compositor + "\" here (mutter, sway or weston)";
    return nullptr;
  }
  const std::vector<const char*> programs = sway     ? std::vector<const char*>{"sway", "Xwayland"}
                                            : weston ? std::vector<const char*>{"weston"}
                                                     : std::vector<const char*>{"mutter", "dbus-run-session", "Xwayland"};
  for (const char* program : programs) {
    if (!OnPath(program)) {
      if (whyNot != nullptr) *whyNot = std::string(program) + " is not installed (scripts/deps.sh installs it)";
      return nullptr;
    }
  }
  // A session that does not come up is ended and started afresh, saying so;
  // the third that does not fails the test.
  constexpr int kAttempts = 3;
  std::string error, log;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    auto* desktop = new WaylandDesktop(options);
    desktop->m->attempt = attempt;
    error.clear();
    const bool up =
        sway ? desktop->LaunchSway(&error) : weston ? desktop->LaunchWeston(&error) : desktop->Launch(&error);
    if (up) {
      if (attempt > 1) {
        std::printf("[ session  ] the %s session came up at attempt %d of %d\n", options.compositor.c_str(), attempt,
                    kAttempts);
        std::fflush(stdout);
      }
      g_desktop = desktop;
      return desktop;
    }
    log = desktop->CompositorLog();
    if (desktop->m->cannotRunHere) {
      if (whyNot != nullptr) *whyNot = error + "\n" + log;
      desktop->End("");
      delete desktop;
      return nullptr;
    }
    std::printf("[ session  ] the %s session did not come up (attempt %d of %d): %s; %s\n", options.compositor.c_str(),
                attempt, kAttempts, error.c_str(), attempt < kAttempts ? "ended, started afresh" : "ended");
    std::fflush(stdout);
    desktop->End(error);
    delete desktop;
  }
  if (skip != nullptr) *skip = false;
  if (whyNot != nullptr) {
    *whyNot = "the " + options.compositor + " session did not come up in " + std::to_string(kAttempts) +
              " attempts; the last: " + error + "\nits log:\n" + log;
  }
  return nullptr;
}

// A session that did not come up: what its processes were doing goes to
// the artifacts (when it did not answer), then all of them end.
void WaylandDesktop::End(const std::string& why) {
  if (m->pid > 0) {
    if (!why.empty()) {
#ifdef PETALLAMP_ARTIFACT_DIR
      const fs::path kept = fs::path(PETALLAMP_ARTIFACT_DIR) / "wayland_sessions" /
                            (std::to_string(::getpid()) + "_attempt" + std::to_string(m->attempt) + ".txt");
      std::error_code ec;
      fs::create_directories(kept.parent_path(), ec);
      std::ofstream(kept) << why << "\n\n"
                          << WhatTheyDid(m->pid, !m->stoppedX) << "\n---- the compositor's log\n"
                          << CompositorLog();
      std::printf("[ session  ] what its processes did: %s\n", kept.c_str());
      std::fflush(stdout);
#endif
    }
    ::kill(-m->pid, SIGKILL);
    int status = 0;
    ::waitpid(m->pid, &status, 0);
    m->pid = -1;
  }
  if (m->bus != nullptr) {
    g_object_unref(m->bus);
    m->bus = nullptr;
  }
  if (m->display != nullptr) {
    wl_display_disconnect(m->display);
    m->display = nullptr;
  }
}

namespace {
// XWayland puts its socket in the system's X socket folder, which must be
// open to all (sticky) as a desktop session sets it up; an X server
// started by root may have left it narrower.
bool XSocketFolderOpen(std::string* error) {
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
  return true;
}
}  // namespace

bool WaylandDesktop::Launch(std::string* error) {
  if (!XSocketFolderOpen(error) || !m->MakeFolder(test_support::TestHome() + "/wayland_XXXXXX", error)) {
    m->cannotRunHere = true;
    return false;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == 0) {
    ::setenv("XDG_RUNTIME_DIR", m->dir.c_str(), 1);
    ::chmod(m->dir.c_str(), 0700);
  }
  const std::string envFile = m->dir + "/session.env";
  const std::string socket = "petallamp-wl-" + std::to_string(::getpid()) + "-" + std::to_string(m->attempt);
  // The compositor runs this once it is up: its session's variables go to a
  // file, and it lives as long as the test process does (the compositor,
  // then the bus, end with it, also when the test crashes).
  const std::string script =
      "printf '%s\\n' \"$WAYLAND_DISPLAY\" \"$DISPLAY\" \"$XAUTHORITY\" \"$DBUS_SESSION_BUS_ADDRESS\" > \"$0.tmp\" && "
      "mv \"$0.tmp\" \"$0\"; while kill -0 \"$1\" 2>/dev/null; do sleep 1; done";
  const std::string size = std::to_string(m_options.width) + "x" + std::to_string(m_options.height);
  const std::string parent = std::to_string(::getpid());
  // The session bus as the system's session config sets it up, but with its
  // socket in the session's folder: a session that is ended by a kill (one
  // that never came up) leaves no socket in /tmp.
  const std::string busConfig = m->dir + "/session-bus.conf";
  std::ofstream(busConfig)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n  <type>session</type>\n  <keep_umask/>\n  <listen>unix:dir="
      << m->dir
      << "</listen>\n  <auth>EXTERNAL</auth>\n  <standard_session_servicedirs/>\n"
         "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
  std::vector<std::string> args = {"dbus-run-session", "--config-file=" + busConfig,
                                   "--", "mutter", "--headless", "--wayland",
                                   "--virtual-monitor", size, "--wayland-display", socket,
                                   "--", "sh", "-c", script, envFile, parent};
  const std::string log = m->dir + "/mutter.log";
  // Keys do not repeat: a hand's key held longer than it asked (a call to a
  // busy compositor answered late) must not type it again, as a toggle
  // pressed twice would undo itself. The compositor's settings come from a
  // file of the session's own.
  std::error_code made;
  fs::create_directories(m->dir + "/glib-2.0/settings", made);
  std::ofstream(m->dir + "/glib-2.0/settings/keyfile") << "[org/gnome/desktop/peripherals/keyboard]\nrepeat=false\n";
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
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("XDG_CONFIG_HOME", m->dir.c_str(), 1);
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
  if (!m->Started(envFile, error)) return false;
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
  if (m_options.stopXAttempts >= m->attempt) m->StopX();
  if (!m->Answering(wayland, display, error)) return false;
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
  m->session = m->NewSession(30000, error);
  if (m->session.empty()) return false;
  m->keySession = m->NewSession(30000, error);
  if (m->keySession.empty()) return false;
  // Before any program runs, so that every key later reaches the program.
  m->FirstKey();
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

namespace {

struct Registry {
  wl_seat* seat = nullptr;
  wl_proxy* pointerManager = nullptr;
  wl_proxy* keyboardManager = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* r = static_cast<Registry*>(data);
  const std::string what = interface;
  if (what == "wl_seat" && r->seat == nullptr) {
    r->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (what == kPointerManager.name) {
    r->pointerManager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kPointerManager, 1));
  } else if (what == kKeyboardManager.name) {
    r->keyboardManager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kKeyboardManager, 1));
  }
}
void OnGlobalGone(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {&OnGlobal, &OnGlobalGone};

// Runs `work` in a child process under the compositor's account; its exit
// status, or -1 when it has not ended within `limitMs` (it is ended then).
int AsUser(uid_t uid, gid_t gid, int limitMs, const std::function<int()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::getuid() != uid && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
    ::_exit(work());
  }
  if (pid < 0) return -1;
  int status = 0;
  if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limitMs, [] { SleepMs(20); })) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An X server compiles its keymap into /tmp/server-<display>.xkm, in place
// of the file it finds there. One that a root X server left (its session
// ended as it started) cannot be replaced by another account in the sticky
// /tmp, and an XWayland of that account would then exit as it starts, on
// whichever display it takes next: such files are handed to the account.
void HandKeymapFilesTo(uid_t uid, gid_t gid) {
  DIR* tmp = ::opendir("/tmp");
  if (tmp == nullptr) return;
  while (const dirent* e = ::readdir(tmp)) {
    const std::string name = e->d_name;
    if (name.rfind("server-", 0) != 0 || name.size() < 4 || name.compare(name.size() - 4, 4, ".xkm") != 0) continue;
    struct stat st {};
    if (::fstatat(::dirfd(tmp), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid != uid) {
      ::fchownat(::dirfd(tmp), e->d_name, uid, gid, AT_SYMLINK_NOFOLLOW);
    }
  }
  ::closedir(tmp);
}

}  // namespace

// The compositor refuses to run as root: under root it runs as "nobody", and
// the test (root) is let in to its XWayland by that account.
bool WaylandDesktop::LaunchSway(std::string* error) {
  m->sway = true;
  m->cannotRunHere = true;  // until the compositor starts
  if (!XSocketFolderOpen(error)) return false;
  m->logName = "sway.log";
  m->width = m_options.width;
  m->height = m_options.height;
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  if (uid == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
      *error = "no account \"nobody\" to run the compositor as (it refuses root)";
      return false;
    }
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
  }
  // A folder the compositor's account can reach, gone with the process.
  if (!m->MakeFolder("/tmp/petallamp-sway-XXXXXX", error)) return false;
  ::chmod(m->dir.c_str(), 0755);
  static std::vector<std::string> removeAtExit;
  removeAtExit.push_back(m->dir);
  if (removeAtExit.size() == 1) {
    std::atexit([] {
      std::error_code ec;
      for (const std::string& folder : removeAtExit) fs::remove_all(folder, ec);
    });
  }
  const std::string runtime = m->dir + "/runtime";
  const std::string ours = m->dir + "/client";
  ::mkdir(runtime.c_str(), 0700);
  ::mkdir(ours.c_str(), 0700);
  if (::chown(runtime.c_str(), uid, gid) != 0) {
    *error = "the compositor's runtime folder cannot be handed to its account";
    return false;
  }
  const std::string envFile = runtime + "/session.env";
  {
    // Once up it tells its session's variables, and it ends with the test.
    std::ofstream started(m->dir + "/started.sh");
    started << "printf '%s\\n' \"$WAYLAND_DISPLAY\" \"$DISPLAY\" \"$SWAYSOCK\" > " << envFile << ".tmp && mv "
            << envFile << ".tmp " << envFile << "\n"
            << "while [ -e /proc/$1 ]; do sleep 1; done\nswaymsg exit\n";
    std::ofstream config(m->dir + "/config");
    config << "output HEADLESS-1 resolution " << m_options.width << "x" << m_options.height << " position 0 0\n"
           << "xwayland enable\n"
           << "exec sh " << m->dir << "/started.sh " << ::getpid() << "\n";
  }
  ::chmod((m->dir + "/started.sh").c_str(), 0644);
  ::chmod((m->dir + "/config").c_str(), 0644);
  if (uid != ::geteuid()) HandKeymapFilesTo(uid, gid);
  const std::string log = m->dir + "/" + m->logName;
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const std::string config = m->dir + "/config";
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY", "GDK_BACKEND",
                             "SWAYSOCK", "I3SOCK"}) {
      ::unsetenv(name);
    }
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("HOME", m->dir.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", m->dir.c_str(), 1);
    ::setenv("WLR_BACKENDS", "headless", 1);
    ::setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
    ::setenv("WLR_RENDERER", "pixman", 1);
    if (::getuid() != uid && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
    // Ends with the test, also when the test crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(0);
    ::execlp("sway", "sway", "-c", config.c_str(), nullptr);
    ::_exit(127);
  }
  if (out >= 0) ::close(out);
  if (pid < 0) {
    *error = "could not start the compositor";
    return false;
  }
  m->pid = pid;
  m->cannotRunHere = false;
  if (!m->Started(envFile, error)) return false;
  std::ifstream in(envFile);
  std::string wayland, display;
  std::getline(in, wayland);
  std::getline(in, display);
  std::getline(in, m->ipc);
  if (wayland.empty() || display.empty() || m->ipc.empty()) {
    *error = "the compositor's session lacks a display or its IPC";
    return false;
  }
  if (wayland[0] != '/') wayland = runtime + "/" + wayland;
  // Its X server starts with the first connection, this check's.
  if (!m->Answering(wayland, display, error)) return false;
  // Let this process's account in to the compositor's XWayland (which lets
  // in its own account only); the first client starts it.
  if (uid != ::geteuid()) {
    const passwd* me = ::getpwuid(::geteuid());
    const std::string name = me != nullptr ? me->pw_name : "root";
    const int status = AsUser(uid, gid, m->answerLimitMs, [&] {
      for (int tries = 0; tries < 600; ++tries) {
        if (Display* d = XOpenDisplay(display.c_str())) {
          XServerInterpretedAddress who;
          std::string type = "localuser", value = name;
          who.type = type.data();
          who.typelength = static_cast<int>(type.size());
          who.value = value.data();
          who.valuelength = static_cast<int>(value.size());
          XHostAddress host;
          host.family = FamilyServerInterpreted;
          host.length = sizeof who;
          host.address = reinterpret_cast<char*>(&who);
          XAddHost(d, &host);
          XSync(d, False);
          XCloseDisplay(d);
          return 0;
        }
        SleepMs(100);
      }
      return 1;
    });
    if (status != 0) {
      *error = "the compositor's XWayland did not let this account in";
      return false;
    }
  }
  ::setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("SWAYSOCK", m->ipc.c_str(), 1);
  ::setenv("XDG_SESSION_TYPE", "wayland", 1);
  ::setenv("XDG_CURRENT_DESKTOP", "sway", 1);
  const char* runtimeNow = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeNow == nullptr || *runtimeNow == 0) ::setenv("XDG_RUNTIME_DIR", ours.c_str(), 1);

  // The harness's own client: a virtual pointer and keyboard on the seat.
  m->display = wl_display_connect(wayland.c_str());
  if (m->display == nullptr) {
    *error = "no connection to the compositor at " + wayland;
    return false;
  }
  Registry found;
  wl_registry* registry = wl_display_get_registry(m->display);
  wl_registry_add_listener(registry, &kRegistryListener, &found);
  wl_display_roundtrip(m->display);
  if (found.seat == nullptr || found.pointerManager == nullptr || found.keyboardManager == nullptr) {
    *error = "the compositor offers no seat, virtual pointer or virtual keyboard";
    return false;
  }
  m->seat = found.seat;
  m->pointerManager = found.pointerManager;
  m->keyboardManager = found.keyboardManager;
  m->pointer = wl_proxy_marshal_constructor(m->pointerManager, 0, &kVirtualPointer, m->seat, nullptr);
  m->keyboard = wl_proxy_marshal_constructor(m->keyboardManager, 0, &kVirtualKeyboard, m->seat, nullptr);
  m->xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  m->keymap = m->xkb != nullptr ? xkb_keymap_new_from_names(m->xkb, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
  if (m->keymap == nullptr) {
    *error = "no keyboard map (xkbcommon)";
    return false;
  }
  m->keyState = xkb_state_new(m->keymap);
  for (xkb_keycode_t code = xkb_keymap_max_keycode(m->keymap); code >= xkb_keymap_min_keycode(m->keymap) && code > 8;
       --code) {
    const xkb_keysym_t* syms = nullptr;
    const int n = xkb_keymap_key_get_syms_by_level(m->keymap, code, 0, 0, &syms);
    for (int i = 0; i < n; ++i) m->codes[syms[i]] = code;  // the lowest code wins
  }
  char* text = xkb_keymap_get_as_string(m->keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  const size_t size = std::strlen(text) + 1;
  const int fd = ::memfd_create("petallamp-keymap", MFD_CLOEXEC);
  const bool written = fd >= 0 && ::write(fd, text, size) == static_cast<ssize_t>(size);
  std::free(text);
  if (!written) {
    *error = "no keyboard map to hand over";
    return false;
  }
  wl_proxy_marshal(m->keyboard, kKeyboardKeymap, 1u /* xkb v1 */, fd, static_cast<uint32_t>(size));
  ::close(fd);
  if (wl_display_roundtrip(m->display) < 0) {
    *error = "the compositor refused the virtual devices";
    return false;
  }
  // The pointer to the bottom-right corner, away from the middle.
  m->Move(m_options.width - 1, m_options.height - 1);
  m->thread = std::thread([this] { m->Run(); });
  m->thread.detach();
  return true;
}

// A compositor without a seat: headless, without input devices and without
// X. Nothing can be given to a program there; it shows what a program does
// where it finds no keyboard and no pointer.
bool WaylandDesktop::LaunchWeston(std::string* error) {
  m->seatless = true;
  m->logName = "weston.log";
  if (!m->MakeFolder(test_support::TestHome() + "/weston_XXXXXX", error)) {
    m->cannotRunHere = true;
    return false;
  }
  ::chmod(m->dir.c_str(), 0700);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string runtimeDir = runtime != nullptr && *runtime != 0 ? runtime : m->dir;
  if (runtime == nullptr || *runtime == 0) ::setenv("XDG_RUNTIME_DIR", m->dir.c_str(), 1);
  const std::string socket = "petallamp-weston-" + std::to_string(::getpid()) + "-" + std::to_string(m->attempt);
  const std::string log = m->dir + "/" + m->logName;
  const pid_t parent = ::getpid();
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
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND"}) ::unsetenv(name);
    ::setenv("XDG_CONFIG_HOME", m->dir.c_str(), 1);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(0);
    const std::string width = "--width=" + std::to_string(m_options.width);
    const std::string height = "--height=" + std::to_string(m_options.height);
    const std::string named = "--socket=" + socket;
    ::execlp("weston", "weston", "--backend=headless-backend.so", named.c_str(), width.c_str(), height.c_str(),
             "--idle-time=0", nullptr);
    ::_exit(127);
  }
  if (pid < 0) {
    *error = "could not start the compositor";
    return false;
  }
  m->pid = pid;
  const std::string path = runtimeDir + "/" + socket;
  if (!m->Started(path, error) || !m->Answering(path, "", error)) return false;
  // A Wayland session without X: the program chooses for itself.
  ::setenv("WAYLAND_DISPLAY", path.c_str(), 1);
  ::unsetenv("DISPLAY");
  ::setenv("XDG_SESSION_TYPE", "wayland", 1);
  m->thread = std::thread([this] { m->Run(); });
  m->thread.detach();
  return true;
}

std::vector<LaidOut> WaylandDesktop::Windows(int pid) const {
  std::vector<LaidOut> out;
  std::string tree;
  if (!m->sway || !SwayIpc(m->ipc, 4 /* GET_TREE */, "", &tree)) return out;
  Json root;
  if (!JsonReader(tree).Read(&root)) return out;
  LaidOut focused;
  focused.width = -1;
  CollectLaidOut(root, pid, false, &out, &focused);
  if (focused.width >= 0) out.push_back(focused);
  return out;
}

bool WaylandDesktop::Command(const std::string& command, std::string* answer) const {
  std::string reply;
  if (!m->sway || !SwayIpc(m->ipc, 0 /* RUN_COMMAND */, command, &reply)) return false;
  if (answer != nullptr) *answer = reply;
  Json results;
  if (!JsonReader(reply).Read(&results) || results.items.empty()) return false;
  for (const Json& r : results.items) {
    const Json* success = r.Get("success");
    if (success == nullptr || success->number == 0) return false;
  }
  return true;
}

bool WaylandDesktop::SaveScreen(const std::string& path, std::string* why) const {
  if (!m->sway || !OnPath("grim")) {
    if (why != nullptr) *why = "no tiling session or no grim";
    return false;
  }
  gchar* argv[] = {const_cast<gchar*>("grim"), const_cast<gchar*>(path.c_str()), nullptr};
  gchar* said = nullptr;
  gint status = 0;
  GError* e = nullptr;
  const bool ran = g_spawn_sync(nullptr, argv, nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                                nullptr, nullptr, &said, &status, &e);
  GError* exit = nullptr;
  const bool ok = ran && g_spawn_check_wait_status(status, &exit);
  if (!ok && why != nullptr) {
    *why = std::string("grim ") + (!ran ? std::string("did not run: ") + (e != nullptr ? e->message : "")
                                        : std::string(exit != nullptr ? exit->message : "failed")) +
           (said != nullptr && *said != 0 ? std::string(": ") + said : std::string());
    while (!why->empty() && why->back() == '\n') why->pop_back();
  }
  if (e != nullptr) g_error_free(e);
  if (exit != nullptr) g_error_free(exit);
  g_free(said);
  return ok;
}

std::string WaylandDesktop::Tree() const {
  std::string tree;
  if (!m->sway || !SwayIpc(m->ipc, 4 /* GET_TREE */, "", &tree)) return "";
  return tree;
}

WaylandDesktop::Pings WaylandDesktop::PingState() const {
  std::lock_guard<std::mutex> hold(m->pingLock);
  std::ifstream in(m->dir + "/" + m->logName);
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
      m->sentAs[serial] = ++m->pings.sent;
      m->outstanding.insert(serial);
    } else if (std::sscanf(what.c_str(), "Received a pong with serial %u", &serial) == 1) {
      m->missedSerials.erase(serial);  // answered, in time or late
      m->outstanding.erase(serial);
    } else if (what.rfind("Matching ping found", 0) == 0) {
      m->missedSerials.clear();  // the program answers a later one: it reads its events again
    } else if (std::sscanf(what.c_str(), "Ping %u on window %63s timed out", &serial, window) == 2) {
      ++m->pings.missed;
      m->missedSerials.insert(serial);
      m->outstanding.erase(serial);
      m->pings.lastMissed = std::max(m->pings.lastMissed, m->sentAs[serial]);
      m->pings.missedSent.push_back(m->sentAs[serial]);
    }
  }
  Pings now = m->pings;
  now.unanswered = !m->missedSerials.empty();
  now.outstanding = m->outstanding.size();
  return now;
}

std::string WaylandDesktop::CompositorLog() const {
  std::ifstream in(m->dir + "/" + m->logName);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WaylandDesktop::Send(std::function<void()> op, int lateMs) {
  std::lock_guard<std::mutex> hold(m->lock);
  ++m->busy;
  m->queue.push_back(Impl::Queued{std::move(op), lateMs >= 0, Clock::now() + std::chrono::milliseconds(lateMs)});
  if (lateMs >= 0) ++m->lateWaiting;
  m->wake.notify_one();
}

bool WaylandDesktop::InputIdle() const {
  std::lock_guard<std::mutex> hold(m->lock);
  return m->busy == m->lateWaiting;
}

std::string WaylandDesktop::InputErrors() const {
  std::lock_guard<std::mutex> hold(m->lock);
  return m->errors;
}

void WaylandDesktop::MoveTo(int x, int y) {
  Send([this, x, y] { m->Move(x, y); });
}

void WaylandDesktop::MoveBy(int dx, int dy) {
  Send([this, dx, dy] { m->Move(m->px + dx, m->py + dy); });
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
  if (m->sway) {
    Send([this, notches] { m->SwayWheel(notches); });
    return;
  }
  // Discrete steps count downwards (towards the user).
  Send([this, notches] { m->Call("NotifyPointerAxisDiscrete", g_variant_new("(ui)", 0u, -notches)); });
}

void WaylandDesktop::Key(const std::string& combo, int holdMs) { SendKey(combo, holdMs, -1); }

void WaylandDesktop::SendKey(const std::string& combo, int holdMs, int lateMs) {
  std::vector<uint32_t> syms;
  for (const std::string& name : Split(combo, '+')) syms.push_back(KeysymOf(name));
  Send([this, syms, holdMs] {
    for (uint32_t s : syms) m->Keysym(s, true);
    SleepMs(holdMs);
    for (auto it = syms.rbegin(); it != syms.rend(); ++it) m->Keysym(*it, false);
  }, lateMs);
}

void WaylandDesktop::LateKey(const std::string& combo, int lateMs, int holdMs) { SendKey(combo, holdMs, lateMs); }

void WaylandDesktop::ReplugKeyboard() {
  Send([this] {
    if (m->NoSeat()) return;
    if (m->sway) {
      std::lock_guard<std::mutex> hold(m->lock);
      m->errors += "a keyboard plugged in again is a GNOME session's\n";
      return;
    }
    m->CallOn(m->keySession, "Stop", nullptr);
    std::string error;
    m->keySession = m->NewSession(static_cast<int>(test_support::PatienceMs(60000)), &error);
    if (m->keySession.empty()) {
      std::lock_guard<std::mutex> hold(m->lock);
      m->errors += "the keyboard did not come back: " + error + "\n";
      return;
    }
    m->FirstKey();
  });
}

void WaylandDesktop::Pause(int ms) {
  Send([ms] { SleepMs(ms); });
}

bool XServerAnswers(const std::string& display, int limitMs, std::string* why) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  // ":N" or ":N.S", served on this machine.
  const size_t colon = display.rfind(':');
  const std::string host = colon != std::string::npos ? display.substr(0, colon) : "";
  if (colon == std::string::npos || !(host.empty() || host == "unix") || colon + 1 >= display.size()) {
    *why = "not a display of this machine: \"" + display + "\"";
    return false;
  }
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(std::atoi(display.c_str() + colon + 1));
  const int fd = ConnectUnix(path, deadline, why);
  if (fd < 0) return false;
  // The start of a connection, little-endian, protocol 11.0, no authorisation:
  // the server answers it with its setup, or a refusal, at once.
  const unsigned char hello[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  bool answered = false;
  std::string what = "the X server took the connection and never answered";
  if (::send(fd, hello, sizeof hello, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof hello)) {
    what = std::string("the X server took no request: ") + std::strerror(errno);
  } else {
    pollfd p{fd, POLLIN, 0};
    unsigned char status = 0;
    if (::poll(&p, 1, MsLeft(deadline)) > 0) {
      const ssize_t n = ::recv(fd, &status, 1, 0);
      answered = n == 1;
      if (n == 0) what = "the X server closed the connection without an answer";
    }
  }
  ::close(fd);
  if (!answered) *why = what + " (" + display + ")";
  return answered;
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
