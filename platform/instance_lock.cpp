#include "platform/instance_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

std::atomic<int> g_held{0};

// Owned by the user and writable by nobody else, so that no one else can
// hold our lock or plant a link there.
bool Private(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// An open folder (links followed: where the user points a base folder is the
// user's choice); -1 when it cannot be opened.
int OpenFolder(const std::string& dir) {
  if (dir.empty() || dir[0] != '/') return -1;
  return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The folder itself when it is private to the user.
int OpenIfPrivate(const std::string& dir) {
  const int fd = OpenFolder(dir);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && Private(st)) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// A private folder of our own below `parent` (made 0700 when missing, never
// through a link, checked to be the user's and closed to others).
int OpenPrivateBelow(int parent, const std::string& name) {
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && Private(st) && (st.st_mode & 077) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw != nullptr ? pw->pw_dir : nullptr;
  }
  return home != nullptr && home[0] == '/' ? std::string(home) : std::string();
}

std::string XdgFolder(const char* variable, const char* underHome) {
  if (const char* v = std::getenv(variable); v != nullptr && v[0] == '/') return v;
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/" + underHome;
}

std::string SafeName(const char* name) {
  std::string safe;
  for (const char* p = name; p != nullptr && *p != '\0'; ++p) safe += (*p == '/' || *p == '\\') ? '_' : *p;
  return safe;
}

enum class Outcome { kHeld, kBusy, kNone };

// Opens the lock file in an open folder (made when missing, never through a
// link) and tries to lock it; the descriptor is kept in `fd` when held.
Outcome TryLock(int folder, const std::string& file, int* fd) {
  const int f = ::openat(folder, file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (f < 0) return Outcome::kNone;
  if (::flock(f, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    ::close(f);
    return busy ? Outcome::kBusy : Outcome::kNone;
  }
  *fd = f;
  return Outcome::kHeld;
}

}  // namespace

InstanceLock::InstanceLock(const char* name) {
  const std::string safe = SafeName(name);
  const std::string file = safe + "-" + std::to_string(::getuid()) + ".lock";
  const std::string own = safe + ".lock.d";
  std::string homePath, runtimePath;
  // A folder named twice (the data folder set to the configuration folder)
  // is taken once: a second lock of our own there would read as another's.
  std::vector<std::pair<dev_t, ino_t>> taken;
  auto fresh = [&taken](int folder) {
    struct stat st {};
    if (::fstat(folder, &st) != 0) return false;
    for (const auto& [dev, ino] : taken) {
      if (dev == st.st_dev && ino == st.st_ino) return false;
    }
    taken.emplace_back(st.st_dev, st.st_ino);
    return true;
  };
  // The runtime folder is a quick place that vanishes at logout; the private
  // folder below the configuration (else the data) folder is there whatever
  // the environment says, so every start of the account meets it.
  auto take = [&](int folder, const std::string& dir, std::string* path) {
    if (!fresh(folder)) {
      ::close(folder);
      return Outcome::kNone;
    }
    int fd = -1;
    const Outcome outcome = TryLock(folder, file, &fd);
    ::close(folder);
    if (outcome == Outcome::kBusy) {
      m_exists = true;
      m_path = dir + "/" + file;
    } else if (outcome == Outcome::kHeld) {
      m_fds.push_back(fd);
      if (path != nullptr && path->empty()) *path = dir + "/" + file;
    }
    return outcome;
  };
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr) {
    m_tried.push_back(run);
    if (const int fd = OpenIfPrivate(run); fd >= 0 && take(fd, run, &runtimePath) == Outcome::kBusy) {
      Release();
      return;
    }
  }
  // Both are taken where they can be: a start whose configuration folder
  // cannot hold one (or is another) still meets this one in the data folder.
  for (const std::string& base : {XdgFolder("XDG_CONFIG_HOME", ".config"), XdgFolder("XDG_DATA_HOME", ".local/share")}) {
    if (base.empty()) continue;
    if (std::find(m_tried.begin(), m_tried.end(), base + "/" + own) == m_tried.end()) m_tried.push_back(base + "/" + own);
    ::mkdir(base.c_str(), 0700);
    const int parent = OpenFolder(base);
    if (parent < 0) continue;
    const int folder = OpenPrivateBelow(parent, own);
    ::close(parent);
    if (folder >= 0 && take(folder, base + "/" + own, &homePath) == Outcome::kBusy) {
      Release();
      return;
    }
  }
  if (m_fds.empty()) return;
  m_path = homePath.empty() ? runtimePath : homePath;
  m_tried.clear();
  m_counted = true;
  ++g_held;
}

InstanceLock::~InstanceLock() { Release(); }

void InstanceLock::Release() {
  if (m_fds.empty()) return;
  for (const int fd : m_fds) {
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
  m_fds.clear();
  if (m_counted) --g_held;
  m_counted = false;
}

bool InstanceLock::AnyHeld() { return g_held.load() > 0; }

}  // namespace platform
