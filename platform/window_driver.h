// What a backend does for the window service: show windows natively, wait
// for native events (feeding them in through the Inject* functions of
// platform/window.h) and present pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/window.h"

namespace platform {

struct NativeWindowDesc {
  std::string titleUtf8;
  std::string className;  // WM class of the native window
  RECT client;            // client area in screen coordinates
  uint32_t style;
};

class WindowDriver {
 public:
  virtual ~WindowDriver() = default;
  virtual const char* Name() const = 0;

  virtual void CreateNative(HWND hwnd, const NativeWindowDesc& desc) = 0;
  virtual void DestroyNative(HWND hwnd) = 0;
  virtual void SetTitle(HWND hwnd, const std::string& titleUtf8) = 0;
  virtual void SetVisible(HWND hwnd, bool visible) = 0;
  // New client area in screen coordinates.
  virtual void SetClientRect(HWND hwnd, const RECT& client) = 0;
  virtual void SetFullscreen(HWND hwnd, bool on) = 0;
  virtual void SetMinimized(HWND hwnd, bool on) = 0;
  virtual void RaiseAndFocus(HWND hwnd) = 0;
  // Whether the pointer shape over the window's client area is visible.
  virtual void SetPointerVisible(HWND hwnd, bool visible) = 0;
  virtual void WarpPointer(int32_t x, int32_t y) = 0;
  // Where the pointer is on the screen, wherever it is; false when the system
  // cannot tell (the position last seen over a window then stands).
  virtual bool QueryPointer(POINT*) { return false; }
  virtual void Present(HWND hwnd, const PresentImage& image, const RECT* rects, int32_t count) = 0;
  // The picture Present copies into, to be drawn into directly (see
  // GetPresentBuffer); false when there is none.
  virtual bool PresentBuffer(HWND, int32_t, int32_t, platform::PresentBuffer*) { return false; }
  // Showable pixels (see MakeShowablePixels); none by default.
  virtual bool MakeShowable(HWND, int32_t, int32_t, platform::PresentBuffer*) { return false; }
  virtual void ReleaseShowable(const uint32_t*) {}
  virtual void SettleShowable(HWND) {}
  // How presented pictures are scaled into the window: smooth (linear) or
  // sharp (nearest neighbour, the default).
  virtual void SetPresentSmoothing(HWND, bool) {}
  // The window's style changed (a sizing border makes it resizable).
  virtual void SetStyle(HWND, uint32_t) {}
  // The smallest client area the user may drag the window to.
  virtual void SetMinClientSize(HWND, int32_t, int32_t) {}
  // The window's icons for the desktop (either may be null: none).
  virtual void SetIcons(HWND, const IconPicture*, const IconPicture*) {}
  // Whether the backend tells when the application as a whole is activated
  // and deactivated (InjectApplicationActive): it sees windows of the
  // program that are not the service's own (dialogs, boxes). Otherwise a
  // window losing the keyboard deactivates the application.
  virtual bool ReportsApplicationActivation() const { return false; }

  // Monitors in screen coordinates; the first is the primary one.
  virtual std::vector<RECT> Screens() = 0;
  // The part of each monitor (in the order of Screens) that windows may take:
  // without panels and docks.
  virtual std::vector<RECT> WorkAreas() { return Screens(); }
  // Distance of the outer edges of a window of this style from its client
  // area (left, top, right, bottom, each >= 0).
  virtual RECT FrameInsets(uint32_t style) = 0;

  // Serves native events for at most maxWaitMs; returns early as soon as one
  // of them queued a message. Without native events this is a plain wait.
  virtual void Pump(uint32_t maxWaitMs) = 0;
};

}  // namespace platform
