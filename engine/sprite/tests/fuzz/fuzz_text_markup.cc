// libFuzzer entry point for the text sprite's markup; built only with clang.
#include <cstddef>
#include <cstdint>

#include "engine/core/glib_interface_mng.h"
#include "engine/factories/engine_factories.h"
#include "engine/sprite/tests/fuzz/text_fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    GLibInstallEngineFactories();
    GLibCreateInterfaceMng();
    TextFuzzEnvironment();
    return true;
  }();
  (void)ready;
  TextFuzzMarkup(data, size);
  return 0;
}
