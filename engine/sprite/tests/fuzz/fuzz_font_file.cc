// libFuzzer entry point; built only with clang.
#include "engine/core/glib_buffer.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/sprite/tests/fuzz/font_fuzz_targets.h"
#include "engine/surface/glib_bg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs once per process, on the first input: it creates the interface manager and registers the
  // buffer and surface classes that FuzzFontFile needs, since it creates the font itself.
  static const bool ready = [] {
    GLibCreateInterfaceMng();
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
    mng->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
    return true;
  }();
  (void)ready;
  // Always returns 0; a broken check inside aborts the process instead, which libFuzzer records as
  // a crash.
  FuzzFontFile(data, size);
  return 0;
}
