// The engine's main window: window properties and the list of message
// callbacks that every part of the engine hooks into (newest first).
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "engine/core/glib_callback.h"
#include "engine/core/glib_object.h"
#include "engine/core/glib_window_messages.h"
#include "engine/core/ref_ptr.h"
#include "platform/window_types.h"

// Declared early because GLibWindowCallbackInfo points to the window.
class GLibWindow;
class GLibMenubar;
class GLibMenubarMng;

// Passed by reference to every window-message callback.
struct GLibWindowCallbackInfo {
  uint8_t handled = 0;           // set by a callback to end the dispatch with its result
  GLibWindow* window = nullptr;  // the dispatching window
};

// Window-message callback: (window handle, message, wParam, lParam, info) -> result.
using IGWindowCallback = IGCallbackProc_r5<LRESULT, HWND, uint32_t, WPARAM, LPARAM, GLibWindowCallbackInfo&>;

constexpr GUID CLSID_GLibWindow = GuidFromText("{16678C6F-6371-411C-90DB-2C1E8E68DDA2}");
constexpr GUID OBJID_IGWindow = GuidFromText("{D1712FFB-899A-4F81-B79D-257A38683011}");

// Create and CreateEx make a new native window, Attach subclasses an existing one, and Destroy
// undoes either.
class IGWindow : public IUnknown {
 public:
  // Create is CreateEx with an extended style of 0.
  virtual int32_t Create(const char* title, uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                         HWND parent, HMENU menu, HINSTANCE instance, const char* className) = 0;
  virtual int32_t CreateEx(uint32_t exStyle, const char* title, uint32_t style, int32_t x, int32_t y,
                           int32_t width, int32_t height, HWND parent, HMENU menu, HINSTANCE instance,
                           const char* className) = 0;
  virtual int32_t SetStyle(uint32_t style) = 0;
  virtual int32_t SetStyleEx(uint32_t exStyle, uint32_t style) = 0;
  virtual int32_t Attach(HWND hwnd) = 0;
  virtual int32_t Destroy() = 0;
  virtual HWND GetHandle() = 0;
  virtual int32_t SetPos(int32_t x, int32_t y) = 0;
  virtual int32_t SetSize(int32_t width, int32_t height) = 0;
  virtual int32_t SetClientSize(int32_t width, int32_t height) = 0;
  virtual int32_t SetTopmost(bool topmost) = 0;
  virtual int32_t GetPos(int32_t* x, int32_t* y) = 0;
  // Returns the height, not a status.
  virtual int32_t GetSize(int32_t* width, int32_t* height) = 0;
  virtual int32_t GetClientSize(int32_t* width, int32_t* height) = 0;
  // Title in CP932 bytes.
  virtual int32_t SetTitle(const char* title) = 0;
  virtual int32_t SetIcon(HICON icon) = 0;
  virtual int32_t Show(bool show) = 0;
  virtual int32_t IsVisible() = 0;
  virtual int32_t SetCursor(HCURSOR cursor) = 0;
  virtual int32_t ShowCursor(bool show) = 0;
  virtual int32_t ModifyStyle(uint32_t remove, uint32_t add, uint32_t swpFlags) = 0;
  virtual int32_t SetMenubar(GLibMenubar* menubar, GLibMenubarMng* manager) = 0;
  virtual GLibMenubar* GetMenubar() = 0;
  // Callbacks run newest first, and re-adding one moves it to the front.
  virtual int32_t AddCallback(IGWindowCallback* callback) = 0;
  virtual int32_t RemoveCallback(IGWindowCallback* callback) = 0;
  ~IGWindow() override = default;
  // Runs the callbacks, then default or chained processing when none of them handled the message.
  virtual LRESULT DispatchMessage(uint32_t message, WPARAM wParam, LPARAM lParam) = 0;
  // Hook for editing the class before it is registered; the procedure, the extra bytes and the
  // name are put back afterwards.
  virtual bool PreRegisterClass(WNDCLASSEXA* wc) = 0;
};

