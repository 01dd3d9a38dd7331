// The demo game and the folders the player arranged: a link the player made
// at one of the folders the game makes is followed (saves, captures, the
// automatic saves and the next start's load all go through it); a link
// someone else could have planted there, or a save folder that cannot be
// made, is told once in a box and the log, and the game saves in the working
// folder, where the next start finds those saves.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game/runner/game_runner.h"
#include "game/tests/demo_play_on.h"
#include "game/tests/game_test_env.h"
#include "platform/file.h"
#include "tests/support/other_user.h"

namespace game_test {
namespace {

namespace fs = std::filesystem;
using game_runner::GameRunner;

constexpr int32_t VK_F1 = 0x70;
constexpr int32_t VK_SNAPSHOT = 0x2C;

class DemoFoldersTest : public DemoPlayOnTest {
 protected:
  GameRunner& NewRun() {
    m_runner = std::make_unique<GameRunner>(BaseOptions());
    return *m_runner;
  }
  // A new game: a capture and a quick save on its fourth page, closed on
  // the fifth (which writes the abort save); the pages it closed near.
  std::vector<std::string> PlayAndClose() {
    std::vector<std::string> pages;
    auto& runner = NewRun();
    runner.ClickTitle(0);
    Play(runner, [&](int32_t line) {
      if (line >= 4) pages.push_back(GameRunner::PageText());
      if (line == 4) {
        runner.KeyAt(runner.Now() + 100, VK_SNAPSHOT);
        runner.KeyAt(runner.Now() + 300, VK_F1);
        m_nextKey = runner.Now() + 1500;  // the page stays while they are done
      }
      return line < 5;
    });
    // Closed once the quick save is told (it is told once on the disk).
    m_eachFrame = [&runner, closed = false]() mutable {
      if (closed || PageLine() < 5 || !runner.WritesHeard() || runner.Texts("note").empty()) return;
      closed = true;
      GameRunner::RequestClose();
    };
    EXPECT_EQ(runner.Run(), 0);
    m_eachFrame = nullptr;
    platform::FlushFileWrites();
    return pages;
  }
  // The next start continues the interrupted game; the page it opens on.
  std::string Continue() {
    auto& runner = NewRun();
    runner.ClickTitle(1);
    std::string resumed;
    Play(runner, [&](int32_t) {
      resumed = GameRunner::PageText();
      GameRunner::RequestClose();
      return false;
    });
    EXPECT_EQ(runner.Run(), 0);
    return resumed;
  }
  static std::vector<std::string> Names(const std::string& folder, const std::string& extension) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      if (e.path().extension() == extension) names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The boxes that name a folder (closing the window asks in one too).
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const std::string& text : m_runner->Texts("msgbox")) {
      if (Utf8(text).rfind("フォルダ", 0) == 0) out.push_back(Utf8(text));
    }
    return out;
  }

  // A link the player made at one of the save folder's components (the
  // saves moved to another disk, say): quick save, capture, global data and
  // abort save all land where it leads, nothing is said, and the next start
  // continues from there.
  void SavesGoThroughALinkThePlayerMadeAt(int at) {
    static const char* const kComponents[] = {"Saved Games", "Corvid Hall", "花灯女"};
    std::string link = m_dir + "/xdg_data";
    for (int i = 0; i <= at; ++i) link += std::string("/") + kComponents[i];
    fs::create_directories(fs::path(link).parent_path());
    fs::create_directories(m_dir + "/moved");
    fs::create_directory_symlink(m_dir + "/moved", link);
    std::string saves = m_dir + "/moved";
    for (int i = at + 1; i < 3; ++i) saves += std::string("/") + kComponents[i];

    const std::vector<std::string> pages = PlayAndClose();
    EXPECT_EQ(Trace({"note"}), std::vector<std::string>{"note クイックセーブデータ 1番にセーブしました。"})
        << m_runner->EventRecord();
    EXPECT_EQ(Boxes(), std::vector<std::string>());
    ASSERT_TRUE(fs::is_symlink(link));
    const std::vector<std::string> written = Names(saves, ".sav");
    ASSERT_EQ(written.size(), 2u) << saves;
    EXPECT_EQ(written[1], "qsave01.sav");
    EXPECT_EQ(written[0].rfind("abort", 0), 0u);
    EXPECT_TRUE(fs::is_regular_file(saves + "/gsave.dat"));
    EXPECT_EQ(Names(saves + "/screenshot", ".jpg").size(), 1u);
    EXPECT_TRUE(Names(m_dir, ".sav").empty());

    const std::string resumed = Continue();
    EXPECT_EQ(Trace({"code"}), std::vector<std::string>{"code 2"});
    EXPECT_NE(std::find(pages.begin(), pages.end(), resumed), pages.end()) << Utf8(resumed);
    EXPECT_EQ(Boxes(), std::vector<std::string>());
  }
};

TEST_F(DemoFoldersTest, SavesGoThroughALinkThePlayerMadeAtSavedGames) { SavesGoThroughALinkThePlayerMadeAt(0); }
TEST_F(DemoFoldersTest, SavesGoThroughALinkThePlayerMadeAtTheMakersFolder) { SavesGoThroughALinkThePlayerMadeAt(1); }
TEST_F(DemoFoldersTest, SavesGoThroughALinkThePlayerMadeAtTheGamesFolder) { SavesGoThroughALinkThePlayerMadeAt(2); }

