// The demo game's saves and settings through faults: links planted where
// files are written, settings that cannot be read, a damaged global save,
// Ctrl+C, and a process killed between the writes of its saves.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/director/glib_sc_cdb_read.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_seal_stream.h"
#include "game/app_class.h"
#include "game/tests/demo_play_on.h"
#include "game/tests/demo_steps.h"
#include "game/tests/game_test_env.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "tests/support/other_user.h"
#include "tests/support/stderr_capture.h"

namespace game_test {
namespace {

namespace fs = std::filesystem;
using game_runner::GameRunner;

constexpr int32_t VK_F1 = 0x70;

class DemoDurableTest : public DemoPlayOnTest {
 protected:
  GameRunner& NewRun() {
    m_runner = std::make_unique<GameRunner>(BaseOptions());
    return *m_runner;
  }
  std::vector<std::string> SaveNames() const {
    std::vector<std::string> names;
    if (!fs::is_directory(SaveFolderPath(""))) return names;
    for (const auto& e : fs::directory_iterator(SaveFolderPath(""))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> AbortSaves() const {
    std::vector<std::string> out;
    for (const std::string& n : SaveNames()) {
      if (n.rfind("abort", 0) == 0 && fs::path(n).extension() == ".sav") out.push_back(n);
    }
    return out;
  }
};

// Links planted at the names temporaries once had and at a save's own name
// are left alone, and so is what they point at; the other files are written.
TEST_F(DemoDurableTest, LinksPlantedWhereFilesAreWrittenAreLeftAlone) {
  // The files a short game writes: a quick save on the second page, then the
  // window closed.
  std::set<std::string> written;
  platform::SetFileWriteObserver([&](const std::string& path) { written.insert(path); });
  auto play = [&](GameRunner& runner) {
    runner.ClickTitle(0);
    Play(runner, [&runner](int32_t line) {
      if (line == 4) runner.KeyAt(runner.Now() + 150, VK_F1);
      if (line == 5) GameRunner::RequestClose();
      return line < 5;
    });
    return runner.Run();
  };
  ASSERT_EQ(play(NewRun()), 0);
  platform::SetFileWriteObserver(nullptr);
  ASSERT_TRUE(written.count(m_dir + "/config.cfg"));
  ASSERT_TRUE(written.count(SaveFolderPath("qsave01.sav")));

  const std::string victim = m_dir + "/victim";
  WriteFile(victim, "precious");
  std::vector<std::string> links;
  for (const std::string& path : written) {
    if (path.find("/xdg_config/") != std::string::npos) continue;  // logs
    fs::remove(path);
    links.push_back(path + ".tmp");
  }
  links.push_back(SaveFolderPath("qsave01.sav"));
  for (const std::string& link : links) fs::create_symlink(victim, link);
  PlaceDemo();  // the settings as they were

  m_nextKey = 0;
  EXPECT_EQ(play(NewRun()), 0);
  EXPECT_EQ(ReadFile(victim), "precious");
  for (const std::string& link : links) EXPECT_TRUE(fs::is_symlink(link)) << link;
  for (const std::string& path : {m_dir + "/config.cfg", SaveFolderPath("gsave.dat")}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path;
  }
  ASSERT_EQ(AbortSaves().size(), 1u);  // named by the time of its own run
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(SaveFolderPath(AbortSaves()[0]))));
  EXPECT_EQ(Trace({"note"}), (std::vector<std::string>{"note セーブに失敗しました。"}));
}

// Settings that cannot be read are never replaced: the file keeps its bytes
// whatever the run would have written into it.
TEST_F(DemoDurableTest, UnreadableAndOversizedSettingsKeepTheirBytes) {
  const std::string config = m_dir + "/config.cfg";
  const std::string settings = ReadFile(config);
  auto run = [&] {
    auto& runner = NewRun();
    runner.OnFrame([&runner] {
      if (runner.Now() > 3000) GameRunner::RequestClose();
    });
    return runner.Run();
  };

  const std::string oversized = settings + std::string(17 << 20, ';') + "\n";
  WriteFile(config, oversized);
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(ReadFile(config) == oversized);

  // Unreadable: no read permission. The superuser reads anything, so the run
  // then goes on in a copy of this process as another user.
  WriteFile(config, settings);
  ::chmod(config.c_str(), 0);
  if (::geteuid() != 0) {
    EXPECT_EQ(run(), 0);
  } else {
    // The folders of this test, up to the one it made in the temporary folder.
    const fs::path made = fs::path(m_dir).parent_path();
    for (fs::path p = m_dir;; p = p.parent_path()) {
      ::chmod(p.c_str(), 0777);
      if (p == made || p == p.root_path()) break;
    }
    const int status = InChild([&] {
      // That user's own configuration folder, where its instance lock goes
      // (the folder of its own the run before made there included).
      if (::chown((m_dir + "/xdg_config").c_str(), 65534, 65534) != 0) return 91;
      test_support::GiveTree(m_dir + "/xdg_config", 65534);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 90;
      return run();
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ::chmod(config.c_str(), 0644);
  EXPECT_EQ(ReadFile(config), settings);
}

// Ctrl+C in the terminal quits as closing the window does: the settings and
// the records are written.
TEST_F(DemoDurableTest, CtrlCWritesTheSettingsAndTheRecords) {
  const std::string config = m_dir + "/config.cfg";
  WriteFile(config, "[setting]\r\npos=-5000,-5000\r\n" + ReadFile(config));
  platform::QuitOnTerminationSignal();
  auto& runner = NewRun();
  runner.ClickTitle(0);
  bool raised = false;
  Play(runner, [&](int32_t line) {
    if (line == 4 && !raised) raised = raise(SIGINT) == 0;
    return true;
  });
  EXPECT_EQ(runner.Run(), 0);
  EXPECT_TRUE(raised);
  EXPECT_NE(ReadFile(config).find("pos=0,0\r\n"), std::string::npos) << ReadFile(config);
  ASSERT_TRUE(fs::is_regular_file(SaveFolderPath("gsave.dat")));
  // The read marks of the pages seen are in the records.
  const std::string gsave = ReadFile(SaveFolderPath("gsave.dat"));
  EXPECT_GT(gsave.size(), 100u);
  EXPECT_EQ(AbortSaves().size(), 1u);
}

// Records (read marks, endings, the gallery) that the disk refuses: the
// failure is told once in play, as a failed save is, however often the
// records are written; at quit it is told in the settings' box (the settings
// refused too); "gsave.dat" keeps the bytes it had.
TEST_F(DemoDurableTest, RecordsTheDiskRefusesAreToldInPlayAndAtQuitAndTheOldFileKept) {
  auto& first = NewRun();
  first.ClickTitle(0);
  Play(first, [](int32_t line) {
    if (line >= 2) GameRunner::RequestClose();
    return line < 2;
  });
  ASSERT_EQ(first.Run(), 0);
  const std::string gsave = SaveFolderPath("gsave.dat");
  const std::string records = ReadFile(gsave);
  ASSERT_GT(records.size(), 100u);
  const std::string settings = ReadFile(m_dir + "/config.cfg");

  // A game (its records written as it starts), aborted to the title (written
  // twice more), then the window closed (written at quit).
  platform::SetFileFaults({{platform::FileStep::kWrite, ENOSPC, "gsave.dat"},
                           {platform::FileStep::kWrite, ENOSPC, "config.cfg"}});
  auto& second = NewRun();
  second.ClickTitle(0);
  second.Answer(true);  // abort
  demo_steps::Steps steps(second);
  steps.Add("told", demo_steps::WriterTold(second, [this] { return !Trace({"note"}).empty(); }))
      .Add("page", [] { return PageLine() > 0 && GameRunner::SceneSettled(); })
      .Add("menu", demo_steps::RightClick(second))
      .Add("abort item", demo_steps::Click(second, [] { return GameRunner::SystemMenuItemCentre(0); }))
      .Add("title", demo_steps::WriterTold(second, [this] { return Trace({"title"}).size() == 2 && GameRunner::SceneSettled(); }))
      .Add("heard", [&second] { return second.WritesHeard(); })
      .Add("close", [] {
        GameRunner::RequestClose();
        return true;
      });
  EXPECT_EQ(second.Run(), 0);
  platform::SetFileFaults({});
  EXPECT_TRUE(steps.Done()) << steps.Stuck();
  EXPECT_EQ(Trace({"note"}), std::vector<std::string>{"note システムデータのセーブに失敗しました。"});
  std::vector<std::string> boxes;
  for (const std::string& text : m_runner->Texts("msgbox")) {
    if (Utf8(text).rfind("設定", 0) == 0 || Utf8(text).rfind("システム", 0) == 0) boxes.push_back(Utf8(text));
  }
  EXPECT_EQ(boxes, std::vector<std::string>{"設定ファイル「" + m_dir +
                                            "/config.cfg」を書き込めませんでした。\n前の設定はそのまま残っています。"
                                            "\n\nシステムデータ「" + gsave +
                                            "」を書き込めませんでした。\n前の記録はそのまま残っています。"});
  EXPECT_TRUE(ReadFile(gsave) == records);
  EXPECT_TRUE(ReadFile(m_dir + "/config.cfg") == settings);
  for (const std::string& name : SaveNames()) EXPECT_FALSE(platform::IsTemporaryName(name)) << name;
  const std::vector<std::string> log = m_runner->Texts("log");
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.rfind("global save data could not be written: ", 0) == 0;
  }));
}

// A quit by a signal (a logout, Ctrl+C, a closed terminal) cannot count on
// its box being seen: what the disk refused is said on standard error as
// well, a line for each thing, also when the signal comes while the box
// stands. The window's close tells it in the box alone.
TEST_F(DemoDurableTest, WhatTheDiskRefusesAtAQuitBySignalIsSaidOnStandardError) {
  const std::string config = m_dir + "/config.cfg";
  const std::string gsave = SaveFolderPath("gsave.dat");
  const std::string configTold = "設定ファイル「" + config + "」を書き込めませんでした。前の設定はそのまま残っています。";
  struct Case {
    int signal;        // 0: the window closed
    bool overTheBox;   // the window closed, the signal sent while the box stands
    const char* refused;
    std::string told;
  } cases[] = {
      {SIGTERM, false, "config.cfg", configTold},
      {SIGINT, false, "gsave.dat", "システムデータ「" + gsave + "」を書き込めませんでした。前の記録はそのまま残っています。"},
      {SIGHUP, false, "/abort", "中断したゲームをセーブできませんでした。"},
      {0, false, "config.cfg", configTold},
      {SIGTERM, true, "config.cfg", configTold},
  };
  // Records each box as the headless one does; the box of what was lost
  // meets a termination signal.
  static const platform::MessageBoxDriver kSignalOverTheBox{
      "signal over the box", [](HWND owner, const char* text, const char* caption, uint32_t type) {
        const int32_t answer = platform::HeadlessMessageBoxDriver()->show(owner, text, caption, type);
        if ((type & 0xF0u) == platform::MB_ICONWARNING) raise(SIGTERM);
        return answer;
      }};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.refused) + " signal " + std::to_string(c.signal) + (c.overTheBox ? " over the box" : ""));
    m_nextKey = 0;
    platform::QuitOnTerminationSignal();
    platform::SetFileFaults({{platform::FileStep::kWrite, ENOSPC, c.refused}});
    if (c.overTheBox) platform::SetMessageBoxDriver(&kSignalOverTheBox);
    auto& runner = NewRun();
    runner.ClickTitle(0);
    bool quit = false;
    Play(runner, [&](int32_t line) {
      if (line == 4 && !quit) {
        quit = true;
        if (c.signal != 0 && !c.overTheBox) {
          raise(c.signal);
        } else {
          GameRunner::RequestClose();
        }
      }
      return true;
    });
    std::string said;
    {
      test_support::StderrCapture terminal;
      EXPECT_EQ(runner.Run(), 0);
      said = terminal.Take();
    }
    platform::SetMessageBoxDriver(nullptr);
    platform::SetFileFaults({});
    EXPECT_TRUE(quit);
    std::vector<std::string> lines;
    std::istringstream in(said);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("petallamp: ", 0) == 0) lines.push_back(line.substr(11));
    }
    EXPECT_EQ(lines, c.signal != 0 ? std::vector<std::string>{c.told} : std::vector<std::string>{}) << said;
    // The box is made all the same (the desktop's gives way to the quit).
    std::vector<std::string> boxes;
    for (const std::string& text : m_runner->Texts("msgbox")) {
      std::string shown = Utf8(text);
      shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());
      if (shown.find("ませんでした") != std::string::npos) boxes.push_back(shown);
    }
    EXPECT_EQ(boxes, std::vector<std::string>{c.told});
  }
}

