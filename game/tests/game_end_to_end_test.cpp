// The game over a small data folder with the real scenario player: logo,
// title, a new game through pages and a choice (saved automatically) to an
// ending, the staff roll, the title again, exit.
#include <filesystem>
#include <fstream>

#include "game/runner/game_runner.h"
#include "game/tests/game_test_env.h"

namespace game_test {
namespace {

constexpr int32_t VK_RET = 0x0D;

std::string Csv(const std::vector<std::string>& rows) {
  std::string text;
  for (const auto& row : rows) text += Sjis(row) + "\r\n";
  return text;
}

class GameEndToEndTest : public GameTest {};

TEST_F(GameEndToEndTest, PlaysFromTheTitleThroughAChoiceToAnEndingAndBack) {
  WriteFile(m_dir + "/data/_project.csv", Csv({"%filename%,%macro%", "t01,FALSE"}));
  WriteFile(m_dir + "/data/t01.csv", Csv({
                                         "%line%,%seq%,%name%,%text%",
                                         "1,@t01_petallamp_entry_,,",
                                         "2,$set_title 第一章,,",
                                         "3,,花子,始まりの朝",
                                         "4,$menu_begin どうする？,,",
                                         "↓,\"$menu_item 1,海へ行く,sea\",,",
                                         "↓,\"$menu_item 2,山へ行く,mountain\",,",
                                         "↓,$menu_end,,",
                                         "5,*sea,,",
                                         "6,,,海に来た",
                                         "7,$exit ending_a,,",
                                         "8,*mountain,,",
                                         "9,,,山に来た",
                                         "10,$exit ending_b,,",
                                     }));
  game_runner::Options options;
  options.workDir = m_dir;
  options.config = "[archive]\ndata=data\n";
  options.timeLimitMs = 200000;
  options.staffRollFrameMs = 250;
  options.writerDelayMs = BaseOptions().writerDelayMs;
  game_runner::GameRunner runner(options);
  runner.ClickTitle(0);  // new game
  runner.ClickTitle(5);  // exit after the ending
  int32_t nextKey = 0;
  runner.OnFrame([&] {
    const int32_t now = runner.Now();
    bool playing = false;
    for (const auto& e : runner.Events()) {
      if (e.kind == "play") playing = true;
      if (e.kind == "exit") playing = false;
    }
    // The autosave is heard of before the story moves on from the choice.
    if (now < nextKey || !runner.WritesHeard()) return;
    nextKey = now + 300;
    if (playing) {
      const POINT second = game_runner::GameRunner::ChoiceCentre(1);
      if (second.x >= 0) {
        runner.ClickAt(now + 96, second.x, second.y);  // the second choice
        nextKey = now + 600;
      } else {
        runner.KeyAt(now, VK_RET);  // the next page
      }
    }
  });
  EXPECT_EQ(runner.Run(), 0);

  std::vector<std::string> trace;
  for (const auto& e : runner.Events()) {
    if (e.kind == "title" || e.kind == "code" || e.kind == "play" || e.kind == "exit" || e.kind == "ending") {
      trace.push_back(e.kind + " " + Utf8(e.text));
    }
  }
  EXPECT_EQ(trace, (std::vector<std::string>{"title 0", "code 1", "play ", "exit ending_b", "ending ending_b first",
                                             "title 1", "code 14"}));
  // Nothing went wrong on the way that the game would have shown.
  for (const auto& e : runner.Events()) {
    EXPECT_NE(e.kind, "box") << Utf8(e.text);
    EXPECT_NE(e.kind, "limit");
  }
  EXPECT_NE(ReadFile(m_dir + "/config.cfg").find("savedest=<savedgame>"), std::string::npos);
  // The choice was saved automatically into the save folder, and said so.
  std::vector<std::string> notes;
  for (const auto& text : runner.Texts("note")) notes.push_back(Utf8(text));
  EXPECT_EQ(notes, (std::vector<std::string>{"オートセーブしました。"}));
  int autosaves = 0;
  for (const auto& f : std::filesystem::directory_iterator(SaveFolderPath(""))) {
    autosaves += f.path().filename().string().rfind("auto", 0) == 0 && f.path().extension() == ".sav" ? 1 : 0;
  }
  EXPECT_EQ(autosaves, 1);
}

}  // namespace
}  // namespace game_test
