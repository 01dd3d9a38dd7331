// What the demo's durability and guard tests share: the page shown, a run in
// a copy of the process, and a player that presses on through the story.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "engine/director/glib_sc_cdb_read.h"
#include "engine/scenario/ig_sc_player.h"
#include "game/app_class.h"
#include "game/tests/game_test_env.h"

namespace game_test {

// The page line the game shows (0 outside a game).
inline int32_t PageLine() {
  IGScPlayer* player = AppClass::GetPlayer();
  IGCDBNode* page = player != nullptr ? player->GetPageCDB() : nullptr;
  return page != nullptr ? static_cast<int32_t>(GLibScReadLong(page, "exec_ptr/lineno")) : 0;
}

// Runs `body` in a copy of this process; how the copy ended (waitpid's status).
inline int InChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

class DemoPlayOnTest : public DemoGameTest {
 protected:
  // Plays on: Return every half second, the name prompt's first answer, the
  // choice's first item and yes to every question; `onPage` hears each new
  // page line and may act (and return false to stop pressing on).
  void Play(game_runner::GameRunner& runner, std::function<bool(int32_t line)> onPage) {
    runner.OnFrame([this, &runner, onPage = std::move(onPage), line = 0, go = true]() mutable {
      using game_runner::GameRunner;
      if (m_eachFrame) m_eachFrame();
      const int32_t now = runner.Now();
      const int32_t shown = PageLine();
      if (shown != line && shown > 0) {
        line = shown;
        go = onPage(line);
      }
      if (!go || now < m_nextKey || !GameRunner::SceneSettled()) return;
      m_nextKey = now + 500;
      for (const POINT at : {GameRunner::QuestionButtonCentre(true), GameRunner::NamePromptButtonCentre(0),
                             GameRunner::ChoiceCentre(0)}) {
        if (at.x >= 0) {
          runner.ClickAt(now + 96, at.x, at.y);
          m_nextKey = now + 1200;
          return;
        }
      }
      if (line > 0) runner.KeyAt(now, kReturnKey);
    });
  }

  static constexpr int32_t kReturnKey = 0x0D;
  int32_t m_nextKey = 0;
  std::function<void()> m_eachFrame;  // before Play's own step
};

}  // namespace game_test