// One flipped bit makes the global save unreadable: it is moved aside under a
// name that says so, the log names it, and the generation kept beside it is
// loaded in its place.
TEST_F(DemoDurableTest, BitFlippedGlobalSaveIsKeptAsideAndTheKeptGenerationLoads) {
  // Two runs leave two generations: marker 1 kept, marker 2 current.
  auto runWith = [&](int32_t marker, int32_t* seen) {
    auto& runner = NewRun();
    runner.ClickTitle(5);
    bool done = false;
    runner.OnFrame([&] {
      IGScPlayer* player = AppClass::GetPlayer();
      if (done || player == nullptr || player->GetGlobalCDB() == nullptr) return;
      done = true;
      IGCDBNode* global = player->GetGlobalCDB();
      if (seen != nullptr) *seen = static_cast<int32_t>(GLibScReadLong(global, "durable/marker"));
      if (marker != 0) global->GetLong("durable/marker")->SetValue(marker);
    });
    return runner.Run();
  };
  ASSERT_EQ(runWith(1, nullptr), 0);
  ASSERT_EQ(runWith(2, nullptr), 0);
  const std::string gsave = SaveFolderPath("gsave.dat");
  std::string bytes = ReadFile(gsave);
  ASSERT_GT(bytes.size(), 64u);
  bytes[bytes.size() / 2] ^= 0x10;
  WriteFile(gsave, bytes);

  int32_t seen = -1;
  ASSERT_EQ(runWith(0, &seen), 0);
  EXPECT_EQ(seen, 1);
  std::vector<std::string> aside;
  for (const std::string& n : SaveNames()) {
    if (n.rfind("gsave.dat.damaged-", 0) == 0) aside.push_back(n);
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadFile(SaveFolderPath(aside[0])), bytes);
  const std::vector<std::string> log = m_runner->Texts("log");
  auto logged = [&](const std::string& part) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(logged("is damaged: kept as ")) << log.size();
  EXPECT_TRUE(logged(aside[0]));
  EXPECT_TRUE(logged("gsave.dat.bak was loaded"));

  // The run wrote the records again whole, with what the kept generation held.
  ASSERT_EQ(runWith(0, &seen), 0);
  EXPECT_EQ(seen, 1);
}

