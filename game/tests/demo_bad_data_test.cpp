// The demo game over damaged copies of its data: each fault shows its box or
// error line, the game carries on where it can, quits cleanly and leaves its
// files whole.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "engine/core/glib_app.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_display.h"
#include "engine/factories/engine_factories.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/storage/glib_archive.h"
#include "engine/surface/glib_bg.h"
#include "game/app_class.h"
#include "game/runner/demo_game.h"
#include "game/assets/game_assets.h"
#include "game/tests/game_test_env.h"

namespace game_test {
namespace {

namespace fs = std::filesystem;

constexpr int32_t VK_RET = 0x0D;
constexpr int32_t VK_F1 = 0x70;
constexpr int32_t VK_F5 = 0x74;

using Files = game_runner::DemoFiles;

class DemoBadDataTest : public DemoGameTest {
 protected:
  // Writes the archive `name` in the working folder again from the demo's
  // loose copy of `group`, after `edit` has changed its members.
  void RewriteArchive(const std::string& name, const std::string& group, const std::function<void(Files&)>& edit) {
    ASSERT_TRUE(game_runner::RewriteDemoArchive(DemoDataDir(), m_dir, name, group, edit)) << group;
  }

  // Every file below `root` by its relative path, with its bytes.
  static Files Snapshot(const fs::path& root) {
    Files files;
    if (!fs::is_directory(root)) return files;
    for (const auto& f : fs::recursive_directory_iterator(root)) {
      if (f.is_regular_file()) files[fs::relative(f.path(), root).generic_string()] = ReadFile(f.path().string());
    }
    return files;
  }
  Files SaveFiles() const { return Snapshot(SaveFolderPath("")); }

  // After a run: the settings the config held are still there, and the save
  // folder holds what it held before and whole files of the kinds the game
  // writes (its global data and the abort save are written again).
  void ExpectFilesWhole(const std::string& configBefore, const Files& savesBefore) {
    const std::string config = ReadFile(m_dir + "/config.cfg");
    size_t start = 0;
    while (start < configBefore.size()) {
      const size_t end = configBefore.find('\n', start);
      const std::string line = configBefore.substr(start, end - start + 1);
      if (line.rfind("savedest=", 0) != 0) {
        EXPECT_NE(config.find(line), std::string::npos) << line;
      }
      start = end == std::string::npos ? configBefore.size() : end + 1;
    }
    const Files after = SaveFiles();
    for (const auto& [name, bytes] : savesBefore) {
      const bool rewritten = name.rfind("gsave.dat", 0) == 0 || name.rfind("abort", 0) == 0;
      ASSERT_TRUE(after.count(name)) << name;
      if (!rewritten) {
        EXPECT_EQ(after.at(name), bytes) << name;
      }
    }
    for (const auto& [name, bytes] : after) {
      // The global data keeps its previous generation beside it.
      const bool kind = name == "gsave.dat" || name == "gsave.dat.bak" ||
                        (name.rfind("abort", 0) == 0 && name.size() > 8 &&
                         name.compare(name.size() - 4, 4, ".sav") == 0);
      EXPECT_TRUE(savesBefore.count(name) || kind) << "unexpected " << name;
      EXPECT_GT(bytes.size(), 0u) << name;
    }
    EXPECT_TRUE(after.count("gsave.dat"));
  }

