/*
 * Small conversions: big-endian bytes, float points truncated with saturation, and rectangle
 * union.
 */
#include "engine/core/glib_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int32_t TruncateToInt(float v) {
  if (std::isnan(v)) return 0;
  // 2147483648.0f is 2^31, the first float above the int32 range, so it and anything larger clamp
  // to the maximum.
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

uint8_t* GLibWriteBE32(uint8_t* dst, uint32_t value) {
  dst[0] = static_cast<uint8_t>(value >> 24);
  dst[1] = static_cast<uint8_t>(value >> 16);
  dst[2] = static_cast<uint8_t>(value >> 8);
  dst[3] = static_cast<uint8_t>(value);
  return dst;
}

POINT& GLibFloatPointToPoint(const GLibFloatPoint& in, POINT& out) {
  out.x = TruncateToInt(in.x);
  out.y = TruncateToInt(in.y);
  return out;
}

RECT& GLibUnionRect(RECT& out, const RECT& a, const RECT& b) {
  // Built in a temporary first, so an out that aliases a or b is read whole before being written.
  const RECT r{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom)};
  out = r;
  return out;
}
