// libFuzzer entry point for the nine project tables; built only with clang.
#include <cstddef>
#include <cstdint>

#include "engine/scenario/tests/fuzz/fuzz_env.h"
#include "engine/scenario/tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScenarioFuzzEnvironment();
  ScenarioFuzzTables(data, size);
  return 0;
}
