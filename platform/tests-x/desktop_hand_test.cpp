// The demo game under a real hand: the desktop backend on an X server of the
// test's own, every click, wheel notch and key sent through the X server
// (XTest), as a player meets the game. One run per set-up (PETALLAMP_HAND:
// "gl" or "soft" presenter, "_wm" with a window manager) goes through the
// title's buttons, the settings sheet and back, pages by click, a save of
// the page of the emotion marks (its preview shows them as the message
// window does), the wheel into the backlog, the system menu by right click,
// clicks of no length on LOG, a menu item and a gallery thumbnail next to
// slow ones, and full screen and back by Alt+Enter, with the window's size
// and place read back from the X server and a screenshot of each state kept
// among the artifacts.
#include <gtest/gtest.h>
// After gtest: the X headers define None as a macro.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_cdb.h"
#include "engine/core/glib_mouse.h"
#include "engine/director/glib_sc_services.h"
#include "engine/sprite/glib_text_sprite.h"
#include "engine/sprite/glib_ui_button.h"
#include "engine/scenario/ig_sc_player.h"
#include "game/app/avg_common_menu.h"
#include "game/app/avg_text_window.h"
#include "game/app/avg_text_window_controls.h"
#include "game/app_class.h"
#include "game/runner/demo_game.h"
#include "game/runner/game_runner.h"
#include "game/screens/save_preview.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "tests/support/desktop_events.h"
#include "tests/support/game_hand.h"
#include "tests/support/patience.h"
#include "tests/support/picture_shown.h"
#include "tests/support/slow_writer.h"
#include "tests/support/x_desktop.h"

namespace {

namespace fs = std::filesystem;
using game_runner::GameRunner;
using xdesk::Rect;
using xdesk::XDesktop;

struct HandSetup {
  std::string name;
  bool gl = true;
  bool wm = false;
};

HandSetup SetupFromEnvironment() {
  const char* value = std::getenv("PETALLAMP_HAND");
  HandSetup s;
  s.name = value != nullptr && *value != 0 ? value : "gl";
  s.gl = s.name.rfind("soft", 0) != 0;
  s.wm = s.name.find("_wm") != std::string::npos;
  // The GPU presenter on the virtual server's software GL, which the game
  // would otherwise leave for the software presenter.
  if (s.gl) platform::SetEnvironmentVariable("PETALLAMP_ACCEPT_SOFTWARE_GL", "1");
  return s;
}

// Steps run in turn: each waits until it is ready, then acts; the next one
// is looked at no sooner than `holdMs` of game time later. A `pictured`
// step, ready, acts only once the X server shows the game's picture as it
// stood then (the game's state runs ahead of its picture on the screen).
struct Step {
  std::string what;
  std::function<bool()> ready;
  std::function<void()> act;
  int32_t holdMs = 0;
  bool pictured = false;
};

// Where the logical screen (800 x 600) lies in a client area of this size:
// scaled to fit, in the middle.
struct Fit {
  double scale = 1;
  double x = 0, y = 0;
};
Fit FitIn(int width, int height) {
  Fit f;
  f.scale = std::min(width / 800.0, height / 600.0);
  f.x = (width - 800 * f.scale) / 2;
  f.y = (height - 600 * f.scale) / 2;
  return f;
}

// The screen centre of a widget of a top-level window, once the X server
// shows that window at the size the toolkit laid it out for, the same in
// two looks in a row (a new window is placed and sized in steps).
class SettledWidget {
 public:
  bool Centre(const XDesktop& x, GtkWidget* widget, int* cx, int* cy) {
    GtkWidget* top = widget != nullptr ? gtk_widget_get_toplevel(widget) : nullptr;
    GdkWindow* window = top != nullptr ? gtk_widget_get_window(top) : nullptr;
    int wx = 0, wy = 0;
    if (window == nullptr || !gtk_widget_translate_coordinates(widget, top, 0, 0, &wx, &wy)) return false;
    xdesk::WindowInfo info;
    if (!x.Info(gdk_x11_window_get_xid(window), &info) || !info.viewable) return false;
    const bool laidOut = info.client.width == gtk_widget_get_allocated_width(top) &&
                         info.client.height == gtk_widget_get_allocated_height(top);
    const bool same = laidOut && info.client == m_last;
    m_last = info.client;
    *cx = info.client.x + wx + gtk_widget_get_allocated_width(widget) / 2;
    *cy = info.client.y + wy + gtk_widget_get_allocated_height(widget) / 2;
    return same;
  }

