// Wall-clock time: the local date and time of day, the calendar time in
// seconds since 1970, and a file's last-write time in the 100 ns ticks since
// 1601 that file listings carry. Tests can fix the clock.
#pragma once

#include <cstdint>

namespace platform {

struct LocalTime {
  uint16_t year = 0;
  uint16_t month = 0;  // 1-12
  uint16_t dayOfWeek = 0;  // 0 Sunday
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

LocalTime GetLocalTime();
// Seconds since 1 January 1970 UTC.
int64_t GetCalendarTime();

// Fixes what the two functions above answer (null: the real clock again).
void SetFixedLocalTime(const LocalTime* time);
void SetFixedCalendarTime(const int64_t* seconds);

// The last-write time of a file as the two 32-bit halves of its 100 ns
// count since 1601; false when the path names nothing.
bool GetFileLastWriteTime(const char* enginePath, uint32_t* low, uint32_t* high);

}  // namespace platform
