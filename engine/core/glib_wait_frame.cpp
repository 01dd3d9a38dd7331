/*
 * Lets one application frame pass, and does nothing when there is no application.
 */
#include "engine/core/glib_wait_frame.h"

#include "engine/core/glib_app.h"

void GLibWaitFrame() {
  if (IGApp* app = GLibGetApp()) app->WaitFrame();
}
