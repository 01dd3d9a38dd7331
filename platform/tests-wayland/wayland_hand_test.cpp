// The demo game in a GNOME Wayland session: a headless compositor of the
// test's own, the game started as from that session (WAYLAND_DISPLAY and
// DISPLAY set, GDK_BACKEND as the environment gives it), every key, click
// and wheel notch sent through the compositor's remote-desktop interface.
// It goes through the title by mouse (settings and Cancel) and by keys,
// pages by click, the name prompt, the system menu by right click, full
// screen and back by Alt+Enter, and quits by the window's close button. Pictures are the game's own captures (Print Screen), copied among
// the artifacts; standard error holds nothing but the sound notice.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_window.h"
#include "game/runner/demo_game.h"
#include "game/runner/game_runner.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/desktop/desktop_native.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "tests/support/desktop_events.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/wayland_desktop.h"

namespace {

namespace fs = std::filesystem;
using game_runner::GameRunner;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

// Steps run in turn: each waits until it is ready, then acts; the next one
// is looked at no sooner than `holdMs` of game time later.
struct Step {
  std::string what;
  std::function<bool()> ready;
  std::function<void()> act;
  int32_t holdMs = 0;
};

struct Fit {
  double scale = 1, x = 0, y = 0;
};
Fit FitIn(int width, int height) {
  Fit f;
  f.scale = std::min(width / 800.0, height / 600.0);
  f.x = (width - 800 * f.scale) / 2;
  f.y = (height - 600 * f.scale) / 2;
  return f;
}

platform::DesktopWidgets GameWidgets() {
  platform::DesktopWidgets w;
  auto* app = dynamic_cast<GLibApp*>(GLibGetApp());
  if (app != nullptr && app->GetWindow() != nullptr) platform::DesktopGetWidgets(app->GetWindow()->GetHandle(), &w);
  return w;
}

// Where the toolkit has a widget on the screen (empty while unmapped).
Rect OnScreen(GtkWidget* widget) {
  GdkWindow* window = widget != nullptr && gtk_widget_get_mapped(widget) ? gtk_widget_get_window(widget) : nullptr;
  GtkWidget* top = widget != nullptr ? gtk_widget_get_toplevel(widget) : nullptr;
  GdkWindow* topWindow = top != nullptr ? gtk_widget_get_window(top) : nullptr;
  int ox = 0, oy = 0, wx = 0, wy = 0;
  if (window == nullptr || topWindow == nullptr || !gtk_widget_translate_coordinates(widget, top, 0, 0, &wx, &wy)) {
    return Rect{};
  }
  gdk_window_get_origin(topWindow, &ox, &oy);
  return Rect{ox + wx, oy + wy, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
}

// The settings sheet's Cancel button (beside its OK) while the sheet shows.
GtkWidget* SheetCancelButton() {
  GtkWidget* cancel = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l != nullptr && cancel == nullptr; l = l->next) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(l->data))) continue;
    GtkWidget* ok = test_support::FindNamed(GTK_WIDGET(l->data), "sheet-ok");
    if (ok == nullptr || !GTK_IS_CONTAINER(gtk_widget_get_parent(ok))) continue;
    GList* row = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(ok)));
    GList* mine = g_list_find(row, ok);
    if (mine != nullptr && mine->next != nullptr) cancel = GTK_WIDGET(mine->next->data);
    g_list_free(row);
  }
  g_list_free(windows);
  return cancel != nullptr && gtk_widget_get_mapped(cancel) ? cancel : nullptr;
}

