// The demo game against what else happens on the machine: termination
// signals sent again while it quits, and a second start on an account whose
// folders are open to its group.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/director/glib_sc_cdb_read.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_seal_stream.h"
#include "engine/storage/glib_stream.h"
#include "game/app_class.h"
#include "game/tests/demo_play_on.h"
#include "game/tests/game_test_env.h"
#include "platform/file.h"
#include "platform/window.h"
#include "tests/support/patience.h"

namespace game_test {
namespace {

namespace fs = std::filesystem;
using game_runner::GameRunner;

constexpr int32_t VK_F1 = 0x70;

// Waits (a generous while at most) until the file exists.
bool AwaitFile(const std::string& path) {
  return test_support::WaitUntil([&] { return fs::exists(path); },
                                 [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }, 300000);
}

// Why a save, the global data or the settings are not whole ("" when whole).
std::string WholeFault(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto le32 = [&bytes](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
    return v;
  };
  if (path.extension() == ".sav") {
    if (bytes.size() < 624 || bytes.compare(0, 20, "SAVEDATA_Ver_2.00 \r\n") != 0) return "no save header";
    const uint64_t info = le32(608), body = le32(540);
    if (620 + info + 4 > bytes.size()) return "cut in its info";
    const uint64_t jpeg = le32(static_cast<size_t>(620 + info));
    return 620 + info + 4 + jpeg + body == bytes.size() ? "" : "sections do not add up";
  }
  if (path.filename() == "gsave.dat") {
    ref_ptr<GLibMemStream> in(new GLibMemStream());
    in->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    in->Seek(0);
    ref_ptr<GLibSealStream> seal(new GLibSealStream());
    return seal->Load(in.Get()) ? "" : "sealed image does not check out";
  }
  if (bytes.empty() || bytes.back() != '\n' || bytes.find("[archive]") == std::string::npos) return "cut";
  return "";
}

class DemoGuardTest : public DemoPlayOnTest {
 protected:
  std::vector<std::string> AbortSaves() const {
    std::vector<std::string> out;
    if (!fs::is_directory(SaveFolderPath(""))) return out;
    for (const auto& e : fs::directory_iterator(SaveFolderPath(""))) {
      const std::string n = e.path().filename().string();
      if (n.rfind("abort", 0) == 0 && e.path().extension() == ".sav") out.push_back(n);
    }
    return out;
  }
};

// Two termination signals 0.1 s apart while a quick save is being written,
// and a second one while the quit's own save is: the game ends as one quit
// does, with exit code 0 and every file whole and written.
TEST_F(DemoGuardTest, ASecondTerminationSignalDuringTheQuitIsIgnored) {
  struct Case {
    const char* during;  // the save whose writing the signals meet
    bool quickSave;
  } cases[] = {{"qsave01.sav", true}, {"abort", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.during);
    fs::remove_all(fs::path(SaveFolderPath("")).parent_path());
    const int status = InChild([&] {
      platform::QuitOnTerminationSignal();
      std::atomic<bool> sent{false};
      // Called on the thread that writes, while the save is under way.
      platform::SetFileStepHook([&](platform::FileStep step, const std::string& path) {
        if (step != platform::FileStep::kWrite || fs::path(path).filename().string().find(c.during) == std::string::npos ||
            sent.exchange(true)) {
          return;
        }
        if (c.quickSave) {
          ::kill(::getpid(), SIGTERM);
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(::getpid(), SIGTERM);
      });
      GameRunner runner(BaseOptions());
      runner.ClickTitle(0);
      Play(runner, [&](int32_t line) {
        if (line != 4) return true;
        if (c.quickSave) {
          runner.KeyAt(runner.Now() + 150, VK_F1);
        } else {
          ::kill(::getpid(), SIGTERM);  // the quit begins; its save meets the second
        }
        return false;
      });
      const int code = runner.Run();
      platform::SetFileStepHook(nullptr);
      return sent ? code : 7;
    });
    ASSERT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? WTERMSIG(status) : -1);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<fs::path> files = {m_dir + "/config.cfg", SaveFolderPath("gsave.dat")};
    if (c.quickSave) files.push_back(SaveFolderPath("qsave01.sav"));
    ASSERT_EQ(AbortSaves().size(), 1u);
    files.push_back(SaveFolderPath(AbortSaves()[0]));
    for (const fs::path& file : files) {
      EXPECT_TRUE(fs::is_regular_file(file)) << file;
      EXPECT_EQ(WholeFault(file), "") << file;
    }
  }
}

// An account without a runtime folder whose configuration folder its group
// may write (umask 002): a second start while the first is writing a quick
// save says so and ends, touching nothing, and the first one's save lands.
TEST_F(DemoGuardTest, SecondStartWithoutAPrivateFolderRefusesAndTheFirstSaveLands) {
  game_runner::Options options = BaseOptions();
  options.noRuntimeFolder = true;
  fs::create_directories(m_dir + "/xdg_config");
  ::chmod((m_dir + "/xdg_config").c_str(), 0775);
  const std::string held = m_dir + "/held", go = m_dir + "/go";

  const pid_t first = fork();
  if (first == 0) {
    std::atomic<bool> released{false};
    platform::SetFileStepHook([&](platform::FileStep step, const std::string& path) {
      if (step != platform::FileStep::kWrite || path.find("qsave01.sav") == std::string::npos || released) return;
      std::ofstream(held) << "";
      released = AwaitFile(go);
    });
    GameRunner runner(options);
    runner.ClickTitle(0);
    Play(runner, [&](int32_t line) {
      if (line == 4) runner.KeyAt(runner.Now() + 150, VK_F1);
      return line < 4;
    });
    m_eachFrame = [&, closed = false]() mutable {
      if (released && !closed) closed = true, GameRunner::RequestClose();
    };
    const int code = runner.Run();
    platform::SetFileStepHook(nullptr);
    std::fflush(nullptr);
    _exit(released ? code : 7);
  }
  ASSERT_GT(first, 0);
  const bool waiting = AwaitFile(held);
  std::vector<std::string> temporaries;
  if (waiting) {
    for (const auto& e : fs::directory_iterator(fs::path(SaveFolderPath("")).parent_path())) {
      if (platform::IsTemporaryName(e.path().filename().string())) temporaries.push_back(e.path().string());
    }
    StderrCapture err;
    GameRunner second(options);
    second.OnFrame([] { GameRunner::RequestClose(); });
    EXPECT_EQ(second.Run(), 0);
    EXPECT_EQ(second.FrameCount(), 0);
    EXPECT_NE(err.Take().find("another instance is running already ("), std::string::npos);
    for (const std::string& t : temporaries) EXPECT_TRUE(fs::exists(t)) << t;
  }
  std::ofstream(go) << "";
  int status = 0;
  waitpid(first, &status, 0);
  ASSERT_TRUE(waiting);
  EXPECT_FALSE(temporaries.empty());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(WholeFault(SaveFolderPath("qsave01.sav")), "");
  // The lock lives in a folder of its own that only the user may enter.
  struct stat st {};
  ASSERT_EQ(::stat((m_dir + "/xdg_config/Petallamp_APP.lock.d").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

// A link at the capture folder into a folder others may write in (one
// anybody could have planted) is not followed: neither the start's sweep of
// temporaries nor a capture reaches the folder it points at, and the player
// is told.
TEST_F(DemoGuardTest, ALinkPlantedAtTheCaptureFolderIsNotFollowed) {
  const std::string victim = m_dir + "/victim";
  fs::create_directories(victim);
  fs::permissions(victim, fs::perms::all);
  const std::string bait = ".shot.jpg.tmp-ABCDEFGH";
  ASSERT_TRUE(platform::IsTemporaryName(bait));
  WriteFile(victim + "/" + bait, "precious");
  fs::create_directories(SaveFolderPath(""));
  fs::create_directory_symlink(victim, SaveFolderPath("screenshot"));

  GameRunner runner(BaseOptions());
  runner.ClickTitle(0);
  bool shot = false;
  Play(runner, [&](int32_t line) {
    if (line < 4) return true;
    if (!shot) {
      shot = true;
      AppClass::GetPlayer()->SaveScreenShot();
      GameRunner::RequestClose();
    }
    return false;
  });
  EXPECT_EQ(runner.Run(), 0);
  EXPECT_TRUE(shot);
  EXPECT_TRUE(fs::is_symlink(SaveFolderPath("screenshot")));
  std::vector<std::string> inVictim;
  for (const auto& e : fs::directory_iterator(victim)) inVictim.push_back(e.path().filename().string());
  EXPECT_EQ(inVictim, std::vector<std::string>{bait});
  EXPECT_EQ(ReadFile(victim + "/" + bait), "precious");
  std::vector<std::string> boxes;
  for (const std::string& text : runner.Texts("msgbox")) {
    if (Utf8(text).rfind("フォルダ", 0) == 0) boxes.push_back(Utf8(text));
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("」には他のユーザーも書き込めます。"), std::string::npos) << boxes[0];
}

}  // namespace
}  // namespace game_test
