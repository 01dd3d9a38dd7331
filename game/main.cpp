#include "game/entry.h"

#if PETALLAMP_HAVE_DESKTOP
#include "platform/desktop/desktop_backend.h"
#endif

int main(int argc, char** argv) {
#if PETALLAMP_HAVE_DESKTOP
  platform::RegisterDesktopBackend();
#endif
  return PetallampMain(argc, argv);
}
