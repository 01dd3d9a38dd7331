// libFuzzer entry point for the game's message markup (ruby over kanji runs,
// explicit ruby, emphasis, the hero's chosen name, emotion marks) on a text
// sprite; built only with clang.
#include <cstddef>
#include <cstdint>

#include "engine/core/glib_interface_mng.h"
#include "engine/factories/engine_factories.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/sprite/glib_text_sprite.h"
#include "engine/sprite/tests/fuzz/text_fuzz_targets.h"
#include "engine/storage/glib_cdb.h"
#include "game/app/avg_message_markup.h"
#include "tests/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once per process by the lambda, which installs the engine factories, the interface
  // manager, the text environment and the scenario factory, then initialises a scenario over an
  // empty system node. Later inputs all reuse that scenario.
  static ref_ptr<GLibScenario> player = [] {
    GLibInstallEngineFactories();
    GLibCreateInterfaceMng();
    TextFuzzEnvironment();
    GLibRegisterScenarioFactory();
    ref_ptr<GLibScenario> made(new GLibScenario());
    ref_ptr<IGCDBNode> system = GLibNewCDBNode();
    made->SetLogStream(nullptr, false);
    made->Initialize(system.Get(), false);
    IGCDBNode* local = made->GetLocalCDB();
    // Name changing is enabled, and default and current first and last names are set in the local
    // store.
    local->GetLong("namemod/enable")->SetValue(1);
    local->GetString("namemod/default/first")->SetString("\x91\xBE\x98\x59");
    local->GetString("namemod/default/last")->SetString("\x8E\x52\x93\x63");
    local->GetString("namemod/current/first")->SetString("\x8C\x95");
    local->GetString("namemod/current/last")->SetString("\x90\xEC");
    return made;
  }();
  fuzz_support::Input input;
  std::string text;
  ref_ptr<GLibTextSprite> sprite = TextFuzzSprite(data, size, &text);
  // The low bit of the first byte decides whether AddMessageText gets the scenario or null; an
  // empty input always gets null.
  AddMessageText(sprite.Get(), text.c_str(), (size > 0 && (data[0] & 1) != 0) ? player.Get() : nullptr);
  std::string marks = text;
  // ReplaceEmotionMarks works on a copy, so the text already given to the sprite is left as it
  // was.
  ReplaceEmotionMarks(marks);
  TextFuzzShow(sprite.Get());
  return 0;
}
