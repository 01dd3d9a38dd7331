// A folder that takes no new file while this lives, whoever the process runs
// as: for root, whom folder modes do not stop, the file system's immutable
// flag; for anyone else a mode without write. The files already there stay
// readable, and so do the folders below it (their own files are theirs).
// Refusing() is false where neither holds (a file system without the flag):
// the test then says so and takes another way.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace test_support {

class RefusingFolder {
 public:
  explicit RefusingFolder(std::string path) : m_path(std::move(path)) {
    struct stat st {};
    if (::stat(m_path.c_str(), &st) != 0) return;
    m_mode = st.st_mode & 07777;
    if (::geteuid() == 0) {
      m_immutable = SetImmutable(true);
    } else {
      m_chmodded = ::chmod(m_path.c_str(), m_mode & ~static_cast<mode_t>(0222)) == 0;
    }
    // Tried for real: a file made there must fail.
    const std::string probe = m_path + "/.refusing-probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
    } else {
      m_refusing = m_immutable || m_chmodded;
    }
  }
  ~RefusingFolder() {
    if (m_immutable) SetImmutable(false);
    if (m_chmodded) ::chmod(m_path.c_str(), m_mode);
  }
  RefusingFolder(const RefusingFolder&) = delete;
  RefusingFolder& operator=(const RefusingFolder&) = delete;

  bool Refusing() const { return m_refusing; }

 private:
  bool SetImmutable(bool on) {
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }

  std::string m_path;
  mode_t m_mode = 0;
  bool m_immutable = false;
  bool m_chmodded = false;
  bool m_refusing = false;
};

}  // namespace test_support
