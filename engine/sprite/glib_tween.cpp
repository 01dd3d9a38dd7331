/*
 * Maps a curve number and a time to the weight of the end value. It takes u = t / duration, then
 * shapes it as a line, a quadratic or a sine curve. Any other curve number returns false and
 * leaves *weight untouched.
 */
#include "engine/sprite/glib_tween.h"

#include <cmath>

namespace glib_detail {

bool TweenWeight(int type, int duration, int t, double* weight) {
  // The curves were tuned with this value of pi.
  constexpr double kPi = 3.141592;
  const float u = static_cast<float>(double(t) / double(duration));
  float w;
  switch (type) {
    case 0:
      w = u;
      break;
    case 1: {
      // Quadratic ease-out: with duration 10 and t 5, d = -5 and w = 1 - 25 / 100 = 0.75.
      const double d = double(t) - double(duration);
      w = static_cast<float>(1.0 - d * d / (double(duration) * double(duration)));
      break;
    }
    case 2:
      w = static_cast<float>(std::sin(u * kPi / 2));
      break;
    case 3:
      w = static_cast<float>(1.0 - std::cos(u * kPi / 2));
      break;
    case 4:
      // Rises from 0 at u = 0 to 1 at u = 1, and gives 0.5 at u = 0.5.
      w = static_cast<float>((std::cos(kPi - u * kPi) + 1.0) / 2);
      break;
    default:
      return false;
  }
  *weight = w;
  return true;
}

}  // namespace glib_detail
