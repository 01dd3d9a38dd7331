// libFuzzer entry point for save files; built
// only with clang.
#include <cstddef>
#include <cstdint>

#include "engine/core/glib_interface_mng.h"
#include "engine/factories/engine_factories.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/scenario/tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    GLibInstallEngineFactories();
    GLibCreateInterfaceMng();
    GLibRegisterScenarioFactory();
    return true;
  }();
  (void)ready;
  ScenarioFuzzSave(data, size);
  return 0;
}
