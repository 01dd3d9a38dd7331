#include "engine/director/fades/glib_pcount.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/debug_output.h"

// The platform's monotonic clock counts milliseconds.
GLibPCount::GLibPCount(const char* label)
    : m_frequency(1000), m_start(int64_t(platform::ClockMilliseconds())), m_label(label) {}

GLibPCount::~GLibPCount() {
  if (m_printed != 0) return;
  // The clock wraps at 2^32 like the counter it stands for.
  const uint32_t ticks = uint32_t(platform::ClockMilliseconds()) - uint32_t(m_start);
  const int64_t us = int64_t(ticks) * 1000000 / m_frequency;
  char text[256];
  std::snprintf(text, sizeof text, "%s %d\n", m_label != nullptr ? m_label : "", int32_t(us));
  platform::DebugOutput(text);
  m_printed = 1;
}
