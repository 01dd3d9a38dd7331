/*
 * Collects debug payloads from a Unix-domain socket and hands each to one window as a copy-data
 * message, all through one process-wide LinkState. OpenDebugLink makes the listening socket,
 * PollDebugLink accepts and reads it without blocking, and SendDebugPayload is the sending side. A
 * payload is complete when its sender shuts down writing, so the reader sees end of stream.
 * Deliver registers the payload under a fresh id that GetCopyData resolves only while SendMessage
 * runs. Injected payloads join each poll whether or not the link is open.
 */
#include "platform/debug_link.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/window.h"

namespace platform {
namespace {

// At this many open connections, a newly accepted one closes the connection that has been silent
// longest.
constexpr size_t kMaxConnections = 8;
// A connection that sends nothing for this long is closed: a sender writes
// its payload at once, and silent ones must not fill the table.
constexpr uint32_t kIdleMs = 5000;

// Bytes gather in data until the sender closes; once tooLong is set, data stays empty and later
// bytes are thrown away, so nothing is delivered.
struct Connection {
  int fd = -1;
  std::string data;
  bool tooLong = false;
  uint32_t lastActive = 0;  // clock reading of the last bytes (or the accept)
};

// listenFd is -1 while closed; dispatching holds an entry only for the duration of one Deliver
// call.
struct LinkState {
  int listenFd = -1;
  HWND target = 0;
  std::string path;
  std::vector<Connection> connections;
  std::deque<std::string> injected;
  std::map<LPARAM, COPYDATASTRUCT> dispatching;
  LPARAM nextId = 1;
};

LinkState& State() {
  static LinkState state;
  return state;
}

// Rejects an empty path and one that cannot fit with its terminator: with a 108-byte sun_path, 107
// characters fit and 108 do not.
bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(addr->sun_path)) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// Only the user who runs the game may feed it.
bool SameUser(int fd) {
  // SO_PEERCRED gives the credentials the peer had when it connected; if they cannot be read, the
  // peer counts as another user.
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == getuid();
}

void Deliver(const std::string& payload) {
  LinkState& s = State();
  const LPARAM id = s.nextId++;
  // Keeps ids positive: the counter goes back to 1 if it ever reaches zero or below.
  if (s.nextId <= 0) s.nextId = 1;
  COPYDATASTRUCT cds;
  cds.cbData = static_cast<uint32_t>(payload.size());
  cds.lpData = payload.data();
  // The entry stays in the map across SendMessage so the handler can resolve lParam; lpData points
  // into payload, which outlives the call.
  s.dispatching[id] = cds;
  if (s.target != 0 && IsWindow(s.target)) SendMessage(s.target, WM_COPYDATA, 0, id);
  State().dispatching.erase(id);
}

}  // namespace

const COPYDATASTRUCT* GetCopyData(LPARAM id) {
  auto& d = State().dispatching;
  auto it = d.find(id);
  return it == d.end() ? nullptr : &it->second;
}

std::string DebugLinkPath() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir == nullptr || *dir == '\0') return std::string();
  std::string path = dir;
  if (path.back() != '/') path += '/';
  return path + "petallamp-debug.sock";
}

bool OpenDebugLink(HWND target, std::string* error) {
  LinkState& s = State();
  // Reopening first drops the earlier socket, its file and its unfinished connections.
  CloseDebugLink();
  s.target = target;
  const std::string path = DebugLinkPath();
  sockaddr_un addr{};
  if (!FillAddress(path, &addr)) {
    SetError(error, "no runtime folder (XDG_RUNTIME_DIR) for the debug link");
    return false;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetError(error, std::string("socket: ") + std::strerror(errno));
    return false;
  }
  // A socket file left by a game that ended is replaced; a live one is not.
  struct stat st {};
  // An existing socket file counts as stale when a blocking connect to it fails; only then is it
  // unlinked, and a file that is not a socket is left alone.
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      close(fd);
      SetError(error, path + " exists and is not a socket");
      return false;
    }
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    if (probe >= 0) close(probe);
    if (live) {
      close(fd);
      SetError(error, "another game listens on " + path);
      return false;
    }
    unlink(path.c_str());
  }
  // umask is process-wide, so it is restored at once; together with the chmod, the file is left at
  // 0600.
  const mode_t old = umask(0177);
  const int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  umask(old);
  if (bound != 0 || chmod(path.c_str(), 0600) != 0 || listen(fd, 4) != 0) {
    SetError(error, path + ": " + std::strerror(errno));
    close(fd);
    return false;
  }
  s.listenFd = fd;
  s.path = path;
  return true;
}

