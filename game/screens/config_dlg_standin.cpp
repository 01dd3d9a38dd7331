// Until the real dialog lands: nothing to change.
#include "engine/core/glib_wait_frame.h"
#include "game/screens/avg_config_dlg.h"

void AVGConfigDlg::DoModal(const char*) { GLibWaitFrame(); }
