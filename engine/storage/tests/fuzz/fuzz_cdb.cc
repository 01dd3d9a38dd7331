// libFuzzer entry point; built only with clang.
#include "engine/storage/tests/fuzz/fuzz_env.h"
#include "engine/storage/tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEnsureEnvironment();
  FuzzCdb(data, size);
  return 0;
}
