/*
 * Keeps the mouse for the frame loop: a window callback collects presses, releases, the places
 * where they happened, the wheel and whether the pointer strayed into pending state. Update, once
 * per frame, turns that into the frame's button bits and settles the position from a button's
 * place, a running smooth move or the live cursor. GetPos and SetPos convert between screen points
 * and client or logical coordinates. A MouseMng job hides an idle cursor, and GLibPressReader
 * spreads a one-frame click over two frames.
 */
#include "engine/core/glib_mouse.h"

#include "engine/core/glib_app_services.h"  // OBJID_GLibRootJob
#include "engine/core/glib_counter.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_job.h"
#include "platform/window.h"

// The cursor manager: hides the system cursor after the mouse has been idle
// for the hide delay, blinking it once first.
class GLibMouse::MouseMng : public GLibJob {
 public:
  // The owner is read only to see whether the pointer moved; once the mouse clears it, the idle
  // time runs on without restarts.
  explicit MouseMng(GLibMouse* owner) : m_owner(owner) {}
  ~MouseMng() override = default;

  void OnAttach() override { m_idle.Set(0, 0); }

  void Update() override {
    if (m_owner != nullptr && m_owner->HasMoved()) m_idle.Set(0, 0);
    // A delay of zero or less turns auto-hide off.
    if (m_hideDelay <= 0) {
      Show();
      return;
    }
    const int32_t t = m_idle.Get();
    if (t <= m_hideDelay) {
      Show();
      return;
    }
    // With a hide delay of 5000, t = 5100 gives e = 100 and the cursor is shown; e of 150 to 299
    // hides it, 300 to 449 shows it, 450 to 599 hides it, and from 600 on it stays hidden.
    const int32_t e = t - m_hideDelay;
    if (e >= 600 || (e / 150) % 2 == 1) {
      Hide();
    } else {
      Show();
    }
  }

  void SetDelay(int32_t ms) {
    if (ms == m_hideDelay) return;
    m_hideDelay = ms;
    m_idle.Set(0, 0);
  }
  void Wake() { m_idle.Set(0, 0); }
  void ForgetOwner() { m_owner = nullptr; }
  bool IsShown() const { return m_shown; }

 private:
  void Show() {
    if (m_shown) return;
    // ShowCursor returns the display count and the cursor is visible while that count is 0 or
    // more, so calling until it gets there undoes any number of earlier hides.
    while (platform::ShowCursor(true) < 0) {
    }
    m_shown = true;
  }
  void Hide() {
    if (!m_shown) return;
    while (platform::ShowCursor(false) >= 0) {
    }
    m_shown = false;
  }

  GLibTimeCounter m_idle;
  int32_t m_hideDelay = 5000;
  // Mirrors what Show or Hide last forced, so each does nothing when the cursor is already in that
  // state.
  bool m_shown = true;
  GLibMouse* m_owner;
};

// Trace: frame bits 0x3 come out as 0x9 and owe the release; in the next frame 0x9 comes out as
// 0x2.
uint32_t GLibPressReader::Read(IGMouse* mouse) {
  const uint32_t bits = mouse != nullptr ? mouse->GetButtonState(0) : 0;
  if (m_releaseOwed) {
    m_releaseOwed = false;
    return (bits & ~(GLIB_MOUSE_DOWN | GLIB_MOUSE_DBLCLK | GLIB_MOUSE_HELD)) | GLIB_MOUSE_UP;
  }
  const uint32_t click = GLIB_MOUSE_DOWN | GLIB_MOUSE_UP;
  if ((bits & click) == click && !(bits & GLIB_MOUSE_HELD)) {
    m_releaseOwed = true;
    return (bits & ~GLIB_MOUSE_UP) | GLIB_MOUSE_HELD;
  }
  return bits;
}

GLibMouse::GLibMouse(IGWindow* window) {
  m_moveTimer = std::make_unique<GLibTimeCounter>();
  Attach(window);
  // All three positions start at the cursor, so HasMoved is false at first; the news count is
  // taken now so only later news forces a move.
  POINT p{0, 0};
  platform::GetCursorPos(&p);
  m_pos = p;
  m_moveStart = p;
  m_prevPos = p;
  m_pointerNews = platform::PointerNewsCount();
  m_cursorMng = ref_ptr<MouseMng>(new MouseMng(this));
  // The cursor manager runs under the published root job.
  IUnknown* found = nullptr;
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  // Without a published root job, the cursor manager is added to no tree here; the reference
  // GetObject handed out is released once the job is added.
  if (mng != nullptr && SUCCEEDED(mng->GetObject(OBJID_GLibRootJob, &found)) && found != nullptr) {
    if (GLibJob* root = GLibCastInterface<GLibJob>(found)) root->AddChild(m_cursorMng.Get(), 0);
    found->Release();
  }
}

