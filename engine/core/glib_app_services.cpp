/*
 * Holds the root job operations and the default styles procedure that the libraries providing them
 * install; each getter returns null until its setter has run.
 */
#include "engine/core/glib_app_services.h"

namespace {

const GLibRootJobOps* g_rootOps = nullptr;
GLibDefaultStylesProc g_stylesProc = nullptr;

}  // namespace

void GLibSetRootJobOps(const GLibRootJobOps* ops) { g_rootOps = ops; }
const GLibRootJobOps* GLibGetRootJobOps() { return g_rootOps; }
void GLibSetDefaultStylesProc(GLibDefaultStylesProc proc) { g_stylesProc = proc; }
GLibDefaultStylesProc GLibGetDefaultStylesProc() { return g_stylesProc; }
