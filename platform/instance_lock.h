// Single-instance lock: file locks held for the life of the process (the
// named-mutex test of the start-up), one per account wherever the
// environment points. A lock file is taken in a private folder of its own
// (0700) below the user's configuration folder and one below the data folder,
// and in the runtime folder when there is one closed to others: every one
// that can hold it. Another holder of any of them is another instance, so a
// start with a runtime folder and one without, or one whose configuration
// folder cannot hold a lock, still meet. The start is refused only when none
// can hold one.
#pragma once

#include <string>
#include <vector>

namespace platform {

class InstanceLock {
 public:
  // Takes the lock of that name; IsHeld tells whether this process got it.
  explicit InstanceLock(const char* name);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  bool IsHeld() const { return !m_fds.empty(); }
  // Whether another holder exists (the lock was taken by someone else).
  bool AlreadyExists() const { return m_exists; }
  // The path (native) of the lock file held, or of the one another holder
  // has; empty when no folder could hold one.
  const std::string& GetPath() const { return m_path; }
  // The folders tried when none could hold the lock (native, in order).
  const std::vector<std::string>& GetTried() const { return m_tried; }
  void Release();
  // Whether this process holds an instance lock: what belongs to a run that
  // died (its temporaries) may be cleared only then.
  static bool AnyHeld();

 private:
  std::string m_path;
  std::vector<int> m_fds;
  std::vector<std::string> m_tried;
  bool m_exists = false;
  bool m_counted = false;
};

}  // namespace platform
