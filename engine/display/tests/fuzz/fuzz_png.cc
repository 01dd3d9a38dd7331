// libFuzzer entry point; built only with clang.
#include "engine/display/tests/fuzz/picture_fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzPictureEnvironment();
  FuzzPictureReader(kFuzzPng, data, size);
  return 0;
}
