#include "game/entry.h"
#include "platform/window.h"

#if PETALLAMP_HAVE_DESKTOP
#include "platform/desktop/desktop_backend.h"
#endif

int main(int argc, char** argv) {
#if PETALLAMP_HAVE_DESKTOP
  platform::RegisterDesktopBackend();
#endif
  // Logging out quits as the close button does, keeping settings and records.
  platform::QuitOnTerminationSignal();
  return PetallampMain(argc, argv);
}
