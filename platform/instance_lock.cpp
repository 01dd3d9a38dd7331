#include "platform/instance_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

// A folder that only this user can change: owned by the user and writable by
// nobody else, so that no one else can hold our lock or plant a link there.
bool PrivateFolder(const std::string& dir) {
  struct stat st {};
  if (dir.empty() || dir[0] != '/' || ::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The runtime folder, else the user's own configuration folder (made when
// missing); empty when neither is private to the user.
std::string LockFolder() {
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && PrivateFolder(run)) return run;
  std::string config;
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c != nullptr && c[0] == '/') {
    config = c;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      const passwd* pw = ::getpwuid(::getuid());
      home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return {};
    config = std::string(home) + "/.config";
  }
  if (::mkdir(config.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return PrivateFolder(config) ? config : std::string();
}

std::string LockPath(const char* name, const std::string& dir) {
  std::string safe;
  for (const char* p = name; p != nullptr && *p != '\0'; ++p) {
    const char c = *p;
    safe += (c == '/' || c == '\\') ? '_' : c;
  }
  return dir + "/" + safe + "-" + std::to_string(getuid()) + ".lock";
}

}  // namespace

InstanceLock::InstanceLock(const char* name) {
  const std::string dir = LockFolder();
  if (dir.empty()) return;
  m_path = LockPath(name, dir);
  // Never through a link: a planted one could make us create a file elsewhere.
  const int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    m_exists = errno == EWOULDBLOCK;
    close(fd);
    return;
  }
  m_fd = fd;
}

InstanceLock::~InstanceLock() { Release(); }

void InstanceLock::Release() {
  if (m_fd >= 0) {
    flock(m_fd, LOCK_UN);
    close(m_fd);
    m_fd = -1;
  }
}

}  // namespace platform
