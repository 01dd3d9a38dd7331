/*
 * Each test here covers one platform service: the virtual and real millisecond clock, headless
 * message boxes and a replacement box driver, debug output recording and target routing,
 * software-renderer name detection, the recursive mutex and the seedable random generator. These
 * services keep process-wide settings such as the virtual clock, echo, recording, the box driver
 * and the output target. Tests that change a setting put it back at the end, because a later test
 * in the same process would otherwise inherit it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/gpu.h"
#include "platform/message_box.h"
#include "platform/mutex.h"
#include "platform/random.h"
#include "tests/support/stderr_capture.h"

namespace {

TEST(ClockTest, VirtualClockMovesOnlyWhenDriven) {
  platform::SetVirtualClock(true);
  // With the virtual clock on, the real sleep below leaves the reading where it was.
  const uint32_t start = platform::ClockMilliseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(platform::ClockMilliseconds(), start);
  platform::AdvanceClock(16);
  EXPECT_EQ(platform::ClockMilliseconds(), start + 16);
  platform::SleepMilliseconds(10);  // a virtual sleep advances the clock
  EXPECT_EQ(platform::ClockMilliseconds(), start + 26);
  // Setting the largest 32-bit value and advancing by 2 wraps modulo 2^32, so 0xFFFFFFFF + 2 reads
  // as 1.
  platform::SetClockTime(0xFFFFFFFFu);
  platform::AdvanceClock(2);
  EXPECT_EQ(platform::ClockMilliseconds(), 1u);
  platform::SetVirtualClock(false);
  EXPECT_FALSE(platform::IsVirtualClock());
}

TEST(ClockTest, RealClockIsMonotonic) {
  const uint32_t a = platform::ClockMilliseconds();
  platform::SleepMilliseconds(3);
  // The difference is computed unsigned and then read as signed, so a clock that wraps between the
  // two readings still gives a small positive elapsed time.
  EXPECT_GE(static_cast<int32_t>(platform::ClockMilliseconds() - a), 3);
}

// This counts calls to the replacement driver and is reset at the start of the test that installs
// it.
int32_t g_driverCalls = 0;
int32_t CountingShow(HWND, const char*, const char*, uint32_t) {
  ++g_driverCalls;
  // It answers IDNO, which differs from the headless answer to a yes/no box, so the test can tell
  // which driver replied.
  return platform::IDNO;
}

TEST(MessageBoxTest, HeadlessRecordsAndAnswersAndDriversReplaceIt) {
  g_driverCalls = 0;  // the test may run again in the same process
  // Echo stays off while the boxes are shown and is turned back on at the end of the test.
  platform::SetHeadlessMessageBoxEcho(false);
  platform::ClearHeadlessMessageBoxes();
  // With no answer forced, the headless driver answers a yes/no box with IDYES and an OK box with
  // IDOK.
  EXPECT_EQ(platform::ShowMessageBox(3, "text", "cap", platform::MB_YESNO), platform::IDYES);
  EXPECT_EQ(platform::ShowMessageBox(0, "ok", "cap", platform::MB_OK), platform::IDOK);
  platform::SetHeadlessMessageBoxAnswer(platform::IDCANCEL);
  EXPECT_EQ(platform::ShowMessageBox(0, "set", "cap", platform::MB_OKCANCEL), platform::IDCANCEL);
  // The forced answer is cleared with 0 before the record is read.
  platform::SetHeadlessMessageBoxAnswer(0);
  const auto boxes = platform::HeadlessMessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].owner, 3u);
  EXPECT_EQ(boxes[0].text, "text");
  EXPECT_EQ(boxes[0].type, platform::MB_YESNO);

  static const platform::MessageBoxDriver counting = {"counting", &CountingShow};
  platform::SetMessageBoxDriver(&counting);
  EXPECT_EQ(platform::ShowMessageBox(0, "x", "y", platform::MB_YESNO), platform::IDNO);
  EXPECT_EQ(g_driverCalls, 1);
  // The record still holds three entries, so a box shown through the replacement driver is not
  // added to the headless record.
  EXPECT_EQ(platform::HeadlessMessageBoxes().size(), 3u);
  platform::SetMessageBoxDriver(nullptr);
  // Setting a null driver brings back the headless driver rather than leaving no driver.
  EXPECT_EQ(platform::GetMessageBoxDriver(), platform::HeadlessMessageBoxDriver());
  platform::ClearHeadlessMessageBoxes();
  platform::SetHeadlessMessageBoxEcho(true);
}

TEST(DebugOutputTest, RecordsWhileAsked) {
  platform::SetDebugOutputEcho(false);
  // Output written before recording starts is not captured, as the expected value below shows.
  platform::DebugOutput("before");
  platform::SetDebugOutputRecording(true);
  platform::DebugOutput("a");
  platform::DebugOutput("\x83\x47");  // CP932 kept as bytes
  EXPECT_EQ(platform::TakeRecordedDebugOutput(), "a\x83\x47");
  // Taking the record empties it, so a second take returns an empty string.
  EXPECT_EQ(platform::TakeRecordedDebugOutput(), "");
  platform::SetDebugOutputRecording(false);
  platform::SetDebugOutputEcho(true);
}

TEST(DebugOutputTest, NobodyHearsItUntilATargetIsNamedTerminalNoticesAlwaysShow) {
  const std::string file = ::testing::TempDir() + "debug_output_test.txt";
  std::remove(file.c_str());
  test_support::StderrCapture err;
  // An empty target means no listener: debug output is dropped, while terminal notices still reach
  // stderr with a newline added.
  platform::SetDebugOutputTarget("");
  EXPECT_FALSE(platform::IsDebugOutputHeard());
  platform::DebugOutput("quiet\n");
  platform::TerminalNotice("audio: no sound");
  EXPECT_EQ(err.Take(), "audio: no sound\n");

  platform::SetDebugOutputTarget("stderr");
  EXPECT_TRUE(platform::IsDebugOutputHeard());
  platform::DebugOutput("\x83\x47\n");  // CP932 shown as UTF-8
  EXPECT_EQ(err.Take(), "\xE3\x82\xA8\n");
  // With echo off, even the stderr target is not heard, and the held-back line never shows up in
  // the captured stream.
  platform::SetDebugOutputEcho(false);
  EXPECT_FALSE(platform::IsDebugOutputHeard());
  platform::DebugOutput("held back\n");
  platform::SetDebugOutputEcho(true);

  // A file is appended to, not replaced.
  { std::FILE* f = std::fopen(file.c_str(), "w"); std::fputs("old\n", f); std::fclose(f); }
  // A file target opens for appending, so the pre-written line is kept ahead of the new ones.
  platform::SetDebugOutputTarget(file);
  platform::DebugOutput("one\n");
  platform::DebugOutput("two\n");
  platform::SetDebugOutputTarget("");
  platform::DebugOutput("after\n");
  // Nothing reached stderr during the file phase, neither the file lines nor the line written
  // after the target was cleared.
  EXPECT_EQ(err.Take(), "");
  std::FILE* f = std::fopen(file.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[64] = {};
  // At most 63 bytes are read, so the zeroed buffer stays NUL-terminated for the string
  // comparison.
  std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_STREQ(buf, "old\none\ntwo\n");
  std::remove(file.c_str());
}

TEST(GpuTest, RendererNamesOfRasterizersOnTheProcessor) {
  struct Case {
    const char* name;
    bool software;
  } const cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},
      {"Google SwiftShader", true},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"virgl (AMD Radeon RX 6600)", false},
      {"SVGA3D; build: RELEASE;  LLVM;", false},
      {"", false},
  };
  // An empty name is expected not to count as a software renderer.
  for (const Case& c : cases) EXPECT_EQ(platform::IsSoftwareRendererName(c.name), c.software) << c.name;
}

TEST(MutexTest, OwnerMayLockAgainOthersWait) {
  platform::RecursiveMutex m;
  platform::ScopedLock outer(m);
  {
    // Locking again on the owning thread succeeds while the outer lock is still held.
    platform::ScopedLock inner(m);
  }
  bool other = true;
  // `other` starts true, so the check below passes only if TryLock really ran on the other thread
  // and failed.
  std::thread t([&] { other = m.TryLock(); });
  t.join();
  EXPECT_FALSE(other);
}

TEST(RandomTest, FifteenBitsAndSeedable) {
  platform::SeedRandom(42);
  int32_t first[8];
  for (auto& v : first) {
    v = platform::Random();
    // Every value must lie in 0..kRandMax.
    EXPECT_GE(v, 0);
    EXPECT_LE(v, platform::kRandMax);
  }
  platform::SeedRandom(42);
  // Reseeding with the same value must replay the same eight values.
  for (int32_t v : first) EXPECT_EQ(platform::Random(), v);
  // The sequence is pinned: stored choices depend on it.
  platform::SeedRandom(1);
  EXPECT_EQ(platform::Random(), 41);
  EXPECT_EQ(platform::Random(), 18467);
  EXPECT_EQ(platform::Random(), 6334);
}

}  // namespace