class GLibWindow : public IGWindow {
  // Counted through m_refCount: Release deletes the window at zero, and QueryInterface always
  // fails.
  GLIB_IUNKNOWN_IMPL
 public:
  GLibWindow();
  ~GLibWindow() override;

  int32_t Create(const char* title, uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                 HWND parent, HMENU menu, HINSTANCE instance, const char* className) override;
  int32_t CreateEx(uint32_t exStyle, const char* title, uint32_t style, int32_t x, int32_t y, int32_t width,
                   int32_t height, HWND parent, HMENU menu, HINSTANCE instance, const char* className) override;
  int32_t SetStyle(uint32_t style) override;
  int32_t SetStyleEx(uint32_t exStyle, uint32_t style) override;
  int32_t Attach(HWND hwnd) override;
  int32_t Destroy() override;
  // The handle is 0 before creation and after destruction.
  HWND GetHandle() override { return m_hwnd; }
  int32_t SetPos(int32_t x, int32_t y) override;
  int32_t SetSize(int32_t width, int32_t height) override;
  int32_t SetClientSize(int32_t width, int32_t height) override;
  int32_t SetTopmost(bool topmost) override;
  int32_t GetPos(int32_t* x, int32_t* y) override;
  int32_t GetSize(int32_t* width, int32_t* height) override;
  int32_t GetClientSize(int32_t* width, int32_t* height) override;
  int32_t SetTitle(const char* title) override;
  int32_t SetIcon(HICON icon) override;
  int32_t Show(bool show) override;
  int32_t IsVisible() override;
  int32_t SetCursor(HCURSOR cursor) override;
  int32_t ShowCursor(bool show) override;
  int32_t ModifyStyle(uint32_t remove, uint32_t add, uint32_t swpFlags) override;
  int32_t SetMenubar(GLibMenubar* menubar, GLibMenubarMng* manager) override;
  GLibMenubar* GetMenubar() override;
  int32_t AddCallback(IGWindowCallback* callback) override;
  int32_t RemoveCallback(IGWindowCallback* callback) override;
  LRESULT DispatchMessage(uint32_t message, WPARAM wParam, LPARAM lParam) override;
  bool PreRegisterClass(WNDCLASSEXA* wc) override;

  const std::string& GetClassName() const { return m_className; }
  HCURSOR GetCursor() const { return m_cursor; }
  bool IsCursorVisible() const { return m_cursorVisible; }

  // Window procedures of created and of attached (subclassed) windows.
  static LRESULT WindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
  static LRESULT SubclassProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);

 private:
  // Shows the stored cursor for client-area WM_SETCURSOR, or none while the cursor is hidden.
  LRESULT OnSetCursor(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam, GLibWindowCallbackInfo& info);

  // One listed callback, holding its own share of the callback.
  struct Entry {
    ref_ptr<IGWindowCallback> callback;
    bool erased = false;  // removed while a dispatch was walking the list
  };

  // Share of the cursor handler, kept so that Destroy can dispose of it.
  ref_ptr<IGWindowCallback> m_defaultCallback;
  // True while the window is subclassed rather than created here.
  bool m_attached = false;
  // Procedure replaced by Attach, used for chaining and restored by Destroy.
  WNDPROC m_oldProc = nullptr;
  HWND m_hwnd = 0;
  // Set once by the first creation, and reused afterwards.
  std::string m_className;
  HCURSOR m_cursor = GLIB_CURSOR_ARROW;
  bool m_cursorVisible = true;
  // Front is newest; removals during a dispatch are marked and swept later.
  std::list<Entry> m_callbacks;
  // Number of dispatches in progress, including nested ones; the list is edited only at 0.
  int32_t m_dispatchDepth = 0;
  // Holds the bar given to SetMenubar and deletes it once its last share drops.
  ref_ptr<GLibMenubar> m_menubar;
};
