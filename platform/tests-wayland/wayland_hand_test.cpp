// The demo game in a GNOME Wayland session: a headless compositor of the
// test's own, the game started as from that session (WAYLAND_DISPLAY and
// DISPLAY set, GDK_BACKEND as the entry gives it: unset, or "wayland" for the
// toolkit's own Wayland backend), every key, click and wheel notch sent
// through the compositor's remote-desktop interface. Where a window of the
// game stands on the screen is found as a hand finds it: the pointer is put
// over it and the window says where within itself the pointer is (a Wayland
// client does not know its place). Pictures are the game's own captures
// (Print Screen), copied among the artifacts; standard error holds nothing
// but the sound notice.
#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_window.h"
#include "engine/core/glib_app_services.h"
#include "engine/core/glib_menubar.h"
#include "engine/core/glib_mouse.h"
#include "game/app/avg_text_window.h"
#include "game/app/avg_text_window_controls.h"
#include "game/screens/name_entry_dialog.h"
#include "game/runner/demo_game.h"
#include "game/runner/game_runner.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/desktop/desktop_native.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/native_dialog.h"
#include "tests/support/desktop_events.h"
#include "tests/support/patience.h"
#include "tests/support/picture.h"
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
// is looked at no sooner than `holdMs` of game time later. A step whose
// input the compositor may have lost (see Play) acts again, unless `once`:
// one that looks (a capture, a check) or begins a search or a wait (finding
// a window, pointing at a widget) is, as the search goes on by itself.
struct Step {
  std::string what;
  std::function<bool()> ready;
  std::function<void()> act;
  int32_t holdMs = 0;
  bool once = false;
  // When this step's state has not come a while after the one before acted
  // (and the game is answering and idle), the hand takes the steps from
  // this many back again: as a player looks again and clicks once more.
  int back = 0;
  // Its input having no effect is the program's fault, not the compositor's,
  // unless the compositor gave up a ping: it acts again only then.
  bool againOnlyOnMissedPing = false;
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

// Where the toolkit has a widget in its top level's own coordinates: the
// screen's on X, the surface's on Wayland (empty while unmapped).
Rect InToplevel(GtkWidget* widget) {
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

// The pointer in the coordinates of the top level it is over (null when
// over none of the program's).
GdkWindow* PointerIn(POINT* at) {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return nullptr;
  int wx = 0, wy = 0, ox = 0, oy = 0;
  GdkWindow* under = gdk_device_get_window_at_position(pointer, &wx, &wy);
  if (under == nullptr) return nullptr;
  gdk_window_get_origin(under, &ox, &oy);
  *at = POINT{ox + wx, oy + wy};
  return gdk_window_get_toplevel(under);
}

// The close button the toolkit draws in a title bar of its own (Wayland),
// or null where the compositor draws the frame.
void FindCloseButton(GtkWidget* widget, gpointer out) {
  auto* found = static_cast<GtkWidget**>(out);
  if (*found != nullptr) return;
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  if (GTK_IS_BUTTON(widget) && gtk_style_context_has_class(style, "titlebutton") &&
      gtk_style_context_has_class(style, "close") && gtk_widget_get_mapped(widget)) {
    *found = widget;
    return;
  }
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), &FindCloseButton, out);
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

// Sets a key of "config.cfg" (the line is there in the demo's).
void SetConfigValue(const fs::path& file, const std::string& key, const std::string& value) {
  std::ifstream in(file);
  std::stringstream text;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + "=", 0) == 0) line = key + "=" + value + (line.back() == '\r' ? "\r" : "");
    text << line << "\n";
  }
  in.close();
  std::ofstream(file, std::ios::binary) << text.str();
}

// Whether the game holds its screen full (its display's mode).
bool GameFullScreen() {
  auto* app = dynamic_cast<GLibApp*>(GLibGetApp());
  bool full = false;
  if (app != nullptr && app->GetDisplay() != nullptr) app->GetDisplay()->GetScreenMode(nullptr, nullptr, nullptr, &full);
  return full;
}

