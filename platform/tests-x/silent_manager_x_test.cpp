// The demo game under a window manager that lays a new window out at a size
// of its own and then keeps it so, answering no request for another size
// (as some tiling managers do, without the configure notification the
// conventions ask for): a size the game asks afterwards does not stop the
// window's drawing, also when the game is busy for longer than the answer
// is awaited before the toolkit sends the request. The manager is the
// test's own, on an X server of the test's own. Screenshot:
// artifacts/x_silent_manager/.
#include <gtest/gtest.h>
// After gtest: the X headers define None as a macro.
#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/core/glib_app.h"
#include "engine/core/glib_app_services.h"
#include "engine/core/glib_window.h"
#include "game/runner/demo_game.h"
#include "game/runner/game_runner.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/desktop/desktop_native.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/window.h"
#include "tests/support/patience.h"
#include "tests/support/picture.h"
#include "tests/support/picture_shown.h"
#include "tests/support/slow_writer.h"
#include "tests/support/x_desktop.h"

namespace {

namespace fs = std::filesystem;
using game_runner::GameRunner;

constexpr int kTileWidth = 640, kTileHeight = 400;

// Maps each new window at the tile's size, top-left, and ignores every
// request to configure it.
class SilentManager {
 public:
  explicit SilentManager(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {
    if (m_display == nullptr) return;
    XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureRedirectMask);
    XSync(m_display, False);
  }
  ~SilentManager() {
    if (m_display != nullptr) XCloseDisplay(m_display);
  }
  bool Running() const { return m_display != nullptr; }
  void Serve() {
    while (m_display != nullptr && XPending(m_display) > 0) {
      XEvent e;
      XNextEvent(m_display, &e);
      if (e.type == MapRequest) {
        XMoveResizeWindow(m_display, e.xmaprequest.window, 0, 0, kTileWidth, kTileHeight);
        XMapWindow(m_display, e.xmaprequest.window);
      } else if (e.type == ConfigureRequest) {
        ++ignored;
      }
    }
    if (m_display != nullptr) XFlush(m_display);
  }
  int ignored = 0;

