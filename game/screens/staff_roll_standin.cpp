// Until the real staff roll lands: a second of frames.
#include "engine/core/glib_counter.h"
#include "engine/core/glib_wait_frame.h"
#include "game/screens/staff_roll.h"

void RunStaffRoll(bool seenBefore, const char* exitCode) {
  if (exitCode != nullptr) PlayStaffRoll(seenBefore);
}

void PlayStaffRoll(bool) {
  GLibTimeCounter timer;
  timer.Set(0, 0);
  do {
    GLibWaitFrame();
  } while (timer.Get() < 1000);
}