// A process killed after the new abort save is in place but before the old
// one is removed leaves both; "continue" resumes the newer game.
TEST_F(DemoDurableTest, KillBetweenTheAbortSaveStepsLeavesContinueOnTheNewerGame) {
  // The first game closed on its first page.
  auto& first = NewRun();
  first.ClickTitle(0);
  Play(first, [](int32_t line) {
    GameRunner::RequestClose();
    return line < 0;
  });
  ASSERT_EQ(first.Run(), 0);
  const std::vector<std::string> older = AbortSaves();
  ASSERT_EQ(older.size(), 1u);

  // Continued, played two pages on and closed, in a process that dies once
  // the new abort save is in place. It notes the pages it showed.
  const std::string pagesFile = m_dir + "/pages.txt";
  const int status = InChild([&] {
    bool placed = false;
    platform::SetFileStepHook([&](platform::FileStep step, const std::string& path) {
      if (step == platform::FileStep::kRename && fs::path(path).filename().string().rfind("abort", 0) == 0) {
        placed = true;
      } else if (step == platform::FileStep::kFolderSync && placed) {
        raise(SIGKILL);
      }
    });
    auto& runner = NewRun();
    runner.ClickTitle(1);
    std::string pages;
    Play(runner, [&](int32_t) {
      pages += GameRunner::PageText() + "\n";
      if (std::count(pages.begin(), pages.end(), '\n') < 3) return true;
      WriteFile(pagesFile, pages);
      GameRunner::RequestClose();
      return false;
    });
    runner.Run();
    return 3;  // not killed
  });
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_EQ(AbortSaves().size(), 2u);
  std::vector<std::string> pages;
  {
    const std::string text = ReadFile(pagesFile);
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      pages.push_back(text.substr(at, end - at));
    }
  }
  ASSERT_EQ(pages.size(), 3u);

  // Continue takes the newer game: a page the older one never reached. A
  // page on, the close writes its own abort save and rotates the rest away.
  auto& again = NewRun();
  again.ClickTitle(1);
  std::string resumed;
  Play(again, [&](int32_t) {
    if (!resumed.empty()) {
      GameRunner::RequestClose();
      return false;
    }
    resumed = GameRunner::PageText();
    return true;
  });
  ASSERT_EQ(again.Run(), 0);
  EXPECT_NE(Utf8(resumed), Utf8(pages[0]));
  EXPECT_TRUE(std::find(pages.begin() + 1, pages.end(), resumed) != pages.end()) << Utf8(resumed);
  EXPECT_EQ(AbortSaves().size(), 1u);
  EXPECT_NE(AbortSaves(), older);
}

