// Whether the game's window shows a picture the game drew for the window's
// present size. After a size change the X server has the window at its new
// size well before the game has drawn for it (the old picture in a corner,
// the rest unpainted), and the runner's virtual clock may pass a second of
// game time in a few real milliseconds: a screenshot is worth looking at
// only once the game has presented a frame after its window took the size
// and the toolkit has painted since, up to the X server.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "engine/core/glib_app.h"
#include "engine/core/glib_window.h"
#include "game/runner/game_runner.h"
#include "platform/desktop/desktop_native.h"

namespace test_support {

class PictureShown {
 public:
  // Every frame, first thing in the runner's frame hook (it runs before the
  // frame's present, and the window's sizes are read after it): a present
  // counted after a hook that saw the window at its size was made for that
  // size.
  void Frame() {
    const Sizes now = Read();
    const int32_t presents = game_runner::GameRunner::PresentCount();
    if (!(now == m_sizes)) {
      m_sizes = now;
      m_presentsAtSize = presents;
      m_presented = false;
    } else if (!m_presented && presents > m_presentsAtSize) {
      // Presented in the last frame, after the hook that read `m_frames`:
      // the toolkit paints it in a frame it begins later.
      m_presented = true;
      m_paintedAfter = m_frames;
    }
    if (presents != m_presents) {
      m_presents = presents;
      m_latestPaintedAfter = m_frames;
    }
    m_frames = now.frames;
  }

  // Asks for a picture drawn after this frame's hook (what the scene shows
  // now, a text laid out and revealed): At() waits as after a size change.
  void Renew() {
    m_sizes = Sizes{};
    m_presented = false;
  }

  // True once the window, `width` x `height` inside its frame (the menu bar
  // included), shows a frame the game presented at that size (the X server
  // has it).
  bool At(int width, int height) const {
    const Sizes now = Read();
    if (!(now == m_sizes) || now.window.cx != width || now.window.cy != height || !m_presented ||
        now.frames <= m_paintedAfter) {
      return false;
    }
    gdk_display_sync(gdk_display_get_default());
    return true;
  }

  // True once the window, `width` x `height` inside its frame, shows the
  // last frame the game presented, at that size (the X server has it): what
  // the game shows as the hook that asks began, a frame presenting its
  // latest change before that hook. The game presents only what changed, so
  // a still scene brings no new frame to wait for.
  bool Latest(int width, int height) const {
    const Sizes now = Read();
    if (!(now == m_sizes) || now.window.cx != width || now.window.cy != height || !m_presented ||
        now.frames <= m_paintedAfter || now.frames <= m_latestPaintedAfter) {
      return false;
    }
    gdk_display_sync(gdk_display_get_default());
    return true;
  }

  // For a failure message: what has come of it so far.
  std::string Describe() const {
    const Sizes now = Read();
    return "the toolkit's window " + ToString(now.window) + ", the game's client area " + ToString(now.client) +
           (m_presented ? ", presented at that size"
                        : ", not presented at that size (" + std::to_string(game_runner::GameRunner::PresentCount()) +
                              " presents, " + std::to_string(m_presentsAtSize) + " when it took the size)") +
           ", toolkit frame " + std::to_string(now.frames) + " (painted after " + std::to_string(m_paintedAfter) + ")";
  }

 private:
  struct Sizes {
    SIZE window{0, 0};  // the top level's allocation
    SIZE client{0, 0};  // the client area as the game has it (below a menu bar that shows)
    gint64 frames = 0;  // the top level's frame clock
    bool operator==(const Sizes& o) const {
      return window.cx == o.window.cx && window.cy == o.window.cy && client.cx == o.client.cx &&
             client.cy == o.client.cy;
    }
  };
  static Sizes Read() {
    Sizes s;
    auto* app = dynamic_cast<GLibApp*>(GLibGetApp());
    platform::DesktopWidgets w;
    if (app == nullptr || app->GetWindow() == nullptr ||
        !platform::DesktopGetWidgets(app->GetWindow()->GetHandle(), &w) || w.window == nullptr ||
        !gtk_widget_get_mapped(w.window)) {
      return s;
    }
    s.window = SIZE{gtk_widget_get_allocated_width(w.window), gtk_widget_get_allocated_height(w.window)};
    s.client = game_runner::GameRunner::ClientSize();
    if (GdkFrameClock* clock = gtk_widget_get_frame_clock(w.window)) s.frames = gdk_frame_clock_get_frame_counter(clock);
    return s;
  }
  static std::string ToString(SIZE s) { return std::to_string(s.cx) + "x" + std::to_string(s.cy); }

  Sizes m_sizes;
  int32_t m_presentsAtSize = 0;
  bool m_presented = false;
  gint64 m_frames = 0;
  gint64 m_paintedAfter = 0;
  int32_t m_presents = 0;
  gint64 m_latestPaintedAfter = 0;
};

}  // namespace test_support