GLibMouse::~GLibMouse() {
  m_cursorBitmap = 0;
  Attach(nullptr);
  m_windowCallback.Reset();
  m_window.Reset();
  // The job may outlive us in a tree; it must not call back into a freed mouse.
  if (MouseMng* mng = m_cursorMng.Get()) mng->ForgetOwner();
  m_cursorMng.Reset();
}

GLibJob* GLibMouse::GetCursorManager() { return m_cursorMng.Get(); }

int32_t GLibMouse::Attach(IGWindow* window) {
  m_cursorBitmap = 0;
  // Take our registration off the window we leave, so that it never calls a
  // mouse that is gone.
  if (m_window && m_windowCallback) m_window->RemoveCallback(m_windowCallback.Get());
  m_window = ref_ptr<IGWindow>(window);
  if (window != nullptr) {
    // A fresh callback bound to this mouse is made on every attach, and a null window disposes the
    // old one; the result is always 0.
    m_windowCallback = GLibMakeCallback(&GLibMouse::OnWindowMessage, this);
    window->AddCallback(m_windowCallback.Get());
  } else {
    m_windowCallback.ForceDispose();
  }
  return 0;
}

bool GLibMouse::SetCursorBitmap(HBITMAP bitmap) {
  m_cursorBitmap = bitmap;
  return true;
}

uint32_t GLibMouse::GetButtonState(uint32_t button) {
  // While locked, every button reads 0 until the next Update clears the lock; an index above 2
  // also reads 0.
  if (m_buttonsLocked || button > 2) return 0;
  return m_frame[button].bits;
}

bool GLibMouse::HasMoved() { return m_pos.x != m_prevPos.x || m_pos.y != m_prevPos.y; }

void GLibMouse::SetCursorHideDelay(int32_t ms) {
  if (MouseMng* mng = m_cursorMng.Get()) mng->SetDelay(ms);
}

void GLibMouse::WakeCursor() {
  if (MouseMng* mng = m_cursorMng.Get()) mng->Wake();
}

bool GLibMouse::IsCursorShown() const {
  const MouseMng* mng = m_cursorMng.Get();
  return mng == nullptr || mng->IsShown();
}

void GLibMouse::SetScreenMapping(const RECT* client, const RECT* logical) {
  if (client == nullptr || logical == nullptr) return;
  m_client = *client;
  m_logical = *logical;
  m_mappingOn = true;
}

// Returns m_out, which the next call overwrites; without a window handle it is (0,0).
const POINT* GLibMouse::GetPos() {
  m_out = m_pos;
  const HWND hwnd = m_window ? m_window->GetHandle() : 0;
  if (hwnd == 0) {
    m_out = POINT{0, 0};
    return &m_out;
  }
  platform::ScreenToClient(hwnd, &m_out);
  // Example: client (0,0)-(800,600) and logical (0,0)-(640,480) give f = 0.5 on both axes for
  // client point (400,300), so (320,240); an axis of zero client extent stays in client pixels.
  if (m_mappingOn) {
    const int32_t cw = m_client.right - m_client.left;
    const int32_t lw = m_logical.right - m_logical.left;
    const int32_t ch = m_client.bottom - m_client.top;
    const int32_t lh = m_logical.bottom - m_logical.top;
    if (cw != 0) {
      const float f = static_cast<float>(m_out.x - m_client.left) / static_cast<float>(cw);
      m_out.x = static_cast<int32_t>(static_cast<float>(m_logical.left) + f * static_cast<float>(lw));
    }
    if (ch != 0) {
      const float f = static_cast<float>(m_out.y - m_client.top) / static_cast<float>(ch);
      m_out.y = static_cast<int32_t>(static_cast<float>(m_logical.top) + f * static_cast<float>(lh));
    }
  }
  return &m_out;
}

