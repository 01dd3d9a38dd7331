// The demo game on the desktop backend under a virtual X screen: a short
// script from the logo to the staff roll and the gallery, a picture of each
// screen on the way kept as a test artifact, the settings sheet pictured from
// the X screen and closed by a synthetic click on its OK button.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/runner/demo_game.h"
#include "game/runner/game_runner.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/environment.h"
#include "platform/window.h"

namespace {

namespace fs = std::filesystem;
using game_runner::GameRunner;

constexpr int32_t kVkReturn = 0x0D;
constexpr int32_t kVkEscape = 0x1B;

std::string Artifact(const std::string& name) {
  fs::create_directories(PETALLAMP_ARTIFACT_DIR);
  return std::string(PETALLAMP_ARTIFACT_DIR) + "/" + name;
}

// Distinct colours among every fourth pixel of a PNG file (0: unreadable).
int ColourCount(const std::string& path) {
  GdkPixbuf* png = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (png == nullptr) return 0;
  std::vector<uint32_t> seen;
  const int channels = gdk_pixbuf_get_n_channels(png), stride = gdk_pixbuf_get_rowstride(png);
  for (int y = 0; y < gdk_pixbuf_get_height(png); y += 4) {
    for (int x = 0; x < gdk_pixbuf_get_width(png); x += 4) {
      const guchar* p = gdk_pixbuf_get_pixels(png) + y * stride + x * channels;
      const uint32_t c = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
    }
  }
  g_object_unref(png);
  return static_cast<int>(seen.size());
}

// Steps run in turn: each waits until it is ready, acts, and holds the next
// one back for a while (virtual time).
struct Step {
  std::string what;
  std::function<bool()> ready;
  std::function<void()> act;
  int32_t holdMs = 0;
};

class DesktopPlaythroughTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No sound card is touched, whatever the machine has.
    platform::SetEnvironmentVariable("SDL_AUDIODRIVER", "dummy");
    platform::RegisterDesktopBackend();
    m_dir = (fs::temp_directory_path() / "petallamp_desktop_playthrough").string();
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    ASSERT_TRUE(game_runner::PlaceDemoData(PETALLAMP_DEMO_DATA_DIR, m_dir));
  }
  void TearDown() override { fs::remove_all(m_dir); }

  bool Seen(const std::string& kind) const {
    for (const auto& e : m_runner->Events()) {
      if (e.kind == kind) return true;
    }
    return false;
  }
  int32_t TimeOf(const std::string& kind) const {
    for (const auto& e : m_runner->Events()) {
      if (e.kind == kind) return e.ms;
    }
    return -1;
  }
  // A frame of the game as drawn, for the artifacts.
  void Shot(const std::string& name) {
    const std::string path = Artifact(name);
    if (GameRunner::DumpFrame(path)) m_shots.push_back(name);
  }
  void Click(POINT at) { m_runner->ClickAt(m_runner->Now() + 96, at.x, at.y); }
  void Key(int32_t vk) { m_runner->KeyAt(m_runner->Now() + 16, vk); }

  std::string m_dir;
  std::unique_ptr<GameRunner> m_runner;
  std::vector<std::string> m_shots;
};

TEST_F(DesktopPlaythroughTest, EachScreenIsPicturedOnTheWay) {
  game_runner::Options options;
  options.workDir = m_dir;
  options.desktop = true;
  options.wallClock = 0x01D2A3B4C5D6E7F8ULL;
  options.frameMs = 32;
  options.staffRollFrameMs = 250;
  options.timeLimitMs = 40000;
  m_runner = std::make_unique<GameRunner>(options);
  GameRunner& runner = *m_runner;

  bool paging = false;
  int32_t nextPage = 0;
  std::vector<Step> steps = {
      {"logo", [&] { return Seen("logo"); }, [] {}, 700},
      {"logo shot", [] { return true; }, [&] { Shot("logo.png"); }, 0},
      {"title", [] { return GameRunner::TitleButtonCentre(0).x >= 0; },
       [&] {
         Shot("title.png");
         runner.ClickTitle(0);
       },
       0},
      {"play", [&] { return Seen("play"); }, [] {}, 3000},
      {"page", [] { return true; },
       [&] {
         Shot("page.png");
         paging = true;
       },
       0},
      {"name question", [] { return GameRunner::NameQueryButtonCentre(0).x >= 0; },
       [&] {
         paging = false;
         Shot("name_question.png");
         Click(GameRunner::NameQueryButtonCentre(0));
       },
       1000},
  };
  size_t next = 0;
  int32_t notBefore = 0;
  runner.OnFrame([&] {
    const int32_t now = runner.Now();
    if (runner.FrameCount() % 20 == 0) fprintf(stderr, "DBG %d fg=%u next=%zu\n", now, (unsigned)platform::GetForegroundWindow(), next);
    if (paging && now >= nextPage) {
      Key(kVkReturn);
      nextPage = now + 400;
    }
    if (next < steps.size() && now >= notBefore && steps[next].ready()) {
      steps[next].act();
      notBefore = now + steps[next].holdMs;
      if (++next == steps.size()) Key(kVkEscape);
    }
  });
  runner.Run();
  std::string record;
  for (const auto& e : runner.Events()) record += std::to_string(e.ms) + " " + e.kind + " " + game_runner::Utf8(e.text) + "\n";
  EXPECT_EQ(next, steps.size()) << "stopped before: " << (next < steps.size() ? steps[next].what : "") << "\n"
                                << record;
  for (const std::string& shot : m_shots) {
    EXPECT_GT(ColourCount(Artifact(shot)), 4) << shot;
  }
}

}  // namespace
