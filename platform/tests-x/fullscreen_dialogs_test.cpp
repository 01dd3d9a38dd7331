// The game's own windows over a full-screen game, met as a player meets them
// (input through the X server), in one set-up per process (PETALLAMP_X_SETUP:
// "gl" or "soft" presenter, "_wm" with a window manager).
// - FullscreenDialogs: Alt+Enter, then the settings sheet opened and
//   cancelled, the name dialog opened and taken, the quit box opened and
//   cancelled. Each stands inside the game's picture while it is up, and
//   before, during and after each the game's window covers the monitor in
//   full screen. Then another program takes the keyboard: the game goes back
//   to its window.
// - KeyboardTakenAsFullScreenComes: Alt+Enter at the title, and another
//   program takes the keyboard while the game changes into full screen (the
//   moment its window is made full screen): the game ends as a window at its
//   size, and the other program keeps the keyboard.
// - FolderChooser: Alt+Enter on a page (full screen, the text stays), the
//   settings over it, the folder chooser opened and cancelled: the sheet
//   stands over the game again with the keyboard, so Escape closes it, and a
//   click on the page moves the text on.
// Screenshots: artifacts/x_fullscreen_<set-up>/.
#include <gtest/gtest.h>
// After gtest: the X headers define None as a macro.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_app_services.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_window.h"
#include "game/app/avg_text_window.h"
#include "game/runner/demo_game.h"
#include "game/runner/game_runner.h"
#include "game/screens/config_controls.h"
#include "game/screens/name_entry_dialog.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/desktop/desktop_native.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/native_dialog.h"
#include "platform/window.h"
#include "tests/support/desktop_events.h"
#include "tests/support/patience.h"
#include "tests/support/slow_writer.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/x_desktop.h"

namespace {

namespace fs = std::filesystem;
using game_runner::GameRunner;
using xdesk::Rect;
using xdesk::XDesktop;
using xdesk::XWindow;

struct XSetup {
  std::string name;
  bool gl = true;
  bool wm = false;
};

XSetup SetupFromEnvironment() {
  const char* value = std::getenv("PETALLAMP_X_SETUP");
  XSetup s;
  s.name = value != nullptr && *value != 0 ? value : "gl";
  s.gl = s.name.rfind("soft", 0) != 0;
  s.wm = s.name.find("_wm") != std::string::npos;
  // The GPU presenter on the virtual server's software GL, which the game
  // would otherwise leave for the software presenter.
  if (s.gl) platform::SetEnvironmentVariable("PETALLAMP_ACCEPT_SOFTWARE_GL", "1");
  return s;
}

XWindow XidOf(GtkWidget* window) {
  GdkWindow* gw = window != nullptr && gtk_widget_get_realized(window) ? gtk_widget_get_window(window) : nullptr;
  return gw != nullptr ? gdk_x11_window_get_xid(gw) : 0;
}

// The mapped top level of ours that `pick` takes, or null.
GtkWidget* MappedToplevel(const std::function<bool(GtkWidget*)>& pick) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l != nullptr; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (gtk_widget_get_mapped(w) && pick(w)) found = w;
  }
  g_list_free(windows);
  return found;
}