void GLibMouse::SetPos(int32_t x, int32_t y, bool smooth) {
  if (m_mappingOn) {
    const int32_t cw = m_client.right - m_client.left;
    const int32_t lw = m_logical.right - m_logical.left;
    const int32_t ch = m_client.bottom - m_client.top;
    const int32_t lh = m_logical.bottom - m_logical.top;
    // An empty logical extent has no mapping to offer; leave that axis alone.
    if (lw != 0) x = m_client.left + static_cast<int32_t>((int64_t{cw} * (x - m_logical.left)) / lw);
    if (lh != 0) y = m_client.top + static_cast<int32_t>((int64_t{ch} * (y - m_logical.top)) / lh);
  }
  const HWND hwnd = m_window ? m_window->GetHandle() : 0;
  // The move is refused when the pointer moved this frame, when the target lies outside the client
  // area or the virtual screen, or when the cursor already stands there.
  if (hwnd == 0 || HasMoved()) return;
  RECT cr{};
  platform::GetClientRect(hwnd, &cr);
  if (x < 0 || y < 0 || x >= cr.right || y >= cr.bottom) return;
  POINT p{x, y};
  platform::ClientToScreen(hwnd, &p);
  const int32_t vx = platform::GetSystemMetrics(platform::SM_XVIRTUALSCREEN);
  const int32_t vy = platform::GetSystemMetrics(platform::SM_YVIRTUALSCREEN);
  int32_t vw = platform::GetSystemMetrics(platform::SM_CXVIRTUALSCREEN);
  int32_t vh = platform::GetSystemMetrics(platform::SM_CYVIRTUALSCREEN);
  if (vw == 0) vw = platform::GetSystemMetrics(platform::SM_CXSCREEN);
  if (vh == 0) vh = platform::GetSystemMetrics(platform::SM_CYSCREEN);
  if (p.x < vx || p.y < vy || p.x >= vx + vw || p.y >= vy + vh) return;
  if (p.x == m_pos.x && p.y == m_pos.y) return;
  m_moveStart = m_pos;
  m_pos = p;
  m_prevPos = p;
  m_smoothMove = smooth;
  m_eased = m_moveStart;
  if (smooth) {
    // A smooth move starts from where the real cursor is, so Update can tell whether the user
    // pulled it off the eased path.
    platform::GetCursorPos(&m_eased);
  } else {
    platform::SetCursorPos(p.x, p.y);
  }
  m_moveTimer->Set(0, 0);
}

void GLibMouse::Update(bool) {
  m_buttonsLocked = false;
  const bool wentAway = m_wentAway;
  m_wentAway = false;
  for (int i = 0; i < 3; ++i) {
    // Pending bits move to the frame, and a button still down adds HELD: a press alone gives 0x9,
    // a press and release within the frame 0x3; the down state carries over.
    m_frame[i].bits = m_pending[i].bits | (m_pending[i].down ? GLIB_MOUSE_HELD : 0);
    m_frame[i].down = m_pending[i].down;
    m_pending[i].bits = 0;
  }
  m_frameWheel = m_pendingWheel;
  m_pendingWheel = 0;

  // Where the pointer rests is news (a window of ours went, the window has
  // the pointer or the keyboard back): what lies under it is under it anew.
  const uint32_t news = platform::PointerNewsCount();
  if (news != m_pointerNews) {
    m_pointerNews = news;
    m_forceMoved = true;
  }
  m_prevPos = m_pos;
  if (m_forceMoved) m_prevPos.x = m_pos.x + 1;

  // A button that changed since the last frame is read where it changed.
  bool placed = false;
  POINT place{0, 0};
  // An owed release wins over a new press, matching GLibPressReader, which drops a press in the
  // frame that delivers a release.
  if (m_releaseOwed) {
    placed = true;
    place = m_releaseAt;
    m_releaseOwed = false;
  } else if (m_downSeen) {
    placed = true;
    place = m_downAt;
    // A press and its release within the frame: widgets read the release in
    // the next one (GLibPressReader), where it happened too.
    for (const ButtonState& b : m_frame) {
      const uint32_t click = GLIB_MOUSE_DOWN | GLIB_MOUSE_UP;
      if ((b.bits & click) == click && !(b.bits & GLIB_MOUSE_HELD) && m_upSeen) {
        m_releaseOwed = true;
        m_releaseAt = m_upAt;
      }
    }
  } else if (m_upSeen) {
    placed = true;
    place = m_upAt;
  }
  m_downSeen = m_upSeen = false;
  if (placed) {
    m_smoothMove = false;
    m_forceMoved = false;
    // Moving m_pos to the button's place makes HasMoved true; at the same place, a pointer that
    // wandered off still counts as moved.
    if (place.x != m_pos.x || place.y != m_pos.y) {
      m_pos = place;
      m_moveStart = place;
    } else if (wentAway) {
      m_prevPos.x = m_pos.x + 1;
    }
    return;
  }

  POINT cursor{0, 0};
  platform::GetCursorPos(&cursor);
  if (m_smoothMove) {
    // A cursor away from the last eased point means the user took over: the easing stops with
    // m_pos already at the target, and the cursor is not read this frame.
    if (cursor.x != m_eased.x || cursor.y != m_eased.y) {
      m_smoothMove = false;
      m_forceMoved = false;
      return;
    }
    const int32_t t = m_moveTimer->Get();
    auto axis = [t](int32_t s0, int32_t e0) -> int32_t {
      if (s0 == e0) return s0;
      if (t >= 200) return e0;
      if (t < 0) return s0;
      const float d = static_cast<float>(t - 200);
      // Ease-out: t = 0 gives s = 0 (the start), t = 100 gives 0.75, and t = 200 gives 1 (the
      // end).
      const float s = 1.0f - 0.000025f * d * d;
      return static_cast<int32_t>((1.0f - s) * static_cast<float>(s0) + s * static_cast<float>(e0));
    };
    m_eased = POINT{axis(m_moveStart.x, m_pos.x), axis(m_moveStart.y, m_pos.y)};
    platform::SetCursorPos(m_eased.x, m_eased.y);
    m_forceMoved = false;
    if (t >= 200) m_smoothMove = false;
    return;
  }
  if (cursor.x != m_pos.x || cursor.y != m_pos.y) {
    m_pos = cursor;
    m_moveStart = cursor;
  } else if (wentAway) {
    // However late the frame reads the pointer, a hand that moved still
    // moved: the focus follows it to what it came back onto.
    m_prevPos.x = m_pos.x + 1;
  }
  m_forceMoved = false;
}

