#include "platform/desktop/desktop_backend.h"

#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#endif

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/desktop/desktop_native.h"
#include "platform/gpu.h"
#include "platform/sizing.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "platform/window_driver.h"
#include "platform/window_messages.h"

namespace platform {
namespace {

struct DesktopWindow {
  HWND id = 0;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;  // holds the menu bar (when shown) above the area
  GtkWidget* area = nullptr;
  GtkWidget* overlay = nullptr;  // the area, and the GL area over it
  int32_t menuHeight = 0;
  bool resizable = false;
  SIZE minClient{1, 1};
  SIZE asked{0, 0};  // the client size we set last; any other comes from the user
  bool requestOpen = false;  // our size request is on its way: sizes until it shows are not the user's
  cairo_surface_t* backing = nullptr;
  bool backingNative = false;  // made once the window was realised (like its surface where it could be)
  // What the window shows: the backing, or showable pixels presented as
  // they are (a reference of its own: those may be released meanwhile).
  cairo_surface_t* shown = nullptr;
  RECT dest{0, 0, 0, 0};
  RECT client{0, 0, 0, 0};  // as last told or reported, screen coordinates
  bool mapped = false;
  bool fullscreen = false;
  // Full screen asked while the manager still knew a fixed size: asked of it
  // once a toolkit frame after this one has told it the window is free.
  bool fullscreenHeld = false;
  gint64 fullscreenHeldFrame = 0;
  bool fullscreenHeldActive = false;  // the application had the keyboard when it was held
  // (Wayland) Full screen as the compositor holds the window, as last seen,
  // and the toolkit's frame then; when we last asked for it or the window.
  bool compositorFull = false;
  gint64 compositorFullFrame = -1;
  gint64 fullscreenAskedAt = 0;
  bool fullscreenAnswerAwaited = false;
  bool compositorSized = false;  // the compositor maximised the window before it showed (it tiles)
  bool maximiseAsked = false;  // the player asked to maximise through the title bar the toolkit draws
  bool userSizing = false;  // the user drags the frame (a button held at the last weighing)
  uint32_t sizingEdge = 0;  // the edge of that drag
  bool sizeToWeigh = false;  // a size came in since the last weighing
  bool stateChanged = false;  // so did a change of full screen, maximised or tiled
  RECT settled{0, 0, 0, 0};  // the client area at the last weighing outside a drag
  // (X) A size or place we asked of the manager while mapped: asked (the
  // toolkit sends the request in its next frame), then sent, until a
  // configure notification answers it; one asked while another is on its
  // way goes out after that one's answer.
  enum class Request { Idle, Asked, Sent } request = Request::Idle;
  gint64 requestSince = 0;  // when it was seen sent
  gint64 askedSeenAt = 0;  // when a pump first saw it asked and not yet sent
  gint64 askedInFrame = 0;  // the toolkit's frame when it was asked
  bool askedAgain = false;  // asked while one was on its way
  bool askedAgainOfDisplay = false;  // the size we ask last, asked again of the display (AskOwnSizeAgain)
  gint64 ownSizeAskedAt = 0;  // when that was, until the window has the size (0: not on its way)
  bool pointerVisible = true;
  std::vector<GtkWidget*> pointerWidgets;  // those laid over the area that take the pointer too
  bool smooth = false;  // linear scaling of the presented picture
  double scrollRest = 0.0;  // smooth-scroll distance not yet a whole notch
};

std::unordered_map<HWND, DesktopWindow>& Windows() {
  static std::unordered_map<HWND, DesktopWindow> windows;
  return windows;
}

RECT g_insets{0, 0, 0, 0};  // decoration measured on a mapped window
// Where a pointer is said to be when it is over none of our surfaces and
// the display tells no more.
constexpr POINT kPointerAway{-30000, -30000};
bool g_gtkReady = false;

DesktopWindow* FindWindow(HWND hwnd) {
  auto it = Windows().find(hwnd);
  return it == Windows().end() ? nullptr : &it->second;
}

}  // namespace

bool DesktopIsShown(cairo_surface_t* surface) {
  if (surface == nullptr) return false;
  for (const auto& [id, w] : Windows()) {
    if (w.shown == surface) return true;
  }
  return false;
}

namespace {

void Show(DesktopWindow& w, cairo_surface_t* surface) {
  if (w.shown == surface) return;
  if (surface != nullptr) cairo_surface_reference(surface);
  if (w.shown != nullptr) cairo_surface_destroy(w.shown);
  w.shown = surface;
}

// Whether the display tells where windows stand (X). A Wayland client
// learns no place of its own on the screen: there a window's client area
// stands where the window service put it last, and what the toolkit reports
// is taken relative to it.
bool OnX11(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget));
#else
  (void)widget;
  return false;
#endif
}

// The client area's top-left corner as the window service has it.
POINT ServiceOrigin(HWND hwnd) {
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  return origin;
}

// Sizes the native callbacks saw are weighed from the pump once the events at
// hand are read, so that a late reader judges a drag by its outcome and not
// by a size on the way; a drag goes to the engine (WM_SIZING) outside any
// callback once the button is up.
bool PointerButtonHeld(GtkWidget* widget);

bool SizesToWeigh() {
  for (const auto& entry : Windows()) {
    if (entry.second.sizeToWeigh || entry.second.stateChanged) return true;
  }
  return false;
}

// The edge a drag from `from` to `to` moved: the sides that moved (the right
// and bottom ones when the origin stayed).
uint32_t DraggedEdge(const RECT& from, const RECT& to) {
  const bool wide = to.right - to.left != from.right - from.left;
  const bool high = to.bottom - to.top != from.bottom - from.top;
  const bool left = wide && to.left != from.left && to.right == from.right;
  const bool up = high && to.top != from.top && to.bottom == from.bottom;
  if (wide && high) return left ? (up ? WMSZ_TOPLEFT : WMSZ_BOTTOMLEFT) : (up ? WMSZ_TOPRIGHT : WMSZ_BOTTOMRIGHT);
  if (wide) return left ? WMSZ_LEFT : WMSZ_RIGHT;
  return up ? WMSZ_TOP : WMSZ_BOTTOM;
}

// A size we did not ask for is the user's frame drag unless the window is
// full screen, maximised or tiled (or just became or left one of those: the
// manager's sizes), or our own request is still on its way (the sizes before
// it shows), and the button is not held. It goes to the engine once no
// button is held any more. Answers whether a drag ended.
bool Weigh(DesktopWindow& w) {
  const bool sized = w.sizeToWeigh || w.stateChanged;
  const bool stateChanged = w.stateChanged;
  w.sizeToWeigh = w.stateChanged = false;
  GdkWindow* top = gtk_widget_get_window(w.window);
  if (top == nullptr || !w.mapped) return false;
  const SIZE now{w.client.right - w.client.left, w.client.bottom - w.client.top};
  if (sized && now.cx > 1 && now.cy > 1) {
    const GdkWindowState state = gdk_window_get_state(top);
    const bool managed =
        stateChanged || (state & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_TILED)) != 0;
    const bool asked = now.cx == w.asked.cx && now.cy == w.asked.cy;
    if (asked) w.requestOpen = false;  // our request has shown
    if (!w.resizable || w.fullscreen || managed) {
      w.userSizing = false;
    } else if (!asked && (!w.requestOpen || PointerButtonHeld(w.window))) {
      w.userSizing = true;
      w.requestOpen = false;
      w.asked = now;
      w.sizingEdge = DraggedEdge(w.settled, w.client);
    }
  }
  if (w.userSizing && PointerButtonHeld(w.window)) return false;
  w.settled = w.client;
  if (!w.userSizing) return false;
  w.userSizing = false;
  return true;
}

// The toolkit draws a window no more from asking its manager for a new
// size until a configure notification comes back. The conventions say a
// manager that keeps the window as it is answers with one anyway; some
// tiling ones (sway's X bridge among them) send none, and the window would
// stay as it was last drawn, black if not yet, for good. So on X a request
// to a mapped window is followed until a notification comes after the frame
// that sent it, and after a while without one the manager's answer is given
// in its stead: the window's size and place as they are, which the toolkit
// takes as a refusal (and as nothing at all where it awaited no answer).
// The while counts from the toolkit frame that sends the request, not from
// the ask: a game busy for longer than that before the toolkit's next frame
// (its start on a loaded machine) would have the answer come first, taken
// as nothing, and the request that follows would stop the drawing for good.
gint64 ToolkitFrame(const DesktopWindow& w) {
  GdkWindow* top = gtk_widget_get_window(w.window);
  GdkFrameClock* clock = top != nullptr ? gdk_window_get_frame_clock(top) : nullptr;
  return clock != nullptr ? gdk_frame_clock_get_frame_counter(clock) : 0;
}

void AskedForSize(DesktopWindow& w) {
  if (!w.mapped || !OnX11(w.window)) return;
  w.askedAgainOfDisplay = false;
  w.ownSizeAskedAt = 0;  // a new ask is followed as a request
  if (w.request == DesktopWindow::Request::Sent) {
    w.askedAgain = true;
    return;
  }
  if (w.request == DesktopWindow::Request::Asked) return;  // goes out in the same frame
  w.request = DesktopWindow::Request::Asked;
  w.askedInFrame = ToolkitFrame(w);
  w.askedSeenAt = 0;
}

// A request answered (by the manager or in its stead): one asked meanwhile
// goes out in the toolkit's next frame.
void RequestAnswered(DesktopWindow& w) {
  w.request = w.askedAgain ? DesktopWindow::Request::Asked : DesktopWindow::Request::Idle;
  w.askedInFrame = ToolkitFrame(w);
  w.askedSeenAt = 0;
  w.askedAgain = false;
}

void FlushSizings() {
  // Not before the toolkit has read what it has.
  if (g_main_context_pending(nullptr)) return;
  std::vector<std::pair<HWND, uint32_t>> ended;
  for (auto& entry : Windows()) {
    if (Weigh(entry.second)) ended.emplace_back(entry.first, entry.second.sizingEdge);
  }
  for (const auto& [id, edge] : ended) {
    RECT outer{};
    if (GetWindowRect(id, &outer)) InjectUserSizing(id, edge, outer);
  }
}

// A resizable window may shrink to its smallest size; a fixed one is held
// at the size asked. In full screen nothing of ours holds the window: the
// manager (or we, without one) sizes it to the monitor.
void ApplySizeRequest(DesktopWindow& w) {
  if (w.area == nullptr) return;
  gtk_window_set_resizable(GTK_WINDOW(w.window), w.resizable || w.fullscreen ? TRUE : FALSE);
  if (w.fullscreen) {
    gtk_widget_set_size_request(w.area, 1, 1);
    return;
  }
  AskedForSize(w);
  if (w.resizable) {
    gtk_widget_set_size_request(w.area, std::max<int32_t>(1, w.minClient.cx), std::max<int32_t>(1, w.minClient.cy));
    // Kept at the size asked, not shrunk to the smallest one.
    w.requestOpen = true;
    gtk_window_resize(GTK_WINDOW(w.window), std::max<int32_t>(1, w.asked.cx),
                      std::max<int32_t>(1, w.asked.cy) + w.menuHeight);
  } else {
    gtk_widget_set_size_request(w.area, std::max<int32_t>(1, w.asked.cx), std::max<int32_t>(1, w.asked.cy));
  }
}

