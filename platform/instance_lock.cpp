#include "platform/instance_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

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

// The folder the lock goes in, open, and its path: the runtime folder, else
// the user's configuration folder (made when missing), when either is
// private; else a private folder of our own made below the configuration or
// the data folder. -1 when there is none.
int LockFolder(const std::string& ownName, std::string* path) {
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr) {
    if (const int fd = OpenIfPrivate(run); fd >= 0) return *path = run, fd;
  }
  const std::string config = XdgFolder("XDG_CONFIG_HOME", ".config");
  if (!config.empty()) ::mkdir(config.c_str(), 0700);
  if (const int fd = OpenIfPrivate(config); fd >= 0) return *path = config, fd;
  for (const std::string& base : {config, XdgFolder("XDG_DATA_HOME", ".local/share")}) {
    const int parent = OpenFolder(base);
    if (parent < 0) continue;
    const int fd = OpenPrivateBelow(parent, ownName);
    ::close(parent);
    if (fd >= 0) return *path = base + "/" + ownName, fd;
  }
  return -1;
}

}  // namespace

InstanceLock::InstanceLock(const char* name) {
  const std::string safe = SafeName(name);
  std::string dir;
  const int folder = LockFolder(safe + ".lock.d", &dir);
  if (folder < 0) return;
  const std::string file = safe + "-" + std::to_string(::getuid()) + ".lock";
  m_path = dir + "/" + file;
  // Never through a link: a planted one could make us create a file elsewhere.
  const int fd = ::openat(folder, file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  ::close(folder);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    m_exists = errno == EWOULDBLOCK;
    ::close(fd);
    return;
  }
  m_fd = fd;
  ++g_held;
}

InstanceLock::~InstanceLock() { Release(); }

void InstanceLock::Release() {
  if (m_fd >= 0) {
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
    --g_held;
  }
}

bool InstanceLock::AnyHeld() { return g_held.load() > 0; }

}  // namespace platform