GtkWidget* OpenBox() {
  return MappedToplevel([](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); });
}
GtkWidget* OpenChooser() {
  return MappedToplevel([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
}

HWND OpenSheet() {
  AVGConfigPropPage* page = GetConfigPage(0);
  return page != nullptr && page->GetPageWindow() != 0 ? platform::GetDialogSheet(page->GetPageWindow()) : 0;
}
GtkWidget* SheetWindow() {
  GtkWidget* w = OpenSheet() != 0 ? platform::DesktopSheetWindow(OpenSheet()) : nullptr;
  return w != nullptr && gtk_widget_get_mapped(w) ? w : nullptr;
}
GtkWidget* NameDialogWindow() {
  const HWND d = GetNameEntryDialog();
  GtkWidget* w = d != 0 ? platform::DesktopDialogWindow(d) : nullptr;
  return w != nullptr && gtk_widget_get_mapped(w) ? w : nullptr;
}
// A control of a dialog by its id, shown and taking clicks.
GtkWidget* Control(HWND dialog, int32_t id) {
  GtkWidget* w = dialog != 0 ? platform::DesktopDialogItemWidget(platform::GetDialogItem(dialog, id)) : nullptr;
  return w != nullptr && gtk_widget_get_mapped(w) && gtk_widget_is_sensitive(w) ? w : nullptr;
}

// The screen centre of a widget.
POINT WidgetCentre(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int x = 0, y = 0, ox = 0, oy = 0;
  gtk_widget_translate_coordinates(widget, top, gtk_widget_get_allocated_width(widget) / 2,
                                   gtk_widget_get_allocated_height(widget) / 2, &x, &y);
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  return POINT{ox + x, oy + y};
}

// Sees each message of the game's window before the game's own handlers do.
class WindowMessageWatch : public IGWindowCallback {
  GLIB_IUNKNOWN_IMPL
 public:
  explicit WindowMessageWatch(std::function<void(HWND, uint32_t)> seen) : m_seen(std::move(seen)) {}
  LRESULT Invoke(HWND hwnd, uint32_t message, WPARAM, LPARAM, GLibWindowCallbackInfo&) override {
    m_seen(hwnd, message);
    return 0;
  }

 private:
  std::function<void(HWND, uint32_t)> m_seen;
};

// Steps polled once a frame, each done when it answers true; a step that
// waits too long (real time, a liveness limit only) fails the run.
class Script {
 public:
  explicit Script(GameRunner& runner) : m_runner(runner) {}
  Script& Add(std::string name, std::function<bool()> step) {
    m_steps.push_back({std::move(name), std::move(step)});
    return *this;
  }
  void Frame() {
    if (m_next >= m_steps.size()) return;
    if (m_started == 0) m_started = g_get_monotonic_time();
    if (m_steps[m_next].run()) {
      m_runner.Record("step", m_steps[m_next].name);
      ++m_next;
      m_started = 0;
      if (m_next == m_steps.size() && m_quitWhenDone) GLibGetApp()->RequestQuit(0);
    } else if (g_get_monotonic_time() - m_started > test_support::PatienceMs(300000) * 1000) {
      Stuck(m_steps[m_next].name);
    }
  }
  // The last step done, the game goes on (something else is to end it).
  void GoOnWhenDone() { m_quitWhenDone = false; }
  // Called when a step waited too long (a screenshot shows where).
  void OnStuck(std::function<void()> f) { m_onStuck = std::move(f); }
  // A wait outside the frames (inside a modal window's loop) waited too long.
  void Stuck(const std::string& where) {
    m_stuck = where;
    if (m_onStuck) m_onStuck();
    m_next = m_steps.size();
    GLibGetApp()->RequestQuit(0);
  }
  bool Done() const { return m_stuck.empty() && m_next == m_steps.size(); }
  const std::string& Stuck() const { return m_stuck; }

 private:
  struct Item {
    std::string name;
    std::function<bool()> run;
  };
  GameRunner& m_runner;
  std::vector<Item> m_steps;
  size_t m_next = 0;
  gint64 m_started = 0;
  std::string m_stuck;
  std::function<void()> m_onStuck;
  bool m_quitWhenDone = true;
};

class XFullscreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setup = SetupFromEnvironment();
    xdesk::Options o;
    o.windowManager = setup.wm;
    o.artifactDir = std::string(PETALLAMP_ARTIFACT_DIR) + "/x_fullscreen_" + setup.name;
    x = &XDesktop::Start(o);
    platform::SetEnvironmentVariable("SDL_AUDIODRIVER", "dummy");
    platform::RegisterDesktopBackend();
    dir = platform::MakeTemporaryFolder("petallamp_x_fullscreen_");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(game_runner::PlaceDemoData(PETALLAMP_DEMO_DATA_DIR, dir));
    if (!setup.gl) {
      // The software presenter, as the settings choose it.
      std::stringstream text;
      text << std::ifstream(fs::path(dir) / "config.cfg").rdbuf();
      std::string config = text.str();
      const size_t at = config.find("enable_d3d=true");
      ASSERT_NE(at, std::string::npos);
      config.replace(at, 15, "enable_d3d=false");
      std::ofstream(fs::path(dir) / "config.cfg", std::ios::binary) << config;
    }
    game_runner::Options options;
    options.workDir = dir;
    options.desktop = true;
    options.nativeMessageBoxes = true;
    options.frameMs = 32;
    options.timeLimitMs = 0;
    options.writerDelayMs = test_support::SlowWriterMs();
    runner = std::make_unique<GameRunner>(options);
    script = std::make_unique<Script>(*runner);
    runner->OnFrame([this] {
      // The game ignores input in its first moments with the keyboard: when it has been active that long.
      if (!GLibGetApp()->IsActive()) {
        m_activeSince = -1;
      } else if (m_activeSince < 0) {
        m_activeSince = runner->Now();
      }
      script->Frame();
    });
    script->OnStuck([this] {
      x->SaveShot("stuck.png");
      std::cout << "when stuck: " << WindowState() << "\n";
    });
  }
  void TearDown() override {
    script.reset();
    runner.reset();
    if (m_foreign != nullptr) XCloseDisplay(m_foreign);
    fs::remove_all(dir);
  }

  void Run() {
    EXPECT_EQ(runner->Run(), 0);
    EXPECT_TRUE(script->Done()) << "stuck at: " << script->Stuck();
  }

  // The game's window (the quit box bears its title too).
  XWindow Game() const {
    platform::DesktopWidgets w;
    const HWND main = GetMainWindowHandle();
    return main != 0 && platform::DesktopGetWidgets(main, &w) ? XidOf(w.window) : 0;
  }
  Rect Client() const {
    xdesk::WindowInfo info;
    return x->Info(Game(), &info) ? info.client : Rect{};
  }
  // Where the game's picture (800 x 600, scaled to fit, centred) lies on the screen.
  Rect Picture() const {
    const Rect c = Client();
    const double scale = std::min(c.width / 800.0, c.height / 600.0);
    const int w = static_cast<int>(800 * scale), h = static_cast<int>(600 * scale);
    return Rect{c.x + (c.width - w) / 2, c.y + (c.height - h) / 2, w, h};
  }
  POINT OnScreen(POINT logical) const {
    const Rect p = Picture();
    return POINT{p.x + static_cast<int32_t>(std::lround((logical.x + 0.5) * p.width / 800.0)),
                 p.y + static_cast<int32_t>(std::lround((logical.y + 0.5) * p.height / 600.0))};
  }
  // The game's window covers the monitor, full screen: the manager's state
  // with one, the backend's own without.
  bool FullScreen() const {
    const XWindow game = Game();
    if (game == 0 || Client() != x->Screen()) return false;
    return setup.wm ? x->HasNetWmState(game, "_NET_WM_STATE_FULLSCREEN")
                    : platform::IsWindowFullscreen(GetMainWindowHandle());
  }

  // The game takes input (it has had the keyboard for a while).
  bool GameTakesInput() const { return m_activeSince >= 0 && runner->Now() - m_activeSince >= 300; }
  // A click through X on a point of the game, once the probe gives one.
  std::function<bool()> ClickGame(std::function<POINT()> probe, int button = 1) {
    return [this, probe, button] {
      const POINT at = probe();
      if (at.x < 0 || !GameRunner::SceneSettled() || !x->InputIdle() || !GameTakesInput()) return false;
      const POINT s = OnScreen(at);
      x->MoveTo(s.x - 30, s.y - 30);
      x->Pause(100);
      x->Click(s.x, s.y, button, 150, 150);
      return true;
    };
  }
  std::function<bool()> ClickWidget(std::function<GtkWidget*()> probe) {
    return [this, probe] {
      GtkWidget* w = probe();
      if (w == nullptr || !x->InputIdle()) return false;
      const POINT at = WidgetCentre(w);
      x->Click(at.x, at.y, 1, 100, 100);
      return true;
    };
  }
  std::function<bool()> Keys(std::string combo) {
    return [this, combo] {
      if (!x->InputIdle()) return false;
      x->Key(combo);
      return true;
    };
  }
  std::function<bool()> Typed(std::string utf8) {
    return [this, utf8] {
      if (!x->InputIdle()) return false;
      x->Type(utf8);
      return true;
    };
  }
  // The window `holder` gives holds the keyboard, no change of the focus
  // waits to be judged, and so for a few frames in a row (the game has taken
  // what that brought): then `check` looks.
  std::function<bool()> Settled(std::function<XWindow()> holder, std::function<void()> check) {
    auto frames = std::make_shared<int>(0);
    return [this, holder, check, frames] {
      const XWindow w = holder();
      const bool calm = w != 0 && x->InputIdle() && x->HasFocus(w) && platform::DesktopActivationSettled();
      *frames = calm ? *frames + 1 : 0;
      if (*frames < 4) return false;
      check();
      return true;
    };
  }
  // Full screen holds while the window is up (and it lies inside the
  // game's picture) or after it is gone.
  std::function<bool()> StillFullScreen(const std::string& what, std::function<GtkWidget*()> window) {
    return Settled([this, window] { return window ? XidOf(window()) : Game(); },
                   [this, what, window] {
                     EXPECT_TRUE(FullScreen()) << what << ": the game's window " << Client() << " on "
                                               << x->Screen() << "; " << platform::DesktopActivationRecord();
                     if (window) {
                       xdesk::WindowInfo info;
                       ASSERT_TRUE(x->Info(XidOf(window()), &info)) << what;
                       EXPECT_TRUE(Picture().Contains(info.frame)) << what << ": " << info.frame << " outside "
                                                                   << Picture();
                     }
                     x->SaveShot(what + ".png");
                   });
  }
  // Runs `poll` every 50 ms from the toolkit's loop, also inside the own
  // loop of a modal box or chooser (where the game's frames stand still),
  // until it answers true, or until the liveness limit. Past the limit the
  // run fails at `where`, and the box or chooser is closed: its loop would
  // otherwise hold the process, with no frame left to notice.
  // `at`, when given, names the step of a Sequence under way.
  void Watch(std::string where, std::function<bool()> poll, int limitMs = 300000,
             std::shared_ptr<std::string> at = nullptr) {
    struct Polled {
      XFullscreenTest* test;
      std::string where;
      std::function<bool()> poll;
      gint64 since;
      int limitMs;
      std::shared_ptr<std::string> at;
    };
    // Each look is asked for anew once the last one is over: a look slower
    // than its period must not be due again at once, or a pump of the game's
    // that runs while anything is due (inside a box's own loop) never ends.
    struct Look {
      static void After(Polled* p) {
        g_timeout_add_full(G_PRIORITY_DEFAULT, 50, &Look::Once, p, nullptr);
      }
      static gboolean Once(gpointer data) {
        auto* p = static_cast<Polled*>(data);
        if (p->poll()) {
          delete p;
        } else if (g_get_monotonic_time() - p->since <= test_support::PatienceMs(p->limitMs) * 1000) {
          After(p);
        } else {
          p->test->script->Stuck(p->at != nullptr ? p->where + ": " + *p->at : p->where);
          for (GtkWidget* modal : {OpenChooser(), OpenBox()}) {
            if (modal != nullptr) gtk_dialog_response(GTK_DIALOG(modal), GTK_RESPONSE_DELETE_EVENT);
          }
          delete p;
        }
        return G_SOURCE_REMOVE;
      }
    };
    Look::After(new Polled{this, std::move(where), std::move(poll), g_get_monotonic_time(), limitMs, std::move(at)});
  }
  // Steps taken one after the other by one Watch (inside a modal loop);
  // `at` tells the step under way.
  static std::function<bool()> Sequence(std::vector<std::pair<std::string, std::function<bool()>>> steps,
                                        std::shared_ptr<std::string> at) {
    auto next = std::make_shared<size_t>(0);
    return [steps = std::move(steps), at, next] {
      while (*next < steps.size()) {
        *at = steps[*next].first;
        if (!steps[*next].second()) return false;
        ++*next;
      }
      *at = "done";
      return true;
    };
  }
  // A window of another program, given the keyboard.
  std::function<bool()> AnotherProgramTakesTheKeyboard() {
    return [this] {
      if (m_foreign == nullptr) {
        m_foreign = XOpenDisplay(x->DisplayName().c_str());
        if (m_foreign == nullptr) return false;
        m_other = XCreateSimpleWindow(m_foreign, DefaultRootWindow(m_foreign), 100, 100, 300, 200, 0, 0, 0xFFFFFF);
        XMapRaised(m_foreign, m_other);
        XSync(m_foreign, False);
      }
      xdesk::WindowInfo info;
      if (!x->Info(m_other, &info) || !info.viewable) return false;
      XSetInputFocus(m_foreign, m_other, RevertToParent, CurrentTime);
      XSync(m_foreign, False);
      return x->HasFocus(m_other);
    };
  }
  // The player comes back: the desktop gives the keyboard to our window.
  std::function<bool()> KeyboardBackTo(std::function<XWindow()> window) {
    return [this, window] {
      const XWindow w = window();
      if (m_foreign == nullptr || w == 0) return false;
      if (!x->HasFocus(w)) {
        XSetInputFocus(m_foreign, w, RevertToParent, CurrentTime);
        XSync(m_foreign, False);
        return false;
      }
      return platform::IsApplicationActive() && platform::DesktopActivationSettled();
    };
  }
  // What the game asks for, what its window is and who holds the keyboard,
  // for a step that waited too long.
  std::string WindowState() const {
    bool asked = false;
    IGDisplay* display = GLibIfSingleton<IGDisplay>::Get(OBJID_IGDisplay);
    if (display != nullptr) display->GetScreenMode(nullptr, nullptr, nullptr, &asked);
    std::ostringstream out;
    out << "the game asks for " << (asked ? "full screen" : "a window") << "; its window "
        << (platform::IsWindowFullscreen(GetMainWindowHandle()) ? "full screen" : "a window") << " at " << Client();
    if (setup.wm) {
      out << (x->HasNetWmState(Game(), "_NET_WM_STATE_FULLSCREEN") ? ", full screen" : ", not full screen")
          << " to the manager";
    }
    const char* holder = x->HasFocus(Game())                     ? "the game"
                         : m_other != 0 && x->HasFocus(m_other) ? "the other program"
                         : x->FocusWindow() == 0                ? "nobody"
                                                                : "another window";
    out << "; the keyboard with " << holder;
    return out.str();
  }
  // The game's window is a window again, at the game's size.
  bool Windowed() const {
    const Rect c = Client();
    return !platform::IsWindowFullscreen(GetMainWindowHandle()) && c.width == 800 && c.height == 600 &&
           !(setup.wm && x->HasNetWmState(Game(), "_NET_WM_STATE_FULLSCREEN"));
  }
  // The game's window shows its picture (not an empty buffer): its lower
  // left quarter, where no other window lies, is mostly not black.
  bool PictureShown() const {
    const Rect c = Client();
    return x->Grab(Rect{c.x, c.y + c.height / 2, c.width / 2, c.height / 2}).ShareNot(0x000000) > 0.5;
  }
  // A press (held `holdMs`) where the pointer rests, without moving it.
  std::function<bool()> ClickAtRest(int holdMs) {
    return [this, holdMs] {
      if (!x->InputIdle() || !GameTakesInput()) return false;
      x->ButtonDown(1);
      if (holdMs > 0) x->Pause(holdMs);
      x->ButtonUp(1);
      return true;
    };
  }

  XSetup setup;
  XDesktop* x = nullptr;
  std::string dir;
  std::unique_ptr<GameRunner> runner;
  std::unique_ptr<Script> script;
  int32_t m_activeSince = -1;
  Display* m_foreign = nullptr;
  Window m_other = 0;
  bool m_quitForced = false;
};

