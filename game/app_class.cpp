#include "game/app_class.h"

int32_t AppClass::Init() { return GLibApp::Init(); }

int32_t AppClass::Term() { return GLibApp::Term(); }

int32_t AppClass::Main() {
  // Every frame step pumps the window; closing it ends this loop by the
  // quit exception.
  for (;;) WaitFrame();
}
