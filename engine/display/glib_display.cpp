/*
 * Shows a logical screen, drawn by a root job, in a window, either through a GPU presenter or by
 * copying pixels for the platform to present. SetScreenMode, SetViewSize and SetViewRect only
 * record requests. Update applies them in a fixed order: view, the job tree's frame, screen mode
 * and shown rectangle, then it copies what Invalidate and the dirty rectangles marked. FillScreen
 * and the copy routines write through m_dst and m_dstStride, which Update points at the GPU frame
 * texture, the platform's present buffer or a private buffer. m_direct records which destination,
 * or the screen's own pixels, was used last, so that a change of destination recopies everything.
 * Term leaves full screen and releases the device; the destructor only detaches the callback and
 * the screen-pixel window.
 */
#include "engine/display/glib_display.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_menubar.h"
#include "engine/display/glib_draw_target.h"
#include "engine/display/glib_presenter.h"
#include "engine/core/glib_log.h"
#include "engine/display/ig_root_job.h"
#include "engine/surface/glib_bg.h"
#include "platform/clock.h"
#include "platform/present.h"
#include "platform/sizing.h"
#include "platform/window.h"
#include "platform/window_messages.h"

namespace {

// When the view changes, Update calls this with the display to make the scene fader; left null,
// the fader handle is empty.
GLibSceneFaderMaker g_faderMaker = nullptr;

// Messages the display follows that the platform does not name.
constexpr uint32_t kWmEraseBkgnd = 0x0014;
constexpr uint32_t kWmNcLButtonDblClk = 0x00A3;

// kWhite fills the screen when the shown rectangle misses the picture entirely; kBlack fills the
// bands the picture does not cover.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;

// Edges are half-open, so rectangles that only touch do not meet: {0,0,10,10} and {10,0,20,10}
// give false and a zeroed out.
bool Intersect(RECT* out, const RECT& a, const RECT& b) {
  out->left = std::max(a.left, b.left);
  out->top = std::max(a.top, b.top);
  out->right = std::min(a.right, b.right);
  out->bottom = std::min(a.bottom, b.bottom);
  if (out->left >= out->right || out->top >= out->bottom) {
    *out = RECT{0, 0, 0, 0};
    return false;
  }
  return true;
}

bool IsEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// An empty operand is ignored; otherwise the result is the bounding box, which may cover area in
// neither.
RECT Union(const RECT& a, const RECT& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

}  // namespace

void GLibSetSceneFaderMaker(GLibSceneFaderMaker maker) { g_faderMaker = maker; }
GLibSceneFaderMaker GLibGetSceneFaderMaker() { return g_faderMaker; }

// Letterboxes a W x H picture into a cw x ch client whose top m rows sit under the menu. Example:
// client 1000x700, m 20, picture 640x480: hh is 720, and 1000 > 640*720/480 = 960, so the
// rectangle is {20,0,980,700}. With client 800x700 and m 0, the width limits: 600 rows high,
// giving {0,50,800,650}.
RECT GLibDisplayFitRect(int32_t cw, int32_t ch, int32_t m, int32_t W, int32_t H) {
  if (W <= 0 || H <= 0) return RECT{0, 0, cw, ch};
  const int64_t hh = int64_t{ch} + m;
  int64_t fw = 0, fh = 0;
  if (cw > int64_t{W} * hh / H) {
    fh = hh;
    fw = int64_t{W} * hh / H;
  } else {
    fw = cw;
    fh = int64_t{H} * cw / W;
  }
  const int32_t left = static_cast<int32_t>((cw - fw) / 2);
  const int32_t top = static_cast<int32_t>((hh - fh) / 2);
  return RECT{left, top, static_cast<int32_t>(left + fw), static_cast<int32_t>(top + fh - m)};
}

// Corrects a proposed window rectangle so its client area keeps the W:H ratio, then keeps the
// window on the virtual screen. Edges 1, 4 and 7 move the left side; the other width-driven edges
// move the right side. Edges 4 and 5 move the top; the other width-driven edges move the bottom.
// Edges 3 and 6 are driven by height and always move the right side.
void GLibDisplaySizing(RECT* r, uint32_t edge, int32_t W, int32_t H, int32_t fw, int32_t fh,
                       const RECT& vs) {
  if (r == nullptr || W <= 0 || H <= 0) return;
  switch (edge) {
    case 1: case 2: case 4: case 5: case 7: case 8: {
      const double ratio = static_cast<double>(H) / W;
      int32_t e = std::max<int32_t>(r->right - r->left - fw, 0);
      int32_t g = static_cast<int32_t>(e * ratio);
      // Lower the width until the height comes out whole.
      while (e > 0 && static_cast<int64_t>(g) * W != static_cast<int64_t>(e) * H) {
        --e;
        g = static_cast<int32_t>(e * ratio);
      }
      if (edge == 1 || edge == 4 || edge == 7) {
        r->left = r->right - e - fw;
      } else {
        r->right = r->left + e + fw;
      }
      if (edge == 4 || edge == 5) {
        r->top = r->bottom - g - fh;
      } else {
        r->bottom = r->top + g + fh;
      }
      break;
    }
    case 3: case 6: {
      const double ratio = static_cast<double>(W) / H;
      int32_t e = std::max<int32_t>(r->bottom - r->top - fh, 0);
      int32_t h = static_cast<int32_t>(e * ratio);
      while (e > 0 && static_cast<int64_t>(h) * H != static_cast<int64_t>(e) * W) {
        --e;
        h = static_cast<int32_t>(e * ratio);
      }
      if (edge == 3) {
        r->top = r->bottom - e - fh;
      } else {
        r->bottom = r->top + e + fh;
      }
      r->right = r->left + h + fw;
      break;
    }
    default:
      break;
  }
  const int32_t w = r->right - r->left, h = r->bottom - r->top;
  // The size is kept; only the position is clamped, so at least 20 pixels remain inside the
  // virtual screen on the right and bottom, and the top stays 5 pixels below its top edge.
  const int32_t left = std::max(vs.left, std::min(r->left, vs.right - 20));
  const int32_t top = std::max(vs.top + 5, std::min(r->top, vs.bottom - 20));
  *r = RECT{left, top, left + w, top + h};
}

GLibDisplayDx9::GLibDisplayDx9() = default;

GLibDisplayDx9::~GLibDisplayDx9() {
  // The window may outlive us: its callback must not reach a dead display.
  if (m_window && m_callback) m_window->RemoveCallback(m_callback.Get());
  // Set only while Update has registered the window for screen pixels.
  if (m_screenPixels != 0) GLibSetScreenPixelWindow(0, 0, 0);
}

HWND GLibDisplayDx9::Handle() { return m_window ? m_window->GetHandle() : 0; }

// Zero when there is no window, no menu bar or the bar is hidden.
int32_t GLibDisplayDx9::MenuHeight() {
  GLibMenubar* bar = m_window ? m_window->GetMenubar() : nullptr;
  if (bar == nullptr || !bar->IsVisible()) return 0;
  GLibMenubarInfo info;
  bar->GetMenuInfo(&info);
  return info.menuHeight;
}

// Drains waiting messages so that style, size and full-screen changes have been handled before the
// caller's next step.
void GLibDisplayDx9::Pump() {
  MSG msg{};
  while (platform::PeekMessage(&msg, platform::PM_NOREMOVE)) {
    if (!platform::GetMessage(&msg)) {
      // The quit belongs to the application's loop: put it back.
      platform::PostQuitMessage(static_cast<int32_t>(msg.wParam));
      return;
    }
    platform::TranslateMessage(&msg);
    platform::DispatchMessage(&msg);
  }
}

// Window size minus client size: a 656x519 window with a 640x480 client gives 16 and 39.
void GLibDisplayDx9::FrameSize(int32_t* fw, int32_t* fh) {
  RECT wr{}, cr{};
  const HWND hwnd = Handle();
  platform::GetWindowRect(hwnd, &wr);
  platform::GetClientRect(hwnd, &cr);
  *fw = (wr.right - wr.left) - (cr.right - cr.left);
  *fh = (wr.bottom - wr.top) - (cr.bottom - cr.top);
}

HRESULT GLibDisplayDx9::Init(IGWindow* window, int32_t width, int32_t height, int32_t bpp, bool fullScreen,
                             int32_t viewWidth, int32_t viewHeight, int32_t viewBpp, int32_t device) {
  if (window != nullptr) {
    m_window = ref_ptr<IGWindow>(window);
    m_window->GetPos(&m_current.x, &m_current.y);
  } else {
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    IUnknown* made = nullptr;
    if (mng != nullptr && SUCCEEDED(mng->CreateInstance(CLSID_GLibWindow, &made)) && made != nullptr) {
      m_window = ref_ptr<IGWindow>(GLibCastInterface<IGWindow>(made));
      made->Release();
    }
    // A window made here is created at the requested screen size.
    if (m_window) m_window->Create("", 0x12CB0000u, 0, 0, width, height, 0, 0, 0, nullptr);
  }
  // The GPU kinds scale the picture into a resizable window, sharply at
  // whole ratios and smoothly otherwise. Full screen never changes the
  // desktop resolution, whatever the kind.
  const HWND hwnd = Handle();
  m_presenter.Reset();
  // Only kinds 1 and 2 try the GPU presenter. A presenter whose Init fails is dropped, and the
  // display uses the software path.
  if (device == 1 || device == 2) {
    ref_ptr<GD3D9> presenter(new GD3D9());
    if (presenter->Init(hwnd)) m_presenter = presenter;
  }
  m_noResolutionChange = device == 2 && m_presenter ? 1 : 0;
  m_savedExStyle = platform::GetWindowExStyle(hwnd);
  m_savedStyle = platform::GetWindowStyle(hwnd);
  if (m_presenter && m_window) {
    m_savedStyle |= WS_THICKFRAME;
    m_window->SetStyleEx(m_savedExStyle, m_savedStyle);
    // Small enough for any desk, large enough to stay readable.
    platform::SetWindowMinClientSize(hwnd, std::max(width / 4, 1), std::max(height / 4, 1));
  }
  if (m_window) {
    m_callback = GLibMakeCallback(&GLibDisplayDx9::OnWindowMessage, this);
    m_window->AddCallback(m_callback.Get());
  }
  m_requestedView.width = viewWidth;
  m_requestedView.height = viewHeight;
  m_requestedView.bpp = viewBpp;
  m_requestedView.rect = RECT{0, 0, viewWidth, viewHeight};
  m_requested.width = width;
  m_requested.height = height;
  m_requested.bpp = bpp;
  m_requested.fullScreen = fullScreen ? 1 : 0;
  m_requested.x = m_current.x;
  m_requested.y = m_current.y;
  // The opposite flag makes the first Update apply the mode.
  m_current.fullScreen = fullScreen ? 0 : 1;
  m_requestedShown = RECT{0, 0, width, height};
  // Update(false) creates the root job, applies the view, mode and shown rectangle, and draws no
  // frame.
  Invalidate(nullptr);
  return Update(false);
}

HRESULT GLibDisplayDx9::Term() {
  if (m_current.fullScreen != 0 && m_window) {
    GLibDisplayMode windowed = m_current;
    windowed.fullScreen = 0;
    RECT wr{};
    platform::GetWindowRect(Handle(), &wr);
    windowed.x = wr.left;
    windowed.y = wr.top;
    // m_modeChange keeps WM_MOVE from recording the moves the change itself causes.
    m_modeChange = 1;
    SetScreenModeNow(&windowed, &m_current);
    m_current = windowed;
    m_requested = windowed;
    m_modeChange = 0;
  }
  if (m_window && m_callback) m_window->RemoveCallback(m_callback.Get());
  m_callback.Reset();
  if (m_presenter) m_presenter->ReleaseDevice();
  m_presenter.Reset();
  if (m_screenPixels != 0) GLibSetScreenPixelWindow(0, 0, 0);
  m_screenPixels = 0;
  return S_OK;
}

HRESULT GLibDisplayDx9::SetScreenMode(int32_t width, int32_t height, int32_t bpp, bool fullScreen) {
  m_requested.width = width;
  m_requested.height = height;
  m_requested.bpp = bpp;
  m_requested.fullScreen = fullScreen ? 1 : 0;
  // m_modeChange stays set until Update applies the mode, so WM_MOVE records nothing meanwhile.
  if (m_requested.Differs(m_current)) m_modeChange = 1;
  return S_OK;
}

HRESULT GLibDisplayDx9::GetScreenMode(int32_t* width, int32_t* height, int32_t* bpp, bool* fullScreen) {
  // Answers with the requested mode, which Update may not have applied yet; GetViewSize, by
  // contrast, answers with the applied view.
  if (width != nullptr) *width = m_requested.width;
  if (height != nullptr) *height = m_requested.height;
  if (bpp != nullptr) *bpp = m_requested.bpp;
  if (fullScreen != nullptr) *fullScreen = m_requested.fullScreen != 0;
  return S_OK;
}

HRESULT GLibDisplayDx9::SetViewSize(int32_t width, int32_t height, int32_t bpp) {
  m_requestedView.width = width;
  m_requestedView.height = height;
  m_requestedView.bpp = bpp;
  return S_OK;
}

HRESULT GLibDisplayDx9::SetViewRect(const RECT* rect) {
  // A null rect shows the whole requested view.
  m_requestedShown = rect != nullptr ? *rect : RECT{0, 0, m_requestedView.width, m_requestedView.height};
  return S_OK;
}

HRESULT GLibDisplayDx9::GetViewRect(RECT* out) {
  if (out != nullptr) *out = m_requestedShown;
  return S_OK;
}

HRESULT GLibDisplayDx9::GetViewSize(int32_t* width, int32_t* height, int32_t* bpp) {
  if (width != nullptr) *width = m_view.width;
  if (height != nullptr) *height = m_view.height;
  if (bpp != nullptr) *bpp = m_view.bpp;
  return S_OK;
}

HRESULT GLibDisplayDx9::Invalidate(const RECT* rect) {
  // Once everything is invalid, further rectangles are ignored until Update clears the flags.
  // Otherwise the first rectangle is kept and later ones are unioned: {0,0,10,10} and
  // {100,100,110,110} give {0,0,110,110}.
  if (m_allInvalid != 0) return S_OK;
  if (rect == nullptr) {
    m_invalid = 1;
    m_allInvalid = 1;
  } else if (m_invalid == 0) {
    m_invalid = 1;
    m_invalidRect = *rect;
  } else {
    m_invalidRect = Union(m_invalidRect, *rect);
  }
  return S_OK;
}

GLibRootJob* GLibDisplayDx9::GetRootJob() {
  const GLibRootJobOps* ops = GLibGetRootJobOps();
  if (!m_root || ops == nullptr) return nullptr;
  return ops->fromUnknown(m_root.Get());
}

IGDrawTarget* GLibDisplayDx9::GetDrawTarget() {
  return m_rootFace != nullptr ? m_rootFace->GetCurrentDrawTarget() : nullptr;
}

// Returns m_screen with alpha forced opaque. Where nothing can be read, it returns whatever
// m_screen last held.
const std::vector<uint32_t>& GLibDisplayDx9::GetScreenPixels() {
  // Drawn into the window's own picture: read back from there on demand.
  const int32_t W = m_current.width, H = m_current.height;
  if (m_direct == 2) {
    // Shown as it is: the screen the frames end on, while it is that one.
    IGDrawTarget* target = GetDrawTarget();
    IGBg* bg = target != nullptr ? target->GetBg() : nullptr;
    // Copies only while the current target still draws into the bits last shown directly.
    if (bg != nullptr && bg->GetBitsConst() == m_shownBits) {
      const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
      m_screen.resize(n);
      for (size_t i = 0; i < n; ++i) m_screen[i] = m_shownBits[i] | 0xFF000000u;
    }
    return m_screen;
  }
  platform::PresentBuffer buffer;
  if (m_direct == 0 || W <= 0 || H <= 0 || !platform::GetPresentBuffer(Handle(), W, H, &buffer)) return m_screen;
  // A fresh present buffer holds nothing worth reading yet, so m_screen is left as it was.
  if (buffer.fresh) {
    Invalidate(nullptr);  // a new picture: the next frame fills all of it
  } else {
    m_screen.resize(static_cast<size_t>(W) * static_cast<size_t>(H));
    for (int32_t y = 0; y < H; ++y) {
      const uint32_t* row = buffer.pixels + static_cast<ptrdiff_t>(y) * buffer.stride;
      uint32_t* to = m_screen.data() + static_cast<ptrdiff_t>(y) * W;
      for (int32_t x = 0; x < W; ++x) to[x] = row[x] | 0xFF000000u;
    }
  }
  return m_screen;
}

// Needs m_rootFace to be set; Update only calls it then.
void GLibDisplayDx9::TakeScreenPixelsForRoot() {
  // The window is realised after the display starts: the root job's own
  // target is made anew once the window's pixels can be had, while no
  // layer holds a picture of it (a frozen scene is never drawn again).
  IGDrawTarget* own = m_rootFace->GetDrawTarget();
  IGBg* bg = own != nullptr ? own->GetBg() : nullptr;
  if (bg == nullptr) return;
  // The root's own target already lives in screen pixels: it is only marked showable.
  if (GLibIsScreenPixels(bg->GetBitsConst())) {
    m_rootShowable = 1;
    return;
  }
  if (m_rootFace->GetCurrentDrawTarget() != own || !GLibScreenPixelsAvailable()) return;
  const SIZE size{m_view.width, m_view.height};
  m_rootFace->CreateDrawTarget(&size);
  m_rootShowable = 1;
}

HRESULT GLibDisplayDx9::CaptureScreen(IGBg* out) {
  IGDrawTarget* target = GetDrawTarget();
  IGBg* bg = target != nullptr ? target->GetBg() : nullptr;
  if (bg == nullptr || out == nullptr) return E_FAIL;
  out->Copy(bg);
  return S_OK;
}

// Call with draw true once per frame; with draw false it applies requests and copies without
// running the job tree.
HRESULT GLibDisplayDx9::Update(bool draw) {
  // 1. View: a new logical screen (and fader) for the same root job.
  if (m_requestedView.Differs(m_view)) {
    m_view = m_requestedView;
    if (!m_root) {
      IGInterfaceMng* mng = GLibGetInterfaceMng();
      IUnknown* made = nullptr;
      if (mng != nullptr && SUCCEEDED(mng->CreateInstance(CLSID_GLibRootJob, &made)) && made != nullptr) {
        m_root = ref_ptr<IUnknown>(made);
        made->Release();
        m_rootFace = GLibCastInterface<IGRootJob>(m_root.Get());
      }
    }
    if (m_rootFace != nullptr) {
      const SIZE size{m_view.width, m_view.height};
      m_rootFace->CreateDrawTarget(&size);
      // The new target is not yet in screen pixels, so the next drawing frame runs
      // TakeScreenPixelsForRoot again.
      m_rootShowable = 0;
    }
    m_fader = g_faderMaker != nullptr ? g_faderMaker(this) : GLibSceneFaderHandle{};
  }

  // 2. The frame of the job tree. On the software path, targets of the
  // screen's size are drawn in pixels the window shows as they are, so that
  // the screen a frame ends on needs no copy; the server must have read
  // them before they are drawn again.
  if (draw && m_rootFace != nullptr) {
    const HWND hwnd = Handle();
    // The screen-pixel window is set up only on the software path, including when the last frame
    // went that way although a presenter exists, and only while m_unseen is clear.
    if ((!m_presenter || m_lastPath == 0) && hwnd != 0 && m_unseen == 0) {
      GLibSetScreenPixelWindow(hwnd, m_view.width, m_view.height);
      m_screenPixels = 1;
      if (m_rootShowable == 0) TakeScreenPixelsForRoot();
      GLibSettleScreenPixels();
    }
    m_rootFace->RunFrame();
  }

  // 3. Screen mode. The change pumps the window's messages, and what they
  // ask meanwhile (the keyboard lost as full screen comes asks for the
  // window) stays asked: the next update applies it.
  if (m_requested.Differs(m_current)) {
    m_modeChange = 1;
    const GLibDisplayMode applying = m_requested;
    SetScreenModeNow(&applying, &m_current);
    m_current = applying;
    m_modeChange = 0;
  }

  // 4. Shown rectangle.
  if (!(m_requestedShown == m_shown)) {
    m_shown = m_requestedShown;
    Invalidate(nullptr);
  }

  const int32_t W = m_current.width, H = m_current.height;
  const RECT A = m_shown;
  const RECT B{0, 0, W, H};
  const int32_t M = MenuHeight();
  const HWND hwnd = Handle();
  RECT client{0, 0, W, H - M};
  if (hwnd != 0) platform::GetClientRect(hwnd, &client);
  // Where the whole picture lands in the client area: its top M rows under
  // the menu bar. Mouse positions map through the same rectangle.
  const RECT fit = GLibDisplayFitRect(client.right - client.left, client.bottom - client.top, M, W, H);
  const RECT dest{fit.left, fit.top - M, fit.right, fit.bottom};

  // 5. Mouse mapping.
  if (draw && m_rootFace != nullptr) m_rootFace->SetScreenMapping(&dest, &A);

  // 6.-7.
  const bool scaled = (A.right - A.left) != W || (A.bottom - A.top) != H;
  IGDrawTarget* target = m_rootFace != nullptr ? m_rootFace->GetCurrentDrawTarget() : nullptr;
  if (target == nullptr) return S_OK;
  IGBg* surface = target->GetBg();
  if (IGMultiRects* dirty = m_rootFace->GetDirtyRects()) {
    if (const RECT* bound = dirty->GetBoundingRect()) Invalidate(bound);
  }
  if (surface == nullptr || W <= 0 || H <= 0 || (m_invalid == 0 && !scaled)) return S_OK;
  // While m_unseen is set, pending invalidation is dropped rather than kept for later.
  if (m_unseen != 0) {
    m_invalid = 0;
    m_allInvalid = 0;
    return S_OK;
  }

  // 8. Path: the GPU while its device can draw and hands out a frame to
  // draw into; otherwise (a lost device, no frame texture) the software path.
  GLibFrameDC* dc = nullptr;
  if (m_presenter && m_presenter->CheckDevice()) {
    dc = m_presenter->GetDC();
    // The frame texture must match the screen exactly, with a stride of W pixels; any other frame
    // is handed back and the software path is used.
    if (dc != nullptr && (dc->width != W || dc->height != H || dc->stride != W)) {
      m_presenter->ReleaseDC();
      dc = nullptr;
    }
  }
  const uint8_t path = dc != nullptr ? 1 : 0;

  // 9. What to copy. A shaken screen moves every pixel: dirty areas of the
  // logical screen no longer match the window's, so all of it is copied. So
  // is a frame after a change of path: the other path's picture is stale.
  const RECT* whole = surface->GetRect();
  RECT R = m_allInvalid != 0 || A.left != 0 || A.top != 0 || path != m_lastPath ? (whole != nullptr ? *whole : B)
                                                                                  : m_invalidRect;
  m_invalid = 0;
  m_allInvalid = 0;
  m_lastPath = path;

  if (dc != nullptr) {
    // 10, 11. Into the frame texture, then drawn scaled into the window.
    m_dst = dc->pixels;
    m_dstStride = W;
    // The GPU frame is none of the software destinations, so the next software frame refills its
    // whole buffer.
    m_direct = 0;
    const RECT changed = scaled ? CopyScaled(surface, A) : CopyUnscaled(surface, A, R);
    dc->dirty = changed;
    m_presenter->ReleaseDC();
    // A failed Present marks everything invalid so that the next Update copies the whole screen
    // again.
    if (!m_presenter->Present(M, fit.bottom - fit.top, 0, &fit)) Invalidate(nullptr);
    ++m_presentCount;
    m_lastPresented = changed;
    return S_OK;
  }

  // The screen's own pixels, shown as they are.
  const bool smooth = m_presenter && !platform::IsWholeScale(dest.right - dest.left, W);
  const uint32_t* bits = surface->GetBitsConst();
  int sw = 0, sh = 0;
  surface->GetSize(&sw, &sh);
  // The surface itself can be shown only when it lies in screen pixels with exactly the screen's
  // size and a packed pitch, and the shown rectangle is the whole screen.
  if (hwnd != 0 && !scaled && A.left == 0 && A.top == 0 && sw == W && sh == H && surface->GetPitch() == W * 4 &&
      GLibIsScreenPixels(bits)) {
    // Switching into this mode, or to other bits, shows the whole screen.
    if (m_direct != 2 || m_shownBits != bits) R = B;
    m_direct = 2;
    m_shownBits = bits;
    RECT changed;
    if (!Intersect(&changed, R, B)) return S_OK;
    ShowPixels(hwnd, bits, W, dest, changed, smooth);
    return S_OK;
  }

  // Straight into the picture the window shows from, where the platform
  // keeps one: a frame is copied once on its way to the window.
  platform::PresentBuffer buffer;
  if (hwnd != 0 && platform::GetPresentBuffer(hwnd, W, H, &buffer)) {
    // A fresh buffer, or one that was not the last destination, holds a stale picture, so
    // everything is copied.
    if (buffer.fresh || m_direct != 1) R = B;
    m_dst = buffer.pixels;
    m_dstStride = buffer.stride;
    m_direct = 1;
  } else {
    // The private buffer is refilled black and copied whole when its size changes or another
    // destination was used last.
    if (m_screen.size() != static_cast<size_t>(W) * static_cast<size_t>(H) || m_direct != 0) {
      m_screen.assign(static_cast<size_t>(W) * static_cast<size_t>(H), kBlack);
      R = B;
    }
    m_dst = m_screen.data();
    m_dstStride = W;
    m_direct = 0;
  }
  const RECT changed = scaled ? CopyScaled(surface, A) : CopyUnscaled(surface, A, R);
  // Nothing changed, or there is no window: no present.
  if (IsEmpty(changed) || hwnd == 0) return S_OK;

  ShowPixels(hwnd, m_dst, m_dstStride, dest, changed, smooth);
  return S_OK;
}

void GLibDisplayDx9::ShowPixels(HWND hwnd, const uint32_t* pixels, int32_t stride, const RECT& dest,
                                const RECT& changed, bool smooth) {
  // The platform's smoothing is set only when it changes.
  if (m_smooth != (smooth ? 1 : 0)) {
    platform::SetPresentSmoothing(hwnd, smooth);
    m_smooth = smooth ? 1 : 0;
  }
  platform::PresentImage image;
  image.pixels = pixels;
  image.width = m_current.width;
  image.height = m_current.height;
  image.stride = stride;
  image.dest = dest;
  platform::PresentToWindow(hwnd, image, &changed, 1);
  ++m_presentCount;
  m_lastPresented = changed;
}

// Writes through m_dst and m_dstStride, so Update must have pointed them at the destination first;
// the rectangle is clipped to the screen.
void GLibDisplayDx9::FillScreen(uint32_t color, const RECT& rect) {
  const int32_t W = m_current.width, H = m_current.height;
  RECT r;
  if (!Intersect(&r, rect, RECT{0, 0, W, H})) return;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    uint32_t* row = m_dst + static_cast<ptrdiff_t>(y) * m_dstStride;
    std::fill(row + r.left, row + r.right, color);
  }
}

