// A scoped timer for costly one-off work: on destruction it writes
// "<label> <microseconds>\n" to the debugger output, once.
#pragma once

#include <cstdint>

class GLibPCount {
 public:
  explicit GLibPCount(const char* label);
  virtual ~GLibPCount();
  GLibPCount(const GLibPCount&) = delete;
  GLibPCount& operator=(const GLibPCount&) = delete;

 private:
  int64_t m_frequency;  // counts per second
  int64_t m_start;
  const char* m_label;
  int32_t m_printed = 0;
};