  // Presses Return every 300 ms while a game plays and no question stands
  // open, noting each page's line and text ("play" where a game begins);
  // quits once `done` says so.
  void PlayPages(const std::function<bool()>& done) {
    m_lines.clear();
    m_nextKey = 0;
    auto& runner = DemoRunner();
    runner.OnFrame([this, &runner, done, quit = false, plays = size_t(0)]() mutable {
      size_t started = 0;
      bool playing = false;
      for (const auto& e : runner.Events()) {
        if (e.kind == "play") ++started, playing = true;
        if (e.kind == "exit") playing = false;
      }
      if (started > plays) {
        plays = started;
        m_lines.push_back("play");
      }
      if (IGScPlayer* player = AppClass::GetPlayer(); playing && player != nullptr && player->GetPageCDB()) {
        IGCDBNode* page = player->GetPageCDB();
        const std::string line = std::to_string(GLibScReadLong(page, "exec_ptr/lineno")) + " " +
                                 Utf8(GLibScReadString(page, "text/text"));
        if (GLibScReadLong(page, "exec_ptr/lineno") > 0 && m_lines.back() != line) m_lines.push_back(line);
      }
      if (quit) return;
      if (done()) {
        quit = true;
        if (IGApp* app = GLibGetApp()) app->RequestQuit(0);
        return;
      }
      // Return would answer an open question itself. A save the writer has
      // is heard of before the story moves on.
      const bool asking = game_runner::GameRunner::QuestionButtonCentre(true).x >= 0;
      if (playing && !asking && runner.Now() >= m_nextKey && runner.WritesHeard()) {
        m_nextKey = runner.Now() + 300;
        runner.KeyAt(runner.Now(), VK_RET);
      }
    });
  }
  // The colour of one pixel of the screen shown (alpha dropped), or -1.
  static int64_t ScreenPixel(int x, int y) {
    auto* display = GLibScFindService<IGDisplayDevice>(OBJID_IGDisplay);
    ref_ptr<GLibBg> screen(new GLibBg());
    if (display == nullptr || FAILED(display->CaptureScreen(screen.Get()))) return -1;
    int32_t w = 0, h = 0;
    screen->GetSize(&w, &h);
    if (x >= w || y >= h) return -1;
    return screen->GetLines()[y][x] & 0xFFFFFF;
  }
  bool Seen(const std::string& linePrefix) const {
    for (const auto& l : m_lines) {
      if (l.rfind(linePrefix, 0) == 0) return true;
    }
    return false;
  }

