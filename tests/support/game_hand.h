// Clicks on the game as a hand gives them, for the desktop tests whatever
// sends the input (XTest, a compositor's remote-desktop interface).
//
// The game gives a control the focus (its hover look) when it reads the
// pointer moved onto it, and a button takes a press only while it has the
// focus. A busy game reads its events late, and the toolkit merges the
// moves it finds waiting into the last one: a pointer sent away and back
// before the game looked has not moved at all to it, and the press that
// follows goes to nobody. So the hand moves in stages and waits, frame by
// frame, for the game to have read each one: the pointer away from the
// target, then on it, with the control under it focused; only then does it
// press. Where a stage does not come (the game read a move too late, the
// compositor placed the window again), the hand moves off and on again: once
// the game has run a while of frames and a while of the real clock has
// passed (a busy display server passes moves on late however fast the game
// runs its frames), each while twice the one before.
//
// The game reads where the pointer is from the display, whatever window
// stands over its own: a frame a busy window manager has not yet taken away
// after a box or sheet went still takes the press. Where the display can
// tell, the hand presses only once a press there would reach the game,
// and only while the game takes input (not in its first moments after it
// got the keyboard back: a full-screen change, a box gone).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

#include "game/runner/game_runner.h"
#include "platform/types.h"
#include "tests/support/patience.h"

namespace test_support {

class GameHand {
 public:
  struct Device {
    std::function<void(int x, int y)> move;                    // screen coordinates
    std::function<void(int button, int holdMs)> press;         // down, held, up
    std::function<bool()> idle;                                // all input sent has gone
    std::function<bool()> reaches = {};                        // a press now goes to the game's windows
  };
  explicit GameHand(Device device) : m_device(std::move(device)) {}

  // A click at `logical` (800 x 600), `screen` being the same point on the
  // screen. `onControl`: the point lies on a control that must show its
  // focus first (a button, a thumbnail); else the game reading the pointer
  // there is enough (a click on the stage, a right click).
  void Click(POINT logical, POINT screen, int holdMs, int button = 1, bool onControl = false) {
    m_clicks.push_back(Pending{logical, screen, button, holdMs, onControl});
  }
  bool Empty() const { return m_clicks.empty(); }
  // Presses sent so far.
  size_t Presses() const { return m_presses; }

  // Once a frame: the next stage of the first click, once the game has
  // read the one before.
  void Frame() {
    if (m_clicks.empty() || !m_device.idle()) return;
    Pending& c = m_clicks.front();
    const POINT at = game_runner::GameRunner::PointerAt();
    const bool onTarget = std::abs(at.x - c.logical.x) <= kNear && std::abs(at.y - c.logical.y) <= kNear;
    switch (c.stage) {
      case kAway:
        // Towards the middle of the screen, so that the pointer stays over the window.
        m_device.move(c.screen.x + (c.logical.x < 400 ? kAwayPx : -kAwayPx),
                      c.screen.y + (c.logical.y < 300 ? kAwayPx : -kAwayPx));
        Next(c, kSeenAway);
        break;
      case kSeenAway:
        if (!onTarget) {
          m_device.move(c.screen.x, c.screen.y);
          Next(c, kSeenOn);
        } else {
          Wait(c);
        }
        break;
      case kSeenOn:
        if (onTarget && (!c.onControl || game_runner::GameRunner::FocusedAt(c.logical))) {
          // Not yet the game's window there: the pointer is where it must be,
          // so the hand waits for the window over it to go. Nor while the
          // game drops input, its first moments with the keyboard.
          if (m_device.reaches && !m_device.reaches()) break;
          if (!game_runner::GameRunner::TakesInput()) break;
          ++m_presses;
          m_device.press(c.button, c.holdMs);
          Next(c, kDone);
        } else if (onTarget && ++c.unfocused >= kFocusFrames) {
          Next(c, kAway);  // read there, but as no move: off and on again
        } else if (!onTarget) {
          Wait(c);
        }
        break;
      default:
        m_clicks.erase(m_clicks.begin());
        break;
    }
  }

 private:
  enum Stage { kAway, kSeenAway, kSeenOn, kDone };
  // Logical pixels the game's reading may differ by (the window's scale).
  static constexpr int kNear = 2;
  // Screen pixels the hand goes off the target before it comes back.
  static constexpr int kAwayPx = 40;
  // Frames a stage is waited for before the hand moves off and on again;
  // doubled at each new try, so that however late a busy compositor and
  // game pass the moves on, the hand ends up waiting long enough.
  static constexpr int kPatienceFrames = 60;
  static constexpr int kMaxDoublings = 6;
  // And the real time it is waited for at least, doubled as the frames are
  // (up to a minute or so).
  static constexpr int64_t kPatienceMs = 250;
  static constexpr int kMaxRealDoublings = 8;
  // Frames the control under a pointer read on it may take to show its focus.
  static constexpr int kFocusFrames = 3;

  struct Pending {
    POINT logical;
    POINT screen;
    int button = 1;
    int holdMs = 0;
    bool onControl = true;
    int stage = kAway;
    int frames = 0;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    int unfocused = 0;
    int tries = 0;
  };
  static void Next(Pending& c, int stage) {
    if (stage == kAway && c.stage != kAway) ++c.tries;
    c.stage = stage;
    c.frames = 0;
    c.since = std::chrono::steady_clock::now();
    c.unfocused = 0;
  }
  static void Wait(Pending& c) {
    const auto waited = std::chrono::steady_clock::now() - c.since;
    if (++c.frames >= kPatienceFrames << std::min(c.tries, kMaxDoublings) &&
        waited >= std::chrono::milliseconds(PatienceMs(kPatienceMs << std::min(c.tries, kMaxRealDoublings)))) {
      Next(c, kAway);
    }
  }

  Device m_device;
  std::vector<Pending> m_clicks;
  size_t m_presses = 0;
};

}  // namespace test_support
