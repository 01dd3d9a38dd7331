#include <cstring>
#include <string>

#include "game/app/game_services.h"
#include "game/app_class.h"
#include "game/entry.h"
#include "platform/environment.h"
#include "platform/window.h"

#if PETALLAMP_HAVE_DESKTOP
#include "platform/desktop/desktop_backend.h"
#endif

namespace {

// With PETALLAMP_START_MARKS naming a file, the monotonic clock's reading
// (nanoseconds) when the first frame of the logo and of the title has been
// shown is written to it as "logo <ns>" and "title <ns>": a benchmark that
// started the program knows how long the player waited for each.
void WatchStartMarks() {
  static std::string file = platform::GetEnvironmentVariable("PETALLAMP_START_MARKS");
  if (file.empty()) return;
  // 0 nothing yet; 1 the named screen has begun: its first frame is shown by
  // the next frame step, marked at the step after it.
  static int logo = 0, title = 0;
  AvgSetTraceObserver([](const char* kind, const std::string&) {
    if (std::strcmp(kind, "logo") == 0 && logo == 0) logo = 1;
    if (std::strcmp(kind, "title") == 0 && title == 0) title = 1;
  });
  AppClass::SetFrameHook([] {
    for (int* state : {&logo, &title}) {
      if (*state == 0 || *state == 3) continue;
      if ((*state)++ != 2) continue;
      platform::AppendClockMark(file, state == &logo ? "logo" : "title");
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  platform::StartMark("main");
#if PETALLAMP_HAVE_DESKTOP
  platform::RegisterDesktopBackend();
#endif
  // Logging out quits as the close button does, keeping settings and records.
  platform::QuitOnTerminationSignal();
  WatchStartMarks();
  return PetallampMain(argc, argv);
}
