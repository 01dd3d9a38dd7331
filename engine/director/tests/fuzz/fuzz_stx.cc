// libFuzzer entry point for STX standing-picture files; built only with clang.
#include <cstddef>
#include <cstdint>

#include "engine/core/glib_interface_mng.h"
#include "engine/director/tests/fuzz/fuzz_targets.h"
#include "engine/factories/engine_factories.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    GLibInstallEngineFactories();
    GLibCreateInterfaceMng();
    return true;
  }();
  (void)ready;
  DirectorFuzzStx(data, size);
  return 0;
}
