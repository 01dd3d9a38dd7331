// The demo game under a tiling window manager (i3) on an X server of the
// test's own, input through the X server (XTest): left alone for ten seconds
// the game keeps its window (a manager's layout is no player's full screen),
// the picture scaled into the window it was given; a page is played there,
// and the manager's close ends the game with the settings' screen left a
// window. Screenshots: artifacts/x_tiling_i3/.
#include <gtest/gtest.h>
// After gtest: the X headers define None as a macro.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_app_services.h"
#include "game/app/avg_text_window.h"
#include "game/runner/demo_game.h"
#include "game/runner/game_runner.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "tests/support/game_hand.h"
#include "tests/support/patience.h"
#include "tests/support/picture.h"
#include "tests/support/picture_shown.h"
#include "tests/support/slow_writer.h"
#include "tests/support/x_desktop.h"

namespace {

namespace fs = std::filesystem;
using game_runner::GameRunner;
using xdesk::Rect;
using xdesk::XDesktop;

struct Step {
  std::string what;
  std::function<bool()> ready;
  std::function<void()> act;
  int32_t holdMs = 0;
};

std::string ConfigValue(const fs::path& file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool GameFullScreen() {
  auto* app = dynamic_cast<GLibApp*>(GLibGetApp());
  bool full = false;
  if (app != nullptr && app->GetDisplay() != nullptr) app->GetDisplay()->GetScreenMode(nullptr, nullptr, nullptr, &full);
  return full;
}

class XTilingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("i3") || !OnPath("i3-msg")) GTEST_SKIP() << "i3 is not installed (scripts/deps.sh installs it)";
    xdesk::Options o;
    o.windowManager = true;
    o.manager = "i3";
    o.artifactDir = std::string(PETALLAMP_ARTIFACT_DIR) + "/x_tiling_i3";
    x = &XDesktop::Start(o);
    platform::SetEnvironmentVariable("SDL_AUDIODRIVER", "dummy");
    platform::RegisterDesktopBackend();
    dir = platform::MakeTemporaryFolder("petallamp_tiling_");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(game_runner::PlaceDemoData(PETALLAMP_DEMO_DATA_DIR, dir));
  }
  void TearDown() override { fs::remove_all(dir); }

  size_t Count(const std::string& kind) const {
    size_t n = 0;
    for (const auto& e : runner->Events()) n += e.kind == kind ? 1 : 0;
    return n;
  }
  Rect Client() const {
    xdesk::WindowInfo info;
    return x->Info(window, &info) ? info.client : Rect{};
  }
  // A logical point on the X screen, wherever and however large the window is.
  POINT OnScreen(POINT logical) const {
    const Rect c = Client();
    const double scale = std::min(c.width / 800.0, c.height / 600.0);
    const double fx = (c.width - 800 * scale) / 2, fy = (c.height - 600 * scale) / 2;
    return POINT{c.x + static_cast<int32_t>(std::lround(fx + (logical.x + 0.5) * scale)),
                 c.y + static_cast<int32_t>(std::lround(fy + (logical.y + 0.5) * scale))};
  }
  void Click(POINT logical, int holdMs, bool control = false) {
    hand.Click(logical, OnScreen(logical), holdMs, 1, control);
  }
  // The X server shows the last frame the game presented, at the window's size.
  bool LatestShown() {
    const Rect c = Client();
    return c.width > 0 && shown.Latest(c.width, c.height);
  }
  // The window as the game keeps it: not full screen, its picture scaled
  // into the window the manager gave it.
  void ExpectWindowed(const std::string& when) {
    EXPECT_FALSE(x->HasNetWmState(window, "_NET_WM_STATE_FULLSCREEN")) << when;
    EXPECT_FALSE(GameFullScreen()) << when << ": the game holds itself full screen";
    const Rect c = Client();
    EXPECT_TRUE(x->Screen().Contains(c)) << when << ": " << c;
    EXPECT_GE(c.width, 800) << when << ": " << c;
    const std::string path = x->SaveShot(when + ".png");
    EXPECT_FALSE(path.empty());
    EXPECT_TRUE(test_support::ScaledInto(test_support::ReadPng(path), c.x, c.y, c.width, c.height)) << when;
  }

  XDesktop* x = nullptr;
  std::string dir;
  std::unique_ptr<GameRunner> runner;
  xdesk::XWindow window = 0;
  test_support::PictureShown shown;
  test_support::GameHand hand{test_support::GameHand::Device{
      [this](int px, int py) { x->MoveTo(px, py); },
      [this](int button, int holdMs) {
        x->ButtonDown(button);
        x->Pause(holdMs);
        x->ButtonUp(button);
      },
      [this] { return x->InputIdle(); }, [this] { return x->PointerOwner() == getpid(); }}};
};

