#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_log.h"
#include "engine/core/glib_window.h"
#include "engine/core/tests/appshell_fixture.h"
#include "platform/debug_output.h"
#include "platform/message_box.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Namespace-scope so that LogPath and the capture-free lambda in
// FailedOpenDropsTheRecordAndRetries can both reach it without captures.
fs::path g_logDir;

std::string LogPath(const char* name) { return (g_logDir / name).string(); }

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Binary mode keeps every byte for exact comparison, including the NUL that ends each record.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_logDir = fs::path(test_support::TestHome()) / "log";
    // Emptying the folder first matters because the existence checks in later cases would pass or
    // fail on files left by an earlier case.
    fs::remove_all(g_logDir);
    fs::create_directories(g_logDir);
    GLibSetLogPathProc(&LogPath);
  }
  void TearDown() override {
    // Unhooked so no later test writes through a procedure that points into the deleted folder.
    GLibSetLogPathProc(nullptr);
    fs::remove_all(g_logDir);
  }
};

TEST_F(LogTest, RecordsAreTextLineFeedAndZero) {
  GLibLogFile log("test.log", false);
  // Constructing a log does not open its file; only a record does.
  EXPECT_FALSE(log.IsOpen());
  log.Printf("abc");
  // Flushed at once: readable while the log is still open.
  EXPECT_EQ(ReadAll(g_logDir / "test.log"), std::string("abc\n\0", 5));
  log.Printf("%s", "");
  log.Printf("n=%d", 42);
  // The total is 13: 5 from before, 2 for the empty record (just line feed and NUL), and 6 for
  // "n=42" with its terminator.
  EXPECT_EQ(ReadAll(g_logDir / "test.log"), std::string("abc\n\0\n\0n=42\n\0", 13));
}

// Engine text is CP932; the file is read on this system, so it is UTF-8.
TEST_F(LogTest, RecordsAreWrittenAsTheSystemReadsText) {
  GLibLogFile log("text.log", false);
  log.Printf("%s: %s", "\x89\xD4\x93\x94\x8F\x97", "saved");
  // The 18 bytes are 9 for the three UTF-8 characters, 7 for ": saved", and the line feed and NUL.
  EXPECT_EQ(ReadAll(g_logDir / "text.log"), std::string("花灯女: saved\n\0", 18));
}

TEST_F(LogTest, LongRecordsAreWhole) {
  GLibLogFile log("long.log", false);
  const std::string big(10000, 'x');
  log.Printf("%s", big.c_str());
  EXPECT_EQ(ReadAll(g_logDir / "long.log"), big + std::string("\n\0", 2));
}

TEST_F(LogTest, FileAppearsOnlyWithItsFirstRecordAndReplacesTheOldOne) {
  {
    // Destroyed without a record, so no file may be left.
    GLibLogFile unused("device.log", false);
  }
  EXPECT_FALSE(fs::exists(g_logDir / "device.log"));

  // The stale content must be gone after the first record, so the file is truncated rather than
  // appended to.
  std::ofstream(g_logDir / "device.log") << "previous run";
  GLibLogFile log("device.log", false);
  log.Printf("new");
  EXPECT_EQ(ReadAll(g_logDir / "device.log"), std::string("new\n\0", 5));
}

TEST_F(LogTest, FailedOpenDropsTheRecordAndRetries) {
  // The subfolder does not exist yet, so opening fails; the record written before it exists is
  // dropped, not held for later.
  GLibSetLogPathProc([](const char* name) { return (g_logDir / "missing" / name).string(); });
  GLibLogFile log("retry.log", false);
  log.Printf("lost");
  EXPECT_FALSE(log.IsOpen());
  fs::create_directories(g_logDir / "missing");
  log.Printf("kept");
  EXPECT_EQ(ReadAll(g_logDir / "missing" / "retry.log"), std::string("kept\n\0", 6));
}

