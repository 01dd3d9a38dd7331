// How long a test waits for a state before it gives up. Tests wait for what
// they need (a frame count on the virtual clock, a window property, a file)
// and never decide by the time something took; the only use of real time is
// this liveness limit, so that a hung wait fails with a message instead of
// holding the run. Each limit is written generously and multiplied by
// PETALLAMP_TEST_TIME_FACTOR (a number, 1 when unset), the one factor of the
// whole suite: CTest's limits of the desktop entries follow it as well
// (cmake/test_time_factor.cmake), so a slower machine raises that one number.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace test_support {

// The suite's factor, never below 1.
inline double TimeFactor() {
  const char* text = std::getenv("PETALLAMP_TEST_TIME_FACTOR");
  const double factor = text != nullptr ? std::strtod(text, nullptr) : 1.0;
  return factor > 1.0 ? factor : 1.0;
}

// A limit of `ms` milliseconds, scaled by the suite's factor.
inline int64_t PatienceMs(int64_t ms) { return static_cast<int64_t>(static_cast<double>(ms) * TimeFactor()); }

// A liveness limit that starts when made.
class Patience {
 public:
  explicit Patience(int64_t ms)
      : m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(PatienceMs(ms))) {}
  bool Over() const { return std::chrono::steady_clock::now() >= m_end; }

 private:
  std::chrono::steady_clock::time_point m_end;
};

// Runs `step` until `done` answers true or the limit of `ms` (scaled) is
// over; answers `done`.
template <class Done, class Step>
bool WaitUntil(Done done, Step step, int64_t ms) {
  const Patience patience(ms);
  while (!done()) {
    if (patience.Over()) return done();
    step();
  }
  return true;
}

}  // namespace test_support
