// The process environment of the scenario fuzz programs, made once: the
// engine's factories, the player's, files served from memory, log files that
// go nowhere, and a runtime folder of the process for the debug link.
#pragma once

#include <cstdlib>

#include "engine/core/glib_interface_mng.h"
#include "engine/factories/engine_factories.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/scenario/tests/fuzz/fuzz_targets.h"
#include "platform/clock.h"
#include "tests/support/fuzz_support.h"
#include "tests/support/memory_files.h"

inline void ScenarioFuzzEnvironment() {
  static const bool ready = [] {
    platform::SetVirtualClock(true);
    setenv("XDG_RUNTIME_DIR", fuzz_support::ProcessFolder().c_str(), 1);
    // The memory files first: a class registered once keeps its factory.
    GLibCreateInterfaceMng();
    test_support::ServeMemoryFiles();
    GLibRegisterEngineFactories();
    GLibInstallEngineFactories();
    GLibRegisterScenarioFactory();
    ScenarioFuzzServeFromMemory(true);
    fuzz_support::QuietLogFiles();
    return true;
  }();
  (void)ready;
}