class WaylandHand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    bool skip = true;
    desk = wldesk::WaylandDesktop::Start(wldesk::OptionsFromEnvironment(), &why, &skip);
    if (desk == nullptr && skip) GTEST_SKIP() << "no headless Wayland session here: " << why;
    ASSERT_NE(desk, nullptr) << why;
    const char* backend = std::getenv("GDK_BACKEND");
    artifacts = std::string(PETALLAMP_ARTIFACT_DIR) + "/wayland_" +
                (backend != nullptr && *backend != 0 ? backend : "session") + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                (std::getenv("PETALLAMP_WAYLAND_HANG") != nullptr ? "_hung" : "");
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
  bool Idle() const { return desk->InputIdle() && hand.empty(); }

  // ---- where things are on the screen ---------------------------------------
  // A top level is found with the pointer put at `at` (on the screen): the
  // step that follows is ready once the pointer is over `top` and the
  // offset from the top level's coordinates to the screen's is known.
  // Input that has gone may not have been read yet (a busy compositor), so
  // the pointer goes 3 pixels off first and then onto `at`, and `at` counts
  // only once it is read 3 pixels back from where the first move was read;
  // that one counts only once the pointer is read away from where it stood
  // as the move went (a display server that passes moves on late still
  // shows the old place after the compositor took the move).
  // A reading that does not come (the moves read late, or not at all: a
  // window the compositor holds hung takes no input until it answers a
  // ping, which the next move brings) is awaited a second of the real
  // clock, then twice as long each time, the pair sent again in between,
  // off to the other side, so that the pointer really moves. Asked again
  // while the same search is under way, it goes on from where it stands.
  // A place counts once the window has settled: the same offset read twice,
  // half a second apart, the window's state (PlaceState) the same at both.
  // It holds while that state does: a window that goes full screen or back,
  // is maximised or tiled, or whose frame changes (as it gets or loses the
  // keyboard, or a window of ours comes over it) is found anew (Placed)
  // before the hand aims at it again.
  // PETALLAMP_WAYLAND_SLOW_SEARCH_MS: a search is not done before that much
  // real time since it began (a crowded machine's).
  void Locate(GtkWidget* top, POINT at) {
    if (locating == top && !located && locateAt.x == at.x && locateAt.y == at.y) return;
    locating = top;
    locateAt = at;
    located = false;
    firstRead = false;
    locatePatience = std::chrono::milliseconds(test_support::PatienceMs(1000));
    locateBegan = std::chrono::steady_clock::now();
    MoveOff();
  }
  void MoveOff() {
    offRead = false;
    offSide = -offSide;
    // Where the pointer is read now, which the move off must be read away from.
    GdkWindow* from = PointerIn(&movedFrom);
    movedFromOver = from != nullptr && locating != nullptr && from == gtk_widget_get_window(locating);
    locateMoved = std::chrono::steady_clock::now();
    desk->MoveTo(locateAt.x + offSide, locateAt.y + offSide);
  }
  bool Located() {
    if (located) return true;
    if (locating == nullptr || !desk->InputIdle()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (firstRead && !offRead && now - firstReadAt < settleWait) return false;  // the while between two readings
    if (firstRead && !offRead && !movedAgain) {
      movedAgain = true;
      MoveOff();
      return false;
    }
    POINT in{};
    GdkWindow* top = PointerIn(&in);
    const bool over = top != nullptr && top == gtk_widget_get_window(locating);
    const bool notMovedYet = over && movedFromOver && in.x == movedFrom.x && in.y == movedFrom.y;
    if (over && !offRead && !notMovedYet) {
      offAt = in;
      offRead = true;
      locateMoved = now;
      desk->MoveTo(locateAt.x, locateAt.y);
      return false;
    }
    if (over && in.x == offAt.x - offSide && in.y == offAt.y - offSide) {
      if (now - locateBegan < std::chrono::milliseconds(slowSearchMs)) return false;
      const POINT offset{locateAt.x - in.x, locateAt.y - in.y};
      const std::string state = PlaceState(locating);
      if (frameLate && locating == GameWidgets().window) SettleFrameLate();
      if (!firstRead || offset.x != firstOffset.x || offset.y != firstOffset.y || state != firstState) {
        // A reading to be confirmed by the next.
        firstRead = true;
        firstOffset = offset;
        firstState = state;
        firstReadAt = now;
        offRead = false;
        movedAgain = false;
        return false;
      }
      places[locating] = Place{offset, state};
      if (runner != nullptr) {
        std::ostringstream found;
        found << "the place of " << (locating == GameWidgets().window ? "the game's window" : "a window of the game")
              << " found: " << offset.x << "," << offset.y << " (" << state << ")";
        runner->Record("place", found.str());
      }
      located = true;
      return true;
    }
    if (now - locateMoved >= locatePatience) {
      locatePatience *= 2;
      MoveOff();
    }
    return false;
  }
  // Where the hand stands, for a step that never came: its search, what the
  // pointer is over now, the compositor's pings and its input.
  std::string HandState() {
    GtkWidget* game = GameWidgets().window;
    std::ostringstream out;
    const wldesk::WaylandDesktop::Pings pings = desk->PingState();
    out << "input " << (desk->InputIdle() ? "idle" : "going") << ", " << hand.size() << " click(s) to give, pings "
        << pings.sent << " sent, " << pings.missed << " missed" << (pings.unanswered ? " (one still unanswered)" : "")
        << ", " << pings.outstanding << " outstanding";
    if (locating != nullptr && !located) {
      out << "; searching " << (locating == game ? "the game's window" : "a window of the game")
          << " (" << PlaceState(locating) << ") at " << locateAt.x << "," << locateAt.y << ", off "
          << (offRead ? "read" : "not read");
      if (firstRead) {
        out << ", a first reading " << firstOffset.x << "," << firstOffset.y << " (" << firstState << ")";
      }
    }
    GdkWindow* gameWindow = game != nullptr ? gtk_widget_get_window(game) : nullptr;
    GdkWindow* searched = locating != nullptr ? gtk_widget_get_window(locating) : nullptr;
    POINT in{};
    GdkWindow* under = PointerIn(&in);
    const char* over = under == nullptr         ? "none of the game's windows"
                       : under == gameWindow    ? "the game's window"
                       : under == searched      ? "the window searched"
                                                : "another window of the game";
    out << "; the pointer at " << in.x << "," << in.y << " over " << over;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l != nullptr; l = l->next) {
      GtkWidget* top = GTK_WIDGET(l->data);
      if (!gtk_widget_get_mapped(top)) continue;
      int x = 0, y = 0;
      gdk_window_get_origin(gtk_widget_get_window(top), &x, &y);
      out << "; " << (top == game ? "the game's window" : "a window") << " mapped at " << x << ","
          << y << " (" << PlaceState(top) << (gtk_window_is_active(GTK_WINDOW(top)) ? ", active" : "") << ")";
    }
    g_list_free(windows);
    return out.str();
  }
  // What a window's place on the screen depends on, as the program sees it:
  // full screen, maximised or tiled, and its frame: the surface's size and
  // where its content stands within it (the title bar and the shadow the
  // toolkit draws, which change as the window gets or loses the keyboard,
  // or has a window of ours over it, where a theme draws it so). A
  // compositor keeps the window's content where it was as its frame
  // changes, so the surface moves on the screen.
  static std::string PlaceState(GtkWidget* top) {
    GdkWindow* w = top != nullptr && gtk_widget_get_realized(top) ? gtk_widget_get_window(top) : nullptr;
    if (w == nullptr) return "unrealised";
    constexpr int kPlaced = GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_TILED;
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(top));
    int cx = 0, cy = 0;
    if (content != nullptr) gtk_widget_translate_coordinates(content, top, 0, 0, &cx, &cy);
    std::ostringstream out;
    out << "state 0x" << std::hex << (gdk_window_get_state(w) & kPlaced) << std::dec << ", surface "
        << gdk_window_get_width(w) << "x" << gdk_window_get_height(w) << ", content at " << cx << "," << cy;
    return out.str();
  }
  // The place is known and the window is as it was when it was found.
  bool PlaceKnown(GtkWidget* top) const {
    auto it = places.find(top);
    return top != nullptr && it != places.end() && it->second.state == PlaceState(top);
  }
  // The place, found anew (with the pointer put at `at`) when the window's
  // state changed since it was known.
  bool Placed(GtkWidget* top, POINT at) {
    if (PlaceKnown(top)) return true;
    Locate(top, at);
    return Located() && PlaceKnown(top);
  }
  // Where the pointer finds the game's window: the middle of the screen in
  // full screen, else of the window where it was first found; near its
  // bottom-left corner while a window of ours stands over its middle.
  POINT OverTheGame() const {
    GtkWidget* top = GameWidgets().window;
    GdkWindow* w = top != nullptr ? gtk_widget_get_window(top) : nullptr;
    const bool full = w != nullptr && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    const Rect r = full || windowed.width == 0 ? Rect{0, 0, desk->Width(), desk->Height()} : windowed;
    bool covered = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l != nullptr; l = l->next) {
      covered = covered || (gtk_window_get_transient_for(GTK_WINDOW(l->data)) == GTK_WINDOW(top) &&
                            gtk_widget_get_mapped(GTK_WIDGET(l->data)));
    }
    g_list_free(windows);
    return covered ? POINT{r.x + 24, r.y + r.height - 24} : Centre(r);
  }
  bool GamePlaced() { return Placed(GameWidgets().window, OverTheGame()); }
  // PETALLAMP_WAYLAND_FRAME_LATE=1: the game's window (on the toolkit's
  // Wayland backend, which draws its frame) has a frame of another shape
  // until the hand has first read its place, then its own: a window whose
  // frame is still to settle as the hand looks (one that takes the keyboard,
  // and the frame that goes with it, late). Both frames are as large, so
  // the content keeps its size; it stands 8 pixels higher within the late
  // one, and the compositor keeps it where it was on the screen.
  void FrameLate() {
    GtkWidget* top = GameWidgets().window;
    if (!frameLate || frameLateStyled || top == nullptr) return;
    frameLateStyled = true;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        css,
        "window.petallamp-frame decoration { box-shadow: 0 0 16px 6px rgba(0, 0, 0, 0.3); }\n"
        "window.petallamp-frame.petallamp-frame-late decoration { box-shadow: 0 8px 16px 6px rgba(0, 0, 0, 0.3); }",
        -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    GtkStyleContext* style = gtk_widget_get_style_context(top);
    gtk_style_context_add_class(style, "petallamp-frame");
    gtk_style_context_add_class(style, "petallamp-frame-late");
  }
  void SettleFrameLate() {
    if (GtkWidget* top = GameWidgets().window) {
      gtk_style_context_remove_class(gtk_widget_get_style_context(top), "petallamp-frame-late");
    }
  }
  Rect OnScreen(GtkWidget* widget) const {
    Rect r = InToplevel(widget);
    auto it = places.find(widget != nullptr ? gtk_widget_get_toplevel(widget) : nullptr);
    if (r.width > 0 && it != places.end()) {
      r.x += it->second.offset.x;
      r.y += it->second.offset.y;
    }
    return r;
  }
  // The game's client area on the screen.
  Rect Client() const { return OnScreen(GameWidgets().area); }
  POINT Centre(const Rect& r) const { return POINT{r.x + r.width / 2, r.y + r.height / 2}; }
  // A logical point (800 x 600) on the screen, wherever and however large the window is.
  POINT Logical(POINT p) const {
    const Rect c = Client();
    const Fit f = FitIn(c.width, c.height);
    return POINT{c.x + static_cast<int32_t>(f.x + p.x * f.scale), c.y + static_cast<int32_t>(f.y + p.y * f.scale)};
  }
  // As a hand does: the pointer comes to rest over the control (the game
  // has drawn a few frames with it there, however slow the machine is), then
  // presses. Clicks go in turn. A control that is gone (a step acting again
  // after its control went) is not clicked: outside the picture the pointer
  // would rest on the window's edge, where the game shows its menu bar.
  void Click(POINT logical, int holdMs, int button = 1) {
    if (logical.x < 0 || logical.y < 0) return;
    hand.push_back(HandClick{POINT{}, button, holdMs});
    hand.back().logical = logical;
  }
  void MoveHand() {
    if (hand.empty() || !desk->InputIdle() || desk->PingState().unanswered) return;
    HandClick& c = hand.front();
    if (c.phase == 0) {
      // Placed as the window is when the hand moves, not when it was asked.
      if (!GamePlaced()) return;
      c.at = Logical(c.logical);
      desk->MoveTo(c.at.x + 6, c.at.y + 4);
      desk->Pause(60);
      desk->MoveTo(c.at.x, c.at.y);
      c.phase = 1;
    } else if (c.phase == 1 && ++c.restFrames >= 3) {
      ++presses;
      given.push_back(GivenPress{c.logical, c.button, presses});
      desk->ButtonDown(c.button);
      desk->Pause(c.holdMs);
      desk->ButtonUp(c.button);
      c.phase = 2;
    } else if (c.phase == 2) {
      hand.erase(hand.begin());
    }
  }
  // The window's close button: the toolkit's own in its title bar, or the
  // compositor's at the top-right corner of the frame it draws.
  void ClickClose() {
    GtkWidget* window = GameWidgets().window;
    GtkWidget* button = nullptr;
    FindCloseButton(window, &button);
    if (button != nullptr) {
      const POINT at = Centre(OnScreen(button));
      desk->Click(at.x, at.y, 1, 60);
      return;
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gtk_widget_get_window(window), &frame);
    const Rect c = Client();
    const int title = c.y - frame.y;
    desk->Click(c.x + c.width - title / 2 - 2, frame.y + title / 2 + 2, 1, 60);
  }

  // What makes the compositor ping the game's window again while it hangs:
  // the pointer moved a pixel where the hand left it, over the window it
  // dealt with last (the one with the keyboard).
  void AskAgain() {
    static int side = 1;
    side = -side;
    desk->MoveBy(side, 0);
  }

  // ---- pictures --------------------------------------------------------------
  // Print Screen; the capture it makes is kept as `name` once written.
  // PETALLAMP_WAYLAND_LATE_CAPTURE=1: the compositor takes the key at once
  // and delivers it late, with the hand's next input (a busy compositor's
  // queue), or a second later.
  void Capture(const std::string& name) {
    pendingShots.push_back(name);
    if (lateCapture) {
      desk->LateKey("Print", 1000);
    } else {
      desk->Key("Print");
    }
  }
  bool CapturesWritten() {
    if (pendingShots.empty()) return true;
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

  // ---- evidence of a look at the screen that failed -----------------------------
  // What a look at the compositor's picture (`screen`, when taken) leaves
  // when it fails, in `name`_failed_look among the artifacts: that picture,
  // the game's own screen, what the game's window paints now and what the
  // display server holds for it, the compositor's window tree, the game's
  // device log and the state of the window, the game and its presents; and
  // a line a failed look in looks.txt. A later look that passes takes the
  // folder away (the lines stay).
  void LookFailed(const std::string& name, const std::string& screen, const std::string& why) {
    const fs::path kept = fs::path(artifacts) / (name + "_failed_look");
    std::error_code ec;
    fs::create_directories(kept, ec);
    if (fs::exists(screen)) fs::copy_file(screen, kept / "screen.png", fs::copy_options::overwrite_existing, ec);
    GameRunner::DumpFrame((kept / "game_screen.png").string());
    const platform::DesktopWidgets w = GameWidgets();
    std::ostringstream state;
    state << "look " << ++failedLooks << " at " << g_get_monotonic_time() / 1000 << " ms (real), game time "
          << (runner != nullptr ? runner->Now() : 0) << ", frame " << (runner != nullptr ? runner->FrameCount() : 0)
          << ": " << why << "\n";
    state << "  presents " << GameRunner::PresentCount() << ", the game's client size " << GameRunner::ClientSize().cx
          << "x" << GameRunner::ClientSize().cy << ", full screen " << GameFullScreen() << "\n";
    if (w.area != nullptr && gtk_widget_get_realized(w.area)) {
      const int aw = gtk_widget_get_allocated_width(w.area), ah = gtk_widget_get_allocated_height(w.area);
      // What the window paints from the picture the game presented (the
      // GL area over the drawing area included, as the GPU path shows it).
      cairo_surface_t* paints = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(aw, 1), std::max(ah, 1));
      cairo_t* cr = cairo_create(paints);
      // A window whose layout is still to come draws nothing: the toolkit
      // says so, and that is told here instead.
      std::string refused;
      const guint refusal = g_log_set_handler(
          "Gtk", G_LOG_LEVEL_CRITICAL,
          [](const gchar*, GLogLevelFlags, const gchar* message, gpointer out) {
            *static_cast<std::string*>(out) = message;
          },
          &refused);
      gtk_widget_draw(w.overlay != nullptr ? w.overlay : w.area, cr);
      g_log_remove_handler("Gtk", refusal);
      cairo_destroy(cr);
      if (refused.empty()) {
        cairo_surface_write_to_png(paints, (kept / "window_paints.png").c_str());
      } else {
        state << "  the window paints nothing now: " << refused << "\n";
      }
      cairo_surface_destroy(paints);
      // What the display server holds for the window's area (on X: the
      // server's own pixels of the window).
      int ax = 0, ay = 0;
      GdkWindow* top = gtk_widget_get_window(w.window);
      gtk_widget_translate_coordinates(w.area, w.window, 0, 0, &ax, &ay);
      if (GdkPixbuf* held = top != nullptr ? gdk_pixbuf_get_from_window(top, ax, ay, aw, ah) : nullptr) {
        gdk_pixbuf_save(held, (kept / "window_held.png").c_str(), "png", nullptr, nullptr);
        g_object_unref(held);
      } else {
        state << "  the display server gave no picture of the window\n";
      }
      int gx = 0, gy = 0, gw = 0, gh = 0;
      if (top != nullptr) gdk_window_get_geometry(top, &gx, &gy, &gw, &gh);
      GdkFrameClock* clock = top != nullptr ? gdk_window_get_frame_clock(top) : nullptr;
      state << "  the area " << aw << "x" << ah << "+" << ax << "+" << ay << " in the top level " << gw << "x" << gh
            << "+" << gx << "+" << gy << ", on the screen " << Client() << ", window state 0x" << std::hex
            << (top != nullptr ? gdk_window_get_state(top) : 0) << std::dec << ", toolkit frame "
            << (clock != nullptr ? gdk_frame_clock_get_frame_counter(clock) : -1) << "\n";
      if (w.overlay != nullptr) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(w.overlay));
        for (GList* c = children; c != nullptr; c = c->next) {
          if (!GTK_IS_GL_AREA(c->data)) continue;
          GtkWidget* gl = GTK_WIDGET(c->data);
          const GError* error = gtk_gl_area_get_error(GTK_GL_AREA(gl));
          state << "  the GL area " << gtk_widget_get_allocated_width(gl) << "x" << gtk_widget_get_allocated_height(gl)
                << (gtk_widget_get_visible(gl) ? ", shown" : ", hidden")
                << (gtk_widget_get_realized(gl) ? ", realised" : ", not realised")
                << (error != nullptr ? std::string(", error: ") + error->message : std::string()) << "\n";
        }
        g_list_free(children);
      }
    } else {
      state << "  the game's window is not realised\n";
    }
    for (const wldesk::LaidOut& l : desk->Windows(getpid())) {
      state << "  laid out: \"" << l.title << "\" " << l.width << "x" << l.height << "+" << l.x << "+" << l.y
            << (l.fullscreen ? " full screen" : "") << (l.floating ? " floating" : "") << (l.focused ? " focused" : "")
            << "\n";
    }
    std::ofstream(kept / "tree.json") << desk->Tree();
    std::ofstream(kept / "state.txt") << state.str();
    std::ofstream(fs::path(artifacts) / "looks.txt", std::ios::app) << name << " " << state.str();
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->path().filename() == "device.log") {
        fs::copy_file(it->path(), kept / "device.log", fs::copy_options::overwrite_existing, ec);
        break;
      }
    }
  }
  void LookPassed(const std::string& name) {
    std::error_code ec;
    fs::remove_all(fs::path(artifacts) / (name + "_failed_look"), ec);
  }

  // Runs the game through `steps`, each with a liveness limit of its own, and
  // checks that all were taken, the window's close ended the game, every
  // capture asked for was written and standard error held nothing but the
  // sound notice.
  void Play(std::vector<Step> steps) {
    game_runner::Options options;
    options.workDir = dir;
    options.desktop = true;
    options.frameMs = 48;
    options.timeLimitMs = 0;
    test_support::StderrCapture errors;
    const size_t compositorSaid = desk->CompositorLog().size();
    runner = std::make_unique<GameRunner>(options);
    GameRunner& run = *runner;
    size_t next = 0;
    bool stopped = false;
    int32_t notBefore = 0;
    auto patience = std::make_unique<test_support::Patience>(120000);
    // The compositor gives up on a ping the game's window does not answer
    // in time (a sanitizer build on a busy machine may be that slow), and
    // may drop input to the window until it answers a later one, which the
    // next click brings; and input may be lost without a ping missed. As a
    // player would: no input while the game has not answered at all; a step
    // whose effect has not come acts again (and again) once the game has
    // answered, its input has all gone and the game has run a while since
    // (events come in order: the game has read all it was sent before it
    // answered): soon when a ping was missed since it acted, later when none
    // was; once for each ping missed, once for each while without one.
    // Having pressed again, the hand takes the effect of any of its presses.
    // A player's patience runs on the real clock (scaled by the suite's
    // factor): under load the runner's virtual clock may pass minutes of
    // game time in a second.
    using RealClock = std::chrono::steady_clock;
    const auto realMs = [](int64_t ms) { return std::chrono::milliseconds(test_support::PatienceMs(ms)); };
    const auto kEffect = realMs(2000);
    const auto kBack = realMs(10000);
    const auto kAgain = realMs(20000);
    constexpr int32_t kAgainFrames = 60;  // and the game ran this many frames since
    constexpr int kMaxBacks = 3;
    constexpr int kMaxAgains = 3;
    int backs = 0;
    int agains = 0;                    // the last step acted again without a ping missed
    size_t awaited = 0;                // the step whose readiness the hand waits for (after `next` once it stepped back)
    size_t missedAt = 0;               // pings missed, as they count against it, when the last step acted (or again)
    RealClock::time_point actedAt;     // when it acted (or acted again)
    int32_t actedFrame = 0;            // the game's frame then
    RealClock::time_point answeredAt;  // when the game was first seen answering again, idle
    bool answered = false;
    auto trace = [&](int32_t now, const std::string& what) {
      run.Record("step", what);
      // Each step as it is taken, to a file when asked: a run that hangs
      // shows no record.
      if (const char* file = std::getenv("PETALLAMP_WAYLAND_STEPS")) {
        if (FILE* f = std::fopen(file, "a")) {
          std::fprintf(f, "%d %lld %s\n", now, static_cast<long long>(g_get_monotonic_time() / 1000), what.c_str());
          std::fclose(f);
        }
      }
    };
    // PETALLAMP_WAYLAND_HANG names a step: the game then stops answering as
    // the hand presses for it, until the compositor has given up a ping.
    // PETALLAMP_WAYLAND_HANG_ANSWERED=1: only once the press has gone and
    // every ping the compositor sent has been answered, so that none is left
    // to time out (as when the game answers one just before it hangs, and
    // the press, coming while that one was out, brought none of its own).
    // PETALLAMP_WAYLAND_HANG_LATE=1: only once the step after it has acted
    // too (its effect came before the hang, as on a crowded machine) and
    // the window that step looks for holds the keyboard.
    const char* hangAt = std::getenv("PETALLAMP_WAYLAND_HANG");
    const bool hangAnswered = std::getenv("PETALLAMP_WAYLAND_HANG_ANSWERED") != nullptr;
    const bool hangLate = std::getenv("PETALLAMP_WAYLAND_HANG_LATE") != nullptr;
    bool hung = false;
    bool hangPending = false;
    size_t hangStep = 0;
    size_t missedBeforeHang = 0;  // pings given up on when the hang began
    size_t sentByHangEnd = 0;     // pings sent when it ended
    // The pings missed that count against a step: the hang is the leg's own
    // doing, and the pings it made the compositor give up (sent before it
    // ended, given up since it began) count against the step it hung on
    // alone, whose press they may have cost.
    auto missedAgainst = [&](size_t step, const wldesk::WaylandDesktop::Pings& p) {
      if (!hung || step == hangStep) return p.missed;
      const size_t upToHangEnd = static_cast<size_t>(
          std::count_if(p.missedSent.begin(), p.missedSent.end(), [&](size_t sent) { return sent <= sentByHangEnd; }));
      return p.missed - (upToHangEnd - missedBeforeHang);
    };
    size_t sentAtPress = 0;
    RealClock::time_point pressedAt;
    size_t progressSeen = 0;
    run.OnFrame([&] {
      // A step that plays pages is alive while pages come, and the game's
      // start while its logo and title come: the limit counts from the last
      // one (a sanitizer build on a crowded machine draws slowly).
      if (const size_t seen = Count("page") + Count("logo") + Count("title"); seen != progressSeen) {
        progressSeen = seen;
        patience = std::make_unique<test_support::Patience>(120000);
      }
      if (everyFrame) everyFrame();
      const size_t pressesBefore = presses;
      MoveHand();
      if (hangAt != nullptr && !hung && !hangPending && presses > pressesBefore && next > 0 &&
          steps[next - 1].what == hangAt) {
        hangPending = true;
        hangStep = next - 1;
        sentAtPress = desk->PingState().sent;
        pressedAt = RealClock::now();
      }
      if (hangPending) {
        const wldesk::WaylandDesktop::Pings at = desk->PingState();
        // With the press's own ping answered, when it brings one: a few
        // seconds are enough for it to be sent when it does.
        hung = (!hangLate || (next > hangStep + 1 && locating != nullptr && gtk_widget_get_window(locating) != nullptr &&
                              gtk_window_is_active(GTK_WINDOW(locating)))) &&
               (!hangAnswered || (desk->InputIdle() && at.outstanding == 0 &&
                                  (at.sent > sentAtPress || RealClock::now() - pressedAt >= realMs(3000))));
        hangPending = !hung;
        if (hung) {
          // Hung until the compositor gives up a ping sent since: the one it
          // sends as the press reaches it, when it does. It sends none while
          // one is out, so one answered just before the hang and the press
          // coming while it was out leave nothing to time out: the hand asks
          // again every few seconds, as a player waiting for a window does.
          const wldesk::WaylandDesktop::Pings before = desk->PingState();
          missedBeforeHang = before.missed;
          const RealClock::time_point began = RealClock::now();
          RealClock::time_point asked = began;
          int asks = 0;
          const bool missed = test_support::WaitUntil(
              [&] { return desk->InputIdle() && desk->PingState().lastMissed > before.sent; },
              [&] {
                if (desk->InputIdle() && RealClock::now() - asked >= realMs(3000)) {
                  AskAgain();
                  asked = RealClock::now();
                  ++asks;
                }
                g_usleep(20000);
              },
              120000);
          const wldesk::WaylandDesktop::Pings after = desk->PingState();
          sentByHangEnd = after.sent;
          // Nor does the time it took count: not as the last step's while
          // without effect, nor against the leg's patience.
          actedAt += RealClock::now() - began;
          patience = std::make_unique<test_support::Patience>(120000);
          EXPECT_TRUE(missed) << "the compositor gave up no ping sent while the game did not answer (the press "
                              << (desk->InputIdle() ? "sent" : "not sent") << ", " << after.sent - before.sent
                              << " ping(s) sent since, asked again " << asks << " time(s))";
          trace(run.Now(), "hung until a ping was missed (asked again " + std::to_string(asks) + " time(s))");
        }
      }
      const int32_t now = run.Now();
      const RealClock::time_point real = RealClock::now();
      const wldesk::WaylandDesktop::Pings pings = desk->PingState();
      // A capture asked for is the effect of its step: the game reads the
      // key in a later frame and writes the picture on its writer thread,
      // and the next step's input (a close above all) must not overtake it.
      const bool looked = next < steps.size() && now >= notBefore && !pings.unanswered && CapturesWritten();
      bool ready = false;
      if (looked && awaited > next && steps[awaited].ready()) {
        // The effect of an earlier press came after the hand stepped back.
        trace(now, steps[awaited].what + " seen");
        next = awaited;
        ready = true;
      } else if (looked) {
        ready = steps[next].ready();
      }
      // The last step's effect is the next one being ready (the game's end
      // after the last); it may act again once the game answers and is idle.
      const bool mayAgain = next > 0 && !steps[next - 1].once && !pings.unanswered && Idle() &&
                            (next == steps.size() || looked);
      if (ready) {
        Step& step = steps[next++];
        trace(now, step.what);
        notBefore = now + step.holdMs;
        awaited = std::max(awaited, next);
        missedAt = missedAgainst(next - 1, pings);
        actedAt = real;
        actedFrame = run.FrameCount();
        answered = false;
        agains = 0;
        step.act();
        patience = std::make_unique<test_support::Patience>(120000);
      } else if (next > 0 && next < steps.size() && steps[next].back > 0 && backs < kMaxBacks && looked &&
                 Idle() && real - actedAt >= kBack) {
        ++backs;
        trace(now, steps[next].what + " not seen: from " + steps[next - steps[next].back].what + " again");
        awaited = std::max(awaited, next);
        next -= steps[next].back;
        missedAt = next > 0 ? missedAgainst(next - 1, pings) : pings.missed;
        actedAt = real;
        actedFrame = run.FrameCount();
        answered = false;
        patience = std::make_unique<test_support::Patience>(120000);
      } else if (next > 0 && missedAgainst(next - 1, pings) > missedAt && !steps[next - 1].once) {
        if (!mayAgain) {
          answered = false;
        } else if (!answered) {
          answered = true;
          answeredAt = real;
        } else if (real - answeredAt >= kEffect && real - actedAt >= kEffect) {
          trace(now, steps[next - 1].what + " (again: a ping was missed)");
          missedAt = missedAgainst(next - 1, pings);
          actedAt = real;
          actedFrame = run.FrameCount();
          answered = false;
          steps[next - 1].act();
        }
      } else if (mayAgain && !steps[next - 1].againOnlyOnMissedPing && agains < kMaxAgains &&
                 real - actedAt >= kAgain &&
                 run.FrameCount() - actedFrame >= kAgainFrames) {
        // No ping missed, and still no effect: the input may have been lost
        // all the same.
        ++agains;
        trace(now, steps[next - 1].what + " (again: no effect)");
        actedAt = real;
        actedFrame = run.FrameCount();
        steps[next - 1].act();
      }
      if (!stopped && patience->Over()) {
        stopped = true;
        run.Record("limit", (next < steps.size() ? steps[next].what : "the close") +
                                (pendingShots.empty() ? "" : ", the capture \"" + pendingShots.front() + "\" awaited") +
                                "; " + HandState());
        GLibGetApp()->RequestQuit(0);
      }
      // And with late captures, the game's frame does not go on while input
      // goes out (but a late key waiting), nor a while after (a busy
      // machine's frame): what comes together is read in one pump.
      if (lateCapture && !desk->InputIdle()) {
        test_support::WaitUntil([&] { return desk->InputIdle(); }, [] { g_usleep(5000); }, 60000);
        g_usleep(200000);
      }
    });
    EXPECT_EQ(run.Run(), 0);
    const std::string record = run.EventRecord();
    EXPECT_EQ(next, steps.size()) << "stopped before: " << (next < steps.size() ? steps[next].what : "") << "\n"
                                  << record;
    EXPECT_EQ(Count("limit"), 0u) << "the window's close ends the game\n" << record;
    EXPECT_EQ(desk->InputErrors(), "");
    // Each capture was awaited before the next step: all are there.
    EXPECT_TRUE(CapturesWritten()) << pendingShots.size() << " capture(s) by Print Screen not written";
    std::stringstream lines(errors.Text());
    std::string line;
    while (std::getline(lines, line)) {
      if (line.empty() || line.rfind("audio: ", 0) == 0) continue;
      ADD_FAILURE() << "on standard error: " << line;
    }
    // Nor did the game's requests trouble the compositor (a window asked to
    // come forward over and over leaves it reporting failed checks, and
    // then it falls).
    const std::string said = desk->CompositorLog().substr(std::min(compositorSaid, desk->CompositorLog().size()));
    if (FILE* f = std::fopen((artifacts + "/compositor.log").c_str(), "w")) {
      std::fwrite(said.data(), 1, said.size(), f);
      std::fclose(f);
    }
    std::stringstream compositorLines(said);
    while (std::getline(compositorLines, line)) {
      // Except the compositor's question whether a program that answered
      // none of its pings for a while hangs: it has no dialog for that
      // headless, and a sanitizer build on a busy machine may be that slow.
      if (line.find("meta_close_dialog_") != std::string::npos) continue;
      if (line.find("CRITICAL") != std::string::npos || line.find("Fatal") != std::string::npos) {
        ADD_FAILURE() << "the compositor: " << line;
      }
      // Nor did it take the game for a faulty client (a window asked to
      // come forward with no time of the player's input).
      if (line.find("Buggy client") != std::string::npos) ADD_FAILURE() << "the compositor: " << line;
    }
  }

  // The first steps of every run: the window shown on the title, found on
  // the screen, and its picture taken.
  std::vector<Step> TitleShown() {
    return {
        // Looked for once it has the keyboard (and the frame that goes with it).
        {"window",
         [&] {
           FrameLate();
           return InToplevel(GameWidgets().area).width > 0 && GameRunner::TitleButtonCentre(4).x >= 0 &&
                  gtk_window_is_active(GTK_WINDOW(GameWidgets().window));
         },
         [&] {
           // The window takes the middle of the screen, wherever the compositor put it.
           Locate(GameWidgets().window, POINT{desk->Width() / 2, desk->Height() / 2});
         },
         0, true},
        // The game takes no input until it has had the keyboard a while.
        {"window found", [&] {
           auto* app = dynamic_cast<GLibApp*>(GLibGetApp());
           return Located() && PlaceKnown(GameWidgets().window) && app != nullptr && app->IsActive();
         },
         [&] {
           windowed = Client();
           EXPECT_EQ(windowed.width, 800);
           EXPECT_EQ(windowed.height, 600);
           EXPECT_GE(windowed.x, 0) << windowed;
           EXPECT_GE(windowed.y, 0) << windowed;
           Capture("title");
         },
         300, true},
    };
  }
  Step Close() {
    return {"close", [&] { return Idle() && GamePlaced(); }, [&] { ClickClose(); }, 0};
  }

  struct HandClick {
    POINT at;
    int button = 1;
    int holdMs = 0;
    int phase = 0;
    int restFrames = 0;
    POINT logical{-1, -1};  // the point aimed at on the game's screen
  };
  std::vector<HandClick> hand;
  size_t presses = 0;
  // Times the game's window got the keyboard, once watched.
  size_t gameKeyboardTaken = 0;
  size_t gameKeyboardBefore = 0;
  bool gameKeyboardWatched = false;
  void WatchGameKeyboard() {
    if (gameKeyboardWatched) return;
    gameKeyboardWatched = true;
    g_signal_connect(GameWidgets().window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer taken) {
                       ++*static_cast<size_t*>(taken);
                       return FALSE;
                     }),
                     &gameKeyboardTaken);
  }
  static bool OnX11() { return GDK_IS_X11_DISPLAY(gdk_display_get_default()); }
  // The presses the hand gave that the game has not been seen reading, in
  // order: a busy game may read one after the hand has given the next.
  struct GivenPress {
    POINT at;  // on the game's screen
    int button = 1;
    size_t press = 0;
  };
  std::deque<GivenPress> given;
  // Run before each of the game's frames, when set.
  std::function<void()> everyFrame;
  wldesk::WaylandDesktop* desk = nullptr;
  std::string artifacts;
  std::string dir;
  std::unique_ptr<GameRunner> runner;
  std::vector<std::string> pendingShots;
  const bool lateCapture = std::getenv("PETALLAMP_WAYLAND_LATE_CAPTURE") != nullptr;
  size_t shotsTaken = 0;
  Rect windowed;
  GtkWidget* locating = nullptr;
  POINT locateAt{};
  bool located = false;
  bool offRead = false;
  POINT offAt{};
  POINT movedFrom{};
  bool movedFromOver = false;
  int offSide = -3;
  std::chrono::steady_clock::time_point locateMoved;
  std::chrono::steady_clock::duration locatePatience{};
  std::chrono::steady_clock::time_point locateBegan;
  const int slowSearchMs = [] {
    const char* ms = std::getenv("PETALLAMP_WAYLAND_SLOW_SEARCH_MS");
    return ms != nullptr ? std::atoi(ms) : 0;
  }();
  struct Place {
    POINT offset;       // from the top level's coordinates to the screen's
    std::string state;  // the window's PlaceState when found
  };
  std::map<GtkWidget*, Place> places;
  // The first of the two readings a place needs.
  bool firstRead = false;
  bool movedAgain = false;
  POINT firstOffset{};
  std::string firstState;
  std::chrono::steady_clock::time_point firstReadAt;
  const std::chrono::steady_clock::duration settleWait = std::chrono::milliseconds(test_support::PatienceMs(500));
  const bool frameLate = std::getenv("PETALLAMP_WAYLAND_FRAME_LATE") != nullptr;
  bool frameLateStyled = false;
  int failedLooks = 0;
};

