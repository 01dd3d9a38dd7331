// Inputs that once made a reader of the scenario player fail, kept under
// tests/data/fuzz/<reader>, replayed through the checks of their fuzz
// programs: each passes with no sanitizer report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scenario/tests/fuzz/fuzz_targets.h"
#include "engine/scenario/tests/scenario_test_env.h"
#include "tests/support/fuzz_support.h"

namespace scenario_test {
namespace {

class FuzzReplayTest : public ScenarioTest {};

TEST_F(FuzzReplayTest, KeptInputsPassQuietly) {
  const struct {
    const char* reader;
    void (*check)(const uint8_t*, size_t);
  } readers[] = {{"script", &ScenarioFuzzScript},  {"save", &ScenarioFuzzSave},
                 {"gsave", &ScenarioFuzzGlobalSave}, {"tables", &ScenarioFuzzTables},
                 {"debug_link", &ScenarioFuzzDebugLink}};
  size_t replayed = 0;
  for (const auto& r : readers) {
    for (const auto& [name, bytes] : fuzz_support::KeptInputs(std::string(SCENARIO_TEST_DATA) + "/fuzz/" + r.reader)) {
      SCOPED_TRACE(std::string(r.reader) + "/" + name);
      r.check(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  EXPECT_GE(replayed, 2u);
}

// The fuzz programs start every input's player like one they keep: an input
// leaves the same state after other inputs as when it runs first.
TEST_F(FuzzReplayTest, AnInputEndsAsItWouldAlone) {
  const std::string script = "%line%,%seq%,%text%,%bg%\r\n1,@start,,\r\n2,\"$fset %memory%,4\",,\r\n"
                             "3,,page,2\r\n4,*loop,,\r\n5,$go *loop,,\r\n";
  std::string save(1000, 'P');
  // A global tree of its own application, sealed by the program (first byte
  // even); the damaged ones among the others leave files moved aside.
  std::string gsave(1, '\0');
  {
    ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
    tree->GetString("app/name")->SetString("fuzz");
    tree->GetLong("flags/%clear%")->SetValue(3);
    ref_ptr<GLibMemStream> bytes(new GLibMemStream());
    gsave.resize(1 + tree->Save(bytes.Get()));
    bytes->Seek(0);
    bytes->Read(gsave.data() + 1, static_cast<uint32_t>(gsave.size() - 1));
  }
  const std::vector<std::string> others = {
      script, std::string(kScenarioFuzzSaveScript), "%line%,%seq%\r\n1,@x\r\n2,\"$fadd %memory%,9\"\r\n",
      std::string(600, '\x01'), save.substr(0, 100), gsave, gsave.substr(0, 20)};
  const struct {
    const char* name;
    void (*run)(const uint8_t*, size_t);
    std::string input;
  } targets[] = {{"script", &ScenarioFuzzScript, script},
                 {"save", &ScenarioFuzzSave, save},
                 {"gsave", &ScenarioFuzzGlobalSave, gsave}};
  ScenarioFuzzRecordStates(true);
  for (const auto& t : targets) {
    SCOPED_TRACE(t.name);
    const auto* bytes = reinterpret_cast<const uint8_t*>(t.input.data());
    ScenarioFuzzStartAfresh();
    t.run(bytes, t.input.size());
    const std::string alone = ScenarioFuzzLastState();
    ASSERT_FALSE(alone.empty());
    for (const std::string& other : others) t.run(reinterpret_cast<const uint8_t*>(other.data()), other.size());
    t.run(bytes, t.input.size());
    EXPECT_EQ(ScenarioFuzzLastState(), alone);
  }
  ScenarioFuzzRecordStates(false);
}

}  // namespace
}  // namespace scenario_test
