// Runs over the demo data as a list of steps: each step is tried every frame
// once the one before has been done for a while, and is done when it returns
// true. Step makers for the common moves (pages, clicks on probes, keys).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/runner/game_runner.h"
#include "platform/file.h"
#include "tests/support/patience.h"

namespace demo_steps {

using Step = std::function<bool()>;

class Steps {
 public:
  // Takes the runner's frame hook; `gapMs` passes between two steps.
  explicit Steps(game_runner::GameRunner& runner, int32_t gapMs = 300) : m_runner(runner), m_gap(gapMs) {
    runner.OnFrame([this] { Frame(); });
  }
  Steps& Add(std::string name, Step step) {
    m_steps.emplace_back(std::move(name), std::move(step));
    return *this;
  }
  // Called after each frame's step, for moves of the test's own.
  void OnFrame(std::function<void()> hook) { m_hook = std::move(hook); }
  bool Done() const { return m_next == m_steps.size(); }
  // The step the run stopped at.
  std::string Stuck() const { return Done() ? "" : "stuck at step " + std::to_string(m_next) + " " + m_steps[m_next].first; }

 private:
  void Frame() {
    const int32_t now = m_runner.Now();
    if (m_next < m_steps.size() && now >= m_nextAt && m_steps[m_next].second()) {
      m_runner.Record("step", m_steps[m_next].first);
      ++m_next;
      m_nextAt = now + m_gap;
    }
    if (m_hook) m_hook();
  }

  game_runner::GameRunner& m_runner;
  int32_t m_gap;
  std::vector<std::pair<std::string, Step>> m_steps;
  size_t m_next = 0;
  int32_t m_nextAt = 0;
  std::function<void()> m_hook;
};

// Clicks the point the probe gives once it gives one and no scene fade runs.
inline Step Click(game_runner::GameRunner& runner, std::function<POINT()> probe, bool right = false) {
  return [&runner, probe = std::move(probe), right] {
    const POINT at = probe();
    if (at.x < 0 || !game_runner::GameRunner::SceneSettled()) return false;
    runner.ClickAt(runner.Now() + 96, at.x, at.y, right);
    return true;
  };
}

// A right click mid-screen (the system menu).
inline Step RightClick(game_runner::GameRunner& runner) {
  return Click(runner, [] { return POINT{400, 300}; }, true);
}

inline Step Key(game_runner::GameRunner& runner, int32_t vk) {
  return [&runner, vk] {
    runner.KeyAt(runner.Now(), vk);
    return true;
  };
}

// Return is pressed every half second until the page shows the text
// (UTF-8); then done.
inline Step AdvanceTo(game_runner::GameRunner& runner, std::string text) {
  const std::string wanted = game_runner::Sjis(text);
  auto next = std::make_shared<int32_t>(0);
  return [&runner, wanted, next] {
    if (game_runner::GameRunner::PageText() == wanted) return true;
    const int32_t now = runner.Now();
    if (now >= *next) {
      runner.KeyAt(now, 0x0D);
      *next = now + 500;
    }
    return false;
  };
}

// Done once `told` answers true, for what the save writer reports: the game
// hears of a write the frame after the writer has done it, so it is asked
// only once the runner has waited for the writer on the real clock and the
// game has had its frame (GameRunner::WritesHeard), however far the game's
// clock has moved. `drive`, when given, plays on meanwhile (pages, clicks)
// until it is told; a report that never comes fails the step once the
// liveness limit of `limitMs` (scaled) has passed.
inline Step WriterTold(game_runner::GameRunner& runner, std::function<bool()> told,
                       std::function<void()> drive = nullptr, int64_t limitMs = 120000) {
  auto patience = std::make_shared<std::unique_ptr<test_support::Patience>>();
  return [&runner, told = std::move(told), drive = std::move(drive), patience, limitMs] {
    if (!runner.WritesHeard()) return false;
    if (told()) return true;
    if (!*patience) *patience = std::make_unique<test_support::Patience>(limitMs);
    if ((*patience)->Over()) {
      ADD_FAILURE() << "the save writer's report never came";
      return true;
    }
    if (drive) drive();
    return false;
  };
}

}  // namespace demo_steps