// What a file of each kind the game writes must look like to be whole: a
// save's sections add up to its size, the global data's sealed image checks
// out, the settings end their last line and every line is a section or a key.
std::string WholeFault(const fs::path& path) {
  const std::string name = path.filename().string();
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
  if (name == "gsave.dat" || name == "gsave.dat.bak") {
    ref_ptr<GLibMemStream> in(new GLibMemStream());
    in->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    in->Seek(0);
    ref_ptr<GLibSealStream> seal(new GLibSealStream());
    return seal->Load(in.Get()) ? "" : "sealed image does not check out";
  }
  if (name == "config.cfg") {
    if (bytes.empty() || bytes.back() != '\n' || bytes.find("[archive]") == std::string::npos) return "cut";
    std::istringstream lines(bytes);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] != '[' && line[0] != ';' && line.find('=') == std::string::npos) return "bad line";
    }
  }
  return "";
}

// A process killed right after any one write, fsync or rename of a run that
// saves a lot, or at a frame drawn at random, leaves each file it writes
// whole, old or new, and the next start leaves no temporary behind and loads
// every save, the quick save as new as the last "saved" note told. Each
// killed run starts where the one before was killed, so that its start is
// that run's next start. The kills are shared out between six tests that can
// run side by side, each short enough for one test's limit on a slow machine.
class DemoKillTest : public DemoDurableTest, public ::testing::WithParamInterface<int> {};
constexpr int kKillShards = 6;
constexpr int kRandomKills = 2;

