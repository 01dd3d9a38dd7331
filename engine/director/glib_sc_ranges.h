// The ranges the stage holds the numbers of a script to: effect columns,
// scene-fade parameters, moves and sound levels. A value outside is taken
// as the nearest end of its range. Within them the arithmetic of the
// effects (times x 255, positions + sizes, sums of offsets, divisions by a
// size or a period) stays inside 32 bits and away from zero divisors, and
// nothing a script asks for grows without bound.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace glib_sc_range {

// Times in milliseconds: 0 to one hour. No page waits, fades or moves for
// longer; an hour times 255 (an opacity) or 100 (a percentage) still fits.
constexpr int32_t kMaxMs = 3600000;
// Distances, offsets, amplitudes and positions in pixels: one picture side
// of the picture-size policy either way from the stage's origin. Anything
// farther is off the 800 x 600 stage anyway.
constexpr int32_t kMaxPixels = 16384;
// Volumes in hundredths of a decibel: silence to full level.
constexpr int32_t kSilence = -10000;
constexpr int32_t kFull = 0;

constexpr int32_t Clamp(int64_t v, int32_t lo, int32_t hi) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
}
// Plane zooms in 1/4096: at most 16 times either way. A picture side of the
// size policy zoomed that far still fits 32 bits.
constexpr int32_t kMaxZoom = 16 * 4096;
// A table's scale factor of a picture ("defzoom"): above 0, at most 16.
constexpr double kMaxScale = 16.0;

constexpr int32_t Ms(int64_t v) { return Clamp(v, 0, kMaxMs); }
constexpr int32_t Zoom(int64_t v) { return Clamp(v, -kMaxZoom, kMaxZoom); }
constexpr int32_t Pixels(int64_t v) { return Clamp(v, -kMaxPixels, kMaxPixels); }
constexpr int32_t Volume(int64_t v) { return Clamp(v, kSilence, kFull); }

// The decimal integer at the start of a text as the C library's atoi reads
// it (leading blanks, an optional sign, digits; none gives 0), saturating at
// the 32-bit bounds instead of wrapping.
inline int32_t Number(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (v <= int64_t(1) << 32) v = v * 10 + (*p - '0');
  }
  return Clamp(negative ? -v : v, INT32_MIN, INT32_MAX);
}
inline int32_t Number(const std::string& text) { return Number(text.c_str()); }

}  // namespace glib_sc_range