TEST_F(XTilingTest, LeftAloneKeepsItsWindow) {
  const fs::path config = fs::path(dir) / "config.cfg";
  ASSERT_EQ(ConfigValue(config, "screen"), "window");
  game_runner::Options options;
  options.workDir = dir;
  options.desktop = true;
  options.frameMs = 48;
  options.timeLimitMs = 0;
  options.writerDelayMs = test_support::SlowWriterMs();
  runner = std::make_unique<GameRunner>(options);
  GameRunner& run = *runner;

  std::chrono::steady_clock::time_point shownAt;
  Rect laidOut;
  size_t pages = 0;
  const POINT kStage{700, 150};  // a click here only moves the text on
  auto idle = [this] { return x->InputIdle() && hand.Empty(); };
  std::vector<Step> steps = {
      {"window", [&] { return (window = x->FindWindow(getpid())) != 0 && GameRunner::TitleButtonCentre(0).x >= 0; },
       [&] { shownAt = std::chrono::steady_clock::now(); }, 0},
      // Nothing is touched for ten seconds: whatever the manager does with
      // the window meanwhile is its own.
      {"left alone",
       [&] { return std::chrono::steady_clock::now() - shownAt >= std::chrono::seconds(10) && LatestShown(); },
       [&] {
         ExpectWindowed("left_alone");
         laidOut = Client();
       },
       0},
      {"new game", [] { return GameRunner::TitleButtonCentre(0).x >= 0; },
       [&] { Click(GameRunner::TitleButtonCentre(0), 100, true); }, 0},  // はじめから
      {"page by click", [&] { return idle() && Count("play") == 1 && Count("page") > 0; },
       [&] {
         pages = Count("page");
         Click(kStage, 100);
         Click(kStage, 100);
       },
       0},
      {"page advanced",
       [&] {
         AVG_TextWindow* text = GameRunner::MessageWindow();
         return idle() && Count("page") > pages && text != nullptr && !text->IsCommandRunning() &&
                !GameRunner::GlyphText(text->GetMessageText()).empty() && GameRunner::SceneSettled() && LatestShown();
       },
       [&] {
         ExpectWindowed("page");
         EXPECT_EQ(Client(), laidOut) << "the window stays as the manager laid it out";
       },
       300},
      // The manager's close, as its keyboard shortcut gives it.
      {"close", [&] { return idle(); }, [&] { EXPECT_TRUE(x->ManagerCommand("kill")); }, 0},
  };
  size_t next = 0;
  bool stopped = false;
  int32_t notBefore = 0;
  auto patience = std::make_unique<test_support::Patience>(300000);
  run.OnFrame([&] {
    shown.Frame();
    hand.Frame();
    const int32_t now = run.Now();
    if (next < steps.size() && now >= notBefore && hand.Empty() && steps[next].ready()) {
      Step& step = steps[next++];
      run.Record("step", step.what);
      notBefore = now + step.holdMs;
      step.act();
      patience = std::make_unique<test_support::Patience>(300000);
    } else if (patience->Over() && !stopped) {
      stopped = true;
      run.Record("limit", (next < steps.size() ? steps[next].what : "the close") + "; " + x->PointerState() +
                              "; the game takes input: " + (GameRunner::TakesInput() ? "yes" : "no") + "; " +
                              platform::DesktopPressRecord() + "\n" + platform::DesktopActivationRecord());
      GLibGetApp()->RequestQuit(0);
    }
  });
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(next, steps.size()) << "stopped before: " << (next < steps.size() ? steps[next].what : "") << "\n"
                                << run.EventRecord();
  EXPECT_EQ(Count("limit"), 0u) << "the manager's close ends the game\n" << run.EventRecord();
  EXPECT_EQ(ConfigValue(config, "screen"), "window") << "what the settings keep is what the player chose";
}

}  // namespace
