// The brand logo against its voices, and the staff roll's timing with and
// without a key, on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/core/glib_job.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/tests/director_env.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/sprite/glib_scene_helpers.h"
#include "game/screens/brand_logo.h"
#include "game/screens/staff_roll.h"
#include "game/screens/staff_roll_sprite.h"
#include "game/screens/tests/screens_test_util.h"
#include "platform/clock.h"
#include "platform/headless/headless_window.h"

using namespace director_test;

namespace {

// Moves the clock on to the next tick whose voice choice is the one given.
void SetVoiceChoice(uint32_t choice) {
  while ((platform::ClockMilliseconds() / 57u) % 3u != choice) platform::AdvanceClock(19);
}

class LogoStaffRollTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    Files()["parts/title/brand_logo.pgx"] = screens_test::MakeLayoutPgx(800, 600, 0xFF3040A0);
    Files()["pic/parts/staffroll/staffroll.pgx"] = screens_test::MakeLayoutPgx(800, 1500, 0xFFFFFFFF);
    Files()["music/bgm01.wav"] = MakeWav(500);
  }
};

TEST_F(LogoStaffRollTest, LogoLastsExactlyAsLongAsItsVoice) {
  Files()["voice/sys_ena_brand.wav"] = MakeWav(2500);
  Files()["voice/sys_mna_brand.wav"] = MakeWav(3000);
  // (tick / 57) mod 3: 0 plays the first voice, 1 the second, 2 both.
  struct Case {
    uint32_t choice;
    int32_t voiceMs;
  } cases[] = {{0, 2500}, {1, 3000}, {2, 3000}};
  const size_t children = GLibScRootJob()->GetChildCount();
  for (const Case& c : cases) {
    SetVoiceChoice(c.choice);
    const int32_t start = Now();
    RunBrandLogoScreen(player.Get());
    const int32_t took = Now() - start;
    // The device's buffer adds a little after the last sample.
    EXPECT_GE(took, c.voiceMs) << c.choice;
    EXPECT_LE(took, c.voiceMs + 350) << c.choice;
    Frames(1);  // the fader's effector leaves at the next commit
    if (c.choice == 0) {
      EXPECT_EQ(GLibScRootJob()->GetChildCount(), children + 1) << "only the frozen capture stays";
    }
    GLibScSceneFader()->End();
    RunFor(50);
  }
}

TEST_F(LogoStaffRollTest, WaitMsStepsFramesUntilTheTimeHasPassed) {
  for (int32_t ms : {0, 1, 500}) {
    const int32_t start = Now();
    GLibWaitMs(ms);
    EXPECT_GE(Now() - start, std::max(ms, 1)) << ms;
    EXPECT_LT(Now() - start, ms + 2 * 16) << ms;
  }
}

// Presses a key at each of the given times (released 50 ms later).
struct KeyPresser {
  KeyPresser(TestApp* app, std::vector<int32_t> at) : app(app), times(std::move(at)) {
    app->beforeFrame = [this] {
      const int32_t now = static_cast<int32_t>(platform::ClockMilliseconds());
      if (down && now >= releaseAt) {
        platform::InjectKey('Z', false);
        down = false;
      }
      if (!down && next < times.size() && now >= times[next]) {
        platform::InjectKey('Z', true);
        down = true;
        releaseAt = now + 50;
        ++next;
      }
    };
  }
  ~KeyPresser() { app->beforeFrame = nullptr; }
  TestApp* app;
  std::vector<int32_t> times;
  size_t next = 0;
  bool down = false;
  int32_t releaseAt = 0;
};

// Times of a press every 500 ms from `from` to `to`.
std::vector<int32_t> Every500(int32_t from, int32_t to) {
  std::vector<int32_t> v;
  for (int32_t t = from; t < to; t += 500) v.push_back(t);
  return v;
}

// The roll lasts over a minute: coarse frames keep the tests quick, and
// the bounds allow for them.
constexpr int32_t kSlack = 2500;

TEST_F(LogoStaffRollTest, FirstEndingRunsItsFullLengthWhateverTheKeys) {
  app->SetFrameInterval(200);
  const int32_t start = Now();
  {
    // Keys all through: only those after five seconds of pause count.
    KeyPresser keys(app.Get(), Every500(start + 1000, start + 90000));
    PlayStaffRoll(false);
  }
  const int32_t took = Now() - start;
  // 4 s before the music, 60 s of credits, then the pause: a key ends it
  // only after its first 5 s; then the 3.5 s closing transition.
  EXPECT_GE(took, 4000 + 60000 + 5000 + 3500 - 100);
  EXPECT_LE(took, 4000 + 60000 + 5000 + 3500 + kSlack);
}

TEST_F(LogoStaffRollTest, FirstEndingWithoutKeysPausesTenSeconds) {
  app->SetFrameInterval(200);
  const size_t children = GLibScRootJob()->GetChildCount();
  const int32_t start = Now();
  PlayStaffRoll(false);
  const int32_t took = Now() - start;
  EXPECT_GE(took, 4000 + 60000 + 10000 + 3500 - 100);
  EXPECT_LE(took, 4000 + 60000 + 10000 + 3500 + kSlack);
  Frames(1);
  EXPECT_EQ(GLibScRootJob()->GetChildCount(), children);
}

TEST_F(LogoStaffRollTest, LaterEndingHurriedByAKeyEndsSooner) {
  app->SetFrameInterval(200);
  // A key at 30 s of scroll: 1430 ms of hurrying reach the end (30000 +
  // 20 x 1430 is 58600 but the first 600 ms blend in, a little longer),
  // then a second of pause and the closing transition.
  const int32_t start = Now();
  {
    KeyPresser keys(app.Get(), {start + 4000 + 100 + 30000});
    PlayStaffRoll(true);
  }
  const int32_t took = Now() - start;
  EXPECT_GE(took, 4000 + 30000 + 1430 + 1000 + 3500 - 100);
  EXPECT_LE(took, 4000 + 30000 + 1430 + 1000 + 3500 + kSlack);
}

}  // namespace