LRESULT GLibMouse::OnWindowMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam,
                                   GLibWindowCallbackInfo&) {
  switch (message) {
    // Messages only fill pending state or flags, which Update turns into the frame; every message
    // returns 0.
    case WM_LBUTTONDOWN: ButtonDown(hwnd, 0, GLIB_MOUSE_DOWN, lParam); break;
    case WM_RBUTTONDOWN: ButtonDown(hwnd, 1, GLIB_MOUSE_DOWN, lParam); break;
    case WM_MBUTTONDOWN: ButtonDown(hwnd, 2, GLIB_MOUSE_DOWN, lParam); break;
    case WM_LBUTTONDBLCLK: ButtonDown(hwnd, 0, GLIB_MOUSE_DBLCLK, lParam); break;
    case WM_RBUTTONDBLCLK: ButtonDown(hwnd, 1, GLIB_MOUSE_DBLCLK, lParam); break;
    case WM_MBUTTONDBLCLK: ButtonDown(hwnd, 2, GLIB_MOUSE_DBLCLK, lParam); break;
    case WM_LBUTTONUP: ButtonUp(hwnd, 0, lParam); break;
    case WM_RBUTTONUP: ButtonUp(hwnd, 1, lParam); break;
    case WM_MBUTTONUP: ButtonUp(hwnd, 2, lParam); break;
    case WM_MOUSEMOVE: {
      // Client coordinates, signed; our own warp reports where m_pos already is.
      POINT p{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
      platform::ClientToScreen(hwnd, &p);
      if (p.x != m_pos.x || p.y != m_pos.y) m_wentAway = true;
      break;
    }
    case WM_MOUSEWHEEL: m_pendingWheel += static_cast<int16_t>(HIWORD(wParam)); break;
    case WM_CAPTURECHANGED: CaptureLost(); break;
    default: break;
  }
  return 0;
}

POINT GLibMouse::MessagePlace(HWND hwnd, LPARAM at) {
  // Client coordinates, signed (a captured pointer can be left of the window).
  POINT p{static_cast<int16_t>(LOWORD(at)), static_cast<int16_t>(HIWORD(at))};
  platform::ClientToScreen(hwnd, &p);
  return p;
}

void GLibMouse::ButtonDown(HWND hwnd, int index, uint32_t bit, LPARAM at) {
  if (!m_downSeen) {
    m_downSeen = true;
    m_downAt = MessagePlace(hwnd, at);
  }
  ButtonState& b = m_pending[index];
  // The window captures the pointer while a button is held, so the release comes here even when it
  // happens off the window.
  if (!b.down) {
    platform::SetCapture(hwnd);
    b.bits |= bit;
    b.down = true;
    return;
  }
  // A second down without the up between: give up the capture and every hold.
  platform::ReleaseCapture();
  CaptureLost();
}

void GLibMouse::ButtonUp(HWND hwnd, int index, LPARAM at) {
  ButtonState& b = m_pending[index];
  // An up for a button not held here, such as one pressed outside the window, is ignored; a later
  // release overwrites the place of an earlier one.
  if (hwnd == 0 || !b.down) return;
  m_upSeen = true;
  m_upAt = MessagePlace(hwnd, at);
  // The down state is cleared before the capture is released, so a WM_CAPTURECHANGED that the
  // release brings finds this button already up.
  b.down = false;
  platform::ReleaseCapture();
  b.bits |= GLIB_MOUSE_UP;
}

void GLibMouse::CaptureLost() {
  // Each held button is let go with CAPTURE_LOST instead of UP, so the next frame shows it neither
  // released normally nor HELD.
  for (ButtonState& b : m_pending) {
    if (b.down) {
      b.bits |= GLIB_MOUSE_CAPTURE_LOST;
      b.down = false;
    }
  }
}