  std::vector<std::string> m_lines;
  int32_t m_nextKey = 0;
};

const char kPage3[] = "3 春の夕暮れ、川沿いの道に花灯がともる。";
const char kPage4[] = "4 「きれいな灯り……。＜花灯＝はなあかり＞って言うんだって」";
const char kPage5[] = "5 「ああ、毎年この季節になると灯＜あかり＞がともるんだ」";

TEST_F(DemoBadDataTest, ScenarioCutInHalfRefusesANewGameAndReturnsToTheTitle) {
  PlaceDemo({"scenario.dat"});
  const std::string path = m_dir + "/scenario.dat";
  fs::resize_file(path, fs::file_size(path) / 2);
  const std::string config = ReadFile(m_dir + "/config.cfg");
  auto& runner = DemoRunner();
  runner.ClickTitle(0);
  runner.ClickTitle(5);
  EXPECT_EQ(runner.Run(), 0);
  EXPECT_EQ(Trace({"title", "code", "play", "box", "msgbox", "limit"}),
            (std::vector<std::string>{"title 0", "code 1", "box シナリオ不適合です。ゲームを開始できません。", "title 1",
                                      "code 14"}));
  ExpectFilesWhole(config, {});
}

TEST_F(DemoBadDataTest, MissingBackgroundIsReportedAndItsPagePlaysWithoutIt) {
  RewriteArchive("pic.dat", "pic", [](Files& m) { ASSERT_EQ(m.erase("bg/bg01.pgx"), 1u); });
  const std::string config = ReadFile(m_dir + "/config.cfg");
  auto& runner = DemoRunner();
  runner.ClickTitle(0);
  int64_t corner = -1;
  PlayPages([&] {
    if (corner < 0 && Seen("4 ")) corner = ScreenPixel(780, 60);
    return Seen("5 ");
  });
  EXPECT_EQ(runner.Run(), 0);
  EXPECT_EQ(Trace({"title", "code", "play", "box", "msgbox", "limit"}),
            (std::vector<std::string>{"title 0", "code 1", "play", "msgbox ファイルがオープンできません (pic/bg/bg01.pgx)"}));
  EXPECT_EQ(m_lines, (std::vector<std::string>{"play", kPage3, kPage4, kPage5}));
  EXPECT_GT(TimeOf("msgbox"), TimeOf("play"));
  // Where the picture would stand the screen stays black (it is a warm
  // colour there when the picture loads).
  EXPECT_EQ(corner, 0);
  ExpectFilesWhole(config, {});
  EXPECT_EQ(SaveFiles().size(), 3u);  // the global data, its kept generation and the abort save
}

TEST_F(DemoBadDataTest, BadSequenceCellIsReportedAtStartUpAndThePagesBeforeItPlay) {
  RewriteArchive("scenario.dat", "scenario", [](Files& m) {
    std::string& csv = m.at("t01.csv");
    const std::string seq = "\r\n6,$name_entry,";
    const size_t at = csv.find(seq);
    ASSERT_NE(at, std::string::npos);
    csv.replace(at, seq.size(), "\r\n6,!name_entry,");
  });
  const std::string config = ReadFile(m_dir + "/config.cfg");
  auto& runner = DemoRunner();
  runner.ClickTitle(0);
  PlayPages([this] { return Seen("5 "); });
  EXPECT_EQ(runner.Run(), 0);
  EXPECT_EQ(Trace({"logo", "title", "code", "play", "box", "msgbox", "limit"}),
            (std::vector<std::string>{"logo", "msgbox シーケンス行に不正な文字列があります。[!name_entry]", "title 0",
                                      "code 1", "play"}));
  EXPECT_EQ(m_lines, (std::vector<std::string>{"play", kPage3, kPage4, kPage5}));
  ExpectFilesWhole(config, {});
}

// Scripts that never reach a wait: a label defined twice (the second would
// jump back to the first), and two labels that jump to each other for ever.
// The window keeps answering: frames keep coming while the story runs, and
// the close button ends the game within three frames, with exit code 0 and
// its files whole.
TEST_F(DemoBadDataTest, ScriptsThatNeverWaitLeaveTheGameAnswering) {
  const std::string start = std::string("@") + game_assets::kStartLabel;
  struct Case {
    const char* what;
    std::string rows;  // put after the start label's row
    std::vector<std::string> boxes;
  } cases[] = {
      {"label defined twice", "1," + start + "\r\n",
       {"msgbox 同名のラベルが存在します[" + start + "]"}},
      {"two labels jumping to each other",
       "1,$go spin_a\r\n1,@spin_a\r\n1,$go spin_b\r\n1,@spin_b\r\n1,$go spin_a\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_runner.reset();
    RewriteArchive("scenario.dat", "scenario", [&](Files& m) {
      std::string& csv = m.at("t01.csv");
      const size_t at = csv.find(start);
      ASSERT_NE(at, std::string::npos);
      const size_t end = csv.find("\r\n", at);
      ASSERT_NE(end, std::string::npos);
      csv.insert(end + 2, c.rows);
    });
    const std::string config = ReadFile(m_dir + "/config.cfg");
    auto& runner = DemoRunner();
    runner.ClickTitle(0);
    int32_t playFrame = -1, closeFrame = -1;
    runner.OnFrame([&] {
      if (playFrame < 0 && TimeOf("play") >= 0) playFrame = runner.FrameCount();
      // Thirty frames into the story, the window's close button.
      if (playFrame >= 0 && closeFrame < 0 && runner.FrameCount() - playFrame >= 30) {
        closeFrame = runner.FrameCount();
        game_runner::GameRunner::RequestClose();
      }
    });
    EXPECT_EQ(runner.Run(), 0);
    ASSERT_GE(closeFrame, 0) << "the story never let frames pass";
    EXPECT_LE(runner.FrameCount() - closeFrame, 3);
    std::vector<std::string> expected = c.boxes;
    expected.push_back("msgbox 終了してもよろしいですか？");
    EXPECT_EQ(Trace({"msgbox", "page"}), expected);
    ExpectFilesWhole(config, {});
    EXPECT_EQ(ReadFile(m_dir + "/config.cfg").empty(), false);
    std::filesystem::remove_all(SaveFolderPath(""));
  }
}

TEST_F(DemoBadDataTest, DamagedSaveIsRefusedLeftAsItIsAndOtherSavesStillLoad) {
  // A quick save on the second page, then the abort save on the third.
  auto& first = DemoRunner();
  first.ClickTitle(0);
  bool saved = false;
  PlayPages([&] {
    if (!saved && Seen("4 ")) {
      saved = true;
      first.KeyAt(first.Now() + 150, VK_F1);
    }
    return !first.Texts("note").empty() && Seen("5 ");
  });
  ASSERT_EQ(first.Run(), 0);
  const std::string qsave = SaveFolderPath("qsave01.sav");
  const std::string good = ReadFile(qsave);
  ASSERT_GT(good.size(), 620u);

  // Cut short; one byte of the application's name in the header changed.
  std::string renamed = good;
  renamed[30] ^= 0x20;
  for (const std::string& bad : {good.substr(0, good.size() / 2), renamed}) {
    WriteFile(qsave, bad);
    const std::string config = ReadFile(m_dir + "/config.cfg");
    const Files saves = SaveFiles();
    m_runner.reset();
    auto& runner = DemoRunner();
    runner.ClickTitle(0);  // new game, then the quick load from its first page
    runner.ClickTitle(1);  // continue: the abort save
    runner.Answer(true);
    bool asked = false;
    PlayPages([&] {
      if (!asked && Seen("3 ")) {
        asked = true;
        runner.KeyAt(runner.Now() + 150, VK_F5);
      }
      return std::count(m_lines.begin(), m_lines.end(), "play") == 2 && m_lines.back() != "play";
    });
    EXPECT_EQ(runner.Run(), 0);
    EXPECT_EQ(Trace({"title", "code", "play", "question", "box", "msgbox", "limit"}),
              (std::vector<std::string>{"title 0", "code 1", "play",
                                        "question クイックセーブデータ 1番をロードします。よろしいですか？",
                                        "box ロードに失敗しました。\nファイルが壊れている可能性があります", "title 1",
                                        "code 2", "play"}));
    // The abort save took the game back to its page (the third page only
    // goes on with the second's text: the second is the place saved).
    EXPECT_EQ(m_lines.back(), kPage4);
    EXPECT_EQ(ReadFile(qsave), bad);
    ExpectFilesWhole(config, saves);
  }
}

}  // namespace
}  // namespace game_test

namespace game_test {
namespace {

// A picture that the title, the question window, its buttons, the message
// window or the choice window cannot do without, damaged: the box names it
// once, a plain stand-in takes its place, and a game is played through to its
// ending by clicks on the title, the prompts, the choice and the questions as
// they come.
class DemoDamagedScreenPictureTest : public DemoBadDataTest, public ::testing::WithParamInterface<const char*> {
 protected:
  static std::string ArtifactPath(const std::string& picture, int n) {
#ifdef PETALLAMP_ARTIFACT_DIR
    const std::string dir = std::string(PETALLAMP_ARTIFACT_DIR) + "/damaged_pictures/";
#else
    const std::string dir = "damaged_pictures/";
#endif
    std::filesystem::create_directories(dir);
    return dir + std::filesystem::path(picture).stem().string() + "_" + std::to_string(n) + ".png";
  }
};

TEST_P(DemoDamagedScreenPictureTest, BoxNamesTheFileAndTheGameReachesItsEnding) {
  const std::string name = GetParam();
  RewriteArchive("pic.dat", "pic", [&](Files& m) {
    std::string& bytes = m.at(name);
    bytes.resize(bytes.size() / 2);
  });
  auto& runner = DemoRunner();
  runner.ClickTitle(0);
  int32_t next = 0;
  int shots = 0;
  bool ended = false;
  runner.OnFrame([&] {
    for (const auto& e : runner.Events()) ended = ended || e.kind == "ending";
    if (ended || runner.Now() > 120000) {
      if (IGApp* app = GLibGetApp()) app->RequestQuit(0);
      return;
    }
    // The autosave is heard of before the story moves on from the choice.
    if (runner.Now() < next || !game_runner::GameRunner::SceneSettled() || !runner.WritesHeard()) return;
    next = runner.Now() + 500;
    for (const POINT at : {game_runner::GameRunner::NamePromptButtonCentre(0), game_runner::GameRunner::ChoiceCentre(0),
                           game_runner::GameRunner::QuestionButtonCentre(true)}) {
      if (at.x >= 0) {
        // The name prompt and the choice with the stand-in, for the eye.
        if (shots < 2) game_runner::GameRunner::DumpFrame(ArtifactPath(name, shots++));
        runner.ClickAt(runner.Now() + 96, at.x, at.y);
        next = runner.Now() + 1200;
        return;
      }
    }
    runner.KeyAt(runner.Now(), VK_RET);
  });
  EXPECT_EQ(runner.Run(), 0);
  EXPECT_EQ(Trace({"msgbox"}), (std::vector<std::string>{"msgbox ロード失敗 Load (80004005) (pic/" + name + ")"}));
  EXPECT_EQ(Trace({"name_prompt", "note", "exit"}),
            (std::vector<std::string>{"name_prompt 主人公の名前を決定してください。\n現在の名前は「　」です。",
                                      "note オートセーブしました。", "exit ending_a"}));
  EXPECT_TRUE(ended);
}

INSTANTIATE_TEST_SUITE_P(Pictures, DemoDamagedScreenPictureTest,
                         ::testing::Values("parts/common/cmn_window_yesno.pgx", "parts/common/cmn_buttons.pgx",
                                           "parts/frame/textframe.pgx", "parts/frame/win_menu_base.pgx",
                                           "parts/title/btn.pgx", "parts/title/title.pgx"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string n = std::filesystem::path(info.param).stem().string();
                           for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

std::string TitleArtifactPath(const std::string& file) {
#ifdef PETALLAMP_ARTIFACT_DIR
  const std::string dir = std::string(PETALLAMP_ARTIFACT_DIR) + "/damaged_pictures/";
#else
  const std::string dir = "damaged_pictures/";
#endif
  std::filesystem::create_directories(dir);
  return dir + file;
}

// The title over a damaged picture of its own answers the keys as it does
// whole: the arrows go from button to button in their order, Return chooses.
TEST_F(DemoBadDataTest, TitleWithADamagedPictureAnswersTheKeysAsWhenWhole) {
  constexpr int32_t VK_DOWN = 0x28;
  std::vector<std::string> whole;
  for (const std::string name : {"", "parts/title/btn.pgx", "parts/title/title.pgx"}) {
    SCOPED_TRACE(name);
    RewriteArchive("pic.dat", "pic", [&](Files& m) {
      if (!name.empty()) m.at(name).resize(m.at(name).size() / 2);
    });
    m_runner.reset();
    auto& runner = DemoRunner();
    runner.OnFrame([&runner, &name, keys = false]() mutable {
      for (const auto& e : runner.Events()) {
        if (e.kind == "code") {
          if (IGApp* app = GLibGetApp()) app->RequestQuit(0);
          return;
        }
      }
      // Once the last button has appeared.
      if (keys || game_runner::GameRunner::TitleButtonCentre(5).x < 0) return;
      keys = true;
      // The title as it stands, for the eye.
      const std::string shot = name.empty() ? "whole" : fs::path(name).stem().string();
      game_runner::GameRunner::DumpFrame(TitleArtifactPath("title_keys_" + shot + ".png"));
      const int32_t now = runner.Now();
      runner.KeyAt(now, VK_DOWN);
      runner.KeyAt(now + 300, VK_DOWN);
      runner.KeyAt(now + 600, VK_RET);
    });
    EXPECT_EQ(runner.Run(), 0);
    if (name.empty()) {
      EXPECT_EQ(Trace({"msgbox"}), std::vector<std::string>{});
      whole = Trace({"title", "code"});
      ASSERT_EQ(whole.size(), 2u);
      EXPECT_NE(whole[1], "code 1");  // the arrows moved on from the first button
      EXPECT_NE(whole[1], "code 14");
      continue;
    }
    EXPECT_EQ(Trace({"msgbox"}), (std::vector<std::string>{"msgbox ロード失敗 Load (80004005) (pic/" + name + ")"}));
    EXPECT_EQ(Trace({"title", "code"}), whole);
  }
}

}  // namespace
}  // namespace game_test
