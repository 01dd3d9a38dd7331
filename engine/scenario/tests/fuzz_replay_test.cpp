// Inputs that once made a reader of the scenario player fail, kept under
// tests/data/fuzz/<reader>, replayed through the checks of their fuzz
// programs: each passes with no sanitizer report.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace scenario_test