// Without a window manager nobody acts on a full-screen request: the
// window then covers its monitor itself, undecorated.
bool ManagerDoesFullscreen(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gtk_widget_get_display(window);
  if (GDK_IS_X11_DISPLAY(display)) {
    return gdk_x11_screen_supports_net_wm_hint(gtk_widget_get_screen(window),
                                               gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN")) != 0;
  }
#endif
  (void)window;
  return true;
}

HWND IdOf(gpointer data) { return static_cast<HWND>(reinterpret_cast<uintptr_t>(data)); }
gpointer DataOf(HWND id) { return reinterpret_cast<gpointer>(static_cast<uintptr_t>(id)); }

// Not once the keyboard has gone since: the engine leaves full screen then,
// and a manager hands a window the keyboard as it makes it full screen.
void AskHeldFullscreens() {
  for (auto& [id, w] : Windows()) {
    if (!w.fullscreenHeld || ToolkitFrame(w) <= w.fullscreenHeldFrame) continue;
    if (w.fullscreenHeldActive && !IsApplicationActive()) continue;
    w.fullscreenHeld = false;
    if (w.fullscreen) gtk_window_fullscreen(GTK_WINDOW(w.window));
  }
}

void MeasureClient(DesktopWindow& w);

// (Wayland) A full screen or window asked of a compositor that has not
// followed in a while: the size the window has is taken as its own.
void GiveUpFullscreenAnswers() {
  const gint64 now = g_get_monotonic_time();
  for (auto& [id, w] : Windows()) {
    if (!w.fullscreenAnswerAwaited || now - w.fullscreenAskedAt < int64_t{kDesktopSizeAnswerWaitMs} * 1000) continue;
    w.fullscreenAnswerAwaited = false;
    MeasureClient(w);
  }
}

void AnswerUnansweredRequests() {
  constexpr gint64 kAnswerWait = int64_t{kDesktopSizeAnswerWaitMs} * 1000;
  const gint64 now = g_get_monotonic_time();
  std::vector<HWND> waiting;
  for (auto& [id, w] : Windows()) {
    // The size asked again of the display and not had in a while: the
    // manager keeps the window as it is.
    if (w.ownSizeAskedAt != 0 && now - w.ownSizeAskedAt >= kAnswerWait) {
      w.ownSizeAskedAt = 0;
      MeasureClient(w);
    }
    if (w.request == DesktopWindow::Request::Idle) continue;
    if (!w.mapped) {
      w.request = DesktopWindow::Request::Idle;
      w.askedAgain = false;
      continue;
    }
    // Sent once a toolkit frame has begun since the ask (the request goes
    // out in its layout, which may then hold the frame). No frame in a
    // while of pumping: the toolkit holds its frames for the answer to a
    // request of its own that no answer of ours was taken for, or had
    // nothing to send (what we ask is what it asked last); either way no
    // answer comes. The while counts from the first pump that sees the ask,
    // not from the ask, for the same reason as above.
    if (w.request == DesktopWindow::Request::Asked) {
      if (ToolkitFrame(w) > w.askedInFrame) {
        w.request = DesktopWindow::Request::Sent;
        w.requestSince = now;
      } else if (w.askedSeenAt == 0) {
        w.askedSeenAt = now;
      } else if (now - w.askedSeenAt >= kAnswerWait) {
        waiting.push_back(id);
      }
    }
    if (w.request == DesktopWindow::Request::Sent && now - w.requestSince >= kAnswerWait) waiting.push_back(id);
  }
  for (HWND id : waiting) {
    DesktopWindow* w = FindWindow(id);
    GdkWindow* top = w != nullptr ? gtk_widget_get_window(w->window) : nullptr;
    if (top == nullptr) continue;
    RequestAnswered(*w);
    GdkEvent* e = gdk_event_new(GDK_CONFIGURE);
    e->configure.window = GDK_WINDOW(g_object_ref(top));
    e->configure.send_event = TRUE;
    gdk_window_get_origin(top, &e->configure.x, &e->configure.y);
    e->configure.width = gdk_window_get_width(top);
    e->configure.height = gdk_window_get_height(top);
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
}

// Virtual-key code of a key event, from the key's unshifted meaning.
int32_t VirtualKeyOf(const GdkEventKey* e) {
  guint keyval = e->keyval;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  guint base = 0;
  if (keymap != nullptr &&
      gdk_keymap_translate_keyboard_state(keymap, e->hardware_keycode, static_cast<GdkModifierType>(0), e->group,
                                          &base, nullptr, nullptr, nullptr)) {
    // Keypad keys keep their own meaning (it depends on Num Lock).
    if (!(keyval >= GDK_KEY_KP_Space && keyval <= GDK_KEY_KP_Equal)) keyval = base;
  }
  keyval = gdk_keyval_to_upper(keyval);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return static_cast<int32_t>(keyval - GDK_KEY_A + 'A');
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return static_cast<int32_t>(keyval - GDK_KEY_0 + '0');
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return static_cast<int32_t>(0x70 + (keyval - GDK_KEY_F1));
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return static_cast<int32_t>(0x60 + (keyval - GDK_KEY_KP_0));
  switch (keyval) {
    case GDK_KEY_BackSpace: return 0x08;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return 0x09;
    case GDK_KEY_Clear: return 0x0C;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return 0x0D;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return 0x10;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return 0x11;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
    case GDK_KEY_ISO_Level3_Shift: return 0x12;
    case GDK_KEY_Pause: return 0x13;
    case GDK_KEY_Caps_Lock: return 0x14;
    case GDK_KEY_Escape: return 0x1B;
    case GDK_KEY_space: return 0x20;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up: return 0x21;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: return 0x22;
    case GDK_KEY_End:
    case GDK_KEY_KP_End: return 0x23;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home: return 0x24;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return 0x25;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return 0x26;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return 0x27;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return 0x28;
    case GDK_KEY_Select: return 0x29;
    case GDK_KEY_Execute: return 0x2B;
    case GDK_KEY_Print: return 0x2C;
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert: return 0x2D;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: return 0x2E;
    case GDK_KEY_Help: return 0x2F;
    case GDK_KEY_KP_Multiply: return 0x6A;
    case GDK_KEY_KP_Add: return 0x6B;
    case GDK_KEY_KP_Separator: return 0x6C;
    case GDK_KEY_KP_Subtract: return 0x6D;
    case GDK_KEY_KP_Decimal: return 0x6E;
    case GDK_KEY_KP_Divide: return 0x6F;
    case GDK_KEY_semicolon: return 0xBA;
    case GDK_KEY_equal:
    case GDK_KEY_plus: return 0xBB;
    case GDK_KEY_comma: return 0xBC;
    case GDK_KEY_minus: return 0xBD;
    case GDK_KEY_period: return 0xBE;
    case GDK_KEY_slash: return 0xBF;
    case GDK_KEY_grave: return 0xC0;
    case GDK_KEY_bracketleft: return 0xDB;
    case GDK_KEY_backslash: return 0xDC;
    case GDK_KEY_bracketright: return 0xDD;
    case GDK_KEY_apostrophe: return 0xDE;
    default: return 0;
  }
}

// Native callbacks only record events (messages are queued); nothing from
// the engine runs inside them, so no exception can cross them.
gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer data) {
  (void)data;
  const int32_t vk = VirtualKeyOf(e);
  if (vk != 0 && e->type == GDK_KEY_PRESS) {
    InjectHeldModifiers(vk, (e->state & GDK_MOD1_MASK) != 0, (e->state & GDK_SHIFT_MASK) != 0,
                        (e->state & GDK_CONTROL_MASK) != 0);
  }
  if (vk != 0) InjectKey(vk, e->type == GDK_KEY_PRESS, e->hardware_keycode);
  return TRUE;  // the toolkit never acts on keys (no F10 menu, no mnemonics)
}

// Client coordinates of a pointer event, whichever widget the toolkit gave
// it to (the drawing area, the GL area over it, either while a button holds
// the pointer outside the window).
bool ClientPoint(HWND id, double xRoot, double yRoot, int32_t* x, int32_t* y) {
  DesktopWindow* w = FindWindow(id);
  GdkWindow* gw = w != nullptr && w->area != nullptr ? gtk_widget_get_window(w->area) : nullptr;
  if (gw == nullptr) return false;
  int ox = 0, oy = 0;
  gdk_window_get_origin(gw, &ox, &oy);
  *x = static_cast<int32_t>(std::floor(xRoot - ox));
  *y = static_cast<int32_t>(std::floor(yRoot - oy));
  return true;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
  int32_t x = 0, y = 0;
  if (ClientPoint(IdOf(data), e->x_root, e->y_root, &x, &y)) InjectMouseMove(IdOf(data), x, y);
  return TRUE;
}

int ButtonIndex(guint button) {
  switch (button) {
    case 1: return 0;
    case 3: return 1;
    case 2: return 2;
    default: return -1;
  }
}

// ---- where a press went -------------------------------------------------------
// The last lines of a record, each with the time it was noted.
struct LineRecord {
  std::deque<std::string> lines;
  void Note(const std::string& line) {
    lines.push_back(std::to_string(g_get_monotonic_time() / 1000 % 1000000) + " " + line);
    if (lines.size() > 24) lines.pop_front();
  }
  std::string Lines() const {
    std::string out;
    for (const std::string& line : lines) out += "\n  " + line;
    return out;
  }
};
// The last presses and releases of the pointer's buttons, as the display
// server delivered them to the program and as the toolkit handed them to a
// window's area: a press that never reached the game shows where it stopped.
struct PressRecord {
  LineRecord record;
  uint32_t fromServer = 0;
  uint32_t toArea = 0;
};
PressRecord& Presses() {
  static PressRecord r;
  return r;
}
void NotePress(const std::string& line) { Presses().record.Note(line); }

// How the keyboard went between the program's windows and the application
// was judged active or not: a game that left full screen on a passing loss
// shows what the server and the toolkit told.
LineRecord& Activation() {
  static LineRecord r;
  return r;
}

// Which window of ours a native window is: the game's, or the toolkit
// window's type (a dialog), or none the toolkit knows.
std::string WhoseWindow(GdkWindow* target) {
  gpointer widget = nullptr;
  if (target != nullptr) gdk_window_get_user_data(target, &widget);
  if (widget == nullptr || !GTK_IS_WIDGET(widget)) return "a window the toolkit does not know";
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(widget));
  for (auto& [id, w] : Windows()) {
    if (w.window == top) return "the game's window";
  }
  return std::string("a ") + G_OBJECT_TYPE_NAME(top);
}
std::string WhoseWindow(GtkWidget* window) {
  return WhoseWindow(window != nullptr ? gtk_widget_get_window(window) : nullptr);
}

// What stands between a press and the game's window: its input off, a
// window of ours holding the toolkit's grab, the pointer grabbed.
std::string PressObstacles() {
  std::string out;
  for (auto& [id, w] : Windows()) {
    if (w.box != nullptr && !gtk_widget_is_sensitive(w.box)) out += " window " + std::to_string(id) + " takes no input;";
  }
  if (GtkWidget* grab = gtk_grab_get_current()) out += std::string(" the toolkit's grab on a ") + G_OBJECT_TYPE_NAME(grab) + ";";
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer != nullptr && gdk_display_device_is_grabbed(display, pointer)) out += " the pointer grabbed;";
  return out;
}