// The title by mouse (設定, a click on the game's window beside the
// toolkit's sheet, which keeps the keyboard, then its Cancel) and by keys
// (up to the first button, Return), the first page, and the window's close.
TEST_F(WaylandHand, TitleByMouseAndKeys) {
  Rect cancelAt;
  int cancelLooks = 0;
  GtkWidget* sheet = nullptr;
  bool sheetChecked = false;
  // The sheet's Cancel at the same place in three looks in a row (a new
  // window is placed and sized in steps).
  auto cancelSettled = [&] {
    const Rect r = InToplevel(test_support::SheetCancelButton());
    const bool same = r.width > 0 && r == cancelAt;
    cancelAt = r;
    cancelLooks = same ? cancelLooks + 1 : 0;
    return cancelLooks >= 3;
  };
  std::vector<Step> steps = TitleShown();
  const std::vector<Step> more = {
      // Clicked again (a ping missed) only while no sheet has come: a click on
      // the title as the sheet comes would keep the keyboard from it.
      {"settings", [] { return true; },
       [&] {
         if (test_support::SheetCancelButton() == nullptr) Click(GameRunner::TitleButtonCentre(4), 100);  // 設定
       },
       0},
      {"settings sheet", cancelSettled,
       [&] {
         // A dialog stands over the middle of the window it belongs to.
         sheet = gtk_widget_get_toplevel(test_support::SheetCancelButton());
         Locate(sheet, Centre(windowed));
       },
       0, true},
      {"settings sheet found", [&] { return Located(); },
       [&] {
         if (test_support::SheetCancelButton() == nullptr) return;
         if (!sheetChecked) {
           sheetChecked = true;
           EXPECT_TRUE(gtk_window_is_active(GTK_WINDOW(sheet)))
               << "the sheet that shows has the keyboard\n" << runner->EventRecord();
         }
         WatchGameKeyboard();
         gameKeyboardBefore = gameKeyboardTaken;
         Click(POINT{12, 12}, 100);  // the game's window beside the sheet
       },
       0},
      // A compositor not told that the sheet is modal (XWayland) gives the
      // keyboard to the game's window clicked; the game, which takes no
      // input while the sheet is up, hands it on to the sheet.
      {"sheet keeps the keyboard",
       [&] {
         return Idle() && test_support::SheetCancelButton() != nullptr &&
                (!OnX11() || gameKeyboardTaken > gameKeyboardBefore) && gtk_window_is_active(GTK_WINDOW(sheet)) &&
                !gtk_window_is_active(GTK_WINDOW(GameWidgets().window)) && Placed(sheet, Centre(windowed));
       },
       [&] {
         // Acting again (the click lost), only while the sheet is there.
         GtkWidget* cancel = test_support::SheetCancelButton();
         if (cancel == nullptr) return;
         const POINT at = Centre(OnScreen(cancel));
         desk->Click(at.x, at.y, 1, 100);
       },
       0},
      // A sheet the compositor placed again after the hand found it takes
      // the click elsewhere: found again, it is clicked again.
      {"settings cancelled", [&] { return test_support::SheetCancelButton() == nullptr && Count("settings", "cancel") == 1; },
       [] {}, 1000, false, 3},
      {"title by keys", [&] { return Idle() && GameRunner::TitleButtonCentre(0).x >= 0; },
       [&] {
         desk->Key("Up");
         desk->Pause(300);
         desk->Key("Return");
       },
       0},
      {"first page", [&] { return Idle() && Count("play") == 1 && Count("page") > 0; }, [] {}, 0},
      Close(),
  };
  steps.insert(steps.end(), more.begin(), more.end());
  Play(std::move(steps));
}