// A link the player made at the game's folder under the configuration
// folder: the settings found there are read and written back through it, and
// the logs go there.
TEST_F(DemoFoldersTest, SettingsAndLogsGoThroughALinkThePlayerMade) {
  fs::create_directories(m_dir + "/xdg_config");
  fs::create_directories(m_dir + "/settings/花灯女");
  fs::create_directory_symlink(m_dir + "/settings", m_dir + "/xdg_config/Corvid Hall");
  fs::rename(m_dir + "/config.cfg", m_dir + "/settings/花灯女/config.cfg");
  const std::string before = ReadFile(m_dir + "/settings/花灯女/config.cfg");
  auto& runner = NewRun();
  runner.OnFrame([&runner] {
    if (!runner.Texts("title").empty()) GameRunner::RequestClose();
  });
  EXPECT_EQ(runner.Run(), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>());
  EXPECT_FALSE(fs::exists(m_dir + "/config.cfg"));
  EXPECT_NE(ReadFile(m_dir + "/settings/花灯女/config.cfg"), before);  // the window's place written back
  EXPECT_TRUE(fs::is_regular_file(m_dir + "/settings/花灯女/device.log"));
}

// The save folder cannot be used: the player is told once at each start, in
// a box and the log, which folder, why, and that the working folder takes its
// place; the saves of the run (quick save, capture, global data, abort save)
// are made there and said to be saved, and the next start continues from
// there. Nothing reaches where another user's link leads.
class DemoFoldersUnusableTest : public DemoFoldersTest {
 protected:
  void ExpectToldOnceAndTheWorkingFolderHoldsTheSaves(const std::string& why) {
    const std::string components = m_dir + "/xdg_data/Saved Games";
    const std::string told = "フォルダ「" + components + "/Corvid Hall/花灯女/」は使えません。\n" + why +
                             "\n代わりに作業フォルダ「" + m_dir + "/」を使います。";

    const std::vector<std::string> pages = PlayAndClose();
    EXPECT_EQ(Boxes(), std::vector<std::string>{told});
    EXPECT_EQ(Trace({"note"}), std::vector<std::string>{"note クイックセーブデータ 1番にセーブしました。"});
    std::vector<std::string> logged;
    for (const std::string& line : m_runner->Texts("log")) {
      if (Utf8(line).rfind("folder ", 0) == 0) logged.push_back(Utf8(line));
    }
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("folder " + components + "/Corvid Hall/花灯女/ cannot be used: ", 0), 0u) << logged[0];
    EXPECT_NE(logged[0].find("; the working folder " + m_dir + "/ is used instead"), std::string::npos) << logged[0];
    // The log on disk reads as it was written.
    EXPECT_NE(ReadFile(m_dir + "/xdg_config/Corvid Hall/花灯女/system.log").find(logged[0]), std::string::npos);

    const std::vector<std::string> written = Names(m_dir, ".sav");
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1], "qsave01.sav");
    EXPECT_EQ(written[0].rfind("abort", 0), 0u);
    EXPECT_TRUE(fs::is_regular_file(m_dir + "/gsave.dat"));
    EXPECT_EQ(Names(m_dir + "/screenshot", ".jpg").size(), 1u);
    EXPECT_TRUE(fs::is_empty(m_dir + "/elsewhere"));

    const std::string resumed = Continue();
    EXPECT_EQ(Boxes(), std::vector<std::string>{told});
    EXPECT_EQ(Trace({"code"}), std::vector<std::string>{"code 2"});
    EXPECT_NE(std::find(pages.begin(), pages.end(), resumed), pages.end()) << Utf8(resumed);
    EXPECT_TRUE(fs::is_empty(m_dir + "/elsewhere"));
  }
};

// A link at the maker's folder that another user made.
TEST_F(DemoFoldersUnusableTest, ALinkAnotherUserMade) {
  if (!test_support::IsRoot()) GTEST_SKIP() << "only root can give a link to another user";
  const std::string link = m_dir + "/xdg_data/Saved Games/Corvid Hall";
  fs::create_directories(m_dir + "/elsewhere");
  fs::create_directories(m_dir + "/xdg_data/Saved Games");
  fs::create_directory_symlink(m_dir + "/elsewhere", link);
  const uid_t other = test_support::UnusedUid();
  ASSERT_EQ(::lchown(link.c_str(), other, other), 0);
  ExpectToldOnceAndTheWorkingFolderHoldsTheSaves("リンク「" + link + "」は別のユーザーが作ったものです。");
}

// A file where the game makes its "Saved Games" folder.
TEST_F(DemoFoldersUnusableTest, AFileInTheWay) {
  fs::create_directories(m_dir + "/elsewhere");
  WriteFile(m_dir + "/xdg_data/Saved Games", "a file");
  ExpectToldOnceAndTheWorkingFolderHoldsTheSaves("「" + m_dir + "/xdg_data/Saved Games」はフォルダではありません。");
}

}  // namespace
}  // namespace game_test
