// libFuzzer entry point for save files; built only with clang.
#include <cstddef>
#include <cstdint>

#include "engine/scenario/tests/fuzz/fuzz_env.h"
#include "engine/scenario/tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScenarioFuzzEnvironment();
  ScenarioFuzzSave(data, size);
  return 0;
}
