// Until the real system menu lands: it closes at once.
#include "engine/core/glib_wait_frame.h"
#include "game/app/avg_common_menu.h"

void RunSystemMenu(bool) { GLibWaitFrame(); }
