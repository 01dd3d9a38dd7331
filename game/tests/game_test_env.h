// The game's tests: the game runner over a temporary folder with the fake
// player, and small helpers over its record.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/runner/game_runner.h"
#include "game/tests/fake_game_player.h"
#include "tests/support/stderr_capture.h"

namespace game_test {

using game_runner::Sjis;
using game_runner::Utf8;

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The runner with the fake player; the config text is written as
  // "config.cfg" (a data folder "data" by default).
  game_runner::GameRunner& Runner(const std::string& config = "[archive]\ndata=data\n");
  int32_t RunGame() { return Runner().Run(); }
  // The recorded events "kind text" in order, UTF-8, of the listed kinds.
  std::vector<std::string> Trace(const std::vector<std::string>& kinds) const;
  // The time of the first event of the kind (and text), or -1.
  int32_t TimeOf(const std::string& kind, const std::string& text = "") const;
  std::string SaveFolderPath(const std::string& name) const;
  static std::string ReadFile(const std::string& path);
  static void WriteFile(const std::string& path, const std::string& bytes);

  std::string m_dir;
  ref_ptr<FakeGamePlayer> player;
  std::unique_ptr<game_runner::GameRunner> m_runner;

 protected:
  // Whether the folder gets the small drawn pictures of the game's parts.
  virtual bool WantsFixtures() const { return true; }
  // The options every game test runs with: this test's folder, a fixed
  // wall clock, 32 ms frames and a quick staff roll (and the save writer
  // slowed when PETALLAMP_TEST_SLOW_WRITER_MS asks).
  game_runner::Options BaseOptions() const;
};

using test_support::StderrCapture;

// The game over the generated demo data with the real scenario player.
class DemoGameTest : public GameTest {
 protected:
  void SetUp() override;
  bool WantsFixtures() const override { return false; }
  // Places the demo data again, copying the archives named so that the test
  // may change them.
  void PlaceDemo(const std::vector<std::string>& copies = {});
  // The runner over the demo data and its own "config.cfg".
  game_runner::GameRunner& DemoRunner();
  static std::string DemoDataDir();
};

}  // namespace game_test