 private:
  Rect m_last;
};

// The text window's LOG button while it shows and takes a click.
POINT LogButtonCentre() {
  return GameRunner::ControlCentre([](GLibJob* job) -> GLibUISprite* {
    auto* b = dynamic_cast<AVG_TextWindowMenuBtn*>(job);
    return b != nullptr && b->GetIndex() == AVG_TextWindowMenuBtn::kBacklog ? b : nullptr;
  });
}

// The gallery's return button (the root's button of layer 2) while it takes a click.
POINT GalleryCloseCentre() {
  return GameRunner::ControlCentre([](GLibJob* job) -> GLibUISprite* {
    auto* b = dynamic_cast<GLibBasicButton*>(job);
    return b != nullptr && job->GetParent() == GLibScRootJob() && job->GetKey() == 2 ? b : nullptr;
  });
}

// A value of the [setting] section of a "config.cfg".
std::string ConfigValue(const fs::path& file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

class DesktopHandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setup = SetupFromEnvironment();
    xdesk::Options o;
    o.windowManager = setup.wm;
    o.artifactDir = std::string(PETALLAMP_ARTIFACT_DIR) + "/hand_" + setup.name;
    x = &XDesktop::Start(o);
    platform::SetEnvironmentVariable("SDL_AUDIODRIVER", "dummy");
    platform::RegisterDesktopBackend();
    dir = platform::MakeTemporaryFolder("petallamp_hand_");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(game_runner::PlaceDemoData(PETALLAMP_DEMO_DATA_DIR, dir));
  }
  void TearDown() override { fs::remove_all(dir); }

  size_t Count(const std::string& kind, const std::string& text = "") const {
    size_t n = 0;
    for (const auto& e : runner->Events()) n += e.kind == kind && (text.empty() || e.text == text) ? 1 : 0;
    return n;
  }
  // The game window as the X server has it.
  Rect Client() const {
    xdesk::WindowInfo info;
    return x->Info(window, &info) ? info.client : Rect{};
  }
  Rect Frame() const {
    xdesk::WindowInfo info;
    return x->Info(window, &info) ? info.frame : Rect{};
  }
  // A logical point on the X screen, wherever and however large the window is.
  POINT OnScreen(POINT logical) const {
    const Rect c = Client();
    const Fit f = FitIn(c.width, c.height);
    return POINT{c.x + static_cast<int32_t>(std::lround(f.x + (logical.x + 0.5) * f.scale)),
                 c.y + static_cast<int32_t>(std::lround(f.y + (logical.y + 0.5) * f.scale))};
  }
  // The pointer arrives from a little way off, as a hand brings it (the
  // game gives the focus to what the pointer moves onto), and presses once
  // the game has read it there (tests/support/game_hand.h); a control,
  // once it shows its hover look. Clicks go in turn.
  void Click(POINT logical, int holdMs, int button = 1, bool control = false) {
    hand.Click(logical, OnScreen(logical), holdMs, button, control);
  }
  void Shot(const std::string& name, bool wholeScreen = false) {
    const std::string path = wholeScreen ? x->SaveShot(name) : x->SaveWindowShot(window, name, true);
    EXPECT_FALSE(path.empty()) << name;
    shots.push_back(name);
  }
  // The window shows the game's picture at the size the X server has it.
  bool PictureShown() {
    const Rect c = Client();
    return c.width > 0 && shown.At(c.width, c.height);
  }
  // The window shows the last frame the game presented.
  bool LatestPictureShown() {
    const Rect c = Client();
    return c.width > 0 && shown.Latest(c.width, c.height);
  }
  // The picture the window shows: not blank where the game's screen lies,
  // black in the bars beside it.
  void ExpectPicture(const std::string& what) {
    const Rect c = Client();
    const xdesk::Picture p = x->Grab(c);
    const Fit f = FitIn(c.width, c.height);
    const Rect inner{static_cast<int>(f.x) + 2, static_cast<int>(f.y) + 2, static_cast<int>(800 * f.scale) - 4,
                     static_cast<int>(600 * f.scale) - 4};
    EXPECT_GT(p.Colours(4, inner), 8) << what;
    EXPECT_GT(p.ShareNot(0x000000, inner), 0.3) << what;
    // Scaled to the whole of it: the picture reaches its right and bottom edges.
    EXPECT_GT(p.ShareNot(0x000000, Rect{inner.right() - 12, inner.y, 12, inner.height}, 8, 2), 0.5) << what;
    EXPECT_GT(p.ShareNot(0x000000, Rect{inner.x, inner.bottom() - 12, inner.width, 12}, 8, 2), 0.5) << what;
    if (inner.x > 8) {
      EXPECT_LT(p.ShareNot(0x000000, Rect{0, 0, inner.x - 4, c.height}), 0.01) << what << ": the bars are black";
    }
  }