// A new game by a click, pages by click and by Return, the backlog by the
// wheel, the system menu by right click, full screen and back by Alt+Enter,
// and the window's close. With the toolkit's Wayland backend, whose windows
// cannot learn their place, the settings keep the window place they had.
TEST_F(WaylandHand, PagesAndScreens) {
  const fs::path config = fs::path(dir) / "config.cfg";
  SetConfigValue(config, "pos", "96,48");
  const char* backend = std::getenv("GDK_BACKEND");
  const bool native = backend != nullptr && std::string(backend) == "wayland";
  size_t pages = 0;
  int32_t nextClick = 0;
  const POINT kStage{700, 150};  // a click here only moves the text on
  auto newPage = [this, &pages] { return Count("page") > pages; };
  // The page's text is all shown: the next key or click moves on (one
  // while it is being written only shows the rest).
  auto pageWritten = [] {
    AVG_TextWindow* tw = GameRunner::MessageWindow();
    return tw != nullptr && !tw->IsCommandRunning() && GameRunner::SceneSettled();
  };
  auto menuOpen = [] { return GameRunner::SystemMenuItemCentre(6).x >= 0; };
  auto noMenu = [] { return GameRunner::SystemMenu() == nullptr; };
  std::vector<Step> steps = TitleShown();
  const std::vector<Step> more = {
      {"new game", [] { return GameRunner::TitleButtonCentre(0).x >= 0; },
       [&] { Click(GameRunner::TitleButtonCentre(0), 100); }, 0},  // はじめから
      {"page by click", [&] { return Idle() && Count("play") == 1 && Count("page") > 0; },
       [&] {
         // The first click shows the rest of the text, the second moves on.
         pages = Count("page");
         Click(kStage, 100);
         Click(kStage, 100);
       },
       0},
      {"page advanced", [&] { return Idle() && newPage(); }, [] {}, 300},
      {"pages to the name prompt",
       [&] {
         if (GameRunner::NamePromptButtonCentre(2).x >= 0) return true;
         if (Idle() && runner->Now() >= nextClick) {
           Click(kStage, 60);
           nextClick = runner->Now() + 700;
         }
         return false;
       },
       [&] { Click(GameRunner::NamePromptButtonCentre(2), 100); }, 0},  // the default name
      {"the name taken", [&] { return Count("name_prompt") == 2 && GameRunner::NamePromptButtonCentre(0).x >= 0; },
       [&] {
         pages = Count("page");
         Click(GameRunner::NamePromptButtonCentre(0), 60);
       },
       0},
      {"page after the name", [&] { return newPage(); }, [] {}, 300},
      {"page by Return", [&] { return Idle() && pageWritten(); },
       [&] {
         pages = Count("page");
         desk->Key("Return");
       },
       0},
      {"page advanced by Return", [&] { return Idle() && newPage(); }, [] {}, 300},
      {"wheel", [&] { return Idle() && pageWritten() && GamePlaced(); },
       [&] {
         const POINT at = Logical(POINT{400, 300});
         desk->MoveTo(at.x, at.y);
         desk->Pause(100);
         desk->Wheel(1);
       },
       0},
      {"backlog by the wheel",
       [&] { return Count("backlog", "open") == 1 && GameRunner::Backlog() != nullptr && GameRunner::SceneSettled(); },
       [] {}, 1000},
      {"backlog shown", [] { return true; }, [&] { Capture("backlog"); }, 0, true},
      {"backlog closing", [&] { return Idle(); }, [&] { desk->Key("Escape"); }, 0},
      {"backlog closed", [] { return GameRunner::Backlog() == nullptr; }, [] {}, 800},
      {"right click", [&] { return Idle(); }, [&] { Click(POINT{300, 200}, 60, 3); }, 0},
      {"system menu", menuOpen, [&] { Capture("system_menu"); }, 0, true},
      {"system menu closing", [&] { return Idle(); }, [&] { Click(POINT{300, 200}, 60, 3); }, 0},
      {"system menu closed", noMenu, [] {}, 800},
      {"full screen", [&] { return Idle(); }, [&] { desk->Key("Alt+Return"); }, 0},
      {"full screen shown",
       [&] {
         const Rect c = InToplevel(GameWidgets().area);
         GdkWindow* top = gtk_widget_get_window(GameWidgets().window);
         return c.width == desk->Width() && c.height == desk->Height() &&
                (gdk_window_get_state(top) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
       },
       [] {}, 1000},
      {"full screen captured", [] { return true; }, [&] { Capture("fullscreen"); }, 0, true},
      // Held longer than a key takes to repeat where keys repeat: the
      // session's do not, so that a hold a busy compositor stretches does
      // not toggle twice.
      {"full screen left", [&] { return Idle(); }, [&] { desk->Key("Alt+Return", 700); }, 0},
      {"windowed again",
       [&] {
         const Rect c = InToplevel(GameWidgets().area);
         return Idle() && c.width == 800 && c.height == 600;
       },
       [&] { Locate(GameWidgets().window, Centre(windowed)); }, 1000, true},
      {"windowed found", [&] { return Located(); },
       [&] {
         EXPECT_EQ(Client(), windowed) << "the window comes back where it stood";
         Capture("windowed");
       },
       0, true},
      Close(),
  };
  steps.insert(steps.end(), more.begin(), more.end());
  Play(std::move(steps));
  if (native) {
    EXPECT_EQ(ConfigValue(config, "pos"), "96,48") << "a window place the display cannot tell is not saved";
  }
}

// Whether the game shows its menu bar (full screen, the pointer at the top).
bool MenuBarShown() {
  auto* app = dynamic_cast<GLibApp*>(GLibGetApp());
  GLibMenubar* bar = app != nullptr && app->GetWindow() != nullptr ? app->GetWindow()->GetMenubar() : nullptr;
  return bar != nullptr && bar->IsVisible();
}

// Alt+Enter, fifty times, each press awaited before the next: the game and
// the compositor alternate between full screen and the window, the window
// back at its size each time. In every other full screen the pointer rests
// at the top of the screen, where the game shows its menu bar, as Alt+Enter
// leaves it (through XWayland the window comes back at the top of the
// screen, under the pointer, and the bar shows over it again); in the
// others, on the toolkit's Wayland backend, the keyboard is unplugged and
// plugged in again: the window loses the keyboard for a while, not its
// place as the active one, and stays full screen. (Through XWayland the
// game's window keeps the display server's focus meanwhile, and the server
// may drop the first keys that come with the new keyboard.) A press whose
// effect does not come is the game's to answer for: the hand presses again
// only where the compositor gave up a ping (and may have dropped the key).
TEST_F(WaylandHand, FullScreenToggles) {
  constexpr int kPresses = 50;
  std::vector<Step> steps = TitleShown();
  // What the game and the compositor hold, as last seen.
  std::string seen;
  auto screenIs = [this, &seen](bool full) {
    const Rect c = InToplevel(GameWidgets().area);
    GdkWindow* top = gtk_widget_get_window(GameWidgets().window);
    const int state = top != nullptr ? gdk_window_get_state(top) : 0;
    const bool compositorFull = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    const int width = top != nullptr ? gdk_window_get_width(top) : 0;
    const int height = top != nullptr ? gdk_window_get_height(top) : 0;
    // Full screen: the window covers the screen (the menu bar may take the
    // top of it); the window: the area at its size.
    const bool sized = full ? width == desk->Width() && height == desk->Height() : c.width == 800 && c.height == 600;
    std::ostringstream now;
    now << "the game " << (GameFullScreen() ? "full screen" : "windowed") << ", the compositor "
        << (compositorFull ? "full screen" : "windowed") << " (state 0x" << std::hex << state << std::dec
        << "), the window " << width << "x" << height << ", the area " << c;
    seen = now.str();
    return Idle() && GameFullScreen() == full && compositorFull == full && sized;
  };
  const char* backend = std::getenv("GDK_BACKEND");
  const bool native = backend != nullptr && std::string(backend) == "wayland";
  size_t keyboardBefore = 0;
  for (int press = 1; press <= kPresses; ++press) {
    const bool full = press % 2 == 1;
    const bool pointerAtTop = press % 4 == 1;  // in the full screen this press brings
    const bool leavesTop = press % 4 == 2;  // leaves that full screen with the pointer there
    const bool replug = press % 4 == 3 && native;  // the keyboard unplugged in that full screen
    const std::string n = " " + std::to_string(press);
    Step key{"Alt+Enter" + n,
             [screenIs, full] {
               return screenIs(!full) && gtk_window_is_active(GTK_WINDOW(GameWidgets().window));
             },
             [this, leavesTop] {
               desk->Key("Alt+Return");
               // Then away from the top, where the menu bar would show over
               // a window that stands at the top of the screen.
               if (leavesTop) {
                 desk->Pause(500);
                 desk->MoveTo(desk->Width() / 2, desk->Height() / 2);
               }
             },
             0};
    key.againOnlyOnMissedPing = true;
    steps.push_back(std::move(key));
    steps.push_back({(full ? "full screen" : "windowed") + n,
                     [screenIs, full] { return screenIs(full) && (full || !MenuBarShown()); },
                     [this, pointerAtTop] {
                       if (pointerAtTop) desk->MoveTo(desk->Width() / 2, 0);
                     },
                     300});
    if (pointerAtTop) steps.push_back({"menu bar" + n, [] { return MenuBarShown(); }, [] {}, 300});
    if (replug) {
      steps.push_back({"keyboard unplugged" + n, [this] { return Idle(); },
                       [this, &keyboardBefore] {
                         WatchGameKeyboard();
                         keyboardBefore = gameKeyboardTaken;
                         desk->ReplugKeyboard();
                       },
                       0});
      steps.push_back({"keyboard back" + n,
                       [this, &keyboardBefore] {
                         return Idle() && gameKeyboardTaken > keyboardBefore &&
                                gtk_window_is_active(GTK_WINDOW(GameWidgets().window));
                       },
                       [] {}, 300});
    }
  }
  steps.push_back(Close());
  Play(std::move(steps));
  EXPECT_EQ(ConfigValue(fs::path(dir) / "config.cfg", "screen"), "window") << "an even count of presses";
  if (HasFailure()) std::cout << "last seen: " << seen << "\n";
}

// The text window's MENU button while it shows and takes a click.
POINT MenuButtonCentre() {
  return GameRunner::ControlCentre([](GLibJob* job) -> GLibUISprite* {
    auto* b = dynamic_cast<AVG_TextWindowMenuBtn*>(job);
    return b != nullptr && b->GetIndex() == AVG_TextWindowMenuBtn::kSystemMenu ? b : nullptr;
  });
}

// The tab of a page of the settings sheet while the sheet shows.
GtkWidget* SheetTab(int page) {
  GtkWidget* cancel = test_support::SheetCancelButton();
  GtkWidget* notebook = cancel != nullptr ? test_support::FindNotebook(gtk_widget_get_toplevel(cancel)) : nullptr;
  if (notebook == nullptr || page >= gtk_notebook_get_n_pages(GTK_NOTEBOOK(notebook))) return nullptr;
  return gtk_notebook_get_tab_label(GTK_NOTEBOOK(notebook), gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), page));
}

