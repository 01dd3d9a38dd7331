#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

std::string LockPath(const char* name) {
  std::string dir;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && run[0] == '/') {
    dir = run;
  } else {
    dir = "/tmp";
  }
  std::string safe;
  for (const char* p = name; p != nullptr && *p != '\0'; ++p) {
    const char c = *p;
    safe += (c == '/' || c == '\\') ? '_' : c;
  }
  return dir + "/" + safe + "-" + std::to_string(getuid()) + ".lock";
}

}  // namespace

InstanceLock::InstanceLock(const char* name) {
  const std::string path = LockPath(name);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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