namespace {

// A row of the picture onto the screen, opaque: four pixels a step (the
// whole screen each frame of a fade; a pixel a step is the slowest part of a
// sanitizer build's game).
void OpaqueRow(uint32_t* to, const uint32_t* from, int32_t count) {
  // Alpha is forced to 0xFF. With SSE2, a count of 10 takes two four-pixel steps and two single
  // pixels.
  int32_t x = 0;
#if defined(__SSE2__)
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; x + 4 <= count; x += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), _mm_or_si128(p, alpha));
  }
#endif
  for (; x < count; ++x) to[x] = from[x] | 0xFF000000u;
}

}  // namespace

// Copies without scaling the part of R the shown rectangle A covers, and blacks out the bands
// where A leaves the picture. Example: 640x480 with A {-10,-20,630,460} copies logical (0,0) to
// screen (10,20) and fills a 20-row top band and a 10-column left band. Returns the union of what
// it wrote.
RECT GLibDisplayDx9::CopyUnscaled(IGBg* surface, const RECT& A, const RECT& R) {
  const int32_t W = m_current.width, H = m_current.height;
  const RECT B{0, 0, W, H};
  RECT I;
  if (!Intersect(&I, A, B)) {
    FillScreen(kWhite, B);
    return B;
  }
  const int32_t dl = I.left - A.left, dt = I.top - A.top;
  const int32_t mr = A.right - I.right, mb = A.bottom - I.bottom;
  RECT D;
  RECT changed{0, 0, 0, 0};
  if (Intersect(&D, RECT{B.left + dl, B.top + dt, B.right + dl, B.bottom + dt}, R)) {
    // Screen (x, y) shows logical (x + A.left, y + A.top); only what the
    // surface holds is read.
    int sw = 0, sh = 0;
    surface->GetSize(&sw, &sh);
    RECT src;
    if (Intersect(&src, RECT{D.left + A.left, D.top + A.top, D.right + A.left, D.bottom + A.top},
                  RECT{0, 0, sw, sh})) {
      const uint32_t* const* lines = surface->GetLinesConst();
      for (int32_t y = src.top; y < src.bottom; ++y) {
        const uint32_t* from = lines[y] + src.left;
        uint32_t* to = m_dst + static_cast<ptrdiff_t>(y - A.top) * m_dstStride + (src.left - A.left);
        OpaqueRow(to, from, src.right - src.left);
      }
    }
    changed = D;
  }
  auto band = [&](const RECT& b) {
    RECT r;
    if (!Intersect(&r, b, R)) return;
    FillScreen(kBlack, r);
    changed = Union(changed, r);
  };
  // A band is filled only where it meets R.
  if (dt > 0) {
    band(RECT{B.left, B.top, B.right, B.top + dt});
  } else if (mb > 0) {
    band(RECT{B.left, B.bottom - mb, B.right, B.bottom});
  }
  const int32_t top = B.top + std::max(dt, 0), bottom = B.bottom - std::max(mb, 0);
  if (dl > 0) {
    band(RECT{B.left, top, B.left + dl, bottom});
  } else if (mr > 0) {
    band(RECT{B.right - mr, top, B.right, bottom});
  }
  return changed;
}