int SheetPage() {
  GtkWidget* cancel = test_support::SheetCancelButton();
  GtkWidget* notebook = cancel != nullptr ? test_support::FindNotebook(gtk_widget_get_toplevel(cancel)) : nullptr;
  return notebook != nullptr ? gtk_notebook_get_current_page(GTK_NOTEBOOK(notebook)) : -1;
}

// A control of the name dialog while it shows.
GtkWidget* NameDialogItem(int32_t id) {
  const HWND dialog = GetNameEntryDialog();
  GtkWidget* item = dialog != 0 ? platform::DesktopDialogItemWidget(platform::GetDialogItem(dialog, id)) : nullptr;
  return item != nullptr && gtk_widget_get_mapped(item) ? item : nullptr;
}

// On every backend the game reads a click where it was given. The hand
// clicks controls at known places, in the game (設定, the name question's
// buttons, the text window's MENU, the system menu's close, the stage) and
// in the toolkit's windows (a tab of the settings sheet and its Cancel, the
// name dialog's Cancel): each does what its control does, and the game reads
// every press at the place aimed at. The settings sheet and the name dialog
// open over the game's window and keep it as their owner. With the
// toolkit's Wayland backend, whose windows cannot learn their place, the
// settings keep the window place they had. Over a hundred clicks in two
// scenarios, each an entry of its own that fits its limit on a crowded
// machine: on the title and the settings sheet, and in play.
class WaylandClicks : public WaylandHand {
 protected:
  void SetUp() override {
    WaylandHand::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetConfigValue(Config(), "pos", "96,48");
    everyFrame = [this] { ReadPresses(); };
  }

