/*
 * Wraps a native window that is either created here, with its own registered class and WindowProc,
 * or attached by subclassing, with SubclassProc chaining to the old procedure. Every message goes
 * through DispatchMessage. It walks the callback list newest first until a callback sets handled,
 * and otherwise falls back to default or old processing. A removal made during a dispatch only
 * marks its entry, and the outermost dispatch sweeps the marks. WM_CREATE binds a created handle
 * to the object through g_creating.
 */
#include "engine/core/glib_window.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/window.h"

#if __has_include("engine/core/glib_menubar.h")
#include "engine/core/glib_app_services.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_job.h"
#include "engine/core/glib_menubar.h"
// SetMenubar publishes the manager and holds the bar only when the menubar header is present.
#define GLIB_HAVE_MENUBAR 1
#endif

namespace {
// The object whose creation is in progress; read by the WM_CREATE it sends.
GLibWindow* g_creating = nullptr;
}  // namespace

GLibWindow::GLibWindow() = default;

GLibWindow::~GLibWindow() {
  // The WM_DESTROY of our own teardown must not reach an object being deleted.
  if (m_hwnd != 0 && !m_attached) platform::SetWindowOwner(m_hwnd, nullptr);
  // Destroy runs after the owner is cleared, so a created window answers its own WM_DESTROY
  // through default processing rather than through these callbacks.
  Destroy();
  m_menubar.Release();
  m_callbacks.clear();
  m_defaultCallback.Reset();
}

int32_t GLibWindow::Create(const char* title, uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                           HWND parent, HMENU menu, HINSTANCE instance, const char* className) {
  return CreateEx(0, title, style, x, y, width, height, parent, menu, instance, className);
}

int32_t GLibWindow::CreateEx(uint32_t exStyle, const char* title, uint32_t style, int32_t x, int32_t y,
                             int32_t width, int32_t height, HWND parent, HMENU menu, HINSTANCE instance,
                             const char* className) {
  // The class is registered only on the first creation. Later creations by this object reuse its
  // name.
  if (m_className.empty()) {
    if (className != nullptr && className[0] != '\0') {
      m_className = className;
    } else {
      char name[32];
      // The name is "GW" plus 16 hex digits: the low half of the address, then the clock. Address
      // 0x0012AB30 at 1000 ms gives "GW0012AB30000003E8".
      std::snprintf(name, sizeof(name), "GW%08X%08X",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(this) & 0xFFFFFFFFu),
                    static_cast<unsigned>(platform::ClockMilliseconds()));
      m_className = name;
    }
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(WNDCLASSEXA);
    wc.lpfnWndProc = &GLibWindow::WindowProc;
    wc.cbWndExtra = 4;
    wc.hInstance = instance;
    wc.lpszClassName = m_className.c_str();
    // The hook may edit wc, but the procedure, the extra bytes and the name are written again
    // afterwards, because message routing depends on them. The hook's result is ignored.
    PreRegisterClass(&wc);
    wc.cbWndExtra = 4;
    wc.lpfnWndProc = &GLibWindow::WindowProc;
    wc.lpszClassName = m_className.c_str();
    platform::RegisterWindowClass(wc);  // an existing class of that name is used as it is
  }
  // g_creating is set only while CreateWindowEx runs, so only the WM_CREATE sent during this call
  // binds to this object.
  g_creating = this;
  const HWND hwnd = platform::CreateWindowEx(exStyle, m_className.c_str(), title, style, x, y, width, height,
                                             parent, menu, instance);
  g_creating = nullptr;
  m_hwnd = hwnd;
  if (hwnd != 0) platform::UpdateWindow(hwnd);

  // The cursor handler is added after creation and goes to the front, so it sees each later
  // message before the callbacks added earlier.
  m_defaultCallback = GLibMakeCallback(&GLibWindow::OnSetCursor, this);
  AddCallback(m_defaultCallback.Get());
  // This returns 0 even when creation failed; GetHandle is then 0.
  return 0;
}

