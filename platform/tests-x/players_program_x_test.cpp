// The program players run (`petallamp`, as this build tree made it), started
// as a player starts it: its own process on an X server with a window
// manager, in a working folder holding the demo data and "config.cfg", with a
// home of its own. It must show the title, and end with exit code 0 when the
// window's close button is clicked (and the quit box answered) or when the
// session ends it (SIGTERM), having written the settings back, the records
// ("gsave.dat") and its logs, left no temporary behind and said nothing on
// standard error but the sound notice. Screenshots: artifacts/x_players_program/.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/runner/demo_game.h"
#include "tests/support/box_key.h"
#include "tests/support/patience.h"
#include "tests/support/picture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_desktop.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using xdesk::XDesktop;

// The game's title, "花灯女", and its folder below the user's folders.
constexpr char kTitle[] = "\xE8\x8A\xB1\xE7\x81\xAF\xE5\xA5\xB3";
const fs::path kGameFolder = fs::path("Corvid Hall") / kTitle;
// An mtime long past: a file newer than this was written by the run.
constexpr time_t kDatedBack = 1000000000;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void DateBack(const fs::path& file) {
  const timespec old[2] = {{kDatedBack, 0}, {kDatedBack, 0}};
  ::utimensat(AT_FDCWD, file.c_str(), old, 0);
}

bool WrittenSinceDatedBack(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_mtim.tv_sec > kDatedBack;
}

// "section/name" of every setting in a settings file.
std::set<std::string> SettingNames(const std::string& text) {
  std::set<std::string> out;
  std::istringstream lines(text);
  std::string line, section;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
    } else if (const size_t eq = line.find('='); eq != std::string::npos) {
      out.insert(section + "/" + line.substr(0, eq));
    }
  }
  return out;
}

test_support::Picture Crop(const test_support::Picture& p, const xdesk::Rect& r) {
  test_support::Picture out(r.width, r.height);
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) out.at(x, y) = p.at(r.x + x, r.y + y);
  }
  return out;
}

