// The entry routine on the headless backend: single instance, configuration
// lookup, the run, and the window position and screen mode written back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/app_class.h"
#include "game/entry.h"
#include "platform/debug_output.h"
#include "platform/file.h"
#include "platform/instance_lock.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "tests/support/full_disk.h"
#include "tests/support/other_user.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The boxes shown (UTF-8) that begin with `start`; the data-less runs here
// also show boxes for the pictures they miss.
std::vector<std::string> BoxesStarting(const std::string& start) {
  std::vector<std::string> out;
  for (const auto& box : platform::HeadlessMessageBoxes()) {
    const std::string text = platform::ReadableText(box.text);
    if (text.rfind(start, 0) == 0) out.push_back(text);
  }
  return out;
}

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
  EXPECT_NE(log.find("・Direct3D9の初期化...完了"), std::string::npos);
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
  // The runtime folder named in ASCII and not ("実行"): the line shows it as it is.
  for (const std::string& runtime : {dir, dir + "/\xE5\xAE\x9F\xE8\xA1\x8C"}) {
    SCOPED_TRACE(runtime);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    platform::InstanceLock first("Petallamp_APP");
    ASSERT_TRUE(first.IsHeld());
    std::string said;
    {
      test_support::StderrCapture err;
      EXPECT_EQ(RunGame(), 0);
      said = err.Take();
    }
    EXPECT_EQ(Read("config.cfg"), "[setting]\npos=7,7\n");
    // One line on standard error, with the place where it met the other.
    EXPECT_EQ(said, "petallamp: another instance is running already (" + runtime + "/Petallamp_APP-" +
                        std::to_string(::getuid()) + ".lock)\n");
    platform::ResetWindowSystem();  // drop the quit message nobody took
  }
}

