// The game's tests: the game runner over a temporary folder with the fake
// player, and small helpers over its record.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/runner/game_runner.h"
#include "game/tests/fake_game_player.h"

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
};

}  // namespace game_test