  fs::path Config() const { return fs::path(dir) / "config.cfg"; }

  // Every press the game reads is matched with one the hand gave.
  void ReadPresses() {
    auto* app = dynamic_cast<GLibApp*>(GLibGetApp());
    IGMouse* mouse = app != nullptr ? app->GetMouse() : nullptr;
    if (mouse == nullptr) return;
    for (int index : {0, 1}) {
      if ((mouse->GetButtonState(index) & GLIB_MOUSE_DOWN) == 0) continue;
      const POINT read = GameRunner::PointerAt();
      // The press read is the first given and not yet read that it matches;
      // those before it were lost (presses come in order).
      const auto match = std::find_if(given.begin(), given.end(), [&](const GivenPress& g) {
        return (g.button == 3 ? 1 : 0) == index && std::abs(read.x - g.at.x) <= 2 && std::abs(read.y - g.at.y) <= 2;
      });
      if (match != given.end()) {
        given.erase(given.begin(), match + 1);
        continue;
      }
      std::ostringstream line;
      line << runner->Now() << ": a press of button " << index << " read at " << read.x << "," << read.y
           << " at click " << aimed << ", the client area " << Client() << ", the presses given and not read:";
      for (const GivenPress& g : given) line << " " << g.at.x << "," << g.at.y << " (press " << g.press << ")";
      misread.push_back(line.str());
    }
  }

