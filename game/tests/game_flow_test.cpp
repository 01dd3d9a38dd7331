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

constexpr int32_t VK_RET = 0x0D;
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
  runner.KeyAt(2000, VK_ESC);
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
  Runner().KeyAt(3000, VK_ESC);
  RunGame();
  // Without input the first title starts no earlier than 1600 ms after Main.
  const int32_t logo = TimeOf("logo");
  const int32_t title = TimeOf("title", "0");
  ASSERT_GE(logo, 0);
  EXPECT_GE(title - logo, 1600 - 32);
  EXPECT_LE(title - logo, 1600 + 96);

  TearDown();
  SetUp();
  Runner().KeyAt(400, VK_ESC);
  Runner().KeyAt(1000, VK_ESC);
  RunGame();
  EXPECT_LT(TimeOf("title", "0"), 600);
}

TEST_F(GameFlowTest, NewGameEndingRunsStaffRollFirstUnseenThenSeenAndCountsEndings) {
  player->global->GetLong("exitcount")->SetValue(0);
  auto& runner = Runner();
  for (int32_t t : {2500, 9000, 16000}) runner.KeyAt(t, VK_RET);
  runner.KeyAt(23000, VK_ESC);
  player->runs = {{}, {}, {}};
  EXPECT_EQ(runner.Run(), 0);
  EXPECT_EQ(Trace({"ending"}), (std::vector<std::string>{"ending ending_a first", "ending ending_a seen",
                                                         "ending ending_a seen"}));
  EXPECT_EQ(GLibScReadLong(player->GetGlobalCDB(), "exitcount"), 3);
  // Every playthrough started at the start label with fresh variables.
  EXPECT_EQ(player->CountCalls("reset t01_petallamp_entry_"), 3);
  EXPECT_STREQ(GLibScReadString(player->GetLocalCDB(), "game/uid"), "C5D6E7F801D2A3B4");
}

TEST_F(GameFlowTest, ExitCountStopsAt9999) {
  player->global->GetLong("exitcount")->SetValue(9998);
  auto& runner = Runner();
  runner.KeyAt(2500, VK_RET);
  runner.KeyAt(9000, VK_RET);
  runner.KeyAt(16000, VK_ESC);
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
  runner.KeyAt(2500, VK_RET);
  runner.KeyAt(12000, VK_ESC);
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
  runner.KeyAt(2500, VK_RET);
  runner.KeyAt(12000, VK_ESC);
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
  runner.KeyAt(2500, VK_RET);
  runner.KeyAt(12000, VK_ESC);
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
  again.KeyAt(2500, VK_RET);
  again.KeyAt(12000, VK_ESC);
  again.Run();
  EXPECT_EQ(Trace({"box", "title"}),
            (std::vector<std::string>{"title 0", "box ロードに失敗しました。\nファイルが壊れている可能性があります",
                                      "title 1"}));
  EXPECT_EQ(player->calls[player->calls.size() - 2], "global");
}

}  // namespace
}  // namespace game_test
