// Eased interpolation between two values over a duration, for the caller's
// own clock: fades, moves and counters.
#pragma once

#include <cstdint>

// Curves.
constexpr int GLIB_TWEEN_LINEAR = 0;
constexpr int GLIB_TWEEN_QUAD_OUT = 1;   // fast start
constexpr int GLIB_TWEEN_SINE_OUT = 2;   // fast start
constexpr int GLIB_TWEEN_SINE_IN = 3;    // slow start
constexpr int GLIB_TWEEN_SINE_INOUT = 4;  // slow start and end

namespace glib_detail {
// The weight of `to` at time t; false for an unknown curve.
bool TweenWeight(int type, int duration, int t, double* weight);
}  // namespace glib_detail

// from before t = 0 (and for an unknown curve), to from t = duration on.
template <class T>
T GLibTween(int type, int duration, int t, T from, T to);

template <>
inline float GLibTween<float>(int type, int duration, int t, float from, float to) {
  if (from == to) return from;
  if (t >= duration) return to;
  if (t < 0) return from;
  double w;
  if (!glib_detail::TweenWeight(type, duration, t, &w)) return from;
  return static_cast<float>(double(from) * (1.0 - w) + double(to) * w);
}

template <>
inline int32_t GLibTween<int32_t>(int type, int duration, int t, int32_t from, int32_t to) {
  if (from == to) return from;
  if (t >= duration) return to;
  if (t < 0) return from;
  double w;
  if (!glib_detail::TweenWeight(type, duration, t, &w)) return from;
  return static_cast<int32_t>(double(from) * (1.0 - w) + double(to) * w);
}

template <>
inline uint8_t GLibTween<uint8_t>(int type, int duration, int t, uint8_t from, uint8_t to) {
  return static_cast<uint8_t>(GLibTween<int32_t>(type, duration, t, from, to));
}