// A log's text is UTF-8; each of its records ends in a zero byte.
bool LogIsUtf8(std::string text) {
  std::erase(text, '\0');
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

test_support::Picture AsPicture(const xdesk::Picture& p) {
  test_support::Picture out(p.width, p.height);
  for (size_t i = 0; i < p.pixels.size(); ++i) out.argb[i] = 0xFF000000u | p.pixels[i];
  return out;
}

class PlayersProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    xdesk::Options o;
    o.windowManager = true;
    o.artifactDir = artifacts;
    x = &XDesktop::Start(o);
    ASSERT_FALSE(folder.path.empty());
    work = fs::path(folder.path) / "game";
    home = fs::path(folder.path) / "home";
    configHome = home / ".config";
    dataHome = home / ".local" / "share";
    runtime = fs::path(folder.path) / "run";
    fs::create_directories(home);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    ASSERT_TRUE(game_runner::PlaceDemoData(PETALLAMP_DEMO_DATA_DIR, work.string()));
    shipped = ReadAll(work / "config.cfg");
    // The pointer away from the game's window (a button under it would be
    // lit), there before the program starts.
    x->MoveTo(x->Screen().width - 2, x->Screen().height - 2);
    ASSERT_TRUE(XDesktop::WaitFor([&] { return x->InputIdle(); }, 10000));
  }

  void TearDown() override {
    if (pid > 0 && !ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  fs::path SaveFolder() const { return dataHome / "Saved Games" / kGameFolder; }
  fs::path ConfigFolder() const { return configHome / kGameFolder; }
  std::string Said() const { return ReadAll(fs::path(folder.path) / "stderr.txt"); }

  // Starts the program in the working folder, its environment a player's
  // with the test's home; standard output and error go to files.
  void Start() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string var = *e;
      const std::string name = var.substr(0, var.find('='));
      // The harness's own switches, the user's folders and a session bus
      // that is not this display's.
      if (name.rfind("PETALLAMP_", 0) == 0 || name == "HOME" || name == "XDG_CONFIG_HOME" ||
          name == "XDG_DATA_HOME" || name == "XDG_RUNTIME_DIR" || name == "DBUS_SESSION_BUS_ADDRESS") {
        continue;
      }
      // The leak check's count of what its suppressions matched is no fault.
      env.push_back(name == "LSAN_OPTIONS" ? var + ":print_suppressions=0" : var);
    }
    marks = fs::path(folder.path) / "marks";
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + configHome.string());
    env.push_back("XDG_DATA_HOME=" + dataHome.string());
    env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    env.push_back("PETALLAMP_START_MARKS=" + marks.string());
    std::vector<char*> envp;
    for (std::string& var : env) envp.push_back(var.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    const std::string out = folder.path + "/stdout.txt", err = folder.path + "/stderr.txt";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char name[] = "petallamp";
    char* argv[] = {name, nullptr};
    const int failed = posix_spawn(&pid, PETALLAMP_GAME_PROGRAM, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(failed, 0) << "cannot start " << PETALLAMP_GAME_PROGRAM << ": " << std::strerror(failed);
  }

  // Whether the program has ended (its status in `status`).
  bool Ended() {
    if (!ended && pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
    return ended;
  }

  std::string HowItEnded() const {
    if (!ended) return "still running";
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
  }

  // Waits for the title's first frame (the program's mark), its window, and
  // the title on the screen as the demo game draws it; keeps a screenshot.
  void WaitForTitle() {
    const bool marked = XDesktop::WaitFor(
        [&] { return Ended() || ("\n" + ReadAll(marks)).find("\ntitle ") != std::string::npos; }, 120000);
    ASSERT_FALSE(ended) << "the program ended before its title: " << HowItEnded() << "\n" << Said();
    ASSERT_TRUE(marked) << "no title within the limit; marks:\n" << ReadAll(marks) << "\n" << Said();
    ASSERT_TRUE(XDesktop::WaitFor(
        [&] {
          window = x->FindWindow(pid);
          xdesk::WindowInfo info;
          return window != 0 && x->Info(window, &info) && info.viewable;
        },
        30000))
        << "no window of the program is shown";
    xdesk::WindowInfo info;
    ASSERT_TRUE(x->Info(window, &info));
    EXPECT_NE(info.title.find(kTitle), std::string::npos) << info.title;
    ASSERT_EQ(info.client.width, 800);
    ASSERT_EQ(info.client.height, 600);
    // The title fades in, and its scene sways: it is there once the window
    // shows the picture the demo game's playthrough keeps of it, the menu
    // all but exactly and the whole but for the moving edges.
    const test_support::Picture golden = test_support::ReadPng(std::string(PETALLAMP_GAME_TEST_DATA) +
                                                               "/playthrough_title.png");
    ASSERT_FALSE(golden.empty());
    const xdesk::Rect menu{505, 230, 210, 290};
    const test_support::Tolerance whole{48, 100}, buttons{48, 5};
    test_support::PictureDiff all, column;
    const bool seen = XDesktop::WaitFor(
        [&] {
          const test_support::Picture shown = AsPicture(x->Grab(info.client));
          all = test_support::Compare(golden, shown, whole);
          column = test_support::Compare(Crop(golden, menu), Crop(shown, menu), buttons);
          return (all.Within(whole) && column.Within(buttons)) || Ended();
        },
        30000, [] { ::usleep(100 * 1000); });
    x->SaveWindowShot(window, Name() + "_title.png", true);
    ASSERT_FALSE(ended) << "the program ended at its title: " << HowItEnded() << "\n" << Said();
    if (!seen && !all.marked.empty()) test_support::WritePng(artifacts + "/" + Name() + "_title_diff.png", all.marked);
    ASSERT_TRUE(seen) << "the window does not show the title: " << all.Describe() << "; its menu: "
                      << column.Describe();
    std::printf("the title against the playthrough's: %s; its menu: %s\n", all.Describe().c_str(),
                column.Describe().c_str());
  }

  // The settings and records as they stood at the title, dated back, so
  // that the quit's own writes show.
  void DateBackFiles() {
    DateBack(work / "config.cfg");
    DateBack(SaveFolder() / "gsave.dat");
  }

  void WaitForEnd() {
    const bool done = XDesktop::WaitFor([&] { return Ended(); }, 60000);
    ASSERT_TRUE(done) << "the program did not end\n" << Said();
  }

  // What the quit leaves: exit code 0, the settings written back whole,
  // the records, the logs, no temporary and a quiet terminal.
  void CheckTheQuit() {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << HowItEnded() << "\n" << Said();
    EXPECT_TRUE(WrittenSinceDatedBack(work / "config.cfg")) << "config.cfg not written back";
    const std::set<std::string> before = SettingNames(shipped), after = SettingNames(ReadAll(work / "config.cfg"));
    for (const std::string& name : before) EXPECT_TRUE(after.count(name)) << name << " missing from config.cfg";
    EXPECT_TRUE(WrittenSinceDatedBack(SaveFolder() / "gsave.dat")) << "gsave.dat not written";
    const std::string device = ReadAll(ConfigFolder() / "device.log");
    EXPECT_FALSE(device.empty()) << "no device.log";
    EXPECT_TRUE(LogIsUtf8(device)) << device;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder.path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      EXPECT_FALSE(name.size() > 1 && name[0] == '.' && name.find(".tmp-") != std::string::npos)
          << "left behind: " << it->path();
    }
    std::istringstream lines(Said());
    std::string line;
    while (std::getline(lines, line)) {
      if (line.empty() || line.rfind("audio: ", 0) == 0) continue;
      ADD_FAILURE() << "on standard error: " << line;
    }
  }

  // "<test name>" for the artifacts.
  static std::string Name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  const std::string artifacts = std::string(PETALLAMP_ARTIFACT_DIR) + "/x_players_program";
  XDesktop* x = nullptr;
  test_support::TempFolder folder{"players"};
  fs::path work, home, configHome, dataHome, runtime, marks;
  std::string shipped;
  pid_t pid = -1;
  int status = 0;
  bool ended = false;
  xdesk::XWindow window = 0;
};

