// Another account, for tests of what the program does with files and
// folders that are not the user's, and of what an ordinary account may not
// do (folder modes stop it; they do not stop root).
//
// UnusedUid() names a user id no account has, for a file made "another
// user's" (chown, which only root may do). AsOtherUser runs the whole
// process as that user while it lives, when the process is root: real and
// effective ids change, the saved ones stay root so that it comes back. For a
// test that runs as an ordinary account already it changes nothing.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

inline bool IsRoot() { return ::geteuid() == 0; }

inline uid_t UnusedUid() {
  uid_t uid = 4242;
  while (::getpwuid(uid) != nullptr || ::getgrgid(static_cast<gid_t>(uid)) != nullptr) ++uid;
  return uid;
}

// Gives a tree to a user (links themselves, not what they point at).
inline void GiveTree(const std::string& root, uid_t uid) {
  std::error_code ec;
  ::lchown(root.c_str(), uid, static_cast<gid_t>(uid));
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    ::lchown(it->path().c_str(), uid, static_cast<gid_t>(uid));
  }
}

class AsOtherUser {
 public:
  // `tree` (when given) becomes the user's first, so that it may work there.
  explicit AsOtherUser(const std::string& tree = "") {
    if (!IsRoot()) return;
    m_uid = UnusedUid();
    if (!tree.empty()) GiveTree(tree, m_uid);
    m_groups.resize(static_cast<size_t>(::getgroups(0, nullptr)));
    if (!m_groups.empty()) m_groups.resize(static_cast<size_t>(::getgroups(static_cast<int>(m_groups.size()), m_groups.data())));
    const gid_t gid = static_cast<gid_t>(m_uid);
    m_active = ::setgroups(1, &gid) == 0 && ::setresgid(gid, gid, 0) == 0 && ::setresuid(m_uid, m_uid, 0) == 0;
    // Changed ids make the process undumpable; the leak checker's tracer
    // needs it dumpable.
    ::prctl(PR_SET_DUMPABLE, 1);
  }
  ~AsOtherUser() {
    if (!IsRootSaved()) return;
    ::setresuid(0, 0, 0);
    ::setresgid(0, 0, 0);
    ::setgroups(m_groups.size(), m_groups.data());
    ::prctl(PR_SET_DUMPABLE, 1);
  }
  AsOtherUser(const AsOtherUser&) = delete;
  AsOtherUser& operator=(const AsOtherUser&) = delete;

  // Whether the process runs as the other user now (false: as it was, an
  // ordinary account).
  bool Active() const { return m_active; }
  uid_t Uid() const { return m_active ? m_uid : ::getuid(); }

 private:
  bool IsRootSaved() const {
    uid_t r = 0, e = 0, s = 1;
    return m_uid != 0 && ::getresuid(&r, &e, &s) == 0 && s == 0;
  }
  uid_t m_uid = 0;
  bool m_active = false;
  std::vector<gid_t> m_groups;
};

}  // namespace test_support