int32_t GLibWindow::SetStyle(uint32_t style) {
  platform::SetWindowStyle(m_hwnd, style);
  // SWP_FRAMECHANGED applies the new frame while the size, position and owner order stay as they
  // are.
  platform::SetWindowPos(m_hwnd, platform::HWND_TOP, 0, 0, 0, 0,
                         SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  return 0;
}

int32_t GLibWindow::SetStyleEx(uint32_t exStyle, uint32_t style) {
  platform::SetWindowExStyle(m_hwnd, exStyle);
  platform::SetWindowStyle(m_hwnd, style);
  platform::SetWindowPos(m_hwnd, platform::HWND_TOP, 0, 0, 0, 0,
                         SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  return 0;
}

int32_t GLibWindow::Attach(HWND hwnd) {
  m_hwnd = hwnd;
  // The old procedure is saved so that unhandled messages chain to it and Destroy can restore it.
  m_oldProc = platform::GetWindowProc(hwnd);
  // The user data is set before the procedure is swapped, so the first message through
  // SubclassProc finds the object.
  platform::SetWindowUserData(hwnd, this);
  platform::SetWindowProc(hwnd, &GLibWindow::SubclassProc);
  m_attached = true;
  return 0;
}

int32_t GLibWindow::Destroy() {
  // The cursor callback's object is disposed now and its strong count zeroed, even though its list
  // entry still shares the block.
  if (ref_object_base* block = m_defaultCallback.GetBlock()) {
    if (block->m_owns) block->Dispose();
    block->m_strong = 0;
  }
  m_defaultCallback.Reset();
  // Clearing during a dispatch would pull the list out from under the running walk, so entries are
  // only marked.
  if (m_dispatchDepth > 0) {
    for (Entry& e : m_callbacks) e.erased = true;
  } else {
    m_callbacks.clear();
  }
  if (m_attached) {
    if (m_hwnd != 0) {
      // An attached window stays alive for its owner and gets its own procedure back.
      platform::SetWindowProc(m_hwnd, m_oldProc);
      platform::SetWindowUserData(m_hwnd, nullptr);
    }
  } else if (m_hwnd != 0) {
    // A created window is destroyed here. While it is still bound, its WM_DESTROY reaches the
    // callbacks through WindowProc, which then zeroes m_hwnd and unbinds it.
    platform::DestroyWindow(m_hwnd);
  }
  m_attached = false;
  m_hwnd = 0;
  return 0;
}

int32_t GLibWindow::SetPos(int32_t x, int32_t y) {
  return platform::SetWindowPos(m_hwnd, platform::HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOOWNERZORDER) ? 1 : 0;
}

int32_t GLibWindow::SetSize(int32_t width, int32_t height) {
  return platform::SetWindowPos(m_hwnd, platform::HWND_TOP, 0, 0, width, height, SWP_NOMOVE | SWP_NOOWNERZORDER)
             ? 1
             : 0;
}

int32_t GLibWindow::SetClientSize(int32_t width, int32_t height) {
  // The frame is the window size minus the client size. With a window of 816x639 and a client of
  // 800x600, SetClientSize(640, 480) calls SetSize(656, 519).
  RECT wr{}, cr{};
  platform::GetWindowRect(m_hwnd, &wr);
  platform::GetClientRect(m_hwnd, &cr);
  return SetSize(width + (wr.right - wr.left) - (cr.right - cr.left),
                 height + (wr.bottom - wr.top) - (cr.bottom - cr.top));
}

int32_t GLibWindow::SetTopmost(bool topmost) {
  return platform::SetWindowPos(m_hwnd, topmost ? platform::HWND_TOPMOST : platform::HWND_NOTOPMOST, 0, 0, 0, 0,
                                SWP_NOSIZE | SWP_NOMOVE)
             ? 1
             : 0;
}

int32_t GLibWindow::GetPos(int32_t* x, int32_t* y) {
  RECT r{};
  const bool ok = platform::GetWindowRect(m_hwnd, &r);
  if (x != nullptr) *x = r.left;
  if (y != nullptr) *y = r.top;
  return ok ? 1 : 0;
}

int32_t GLibWindow::GetSize(int32_t* width, int32_t* height) {
  RECT r{};
  platform::GetWindowRect(m_hwnd, &r);
  if (width != nullptr) *width = r.right - r.left;
  if (height != nullptr) *height = r.bottom - r.top;
  // This returns the height, which is 0 when the query fails because r starts zeroed.
  return r.bottom - r.top;
}

int32_t GLibWindow::GetClientSize(int32_t* width, int32_t* height) {
  RECT r{};
  platform::GetClientRect(m_hwnd, &r);
  if (width != nullptr) *width = r.right - r.left;
  if (height != nullptr) *height = r.bottom - r.top;
  return r.bottom - r.top;
}

int32_t GLibWindow::SetTitle(const char* title) { return platform::SetWindowText(m_hwnd, title) ? 1 : 0; }

int32_t GLibWindow::SetIcon(HICON icon) {
  platform::SendMessage(m_hwnd, WM_SETICON, 1, static_cast<LPARAM>(icon));  // big
  platform::SendMessage(m_hwnd, WM_SETICON, 0, static_cast<LPARAM>(icon));  // small
  return 0;
}

int32_t GLibWindow::Show(bool show) {
  const int32_t visible = IsVisible();
  // When the window is already in the requested state, no call is made and the current visibility
  // is returned.
  if ((visible != 0) == show) return visible;
  return platform::ShowWindow(m_hwnd, show ? platform::SW_SHOW : platform::SW_HIDE) ? 1 : 0;
}

int32_t GLibWindow::IsVisible() { return platform::IsWindowVisible(m_hwnd) ? 1 : 0; }

int32_t GLibWindow::SetCursor(HCURSOR cursor) {
  // The cursor is only stored here; OnSetCursor applies it at the next client-area WM_SETCURSOR.
  m_cursor = cursor;
  return 0;
}

int32_t GLibWindow::ShowCursor(bool show) {
  m_cursorVisible = show;
  return 0;
}

int32_t GLibWindow::ModifyStyle(uint32_t remove, uint32_t add, uint32_t swpFlags) {
  const uint32_t current = platform::GetWindowStyle(m_hwnd);
  // Removed bits are cleared before added bits are set, so a bit in both ends up set. An unchanged
  // style skips every call.
  const uint32_t style = (current & ~remove) | add;
  if (style == current) return 0;
  platform::SetWindowStyle(m_hwnd, style);
  // With swpFlags 0 the style is stored without a frame refresh.
  if (swpFlags != 0) {
    platform::SetWindowPos(m_hwnd, platform::HWND_TOP, 0, 0, 0, 0,
                           swpFlags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return 0;
}

int32_t GLibWindow::SetMenubar(GLibMenubar* menubar, GLibMenubarMng* manager) {
#if defined(GLIB_HAVE_MENUBAR)
  GLibIfSingleton<GLibMenubarMng>::Publish(OBJID_GLibMenubarMng, manager);
  // A manager without a parent becomes a child of the root job. The lookup hands back a reference,
  // which is released afterwards.
  if (manager != nullptr && !manager->HasParent()) {
    IUnknown* found = nullptr;
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    if (mng != nullptr && SUCCEEDED(mng->GetObject(OBJID_GLibRootJob, &found)) && found != nullptr) {
      if (GLibJob* root = GLibCastInterface<GLibJob>(found)) root->AddChild(manager, 0);
      found->Release();
    }
  }
  // Handing back the bar already held must not delete it.
  if (menubar != m_menubar.Get()) {
    m_menubar.Release();
    // The window takes ownership, and the bar is deleted once its last share drops.
    if (menubar != nullptr) m_menubar.Reset(menubar, new nonarray_ref_object<GLibMenubar>(menubar));
  }
#else
  // The menu bar arrives with its own subsystem; until then nothing is held.
  (void)menubar;
  (void)manager;
#endif
  return 0;
}

GLibMenubar* GLibWindow::GetMenubar() { return m_menubar.Get(); }

int32_t GLibWindow::AddCallback(IGWindowCallback* callback) {
  if (callback == nullptr) return 0;
  // Adding a callback that is already listed moves it to the front instead of listing it twice.
  RemoveCallback(callback);
  Entry e;
  e.callback = ref_ptr<IGWindowCallback>(callback);
  m_callbacks.push_front(e);
  return 0;
}

int32_t GLibWindow::RemoveCallback(IGWindowCallback* callback) {
  for (auto it = m_callbacks.begin(); it != m_callbacks.end();) {
    if (!it->erased && it->callback.Get() == callback && callback != nullptr) {
      if (m_dispatchDepth > 0) {
        // A dispatch may be standing on this entry: mark it and sweep later.
        it->erased = true;
        ++it;
      } else {
        it = m_callbacks.erase(it);
      }
    } else {
      ++it;
    }
  }
  return 0;
}

LRESULT GLibWindow::DispatchMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
  // Keep the object alive across callbacks that may drop the last outside reference.
  const bool guard = m_refCount.Get() > 0;
  if (guard) AddRef();
  ++m_dispatchDepth;
  LRESULT result = 0;
  bool handled = false;
  // The handle is copied first because a callback may destroy the window and zero m_hwnd.
  const HWND hwnd = m_hwnd;
  try {
    for (auto it = m_callbacks.begin(); it != m_callbacks.end(); ++it) {
      if (it->erased) continue;
      IGWindowCallback* cb = it->callback.Get();
      if (cb == nullptr) {
        it->erased = true;  // the callback is gone
        continue;
      }
      GLibWindowCallbackInfo info;
      info.handled = 0;
      info.window = this;
      const LRESULT r = cb->Invoke(hwnd, message, wParam, lParam, info);
      if (info.handled) {
        result = r;
        handled = true;
        break;
      }
    }
  } catch (...) {
    // The exception path undoes the depth, the sweep and the guard exactly as a normal exit does,
    // then rethrows.
    --m_dispatchDepth;
    if (m_dispatchDepth == 0) m_callbacks.remove_if([](const Entry& e) { return e.erased; });
    if (guard) Release();
    throw;
  }
  --m_dispatchDepth;
  // Only the outermost dispatch sweeps. A nested one, started by a message sent from a callback,
  // leaves the marks for the outer walk.
  if (m_dispatchDepth == 0) m_callbacks.remove_if([](const Entry& e) { return e.erased; });
  if (!handled) {
    if (m_attached) {
      result = platform::CallWindowProc(m_oldProc, hwnd, message, wParam, lParam);
    } else {
      result = platform::DefWindowProc(hwnd, message, wParam, lParam);
    }
  }
  // Release may delete this object, so no member is touched after it.
  if (guard) Release();
  return result;
}

bool GLibWindow::PreRegisterClass(WNDCLASSEXA*) { return true; }

LRESULT GLibWindow::OnSetCursor(HWND, uint32_t message, WPARAM, LPARAM lParam, GLibWindowCallbackInfo& info) {
  // Only client-area cursor requests are handled; anything else returns 0 unhandled.
  if (message != WM_SETCURSOR || LOWORD(static_cast<uint32_t>(lParam)) != HTCLIENT) return 0;
  platform::SetCursor(m_cursorVisible ? m_cursor : 0);
  info.handled = 1;
  return 1;
}

LRESULT GLibWindow::WindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
  // Binding at WM_CREATE also sets m_hwnd, so callbacks see the handle while the window is still
  // being created.
  if (message == WM_CREATE && g_creating != nullptr) {
    platform::SetWindowOwner(hwnd, g_creating);
    g_creating->m_hwnd = hwnd;
  }
  auto* self = static_cast<GLibWindow*>(platform::GetWindowOwner(hwnd));
  // Messages sent before WM_CREATE, or after the window is unbound, get default processing.
  if (self == nullptr) return platform::DefWindowProc(hwnd, message, wParam, lParam);
  if (message == WM_DESTROY) {
    const LRESULT r = self->DispatchMessage(message, wParam, lParam);
    // Once the callbacks have seen WM_DESTROY, the window is unbound, so later messages skip the
    // object and Destroy does not destroy it again.
    self->m_hwnd = 0;
    platform::SetWindowOwner(hwnd, nullptr);
    return r;
  }
  return self->DispatchMessage(message, wParam, lParam);
}

LRESULT GLibWindow::SubclassProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<GLibWindow*>(platform::GetWindowUserData(hwnd));
  // No owner (cannot happen while attached): default processing.
  if (self == nullptr) return platform::DefWindowProc(hwnd, message, wParam, lParam);
  if (message == WM_DESTROY) {
    const LRESULT r = self->DispatchMessage(message, wParam, lParam);
    // A subclassed window destroyed by its owner is detached only after the callbacks, and any
    // chained old procedure, have handled WM_DESTROY.
    self->Destroy();
    return r;
  }
  return self->DispatchMessage(message, wParam, lParam);
}
