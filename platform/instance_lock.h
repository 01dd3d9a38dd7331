// Single-instance lock: a file lock held for the life of the process (the
// named-mutex test of the start-up), in a folder only the user can change:
// the runtime folder, else the user's configuration folder, else (when
// neither is closed to others, as a shared-group account has them) a 0700
// folder of its own made below the configuration or the data folder.
#pragma once

#include <string>

namespace platform {

class InstanceLock {
 public:
  // Takes the lock of that name; IsHeld tells whether this process got it.
  explicit InstanceLock(const char* name);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  bool IsHeld() const { return m_fd >= 0; }
  // Whether another holder exists (the lock was taken by someone else).
  bool AlreadyExists() const { return m_exists; }
  // The lock file's path (empty when no private folder was found).
  const std::string& GetPath() const { return m_path; }
  void Release();
  // Whether this process holds an instance lock: what belongs to a run that
  // died (its temporaries) may be cleared only then.
  static bool AnyHeld();

 private:
  std::string m_path;
  int m_fd = -1;
  bool m_exists = false;
};

}  // namespace platform