// Scales the shown rectangle A, clipped to the view, over the whole screen and always reports the
// whole screen as changed. An A outside the view turns the screen white.
RECT GLibDisplayDx9::CopyScaled(IGBg* surface, const RECT& A) {
  const int32_t W = m_current.width, H = m_current.height;
  const RECT B{0, 0, W, H};
  RECT D;
  if (!Intersect(&D, RECT{0, 0, m_view.width, m_view.height}, A)) {
    FillScreen(kWhite, B);
    return B;
  }
  const double sx = static_cast<double>(W) / (A.right - A.left);
  const double sy = static_cast<double>(H) / (A.bottom - A.top);
  const int32_t dl = static_cast<int32_t>(std::trunc((D.left - A.left) * sx));
  const int32_t dt = static_cast<int32_t>(std::trunc((D.top - A.top) * sy));
  const int32_t dr = W + static_cast<int32_t>(std::trunc((D.right - A.right) * sx));
  const int32_t db = H + static_cast<int32_t>(std::trunc((D.bottom - A.bottom) * sy));
  int sw = 0, sh = 0;
  surface->GetSize(&sw, &sh);
  RECT to;
  if (dr > dl && db > dt && Intersect(&to, RECT{dl, dt, dr, db}, B)) {
    // Nearest neighbour: destination pixel centres sampled in the source.
    const uint32_t* const* lines = surface->GetLinesConst();
    const int32_t dw = D.right - D.left, dh = D.bottom - D.top;
    for (int32_t y = to.top; y < to.bottom; ++y) {
      // Samples at destination pixel centres. Example: A {0,0,320,240} on 640x480 maps x = 0 and 1
      // to source 0 and x = 2 to source 1, doubling each pixel.
      const int64_t sy0 = D.top + (int64_t{y - dt} * 2 + 1) * dh / (int64_t{db - dt} * 2);
      if (sy0 < 0 || sy0 >= sh) continue;
      const uint32_t* from = lines[sy0];
      uint32_t* row = m_dst + static_cast<ptrdiff_t>(y) * m_dstStride;
      for (int32_t x = to.left; x < to.right; ++x) {
        const int64_t sx0 = D.left + (int64_t{x - dl} * 2 + 1) * dw / (int64_t{dr - dl} * 2);
        row[x] = sx0 >= 0 && sx0 < sw ? (from[sx0] | 0xFF000000u) : kBlack;
      }
    }
  }
  // Screen parts outside the scaled picture are filled black.
  if (dt > 0) FillScreen(kBlack, RECT{0, 0, W, dt});
  if (db < H) FillScreen(kBlack, RECT{0, db, W, H});
  if (dl > 0) FillScreen(kBlack, RECT{0, std::max(dt, 0), dl, std::min(db, H)});
  if (dr < W) FillScreen(kBlack, RECT{dr, std::max(dt, 0), W, std::min(db, H)});
  return B;
}