#ifdef GDK_WINDOWING_X11
GdkFilterReturn NoteServerPress(GdkXEvent* native, GdkEvent*, gpointer) {
  const XEvent* e = static_cast<const XEvent*>(native);
  int button = 0;
  bool press = false;
  unsigned long window = 0;
  if (e->type == ButtonPress || e->type == ButtonRelease) {
    button = static_cast<int>(e->xbutton.button);
    press = e->type == ButtonPress;
    window = e->xbutton.window;
  } else if (e->type == GenericEvent && e->xcookie.data != nullptr &&
             (e->xcookie.evtype == XI_ButtonPress || e->xcookie.evtype == XI_ButtonRelease)) {
    const auto* d = static_cast<const XIDeviceEvent*>(e->xcookie.data);
    if ((d->flags & XIPointerEmulated) != 0) return GDK_FILTER_CONTINUE;
    button = d->detail;
    press = e->xcookie.evtype == XI_ButtonPress;
    window = d->event;
  }
  GdkDisplay* display = gdk_display_get_default();
  int focusMode = -1, focusDetail = -1;
  bool focusIn = false;
  if (e->type == FocusIn || e->type == FocusOut) {
    focusIn = e->type == FocusIn;
    focusMode = e->xfocus.mode;
    focusDetail = e->xfocus.detail;
    window = e->xfocus.window;
  } else if (e->type == GenericEvent && e->xcookie.data != nullptr &&
             (e->xcookie.evtype == XI_FocusIn || e->xcookie.evtype == XI_FocusOut)) {
    const auto* f = static_cast<const XIFocusInEvent*>(e->xcookie.data);
    focusIn = e->xcookie.evtype == XI_FocusIn;
    focusMode = f->mode;
    focusDetail = f->detail;
    window = f->event;
  }
  if (focusMode >= 0) {
    char line[96];
    std::snprintf(line, sizeof line, "server: focus %s 0x%lx (mode %d, detail %d), ", focusIn ? "in" : "out", window,
                  focusMode, focusDetail);
    Activation().Note(line + WhoseWindow(gdk_x11_window_lookup_for_display(display, window)));
    return GDK_FILTER_CONTINUE;
  }
  if (button < 1 || button > 3) return GDK_FILTER_CONTINUE;
  Presses().fromServer += press ? 1 : 0;
  // Whose window it is: the game's, or another of ours (a dialog).
  const std::string whose = WhoseWindow(gdk_x11_window_lookup_for_display(display, window));
  char line[64];
  std::snprintf(line, sizeof line, "server: %s %d on 0x%lx, ", press ? "press" : "release", button, window);
  NotePress(line + whose + ";" + PressObstacles());
  return GDK_FILTER_CONTINUE;
}
#endif

void WatchPresses() {
#ifdef GDK_WINDOWING_X11
  static bool watching = false;
  GdkDisplay* display = gdk_display_get_default();
  if (watching || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  watching = true;
  gdk_window_add_filter(nullptr, &NoteServerPress, nullptr);
#endif
}

// The toolkit also reports each second and third press of a quick series
// as a press of its own: those are the ones passed on.
gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer data) {
  if (e->type == GDK_2BUTTON_PRESS || e->type == GDK_3BUTTON_PRESS) return TRUE;
  const int index = ButtonIndex(e->button);
  DesktopWindow* w = FindWindow(IdOf(data));
  if (index < 0 || w == nullptr) return TRUE;
  if (e->type == GDK_BUTTON_PRESS) {
    gtk_widget_grab_focus(w->area);
    w->maximiseAsked = false;
  }
  int32_t x = 0, y = 0;
  const bool placed = ClientPoint(w->id, e->x_root, e->y_root, &x, &y);
  if (placed) InjectMouseButton(w->id, index, e->type == GDK_BUTTON_PRESS, x, y);
  Presses().toArea += e->type == GDK_BUTTON_PRESS ? 1 : 0;
  NotePress(std::string("area: ") + (e->type == GDK_BUTTON_PRESS ? "press " : "release ") +
            std::to_string(e->button) +
            (placed ? " to the game at " + std::to_string(x) + "," + std::to_string(y) : " with no place, dropped"));
  return TRUE;
}

// Devices whose wheel the toolkit reports twice: as a distance and as
// notches made from it (the Wayland backend does, for a wheel). Their
// notches alone count.
bool WheelInNotches(GdkDevice* device, bool notch) {
  static std::vector<GdkDevice*> devices;  // held, so that no other device takes an address
  if (device == nullptr) return false;
  const bool known = std::find(devices.begin(), devices.end(), device) != devices.end();
  if (notch && !known) devices.push_back(static_cast<GdkDevice*>(g_object_ref(device)));
  return known || notch;
}

gboolean OnScroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
  DesktopWindow* w = FindWindow(IdOf(data));
  if (w == nullptr) return TRUE;
  GdkEvent* event = reinterpret_cast<GdkEvent*>(e);
  const bool madeNotch = e->direction != GDK_SCROLL_SMOOTH && gdk_event_get_pointer_emulated(event);
  const bool notchesOnly = WheelInNotches(gdk_event_get_source_device(event), madeNotch);
  int32_t notches = 0;
  switch (e->direction) {
    case GDK_SCROLL_UP: notches = 1; break;
    case GDK_SCROLL_DOWN: notches = -1; break;
    case GDK_SCROLL_SMOOTH: {
      if (notchesOnly) break;
      w->scrollRest -= e->delta_y;
      notches = static_cast<int32_t>(w->scrollRest);
      w->scrollRest -= notches;
      break;
    }
    default: break;
  }
  int32_t x = 0, y = 0;
  if (notches != 0 && ClientPoint(w->id, e->x_root, e->y_root, &x, &y)) InjectMouseWheel(w->id, notches * 120, x, y);
  return TRUE;
}

// On X the server makes wheel notches of every scroll (a touchpad's too);
// asked for the smooth distance there, the toolkit drops those notches and
// reads the first distance after the pointer comes in as none, so a single
// notch would be lost. The Wayland backend reports a touchpad smoothly only.
bool WantSmoothScroll(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget))) return false;
#endif
  (void)widget;
  return true;
}

// The pointer comes (back) over the window: what lies under it is news,
// whether or not it moves on.
gboolean OnPointerEnter(GtkWidget*, GdkEventCrossing*, gpointer) {
  InjectPointerNews();
  return FALSE;
}

void TakePointerEvents(GtkWidget* widget, gpointer id) {
  gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                    GDK_SCROLL_MASK | GDK_ENTER_NOTIFY_MASK |
                                    (WantSmoothScroll(widget) ? GDK_SMOOTH_SCROLL_MASK : 0));
  g_signal_connect(widget, "motion-notify-event", G_CALLBACK(OnMotion), id);
  g_signal_connect(widget, "enter-notify-event", G_CALLBACK(OnPointerEnter), id);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(OnButton), id);
  g_signal_connect(widget, "button-release-event", G_CALLBACK(OnButton), id);
  g_signal_connect(widget, "scroll-event", G_CALLBACK(OnScroll), id);
}

// The shown window of ours that `owner` owns, the last found when there
// are more; then whatever that one owns in turn.
GtkWindow* OwnedOnTop(GtkWindow* owner) {
  for (int depth = 0; depth < 8; ++depth) {
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l != nullptr; l = l->next) {
      GtkWindow* w = GTK_WINDOW(l->data);
      if (w != owner && gtk_window_get_transient_for(w) == owner && gtk_widget_get_visible(GTK_WIDGET(w))) found = w;
    }
    g_list_free(windows);
    if (found == nullptr) return depth == 0 ? nullptr : owner;
    owner = found;
  }
  return owner;
}

gboolean OnFocus(GtkWidget*, GdkEventFocus* e, gpointer data) {
  InjectFocus(IdOf(data), e->in != 0);
  if (e->in == 0) return FALSE;
  InjectPointerNews();
  // A window that takes no input while a window of ours stands over it
  // (the settings sheet) hands the keyboard on to that one: a manager that
  // is not told the sheet is modal gives the keyboard to the window clicked.
  DesktopWindow* w = FindWindow(IdOf(data));
  if (w == nullptr || w->box == nullptr || gtk_widget_get_sensitive(w->box)) return FALSE;
  GtkWindow* over = OwnedOnTop(GTK_WINDOW(w->window));
  if (over == nullptr) return FALSE;
#ifdef GDK_WINDOWING_X11
  // Timed now: the input the toolkit saw last can be older than the click
  // that gave the keyboard away, and the manager refuses a hand-over it
  // weighs as older than that.
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(over));
  if (native != nullptr && GDK_IS_X11_WINDOW(native)) {
    DesktopAwaitKeyboard(GTK_WIDGET(over));
    gtk_window_present_with_time(over, gdk_x11_get_server_time(native));
    return FALSE;
  }
#endif
  DesktopPresent(over);
  return FALSE;
}

// ---- the application's activation -------------------------------------------
// The application is active while any of its top levels has the keyboard:
// the game's windows, its dialogs, boxes and choosers alike. Focus that moves
// from one of them to another may pass through a moment when none has it (a
// window manager hands it on only after one of ours has gone, however long
// it takes). A window of ours that was handed the keyboard and has not had
// it yet therefore holds the activation, until it gets the keyboard or goes;
// a loss with no such hand-over under way is a loss at once.
constexpr char kAwaitsKeyboard[] = "petallamp-awaits-keyboard";
constexpr char kAwaitWatched[] = "petallamp-await-watched";
guint g_activationIdle = 0;
gulong g_focusInHook = 0;
gulong g_focusOutHook = 0;
gulong g_unmapHook = 0;
gulong g_stateHook = 0;

bool AwaitsKeyboard(GtkWidget* window) {
  return g_object_get_data(G_OBJECT(window), kAwaitsKeyboard) != nullptr && gtk_widget_get_visible(window);
}

// Whether the compositor holds a window of ours active (Wayland: its
// "activated" state). It may take the keyboard away from the window it
// holds active for a while (the seat's keyboard gone and back, a grab of
// its own) and give it back: the window stays the active one meanwhile.
bool CompositorHoldsActive(GtkWidget* window) {
  GdkWindow* native = gtk_widget_get_window(window);
  return native != nullptr && !OnX11(window) && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FOCUSED) != 0;
}

// Whether one of ours has the keyboard, or is held active by a compositor
// that tells. The hand-over is then through: what awaited the keyboard
// awaits it no more (a window the manager never gave it to would otherwise
// hold the activation).
bool AnyToplevelActive() {
  bool active = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l != nullptr && !active; l = l->next) {
    GtkWidget* window = GTK_WIDGET(l->data);
    active = gtk_widget_get_mapped(window) &&
             (gtk_window_is_active(GTK_WINDOW(window)) || CompositorHoldsActive(window));
  }
  for (GList* l = windows; l != nullptr && active; l = l->next) {
    if (AwaitsKeyboard(GTK_WIDGET(l->data))) Activation().Note("awaits no more: " + WhoseWindow(GTK_WIDGET(l->data)));
    g_object_set_data(G_OBJECT(l->data), kAwaitsKeyboard, nullptr);
  }
  g_list_free(windows);
  return active;
}