TEST_F(XFullscreenTest, FullscreenDialogs) {
  int32_t nextReturn = 0;
  bool boxCancelled = false;
  auto watching = std::make_shared<std::string>();
  // Pages go on by Return until the name question stands.
  auto toQuestion = [&] {
    if (GameRunner::NamePromptButtonCentre(1).x >= 0) return true;
    AVG_TextWindow* window = GameRunner::MessageWindow();
    if (window != nullptr && window->GetWaitMark() && runner->Now() >= nextReturn && x->InputIdle() &&
        GameTakesInput()) {
      x->Key("Return");
      nextReturn = runner->Now() + 400;
    }
    return false;
  };
  const POINT stage{700, 150};
  // The sheet stands with the keyboard; it has gone, and the game has it back.
  auto sheetUp = [&] { return SheetWindow() != nullptr && x->HasFocus(XidOf(SheetWindow())); };
  auto sheetGone = [&] {
    return OpenSheet() == 0 && GetConfigResultCode() == 2 && x->InputIdle() && x->HasFocus(Game()) &&
           platform::DesktopActivationSettled();
  };
  script->Add("title", [&] { return Game() != 0 && GameRunner::TitleButtonCentre(0).x >= 0 && GameRunner::SceneSettled(); })
      // The pointer rests on 設定 as the sheet goes: a click there, the
      // pointer never moved, opens it again (a quick one and a held one).
      .Add("settings, windowed", ClickGame([] { return GameRunner::TitleButtonCentre(4); }))
      .Add("sheet", sheetUp)
      .Add("sheet cancelled", Keys("Escape"))
      .Add("sheet gone, the pointer at rest", sheetGone)
      .Add("click at rest", ClickAtRest(0))
      .Add("sheet again", sheetUp)
      .Add("sheet cancelled again", Keys("Escape"))
      .Add("sheet gone again", sheetGone)
      .Add("held click at rest", ClickAtRest(150))
      .Add("sheet once more", sheetUp)
      .Add("sheet cancelled once more", Keys("Escape"))
      .Add("sheet gone once more", sheetGone)
      .Add("alt+enter", [&] { return GameTakesInput() && Keys("Alt+Return")(); })
      .Add("full screen", [&] { return FullScreen(); })
      .Add("fullscreen_title", StillFullScreen("fullscreen_title", {}))
      .Add("settings", ClickGame([] { return GameRunner::TitleButtonCentre(4); }))
      .Add("fullscreen_settings", StillFullScreen("fullscreen_settings", SheetWindow))
      .Add("settings cancelled", Keys("Escape"))
      .Add("sheet gone", [] { return OpenSheet() == 0 && GetConfigResultCode() == 2; })
      .Add("fullscreen_after_settings", StillFullScreen("fullscreen_after_settings", {}))
      .Add("new game", ClickGame([] { return GameRunner::TitleButtonCentre(0); }))
      .Add("to the question", toQuestion)
      .Add("a name of one's own", ClickGame([] { return GameRunner::NamePromptButtonCentre(1); }))
      .Add("fullscreen_name_dialog", StillFullScreen("fullscreen_name_dialog", NameDialogWindow))
      .Add("surname", Typed("\xE5\xB1\xB1\xE7\x94\xB0"))  // 山田
      .Add("to the given name", Keys("Tab"))
      .Add("given name", Typed("\xE5\xA4\xAA\xE9\x83\x8E"))  // 太郎
      .Add("ok", ClickWidget([] { return Control(GetNameEntryDialog(), IDC_OK); }))
      .Add("name dialog gone", [] { return GetNameEntryDialog() == 0; })
      .Add("fullscreen_after_name", StillFullScreen("fullscreen_after_name", {}))
      .Add("take it", ClickGame([] { return GameRunner::NamePromptButtonCentre(0); }))
      .Add("page", [] {
        AVG_TextWindow* window = GameRunner::MessageWindow();
        return GameRunner::NamePromptButtonCentre(0).x < 0 && window != nullptr && window->GetWaitMark();
      })
      .Add("right click", ClickGame([&] { return stage; }, 3))
      .Add("quit", [&] {
        if (!ClickGame([] { return GameRunner::SystemMenuItemCentre(5); })()) return false;
        // The box runs a loop of its own: it is looked at and answered from
        // there. Another program takes the keyboard meanwhile: the game is a
        // window at once; the player comes back to the box: it stays one.
        auto cancel = ClickWidget([] {
          GtkWidget* box = OpenBox();
          return box != nullptr ? gtk_dialog_get_widget_for_response(GTK_DIALOG(box), platform::IDCANCEL) : nullptr;
        });
        auto steps = Sequence(
            {{"the box up", StillFullScreen("fullscreen_quit_box", OpenBox)},
             {"another program over the box", AnotherProgramTakesTheKeyboard()},
             {"windowed under the box", Settled([&] { return Windowed() && PictureShown() ? m_other : 0; },
                                                [&] { x->SaveShot("windowed_under_the_box.png"); })},
             {"back to the box", KeyboardBackTo([] { return XidOf(OpenBox()); })},
             {"still windowed", Settled([] { return XidOf(OpenBox()); },
                                        [&] {
                                          EXPECT_TRUE(Windowed()) << "the game's window " << Client();
                                          x->SaveShot("back_to_the_box.png");
                                        })},
             {"cancel", [&boxCancelled, cancel] { return boxCancelled = cancel(); }}},
            watching);
        Watch("quit box", steps, 300000, watching);
        return true;
      })
      .Add("box gone", [&] { return boxCancelled && OpenBox() == nullptr; })
      .Add("windowed after the box", Settled([&] { return Game(); },
                                             [&] {
                                               EXPECT_TRUE(Windowed()) << "the game's window " << Client();
                                               x->SaveShot("windowed_after_the_box.png");
                                             }))
      .Add("alt+enter again", [&] { return GameTakesInput() && Keys("Alt+Return")(); })
      .Add("full screen again", [&] { return FullScreen(); })
      .Add("fullscreen_again", StillFullScreen("fullscreen_again", {}))
      .Add("another program", AnotherProgramTakesTheKeyboard())
      .Add("windowed", [&, frames = 0]() mutable {
        const Rect c = Client();
        const bool windowed = !platform::IsWindowFullscreen(GetMainWindowHandle()) && c.width == 800 && c.height == 600;
        // A few frames to draw the window anew.
        frames = windowed ? frames + 1 : 0;
        if (frames < 8) return false;
        if (setup.wm) {
          EXPECT_FALSE(x->HasNetWmState(Game(), "_NET_WM_STATE_FULLSCREEN"));
        }
        x->SaveShot("windowed_for_another_program.png");
        return true;
      });
  Run();
}

