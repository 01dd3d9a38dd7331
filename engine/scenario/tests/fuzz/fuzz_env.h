// The process environment of the scenario fuzz programs, made once: the
// engine's factories, the player's, and a runtime folder of the process for
// the debug link.
#pragma once

#include <cstdlib>

#include "engine/core/glib_interface_mng.h"
#include "engine/factories/engine_factories.h"
#include "engine/scenario/glib_scenario.h"
#include "platform/clock.h"
#include "tests/support/fuzz_support.h"

inline void ScenarioFuzzEnvironment() {
  static const bool ready = [] {
    platform::SetVirtualClock(true);
    setenv("XDG_RUNTIME_DIR", fuzz_support::ProcessFolder().c_str(), 1);
    GLibInstallEngineFactories();
    GLibCreateInterfaceMng();
    GLibRegisterScenarioFactory();
    return true;
  }();
  (void)ready;
}