  // A click at a known place of the game's screen.
  void Aim(POINT logical, int holdMs = 80, int button = 1) {
    if (logical.x < 0 || logical.y < 0) return;
    ++aimed;
    Click(logical, holdMs, button);
  }

  // A toolkit widget clicked as a hand clicks it: the pointer put on its
  // middle, where the hand found its window, and the press given once the
  // toolkit reads the pointer over the widget. Where that reading does not
  // come in a while of the real clock (twice as long each time), the window
  // may have been placed again meanwhile: it is found again (over the
  // game's middle) and the pointer put on the widget anew.
  std::vector<Step> WidgetClick(const std::string& what, std::function<GtkWidget*()> widget) {
    struct Pointing {
      std::chrono::steady_clock::time_point pointed;
      std::chrono::steady_clock::duration patience = std::chrono::milliseconds(test_support::PatienceMs(3000));
      bool relocating = false;
    };
    auto state = std::make_shared<Pointing>();
    auto pointAt = [this, widget, state] {
      const POINT at = Centre(OnScreen(widget()));
      state->pointed = std::chrono::steady_clock::now();
      desk->MoveTo(at.x, at.y);
    };
    return std::vector<Step>{
        {what,
         [this, widget] {
           return Idle() && widget() != nullptr && Placed(gtk_widget_get_toplevel(widget()), Centre(windowed));
         },
         [state, pointAt] {
           *state = Pointing{};
           pointAt();
         },
         0, true},
        {what + " pointed at",
         [this, what, widget, state, pointAt] {
           GtkWidget* w = widget();
           if (!Idle() || w == nullptr) return false;
           GtkWidget* top = gtk_widget_get_toplevel(w);
           // Found anew when its state changed, or when the pointer is not
           // read over the widget in a while.
           if (state->relocating || !PlaceKnown(top)) {
             state->relocating = true;
             if (!Placed(top, Centre(windowed))) return false;
             state->relocating = false;
             pointAt();
             return false;
           }
           POINT in{};
           const Rect r = InToplevel(w);
           if (PointerIn(&in) == gtk_widget_get_window(top) && in.x >= r.x && in.x < r.x + r.width && in.y >= r.y &&
               in.y < r.y + r.height) {
             return true;
           }
           if (std::chrono::steady_clock::now() - state->pointed >= state->patience) {
             state->patience *= 2;
             state->relocating = true;
             runner->Record("step", what + ": the window placed again, found again");
             places.erase(top);
           }
           return false;
         },
         [this] {
           ++aimed;
           desk->ButtonDown(1);
           desk->Pause(80);
           desk->ButtonUp(1);
         },
         0}};
  }

  // A widget at the same place in three looks in a row (a new window is
  // placed and sized in steps).
  struct Settle {
    Rect last;
    int looks = 0;
  };
  static bool Settled(Settle& s, GtkWidget* widget) {
    const Rect r = InToplevel(widget);
    s.looks = r.width > 0 && r == s.last ? s.looks + 1 : 0;
    s.last = r;
    return s.looks >= 3;
  }

  // A window of the game's own stands over the middle of the game's window.
  void OverTheGame(GtkWidget* top, const std::string& what) {
    const Rect r = OnScreen(top);
    const POINT middle = Centre(windowed);
    EXPECT_TRUE(r.x <= middle.x && middle.x < r.x + r.width && r.y <= middle.y && middle.y < r.y + r.height)
        << what << " at " << r << ", the game's window at " << windowed;
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(top)), GTK_WINDOW(GameWidgets().window))
        << what << " belongs to the game's window";
  }

  // After the play: at least `least` clicks given at known places, each read
  // where aimed, and the window place kept where the display cannot tell it.
  void CheckClicks(size_t least) {
    EXPECT_GE(aimed, least);
    EXPECT_TRUE(misread.empty()) << misread.size() << " of " << aimed << " clicks read elsewhere:\n"
                                 << [&] {
                                      std::string all;
                                      for (const std::string& m : misread) all += m + "\n";
                                      return all;
                                    }()
                                 << (misread.empty() ? "" : runner->EventRecord());
    const char* backend = std::getenv("GDK_BACKEND");
    if (backend != nullptr && std::string(backend) == "wayland") {
      EXPECT_EQ(ConfigValue(Config(), "pos"), "96,48") << "a window place the display cannot tell is not saved";
    }
  }

  size_t aimed = 0;  // clicks given at known places
  std::vector<std::string> misread;
};

// On the title: 設定, a tab of the sheet, its Cancel, round after round.
TEST_F(WaylandClicks, OnTheSettingsSheet) {
  constexpr int kSheetRounds = 8;
  std::vector<Step> steps = TitleShown();
  auto add = [&](Step step) { steps.push_back(std::move(step)); };
  auto sheetSettle = std::make_shared<Settle>();
  for (int round = 0; round < kSheetRounds; ++round) {
    const std::string n = " " + std::to_string(round + 1);
    add({"settings" + n, [&] { return Idle() && GameRunner::TitleButtonCentre(4).x >= 0; },
         [&] { Aim(GameRunner::TitleButtonCentre(4)); }, 0});
    add({"sheet" + n, [&, sheetSettle] { return Settled(*sheetSettle, SheetTab(1)); },
         [&] { Locate(gtk_widget_get_toplevel(test_support::SheetCancelButton()), Centre(windowed)); }, 0, true});
    add({"sheet found" + n, [&] { return Located(); },
         [&] { OverTheGame(gtk_widget_get_toplevel(test_support::SheetCancelButton()), "the settings sheet"); }, 0,
         true});
    for (Step& step : WidgetClick("tab" + n, [] { return SheetTab(1); })) add(std::move(step));
    add({"second tab" + n, [&] { return Idle() && SheetPage() == 1; }, [] {}, 0});
    for (Step& step : WidgetClick("Cancel" + n, [] { return test_support::SheetCancelButton(); })) {
      add(std::move(step));
    }
    add({"sheet cancelled" + n,
         [&, round] {
           return test_support::SheetCancelButton() == nullptr && Count("settings", "cancel") == size_t(round + 1);
         },
         [] {}, 300});
  }
  add(Close());
  Play(std::move(steps));
  CheckClicks(3 * kSheetRounds);
}