TEST_F(XFullscreenTest, KeyboardTakenAsFullScreenComes) {
  // The moment: the size message of the window just made full screen, which
  // the game handles while it is still changing the mode. Before the game
  // goes on, the other program holds the keyboard and the game's connection
  // has read the change (a round trip on it).
  struct Race {
    bool armed = false;
    bool made = false;
  };
  auto race = std::make_shared<Race>();
  ref_ptr<IGWindowCallback> watch(new WindowMessageWatch([this, race](HWND hwnd, uint32_t message) {
    if (!race->armed || message != WM_SIZE || !platform::IsWindowFullscreen(hwnd)) return;
    race->armed = false;
    // The game's requests so far reach the server and the manager has acted
    // on them (it may hand the game the keyboard as it makes it full
    // screen): only then does the other program ask for the keyboard.
    gdk_display_sync(gdk_display_get_default());
    if (setup.wm && !x->ManagerRoundTrip()) return;
    x->Activate(m_other);
    if (!test_support::WaitUntil([this] { return x->HasFocus(m_other); }, [] { g_usleep(5000); }, 60000)) return;
    gdk_display_sync(gdk_display_get_default());
    race->made = true;
    runner->Record("step", "the keyboard taken as full screen comes");
  }));
  script->Add("title", [&] { return Game() != 0 && GameRunner::TitleButtonCentre(0).x >= 0 && GameRunner::SceneSettled(); })
      // The other program's window stands before (a manager gives a new window the keyboard).
      .Add("another program", AnotherProgramTakesTheKeyboard())
      .Add("back to the game", KeyboardBackTo([&] { return Game(); }))
      .Add("alt+enter", [&] {
        auto* app = dynamic_cast<GLibApp*>(GLibGetApp());
        if (!GameTakesInput() || !x->InputIdle() || app == nullptr || app->GetWindow() == nullptr) return false;
        app->GetWindow()->AddCallback(watch.Get());
        race->armed = true;
        x->Key("Alt+Return");
        return true;
      })
      .Add("the keyboard taken", [race] { return race->made; })
      // The other program keeps the keyboard (nothing the game asks of the
      // manager hands it back), and the game is a window.
      .Add("windowed", Settled([&] { return Windowed() && PictureShown() ? m_other : 0; },
                               [&] { x->SaveShot("windowed_keyboard_taken.png"); }));
  Run();
}

