// The desktop backend on a virtual clock, as scripted runs use it: a wait
// moves the clock instead of sleeping, and the sound output plays exactly as
// much as the clock moved.
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/environment.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "tests/support/patience.h"
#include "tests/support/steady_tone.h"

namespace {

using namespace platform::audio;

class DesktopVirtualClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetEnvironmentVariable("SDL_AUDIODRIVER", "dummy");
    platform::RegisterDesktopBackend();
    ASSERT_TRUE(platform::StartBackend("desktop"));
    platform::SetVirtualClock(true);
    platform::SetClockTime(50000);
  }
  void TearDown() override {
    platform::SetVirtualClock(false);
    platform::StopBackend();
  }
};

// An hour on the clock: a wait that slept it for real would hold the test
// past its limit.
TEST_F(DesktopVirtualClockTest, AWaitMovesTheClockToTheTimerAtOnce) {
  platform::Event frame(false, false);
  ASSERT_NE(platform::SetOneShotTimer(3600000, &frame), 0u);
  EXPECT_EQ(platform::MsgWaitForEvent(&frame, 7200000), platform::WAIT_OBJECT_0);
  EXPECT_EQ(platform::ClockMilliseconds(), 3650000u);
  // Without a timer the wait ends at its own limit.
  EXPECT_EQ(platform::MsgWaitForEvent(nullptr, 3600000), platform::WAIT_TIMEOUT);
  EXPECT_EQ(platform::ClockMilliseconds(), 7250000u);
}

TEST_F(DesktopVirtualClockTest, SoundPlaysAsLongAsTheClockMoves) {
  std::shared_ptr<Device> device = Device::Open();
  if (!device) GTEST_SKIP() << "no SDL audio here";
  // Half a second of sound at the output's rate.
  std::unique_ptr<Buffer> sound = test_support::PlaySteadyTone(*device, 0.5);
  ASSERT_TRUE(sound);
  const double bytes = double(size_t(device->GetOutputRate() * 0.5) * 4);
  auto playing = [&] { return test_support::IsPlaying(*sound); };
  // The clock stands still: real time passes, the sound does not.
  g_usleep(700 * 1000);
  EXPECT_TRUE(playing());
  uint32_t before = 0, write = 0;
  sound->GetCurrentPosition(&before, &write);
  EXPECT_EQ(before, 0u);
  // A quarter of a second on the clock plays a quarter of a second, however
  // long the output takes to get there, and no more.
  platform::AdvanceClock(250);
  uint32_t middle = 0;
  auto position = [&] {
    sound->GetCurrentPosition(&middle, &write);
    return middle;
  };
  EXPECT_TRUE(test_support::WaitUntil([&] { return position() >= bytes * 0.48; }, [] { g_usleep(5000); },
                                      30000))
      << middle;
  g_usleep(300 * 1000);  // a played quarter past its end would show now
  EXPECT_TRUE(playing());
  EXPECT_NEAR(static_cast<double>(position()), bytes / 2.0, bytes * 0.02);
  // The rest of it, and the sound has ended.
  platform::AdvanceClock(300);
  EXPECT_TRUE(test_support::WaitUntil([&] { return !playing(); }, [] { g_usleep(5000); }, 30000));
  sound.reset();
}

}  // namespace