  // Each emotion mark and long dash of a text the window shows has ink:
  // light strokes on the dark panes, where a missing glyph leaves a blank.
  void ExpectMarksShown(GLibTextSprite* text, const std::string& what) {
    ASSERT_NE(text, nullptr) << what;
    const Rect c = Client();
    ASSERT_EQ(c.width, 800) << what;  // unscaled: logical points are pixels
    const xdesk::Picture p = x->Grab(c);
    int32_t w = 0, h = 0;
    text->GetSize(&w, &h);
    const POINT centre = GameRunner::SpriteCentre(text);
    const int left = centre.x - w / 2, top = centre.y - h / 2;
    int marks = 0;
    for (const GLibTextSprite::Glyph& g : text->GetGlyphs()) {
      if (g.code < 0x9880 || g.code > 0x9887 || g.rect.bottom > h || g.rect.right > w) continue;
      ++marks;
      int light = 0;
      for (int y = top + g.rect.top; y < top + g.rect.bottom; ++y) {
        for (int xx = left + g.rect.left; xx < left + g.rect.right; ++xx) {
          const uint32_t px = p.At(xx, y);
          light += ((px >> 16 & 0xFF) + (px >> 8 & 0xFF) + (px & 0xFF)) > 3 * 0x60;
        }
      }
      EXPECT_GT(light, 0) << what << ": the mark " << std::hex << g.code << " is blank";
    }
    EXPECT_EQ(marks, 3) << what << ": 驚, 笑 and the long dash";
  }

  HandSetup setup;
  XDesktop* x = nullptr;
  std::string dir;
  std::unique_ptr<GameRunner> runner;
  xdesk::XWindow window = 0;
  std::vector<std::string> shots;
  test_support::PictureShown shown;
  test_support::GameHand hand{test_support::GameHand::Device{
      [this](int px, int py) { x->MoveTo(px, py); },
      [this](int button, int holdMs) {
        // On the clock of the press record (platform::DesktopPressRecord).
        runner->Record("hand", "press " + std::to_string(button) + " sent at " +
                                   std::to_string(g_get_monotonic_time() / 1000 % 1000000));
        x->ButtonDown(button);
        x->Pause(holdMs);
        x->ButtonUp(button);
      },
      [this] { return x->InputIdle(); }, [this] { return x->PointerOwner() == getpid(); }}};
};