// In play: the stage up to the name question, the name dialog's Cancel, the
// question's buttons, then the text window's MENU and the menu's close,
// round after round.
TEST_F(WaylandClicks, InPlay) {
  constexpr int kMenuRounds = 38;
  std::vector<Step> steps = TitleShown();
  auto add = [&](Step step) { steps.push_back(std::move(step)); };
  size_t pages = 0;
  int32_t nextClick = 0;
  const POINT kStage{700, 150};  // a click here only moves the text on
  size_t prompts = 0;
  auto dialogSettle = std::make_shared<Settle>();
  const std::vector<Step> toTheName = {
      {"new game", [&] { return Idle() && GameRunner::TitleButtonCentre(0).x >= 0; },
       [&] { Aim(GameRunner::TitleButtonCentre(0)); }, 0},
      // The click's effect, a step of its own: the next step clicks by
      // itself for many pages, and a hand that saw no effect of the title's
      // click in that while would click the title again where it no longer is.
      {"play begun", [&] { return Count("play") == 1; }, [] {}, 0},
      {"pages to the name prompt",
       [&] {
         if (GameRunner::NamePromptButtonCentre(1).x >= 0) return Idle();
         if (Idle() && Count("play") == 1 && runner->Now() >= nextClick) {
           Aim(kStage, 60);
           nextClick = runner->Now() + 700;
         }
         return false;
       },
       [&] { Aim(GameRunner::NamePromptButtonCentre(1)); }, 0},  // a name of one's own
      {"name dialog", [&, dialogSettle] { return Settled(*dialogSettle, NameDialogItem(IDC_CANCEL)); },
       [&] { Locate(gtk_widget_get_toplevel(NameDialogItem(IDC_CANCEL)), Centre(windowed)); },
       0, true},
      {"name dialog found", [&] { return Located(); },
       [&] { OverTheGame(gtk_widget_get_toplevel(NameDialogItem(IDC_CANCEL)), "the name dialog"); }, 0, true},
      {"name dialog cancelled", [&] { return GetNameEntryDialog() == 0 && GameRunner::NamePromptButtonCentre(2).x >= 0; },
       [&] {
         prompts = Count("name_prompt");
         Aim(GameRunner::NamePromptButtonCentre(2));  // the default name
       },
       300},
      {"the name taken",
       [&] { return Count("name_prompt") > prompts && GameRunner::NamePromptButtonCentre(0).x >= 0 && Idle(); },
       [&] {
         pages = Count("page");
         Aim(GameRunner::NamePromptButtonCentre(0));
       },
       0},
      {"page after the name", [&] { return Count("page") > pages; }, [] {}, 300},
  };
  // The name dialog's Cancel goes between its finding and its going.
  const size_t found = std::find_if(toTheName.begin(), toTheName.end(),
                                    [](const Step& st) { return st.what == "name dialog found"; }) -
                       toTheName.begin();
  steps.insert(steps.end(), toTheName.begin(), toTheName.begin() + static_cast<std::ptrdiff_t>(found) + 1);
  for (Step& step : WidgetClick("name dialog Cancel", [] { return NameDialogItem(IDC_CANCEL); })) add(std::move(step));
  steps.insert(steps.end(), toTheName.begin() + static_cast<std::ptrdiff_t>(found) + 1, toTheName.end());
  for (int round = 0; round < kMenuRounds; ++round) {
    const std::string n = " " + std::to_string(round + 1);
    add({"MENU" + n,
         [&] { return Idle() && MenuButtonCentre().x >= 0 && GameRunner::SystemMenu() == nullptr; },
         [&] { Aim(MenuButtonCentre()); }, 0});
    add({"system menu" + n, [&] { return Idle() && GameRunner::SystemMenuItemCentre(99).x >= 0; },
         [&] { Aim(GameRunner::SystemMenuItemCentre(99)); }, 0});  // close
    add({"system menu closed" + n, [] { return GameRunner::SystemMenu() == nullptr; }, [] {}, 300});
  }
  add(Close());
  Play(std::move(steps));
  CheckClicks(2 * kMenuRounds + 5);
}

// A compositor without a seat (no keyboard, no pointer) and without X: the
// game comes up on the toolkit's Wayland backend, shows its title and ends
// when asked, and nothing but the sound notice reaches the terminal.
TEST_F(WaylandHand, WithoutASeat) {
  if (!desk->Seatless()) GTEST_SKIP() << "a scenario of a compositor without a seat";
  std::vector<Step> steps = {
      {"title", [&] { return InToplevel(GameWidgets().area).width > 0 && GameRunner::TitleButtonCentre(0).x >= 0; },
       [] { EXPECT_STREQ(G_OBJECT_TYPE_NAME(gdk_display_get_default()), "GdkWaylandDisplay"); }, 1000},
      {"close", [] { return true; }, [] { GameRunner::RequestClose(); }, 0},
  };
  Play(std::move(steps));
}

// Under a tiling compositor, which lays the window out in a tile (and tells
// it maximised): left alone for ten seconds the game stays in its window,
// the picture scaled into the tile; a page is played there, and the
// compositor's close ends the game with the settings' screen left a window.
TEST_F(WaylandHand, TiledLeftAlone) {
  if (!desk->Tiling()) GTEST_SKIP() << "a scenario of a tiling compositor";
  const fs::path config = fs::path(dir) / "config.cfg";
  ASSERT_EQ(ConfigValue(config, "screen"), "window");
  std::chrono::steady_clock::time_point shown;
  wldesk::LaidOut tile;
  size_t pages = 0;
  const POINT kStage{700, 150};  // a click here only moves the text on
  // The game's window as the compositor lays it out.
  auto laidOut = [&](wldesk::LaidOut* out) {
    for (const wldesk::LaidOut& w : desk->Windows(getpid())) {
      if (w.width >= 400) *out = w;
    }
    return out->width >= 400;
  };
  auto stillWindowed = [&](const std::string& when) {
    wldesk::LaidOut now;
    ASSERT_TRUE(laidOut(&now)) << when;
    EXPECT_FALSE(now.fullscreen) << when << ": the compositor shows the game full screen";
    EXPECT_FALSE(GameFullScreen()) << when << ": the game holds itself full screen";
    GdkWindow* top = gtk_widget_get_window(GameWidgets().window);
    EXPECT_EQ(gdk_window_get_state(top) & GDK_WINDOW_STATE_FULLSCREEN, 0) << when;
    // The client area fills the tile (or, floating, the window asked for),
    // below the title bar the toolkit may draw.
    const Rect c = Client();
    EXPECT_EQ(c.width, now.width) << when << ": " << c;
    EXPECT_LE(c.height, now.height) << when << ": " << c;
    EXPECT_GE(c.height, now.height - 80) << when << ": " << c;
  };
  // The screen shows the game's picture scaled into the tile: looked at
  // every few frames until it does (a busy game may show its new size late).
  int looks = 0;
  std::string lastLook;
  auto screenShows = [&](const std::string& name) {
    if (++looks % 10 != 1) return false;
    const std::string path = artifacts + "/" + name + ".png";
    std::string why;
    if (!desk->SaveScreen(path, &why)) {
      lastLook = "no picture of the screen: " + why;
      LookFailed(name, "", lastLook);
      return false;
    }
    const Rect c = Client();
    const ::testing::AssertionResult shown =
        test_support::ScaledInto(test_support::ReadPng(path), c.x, c.y, c.width, c.height);
    lastLook = shown.message();
    if (shown) {
      LookPassed(name);
    } else {
      LookFailed(name, path, lastLook);
    }
    return static_cast<bool>(shown);
  };
  std::vector<Step> steps = {
      {"window", [&] { return InToplevel(GameWidgets().area).width > 0 && GameRunner::TitleButtonCentre(4).x >= 0; },
       [&] {
         shown = std::chrono::steady_clock::now();
         Locate(GameWidgets().window, POINT{desk->Width() / 2, desk->Height() / 2});
       },
       0, true},
      {"window found", [&] { return Located(); }, [] {}, 0, true},
      // Nothing is touched for ten seconds: whatever the compositor does
      // with the window meanwhile is its own.
      {"left alone",
       [&] {
         auto* app = dynamic_cast<GLibApp*>(GLibGetApp());
         return Idle() && std::chrono::steady_clock::now() - shown >= std::chrono::seconds(10) && app != nullptr &&
                app->IsActive() && GamePlaced();
       },
       [&] {
         stillWindowed("left alone");
         ASSERT_TRUE(laidOut(&tile));
         windowed = Client();
         looks = 0;
       },
       0, true},
      {"tiled title shown", [&] { return screenShows("tiled_title"); }, [] {}, 0, true},
      {"new game", [] { return GameRunner::TitleButtonCentre(0).x >= 0; },
       [&] { Click(GameRunner::TitleButtonCentre(0), 100); }, 0},  // はじめから
      {"page by click", [&] { return Idle() && Count("play") == 1 && Count("page") > 0; },
       [&] {
         pages = Count("page");
         Click(kStage, 100);
         Click(kStage, 100);
       },
       0},
      {"page advanced",
       [&] {
         AVG_TextWindow* text = GameRunner::MessageWindow();
         return Idle() && GamePlaced() && Count("page") > pages && text != nullptr && !text->IsCommandRunning() &&
                !GameRunner::GlyphText(text->GetMessageText()).empty() && GameRunner::SceneSettled();
       },
       [&] {
         stillWindowed("a page played");
         EXPECT_EQ(Client(), windowed) << "the tile stays";
         looks = 0;
       },
       300, true},
      {"tiled page shown", [&] { return screenShows("tiled_page"); }, [] {}, 0, true},
      // The compositor's close, as its keyboard shortcut gives it.
      {"close", [&] { return Idle(); }, [&] { EXPECT_TRUE(desk->Command("kill")); }, 0},
  };
  Play(std::move(steps));
  EXPECT_EQ(lastLook, "") << "the screen's picture at the last look (kept with what the game and the compositor had "
                             "then in " << artifacts << "/*_failed_look)";
  EXPECT_EQ(ConfigValue(config, "screen"), "window") << "what the settings keep is what the player chose";
}

}  // namespace