// A start with a runtime folder and one without are two starts of one
// account: whichever comes second says so in one line and ends, in either
// order.
TEST_F(EntryTest, StartsWithAndWithoutARuntimeFolderMeet) {
  std::ofstream("config.cfg") << "[setting]\npos=7,7\n";
  for (const bool firstHasOne : {true, false}) {
    SCOPED_TRACE(firstHasOne ? "the first with a runtime folder" : "the second with one");
    auto runtime = [this](bool set) {
      if (set) {
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
      } else {
        unsetenv("XDG_RUNTIME_DIR");
      }
    };
    runtime(firstHasOne);
    platform::InstanceLock first("Petallamp_APP");
    ASSERT_TRUE(first.IsHeld());
    runtime(!firstHasOne);
    std::string said;
    {
      test_support::StderrCapture err;
      EXPECT_EQ(RunGame(), 0);
      said = err.Take();
    }
    EXPECT_EQ(Read("config.cfg"), "[setting]\npos=7,7\n");
    EXPECT_EQ(said.rfind("petallamp: another instance is running already (" + dir + "/xdg/Petallamp_APP.lock.d/", 0),
              0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    platform::ResetWindowSystem();
  }
}

// With no folder closed to others for the lock, the game does not run
// without one, and says so on the terminal and in a box.
TEST_F(EntryTest, NoLockNoRun) {
  std::ofstream("config.cfg") << "[setting]\npos=7,7\n";
  std::ofstream("file") << "not a folder";
  for (const char* v : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) setenv(v, (dir + "/file").c_str(), 1);
  platform::ClearHeadlessMessageBoxes();
  std::string said;
  {
    test_support::StderrCapture err;
    EXPECT_EQ(RunGame(), 1);
    said = err.Take();
  }
  EXPECT_EQ(Read("config.cfg"), "[setting]\npos=7,7\n");
  EXPECT_NE(said.find("single-instance lock could not be taken (no folder could hold it; tried " + dir + "/file, " +
                      dir + "/file/Petallamp_APP.lock.d"),
            std::string::npos)
      << said;
  const auto boxes = platform::HeadlessMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string box = platform::ReadableText(boxes[0].text);
  EXPECT_EQ(box.rfind("ゲームを起動できません。\n", 0), 0u) << box;
  EXPECT_NE(box.find(dir + "/file/Petallamp_APP.lock.d\n"), std::string::npos) << box;
  platform::ClearHeadlessMessageBoxes();
  platform::ResetWindowSystem();
}

// A folder of the test's own outside the test home (which only its owner may
// enter), for a run as another account; removed when it goes.
class OpenFolder {
 public:
  OpenFolder() {
    std::string tmpl = (fs::temp_directory_path() / "petallamp_entry_XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~OpenFolder() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_directory() && !it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, ec);
    }
    fs::remove_all(path, ec);
  }
  std::string path;
};

// A configuration folder the account may not write (0555) and no runtime
// folder: the game runs, its lock held in the data folder; the player is
// told the settings folder cannot be used. Root may write anywhere, so as
// root the run is made as an ordinary account.
TEST_F(EntryTest, AReadOnlyConfigFolderWithoutARuntimeFolderStillRuns) {
  OpenFolder open;
  ASSERT_FALSE(open.path.empty());
  const std::string tree = open.path;
  fs::create_directories(tree + "/work");
  fs::create_directories(tree + "/config");
  fs::create_directories(tree + "/data");
  std::ofstream(tree + "/work/config.cfg") << "[setting]\npos=7,7\n[config]\nsavedest=<savedgame>\n";
  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  setenv("HOME", tree.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (tree + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (tree + "/data").c_str(), 1);
  unsetenv("XDG_RUNTIME_DIR");
  fs::current_path(tree + "/work");
  platform::ClearHeadlessMessageBoxes();
  bool metInData = false;
  std::string lockFile;
  int code = -1;
  {
    test_support::AsOtherUser user(tree);
    fs::permissions(tree + "/config", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    lockFile = tree + "/data/Petallamp_APP.lock.d/Petallamp_APP-" + std::to_string(user.Uid()) + ".lock";
    // While it runs, another start meets its lock in the data folder.
    AppClass::SetFrameHook([&] {
      if (metInData) return;
      platform::InstanceLock other("Petallamp_APP");
      metInData = other.AlreadyExists() && other.GetPath() == lockFile;
    });
    code = RunGame();
    AppClass::SetFrameHook(nullptr);
    fs::permissions(tree + "/config", fs::perms::owner_all);
  }
  fs::current_path(dir);
  setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(metInData);
  EXPECT_TRUE(fs::exists(lockFile));
  EXPECT_FALSE(fs::exists(tree + "/config/Petallamp_APP.lock.d"));
  EXPECT_NE(Read(tree + "/work/config.cfg").find("\nscreen=window\n"), std::string::npos);  // written back
  const auto boxes = BoxesStarting("フォルダ");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "フォルダ「" + tree + "/config/Corvid Hall/花灯女/」は使えません。\n「" + tree +
                "/config/Corvid Hall」を作ることも開くこともできません（書き込みが許可されていません）。\n"
                "代わりに作業フォルダ「" + tree + "/work/」を使います。");
  // The logs went to the working folder, and say the same.
  EXPECT_NE(Read(tree + "/work/system.log").find("folder " + tree + "/config/Corvid Hall/花灯女/ cannot be used: " + tree +
                                                 "/config/Corvid Hall could not be made or opened (permission denied)"),
            std::string::npos);
  platform::ClearHeadlessMessageBoxes();
}

// Settings the disk cannot take at quit (the folder of "config.cfg" full)
// are told in a box, and the file keeps what it held. The full disk is a
// small file system of the test's own where the process may mount one (in a
// mount namespace of its own); elsewhere the writes are made to fail.
TEST_F(EntryTest, SettingsTheFullDiskRefusesAtQuitAreToldAndTheOldFileKept) {
  const std::string folder = dir + "/xdg/Corvid Hall/花灯女";
  fs::create_directories(folder);
  const std::string settings = "[setting]\npos=20,30\nscreen=full32\n[config]\nsavedest=<savedgame>\n";
  const bool mounted = test_support::MountFullDisk(folder);
  std::ofstream(folder + "/config.cfg") << settings;
  if (mounted) {
    test_support::FillDisk(folder);
  } else {
    std::printf("no file system of its own could be mounted: the writes of config.cfg are made to fail\n");
    platform::SetFileFaults({{platform::FileStep::kWrite, ENOSPC, "config.cfg"}});
  }
  platform::ClearHeadlessMessageBoxes();
  EXPECT_EQ(RunGame(), 0);
  platform::SetFileFaults({});
  EXPECT_EQ(Read(folder + "/config.cfg"), settings);
  for (const auto& e : fs::directory_iterator(folder)) {
    EXPECT_FALSE(platform::IsTemporaryName(e.path().filename().string())) << e.path();
  }
  const auto boxes = BoxesStarting("設定ファイル");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "設定ファイル「" + folder +
                                                       "/config.cfg」を書き込めませんでした。\n前の設定はそのまま残っています。");
  platform::ClearHeadlessMessageBoxes();
  if (mounted) test_support::Unmount(folder);
}

}  // namespace