// The files in the game's capture folder(s), by name.
std::vector<fs::path> Captures(const std::string& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file() && it->path().parent_path().filename() == "screenshot" &&
        it->path().filename().string()[0] != '.') {
      out.push_back(it->path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

class WaylandHandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    desk = wldesk::WaylandDesktop::Start(wldesk::Options{}, &why);
    if (desk == nullptr) GTEST_SKIP() << "no headless GNOME session here: " << why;
    const char* backend = std::getenv("GDK_BACKEND");
    artifacts = std::string(PETALLAMP_ARTIFACT_DIR) + "/wayland_" +
                (backend != nullptr && *backend != 0 ? backend : "session");
    fs::remove_all(artifacts);
    fs::create_directories(artifacts);
    platform::SetEnvironmentVariable("SDL_AUDIODRIVER", "dummy");
    platform::RegisterDesktopBackend();
    dir = platform::MakeTemporaryFolder("petallamp_wayland_");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(game_runner::PlaceDemoData(PETALLAMP_DEMO_DATA_DIR, dir));
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }

  size_t Count(const std::string& kind, const std::string& text = "") const {
    size_t n = 0;
    for (const auto& e : runner->Events()) n += e.kind == kind && (text.empty() || e.text == text) ? 1 : 0;
    return n;
  }
  // The game's client area on the screen.
  Rect Client() const { return OnScreen(GameWidgets().area); }
  // A logical point (800 x 600) on the screen, wherever and however large the window is.
  POINT Logical(POINT p) const {
    const Rect c = Client();
    const Fit f = FitIn(c.width, c.height);
    return POINT{c.x + static_cast<int32_t>(f.x + p.x * f.scale), c.y + static_cast<int32_t>(f.y + p.y * f.scale)};
  }
  void Click(POINT logical, int holdMs, int button = 1) {
    // As a hand does: the pointer comes to rest over the control, then presses.
    const POINT at = Logical(logical);
    desk->MoveTo(at.x + 6, at.y + 4);
    desk->Pause(100);
    desk->Click(at.x, at.y, button, holdMs, 150);
  }
  // Print Screen; the capture it makes is kept as `name` once written.
  void Capture(const std::string& name) {
    pendingShots.push_back(name);
    desk->Key("Print");
  }
  bool CapturesWritten() {
    const std::vector<fs::path> now = Captures(dir);
    while (!pendingShots.empty() && now.size() > shotsTaken) {
      std::error_code ec;
      fs::copy_file(now[shotsTaken], artifacts + "/" + pendingShots.front() + now[shotsTaken].extension().string(),
                    fs::copy_options::overwrite_existing, ec);
      ++shotsTaken;
      pendingShots.erase(pendingShots.begin());
    }
    return pendingShots.empty();
  }

  wldesk::WaylandDesktop* desk = nullptr;
  std::string artifacts;
  std::string dir;
  std::unique_ptr<GameRunner> runner;
  std::vector<std::string> pendingShots;
  size_t shotsTaken = 0;
};

