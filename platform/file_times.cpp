/*
 * Converts between Unix seconds and 100-ns ticks since 1601, and builds a path's save-slot stamp.
 * GetFileStamp asks the write queue first, so a queued removal reads as absent and a queued
 * replacement as an openable file stamped with its queue time, before it stats and opens the file
 * on disk.
 */
#include "platform/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/file.h"

namespace platform {

namespace {
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kEpochDelta = 11644473600LL;  // seconds from 1601 to 1970
}  // namespace

int64_t UnixToFileTime(int64_t seconds) { return (seconds + kEpochDelta) * kTicksPerSecond; }

FileStamp GetFileStamp(const char* enginePath) {
  FileStamp s;
  if (enginePath == nullptr) return s;
  const std::string path = ResolveNativePath(enginePath);
  int64_t queuedAt = 0;
  switch (GetQueuedState(path, &queuedAt)) {
    case QueuedState::kRemoved: return s;
    case QueuedState::kWritten:
      // A replacement still being written: the new file as it will be.
      s.exists = s.openable = true;
      s.lastWrite = queuedAt;
      return s;
    case QueuedState::kNone: break;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  // Unusable when it is not a regular file or no user, group or other write bit is set.
  s.unusable = !S_ISREG(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  const int fd = S_ISREG(st.st_mode) ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return s;
  ::close(fd);
  s.openable = true;
  // Nanoseconds become ticks by dividing by 100; a time of 0 seconds gives 116444736000000000
  // ticks.
  s.lastWrite = UnixToFileTime(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 100;
  return s;
}

int64_t FileTimeToLocal(int64_t utcTicks) {
  const time_t t = static_cast<time_t>(utcTicks / kTicksPerSecond - kEpochDelta);
  struct tm local {};
  if (::localtime_r(&t, &local) == nullptr) return utcTicks;
  // tm_gmtoff is seconds east of UTC, so UTC+9 adds 324000000000 ticks.
  return utcTicks + static_cast<int64_t>(local.tm_gmtoff) * kTicksPerSecond;
}

TimeFields FileTimeToFields(int64_t ticks) {
  // Integer division drops any sub-second ticks before the fields are made.
  const time_t t = static_cast<time_t>(ticks / kTicksPerSecond - kEpochDelta);
  struct tm f {};
  ::gmtime_r(&t, &f);
  return TimeFields{f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec};
}

}  // namespace platform