TEST_F(LogTest, EchoAndDisabledLogs) {
  platform::SetDebugOutputRecording(true);
  // The second argument echoes each record to the debug output, where it appears without the line
  // feed and NUL.
  GLibLogFile echo("echo.log", true);
  echo.Printf("seen %d", 1);
  EXPECT_EQ(platform::TakeRecordedDebugOutput(), "seen 1");
  GLibLogFile off("off.log", false);
  off.SetEnabled(false);
  off.Printf("dropped");
  // A disabled log never creates its file.
  EXPECT_FALSE(fs::exists(g_logDir / "off.log"));
  platform::SetDebugOutputRecording(false);
}

TEST_F(LogTest, ObserverSeesEveryWrittenRecordWithItsFile) {
  // Static so the capture-free observer can reach it; cleared because its contents would otherwise
  // survive repeated runs of the test.
  static std::vector<std::string> seen;
  seen.clear();
  GLibSetLogObserver([](const char* file, const std::string& text) { seen.push_back(std::string(file) + ":" + text); });
  GLibLogFile log("watched.log", false);
  log.Printf("n=%d", 7);
  GLibLogFile off("off.log", false);
  off.SetEnabled(false);
  // Records dropped by a disabled log are not reported, and after the observer is removed nothing
  // is, so only one entry remains.
  off.Printf("dropped");
  GLibSetLogObserver(nullptr);
  log.Printf("unseen");
  EXPECT_EQ(seen, (std::vector<std::string>{"watched.log:n=7"}));
}

TEST(DebugTraceTest, LineFeedIsASeparateOutput) {
  platform::SetDebugOutputRecording(true);
  GLibDefaultDebugTrace.Printf("[Exec:%s]", "x");
  // The recording holds the text followed by its line feed.
  EXPECT_EQ(platform::TakeRecordedDebugOutput(), "[Exec:x]\n");
  GLibDebugTrace off(false);
  off.Printf("nothing");
  EXPECT_EQ(platform::TakeRecordedDebugOutput(), "");
  platform::SetDebugOutputRecording(false);
}

// An IUnknown that refuses every interface query; its count starts at zero and the Release that
// brings it back to zero deletes it.
class FakeWindowHandle : public IUnknown {
 public:
  HRESULT QueryInterface(const GUID&, void**) override { return E_FAIL; }
  int32_t AddRef() override { return ++m_count; }
  int32_t Release() override {
    const int32_t n = --m_count;
    if (n == 0) delete this;
    return n;
  }

 private:
  int32_t m_count = 0;
};

TEST(ErrorBoxTest, CaptionAndOwner) {
  platform::ClearHeadlessMessageBoxes();
  GLibDefaultErrorBox.Printf("missing %s", "a.png");
  auto boxes = platform::HeadlessMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "missing a.png");
  EXPECT_EQ(boxes[0].caption, "\x83\x47\x83\x89\x81\x5b");  // "エラー"
  EXPECT_EQ(boxes[0].type, platform::MB_OK);
  // Without an interface manager the box has no owner window.
  EXPECT_EQ(boxes[0].owner, 0u);

  // Something published under the window's id that is not a window gives no owner.
  ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
  GLibGetInterfaceMng()->SetObject(OBJID_IGWindow, new FakeWindowHandle());
  GLibDefaultErrorBox.Printf("early");
  EXPECT_EQ(platform::HeadlessMessageBoxes().back().owner, 0u);
  // The box did not leave an empty window accessor behind.
  EXPECT_EQ(GLibIfSingleton<IGWindow>::Holder().Get(), nullptr);
  GLibReleaseInterfaceMng();

  // A disabled box shows nothing, so the count stays at the two from the earlier calls.
  GLibErrorBox off(false, "x");
  off.Printf("hidden");
  EXPECT_EQ(platform::HeadlessMessageBoxes().size(), 2u);
  platform::ClearHeadlessMessageBoxes();
}

// Relies on AppShellTest for the interface manager used below, which this test never creates.
class ErrorBoxOwnerTest : public AppShellTest {};

