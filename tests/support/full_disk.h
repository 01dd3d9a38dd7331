// A full disk for a test: a small file system of the test's own mounted over
// a folder and filled, in a mount namespace of the process's own so that no
// other process sees it. Needs the right to mount (root) and a process
// without other threads yet (a namespace is changed for the whole process);
// where either is missing, MountFullDisk answers false and the test takes
// another way.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace test_support {

inline bool MountFullDisk(const std::string& folder, const char* size = "256k") {
  static bool own = false;
  if (!own) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // What is mounted here stays here.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    own = true;
  }
  const std::string options = std::string("size=") + size + ",mode=0700";
  return ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

// Fills the file system the folder is on until it takes no more.
inline void FillDisk(const std::string& folder) {
  const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::vector<char> block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

inline void Unmount(const std::string& folder) { ::umount2(folder.c_str(), MNT_DETACH); }

}  // namespace test_support
