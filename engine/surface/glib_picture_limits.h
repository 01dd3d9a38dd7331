// The one size policy every picture reader applies before allocating, and
// the single log line a reader writes when a file's numbers are out of range.
#pragma once

#include <cstdint>

#include "engine/core/glib_log.h"

struct GLibPictureLimits {
  int64_t maxSide = 16384;                  // pixels along either axis
  uint64_t maxPixelBytes = uint64_t(256) << 20;  // width x height x 4
};

// The limits in force (process-wide; tests and tools may lower or raise them).
const GLibPictureLimits& GLibGetPictureLimits();
void GLibSetPictureLimits(const GLibPictureLimits& limits);

// True when a picture of width x height may be created. A size outside the
// policy (or below 1) writes one log line naming the reader and is refused.
bool GLibPictureSizeAllowed(int64_t width, int64_t height, const char* reader);

// One line to the system log about bad picture or layout data.
void GLibReportBadData(const char* format, ...) GLIB_PRINTF_FORMAT(1, 2);

// Lines reported since start-up, and the last one: tests read them, and the
// fuzz programs turn the log file off.
struct GLibBadDataReports {
  uint64_t count = 0;
  char last[256] = {};
};
const GLibBadDataReports& GLibGetBadDataReports();
void GLibSetBadDataLogging(bool toLogFile);