bool AnyToplevelAwaitsKeyboard() {
  bool awaits = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l != nullptr && !awaits; l = l->next) awaits = AwaitsKeyboard(GTK_WIDGET(l->data));
  g_list_free(windows);
  return awaits;
}

void JudgeActivation() {
  if (AnyToplevelActive()) {
    if (!IsApplicationActive()) Activation().Note("active");
    InjectApplicationActive(true);
  } else if (!AnyToplevelAwaitsKeyboard()) {
    if (IsApplicationActive()) Activation().Note("inactive: no window of ours has the keyboard or awaits it");
    InjectApplicationActive(false);
  }
}

// After the focus change is through (the window's own handler has run).
gboolean FollowActivation(gpointer) {
  g_activationIdle = 0;
  JudgeActivation();
  return G_SOURCE_REMOVE;
}

// Test-only fault (PETALLAMP_X_ACTIVATION_EARLY): the activation is judged
// as a window of ours gets the keyboard, before the toolkit holds it active,
// as when the server's news of it comes in a later read than the news of
// the keyboard leaving the window that had it.
bool JudgeActivationEarly() {
  static const bool early = std::getenv("PETALLAMP_X_ACTIVATION_EARLY") != nullptr;
  return early;
}

void QueueFollowActivation() {
  if (g_activationIdle == 0 && g_focusInHook != 0) {
    g_activationIdle = g_idle_add_full(G_PRIORITY_HIGH_IDLE, &FollowActivation, nullptr, nullptr);
  }
}

// Sees the focus come and go on every top level of the process.
gboolean OnAnyFocusChange(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
  if (count > 0 && G_VALUE_HOLDS_OBJECT(&params[0]) && GTK_IS_WINDOW(g_value_get_object(&params[0]))) {
    const auto* e = count > 1 ? static_cast<const GdkEventFocus*>(g_value_get_boxed(&params[1])) : nullptr;
    GtkWidget* window = GTK_WIDGET(g_value_get_object(&params[0]));
    const bool in = e != nullptr && e->in != 0;
    Activation().Note(std::string("toolkit: focus ") + (in ? "in " : "out ") + WhoseWindow(window));
    if (in && JudgeActivationEarly() && OnX11(window)) JudgeActivation();
    QueueFollowActivation();
  }
  return TRUE;
}

// A window that goes before it got the keyboard hands nothing on.
void OnAwaitingWindowHidden(GtkWidget* window, gpointer) {
  if (g_object_get_data(G_OBJECT(window), kAwaitsKeyboard) == nullptr) return;
  g_object_set_data(G_OBJECT(window), kAwaitsKeyboard, nullptr);
  QueueFollowActivation();
}

// A window of ours (a box, a dialog, a chooser) goes: the pointer may now
// rest over the game's window without having moved.
gboolean OnAnyUnmap(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
  if (count > 0 && G_VALUE_HOLDS_OBJECT(&params[0])) {
    auto* widget = static_cast<GObject*>(g_value_get_object(&params[0]));
    if (GTK_IS_WINDOW(widget) && gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_TOPLEVEL) {
      InjectPointerNews();
    }
  }
  return TRUE;
}

// A compositor that tells which window is active (Wayland) has the
// application's activation follow that, not the keyboard alone. On X the
// keyboard alone tells: the toolkit reports a window focused in its state
// on its own (as soon as it shows, where the manager does not say), and
// weighed then, a window still holding the keyboard would end the hand-over
// to the one just shown before the keyboard moved.
gboolean OnAnyWindowState(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
  if (count > 1 && G_VALUE_HOLDS_OBJECT(&params[0]) && GTK_IS_WINDOW(g_value_get_object(&params[0]))) {
    const auto* e = static_cast<const GdkEventWindowState*>(g_value_get_boxed(&params[1]));
    GtkWidget* window = GTK_WIDGET(g_value_get_object(&params[0]));
    if (e != nullptr && (e->changed_mask & GDK_WINDOW_STATE_FOCUSED) != 0 && !OnX11(window)) QueueFollowActivation();
  }
  return TRUE;
}

void WatchActivation(bool on) {
  const guint in = g_signal_lookup("focus-in-event", GTK_TYPE_WIDGET);
  const guint out = g_signal_lookup("focus-out-event", GTK_TYPE_WIDGET);
  const guint unmap = g_signal_lookup("unmap", GTK_TYPE_WIDGET);
  const guint state = g_signal_lookup("window-state-event", GTK_TYPE_WIDGET);
  if (on && g_focusInHook == 0) {
    g_focusInHook = g_signal_add_emission_hook(in, 0, &OnAnyFocusChange, nullptr, nullptr);
    g_focusOutHook = g_signal_add_emission_hook(out, 0, &OnAnyFocusChange, nullptr, nullptr);
    g_unmapHook = g_signal_add_emission_hook(unmap, 0, &OnAnyUnmap, nullptr, nullptr);
    g_stateHook = g_signal_add_emission_hook(state, 0, &OnAnyWindowState, nullptr, nullptr);
  } else if (!on && g_focusInHook != 0) {
    g_signal_remove_emission_hook(in, g_focusInHook);
    g_signal_remove_emission_hook(out, g_focusOutHook);
    g_signal_remove_emission_hook(unmap, g_unmapHook);
    g_signal_remove_emission_hook(state, g_stateHook);
    g_focusInHook = g_focusOutHook = g_unmapHook = g_stateHook = 0;
    if (g_activationIdle != 0) g_source_remove(g_activationIdle);
    g_activationIdle = 0;
  }
}

}  // namespace

void DesktopAwaitKeyboard(GtkWidget* window) {
  if (window == nullptr || !GTK_IS_WINDOW(window) || gtk_window_is_active(GTK_WINDOW(window))) return;
  if (!AwaitsKeyboard(window)) Activation().Note("awaits the keyboard: " + WhoseWindow(window));
  g_object_set_data(G_OBJECT(window), kAwaitsKeyboard, GINT_TO_POINTER(1));
  if (g_object_get_data(G_OBJECT(window), kAwaitWatched) == nullptr) {
    g_object_set_data(G_OBJECT(window), kAwaitWatched, GINT_TO_POINTER(1));
    g_signal_connect(window, "unmap", G_CALLBACK(OnAwaitingWindowHidden), nullptr);
  }
}