TEST_P(DemoKillTest, KilledAfterAnyStepOfItsWritesLeavesEveryFileWhole) {
  // The state the first killed run starts from: a game quick saved and closed.
  auto& first = NewRun();
  first.ClickTitle(0);
  Play(first, [&first](int32_t line) {
    if (line == 4) first.KeyAt(first.Now() + 150, VK_F1);
    if (line == 5) GameRunner::RequestClose();
    return line < 5;
  });
  ASSERT_EQ(first.Run(), 0);
  const fs::path saves = fs::path(SaveFolderPath("")).parent_path();
  auto temporaries = [&] {
    std::string found;
    for (const fs::path& folder : {fs::path(m_dir), saves}) {
      for (const auto& e : fs::directory_iterator(folder)) {
        if (platform::IsTemporaryName(e.path().filename().string())) found += e.path().filename().string() + " ";
      }
    }
    return found;
  };

  // Continued, a quick save on the page it opens on and one on the next
  // (over the first), then closed: the global data keeps its generation, the
  // abort save rotates, the settings are written. Long frames keep it short.
  // It notes the temporaries it meets at its title, then how many steps it
  // took, the frame of its title and its last frame when it was not killed
  // after step `stop` or at frame `frame` (0: never). Beside: at its title,
  // the quick save's page line and the saves that do not load; as it plays,
  // each quick save's page line when asked and each "saved" note when shown.
  const std::string notes = m_dir + "/notes.txt";
  const std::string loads = m_dir + "/loads.txt";
  const std::string quick = m_dir + "/quick.txt";
  auto run = [&](int stop, int frame) {
    fs::remove(notes);
    fs::remove(loads);
    fs::remove(quick);
    return InChild([&] {
      int steps = 0;
      platform::SetFileStepHook([&](platform::FileStep, const std::string&) {
        if (++steps == stop) raise(SIGKILL);
      });
      game_runner::Options options = BaseOptions();
      options.frameMs = 96;
      GameRunner runner(options);
      runner.ClickTitle(1);
      int titleFrame = 0;
      m_eachFrame = [&, seen = false, told = size_t{0}]() mutable {
        if (runner.FrameCount() == frame) raise(SIGKILL);
        size_t saved = 0;
        for (const std::string& note : runner.Texts("note")) saved += Utf8(note).find("番にセーブしました") != std::string::npos;
        if (saved > told) std::ofstream(quick, std::ios::app) << "shown\n";
        told = saved;
        if (seen || runner.Texts("title").empty()) return;
        seen = true;
        titleFrame = runner.FrameCount();
        std::ofstream(notes) << temporaries() << "\n";
        IGScPlayer* player = AppClass::GetPlayer();
        std::ofstream out(loads);
        ref_ptr<IGCDBNode> tree;
        const bool read = player->ReadSaveDataFile(Sjis(SaveFolderPath("qsave01.sav")).c_str(), nullptr, tree.PutRef()) >= 0;
        out << (read ? GLibScReadLong(tree.Get(), "page/exec_ptr/lineno") : -1);
        for (const auto& e : fs::directory_iterator(saves)) {
          ref_ptr<IGCDBNode> any;
          if (e.path().extension() == ".sav" &&
              player->ReadSaveDataFile(Sjis(e.path().string()).c_str(), nullptr, any.PutRef()) < 0) {
            out << " " << e.path().filename().string();
          }
        }
      };
      Play(runner, [&, pages = 0](int32_t line) mutable {
        if (++pages <= 2) {
          std::ofstream(quick, std::ios::app) << line << "\n";
          runner.KeyAt(runner.Now() + 150, VK_F1);
        }
        if (pages == 3) GameRunner::RequestClose();
        return pages < 3;
      });
      const int code = runner.Run();
      platform::SetFileStepHook(nullptr);
      std::ofstream(notes, std::ios::app) << steps << " " << titleFrame << " " << runner.FrameCount() << "\n";
      return code;
    });
  };
  auto met = [&](int* steps, int* title, int* frames) {
    std::ifstream in(notes);
    std::string found = "(no title)";
    if (!std::getline(in, found)) found = "(no title)";
    if (steps != nullptr && !(in >> *steps >> *title >> *frames)) *steps = *title = *frames = 0;
    return found;
  };
  // The page lines the quick save may hold at the next start: any asked
  // since the last "saved" note shown, or that one's (empty: any).
  std::vector<int32_t> accept;
  auto checkLoads = [&] {
    std::ifstream in(loads);
    int32_t line = 0;
    ASSERT_TRUE(in >> line) << "no title";
    std::string unreadable;
    std::getline(in, unreadable);
    EXPECT_EQ(unreadable, "");
    EXPECT_TRUE(accept.empty() || std::find(accept.begin(), accept.end(), line) != accept.end()) << line;
  };
  auto noteQuickSaves = [&] {
    std::ifstream in(quick);
    std::vector<int32_t> asked;
    size_t shown = 0;
    for (std::string l; std::getline(in, l);) {
      if (l == "shown") {
        ++shown;
      } else {
        asked.push_back(std::stoi(l));
      }
    }
    if (shown > 0) accept.assign(asked.begin() + static_cast<std::ptrdiff_t>(shown - 1), asked.end());
    if (shown == 0) accept.insert(accept.end(), asked.begin(), asked.end());
  };
  int status = run(0, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  int total = 0, title = 0, frames = 0;
  EXPECT_EQ(met(&total, &title, &frames), "");
  ASSERT_GT(frames, title + 2);
  ASSERT_GT(total, 20);
  noteQuickSaves();

  // A run after a kill may take a step or so more or less (two abort saves to
  // rotate, a generation already kept): the steps go on until one is not
  // reached; then a few kills at frames drawn from a generator seeded alike
  // on every run of the test.
  int killed = 0;
  uint32_t seed = 12345u + static_cast<uint32_t>(GetParam());
  int randomKills = 0;
  for (int stop = 1 + GetParam(), frame = 0; randomKills < kRandomKills;) {
    SCOPED_TRACE("killed after step " + std::to_string(stop) + " of about " + std::to_string(total) + ", frame " +
                 std::to_string(frame) + " of about " + std::to_string(frames));
    status = run(stop, frame);
    EXPECT_EQ(met(nullptr, nullptr, nullptr), "");  // its start was the next start after the last kill
    checkLoads();
    noteQuickSaves();
    if (frame == 0) {
      stop += kKillShards;
      if (WIFEXITED(status) && stop > total + kKillShards) stop = 0;
    } else {
      ++randomKills;
    }
    if (stop == 0) {
      seed = seed * 1103515245u + 12345u;
      // After the title, where the run has checked what it started from.
      frame = title + 1 + static_cast<int>((seed >> 8) % static_cast<uint32_t>(frames - title - 1));
    }
    if (WIFEXITED(status)) continue;  // this run took fewer steps or frames
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ++killed;
    for (const fs::path& file : {fs::path(m_dir + "/config.cfg"), saves / "gsave.dat"}) {
      EXPECT_EQ(WholeFault(file), "") << file;
    }
    for (const auto& e : fs::directory_iterator(saves)) {
      if (!platform::IsTemporaryName(e.path().filename().string())) {
        EXPECT_EQ(WholeFault(e.path()), "") << e.path();
      }
    }
  }
  EXPECT_GE(killed, total / kKillShards - 2);

  // The start after the last kill goes on from the last game played.
  auto& last = NewRun();
  last.ClickTitle(1);
  std::string resumed;
  last.OnFrame([&] {
    if (!resumed.empty() || GameRunner::PageText().empty() || !GameRunner::SceneSettled()) return;
    resumed = GameRunner::PageText();
    GameRunner::RequestClose();
  });
  ASSERT_EQ(last.Run(), 0);
  EXPECT_FALSE(resumed.empty());
  EXPECT_EQ(temporaries(), "");
}

INSTANTIATE_TEST_SUITE_P(Shards, DemoKillTest, ::testing::Range(0, kKillShards));

}  // namespace
}  // namespace game_test
