// The entry routine on the headless backend: single instance, configuration
// lookup, the run, and the window position and screen mode written back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/entry.h"
#include "platform/debug_output.h"
#include "platform/instance_lock.h"
#include "platform/window.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = m_folder.path;  // the instance lock of this test alone too
    ASSERT_FALSE(dir.empty());
    setenv("PETALLAMP_BACKEND", "headless", 1);
  }
  static std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  int RunGame() {
    // The run ends at its second frame, when the queued quit message is taken.
    platform::PostQuitMessage(0);
    char name[] = "petallamp";
    char* argv[] = {name, nullptr};
    return PetallampMain(1, argv);
  }

  test_support::WorkingFolder m_folder{"entry"};
  std::string dir;
};

TEST_F(EntryTest, RunsWithTheConfigOfTheWorkingDirectoryAndWritesItBack) {
  std::ofstream("config.cfg") << "[setting]\nscreen=full16\npos=-5000,-5000\n[archive]\ndata=a.arc\n";
  EXPECT_EQ(RunGame(), 0);
  // An empty save-folder choice is settled on the first start.
  EXPECT_EQ(Read("config.cfg"),
            "[setting]\nscreen=full16\npos=0,0\n[archive]\ndata=a.arc\n[config]\nsavedest=<savedgame>\n");
  // The real display ran, on the GPU path: its presenter logged its set-up.
  const std::string log = Read((fs::path(dir) / "xdg" / "Corvid Hall" / "花灯女" / "device.log").string());
  EXPECT_NE(log.find("\x81" "EDirect3D9\x82\xCC\x8F\x89\x8A\xFA\x89\xBB...\x8A\xAE\x97\xB9"), std::string::npos);
}

// Logging out (SIGTERM), Ctrl+C (SIGINT) and a closed terminal (SIGHUP) quit
// the way the close button does: the settings are written back and the run
// ends normally.
TEST_F(EntryTest, TerminationSignalQuitsAndWritesTheConfig) {
  std::ofstream("config.cfg") << "[setting]\npos=-5000,-5000\n";
  EXPECT_EQ(RunGame(), 0);
  const std::string byQuit = Read("config.cfg");
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    std::ofstream("config.cfg") << "[setting]\npos=-5000,-5000\n";
    platform::QuitOnTerminationSignal();
    ASSERT_EQ(raise(signal), 0);
    char name[] = "petallamp";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(PetallampMain(1, argv), 0) << signal;
    EXPECT_EQ(Read("config.cfg"), byQuit) << signal;  // written back, as on a quit
  }
  EXPECT_NE(byQuit.find("pos=0,0\n"), std::string::npos) << byQuit;
}

TEST_F(EntryTest, FallsBackToTheUserFolderAndOtherwiseEndsQuietly) {
  EXPECT_EQ(RunGame(), 0);
  EXPECT_FALSE(fs::exists("config.cfg"));

  // "花灯女" under the company folder, as UTF-8 on disk.
  const fs::path user = fs::path(dir) / "xdg" / "Corvid Hall" / "花灯女";
  fs::create_directories(user);
  std::ofstream(user / "config.cfg") << "[setting]\npos=20,30\n";
  EXPECT_EQ(RunGame(), 0);
  EXPECT_EQ(Read((user / "config.cfg").string()),
            "[setting]\npos=20,30\nscreen=window\n[config]\nsavedest=<savedgame>\n");
}

TEST_F(EntryTest, SecondInstanceEndsAtOnce) {
  std::ofstream("config.cfg") << "[setting]\npos=7,7\n";
  // The lock's folder named in ASCII and not ("実行"): the line shows it as it is.
  for (const std::string& runtime : {dir, dir + "/\xE5\xAE\x9F\xE8\xA1\x8C"}) {
    SCOPED_TRACE(runtime);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    platform::InstanceLock first("Petallamp_APP");
    ASSERT_TRUE(first.IsHeld());
    ASSERT_EQ(first.GetPath().rfind(runtime + "/", 0), 0u) << first.GetPath();
    std::string said;
    {
      test_support::StderrCapture err;
      EXPECT_EQ(RunGame(), 0);
      said = err.Take();
    }
    EXPECT_EQ(Read("config.cfg"), "[setting]\npos=7,7\n");
    // One line on standard error, with the lock's place.
    EXPECT_EQ(said, "petallamp: another instance is running already (" + first.GetPath() + ")\n");
    platform::ResetWindowSystem();  // drop the quit message nobody took
  }
}

// With no folder closed to others for the lock, the game does not run
// without one.
TEST_F(EntryTest, NoLockNoRun) {
  std::ofstream("config.cfg") << "[setting]\npos=7,7\n";
  std::ofstream("file") << "not a folder";
  for (const char* v : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) setenv(v, (dir + "/file").c_str(), 1);
  std::string said;
  {
    test_support::StderrCapture err;
    EXPECT_EQ(RunGame(), 1);
    said = err.Take();
  }
  EXPECT_EQ(Read("config.cfg"), "[setting]\npos=7,7\n");
  EXPECT_NE(said.find("single-instance lock could not be taken"), std::string::npos) << said;
  platform::ResetWindowSystem();
}

}  // namespace
