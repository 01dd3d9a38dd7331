// The monotonic millisecond clock (the multimedia timer's role). A virtual
// mode lets tests and the headless backend drive time by hand.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start; wraps at 2^32 like the timer it replaces.
uint32_t ClockMilliseconds();

// Virtual mode: the clock stands still at its current reading and moves only
// by AdvanceClock / SetClockTime. Leaving it resumes the real clock.
void SetVirtualClock(bool on);
bool IsVirtualClock();
void AdvanceClock(uint32_t ms);      // virtual mode only
void SetClockTime(uint32_t ms);      // virtual mode only

// Sleeps in real time; in virtual mode the clock advances by ms instead.
void SleepMilliseconds(uint32_t ms);

// The current UTC time as a FILETIME (100-ns units since 1601). A fixed
// value set for tests replaces it; 0 returns to the system's time.
uint64_t WallClockFileTime();
void SetWallClockFileTime(uint64_t fileTime);
}  // namespace platform