// A box raised before the main window is published has no owner, and does not
// keep later boxes from being owned by the window once it is published.
TEST_F(ErrorBoxOwnerTest, OwnedByTheMainWindowWhilePublished) {
  GLibDefaultErrorBox.Printf("early");
  ref_ptr<GLibWindow> window(new GLibWindow());
  window->Create("t", GLIB_MAIN_WINDOW_STYLE, 0, 0, 800, 600, 0, 0, 0, nullptr);
  ASSERT_NE(window->GetHandle(), 0u);
  GLibGetInterfaceMng()->SetObject(OBJID_IGWindow, GLibAsUnknown<IGWindow>(window.Get()));
  GLibDefaultErrorBox.Printf("owned");
  GLibGetInterfaceMng()->SetObject(OBJID_IGWindow, nullptr);
  GLibDefaultErrorBox.Printf("late");
  const auto boxes = platform::HeadlessMessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].owner, 0u);
  EXPECT_EQ(boxes[1].owner, window->GetHandle());
  EXPECT_EQ(boxes[2].owner, 0u);
  // Released here, while the fixture's services still exist.
  window.Reset();
}

TEST(SharedLogsTest, NamesAndNoFileUntilWritten) {
  EXPECT_EQ(GLibSystemLog.GetFileName(), "system.log");
  EXPECT_EQ(GLibDeviceLog.GetFileName(), "device.log");
  EXPECT_FALSE(GLibDeviceLog.IsOpen());
  // Until something is written, the shared device log has not opened its file.
  EXPECT_TRUE(GLibDeviceLog.IsEnabled());
}

TEST(FatalErrorDeathTest, ShowsTwoBoxesAndExitsWithMinusOne) {
  // The threadsafe style runs the statement in a freshly started copy of the test binary rather
  // than a fork of this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // "システムエラー" / "システムを終了します", echoed to stderr as UTF-8.
  EXPECT_EXIT(GLibFatalError("broken %d", 7), ::testing::ExitedWithCode(255),
              "\\[message box\\] \xe3\x82\xb7\xe3\x82\xb9\xe3\x83\x86\xe3\x83\xa0\xe3\x82\xa8\xe3\x83\xa9\xe3\x83\xbc: "
              "broken 7\n.*\xe3\x82\xb7\xe3\x82\xb9\xe3\x83\x86\xe3\x83\xa0\xe3\x82\x92\xe7\xb5\x82\xe4\xba\x86");
}

// The process ends while the manager and its service accessors are alive: the
// static holders let go at exit without reaching freed objects.
TEST(FatalErrorDeathTest, ExitWhileServicesArePublished) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Echo is off, so the empty pattern only requires the exit code.
  EXPECT_EXIT(
      {
        platform::SetHeadlessMessageBoxEcho(false);
        GLibCreateInterfaceMng();
        GLibIfSingleton<IGWindow>::Publish(OBJID_IGWindow, nullptr);
        GLibIfSingleton<IGCounter>::Publish(OBJID_IGCounter, new GLibCounter());
        GLibFatalError("stop");
      },
      ::testing::ExitedWithCode(255), "");
}

TEST(FatalErrorTest, HandlerSeesTheTextAfterBothBoxes) {
  platform::SetHeadlessMessageBoxEcho(false);
  platform::ClearHeadlessMessageBoxes();
  // Throwing lets the test see the text and go on instead of the process exiting.
  GLibSetFatalErrorHandler([](const std::string& text) { throw text; });
  try {
    GLibFatalError("stop %s", "here");
    // Reached only if the fatal error returned instead of calling the handler.
    FAIL() << "returned";
  } catch (const std::string& text) {
    EXPECT_EQ(text, "stop here");
  }
  // Unhooked so a later fatal error in this process exits as usual.
  GLibSetFatalErrorHandler(nullptr);
  const auto boxes = platform::HeadlessMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "stop here");
  EXPECT_EQ(boxes[1].text, "\x83\x56\x83\x58\x83\x65\x83\x80\x82\xf0\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7");
  EXPECT_EQ(boxes[1].caption, "\x83\x56\x83\x58\x83\x65\x83\x80\x83\x47\x83\x89\x81\x5b");
  // Echo is turned back on because it stays set for later tests in this process.
  platform::SetHeadlessMessageBoxEcho(true);
  platform::ClearHeadlessMessageBoxes();
}

}  // namespace