 private:
  Display* m_display;
};

platform::DesktopWidgets GameWidgets() {
  platform::DesktopWidgets w;
  auto* app = dynamic_cast<GLibApp*>(GLibGetApp());
  if (app != nullptr && app->GetWindow() != nullptr) platform::DesktopGetWidgets(app->GetWindow()->GetHandle(), &w);
  return w;
}

void CountFrame(GdkFrameClock*, gpointer count) { ++*static_cast<int*>(count); }

// Asks the game's window for a size of its own once the title shows in the
// manager's tile; `busyMs` of real time pass in the game's frame right after
// the ask (a frame of a busy game), before the toolkit can send it.
void AskUnderSilentManager(int busyMs) {
  xdesk::Options o;
  o.artifactDir = std::string(PETALLAMP_ARTIFACT_DIR) + "/x_silent_manager";
  xdesk::XDesktop& x = xdesk::XDesktop::Start(o);
  SilentManager manager(x.DisplayName());
  ASSERT_TRUE(manager.Running());
  platform::SetEnvironmentVariable("SDL_AUDIODRIVER", "dummy");
  platform::RegisterDesktopBackend();
  const std::string dir = platform::MakeTemporaryFolder("petallamp_x_silent_");
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(game_runner::PlaceDemoData(PETALLAMP_DEMO_DATA_DIR, dir));

  game_runner::Options options;
  options.workDir = dir;
  options.desktop = true;
  options.frameMs = 48;
  options.timeLimitMs = 0;
  options.writerDelayMs = test_support::SlowWriterMs();
  GameRunner runner(options);
  int phase = 0, frames = 0, framesAsked = 0, ignoredBefore = 0;
  test_support::Picture tile;
  GtkWidget* area = nullptr;
  GdkFrameClock* clock = nullptr;
  gulong counting = 0;
  bool drawnAfter = false;
  RECT client{};
  test_support::PictureShown shown;
  test_support::Patience patience(120000);
  runner.OnFrame([&] {
    shown.Frame();
    manager.Serve();
    if (phase == 0) {
      // The title in the manager's tile.
      const platform::DesktopWidgets w = GameWidgets();
      if (w.area == nullptr || !gtk_widget_get_mapped(w.area) || GameRunner::TitleButtonCentre(0).x < 0 ||
          gtk_widget_get_allocated_width(w.area) != kTileWidth) {
        if (patience.Over()) phase = 3;
        return;
      }
      area = w.area;
      // The frames the toolkit draws the window in.
      clock = GDK_FRAME_CLOCK(g_object_ref(gdk_window_get_frame_clock(gtk_widget_get_window(w.window))));
      counting = g_signal_connect(clock, "after-paint", G_CALLBACK(CountFrame), &frames);
      // A size of the game's own, which the manager never answers.
      ignoredBefore = manager.ignored;
      auto* app = dynamic_cast<GLibApp*>(GLibGetApp());
      platform::SetWindowPos(app->GetWindow()->GetHandle(), 0, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
      if (busyMs > 0) g_usleep(gulong(busyMs) * 1000);
      phase = 1;
      patience = test_support::Patience(60000);
    } else if (phase == 1) {
      // Asked of the manager, then something to draw (the toolkit sends the
      // request in a frame of its own, the first after the ask).
      if (manager.ignored > ignoredBefore) {
        framesAsked = frames;
        gtk_widget_queue_draw(area);
        phase = 2;
      } else if (patience.Over()) {
        phase = 3;
      }
    } else if (phase == 2) {
      if (frames > framesAsked) {
        drawnAfter = true;
        // The size the game knows is the one the manager kept.
        auto* app = dynamic_cast<GLibApp*>(GLibGetApp());
        platform::GetClientRect(app->GetWindow()->GetHandle(), &client);
        phase = 5;
      } else if (patience.Over()) {
        phase = 3;
      }
    } else if (phase == 5 && shown.Latest(kTileWidth, kTileHeight)) {
      // What the tile shows once the X server has the game's last frame at
      // the tile's size: the title fitted into it.
      tile = test_support::ReadPng(x.SaveShot("tile.png", xdesk::Rect{0, 0, kTileWidth, kTileHeight}));
      phase = 3;
    } else if (phase == 5 && patience.Over()) {
      phase = 3;
    }
    if (phase == 3) {
      phase = 4;
      GameRunner::RequestClose();
    }
  });
  runner.Answer(true);  // the quit question
  EXPECT_EQ(runner.Run(), 0);
  if (clock != nullptr) {
    // Gone already where the window's end disposed of its clock.
    if (g_signal_handler_is_connected(clock, counting)) g_signal_handler_disconnect(clock, counting);
    g_object_unref(clock);
  }
  EXPECT_GT(manager.ignored, ignoredBefore) << "the game's size request reached the manager";
  EXPECT_TRUE(drawnAfter) << "the window drew no more after a size request the manager left unanswered";
  EXPECT_EQ(client.right - client.left, kTileWidth);
  EXPECT_EQ(client.bottom - client.top, kTileHeight);
  // The 800 x 600 title scaled into the 640 x 400 tile: 533 x 400 between
  // black bars, its bottom rows (the buttons) in it too.
  ASSERT_EQ(tile.width, kTileWidth);
  ASSERT_EQ(tile.height, kTileHeight);
  EXPECT_EQ(tile.at(20, 200) & 0xFFFFFF, 0u) << "a bar beside the picture";
  EXPECT_EQ(tile.at(620, 200) & 0xFFFFFF, 0u) << "a bar beside the picture";
  int lit = 0;
  for (int px = 60; px < 580; px += 4) lit += (tile.at(px, 390) & 0xFFFFFF) != 0 ? 1 : 0;
  EXPECT_GT(lit, 0) << "the picture's bottom rows show";
  fs::remove_all(dir);
}

TEST(XSilentManager, AnUnansweredSizeRequestDoesNotStopTheDrawing) { AskUnderSilentManager(0); }

TEST(XSilentManager, NorOneSentAfterTheGameWasBusyLongerThanTheAnswerIsAwaited) {
  AskUnderSilentManager(platform::kDesktopSizeAnswerWaitMs + 1000);
}

}  // namespace