void CloseDebugLink() {
  LinkState& s = State();
  for (Connection& c : s.connections) close(c.fd);
  s.connections.clear();
  if (s.listenFd >= 0) {
    close(s.listenFd);
    unlink(s.path.c_str());
  }
  s.listenFd = -1;
  s.path.clear();
}

bool IsDebugLinkOpen() { return State().listenFd >= 0; }

// Reading finishes before any delivery, so the window's handling runs outside the loops over
// connections.
int32_t PollDebugLink() {
  LinkState& s = State();
  std::vector<std::string> ready;
  while (!s.injected.empty()) {
    ready.push_back(std::move(s.injected.front()));
    s.injected.pop_front();
  }
  if (s.listenFd >= 0) {
    const uint32_t now = ClockMilliseconds();
    for (;;) {
      // Stops at the first failed accept, which is normally EAGAIN once the backlog is empty.
      const int fd = accept4(s.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) break;
      if (!SameUser(fd)) {
        close(fd);
        continue;
      }
      // Full: the connection silent longest makes room for the new one.
      if (s.connections.size() >= kMaxConnections) {
        // Compares through a signed difference, so ordering survives clock wraparound: 0xFFFFFF00
        // against 0x00000010 gives -0x110, so the first is older.
        auto idlest = std::min_element(s.connections.begin(), s.connections.end(),
                                       [](const Connection& a, const Connection& b) {
                                         return static_cast<int32_t>(a.lastActive - b.lastActive) < 0;
                                       });
        close(idlest->fd);
        s.connections.erase(idlest);
      }
      s.connections.push_back(Connection{fd, std::string(), false, now});
    }
    char buffer[65536];
    for (size_t i = 0; i < s.connections.size();) {
      Connection& c = s.connections[i];
      bool done = false;
      for (;;) {
        const ssize_t n = read(c.fd, buffer, sizeof(buffer));
        if (n > 0) {
          c.lastActive = now;
          // Example: with 10 bytes short of 8 MiB buffered, a 64 KiB read sets tooLong. Later
          // reads still refresh lastActive.
          if (c.data.size() + static_cast<size_t>(n) > kDebugLinkMaxPayload) {
            c.tooLong = true;
            c.data.clear();
          }
          if (!c.tooLong) c.data.append(buffer, static_cast<size_t>(n));
          continue;
        }
        // End of stream finishes the payload; any error other than "try later" or EINTR ends the
        // connection too. EINTR leaves it for the next poll.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) done = true;
        break;
      }
      // Example: a connection accepted at 1000 ms that sends nothing is closed by the first poll
      // at or after 6000 ms. Its partial data is dropped.
      const bool idle = !done && now - c.lastActive >= kIdleMs;
      if (!done && !idle) {
        ++i;
        continue;
      }
      close(c.fd);
      if (done && !c.tooLong && !c.data.empty()) ready.push_back(std::move(c.data));
      // Erasing takes the place of incrementing i.
      s.connections.erase(s.connections.begin() + static_cast<ptrdiff_t>(i));
    }
  }
  for (const std::string& payload : ready) Deliver(payload);
  // The count includes payloads that found no live target window.
  return static_cast<int32_t>(ready.size());
}

void InjectDebugPayload(const std::string& payload) { State().injected.push_back(payload); }

bool SendDebugPayload(const std::string& payload, std::string* error) {
  if (payload.size() > kDebugLinkMaxPayload) {
    SetError(error, "payload larger than 8 MiB");
    return false;
  }
  const std::string path = DebugLinkPath();
  sockaddr_un addr{};
  if (!FillAddress(path, &addr)) {
    SetError(error, "no runtime folder (XDG_RUNTIME_DIR)");
    return false;
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    if (fd >= 0) close(fd);
    SetError(error, "no game waits for script rows (" + path + ")");
    return false;
  }
  size_t sent = 0;
  while (sent < payload.size()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal.
    const ssize_t n = send(fd, payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetError(error, std::string("send: ") + std::strerror(errno));
      close(fd);
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  // Shutting down writing gives the reader end of stream, which marks the payload complete.
  shutdown(fd, SHUT_WR);
  close(fd);
  return true;
}

}  // namespace platform
