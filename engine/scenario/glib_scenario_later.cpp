// Operations that later work fills in: each answers a failure for now.
#include "engine/scenario/glib_scenario.h"

HRESULT GLibScenario::DebugWaitMode(IGScDirector*) { return E_FAIL; }
