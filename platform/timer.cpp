/*
 * Keeps one-shot timers in a single process-wide list, each holding an id, the clock reading when
 * it is due, and the event it sets. SetOneShotTimer appends to the list, and the two cancel calls
 * remove from it. ServeTimers sets and drops every timer that is due, and NextTimerDelay tells a
 * waiting loop how long it may sleep. Nothing is locked, so all calls belong on one thread.
 */
#include "platform/timer.h"

#include <algorithm>
#include <vector>

#include "platform/clock.h"

namespace platform {
namespace {

struct Timer {
  uint32_t id;
  uint32_t due;  // clock reading
  Event* event;
};

std::vector<Timer>& Timers() {
  static std::vector<Timer> timers;
  return timers;
}
uint32_t g_nextId = 1;

// The signed difference keeps the order right across clock wraparound: due 0xFFFFFFF0 and now 0x10
// differ by 0x20, which is non-negative, so the timer is due.
bool IsDue(uint32_t due, uint32_t now) { return static_cast<int32_t>(now - due) >= 0; }

}  // namespace

bool TimeBeginPeriod(uint32_t periodMs) { return periodMs >= 1; }
void TimeEndPeriod(uint32_t) {}

uint32_t SetOneShotTimer(uint32_t delayMs, Event* event) {
  if (event == nullptr) return 0;
  uint32_t id = g_nextId++;
  // Id 0 means failure to callers, so it is skipped when the counter wraps.
  if (id == 0) id = g_nextId++;
  Timers().push_back({id, ClockMilliseconds() + delayMs, event});
  return id;
}

bool CancelTimer(uint32_t id) {
  auto& t = Timers();
  auto it = std::find_if(t.begin(), t.end(), [id](const Timer& x) { return x.id == id; });
  if (it == t.end()) return false;
  t.erase(it);
  return true;
}

void CancelTimersFor(const Event* event) {
  auto& t = Timers();
  t.erase(std::remove_if(t.begin(), t.end(), [event](const Timer& x) { return x.event == event; }), t.end());
}

int ServeTimers() {
  const uint32_t now = ClockMilliseconds();
  auto& t = Timers();
  int fired = 0;
  for (size_t i = 0; i < t.size();) {
    if (IsDue(t[i].due, now)) {
      Event* e = t[i].event;
      // The timer is erased before Set, and i is not advanced, so the element that shifts into
      // slot i is checked next.
      t.erase(t.begin() + static_cast<std::ptrdiff_t>(i));
      e->Set();
      ++fired;
    } else {
      ++i;
    }
  }
  return fired;
}

bool NextTimerDelay(uint32_t* delayMs) {
  const auto& t = Timers();
  if (t.empty()) return false;
  const uint32_t now = ClockMilliseconds();
  uint32_t best = UINT32_MAX;
  for (const Timer& x : t) {
    const uint32_t d = IsDue(x.due, now) ? 0 : x.due - now;
    best = std::min(best, d);
  }
  *delayMs = best;
  return true;
}

void Sleep(uint32_t ms) {
  if (ms > 0) SleepMilliseconds(ms);
}

}  // namespace platform