// Brought forward with the time of the player's input that asked for it
// (the event at hand, else the last the display saw): a window manager
// weighs a request by it, and one of no time is a client's fault to it.
// Before the player has given any input (the game's first window) nothing
// is asked of the manager: it gives a new window the keyboard itself.
// Without a manager the toolkit gives the focus itself, at any time.
void DesktopPresent(GtkWindow* window) {
  DesktopAwaitKeyboard(GTK_WIDGET(window));
  guint32 time = gtk_get_current_event_time();
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (GDK_IS_X11_DISPLAY(display)) {
    if (time == GDK_CURRENT_TIME) time = gdk_x11_display_get_user_time(display);
    const bool managed = gdk_x11_screen_supports_net_wm_hint(gtk_widget_get_screen(GTK_WIDGET(window)),
                                                             gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"));
    if (time == GDK_CURRENT_TIME && managed) {
      gtk_widget_show(GTK_WIDGET(window));
      if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_raise(native);
      return;
    }
  }
#endif
  gtk_window_present_with_time(window, time);
}

void DesktopAwaitButtonsUp(GtkWidget* window) {
  if (window == nullptr || OnX11(window)) return;
  const gint64 end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  while (PointerButtonHeld(window) && g_get_monotonic_time() < end) {
    bool woke = false;
    const guint wake = g_timeout_add(
        10,
        [](gpointer p) -> gboolean {
          *static_cast<bool*>(p) = true;
          return G_SOURCE_REMOVE;
        },
        &woke);
    g_main_context_iteration(nullptr, TRUE);
    if (!woke) g_source_remove(wake);
    if (!ServeModalLoop()) break;  // a quit under way: no waiting on
  }
}

bool DesktopHoldsOrAwaitsKeyboard(GtkWidget* window) {
  return window != nullptr && GTK_IS_WINDOW(window) &&
         (gtk_window_is_active(GTK_WINDOW(window)) || AwaitsKeyboard(window));
}

namespace {

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  InjectCloseRequest(IdOf(data));
  return TRUE;  // the engine decides whether the window goes
}

// Each monitor's rectangle as `get` gives it, the primary one first.
std::vector<RECT> MonitorRects(void (*get)(GdkMonitor*, GdkRectangle*)) {
  std::vector<RECT> out;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return out;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g{};
    get(m, &g);
    const RECT r{g.x, g.y, g.x + g.width, g.y + g.height};
    if (m == primary) {
      out.insert(out.begin(), r);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

bool PointerButtonHeld(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(widget));
  if (pointer == nullptr || root == nullptr) return false;
  GdkModifierType mask = static_cast<GdkModifierType>(0);
  gdk_device_get_state(pointer, root, nullptr, &mask);
  return (mask & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) != 0;
}

void MeasureClient(DesktopWindow& w) {
  GdkWindow* top = gtk_widget_get_window(w.window);
  GdkWindow* area = gtk_widget_get_window(w.area);
  if (top == nullptr || area == nullptr) return;
  if (!OnX11(w.window)) {
    const int cw = gtk_widget_get_allocated_width(w.area), ch = gtk_widget_get_allocated_height(w.area);
    // Only the size is the display's to tell, and only once the compositor
    // holds the window as we asked, full screen or not, and the toolkit has
    // laid it out for that since: until then the area has the size of the
    // mode it leaves (the whole screen, going back to the window), which
    // the engine would take for the window's own. A compositor that has not
    // followed the ask in a while never will: the window is as it is.
    const bool compositorFull = (gdk_window_get_state(top) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    if (compositorFull != w.compositorFull) {
      w.compositorFull = compositorFull;
      w.compositorFullFrame = ToolkitFrame(w);
    }
    const bool followed = compositorFull == w.fullscreen && ToolkitFrame(w) > w.compositorFullFrame;
    if (followed) w.fullscreenAnswerAwaited = false;
    if (!followed && w.fullscreenAnswerAwaited) return;
    const POINT origin = ServiceOrigin(w.id);
    w.client = RECT{origin.x, origin.y, origin.x + cw, origin.y + ch};
    if (cw > 1 && ch > 1) InjectResized(w.id, cw, ch);
    if (cw > 1 && ch > 1) w.sizeToWeigh = true;
    return;
  }
  // On X the display tells the window's place and size; the client area is
  // the window below the menu bar we show in it. Read from the window, not
  // from the toolkit's layout of the area, which follows a change (the
  // whole screen left a moment ago, a menu bar shown or gone) only in a
  // later frame: the engine would take a passing size for the window's and
  // ask for the window by it. Nor while a request of ours is on its way
  // (asked again of the display too): the window is then still as it was
  // before the ask.
  if (w.request != DesktopWindow::Request::Idle || w.ownSizeAskedAt != 0) return;
  int tx = 0, ty = 0;
  gdk_window_get_origin(top, &tx, &ty);
  const int tw = gdk_window_get_width(top), th = gdk_window_get_height(top);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(top, &frame);
  // Not while the manager holds the window full screen either (asked before
  // the game left it, answered after): it has no frame then.
  const bool managerFull = (gdk_window_get_state(top) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (!w.fullscreen && !managerFull && frame.width > 0) {
    // The frame is read around the window's size on the server now, which
    // runs ahead of the size last told (the manager tells of a size before
    // it makes it, leaving full screen): the frame's far edges are taken
    // from that size too, or the whole screen just left counts as frame.
    int sw = tw, sh = th;
    gdk_window_get_geometry(top, nullptr, nullptr, &sw, &sh);
    g_insets = RECT{std::max(0, tx - frame.x), std::max(0, ty - frame.y),
                    std::max(0, frame.x + frame.width - (tx + sw)), std::max(0, frame.y + frame.height - (ty + sh))};
  }
  const int menu = std::min(w.menuHeight, th);
  w.client = RECT{tx, ty + menu, tx + tw, ty + th};
  InjectMoved(w.id, tx, ty + menu);
  if (tw > 1 && th - menu > 1) InjectResized(w.id, tw, th - menu);
  if (tw > 1 && th - menu > 1) w.sizeToWeigh = true;
}

void KeepGrantedSize(DesktopWindow& w, const GdkEventConfigure* e) {
  if (w.resizable || w.fullscreen || w.request != DesktopWindow::Request::Idle || e == nullptr) return;
  const int cw = e->width, ch = e->height - w.menuHeight;
  if (cw <= 1 || ch <= 1 || (cw >= w.asked.cx && ch >= w.asked.cy)) return;
  w.asked = SIZE{std::min<int32_t>(cw, w.asked.cx), std::min<int32_t>(ch, w.asked.cy)};
  gtk_widget_set_size_request(w.area, w.asked.cx, w.asked.cy);
}

// (X) A window of fixed size that the manager made larger than we asked
// last: an older request of ours answered last (the toolkit sends each size
// it lays out on the way, and the manager takes them in turn), also after
// we asked anew. The toolkit sends no request equal to its last one, nor
// one for the size the window had when it laid out (the window left full
// screen at it, the older request still on its way), so the size is asked
// again of the display itself, once for each size we ask. A smaller size
// is the manager's (KeepGrantedSize).
void AskOwnSizeAgain(DesktopWindow& w, const GdkEventConfigure* e) {
  GdkWindow* top = gtk_widget_get_window(w.window);
  if (e == nullptr || top == nullptr || !OnX11(w.window) || w.resizable || w.fullscreen || w.compositorSized ||
      w.askedAgainOfDisplay) {
    return;
  }
  constexpr int kManaged = GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_TILED;
  if ((gdk_window_get_state(top) & kManaged) != 0) return;
  const int width = w.asked.cx, height = w.asked.cy + w.menuHeight;
  if (e->width < width || e->height < height || (e->width == width && e->height == height)) return;
  w.askedAgainOfDisplay = true;
  w.ownSizeAskedAt = g_get_monotonic_time();
  gdk_window_resize(top, width, height);
}

// (X) The size asked again of the display, answered: the window has it.
// Until then the manager tells of the window at the size it had (a move,
// an older request), which is not the window's.
void OwnSizeAnswered(DesktopWindow& w, const GdkEventConfigure* e) {
  if (w.ownSizeAskedAt != 0 && e->width == w.asked.cx && e->height == w.asked.cy + w.menuHeight) {
    w.ownSizeAskedAt = 0;
  }
}

gboolean OnConfigure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
  DesktopWindow* w = FindWindow(IdOf(data));
  if (w == nullptr) return FALSE;
  // Measured also when the answer is our own: the client area we set when
  // asking is not the window's.
  // The answer, also to a request whose frame is seen only now.
  if (w->request == DesktopWindow::Request::Asked && ToolkitFrame(*w) > w->askedInFrame) {
    w->request = DesktopWindow::Request::Sent;
  }
  if (w->request == DesktopWindow::Request::Sent) RequestAnswered(*w);
  KeepGrantedSize(*w, e);
  AskOwnSizeAgain(*w, e);
  OwnSizeAnswered(*w, e);
  MeasureClient(*w);
  return FALSE;
}

void OnSizeAllocate(GtkWidget*, GdkRectangle*, gpointer data) {
  if (DesktopWindow* w = FindWindow(IdOf(data))) MeasureClient(*w);
}

gboolean OnMap(GtkWidget*, GdkEvent*, gpointer data) {
  if (DesktopWindow* w = FindWindow(IdOf(data))) {
    w->mapped = true;
    MeasureClient(*w);
  }
  return FALSE;
}

// Whether the X window manager offers the player to maximise the window
// (the frame's button, a double click on its title, a shortcut): it lists
// the action among the window's allowed ones. A tiling manager lays its
// windows out maximised by itself and offers no such action.
bool ManagerOffersMaximise(GtkWidget* window) {
  bool offered = false;
#ifdef GDK_WINDOWING_X11
  GdkWindow* gw = gtk_widget_get_window(window);
  GdkDisplay* display = gtk_widget_get_display(window);
  if (gw == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  GdkAtom type = GDK_NONE;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  if (gdk_property_get(gw, gdk_atom_intern_static_string("_NET_WM_ALLOWED_ACTIONS"),
                       gdk_atom_intern_static_string("ATOM"), 0, 256, FALSE, &type, &format, &length, &data) &&
      data != nullptr) {
    const auto* actions = reinterpret_cast<const GdkAtom*>(data);
    const GdkAtom horizontal = gdk_atom_intern_static_string("_NET_WM_ACTION_MAXIMIZE_HORZ");
    const GdkAtom vertical = gdk_atom_intern_static_string("_NET_WM_ACTION_MAXIMIZE_VERT");
    for (size_t i = 0; format == 32 && i < static_cast<size_t>(length) / sizeof(GdkAtom); ++i) {
      offered = offered || actions[i] == horizontal || actions[i] == vertical;
    }
  }
  g_free(data);
  gdk_x11_display_error_trap_pop_ignored(display);
#else
  (void)window;
#endif
  return offered;
}

// Whether a window that became maximised was maximised by the player rather
// than laid out so by the compositor: only the player's maximise is theirs
// to turn into full screen. A tiling compositor lays its windows out
// maximised or tiled, before they show or after (XWayland's windows and
// clients of an older protocol learn no more than "maximised"), and one
// that keeps its own layout maximises again as a window leaves full screen.
// On X the player's maximise is one the window manager offers; a Wayland
// compositor tells its clients no such thing, so there only a maximise the
// player asked for through the title bar the toolkit draws counts.
bool PlayerMaximised(const DesktopWindow& w, const GdkEventWindowState& e) {
  constexpr int kTiled = GDK_WINDOW_STATE_TILED | GDK_WINDOW_STATE_TOP_TILED | GDK_WINDOW_STATE_RIGHT_TILED |
                         GDK_WINDOW_STATE_BOTTOM_TILED | GDK_WINDOW_STATE_LEFT_TILED;
  if ((e.changed_mask & GDK_WINDOW_STATE_MAXIMIZED) == 0 || (e.new_window_state & GDK_WINDOW_STATE_MAXIMIZED) == 0) {
    return false;
  }
  if ((e.new_window_state & kTiled) != 0 || (e.changed_mask & GDK_WINDOW_STATE_FULLSCREEN) != 0) return false;
  if (!w.mapped || w.compositorSized || w.fullscreen) return false;
  return OnX11(w.window) ? ManagerOffersMaximise(w.window) : w.maximiseAsked;
}

// The title bar the toolkit draws for a window of ours (Wayland): its
// maximise button, or a double click on it, is the player asking.
gboolean OnTitleButtonClicked(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
  GtkWidget* button = count > 0 && G_VALUE_HOLDS_OBJECT(&params[0]) ? GTK_WIDGET(g_value_get_object(&params[0])) : nullptr;
  if (button == nullptr) return TRUE;
  GtkStyleContext* style = gtk_widget_get_style_context(button);
  if (!gtk_style_context_has_class(style, "titlebutton") || !gtk_style_context_has_class(style, "maximize")) {
    return TRUE;
  }
  GtkWidget* top = gtk_widget_get_toplevel(button);
  for (auto& [id, w] : Windows()) {
    if (w.window == top) w.maximiseAsked = true;
  }
  return TRUE;
}

void WatchTitleButtons() {
  static gulong hook = 0;
  if (hook == 0) {
    g_type_class_ref(GTK_TYPE_BUTTON);  // its signals exist once its class does
    hook = g_signal_add_emission_hook(g_signal_lookup("clicked", GTK_TYPE_BUTTON), 0, &OnTitleButtonClicked, nullptr,
                                      nullptr);
  }
}

// A double click on the window outside the game's area (the toolkit's title bar).
gboolean OnWindowPress(GtkWidget*, GdkEventButton* e, gpointer data) {
  DesktopWindow* w = FindWindow(IdOf(data));
  if (w == nullptr) return FALSE;
  const bool onTitle = e->window == gtk_widget_get_window(w->window);
  if (e->type == GDK_2BUTTON_PRESS && e->button == 1 && onTitle) w->maximiseAsked = true;
  return FALSE;
}

gboolean OnWindowState(GtkWidget* widget, GdkEventWindowState* e, gpointer data) {
  const HWND id = IdOf(data);
  DesktopWindow* w = FindWindow(id);
  if (w != nullptr && (e->changed_mask & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_TILED))) {
    w->stateChanged = true;
  }
  const bool playerMaximised = w != nullptr && PlayerMaximised(*w, *e);
  if (w != nullptr && (e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0) w->maximiseAsked = false;
  if (playerMaximised) {
    // The engine maximises by going full screen instead.
    gtk_window_unmaximize(GTK_WINDOW(widget));
    InjectMaximizeRequest(id);
  } else if (w != nullptr && (e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
    // Maximised before it showed: the compositor lays the window out, and
    // a later maximise is its own too.
    if ((e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0 && !w->mapped) w->compositorSized = true;
  }
  if (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
    InjectMinimized(id, (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  }
  return FALSE;
}

gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  DesktopWindow* w = FindWindow(IdOf(data));
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_surface_t* picture = w != nullptr ? (w->shown != nullptr ? w->shown : w->backing) : nullptr;
  if (picture == nullptr) return TRUE;
  int iw = 0, ih = 0;
  if (!DesktopShowableSize(picture, &iw, &ih)) {
    iw = cairo_image_surface_get_width(picture);
    ih = cairo_image_surface_get_height(picture);
  }
  RECT d = w->dest;
  if (d.right <= d.left || d.bottom <= d.top) {
    d = RECT{0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
  }
  cairo_save(cr);
  cairo_translate(cr, d.left, d.top);
  cairo_scale(cr, static_cast<double>(d.right - d.left) / iw, static_cast<double>(d.bottom - d.top) / ih);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), w->smooth ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  if (picture != w->backing) DesktopShowablePainted(picture);
  return TRUE;
}

GdkCursor* BlankCursor() {
  static GdkCursor* blank = nullptr;
  if (blank == nullptr) blank = gdk_cursor_new_for_display(gdk_display_get_default(), GDK_BLANK_CURSOR);
  return blank;
}

void ApplyPointer(DesktopWindow& w) {
  GdkWindow* gw = w.area != nullptr ? gtk_widget_get_window(w.area) : nullptr;
  if (gw != nullptr) gdk_window_set_cursor(gw, w.pointerVisible ? nullptr : BlankCursor());
  for (GtkWidget* over : w.pointerWidgets) {
    if (GdkWindow* ow = gtk_widget_get_window(over)) gdk_window_set_cursor(ow, w.pointerVisible ? nullptr : BlankCursor());
  }
}

void OnPointerWidgetRealized(GtkWidget*, gpointer data) {
  if (DesktopWindow* w = FindWindow(IdOf(data))) ApplyPointer(*w);
}

// Connected without the window's id, so that whoever drops the widget's
// handlers of that window still lets this one run.
void OnPointerWidgetGone(GtkWidget* widget, gpointer) {
  for (auto& [id, w] : Windows()) std::erase(w.pointerWidgets, widget);
}

class DesktopDriver final : public WindowDriver {
 public:
  const char* Name() const override { return "desktop"; }

  void CreateNative(HWND hwnd, const NativeWindowDesc& d) override {
    DesktopWindow w;
    w.id = hwnd;
    // The toolkit names the window's class after the program; give it the
    // engine's class name.
    if (!d.className.empty()) gdk_set_program_class(d.className.c_str());
    w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(w.window);
    gtk_window_set_title(GTK_WINDOW(w.window), d.titleUtf8.c_str());
    gtk_window_set_resizable(GTK_WINDOW(w.window), FALSE);
    w.area = gtk_drawing_area_new();
    const int cw = std::max(1, d.client.right - d.client.left), ch = std::max(1, d.client.bottom - d.client.top);
    gtk_widget_set_size_request(w.area, cw, ch);
    gtk_widget_set_can_focus(w.area, TRUE);
    w.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    w.overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(w.overlay), w.area);
    gtk_box_pack_end(GTK_BOX(w.box), w.overlay, TRUE, TRUE, 0);
    w.asked = SIZE{cw, ch};
    w.resizable = (d.style & WS_THICKFRAME) != 0;
    gtk_window_set_resizable(GTK_WINDOW(w.window), w.resizable ? TRUE : FALSE);
    ApplySizeRequest(w);
    gtk_container_add(GTK_CONTAINER(w.window), w.box);
    gtk_window_move(GTK_WINDOW(w.window), d.client.left - g_insets.left, d.client.top - g_insets.top);
    w.client = d.client;

    const gpointer id = DataOf(hwnd);
    g_signal_connect(w.window, "key-press-event", G_CALLBACK(OnKey), id);
    g_signal_connect(w.window, "key-release-event", G_CALLBACK(OnKey), id);
    g_signal_connect(w.window, "focus-in-event", G_CALLBACK(OnFocus), id);
    g_signal_connect(w.window, "focus-out-event", G_CALLBACK(OnFocus), id);
    g_signal_connect(w.window, "delete-event", G_CALLBACK(OnDelete), id);
    g_signal_connect(w.window, "configure-event", G_CALLBACK(OnConfigure), id);
    g_signal_connect(w.window, "map-event", G_CALLBACK(OnMap), id);
    g_signal_connect(w.window, "window-state-event", G_CALLBACK(OnWindowState), id);
    g_signal_connect(w.window, "button-press-event", G_CALLBACK(OnWindowPress), id);
    WatchTitleButtons();
    TakePointerEvents(w.area, id);
    g_signal_connect(w.area, "draw", G_CALLBACK(OnDraw), id);
    g_signal_connect(w.area, "size-allocate", G_CALLBACK(OnSizeAllocate), id);
    Windows()[hwnd] = w;
  }

  void DestroyNative(HWND hwnd) override {
    DesktopWindow* w = FindWindow(hwnd);
    if (w == nullptr) return;
    DesktopGpuWindowGone(hwnd);
    DesktopWindow gone = *w;
    Windows().erase(hwnd);
    if (gone.window != nullptr) {
      g_signal_handlers_disconnect_matched(gone.window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, DataOf(hwnd));
      g_signal_handlers_disconnect_matched(gone.area, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, DataOf(hwnd));
      gtk_widget_destroy(gone.window);
      g_object_unref(gone.window);
    }
    if (gone.shown != nullptr) cairo_surface_destroy(gone.shown);
    if (gone.backing != nullptr) cairo_surface_destroy(gone.backing);
    // Showables in use stay until released; they outlive the window.
    DesktopForgetShowables(hwnd);
  }

  void SetTitle(HWND hwnd, const std::string& t) override {
    if (DesktopWindow* w = FindWindow(hwnd)) gtk_window_set_title(GTK_WINDOW(w->window), t.c_str());
  }

  void SetIcons(HWND hwnd, const IconPicture* big, const IconPicture* small) override {
    DesktopWindow* w = FindWindow(hwnd);
    if (w == nullptr) return;
    // The toolkit hands every size to the desktop (_NET_WM_ICON); each
    // desktop picks the one it needs.
    GList* list = nullptr;
    for (const IconPicture* p : {big, small}) {
      if (p == nullptr || p->width <= 0 || p->height <= 0) continue;
      GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, p->width, p->height);
      if (pixbuf == nullptr) continue;
      guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
      const int stride = gdk_pixbuf_get_rowstride(pixbuf);
      for (int y = 0; y < p->height; ++y) {
        for (int x = 0; x < p->width; ++x) {
          const uint32_t c = p->argb[static_cast<size_t>(y) * p->width + x];
          guchar* o = pixels + y * stride + x * 4;
          o[0] = guchar(c >> 16);
          o[1] = guchar(c >> 8);
          o[2] = guchar(c);
          o[3] = guchar(c >> 24);
        }
      }
      list = g_list_append(list, pixbuf);
    }
    gtk_window_set_icon_list(GTK_WINDOW(w->window), list);
    g_list_free_full(list, g_object_unref);
  }

  void SetVisible(HWND hwnd, bool visible) override {
    DesktopWindow* w = FindWindow(hwnd);
    if (w == nullptr) return;
    if (visible) {
      gtk_widget_show_all(w->window);
      gtk_widget_grab_focus(w->area);
      ApplyPointer(*w);
    } else {
      gtk_widget_hide(w->window);
      w->mapped = false;
    }
  }

  void SetClientRect(HWND hwnd, const RECT& r) override {
    DesktopWindow* w = FindWindow(hwnd);
    if (w == nullptr || w->fullscreen) return;
    w->client = r;
    const int cw = std::max(1, r.right - r.left), ch = std::max(1, r.bottom - r.top);
    w->asked = SIZE{cw, ch};
    ApplySizeRequest(*w);
    w->requestOpen = true;
    gtk_window_resize(GTK_WINDOW(w->window), cw, ch + w->menuHeight);
    gtk_window_move(GTK_WINDOW(w->window), r.left - g_insets.left, r.top - g_insets.top - w->menuHeight);
    AskedForSize(*w);
  }

  void SetFullscreen(HWND hwnd, bool on) override {
    DesktopWindow* w = FindWindow(hwnd);
    if (w == nullptr) return;
    if (w->fullscreen == on) return;
    w->fullscreen = on;
    if (!OnX11(w->window)) {
      w->fullscreenAskedAt = g_get_monotonic_time();
      w->fullscreenAnswerAwaited = true;
    }
    // The windowed size request and the fixed size go while in full screen,
    // and come back (with the size asked before) when leaving it.
    ApplySizeRequest(*w);
    if (ManagerDoesFullscreen(w->window)) {
      GdkWindow* top = gtk_widget_get_window(w->window);
      GdkFrameClock* clock = top != nullptr ? gdk_window_get_frame_clock(top) : nullptr;
      if (on && !w->resizable && w->mapped && clock != nullptr) {
        // Some managers (GNOME's) refuse full screen to a window of fixed
        // size, and the toolkit tells them it is free only in its next frame.
        w->fullscreenHeld = true;
        w->fullscreenHeldFrame = ToolkitFrame(*w);
        w->fullscreenHeldActive = IsApplicationActive();
        gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
      } else if (on) {
        gtk_window_fullscreen(GTK_WINDOW(w->window));
      } else {
        w->fullscreenHeld = false;
        gtk_window_unfullscreen(GTK_WINDOW(w->window));
      }
      return;
    }
    // Without a manager the window covers its monitor itself; it has no
    // frame to lose.
    if (on) {
      GdkDisplay* display = gtk_widget_get_display(w->window);
      GdkWindow* gw = gtk_widget_get_window(w->window);
      GdkMonitor* monitor = gw != nullptr ? gdk_display_get_monitor_at_window(display, gw)
                                          : gdk_display_get_primary_monitor(display);
      if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
      GdkRectangle g{0, 0, 800, 600};
      if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &g);
      gtk_window_move(GTK_WINDOW(w->window), g.x, g.y);
      gtk_window_resize(GTK_WINDOW(w->window), g.width, g.height);
      AskedForSize(*w);
    }
    // Leaving: the window service sets the restored client area next.
  }

  void SetStyle(HWND hwnd, uint32_t style) override {
    DesktopWindow* w = FindWindow(hwnd);
    if (w == nullptr) return;
    const bool resizable = (style & WS_THICKFRAME) != 0;
    if (resizable == w->resizable) return;
    w->resizable = resizable;
    gtk_window_set_resizable(GTK_WINDOW(w->window), resizable ? TRUE : FALSE);
    ApplySizeRequest(*w);
  }

  void SetMinClientSize(HWND hwnd, int32_t width, int32_t height) override {
    DesktopWindow* w = FindWindow(hwnd);
    if (w == nullptr) return;
    w->minClient = SIZE{std::max(width, 1), std::max(height, 1)};
    ApplySizeRequest(*w);
  }

  void SetMinimized(HWND hwnd, bool on) override {
    DesktopWindow* w = FindWindow(hwnd);
    if (w == nullptr) return;
    if (on) {
      gtk_window_iconify(GTK_WINDOW(w->window));
    } else {
      gtk_window_deiconify(GTK_WINDOW(w->window));
    }
  }

  bool ReportsApplicationActivation() const override { return true; }

  void RaiseAndFocus(HWND hwnd) override {
    if (DesktopWindow* w = FindWindow(hwnd)) DesktopPresent(GTK_WINDOW(w->window));
  }

  void SetPointerVisible(HWND hwnd, bool visible) override {
    DesktopWindow* w = FindWindow(hwnd);
    if (w == nullptr) return;
    w->pointerVisible = visible;
    ApplyPointer(*w);
  }

  void WarpPointer(int32_t x, int32_t y) override {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer != nullptr) gdk_device_warp(pointer, gdk_display_get_default_screen(display), x, y);
  }

  bool QueryPointer(POINT* out) override {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return false;
    if (std::strcmp(G_OBJECT_TYPE_NAME(display), "GdkX11Display") == 0) {
      gint x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      *out = POINT{x, y};
      return true;
    }
    // Elsewhere the pointer is known only over our own surfaces: over a
    // window of the service's (the frame the toolkit draws, the menu bar,
    // the area) its place from the window's client area, which stands where
    // the service put it; anywhere else (a dialog, another program's window)
    // it is away from all of them, so that nothing (the menu bar's band, a
    // control under a dialog) takes it as resting where it was last seen.
    gint wx = 0, wy = 0;
    GdkWindow* under = gdk_device_get_window_at_position(pointer, &wx, &wy);
    GdkWindow* top = under != nullptr ? gdk_window_get_toplevel(under) : nullptr;
    for (const auto& [id, w] : Windows()) {
      GdkWindow* area = w.area != nullptr ? gtk_widget_get_window(w.area) : nullptr;
      if (top == nullptr || area == nullptr || gtk_widget_get_window(w.window) != top) continue;
      gint ox = 0, oy = 0, ax = 0, ay = 0;
      gdk_window_get_origin(under, &ox, &oy);
      gdk_window_get_origin(area, &ax, &ay);
      const POINT origin = ServiceOrigin(id);
      *out = POINT{origin.x + ox + wx - ax, origin.y + oy + wy - ay};
      return true;
    }
    *out = kPointerAway;
    return true;
  }

  void Present(HWND hwnd, const PresentImage& image, const RECT* rects, int32_t count) override {
    DesktopWindow* w = FindWindow(hwnd);
    if (w == nullptr || image.width <= 0 || image.height <= 0) return;
    DesktopGpuSoftwarePresented(hwnd);
    const RECT all{0, 0, image.width, image.height};
    cairo_surface_t* showable =
        image.stride == image.width ? DesktopShowableSurface(hwnd, image.pixels, image.width, image.height) : nullptr;
    if (showable != nullptr) {
      // Shown as it is; all of it when it was not shown before.
      if (w->shown != showable) {
        Show(*w, showable);
        rects = nullptr;
      }
    } else if (w->backing != nullptr && cairo_image_surface_get_width(w->backing) == image.width &&
        cairo_image_surface_get_height(w->backing) == image.height &&
        reinterpret_cast<const unsigned char*>(image.pixels) == cairo_image_surface_get_data(w->backing)) {
      cairo_surface_mark_dirty(w->backing);  // drawn in place
    } else {
      if (EnsureBacking(*w, image.width, image.height)) {
        rects = &all;
        count = 1;
      }
      CopyRects(*w, image, rects, count);
    }
    if (showable == nullptr && w->shown != w->backing) {
      Show(*w, w->backing);
      rects = nullptr;
    }
    const bool destChanged = !(w->dest == image.dest);
    w->dest = image.dest;
    if (destChanged || rects == nullptr) {
      gtk_widget_queue_draw(w->area);
      return;
    }
    const double sx = static_cast<double>(image.dest.right - image.dest.left) / image.width;
    const double sy = static_cast<double>(image.dest.bottom - image.dest.top) / image.height;
    for (int32_t i = 0; i < count; ++i) {
      const RECT& r = rects[i];
      const int x0 = image.dest.left + static_cast<int>(r.left * sx);
      const int y0 = image.dest.top + static_cast<int>(r.top * sy);
      const int x1 = image.dest.left + static_cast<int>(r.right * sx + 0.999);
      const int y1 = image.dest.top + static_cast<int>(r.bottom * sy + 0.999);
      gtk_widget_queue_draw_area(w->area, x0, y0, x1 - x0, y1 - y0);
    }
  }

  bool PresentBuffer(HWND hwnd, int32_t width, int32_t height, platform::PresentBuffer* out) override {
    DesktopWindow* w = FindWindow(hwnd);
    if (w == nullptr) return false;
    out->fresh = EnsureBacking(*w, width, height);
    // The server may still be reading the last frame from shared memory.
    cairo_surface_flush(w->backing);
    out->pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(w->backing));
    out->stride = cairo_image_surface_get_stride(w->backing) / 4;
    return out->pixels != nullptr;
  }

  bool MakeShowable(HWND hwnd, int32_t width, int32_t height, platform::PresentBuffer* out) override {
    if (FindWindow(hwnd) == nullptr || !DesktopTakeShowable(hwnd, width, height, &out->pixels, &out->stride)) {
      return false;
    }
    out->fresh = true;
    return true;
  }

  void ReleaseShowable(const uint32_t* pixels) override { DesktopReleaseShowable(pixels); }

  void SettleShowable(HWND hwnd) override { DesktopSettleShowables(hwnd); }

  void SetPresentSmoothing(HWND hwnd, bool smooth) override {
    DesktopWindow* w = FindWindow(hwnd);
    if (w == nullptr || w->smooth == smooth) return;
    w->smooth = smooth;
    if (w->area != nullptr) gtk_widget_queue_draw(w->area);
  }

  std::vector<RECT> Screens() override { return MonitorRects(gdk_monitor_get_geometry); }
  std::vector<RECT> WorkAreas() override { return MonitorRects(gdk_monitor_get_workarea); }

  RECT FrameInsets(uint32_t style) override {
    if ((style & WS_CAPTION) == 0) return RECT{0, 0, 0, 0};
    return g_insets;
  }

  void Pump(uint32_t maxWaitMs) override {
    AskHeldFullscreens();
    AnswerUnansweredRequests();
    GiveUpFullscreenAnswers();
    while (g_main_context_pending(nullptr)) {
      g_main_context_iteration(nullptr, FALSE);
      // New sizes are read to the end before they are weighed.
      if (QueuedMessageCount() > 0 && !SizesToWeigh()) break;
    }
    FlushSizings();
    if (maxWaitMs == 0 || QueuedMessageCount() > 0) return;
    // A virtual clock moves instead of waiting, as the headless backend's does,
    // so a scripted run on the real window stays quick and repeatable.
    if (IsVirtualClock()) {
      SleepMilliseconds(maxWaitMs);
      return;
    }
    bool fired = false;
    const guint source = g_timeout_add(
        maxWaitMs,
        [](gpointer p) -> gboolean {
          *static_cast<bool*>(p) = true;
          return G_SOURCE_REMOVE;
        },
        &fired);
    while (!fired && QueuedMessageCount() == 0 && !SizesToWeigh()) g_main_context_iteration(nullptr, TRUE);
    if (!fired) g_source_remove(source);
    FlushSizings();
  }

 private:
  // A backing picture of the size; true when made anew. Made like the
  // window's own surface where the window exists (on X an image in memory
  // shared with the server, which it reads without a copy on our side).
  static bool EnsureBacking(DesktopWindow& w, int32_t width, int32_t height) {
    GdkWindow* native = w.area != nullptr && gtk_widget_get_realized(w.area) ? gtk_widget_get_window(w.area) : nullptr;
    if (w.backing != nullptr && cairo_image_surface_get_width(w.backing) == width &&
        cairo_image_surface_get_height(w.backing) == height && (w.backingNative || native == nullptr)) {
      return false;
    }
    if (w.backing != nullptr) cairo_surface_destroy(w.backing);
    w.backing = nullptr;
    if (native != nullptr) {
      w.backing = gdk_window_create_similar_image_surface(native, CAIRO_FORMAT_RGB24, width, height, 1);
      if (cairo_surface_status(w.backing) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_data(w.backing) == nullptr ||
          cairo_image_surface_get_format(w.backing) != CAIRO_FORMAT_RGB24) {
        cairo_surface_destroy(w.backing);
        w.backing = nullptr;
      }
    }
    // Not tried again for the window: a plain image serves where none is made.
    w.backingNative = native != nullptr;
    if (w.backing == nullptr) w.backing = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    return true;
  }

  static void CopyRects(DesktopWindow& w, const PresentImage& image, const RECT* rects, int32_t count) {
    cairo_surface_flush(w.backing);
    unsigned char* data = cairo_image_surface_get_data(w.backing);
    const int stride = cairo_image_surface_get_stride(w.backing);
    const RECT all{0, 0, image.width, image.height};
    if (rects == nullptr || count <= 0) {
      rects = &all;
      count = 1;
    }
    for (int32_t i = 0; i < count; ++i) {
      const int32_t l = std::max(0, rects[i].left), t = std::max(0, rects[i].top);
      const int32_t r = std::min(image.width, rects[i].right), b = std::min(image.height, rects[i].bottom);
      for (int32_t y = t; y < b; ++y) {
        auto* dst = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        const uint32_t* src = image.pixels + static_cast<ptrdiff_t>(y) * image.stride;
        for (int32_t x = l; x < r; ++x) dst[x] = src[x] | 0xFF000000u;
      }
    }
    cairo_surface_mark_dirty(w.backing);
  }
};

DesktopDriver& Driver() {
  static DesktopDriver driver;
  return driver;
}

// ---- message boxes ----------------------------------------------------------

}  // namespace

// Every dialog of ours that runs a loop of its own runs it here: what the
// message loop serves that cannot wait is served from it, and a quit ends
// it as its cancel answer would.
gint DesktopRunModal(GtkDialog* dialog) {
  if (!ServeModalLoop()) return GTK_RESPONSE_CANCEL;
  const guint serve = g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        if (ServeModalLoop()) return G_SOURCE_CONTINUE;
        gtk_dialog_response(GTK_DIALOG(data), GTK_RESPONSE_CANCEL);
        return G_SOURCE_CONTINUE;
      },
      dialog);
  const gint response = gtk_dialog_run(dialog);
  g_source_remove(serve);
  return response;
}