TEST_F(XFullscreenTest, FolderChooser) {
  std::string pageBefore;
  bool chooserCancelled = false;
  const POINT stage{700, 150};
  auto systemPage = [] {
    AVGConfigPropPage* page = GetConfigPage(2);
    return page != nullptr ? page->GetPageWindow() : 0;
  };
  std::string firstPage;
  script->Add("new game", ClickGame([] { return GameRunner::TitleButtonCentre(0); }))
      .Add("page", [&] {
        AVG_TextWindow* window = GameRunner::MessageWindow();
        if (window == nullptr || !window->GetWaitMark() || !GameTakesInput()) return false;
        firstPage = GameRunner::PageText();
        return true;
      })
      // Alt+Enter on a page changes the screen mode and nothing else.
      .Add("alt+enter", Keys("Alt+Return"))
      .Add("full screen", Settled([&] { return FullScreen() ? Game() : 0; }, [] {}))
      .Add("the same page", [&] {
        if (!GLibGetApp()->IsActive()) return false;
        EXPECT_EQ(GameRunner::PageText(), firstPage) << "Alt+Enter moved the text on";
        return true;
      })
      .Add("right click", ClickGame([&] { return stage; }, 3))
      .Add("settings", ClickGame([] { return GameRunner::SystemMenuItemCentre(1); }))
      .Add("sheet", [&] { return SheetWindow() != nullptr && x->HasFocus(XidOf(SheetWindow())); })
      .Add("system tab", ClickWidget([] {
             GtkWidget* nb = SheetWindow() != nullptr ? test_support::FindNotebook(SheetWindow()) : nullptr;
             return nb != nullptr ? gtk_notebook_get_tab_label(GTK_NOTEBOOK(nb), gtk_notebook_get_nth_page(GTK_NOTEBOOK(nb), 2))
                                  : nullptr;
           }))
      .Add("a folder of one's own", ClickWidget([&] {
             return platform::GetSheetCurrentIndex(OpenSheet()) == 2 ? Control(systemPage(), 1305) : nullptr;
           }))
      .Add("browse", [&] {
        if (!ClickWidget([&] { return Control(systemPage(), 1306); })()) return false;
        // The chooser runs a loop of its own: it is looked at and cancelled from there.
        Watch("chooser", [&, polls = 0]() mutable {
          GtkWidget* chooser = OpenChooser();
          xdesk::WindowInfo info;
          // Up with the keyboard, at the size it was laid out for, for a few looks in a row.
          const bool up = chooser != nullptr && x->InputIdle() && x->HasFocus(XidOf(chooser)) &&
                          x->Info(XidOf(chooser), &info) && info.client.width == gtk_widget_get_allocated_width(chooser) &&
                          info.client.height == gtk_widget_get_allocated_height(chooser);
          polls = up ? polls + 1 : 0;
          if (polls < 4) return false;
          const std::vector<XWindow> stack = x->TopLevels(getpid());
          const auto at = [&](XWindow w) { return std::find(stack.begin(), stack.end(), w) - stack.begin(); };
          EXPECT_GT(at(XidOf(chooser)), at(XidOf(SheetWindow()))) << "the chooser lies under the sheet";
          EXPECT_TRUE(Picture().Contains(info.frame)) << "chooser " << info.frame << " outside " << Picture();
          x->SaveShot("chooser.png");
          x->Key("Escape");
          chooserCancelled = true;
          return true;
        });
        return true;
      })
      .Add("sheet over the game with the keyboard", [&] {
        if (!chooserCancelled || OpenChooser() != nullptr || SheetWindow() == nullptr || !x->InputIdle()) return false;
        const XWindow sheet = XidOf(SheetWindow());
        if (!x->HasFocus(sheet)) return false;
        const std::vector<XWindow> stack = x->TopLevels(getpid());
        const auto at = [&](XWindow w) { return std::find(stack.begin(), stack.end(), w) - stack.begin(); };
        EXPECT_GT(at(sheet), at(Game())) << "the sheet lies under the game's window";
        x->SaveShot("sheet_after_chooser.png");
        return true;
      })
      .Add("sheet cancelled", Keys("Escape"))
      .Add("sheet gone", [&] {
        if (OpenSheet() != 0 || GetConfigResultCode() != 2 || !GameRunner::SceneSettled()) return false;
        // The keyboard is back with the game.
        if (!x->HasFocus(Game())) return false;
        pageBefore = GameRunner::PageText();
        return true;
      })
      .Add("click on the page", ClickGame([&] { return stage; }))
      .Add("page moved on", [&] {
        AVG_TextWindow* window = GameRunner::MessageWindow();
        return GameRunner::PageText() != pageBefore && window != nullptr && window->GetWaitMark();
      });
  Run();
}

