// Frame pacing: events and one-shot timers on the platform clock, and the
// timer resolution request.
//
// Timers fire from the window service's wait (MsgWaitForEvent) or from
// ServeTimers; everything runs on the one UI thread.
#pragma once

#include <cstdint>

namespace platform {

class Event {
 public:
  Event(bool manualReset, bool initiallySet) : m_manual(manualReset), m_set(initiallySet) {}
  void Set() { m_set = true; }
  void Reset() { m_set = false; }
  bool IsSet() const { return m_set; }
  // A wait on the event succeeds: true when it was set (an auto-reset event
  // is reset by it).
  bool Consume() {
    if (!m_set) return false;
    if (!m_manual) m_set = false;
    return true;
  }

 private:
  bool m_manual;
  bool m_set;
};

// Accepts any period from 1 ms.
bool TimeBeginPeriod(uint32_t periodMs);
void TimeEndPeriod(uint32_t periodMs);

// Sets the event once, delayMs after now. Returns the timer id, 0 on failure.
uint32_t SetOneShotTimer(uint32_t delayMs, Event* event);
bool CancelTimer(uint32_t id);
// Cancels every timer that would set this event (before it goes away).
void CancelTimersFor(const Event* event);

// Fires the timers that are due now. Returns how many fired.
int ServeTimers();
// Milliseconds until the next timer is due (0 when one is due); false when no
// timer is armed.
bool NextTimerDelay(uint32_t* delayMs);

// Sleep of the frame step; in virtual clock mode the clock advances instead.
void Sleep(uint32_t ms);

}  // namespace platform
