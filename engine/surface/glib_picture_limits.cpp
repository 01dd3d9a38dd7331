/*
 * Holds the process-wide picture size limits and the bad-data report record, and refuses sizes
 * outside the limits, logging each refusal through GLibReportBadData.
 */
#include "engine/surface/glib_picture_limits.h"

#include <cstdio>
#include <string>

namespace {

GLibPictureLimits g_limits;
GLibBadDataReports g_reports;
bool g_toLogFile = true;

}  // namespace

const GLibPictureLimits& GLibGetPictureLimits() { return g_limits; }
void GLibSetPictureLimits(const GLibPictureLimits& limits) { g_limits = limits; }

bool GLibPictureSizeAllowed(int64_t width, int64_t height, const char* reader) {
  const char* who = reader != nullptr ? reader : "picture";
  if (width < 1 || height < 1) {
    GLibReportBadData("%s: picture size %lldx%lld is empty or negative", who, static_cast<long long>(width),
                      static_cast<long long>(height));
    return false;
  }
  // Pixels weigh 4 bytes each; with the defaults a side over 16384 fails, and 8192 x 8192 =
  // 67108864 pixels sits exactly at the limit and passes.
  if (width > g_limits.maxSide || height > g_limits.maxSide ||
      uint64_t(width) * uint64_t(height) > g_limits.maxPixelBytes / 4) {
    GLibReportBadData("%s: picture size %lldx%lld exceeds the limit (%lld pixels a side, %llu MiB of pixels)", who,
                      static_cast<long long>(width), static_cast<long long>(height),
                      static_cast<long long>(g_limits.maxSide),
                      static_cast<unsigned long long>(g_limits.maxPixelBytes >> 20));
    return false;
  }
  return true;
}

void GLibReportBadData(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = GLibFormatV(format, args);
  va_end(args);
  ++g_reports.count;
  // The last line is cut to 255 characters; the count rises even with the log file off.
  std::snprintf(g_reports.last, sizeof(g_reports.last), "%s", text.c_str());
  // The text goes in as an argument, so percent signs in it are not read as formats.
  if (g_toLogFile) GLibSystemLog.Printf("%s", text.c_str());
}

const GLibBadDataReports& GLibGetBadDataReports() { return g_reports; }
void GLibSetBadDataLogging(bool toLogFile) { g_toLogFile = toLogFile; }