// Files of the game dated back to 2001 (those that exist): any write of the
// game afterwards dates them anew.
void DateBack(const std::vector<fs::path>& files) {
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const fs::path& file : files) ::utimensat(AT_FDCWD, file.c_str(), old, 0);
}

bool WrittenSinceDatedBack(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtim.tv_sec > 1000000000;
}

std::vector<std::string> AbortSaves(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string n = e.path().filename().string();
    if (n.rfind("abort", 0) == 0 && e.path().extension() == ".sav") out.push_back(n);
  }
  return out;
}

// A termination signal (logging out, Ctrl+C, a closed terminal) while one of
// the game's own windows is up, as PETALLAMP_X_MODAL names it: "box_play"
// (the quit box over a page, SIGTERM), "box_title" (over the title, SIGINT),
// "name_dialog" (SIGHUP), "chooser" (the folder chooser over the settings,
// opened twice, SIGTERM; nothing reaches the terminal meanwhile). The window
// goes as its cancel button would take it, and the game ends at once, with
// exit code 0 and its records written: the abort save in play,
// "gsave.dat" and "config.cfg".
TEST_F(XFullscreenTest, TerminationSignalOverOwnWindows) {
  const char* value = std::getenv("PETALLAMP_X_MODAL");
  const std::string where = value != nullptr ? value : "box_play";
  const int sig = where == "box_title" ? SIGINT : where == "name_dialog" ? SIGHUP : SIGTERM;
  const bool inPlay = where == "box_play" || where == "name_dialog";
  // As a bare X session has it: no session bus, the toolkit's settings
  // where the game puts them.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("GSETTINGS_BACKEND");
  const fs::path records = fs::path(dir) / "xdg_data" / "Saved Games" / "Corvid Hall" / "\xE8\x8A\xB1\xE7\x81\xAF\xE5\xA5\xB3";
  // The game ends of the signal, its window going and its records written
  // first (synced: a busy disk takes its time), within this liveness limit;
  // past it the game is taken to go on regardless, and is asked to quit.
  constexpr int kEndMs = 60000;
  std::chrono::steady_clock::time_point sent{};
  std::vector<std::string> abortBefore;
  auto signal = [&] {
    DateBack({fs::path(dir) / "config.cfg", records / "gsave.dat"});
    abortBefore = AbortSaves(records);
    sent = std::chrono::steady_clock::now();
    runner->Record("step", "signal " + std::to_string(sig));
    ::kill(::getpid(), sig);
  };
  // Sends the signal once the window `up` gives stands with the keyboard,
  // from inside its own loop, then sees it go.
  auto signalOver = [&](const std::string& name, std::function<GtkWidget*()> up) {
    Watch(name + " up", [&, name, up, polls = 0]() mutable {
      GtkWidget* w = up();
      polls = w != nullptr && x->InputIdle() && x->HasFocus(XidOf(w)) ? polls + 1 : 0;
      if (polls < 4) return false;
      x->SaveShot(name + ".png");
      signal();
      Watch(name + " gone after the signal", [up] { return up() == nullptr; }, kEndMs);
      return true;
    });
  };
  std::unique_ptr<test_support::StderrCapture> terminal;
  auto systemPage = [] {
    AVGConfigPropPage* page = GetConfigPage(2);
    return page != nullptr ? page->GetPageWindow() : 0;
  };
  bool chooserCancelled = false;
  int32_t nextReturn = 0;

  script->GoOnWhenDone();
  if (where == "box_title") {
    script->Add("title", [&] { return Game() != 0 && GameRunner::TitleButtonCentre(0).x >= 0 && GameRunner::SceneSettled(); })
        .Add("alt+f4", [&] {
          if (!GameTakesInput() || !Keys("Alt+F4")()) return false;
          signalOver("quit_box_at_the_title", OpenBox);
          return true;
        });
  } else if (where == "box_play") {
    script->Add("new game", ClickGame([] { return GameRunner::TitleButtonCentre(0); }))
        .Add("page", [] {
          AVG_TextWindow* window = GameRunner::MessageWindow();
          return window != nullptr && window->GetWaitMark();
        })
        .Add("alt+f4", [&] {
          if (!GameTakesInput() || !Keys("Alt+F4")()) return false;
          signalOver("quit_box_in_play", OpenBox);
          return true;
        });
  } else if (where == "name_dialog") {
    script->Add("new game", ClickGame([] { return GameRunner::TitleButtonCentre(0); }))
        .Add("to the question", [&] {
          if (GameRunner::NamePromptButtonCentre(1).x >= 0) return true;
          AVG_TextWindow* window = GameRunner::MessageWindow();
          if (window != nullptr && window->GetWaitMark() && runner->Now() >= nextReturn && x->InputIdle() &&
              GameTakesInput()) {
            x->Key("Return");
            nextReturn = runner->Now() + 400;
          }
          return false;
        })
        .Add("a name of one's own", ClickGame([] { return GameRunner::NamePromptButtonCentre(1); }))
        .Add("name dialog up", [&] {
          GtkWidget* w = NameDialogWindow();
          if (w == nullptr || !x->InputIdle() || !x->HasFocus(XidOf(w))) return false;
          x->SaveShot("name_dialog.png");
          signal();
          return true;
        });
  } else {
    script->Add("settings", ClickGame([] { return GameRunner::TitleButtonCentre(4); }))
        .Add("sheet", [&] { return SheetWindow() != nullptr && x->HasFocus(XidOf(SheetWindow())); })
        .Add("system tab", ClickWidget([] {
               GtkWidget* nb = SheetWindow() != nullptr ? test_support::FindNotebook(SheetWindow()) : nullptr;
               return nb != nullptr ? gtk_notebook_get_tab_label(GTK_NOTEBOOK(nb), gtk_notebook_get_nth_page(GTK_NOTEBOOK(nb), 2))
                                    : nullptr;
             }))
        .Add("a folder of one's own", ClickWidget([&] {
               return platform::GetSheetCurrentIndex(OpenSheet()) == 2 ? Control(systemPage(), 1305) : nullptr;
             }))
        .Add("browse", [&] {
          if (!x->InputIdle() || Control(systemPage(), 1306) == nullptr) return false;
          terminal = std::make_unique<test_support::StderrCapture>();
          if (!ClickWidget([&] { return Control(systemPage(), 1306); })()) return false;
          Watch("chooser", [&, polls = 0]() mutable {
            GtkWidget* chooser = OpenChooser();
            polls = chooser != nullptr && x->InputIdle() && x->HasFocus(XidOf(chooser)) ? polls + 1 : 0;
            if (polls < 4) return false;
            x->Key("Escape");
            chooserCancelled = true;
            return true;
          });
          return true;
        })
        .Add("chooser cancelled", [&] {
          return chooserCancelled && OpenChooser() == nullptr && SheetWindow() != nullptr && x->InputIdle() &&
                 x->HasFocus(XidOf(SheetWindow()));
        })
        .Add("browse again", [&] {
          if (!ClickWidget([&] { return Control(systemPage(), 1306); })()) return false;
          signalOver("chooser", OpenChooser);
          return true;
        });
  }
  // Nothing but the signal ends the run; should it not, the game is asked
  // to quit once the limit is over.
  runner->OnFrame([this, &sent, frame = script.get()] {
    if (!GLibGetApp()->IsActive()) {
      m_activeSince = -1;
    } else if (m_activeSince < 0) {
      m_activeSince = runner->Now();
    }
    frame->Frame();
    if (sent != std::chrono::steady_clock::time_point{} &&
        std::chrono::steady_clock::now() - sent > std::chrono::milliseconds(test_support::PatienceMs(kEndMs)) &&
        !m_quitForced) {
      m_quitForced = true;
      GLibGetApp()->RequestQuit(0);
    }
  });
  platform::QuitOnTerminationSignal();
  const int32_t code = runner->Run();
  const auto took = std::chrono::steady_clock::now() - sent;
  const std::string said = terminal != nullptr ? terminal->Take() : std::string();
  terminal.reset();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(script->Stuck().empty()) << "stuck at: " << script->Stuck();
  ASSERT_NE(sent, std::chrono::steady_clock::time_point{}) << "no signal was sent";
  EXPECT_FALSE(m_quitForced) << "the game went on after the signal";
  EXPECT_TRUE(WrittenSinceDatedBack(fs::path(dir) / "config.cfg"));
  EXPECT_TRUE(WrittenSinceDatedBack(records / "gsave.dat"));
  if (inPlay) {
    const std::vector<std::string> after = AbortSaves(records);
    EXPECT_EQ(after.size(), abortBefore.size() + 1) << "no abort save was written";
  }
  if (where == "chooser") {
    EXPECT_EQ(said, "") << "the terminal got this while the chooser was used";
  }
  std::cout << "ended " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms after the signal\n";
}

}  // namespace