namespace {

// A button label in the desktop's language: the toolkit's own translation.
const char* ToolkitLabel(const char* msgid) { return g_dgettext("gtk30", msgid); }

int32_t ShowGtkMessageBox(HWND owner, const char* text, const char* caption, uint32_t type) {
  // The owner may be the game's window or one of the dialogs.
  GtkWindow* parent = nullptr;
  if (DesktopWindow* w = FindWindow(owner)) {
    parent = GTK_WINDOW(w->window);
  } else if (GtkWidget* dialog = owner != 0 ? DesktopDialogWindow(owner) : nullptr) {
    parent = GTK_WINDOW(dialog);
  }
  GtkMessageType icon = GTK_MESSAGE_OTHER;
  switch (type & 0xF0u) {
    case MB_ICONERROR: icon = GTK_MESSAGE_ERROR; break;
    case MB_ICONQUESTION: icon = GTK_MESSAGE_QUESTION; break;
    case MB_ICONWARNING: icon = GTK_MESSAGE_WARNING; break;
    case MB_ICONINFORMATION: icon = GTK_MESSAGE_INFO; break;
    default: break;
  }
  const std::string body = WindowTextToUtf8(text);
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, icon, GTK_BUTTONS_NONE, "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), WindowTextToUtf8(caption).c_str());
  // Over the middle of the window it belongs to, also without a window manager.
  if (parent != nullptr) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  const uint32_t buttons = type & 0xFu;
  int32_t closeAnswer = IDOK;
  GtkDialog* box = GTK_DIALOG(dialog);
  switch (buttons) {
    case MB_OKCANCEL:
      gtk_dialog_add_buttons(box, ToolkitLabel("_Cancel"), IDCANCEL, ToolkitLabel("_OK"), IDOK, nullptr);
      closeAnswer = IDCANCEL;
      break;
    case MB_YESNO:
      gtk_dialog_add_buttons(box, ToolkitLabel("_No"), IDNO, ToolkitLabel("_Yes"), IDYES, nullptr);
      closeAnswer = IDNO;
      break;
    case MB_YESNOCANCEL:
      gtk_dialog_add_buttons(box, ToolkitLabel("_Cancel"), IDCANCEL, ToolkitLabel("_No"), IDNO, ToolkitLabel("_Yes"),
                             IDYES, nullptr);
      closeAnswer = IDCANCEL;
      break;
    default:
      gtk_dialog_add_buttons(box, ToolkitLabel("_OK"), IDOK, nullptr);
      break;
  }
  // Return answers the default button, Escape the cancelling one (or OK).
  gtk_dialog_set_default_response(box, buttons == MB_OK || buttons == MB_OKCANCEL ? IDOK : IDYES);
  // The keyboard goes back where it was when the box goes (without a
  // window manager nobody else gives it back): the window that had it, else
  // the one the box stood over.
  GtkWidget* before = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l != nullptr; l = l->next) {
    if (gtk_window_is_active(GTK_WINDOW(l->data))) before = GTK_WIDGET(l->data);
  }
  g_list_free(windows);
  GtkWidget* back = before != nullptr ? before : (parent != nullptr ? GTK_WIDGET(parent) : nullptr);
  if (back != nullptr) g_object_ref(back);
  DesktopTakeKeyboardWhenShown(dialog);
  DesktopAwaitButtonsUp(dialog);
  const gint response = DesktopRunModal(box);
  gtk_widget_destroy(dialog);
  if (back != nullptr) {
    if (gtk_widget_get_mapped(back)) DesktopPresent(GTK_WINDOW(back));
    g_object_unref(back);
  }
  return response > 0 ? response : closeAnswer;
}

