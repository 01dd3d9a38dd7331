// The key that answers a box (a message box, a question), given as a hand
// gives it: pressed once the box may take it, then watched. A key can be
// lost on its way, or the box may not have taken it, so while the box stays
// up the key is pressed again, once for each interval that passed without
// effect after the last one had gone, never more often. A box still up when
// the liveness limit is over is stuck, and the test says which.
//
// PETALLAMP_X_DROP_BOX_KEY=1 drops the first key meant for each box, as one
// lost on its way would be: a test that passes with it sees its boxes go
// instead of taking the key sent for the answer.
#pragma once

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "tests/support/patience.h"

namespace test_support {

inline bool DropsFirstBoxKey() {
  const char* text = std::getenv("PETALLAMP_X_DROP_BOX_KEY");
  return text != nullptr && std::strcmp(text, "1") == 0;
}

class BoxKey {
 public:
  // `press` sends the key, `idle` tells that all input sent so far has gone;
  // the watcher looks at the box every `tickMs`.
  BoxKey(std::function<void()> press, std::function<bool()> idle, int tickMs)
      : m_press(std::move(press)),
        m_idle(std::move(idle)),
        m_againTicks(static_cast<int>(PatienceMs(kAgainMs) / (tickMs > 0 ? tickMs : 1))) {}

  // Each time the watcher looks while the box is up. `mayTake`: the box
  // holds the keyboard, or the wait for that is given up. False once stuck.
  bool Tick(bool mayTake) {
    if (m_stuck) return false;
    if (m_presses == 0) {
      if (mayTake) Press();
      return true;
    }
    if (m_limit->Over()) {
      m_stuck = true;
      return false;
    }
    // The interval counts only the watcher's own looks after the key has
    // gone: a stall of the test's process (the box's loop is in it too) is
    // no interval without effect.
    if (!m_idle()) {
      m_quiet = 0;
      return true;
    }
    if (++m_quiet >= m_againTicks && mayTake) Press();
    return true;
  }
  bool Stuck() const { return m_stuck; }
  // Keys meant for the box so far, a dropped one among them.
  int Presses() const { return m_presses; }

 private:
  // A box that took its key is gone within moments of it.
  static constexpr int64_t kAgainMs = 3000;
  static constexpr int64_t kLimitMs = 60000;

  void Press() {
    if (m_presses++ == 0) m_limit = std::make_unique<Patience>(kLimitMs);
    m_quiet = 0;
    if (m_presses == 1 && DropsFirstBoxKey()) return;
    m_press();
  }

  std::function<void()> m_press;
  std::function<bool()> m_idle;
  int m_againTicks;
  int m_presses = 0;
  int m_quiet = 0;
  bool m_stuck = false;
  std::unique_ptr<Patience> m_limit;
};

}  // namespace test_support
