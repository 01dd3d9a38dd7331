// File times and the attributes that say a file cannot be used as a save
// slot, in the forms the engine's data and menus expect: times as 100-ns
// ticks since 1601-01-01, read-only meaning "no write permission bit".
#pragma once

#include <cstdint>

namespace platform {

struct FileStamp {
  bool exists = false;    // something is at the path
  bool openable = false;  // it opens for reading
  // Read-only, a folder or a special file (the attribute bits 0x15 a save slot must not have).
  bool unusable = false;
  int64_t lastWrite = 0;  // UTC ticks; 0 when it does not open
};

// Looks the path up (case-insensitively like every data path).
FileStamp GetFileStamp(const char* enginePath);

// UTC ticks to the same instant in local-time ticks, and ticks to fields.
int64_t FileTimeToLocal(int64_t utcTicks);
struct TimeFields {
  int32_t year, month, day, hour, minute, second;
};
TimeFields FileTimeToFields(int64_t ticks);
// Seconds since 1970 as ticks.
int64_t UnixToFileTime(int64_t seconds);

}  // namespace platform
