// libFuzzer entry point for the director's stage: script rows with their
// effect columns, scene fades, moves and sounds played over the demo data;
// built only with clang.
#include <cstddef>
#include <cstdint>

#include "engine/director/tests/fuzz/fuzz_targets.h"

// Fontconfig keeps a parsed piece of its configuration until the process
// ends; it is the library's, not the stage's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = DirectorFuzzStageSetUp(PETALLAMP_DEMO_DATA_DIR);
  if (ready) DirectorFuzzStage(data, size);
  return 0;
}