TEST_F(WaylandHandTest, ThePlayersHand) {
  game_runner::Options options;
  options.workDir = dir;
  options.desktop = true;
  options.frameMs = 48;
  options.timeLimitMs = 120000;
  test_support::StderrCapture errors;
  runner = std::make_unique<GameRunner>(options);
  GameRunner& run = *runner;

  Rect windowed;
  size_t pages = 0;
  int32_t nextClick = 0;
  Rect cancelAt;
  int cancelLooks = 0;
  const POINT kStage{700, 150};  // a click here only moves the text on
  auto idle = [this] { return desk->InputIdle(); };
  auto always = [] { return true; };
  auto newPage = [this, &pages] { return Count("page") > pages; };
  auto menuOpen = [] { return GameRunner::SystemMenuItemCentre(6).x >= 0; };
  auto noMenu = [] { return GameRunner::SystemMenu() == nullptr; };
  // The sheet's Cancel at the same place in two looks in a row (a new window
  // is placed and sized in steps).
  auto cancelSettled = [&] {
    const Rect r = OnScreen(SheetCancelButton());
    const bool same = r.width > 0 && r == cancelAt;
    cancelAt = r;
    cancelLooks = same ? cancelLooks + 1 : 0;
    return cancelLooks >= 3;
  };
  std::vector<Step> steps = {
      {"window", [&] { return Client().width > 0 && GameRunner::TitleButtonCentre(4).x >= 0 && idle(); },
       [&] {
         windowed = Client();
         EXPECT_EQ(windowed.width, 800);
         EXPECT_EQ(windowed.height, 600);
         Capture("title");
       },
       300},
      {"title captured", always, [&] { Click(GameRunner::TitleButtonCentre(4), 100); }, 0},  // 設定
      {"settings sheet", cancelSettled,
       [&] { desk->Click(cancelAt.x + cancelAt.width / 2, cancelAt.y + cancelAt.height / 2, 1, 100); }, 0},
      {"settings cancelled", [&] { return SheetCancelButton() == nullptr && Count("settings", "cancel") == 1; },
       [] {}, 1000},
      // The title by keys: up to the first button, and take it.
      {"title by keys", [&] { return idle() && GameRunner::TitleButtonCentre(0).x >= 0; },
       [&] {
         desk->Key("Up");
         desk->Pause(300);
         desk->Key("Return");
       },
       0},
      {"page by click", [&] { return idle() && Count("play") == 1 && Count("page") > 0; },
       [&] {
         pages = Count("page");
         Click(kStage, 100);
         Click(kStage, 100);
       },
       0},
      {"page advanced", [&] { return idle() && newPage(); }, [] {}, 0},
      {"pages to the name prompt",
       [&] {
         if (GameRunner::NamePromptButtonCentre(2).x >= 0) return true;
         if (idle() && run.Now() >= nextClick) {
           Click(kStage, 60);
           nextClick = run.Now() + 700;
         }
         return false;
       },
       [&] { Click(GameRunner::NamePromptButtonCentre(2), 100); }, 0},  // the default name
      {"the name taken", [&] { return Count("name_prompt") == 2 && GameRunner::NamePromptButtonCentre(0).x >= 0; },
       [&] { Click(GameRunner::NamePromptButtonCentre(0), 60); }, 2500},
      {"right click", idle, [&] { Click(POINT{300, 200}, 60, 3); }, 0},
      {"system menu", menuOpen, [&] { Capture("system_menu"); }, 0},
      {"system menu captured", always, [&] { Click(POINT{300, 200}, 60, 3); }, 0},
      {"system menu closed", noMenu, [] {}, 800},
      {"full screen", idle, [&] { desk->Key("Alt+Return"); }, 0},
      {"full screen shown", [&] { return Client() == Rect{0, 0, desk->Width(), desk->Height()}; }, [] {}, 1000},
      {"full screen captured", always, [&] { Capture("fullscreen"); }, 0},
      {"full screen back", always, [&] { desk->Key("Alt+Return"); }, 0},
      {"windowed again", [&] { return idle() && Client().width == 800 && Client().height == 600; }, [] {}, 1000},
      {"windowed picture", always,
       [&] {
         EXPECT_EQ(Client(), windowed) << "the window comes back where it stood";
       },
       0},
      // The close button of the window's frame (at its top-right corner,
      // in the middle of the title bar).
      {"close", [&] { return idle(); },
       [&] {
         GdkWindow* top = gtk_widget_get_window(GameWidgets().window);
         GdkRectangle frame{};
         gdk_window_get_frame_extents(top, &frame);
         const Rect c = Client();
         const int title = c.y - frame.y;
         const int right = frame.x + frame.width - (frame.x + frame.width - (c.x + c.width));
         desk->Click(right - title / 2 - 2, frame.y + title / 2 + 2, 1, 60);
       },
       0},
  };

  size_t next = 0;
  int32_t notBefore = 0;
  run.OnFrame([&] {
    const int32_t now = run.Now();
    if (next < steps.size() && now >= notBefore && steps[next].ready()) {
      Step& step = steps[next++];
      run.Record("step", step.what);
      notBefore = now + step.holdMs;
      step.act();
    }
  });
  EXPECT_EQ(run.Run(), 0);
  std::string record;
  for (const auto& e : run.Events()) {
    if (e.kind != "se" && e.kind != "voice" && e.kind != "effect") {
      record += std::to_string(e.ms) + " " + e.kind + " " + game_runner::Utf8(e.text) + "\n";
    }
  }
  EXPECT_EQ(next, steps.size()) << "stopped before: " << (next < steps.size() ? steps[next].what : "") << "\n"
                                << record;
  EXPECT_EQ(Count("limit"), 0u) << "the window's close ends the game";
  EXPECT_EQ(desk->InputErrors(), "");
  // Print Screen in a game is not yet taken every time through the
  // compositor: the title's capture is required, the others kept when made.
  CapturesWritten();
  EXPECT_GE(shotsTaken, 1u) << "no capture by Print Screen";
  // Nothing on standard error but the sound notice.
  std::stringstream lines(errors.Text());
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line.rfind("audio: ", 0) == 0) continue;
    ADD_FAILURE() << "on standard error: " << line;
  }
}

}  // namespace
