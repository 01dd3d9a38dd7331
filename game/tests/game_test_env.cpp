#include "game/tests/game_test_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/runner/demo_game.h"
#include "game/runner/fixture_data.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "tests/support/slow_writer.h"

namespace game_test {

namespace fs = std::filesystem;

void GameTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // A folder of this run's own: other runs of the suite may share the machine.
  fs::path dir = platform::MakeTemporaryFolder("petallamp_game_");
  dir /= std::string(info->test_suite_name()) + "." + info->name();
  fs::create_directories(dir / "data");
  m_dir = dir.string();
  // The demo data brings its own pictures.
  if (WantsFixtures()) {
    ASSERT_TRUE(game_runner::WriteGameFixtures(m_dir + "/data"));
  }
  player = ref_ptr<FakeGamePlayer>(new FakeGamePlayer());
}

void GameTest::TearDown() {
  m_runner.reset();
  player.Reset();
  platform::FlushFileWrites();  // saves still being written
  fs::remove_all(fs::path(m_dir).parent_path());
}

game_runner::Options GameTest::BaseOptions() const {
  game_runner::Options options;
  options.workDir = m_dir;
  options.wallClock = 0x01D2A3B4C5D6E7F8ULL;
  // A first ending's staff roll alone takes 77.5 s.
  options.timeLimitMs = 400000;
  // Frames of 32 ms keep the runs short; the waits tested are longer.
  // The staff roll steps in quarter seconds.
  options.frameMs = 32;
  options.staffRollFrameMs = 250;
  // PETALLAMP_TEST_SLOW_WRITER_MS slows the save writer in every game test,
  // as a slow or busy disk would: a test that passes with it waits for what
  // the writer reports instead of assuming it came with the game's clock.
  options.writerDelayMs = test_support::SlowWriterMs();
  return options;
}

game_runner::GameRunner& GameTest::Runner(const std::string& config) {
  if (!m_runner) {
    game_runner::Options options = BaseOptions();
    options.config = config;
    m_runner = std::make_unique<game_runner::GameRunner>(options);
    ref_ptr<FakeGamePlayer> p = player;
    m_runner->SetPlayerFactory([p] { return ref_ptr<IGScPlayer>(p.Get()); });
  }
  return *m_runner;
}

void DemoGameTest::SetUp() {
  GameTest::SetUp();
  PlaceDemo();
}

void DemoGameTest::PlaceDemo(const std::vector<std::string>& copies) {
  ASSERT_TRUE(game_runner::PlaceDemoData(DemoDataDir(), m_dir, copies)) << DemoDataDir();
}

std::string DemoGameTest::DemoDataDir() {
#ifdef PETALLAMP_DEMO_DATA_DIR
  return PETALLAMP_DEMO_DATA_DIR;
#else
  return "";
#endif
}

game_runner::GameRunner& DemoGameTest::DemoRunner() {
  if (!m_runner) m_runner = std::make_unique<game_runner::GameRunner>(BaseOptions());
  return *m_runner;
}

std::vector<std::string> GameTest::Trace(const std::vector<std::string>& kinds) const {
  std::vector<std::string> out;
  for (const auto& e : m_runner->Events()) {
    for (const auto& k : kinds) {
      if (e.kind == k) out.push_back(e.kind + (e.text.empty() ? "" : " " + Utf8(e.text)));
    }
  }
  return out;
}

int32_t GameTest::TimeOf(const std::string& kind, const std::string& text) const {
  for (const auto& e : m_runner->Events()) {
    if (e.kind == kind && (text.empty() || Utf8(e.text) == text)) return e.ms;
  }
  return -1;
}

std::string GameTest::SaveFolderPath(const std::string& name) const {
  return m_dir + "/xdg_data/Saved Games/Corvid Hall/" + "花灯女/" + name;
}

std::string GameTest::ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void GameTest::WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace game_test