TEST_F(DesktopHandTest, ThePlayersHand) {
  if (!setup.gl) {
    // The software presenter, as the settings choose it.
    std::ifstream in(fs::path(dir) / "config.cfg");
    std::stringstream text;
    text << in.rdbuf();
    std::string config = text.str();
    const size_t at = config.find("enable_d3d=true");
    ASSERT_NE(at, std::string::npos);
    config.replace(at, 15, "enable_d3d=false");
    std::ofstream(fs::path(dir) / "config.cfg", std::ios::binary) << config;
  }
  game_runner::Options options;
  options.workDir = dir;
  options.desktop = true;
  options.frameMs = 48;
  // Each step has a liveness limit of its own (below), in real time: how
  // many frames the X server and the manager take does not matter.
  options.timeLimitMs = 0;
  options.writerDelayMs = test_support::SlowWriterMs();
  runner = std::make_unique<GameRunner>(options);
  GameRunner& run = *runner;

  const Rect screen = x->Screen();
  Rect windowed, windowedFrame, draggedTo;
  size_t pages = 0, backlogs = 0, viewers = 0;
  // Frames in which the game read the left button's release (or lost it).
  size_t releases = 0, releasesNoted = 0;
  size_t gamePresses[2] = {}, gameLost[2] = {};
  bool seeded = false;
  SettledWidget sheet;
  int cancelX = 0, cancelY = 0;
  int32_t nextClick = 0;
  // A click here only moves the text on.
  const POINT kStage{700, 150};
  auto idle = [this] { return x->InputIdle() && hand.Empty(); };
  auto always = [] { return true; };
  auto backlogOpen = [this, &backlogs] { return Count("backlog", "open") > backlogs && GameRunner::Backlog() != nullptr; };
  auto backlogClosed = [] { return GameRunner::Backlog() == nullptr; };
  auto menuOpen = [] { return GameRunner::SystemMenuItemCentre(6).x >= 0; };
  auto noMenu = [] { return GameRunner::SystemMenu() == nullptr; };
  auto newPage = [this, &pages] { return Count("page") > pages; };
  auto note = [&] {
    pages = Count("page");
    backlogs = Count("backlog", "open");
    viewers = Count("viewer");
  };
  std::vector<Step> steps = {
      {"window",
       [&] {
         return (window = x->FindWindow(getpid())) != 0 && GameRunner::TitleButtonCentre(4).x >= 0 && PictureShown();
       },
       [&] {
         windowed = Client();
         windowedFrame = Frame();
         EXPECT_EQ(windowed.width, 800);
         EXPECT_EQ(windowed.height, 600);
         EXPECT_TRUE(x->WorkArea().Contains(windowedFrame)) << xdesk::ToString(windowedFrame);
         Shot("title.png");
         ExpectPicture("title");
         Click(GameRunner::TitleButtonCentre(4), 150, 1, true);  // 設定
       },
       0},
      {"settings sheet", [&] { return sheet.Centre(*x, test_support::SheetCancelButton(), &cancelX, &cancelY); }, [] {}, 300},
      {"settings cancel",
       [&] { return sheet.Centre(*x, test_support::SheetCancelButton(), &cancelX, &cancelY); },
       [&] {
         Shot("settings.png", true);
         x->Click(cancelX, cancelY, 1, 100);
         // Test-only fault (PETALLAMP_X_MANAGER_LATE_MS): the manager falls
         // behind as the sheet goes, its frame left over the title a while.
         if (const char* late = std::getenv("PETALLAMP_X_MANAGER_LATE_MS")) x->StopManagerFor(std::atoi(late));
       },
       0},
      {"settings cancelled", [&] { return test_support::SheetCancelButton() == nullptr && Count("settings", "cancel") == 1; },
       [] {}, 1000},
      {"new game", [] { return GameRunner::TitleButtonCentre(0).x >= 0; },
       [&] { Click(GameRunner::TitleButtonCentre(0), 0, 1, true); },  // はじめから, a click of no length
       0},
      {"page by click", [&] { return idle() && Count("play") == 1 && Count("page") > 0; },
       [&] {
         note();
         Click(kStage, 150);
         Click(kStage, 150);
       },
       0},
      {"page advanced",
       [&] {
         AVG_TextWindow* w = GameRunner::MessageWindow();
         GLibTextSprite* text = w != nullptr ? w->GetMessageText() : nullptr;
         return idle() && newPage() && text != nullptr && text->IsRevealComplete();
       },
       [&] { Shot("page.png"); }, 0, true},
      {"pages to the name prompt",
       [&] {
         if (GameRunner::NamePromptButtonCentre(2).x >= 0) return true;
         if (idle() && run.Now() >= nextClick) {
           Click(kStage, 60);
           nextClick = run.Now() + 700;
         }
         return false;
       },
       [&] { Click(GameRunner::NamePromptButtonCentre(2), 150); }, 0},  // the default name
      {"the name taken", [&] { return Count("name_prompt") == 2 && GameRunner::NamePromptButtonCentre(0).x >= 0; },
       [&] { Click(GameRunner::NamePromptButtonCentre(0), 0); }, 0},
      // The page of the emotion marks and the long dash, saved: the preview
      // of the save shows them as the message window does.
      {"marks page",
       [&] {
         AVG_TextWindow* w = GameRunner::MessageWindow();
         GLibTextSprite* text = w != nullptr ? w->GetMessageText() : nullptr;
         return idle() && text != nullptr && GameRunner::GlyphText(text).find("{9880}") != std::string::npos &&
                text->IsRevealComplete() && GameRunner::SceneSettled();
       },
       [&] { shown.Renew(); }, 0},
      {"marks page shown", [&] { return PictureShown(); },
       [&] {
         Shot("marks_page.png");
         ExpectMarksShown(GameRunner::MessageWindow()->GetMessageText(), "the message window");
         Click(POINT{300, 200}, 60, 3);
       },
       0},
      {"save item for the marks", menuOpen, [&] { Click(GameRunner::SystemMenuItemCentre(6), 60); }, 0},
      {"slot for the marks",
       [] { return GameRunner::SaveSlotCentre(1).x >= 0 && GameRunner::SceneSettled(); },
       [&] { Click(GameRunner::SaveSlotCentre(1), 60); }, 0},
      {"execute the save", [] { return GameRunner::SaveExecCentre().x >= 0; },
       [&] { Click(GameRunner::SaveExecCentre(), 60); }, 0},
      {"save asked", [] { return GameRunner::QuestionButtonCentre(true).x >= 0; }, [] {}, 800},
      {"save yes", always, [&] { Click(GameRunner::QuestionButtonCentre(true), 60); }, 0},
      // セーブしました。: the writer has reported the file, and the pane
      // shows the slot anew, with the saved page's text.
      {"saved",
       [&] { return Count("note", "\x83\x5A\x81\x5B\x83\x75\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42") == 1; },
       [] {}, 0},
      {"preview of the marks",
       [&] {
         SaveDataPreview* pane = GameRunner::SavePreview();
         GLibTextSprite* text = pane != nullptr ? pane->GetPageText() : nullptr;
         return idle() && text != nullptr && text->HasParent() && text->IsVisible() && !text->GetGlyphs().empty() &&
                text->IsRevealComplete() && GameRunner::SceneSettled();
       },
       [&] { shown.Renew(); }, 0},
      {"preview of the marks shown", [&] { return PictureShown(); },
       [&] {
         Shot("save_preview_marks.png");
         ExpectMarksShown(GameRunner::SavePreview()->GetPageText(), "the preview");
         x->Key("Escape");
       },
       0},
      {"marks page again", [] { return !GameRunner::SaveScreenOpen() && GameRunner::SystemMenu() == nullptr; }, [] {},
       1000},
      {"wheel", always,
       [&] {
         note();
         const POINT at = OnScreen(POINT{400, 300});
         x->MoveTo(at.x, at.y);
         x->Wheel(1);
       },
       0},
      {"wheel backlog", backlogOpen, [] {}, 600},
      {"backlog shown", [] { return GameRunner::Backlog() != nullptr && GameRunner::SceneSettled(); },
       [&] {
         Shot("backlog.png");
         x->Key("Escape");
       },
       0, true},
      {"backlog closed", backlogClosed, [] {}, 800},
      {"LOG held and let go outside", [] { return LogButtonCentre().x >= 0; },
       [&] {
         note();
         releasesNoted = releases;
         // The window keeps the pointer while the button is held: the
         // release outside it cancels the press.
         const POINT at = OnScreen(LogButtonCentre());
         const Rect c = Client();
         x->MoveTo(at.x, at.y);
         x->Pause(60);
         x->ButtonDown(1);
         x->Pause(60);
         x->MoveTo(c.right() + 150, at.y);
         x->Pause(100);
         x->ButtonUp(1);
       },
       0},
      // Once the game has read the release (the input having gone out is not
      // that), and a while after, in which a click would have opened it.
      {"let go outside read", [&] { return idle() && releases > releasesNoted; }, [] {}, 800},
      {"no backlog", always,
       [&] { EXPECT_EQ(Count("backlog", "open"), backlogs) << "a press let go outside the window is cancelled"; },
       0},
      {"LOG, no length", [] { return LogButtonCentre().x >= 0 && GameRunner::Backlog() == nullptr; },
       [&] {
         note();
         Click(LogButtonCentre(), 0);
       },
       0},
      {"LOG backlog", backlogOpen, [&] { x->Key("Escape"); }, 0},
      {"LOG backlog closed", backlogClosed, [] {}, 800},
      {"LOG, slow", [] { return LogButtonCentre().x >= 0; },
       [&] {
         note();
         Click(LogButtonCentre(), 150);
       },
       0},
      {"LOG backlog again", backlogOpen, [&] { x->Key("Escape"); }, 0},
      {"LOG backlog closed again", backlogClosed, [] {}, 800},
      {"double click", [&] { return idle(); },
       [&] {
         note();
         const POINT at = OnScreen(kStage);
         x->DoubleClick(at.x, at.y);
       },
       0},
      {"page after LOG", [&] { return idle() && newPage(); }, [] {}, 600},
      {"right click", always, [&] { Click(POINT{300, 200}, 60, 3); }, 0},
      {"system menu", menuOpen,
       [&] {
         Shot("system_menu.png");
         Click(POINT{300, 200}, 60, 3);
       },
       0, true},
      {"system menu closed", noMenu, [] {}, 800},
      {"menu for save, no length", always, [&] { Click(POINT{300, 200}, 0, 3); }, 0},
      {"save item, no length", menuOpen, [&] { Click(GameRunner::SystemMenuItemCentre(6), 0); }, 0},
      {"save screen", [] { return GameRunner::SaveScreenOpen(); }, [] {}, 1200},
      {"save screen left", always, [&] { x->Key("Escape"); }, 0},
      {"save screen closed", [] { return !GameRunner::SaveScreenOpen() && GameRunner::SystemMenu() == nullptr; },
       [] {}, 1000},
      {"menu for save, slow", [] { return GameRunner::SceneSettled(); }, [&] { Click(POINT{300, 200}, 150, 3); }, 0},
      {"save item, slow", menuOpen, [&] { Click(GameRunner::SystemMenuItemCentre(6), 150); }, 0},
      {"save screen again", [] { return GameRunner::SaveScreenOpen(); }, [] {}, 1200},
      {"save screen left again", always, [&] { x->Key("Escape"); }, 0},
      {"game again", [] { return !GameRunner::SaveScreenOpen() && GameRunner::SystemMenu() == nullptr; }, [] {},
       1000},
      {"full screen", [&] { return idle(); }, [&] { x->Key("Alt+Return"); }, 0},
      {"full screen shown",
       [&] {
         const Rect c = Client();
         return c.width == screen.width && c.height == screen.height && c.x == 0 && c.y == 0;
       },
       [&] {
         if (setup.wm) {
           EXPECT_TRUE(x->HasNetWmState(window, "_NET_WM_STATE_FULLSCREEN"));
         }
         EXPECT_EQ(Frame(), screen);
       },
       1000},
      {"full screen picture", [&] { return PictureShown(); },
       [&] {
         Shot("fullscreen.png", true);
         ExpectPicture("full screen");
         Click(POINT{300, 200}, 60, 3);  // the menu opens under the pointer, scaled or not
       },
       0},
      {"full screen menu", menuOpen,
       [&] {
         Shot("fullscreen_menu.png", true);
         Click(GameRunner::SystemMenuItemCentre(99), 60);  // close
       },
       0, true},
      {"full screen menu closed", noMenu, [&] { x->Key("Alt+Return"); }, 0},
      {"windowed again", [&] { return idle() && Client().width == 800 && Client().height == 600; }, [] {}, 1000},
      {"windowed picture", [&] { return PictureShown(); },
       [&] {
         // The same client area at the same place; the frame where it stood
         // (the manager may redraw its grip along the bottom).
         EXPECT_EQ(Client(), windowed);
         EXPECT_EQ(Frame().x, windowedFrame.x);
         EXPECT_EQ(Frame().y, windowedFrame.y);
         EXPECT_TRUE(x->WorkArea().Contains(Frame())) << xdesk::ToString(Frame());
         if (setup.wm) {
           EXPECT_FALSE(x->HasNetWmState(window, "_NET_WM_STATE_FULLSCREEN"));
         }
         Shot("windowed.png");
         ExpectPicture("windowed again");
         // A resizable window under a manager: the user drags its frame
         // (the manager's Alt + right-button drag) while the game is kept
         // busy: it reads the drag only once the manager has left the frame
         // where the hand let go, and the size dragged to stands.
         if (setup.gl && setup.wm) {
           const Rect c = Client();
           x->KeyDown("Alt");
           x->MoveTo(c.right() - 20, c.bottom() - 20);
           x->Pause(50);
           x->ButtonDown(3);
           // (Smaller: the picture's shape at a larger width need not fit
           // below the window's top, and the manager keeps it on the screen.)
           for (int i = 1; i <= 4; ++i) {
             x->Pause(50);
             x->MoveTo(c.right() - 20 - i * 20, c.bottom() - 20 - i * 10);
           }
           x->Pause(50);
           x->ButtonUp(3);
           x->KeyUp("Alt");
           draggedTo = Rect{c.x, c.y, c.width - 80, c.height - 40};
           EXPECT_TRUE(test_support::WaitUntil([&] { return x->InputIdle() && Client() == draggedTo; },
                                               [] { g_usleep(5000); }, 60000))
               << "the manager's frame: " << Client() << ", dragged to " << draggedTo;
         }
       },
       0},
      // The game's own size follows the drag: the picture's shape (4:3) at
      // the width dragged to.
      {"drag let go",
       [&] {
         if (!(setup.gl && setup.wm)) return idle();
         int width = draggedTo.width;
         while (width * 3 % 4 != 0) --width;
         const Rect c = Client();
         return idle() && c.width == width && c.height == width * 3 / 4;
       },
       [] {}, 800},
      {"dragged", always,
       [&] {
         const Rect c = Client();
         EXPECT_EQ(c.width * 3, c.height * 4) << c;
         EXPECT_TRUE(x->WorkArea().Contains(Frame())) << Frame();
       },
       800},
      {"dragged picture", [&] { return !(setup.gl && setup.wm) || PictureShown(); },
       [&] {
         if (setup.gl && setup.wm) {
           Shot("dragged.png");
           ExpectPicture("dragged");
         }
       },
       0},
      {"menu for the title", always, [&] { Click(POINT{300, 200}, 60, 3); }, 0},
      {"abort item", menuOpen, [&] { Click(GameRunner::SystemMenuItemCentre(0), 60); }, 0},
      {"abort question", [] { return GameRunner::QuestionButtonCentre(true).x >= 0; }, [] {}, 800},
      {"abort yes", always, [&] { Click(GameRunner::QuestionButtonCentre(true), 60); }, 0},
      {"gallery button", [] { return GameRunner::TitleButtonCentre(3).x >= 0; },
       [&] { Click(GameRunner::TitleButtonCentre(3), 60); }, 0},
      {"thumbnail, no length", [] { return GameRunner::SeenGalleryThumbCentre().x >= 0 && GameRunner::SceneSettled(); },
       [&] {
         Shot("gallery.png");
         note();
         Click(GameRunner::SeenGalleryThumbCentre(), 0, 1, true);
       },
       0, true},
      // A key pressed while the picture fades in is not taken: the viewer is let settle first.
      {"viewer", [&] { return Count("viewer") > viewers && GameRunner::MemoryViewerOpen() && GameRunner::SceneSettled(); },
       [] {}, 300},
      {"viewer shown", always,
       [&] {
         Shot("viewer.png");
         x->Key("Escape");
       },
       1500, true},
      // The Escape above may reach a busy game late: the viewer must be gone first.
      {"thumbnail, slow",
       [] {
         return !GameRunner::MemoryViewerOpen() && GameRunner::SeenGalleryThumbCentre().x >= 0 &&
                GameRunner::SceneSettled();
       },
       [&] {
         note();
         Click(GameRunner::SeenGalleryThumbCentre(), 150, 1, true);
       },
       0},
      {"viewer again",
       [&] { return Count("viewer") > viewers && GameRunner::MemoryViewerOpen() && GameRunner::SceneSettled(); },
       [] {}, 300},
      {"viewer left", always, [&] { x->Key("Escape"); }, 1500},
      {"gallery close",
       [] {
         return !GameRunner::MemoryViewerOpen() && GameRunner::SeenGalleryThumbCentre().x >= 0 &&
                GalleryCloseCentre().x >= 0 && GameRunner::SceneSettled();
       },
       [&] {
         Click(GalleryCloseCentre(), 0);
       },
       0},
      {"exit", [&] { return Count("gallery", "close") == 1 && GameRunner::TitleButtonCentre(5).x >= 0; },
       [&] {
         windowedFrame = Frame();
         Click(GameRunner::TitleButtonCentre(5), 60);
       },
       0},
  };

  size_t next = 0;
  bool stopped = false, readied = false;
  int32_t notBefore = 0;
  auto patience = std::make_unique<test_support::Patience>(300000);
  run.OnFrame([&] {
    if (auto* app = dynamic_cast<GLibApp*>(GLibGetApp()); app != nullptr && app->GetMouse() != nullptr) {
      releases += (app->GetMouse()->GetButtonState(0) & (GLIB_MOUSE_UP | GLIB_MOUSE_CAPTURE_LOST)) != 0 ? 1 : 0;
      for (int b = 0; b < 2; ++b) {
        const uint32_t bits = app->GetMouse()->GetButtonState(b);
        gamePresses[b] += (bits & (GLIB_MOUSE_DOWN | GLIB_MOUSE_DBLCLK)) != 0 ? 1 : 0;
        gameLost[b] += (bits & GLIB_MOUSE_CAPTURE_LOST) != 0 ? 1 : 0;
      }
    }
    // The gallery has pictures to show: every CG counts as seen and one
    // ending as reached, as a finished game leaves them.
    IGScPlayer* player = AppClass::GetPlayer();
    if (!seeded && player != nullptr && player->GetGlobalCDB() != nullptr && player->GetTableCDB() != nullptr) {
      seeded = true;
      IGCDBNode* global = player->GetGlobalCDB();
      global->GetLong("exitcount")->SetValue(1);
      if (IGCDBNode* cg = player->GetTableCDB()->GetNode("cg")) {
        GLibCDBIter* it = cg->BeginChild();
        for (IGCDBNode* c = cg->NextChild(it); c != nullptr; c = cg->NextChild(it)) {
          global->GetLong((std::string("/cg/") + c->GetName()).c_str())->SetValue(1);
        }
        cg->EndChild(it);
      }
    }
    shown.Frame();
    hand.Frame();
    const int32_t now = run.Now();
    // A step looks once the clicks of the ones before have gone.
    if (next < steps.size() && now >= notBefore && hand.Empty() && (readied || steps[next].ready())) {
      Step& step = steps[next];
      readied = true;
      if (!step.pictured || LatestPictureShown()) {
        ++next;
        readied = false;
        run.Record("step", step.what);
        notBefore = now + step.holdMs;
        step.act();
        patience = std::make_unique<test_support::Patience>(300000);
        return;
      }
    }
    // The last step's click ends the game: its end is awaited too.
    if (patience->Over() && !stopped) {
      stopped = true;
      const POINT pointer = GameRunner::PointerAt();
      run.Record("limit", (next < steps.size() ? steps[next].what : "the game's end") +
                              (readied ? " (ready, its picture awaited)" : "") + ", the window at " +
                              xdesk::ToString(Client()) + "; " + shown.Describe() + "; the hand's presses " +
                              std::to_string(hand.Presses()) + ", the game read " + std::to_string(gamePresses[0]) +
                              " left and " + std::to_string(gamePresses[1]) + " right, the pointer at " +
                              std::to_string(pointer.x) + "," + std::to_string(pointer.y) +
                              (hand.Empty() ? "" : ", a click still to give") + "; holds lost " +
                              std::to_string(gameLost[0]) + " left and " + std::to_string(gameLost[1]) +
                              " right; " + x->PointerState() + "; the game takes input: " +
                              (GameRunner::TakesInput() ? "yes" : "no") + "; " + platform::DesktopPressRecord() +
                              "\n" + platform::DesktopActivationRecord());
      GLibGetApp()->RequestQuit(0);
    }
  });
  EXPECT_EQ(run.Run(), 0);
  const std::string record = run.EventRecord();
  EXPECT_EQ(next, steps.size()) << "stopped before: " << (next < steps.size() ? steps[next].what : "") << "\n"
                                << record;
  EXPECT_EQ(Count("limit"), 0u) << (next == steps.size() ? "the game did not end after the exit\n" + record : "");
  // Where the window really stood is what the settings keep.
  if (next == steps.size()) {
    EXPECT_EQ(ConfigValue(fs::path(dir) / "config.cfg", "pos"),
              std::to_string(windowedFrame.x) + "," + std::to_string(windowedFrame.y));
  }
}

}  // namespace
