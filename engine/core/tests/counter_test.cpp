/*
 * Drives GLibCounter and GLibTimeCounter against a virtual platform clock that the tests set and
 * advance by hand, so every expected time is exact. ClockTest covers the counter alone: the first
 * Update, pauses, Reset and the 32-bit timer wrap. TimeCounterTest publishes that counter as the
 * IGCounter singleton in a fresh interface manager, from which a GLibTimeCounter reads its time.
 * The last test builds a stopwatch with no manager at all.
 */
#include <gtest/gtest.h>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_interface_mng.h"
#include "platform/clock.h"
#include "platform/message_box.h"

namespace {

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The virtual clock must be on before the counter first reads time; TearDown turns it off
    // again.
    platform::SetVirtualClock(true);
    platform::SetClockTime(5000);
  }
  void TearDown() override { platform::SetVirtualClock(false); }
  ref_ptr<GLibCounter> clock{new GLibCounter()};
};

TEST_F(ClockTest, FirstUpdateStartsMeasuring) {
  // The first Update returns the raw clock reading, 5000, but only marks the start: time and delta
  // stay 0 until a later Update.
  EXPECT_EQ(clock->Update(), 5000u);
  EXPECT_EQ(clock->GetTime(), 0);
  EXPECT_EQ(clock->GetDelta(), 0);
  platform::AdvanceClock(16);
  clock->Update();
  EXPECT_EQ(clock->GetDelta(), 16);
  EXPECT_EQ(clock->GetTime(), 16);
}

TEST_F(ClockTest, PauseSkipsTheTimeForGood) {
  clock->Update();
  platform::AdvanceClock(100);
  clock->Update();
  clock->SetPause(true);
  for (int i = 0; i < 125; ++i) {  // two seconds of frames
    platform::AdvanceClock(16);
    clock->Update();
  }
  // 125 frames of 16 ms make 2000 ms, and none of it reaches the counter's time.
  EXPECT_EQ(clock->GetTime(), 100);
  clock->SetPause(false);
  platform::AdvanceClock(16);
  clock->Update();
  EXPECT_EQ(clock->GetTime(), 116);  // only the time since the last (paused) update
}

TEST_F(ClockTest, ResetStandsUntilTheSecondUpdate) {
  clock->Update();
  platform::AdvanceClock(50);
  clock->Update();
  // Reset changes the time at once, and the Update 30 ms later still reads 1000, so elapsed time
  // counts only from that Update on.
  clock->Reset(1000);
  EXPECT_EQ(clock->GetTime(), 1000);
  platform::AdvanceClock(30);
  clock->Update();
  EXPECT_EQ(clock->GetTime(), 1000);
}

TEST_F(ClockTest, TimerWrapGivesTheRightDelta) {
  // 0xFFFFFFF0 plus 0x20 wraps to 0x10, and the unsigned difference 0x10 - 0xFFFFFFF0 is still
  // 0x20 modulo 2^32.
  platform::SetClockTime(0xFFFFFFF0u);
  clock->Update();
  platform::AdvanceClock(0x20);
  clock->Update();
  EXPECT_EQ(clock->GetDelta(), 0x20);
}

class TimeCounterTest : public ClockTest {
 protected:
  void SetUp() override {
    ClockTest::SetUp();
    // The manager must exist before Publish so the clock is registered with it; Reset(0) and one
    // Update then give each test a clock at time 0.
    ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
    GLibIfSingleton<IGCounter>::Publish(OBJID_IGCounter, clock.Get());
    clock->Reset(0);
    clock->Update();
  }
  void TearDown() override {
    GLibReleaseInterfaceMng();
    ClockTest::TearDown();
  }
  void Frame(uint32_t ms) {
    platform::AdvanceClock(ms);
    clock->Update();
  }
};

TEST_F(TimeCounterTest, FollowsTheClockFromTheValueSet) {
  Frame(16);
  GLibTimeCounter t;
  t.Set(1000, 7);
  EXPECT_EQ(t.Get(), 1000);
  for (int i = 0; i < 3; ++i) Frame(16);
  // Set ties the stopwatch to the clock's time at that moment, so three 16 ms frames give 1000 +
  // 48 = 1048.
  EXPECT_EQ(t.Get(), 1048);
  EXPECT_EQ(t.GetState(), 7);
  // Set returns the clock time it starts counting from.
  EXPECT_EQ(t.Set(0, 0), clock->GetTime());  // restart
  EXPECT_EQ(t.Get(), 0);
}

TEST_F(TimeCounterTest, StandsWhileThePauseLastsAndFollowsAReset) {
  GLibTimeCounter t;
  t.Set(0, 0);
  Frame(20);
  clock->SetPause(true);
  Frame(20);
  EXPECT_EQ(t.Get(), 20);
  Frame(20);
  EXPECT_EQ(t.Get(), 20);
  clock->SetPause(false);
  clock->Reset(5);  // smaller start: the stopwatch goes down by the same amount
  // The stopwatch adds the clock's change since Set: the clock went from 20 to 5, so 20 + (5 - 20)
  // = 5.
  EXPECT_EQ(t.Get(), 20 - 15);
}

TEST_F(TimeCounterTest, OutlivesTheClocksPublication) {
  GLibTimeCounter t;
  t.Set(0, 0);
  Frame(10);
  // Publishing nullptr withdraws the clock from the singleton while the stopwatch keeps reading
  // it.
  GLibIfSingleton<IGCounter>::Publish(OBJID_IGCounter, nullptr);
  clock.Reset();  // the stopwatch's reference keeps the old clock readable
  EXPECT_EQ(t.Get(), 10);
}

TEST(TimeCounterNoClockTest, ReportsAndStandsStill) {
  platform::ClearHeadlessMessageBoxes();
  // With no interface manager there is no clock: constructing the stopwatch shows one message box,
  // Set returns 0 and Get returns the value set.
  GLibTimeCounter t;
  const auto boxes = platform::HeadlessMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // rfind from position 0 can only match at the start, so this checks a prefix of the text.
  EXPECT_EQ(boxes[0].text.rfind("GLibTimeCounter:", 0), 0u);
  EXPECT_EQ(t.Set(300, 1), 0);
  EXPECT_EQ(t.Get(), 300);
  platform::ClearHeadlessMessageBoxes();
}

}  // namespace