const MessageBoxDriver kGtkMessageBox{"gtk", &ShowGtkMessageBox};

// ---- backend ----------------------------------------------------------------

// In a Wayland session that offers X (XWayland sets DISPLAY) the game runs
// on X: the window's saved place, moving the pointer and holding it are X
// notions a Wayland client does not have. GDK_BACKEND, when set, chooses
// instead; a session without X gets the toolkit's Wayland backend.
void ChooseToolkitBackend() {
  const char* chosen = std::getenv("GDK_BACKEND");
  if (chosen != nullptr && chosen[0] != '\0') return;
  const char* x = std::getenv("DISPLAY");
  if (x != nullptr && x[0] != '\0') gdk_set_allowed_backends("x11");
}

// Where the session names no message bus (none in the environment, none at
// its usual place in the runtime folder), the bus libraries fall back to
// starting one for the X display: the sound library's start forks this
// process and searches PATH for the launcher (15 to 20 ms, the fork beside
// other threads, a daemon left behind). The game needs no bus of its own, so
// such a session gets none; programs we open are not told (see the URI opener).
// Without a bus the desktop's settings store takes no writes (each one the
// folder chooser makes would print warnings on the terminal): the toolkit's
// settings stay in memory then, unless the player chose a store.
bool g_sessionBusOff = false;
bool g_settingsInMemory = false;

void StartNoSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat bus{};
  if (runtime != nullptr && runtime[0] != '\0' && stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 &&
      S_ISSOCK(bus.st_mode)) {
    return;
  }
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
  g_sessionBusOff = true;
  const char* store = std::getenv("GSETTINGS_BACKEND");
  if (store == nullptr || store[0] == '\0') {
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    g_settingsInMemory = true;
  }
}

// A display without a seat (a compositor with no input devices at all) has
// the toolkit report, from its own workings, every look it takes at the
// keyboard it cannot find. Nothing is wrong with the game there: those
// reports go to the developer traces, not to the player's terminal.
void OnToolkitCritical(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (message != nullptr && std::strstr(message, "GDK_IS_SEAT (seat)") != nullptr) {
    DebugOutput((std::string(domain != nullptr ? domain : "") + ": " + message + "\n").c_str());
    return;
  }
  g_log_default_handler(domain, level, message, nullptr);
}

bool DesktopAvailable() {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  if ((x == nullptr || x[0] == '\0') && (wl == nullptr || wl[0] == '\0')) return false;
  if (!g_gtkReady) {
    ChooseToolkitBackend();
    // Without the GPU presenter the toolkit need not load and probe the GL
    // libraries as it opens the display (a few hundred milliseconds).
    if (!GpuWanted()) {
      g_setenv("GDK_GL", "disable", FALSE);
    } else {
      DesktopGpuBeforeToolkit();
    }
    StartNoSessionBus();
    static const guint seatless = g_log_set_handler(
        "Gdk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL), &OnToolkitCritical, nullptr);
    (void)seatless;
    g_gtkReady = gtk_init_check(nullptr, nullptr) != 0;
    DesktopGpuAfterToolkit();
  }
  return g_gtkReady;
}

bool DesktopStart() {
  if (!DesktopAvailable()) return false;
  // F10 must reach the engine rather than open a toolkit menu.
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_set(settings, "gtk-menu-bar-accel", "", nullptr);
  }
  SetMessageBoxDriver(&kGtkMessageBox);
  WatchActivation(true);
  WatchPresses();
  InstallGtkMenuDriver();
  InstallGtkDialogDriver();
  SetGpuDriver(DesktopGpuDriver());
  InstallGioUriOpener();
  return true;
}

void DesktopStop() {
  if (GetMessageBoxDriver() == &kGtkMessageBox) SetMessageBoxDriver(nullptr);
  WatchActivation(false);
  RemoveGtkMenuDriver();
  RemoveGtkDialogDriver();
  if (GetGpuDriver() == DesktopGpuDriver()) SetGpuDriver(nullptr);
  RemoveGioUriOpener();
}

WindowDriver* DesktopWindowDriver() { return &Driver(); }

const BackendDriver kDesktop{"desktop", &DesktopAvailable, &DesktopStart, &DesktopStop, &DesktopWindowDriver};

GdkWindow* NativeOf(HWND hwnd, bool area) {
  DesktopWindow* w = FindWindow(hwnd);
  if (w == nullptr) return nullptr;
  return gtk_widget_get_window(area ? w->area : w->window);
}

}  // namespace

bool DesktopSessionBusTurnedOff() { return g_sessionBusOff; }

std::string DesktopPressRecord() {
  const PressRecord& r = Presses();
  return "presses from the display server " + std::to_string(r.fromServer) + ", to the game's area " +
         std::to_string(r.toArea) + "; the last:" + r.record.Lines();
}

std::string DesktopActivationRecord() { return "the keyboard and the application's activation, the last:" + Activation().Lines(); }

bool DesktopSettingsKeptInMemory() { return g_settingsInMemory; }

void RegisterDesktopBackend() {
  RegisterBackend(&kDesktop);
#if PETALLAMP_HAVE_SDL2
  audio::RegisterDesktopAudioDriver();
#endif
}

void DesktopTakePointerEvents(HWND hwnd, GtkWidget* widget) {
  DesktopWindow* w = FindWindow(hwnd);
  if (w == nullptr || widget == nullptr) return;
  TakePointerEvents(widget, DataOf(hwnd));
  // The pointer's look follows over it too.
  w->pointerWidgets.push_back(widget);
  g_signal_connect(widget, "realize", G_CALLBACK(OnPointerWidgetRealized), DataOf(hwnd));
  g_signal_connect(widget, "map", G_CALLBACK(OnPointerWidgetRealized), DataOf(hwnd));
  g_signal_connect(widget, "destroy", G_CALLBACK(OnPointerWidgetGone), nullptr);
  ApplyPointer(*w);
}

bool DesktopGetWidgets(HWND hwnd, DesktopWidgets* out) {
  DesktopWindow* w = FindWindow(hwnd);
  if (w == nullptr || out == nullptr) return false;
  *out = DesktopWidgets{w->window, w->box, w->area, w->overlay};
  return true;
}

void DesktopSetMenuBarHeight(HWND hwnd, int32_t height) {
  if (DesktopWindow* w = FindWindow(hwnd)) w->menuHeight = std::max(height, 0);
}

bool DesktopSaveScreenshot(HWND hwnd, const std::string& pngPath) {
  DesktopWindow* w = FindWindow(hwnd);
  GdkWindow* gw = NativeOf(hwnd, true);
  if (w == nullptr || gw == nullptr) return false;
  const int cw = gtk_widget_get_allocated_width(w->area), ch = gtk_widget_get_allocated_height(w->area);
  // Read from the top level: the GL area's picture lies over the drawing area.
  GdkWindow* top = gtk_widget_get_window(w->window);
  int x = 0, y = 0;
  if (top != nullptr && gtk_widget_translate_coordinates(w->area, w->window, 0, 0, &x, &y)) gw = top;
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gw, gw == top ? x : 0, gw == top ? y : 0, cw, ch);
  if (shot == nullptr) return false;
  const gboolean ok = gdk_pixbuf_save(shot, pngPath.c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
  return ok != 0;
}

bool DesktopSynthesizeKey(HWND hwnd, unsigned keyval, bool press) {
  GdkWindow* gw = NativeOf(hwnd, false);
  if (gw == nullptr) return false;
  GdkEvent* e = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  e->key.window = GDK_WINDOW(g_object_ref(gw));
  e->key.send_event = TRUE;
  e->key.time = GDK_CURRENT_TIME;
  e->key.keyval = keyval;
  GdkDisplay* display = gdk_window_get_display(gw);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  gdk_event_set_device(e, gdk_seat_get_keyboard(seat));
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n) && n > 0) {
    e->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    e->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gdk_display_put_event(display, e);
  gdk_event_free(e);
  return true;
}

bool DesktopSynthesizeButton(HWND hwnd, int gdkButton, bool press, double x, double y) {
  GdkWindow* gw = NativeOf(hwnd, true);
  if (gw == nullptr) return false;
  GdkEvent* e = gdk_event_new(press ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE);
  e->button.window = GDK_WINDOW(g_object_ref(gw));
  e->button.send_event = TRUE;
  e->button.time = GDK_CURRENT_TIME;
  e->button.x = x;
  e->button.y = y;
  e->button.button = static_cast<guint>(gdkButton);
  GdkDisplay* display = gdk_window_get_display(gw);
  gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
  int ox = 0, oy = 0;
  gdk_window_get_origin(gw, &ox, &oy);
  e->button.x_root = ox + x;
  e->button.y_root = oy + y;
  gdk_display_put_event(display, e);
  gdk_event_free(e);
  return true;
}

bool DesktopSynthesizeDelete(HWND hwnd) {
  GdkWindow* gw = NativeOf(hwnd, false);
  if (gw == nullptr) return false;
  GdkEvent* e = gdk_event_new(GDK_DELETE);
  e->any.window = GDK_WINDOW(g_object_ref(gw));
  e->any.send_event = TRUE;
  gdk_display_put_event(gdk_window_get_display(gw), e);
  gdk_event_free(e);
  return true;
}

bool DesktopActivationSettled() { return g_activationIdle == 0 && !AnyToplevelAwaitsKeyboard(); }

bool DesktopIsMapped(HWND hwnd) {
  DesktopWindow* w = FindWindow(hwnd);
  return w != nullptr && w->mapped;
}

}  // namespace platform
