// libFuzzer entry point; built only with clang.
#include "engine/sprite/tests/fuzz/layout_fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzLayoutEnvironment();
  FuzzLayout(data, size);
  return 0;
}
