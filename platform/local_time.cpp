/*
 * Answers wall-clock queries from the system clock unless a test has fixed a value, and turns a
 * file's modification time into 100 ns ticks since 1601. A write still queued for a path takes
 * precedence over what the disk shows.
 */
#include "platform/local_time.h"

#include <sys/stat.h>
#include <time.h>

#include <mutex>
#include <optional>
#include <string>

#include "platform/file.h"

namespace platform {
namespace {

// Guards both fixed values, which tests may set from another thread while the clock is read.
std::mutex g_mutex;
std::optional<LocalTime> g_fixedLocal;
std::optional<int64_t> g_fixedCalendar;

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDelta = 11644473600ull;

}  // namespace

LocalTime GetLocalTime() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_fixedLocal) return *g_fixedLocal;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  localtime_r(&now.tv_sec, &parts);
  LocalTime t;
  t.year = static_cast<uint16_t>(parts.tm_year + 1900);
  t.month = static_cast<uint16_t>(parts.tm_mon + 1);
  t.dayOfWeek = static_cast<uint16_t>(parts.tm_wday);
  t.day = static_cast<uint16_t>(parts.tm_mday);
  t.hour = static_cast<uint16_t>(parts.tm_hour);
  t.minute = static_cast<uint16_t>(parts.tm_min);
  // A leap second (tm_sec of 60) is reported as 59, so the field stays within 0-59.
  t.second = static_cast<uint16_t>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
  t.milliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
  return t;
}

int64_t GetCalendarTime() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_fixedCalendar) return *g_fixedCalendar;
  }
  return static_cast<int64_t>(::time(nullptr));
}

void SetFixedLocalTime(const LocalTime* time) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (time != nullptr) {
    g_fixedLocal = *time;
  } else {
    g_fixedLocal.reset();
  }
}

void SetFixedCalendarTime(const int64_t* seconds) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (seconds != nullptr) {
    g_fixedCalendar = *seconds;
  } else {
    g_fixedCalendar.reset();
  }
}

// A queued removal reports no file even if it still exists on disk, and a queued write's time is
// passed on unchanged as ticks. Only with nothing queued is the file itself stat-ed.
bool GetFileLastWriteTime(const char* enginePath, uint32_t* low, uint32_t* high) {
  if (enginePath == nullptr) return false;
  const std::string native = ResolveNativePath(enginePath);
  int64_t queuedAt = 0;
  switch (GetQueuedState(native, &queuedAt)) {
    case QueuedState::kRemoved: return false;
    case QueuedState::kWritten:
      if (low != nullptr) *low = static_cast<uint32_t>(queuedAt);
      if (high != nullptr) *high = static_cast<uint32_t>(static_cast<uint64_t>(queuedAt) >> 32);
      return true;
    case QueuedState::kNone: break;
  }
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) return false;
  int64_t secs = static_cast<int64_t>(st.st_mtim.tv_sec);
  // Times before 1601 are clamped to 0 ticks rather than wrapping the unsigned count.
  if (secs < -static_cast<int64_t>(kEpochDelta)) secs = -static_cast<int64_t>(kEpochDelta);
  // For example, an mtime of 0 seconds and 0 ns gives 11644473600 * 10000000 = 116444736000000000
  // ticks, which is split into low and high 32-bit halves.
  const uint64_t ticks = (static_cast<uint64_t>(secs + static_cast<int64_t>(kEpochDelta)) * 10000000ull) +
                         static_cast<uint64_t>(st.st_mtim.tv_nsec / 100);
  if (low != nullptr) *low = static_cast<uint32_t>(ticks);
  if (high != nullptr) *high = static_cast<uint32_t>(ticks >> 32);
  return true;
}

}  // namespace platform
