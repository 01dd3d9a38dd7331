// The game flow over the fake player: start-up, the logo wait, the title
// loop, playthroughs, reloads, restarts, endings and failures.
#include <filesystem>

#include "engine/core/glib_if_singleton.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/storage/glib_stream.h"
#include "engine/storage/glib_stream_mng.h"
#include "game/app_class.h"
#include "game/tests/game_test_env.h"
#include "platform/clock.h"

namespace game_test {
namespace {

constexpr int32_t VK_ESC = 0x1B;

ref_ptr<IGStream> StreamOf(const std::string& bytes) {
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  s->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  s->Seek(0);
  return ref_ptr<IGStream>(s.Get());
}

class GameFlowTest : public GameTest {};

TEST_F(GameFlowTest, StartUpSettlesTheSaveFolderAndExtendsAliasesFromArchiveAdd) {
  // Alias files as editors leave them: line ends and blanks after the name.
  WriteFile(m_dir + "/a/alias", "pic\r\n");
  WriteFile(m_dir + "/b/alias", "music \t\n");
  std::vector<std::string> picPaths, musicPaths;
  auto& runner = Runner("[archive]\ndata=data\nadd=a,b,\n");
  runner.At(100, [&] {
    auto* mng = static_cast<GLibStreamMng*>(GLibIfSingleton<IGStreamMng>::Get(GUID_IGStreamMng, GUID_IGStreamMng));
    picPaths = mng->GetPaths("pic");
    musicPaths = mng->GetPaths("music");
  });
  runner.ClickTitle(5);
  EXPECT_EQ(runner.Run(), 0);

  EXPECT_NE(ReadFile(m_dir + "/config.cfg").find("[config]\nsavedest=<savedgame>\n"), std::string::npos);
  EXPECT_EQ(picPaths, (std::vector<std::string>{"data/", "a/"}));
  EXPECT_EQ(musicPaths, (std::vector<std::string>{"b/"}));
  IGCDBNode* system = player->GetSystemCDB();
  EXPECT_STREQ(GLibScReadString(system, "folder/scenario"), "data");
  EXPECT_STREQ(GLibScReadString(system, "folder/parts"), "data/parts/");
  EXPECT_EQ(GLibScReadLong(system, "savedata/history/autosave"), 10);
  // No global save yet: the last entered names start empty.
  EXPECT_TRUE(GLibScHasString(player->GetGlobalCDB(), "namemod/last_enter/first"));
  EXPECT_EQ(player->calls.back(), "terminate");
}

TEST_F(GameFlowTest, TitleWaitsFor1600MsFromMainUnlessAKeyIsPressed) {
  Runner().ClickTitle(5);
  RunGame();
  // Without input the first title starts no earlier than 1600 ms after Main.
  const int32_t logo = TimeOf("logo");
  const int32_t title = TimeOf("title", "0");
  ASSERT_GE(logo, 0);
  EXPECT_GE(title - logo, 1600 - 32);
  EXPECT_LE(title - logo, 1600 + 96);

  TearDown();
  SetUp();
  // A key pressed once the logo has gone (it lasts a little over its
  // 900 ms fade) cuts the wait short: keys every 100 ms from 1000 ms.
  int32_t pressed = -1;
  Runner().OnFrame([&] {
    const int32_t shown = TimeOf("logo");
    if (TimeOf("title") < 0 && shown >= 0 && m_runner->Now() >= shown + 1000 && m_runner->Now() >= pressed + 100) {
      pressed = m_runner->Now();
      m_runner->KeyAt(pressed, VK_ESC, 32);
    }
  });
  Runner().ClickTitle(5);
  RunGame();
  ASSERT_GE(pressed, 0);
  EXPECT_LE(TimeOf("title", "0") - pressed, 96);
  EXPECT_LT(TimeOf("title", "0") - TimeOf("logo"), 1600 - 96);
}

TEST_F(GameFlowTest, NewGameEndingRunsStaffRollFirstUnseenThenSeenAndCountsEndings) {
  player->global->GetLong("exitcount")->SetValue(0);
  auto& runner = Runner();
  for (int button : {0, 0, 0, 5}) runner.ClickTitle(button);
  player->runs = {{}, {}, {}};
  EXPECT_EQ(runner.Run(), 0);
  EXPECT_EQ(Trace({"ending"}), (std::vector<std::string>{"ending ending_a first", "ending ending_a seen",
                                                         "ending ending_a seen"}));
  EXPECT_EQ(GLibScReadLong(player->GetGlobalCDB(), "exitcount"), 3);
  // The first ending's roll ran its full length (4 + 60 + 10 + 3.5 s) before the title came back.
  std::vector<int32_t> endings, titles;
  for (const auto& e : runner.Events()) {
    if (e.kind == "ending") endings.push_back(e.ms);
    if (e.kind == "title") titles.push_back(e.ms);
  }
  ASSERT_EQ(endings.size(), 3u);
  ASSERT_EQ(titles.size(), 4u);
  EXPECT_GE(titles[1] - endings[0], 77500);
  EXPECT_LE(titles[1] - endings[0], 77500 + 4000);  // and the music's fade and the screen's
  // Every playthrough started at the start label with fresh variables.
  EXPECT_EQ(player->CountCalls("reset t01_petallamp_entry_"), 3);
  EXPECT_STREQ(GLibScReadString(player->GetLocalCDB(), "game/uid"), "C5D6E7F801D2A3B4");
}

TEST_F(GameFlowTest, ExitCountStopsAt9999) {
  player->global->GetLong("exitcount")->SetValue(9998);
  auto& runner = Runner();
  for (int button : {0, 0, 5}) runner.ClickTitle(button);
  runner.Run();
  EXPECT_EQ(GLibScReadLong(player->GetGlobalCDB(), "exitcount"), 9999);
}

TEST_F(GameFlowTest, ParkedStreamReloadsInsideTheGameWithoutTheMusicFade) {
  player->runs.push_back([](FakeGamePlayer& p) {
    p.SetReturnStream(StreamOf("SAVE slot").Get());
    p.Exit("");
  });
  player->runs.push_back([](FakeGamePlayer& p) { p.Exit(""); });
  auto& runner = Runner();
  runner.ClickTitle(0);
  runner.ClickTitle(5);
  runner.Run();
  EXPECT_EQ(Trace({"music", "play", "exit", "title"}),
            (std::vector<std::string>{"title 0", "music stop 2000", "play", "exit", "music stop 1000", "play",
                                      "exit", "music stop 1000", "title 1"}));
  EXPECT_EQ(player->CountCalls("load SAVE slot"), 1);
  EXPECT_FALSE(player->HasReturnStream());
}

TEST_F(GameFlowTest, RestartForNewGameTakesANewUid) {
  std::string first;
  player->runs.push_back([&](FakeGamePlayer& p) {
    first = GLibScReadString(p.GetLocalCDB(), "game/uid");
    p.SetReturnStream(StreamOf("SAVE dropped").Get());
    p.Exit("@@_Abort_for_Newgame_");
    platform::SetWallClockFileTime(0x0000000100000002ULL);
  });
  player->runs.push_back([](FakeGamePlayer& p) { p.Exit(""); });
  auto& runner = Runner();
  runner.ClickTitle(0);
  runner.ClickTitle(5);
  runner.Run();
  EXPECT_EQ(first, "C5D6E7F801D2A3B4");
  EXPECT_STREQ(GLibScReadString(player->GetLocalCDB(), "game/uid"), "0000000200000001");
  // The parked stream was dropped: the second playthrough is a new game.
  EXPECT_EQ(player->CountCalls("load"), 0);
  EXPECT_EQ(player->CountCalls("reset t01_petallamp_entry_"), 2);
}

TEST_F(GameFlowTest, FailuresShowTheirBoxAndReturnToTheTitle) {
  // A missing start label: the mismatch box, no global save, the title again.
  player->labels.clear();
  auto& runner = Runner();
  runner.ClickTitle(0);
  runner.ClickTitle(5);
  runner.Run();
  EXPECT_EQ(Trace({"box", "title"}),
            (std::vector<std::string>{"title 0", "box シナリオ不適合です。ゲームを開始できません。", "title 1"}));
  EXPECT_EQ(player->CountCalls("global"), 0);
  EXPECT_EQ(player->CountCalls("run"), 0);

  // A truncated save parked by a load request: the load-failure box, the
  // global data saved, the title again.
  TearDown();
  SetUp();
  player->runs.push_back([](FakeGamePlayer& p) {
    p.SetReturnStream(StreamOf("SAV").Get());
    p.Exit("");
  });
  auto& again = Runner();
  again.ClickTitle(0);
  again.ClickTitle(5);
  again.Run();
  EXPECT_EQ(Trace({"box", "title"}),
            (std::vector<std::string>{"title 0", "box ロードに失敗しました。\nファイルが壊れている可能性があります",
                                      "title 1"}));
  EXPECT_EQ(player->calls[player->calls.size() - 2], "global");
}

}  // namespace
}  // namespace game_test
