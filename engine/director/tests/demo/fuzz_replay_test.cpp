// Inputs that once made a reader of the stage fail, kept under
// tests/data/fuzz/<program>, replayed through the checks of their fuzz
// programs (the stage over the generated demo data): each passes with no
// sanitizer report.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_wait_frame.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/tests/fuzz/fuzz_targets.h"
#include "engine/sound/glib_se_mng.h"
#include "engine/sprite/glib_scene_fader.h"
#include "tests/support/fuzz_support.h"

namespace {

TEST(DirectorFuzzReplayTest, KeptInputsPassQuietly) {
  ASSERT_TRUE(DirectorFuzzStageSetUp(PETALLAMP_DEMO_DATA_DIR));
  const struct {
    const char* program;
    void (*check)(const uint8_t*, size_t);
  } programs[] = {{"stx", &DirectorFuzzStx}, {"stage", &DirectorFuzzStage}};
  size_t replayed = 0;
  for (const auto& p : programs) {
    for (const auto& [name, bytes] :
         fuzz_support::KeptInputs(std::string(PETALLAMP_DIRECTOR_FUZZ_DATA) + "/" + p.program)) {
      SCOPED_TRACE(std::string(p.program) + "/" + name);
      p.check(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  DirectorFuzzStageTearDown();
  EXPECT_GE(replayed, 3u);
}

// The stage ends an input whose script stands still (a page the decide key
// does not pass) ten frames after it last moved, below the frame limit:
// more frames would draw the same page again.
TEST(DirectorFuzzReplayTest, TheStageEndsAScriptThatStandsStill) {
  ASSERT_TRUE(DirectorFuzzStageSetUp(PETALLAMP_DEMO_DATA_DIR));
  const std::string script = "%line%,%seq%,%text%\r\n1,@still,\r\n2,,one\r\n3,,two\r\n";
  DirectorFuzzStage(reinterpret_cast<const uint8_t*>(script.data()), script.size());
  const DirectorFuzzStageRun run = DirectorFuzzStageLastRun();
  DirectorFuzzStageTearDown();
  EXPECT_FALSE(run.ended);
  // Two frames start the run, one shows the page, ten stand still.
  EXPECT_EQ(run.frames, 13);
}

// A looped effect and a scene fade the script leaves running stop with its
// input: the next input starts on a quiet device, and its first frame draws
// no fade of the one before.
TEST(DirectorFuzzReplayTest, AnInputsLoopedEffectAndSceneFadeStopWithIt) {
  ASSERT_TRUE(DirectorFuzzStageSetUp(PETALLAMP_DEMO_DATA_DIR));
  const std::string script =
      "%line%,%seq%,%effect%,%bg%,%text%\r\n1,@loop,,,\r\n"
      "2,,<se_loop file=se_stream.wav id=env_se><s_fade type=cross time=60000>,1,\r\n";
  auto* effects = GLibScFindService<GLibSeMng>(OBJID_IGSeMng);
  ASSERT_NE(effects, nullptr);
  DirectorFuzzStage(reinterpret_cast<const uint8_t*>(script.data()), script.size());
  const size_t playing = effects->GetPlayingCount();
  // The frame after the input, as the next input's first.
  GLibWaitFrame();
  IGSceneFader* fader = GLibScSceneFader();
  ASSERT_NE(fader, nullptr);
  const bool fading = fader->IsRunning() || fader->IsPending();
  DirectorFuzzStageTearDown();
  EXPECT_EQ(playing, 0u);
  EXPECT_FALSE(fading);
}

}  // namespace