HRESULT GLibDisplayDx9::SetScreenModeNow(const GLibDisplayMode* requested, const GLibDisplayMode* current) {
  if (requested == nullptr || current == nullptr) return E_FAIL;
  // A mode change always redraws the whole screen.
  Invalidate(nullptr);
  const HWND hwnd = Handle();
  if (hwnd == 0) return S_OK;
  if (requested->fullScreen != 0) {
    // The desktop keeps its resolution: the window fills its monitor.
    if (current->fullScreen == 0 || !platform::IsWindowFullscreen(hwnd)) {
      platform::SetWindowFullscreen(hwnd, true);
      Pump();
    }
    if (m_presenter) {
      // Kind 2 keeps the presenter windowed even in full screen; the other kind asks it for full
      // screen.
      const bool ok = m_noResolutionChange != 0
                          ? m_presenter->SetWindowed(requested->width, requested->height, requested->bpp)
                          : m_presenter->SetFullscreen(requested->width, requested->height, requested->bpp, 0);
      if (!ok) return E_FAIL;
    }
    return S_OK;
  }
  if (platform::IsWindowFullscreen(hwnd)) {
    platform::SetWindowFullscreen(hwnd, false);
    Pump();
    if (m_presenter) {
      // The device may need a moment after full screen: a few tries, 100 ms apart.
      for (int i = 0; i < 5; ++i) {
        platform::Sleep(100);
        Pump();
        if (m_presenter->SetWindowed(requested->width, requested->height, requested->bpp)) break;
      }
      platform::Sleep(100);
      Pump();
    }
  }
  // Restores the window styles saved at Init, made visible, before sizing it for windowed mode.
  if (m_window) m_window->SetStyleEx(m_savedExStyle, m_savedStyle | WS_VISIBLE);
  Pump();
  int32_t fw = 0, fh = 0;
  FrameSize(&fw, &fh);
  for (int i = 0; i < 2; ++i) {
    platform::SetWindowPos(hwnd, platform::HWND_NOTOPMOST, requested->x, requested->y, requested->width + fw,
                           requested->height + fh, SWP_FRAMECHANGED);
  }
  Pump();
  // Hiding the menu changes the frame, so the frame is measured again before the final sizing.
  if (GLibMenubar* bar = m_window ? m_window->GetMenubar() : nullptr) bar->SetVisible(false);
  FrameSize(&fw, &fh);
  platform::SetWindowPos(hwnd, 0, requested->x, requested->y, requested->width + fw, requested->height + fh,
                         SWP_NOZORDER);
  Pump();
  // A desktop too small for the window: keep the aspect inside what we got.
  RECT cr{};
  platform::GetClientRect(hwnd, &cr);
  const int32_t cw = cr.right - cr.left, ch = cr.bottom - cr.top;
  // Example: a requested 1280x960 that gets only a 1200x880 client shrinks to 1173x880, keeping
  // the ratio.
  if ((cw < requested->width || ch < requested->height) && requested->width > 0 && requested->height > 0 &&
      cw > 0 && ch > 0) {
    int32_t nw = cw, nh = ch;
    if (int64_t{requested->width} * ch <= int64_t{cw} * requested->height) {
      nw = static_cast<int32_t>(int64_t{ch} * requested->width / requested->height);
    } else {
      nh = static_cast<int32_t>(int64_t{cw} * requested->height / requested->width);
    }
    FrameSize(&fw, &fh);
    platform::SetWindowPos(hwnd, 0, 0, 0, nw + fw, nh + fh, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
  }
  if (m_presenter) {
    platform::GetClientRect(hwnd, &cr);
    GLibDeviceLog.Printf("(%d,%d,%d,%d)", cr.left, cr.top, cr.right, cr.bottom);
    if (!m_presenter->SetWindowed(requested->width, requested->height, requested->bpp)) return E_FAIL;
  }
  return S_OK;
}

LRESULT GLibDisplayDx9::OnWindowMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam,
                                        GLibWindowCallbackInfo& info) {
  switch (message) {
    case WM_MOVE:
      // Records the window position only in windowed mode, outside a mode change, and while
      // neither minimised nor maximised, so that leaving full screen returns the window there.
      if (m_modeChange == 0 && m_current.fullScreen == 0 && !platform::IsIconic(hwnd) && !platform::IsZoomed(hwnd)) {
        RECT wr{};
        if (platform::GetWindowRect(hwnd, &wr)) {
          m_current.x = m_requested.x = wr.left;
          m_current.y = m_requested.y = wr.top;
        }
      }
      break;
    case WM_SIZE:
      // The back buffer follows the client area.
      if (m_presenter) m_presenter->ResetWindowed();
      Invalidate(nullptr);
      break;
    case WM_PAINT:
      // The window is repainted by the next Update; the message counts as handled.
      Invalidate(nullptr);
      info.handled = 1;
      break;
    case kWmEraseBkgnd:
    case WM_GETMINMAXINFO:
      info.handled = 1;
      break;
    case WM_ACTIVATEAPP:
      // Losing activation in full screen only requests windowed mode; the next Update applies it.
      if (wParam == 0 && m_requested.fullScreen != 0) {
        SetScreenMode(m_requested.width, m_requested.height, m_requested.bpp, false);
        if (!m_presenter) {
          info.handled = 1;
        } else if (platform::IsIconic(hwnd)) {
          platform::ShowWindow(hwnd, platform::SW_RESTORE);
          Invalidate(nullptr);
        }
      }
      break;
    case kWmNcLButtonDblClk:
      // These double-clicks set the client back to the current screen size and hide the menu.
      if (wParam >= 10 && wParam <= 17) {
        if (GLibMenubar* bar = m_window ? m_window->GetMenubar() : nullptr) bar->SetVisible(false);
        int32_t fw = 0, fh = 0;
        FrameSize(&fw, &fh);
        platform::SetWindowPos(hwnd, 0, 0, 0, m_current.width + fw, m_current.height + fh,
                               SWP_NOMOVE | SWP_NOZORDER);
        info.handled = 1;
      }
      break;
    case platform::WM_SIZING:
      if (RECT* proposed = platform::SizingRectFromParam(lParam)) {
        if (GLibMenubar* bar = m_window ? m_window->GetMenubar() : nullptr) {
          if (bar->IsVisible()) bar->SetVisible(false);
        }
        int32_t fw = 0, fh = 0;
        FrameSize(&fw, &fh);
        RECT vs{platform::GetSystemMetrics(platform::SM_XVIRTUALSCREEN),
                platform::GetSystemMetrics(platform::SM_YVIRTUALSCREEN), 0, 0};
        int32_t cxv = platform::GetSystemMetrics(platform::SM_CXVIRTUALSCREEN);
        int32_t cyv = platform::GetSystemMetrics(platform::SM_CYVIRTUALSCREEN);
        // A virtual-screen metric of 0 falls back to the primary screen's.
        if (cxv == 0) cxv = platform::GetSystemMetrics(platform::SM_CXSCREEN);
        if (cyv == 0) cyv = platform::GetSystemMetrics(platform::SM_CYSCREEN);
        vs.right = vs.left + cxv;
        vs.bottom = vs.top + cyv;
        GLibDisplaySizing(proposed, wParam, m_current.width, m_current.height, fw, fh, vs);
      }
      // Every WM_SIZING counts as handled, even when the rectangle cannot be read.
      info.handled = 1;
      break;
    default:
      break;
  }
  return 0;
}