// The window manager's close button, then OK in the quit box (Return, its
// default button) once it has the keyboard, until the box goes.
TEST_F(PlayersProgram, ClosedByTheWindowsCloseButton) {
  Start();
  ASSERT_NO_FATAL_FAILURE(WaitForTitle());
  DateBackFiles();
  xdesk::WindowInfo info;
  ASSERT_TRUE(x->Info(window, &info));
  // At the right end of the frame's title bar.
  const int bar = info.client.y - info.frame.y;
  ASSERT_GT(bar, 8) << "no title bar: " << info.frame;
  x->Click(info.frame.right() - bar / 2 - 2, info.frame.y + bar / 2, 1, 60);

  xdesk::XWindow box = 0;
  const bool asked = XDesktop::WaitFor(
      [&] {
        for (xdesk::XWindow w : x->TopLevels(pid)) {
          if (w != window) box = w;
        }
        return Ended() || (box != 0 && x->InputIdle() && x->HasFocus(box));
      },
      60000);
  ASSERT_FALSE(ended) << "ended without asking: " << HowItEnded() << "\n" << Said();
  ASSERT_TRUE(asked) << "no quit box with the keyboard after the close button";
  x->SaveWindowShot(box, "quit_box.png", true);
  xdesk::WindowInfo boxInfo;
  x->Info(box, &boxInfo);
  // Return, again while the box stays up; then the program's end.
  test_support::BoxKey answer([&] { x->Key("Return"); }, [&] { return x->InputIdle(); }, 50);
  auto up = [&] {
    xdesk::WindowInfo info;
    return x->Info(box, &info) && info.viewable;
  };
  XDesktop::WaitFor([&] { return Ended() || !up() || answer.Stuck(); }, 120000, [&] {
    answer.Tick(x->HasFocus(box));
    ::usleep(50 * 1000);
  });
  ASSERT_TRUE(Ended() || !up()) << "the quit box \"" << boxInfo.title << "\" is still up after " << answer.Presses()
                                << " presses of Return";
  ASSERT_NO_FATAL_FAILURE(WaitForEnd());
  CheckTheQuit();
  // Nothing went wrong, so nothing is in the system log.
  EXPECT_FALSE(fs::exists(ConfigFolder() / "system.log")) << ReadAll(ConfigFolder() / "system.log");
}

// Logging out: SIGTERM at the title quits as the close button does. This
// player's last run went wrong: "gsave.dat" is damaged (moved aside, which
// the system log tells) and the temporaries of a killed write are left.
TEST_F(PlayersProgram, EndedBySigterm) {
  fs::create_directories(SaveFolder());
  std::ofstream(SaveFolder() / "gsave.dat") << "not the game's records";
  std::ofstream(SaveFolder() / ".gsave.dat.tmp-Ab3dEf7h") << "half";
  std::ofstream(work / ".config.cfg.tmp-Xy9Zw2Qv") << "half";
  Start();
  ASSERT_NO_FATAL_FAILURE(WaitForTitle());
  DateBackFiles();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_NO_FATAL_FAILURE(WaitForEnd());
  CheckTheQuit();
  std::string aside;
  for (const auto& e : fs::directory_iterator(SaveFolder())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("gsave.dat.damaged-", 0) == 0) aside = e.path().string();
  }
  EXPECT_FALSE(aside.empty()) << "the damaged gsave.dat was not kept aside";
  const std::string log = ReadAll(ConfigFolder() / "system.log");
  EXPECT_TRUE(LogIsUtf8(log)) << log;
  EXPECT_NE(log.find(aside), std::string::npos) << log;
}

}  // namespace
