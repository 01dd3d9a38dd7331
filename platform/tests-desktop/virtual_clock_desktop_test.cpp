// The desktop backend on a virtual clock, as scripted runs use it: a wait
// moves the clock instead of sleeping, and the sound output plays exactly as
// much as the clock moved.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/environment.h"
#include "platform/timer.h"
#include "platform/window.h"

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

TEST_F(DesktopVirtualClockTest, AWaitMovesTheClockToTheTimerAtOnce) {
  platform::Event frame(false, false);
  ASSERT_NE(platform::SetOneShotTimer(3000, &frame), 0u);
  const gint64 started = g_get_monotonic_time();
  EXPECT_EQ(platform::MsgWaitForEvent(&frame, 20000), platform::WAIT_OBJECT_0);
  EXPECT_EQ(platform::ClockMilliseconds(), 53000u);
  EXPECT_LT(g_get_monotonic_time() - started, 1000 * 1000);
  // Without a timer the wait ends at its own limit.
  EXPECT_EQ(platform::MsgWaitForEvent(nullptr, 250), platform::WAIT_TIMEOUT);
  EXPECT_EQ(platform::ClockMilliseconds(), 53250u);
}

TEST_F(DesktopVirtualClockTest, SoundPlaysAsLongAsTheClockMoves) {
  std::shared_ptr<Device> device = Device::Open();
  if (!device) GTEST_SKIP() << "no SDL audio here";
  // Half a second of sound at the output's rate.
  const platform::codec::WaveFormat format = platform::codec::PcmFormat(device->GetOutputRate(), 2);
  std::vector<int16_t> samples(size_t(device->GetOutputRate()) / 2 * 2, 1000);
  BufferDesc desc;
  desc.flags = DSBCAPS_STATIC;
  desc.bufferBytes = static_cast<uint32_t>(samples.size() * 2);
  desc.format = &format;
  std::unique_ptr<Buffer> sound;
  ASSERT_EQ(device->CreateBuffer(desc, &sound), DS_OK);
  void* p = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(sound->Lock(0, desc.bufferBytes, &p, &n, nullptr, nullptr, 0), DS_OK);
  std::memcpy(p, samples.data(), n);
  ASSERT_EQ(sound->Unlock(p, n, nullptr, 0), DS_OK);
  ASSERT_EQ(sound->Play(0), DS_OK);

  auto playing = [&] {
    uint32_t status = 0;
    sound->GetStatus(&status);
    return (status & DSBSTATUS_PLAYING) != 0;
  };
  // The clock stands still: real time passes, the sound does not.
  g_usleep(700 * 1000);
  EXPECT_TRUE(playing());
  uint32_t before = 0, write = 0;
  sound->GetCurrentPosition(&before, &write);
  EXPECT_EQ(before, 0u);
  // A quarter of a second on the clock plays a quarter of a second.
  platform::AdvanceClock(250);
  g_usleep(300 * 1000);
  EXPECT_TRUE(playing());
  uint32_t middle = 0;
  sound->GetCurrentPosition(&middle, &write);
  EXPECT_NEAR(static_cast<double>(middle), desc.bufferBytes / 2.0, desc.bufferBytes * 0.02);
  // The rest of it, and the sound has ended.
  platform::AdvanceClock(300);
  for (int i = 0; i < 100 && playing(); ++i) g_usleep(10 * 1000);
  EXPECT_FALSE(playing());
  sound.reset();
}

}  // namespace
