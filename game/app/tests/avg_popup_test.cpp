// Popups in a running game: stacking notes, message box closing rules and
// the yes/no question's answers.
#include "engine/core/glib_counter.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_wait_frame.h"
#include "game/app/avg_popup.h"
#include "game/app_class.h"
#include "game/tests/game_test_env.h"

namespace game_test {
namespace {

constexpr int32_t VK_ESC = 0x1B;

class AvgPopupTest : public GameTest {
 protected:
  // Runs the script as the first playthrough's, then leaves the game.
  void Play(std::function<void(FakeGamePlayer&)> script, std::function<void()> everyFrame = nullptr) {
    player->runs.push_back([script](FakeGamePlayer& p) {
      script(p);
      p.Exit("");
    });
    auto& runner = Runner();
    // New game, and back at the title after the playthrough: leave.
    runner.ClickTitle(0);
    runner.ClickTitle(5);
    runner.OnFrame([everyFrame] {
      if (everyFrame) everyFrame();
    });
    runner.Run();
  }
  // How many popups of the kind opened, and how long ago the last did.
  std::pair<size_t, int32_t> Opened(const std::string& kind) const {
    size_t n = 0;
    int32_t at = 0;
    for (const auto& e : m_runner->Events()) {
      if (e.kind == kind) {
        ++n;
        at = e.ms;
      }
    }
    return {n, m_runner->Now() - at};
  }
  // Milliseconds a call takes on the engine clock.
  static int32_t Timed(const std::function<void()>& call) {
    GLibTimeCounter timer;
    timer.Set(0, 0);
    call();
    return timer.Get();
  }

};

TEST_F(AvgPopupTest, NotesStackFadeInAndLeaveOldestFirst) {
  std::vector<int32_t> ys, phases;
  int32_t firstHeight = 0;
  size_t countAfter = 0;
  Play([&](FakeGamePlayer&) {
    PostPopupNote({"first", 0, 300});
    PostPopupNote({"second", 5000, 300});
    FakeGamePlayer::Wait(150);
    const auto& notes = AppClass::GetInstance()->GetPopupMng()->GetNotes();
    for (const auto& n : notes) {
      ys.push_back(n->GetTargetY());
      phases.push_back(n->GetPhase());
    }
    firstHeight = notes.front()->GetHeight();
    // Display time 0: it leaves after fading in (300 ms) and sliding out (600 ms).
    FakeGamePlayer::Wait(1200);
    countAfter = notes.size();
    FakeGamePlayer::Wait(400);
    ys.push_back(notes.front()->GetY());
  });
  ASSERT_EQ(phases.size(), 2u);
  EXPECT_EQ(phases, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(ys[0], 20);
  EXPECT_EQ(ys[1], 20 + firstHeight + 10);
  EXPECT_EQ(countAfter, 1u);
  // The second slid up to the top.
  EXPECT_EQ(ys[2], 20);
}

TEST_F(AvgPopupTest, MessageBoxClosesByItsMode) {
  std::vector<int32_t> took;
  size_t handled = 0;
  Play(
      [&](FakeGamePlayer&) {
        took.push_back(Timed([] { ShowMsgBox("box zero", 0, 0, 300); }));
        took.push_back(Timed([] { ShowMsgBox("box one", 1, 1000, 300); }));
      },
      [&] {
        const auto [n, since] = Opened("box");
        // Mode 0: one key 500 ms after it opened closes it.
        if (n == 1 && handled == 0 && since >= 500) {
          handled = 1;
          m_runner->KeyAt(m_runner->Now(), 'Z');
        }
        // Mode 1: keys all along change nothing; the time closes it.
        if (n == 2 && since % 160 == 0) m_runner->KeyAt(m_runner->Now(), 'Z', 32);
      });
  ASSERT_EQ(took.size(), 2u);
  EXPECT_GE(took[0], 500);
  EXPECT_LT(took[0], 900);
  // 300 open + 1000 shown + 200 close.
  EXPECT_GE(took[1], 1500);
  EXPECT_LE(took[1], 1500 + 5 * 32);  // each phase ends on a frame
  EXPECT_EQ(Trace({"box"}), (std::vector<std::string>{"box box zero", "box box one"}));
}

TEST_F(AvgPopupTest, QuestionAnswersNoToEscapeOrARightClickAndYesToItsButton) {
  std::vector<bool> answers;
  size_t acted = 0;
  Play(
      [&](FakeGamePlayer&) {
        answers.push_back(AskYesNo("one", 0, 100000, nullptr));
        answers.push_back(AskYesNo("two", 1, 100000, nullptr));
        answers.push_back(AskYesNo("three", 0, 100000, nullptr));
      },
      [&] {
        const auto [n, since] = Opened("question");
        if (n == acted || since < 400) return;
        acted = n;
        const int32_t now = m_runner->Now();
        if (n == 1) m_runner->KeyAt(now, VK_ESC);
        if (n == 2) m_runner->ClickAt(now + 96, 100, 100, true);  // even with the focus on yes
        if (n == 3) {
          const POINT yes = game_runner::GameRunner::QuestionButtonCentre(true);
          m_runner->ClickAt(now + 96, yes.x, yes.y);
        }
      });
  EXPECT_EQ(answers, (std::vector<bool>{false, false, true}));
}

}  // namespace
}  // namespace game_test
