// Mouse: per-frame button states collected from the main window's messages,
// the wheel of the frame, the cursor position (client pixels, or logical
// screen coordinates under a screen mapping), cursor moves and auto-hide.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/glib_object.h"
#include "engine/core/glib_window.h"
#include "engine/core/ref_ptr.h"
#include "platform/types.h"
#include "platform/window_types.h"

class GLibTimeCounter;
class GLibJob;

constexpr GUID CLSID_GLibMouse = GuidFromText("{76325993-C73A-4076-947D-749677A573A9}");
constexpr GUID OBJID_IGMouse = GuidFromText("{DEE4E51C-DB54-4636-8C8E-34990A473373}");

// Button bits.
constexpr uint32_t GLIB_MOUSE_DOWN = 0x1;          // went down
constexpr uint32_t GLIB_MOUSE_UP = 0x2;            // went up
constexpr uint32_t GLIB_MOUSE_DBLCLK = 0x4;        // double-click (also puts the button down)
constexpr uint32_t GLIB_MOUSE_HELD = 0x8;          // down at the time of the update
constexpr uint32_t GLIB_MOUSE_CAPTURE_LOST = 0x10; // released because the capture went away

class IGMouse : public IUnknown {
 public:
  virtual int32_t Attach(IGWindow* window) = 0;
  virtual bool SetCursorBitmap(HBITMAP bitmap) = 0;
  virtual void SetUserFlag(bool flag) = 0;
  virtual bool GetAuxFlag() = 0;
  virtual bool GetUserFlag() = 0;
  virtual void SetPos(int32_t x, int32_t y, bool smooth) = 0;
  virtual void LockButtons() = 0;
  // Frame bits of button 0 (left), 1 (right) or 2 (middle).
  virtual uint32_t GetButtonState(uint32_t button) = 0;
  virtual int32_t GetWheel() = 0;
  // Position for this frame; the pointer stays valid until the next call.
  virtual const POINT* GetPos() = 0;
  virtual bool HasMoved() = 0;
  virtual void ForceMoved() = 0;
  virtual void SetCursorHideDelay(int32_t ms) = 0;
  virtual void WakeCursor() = 0;
  virtual void Update(bool active) = 0;
  virtual void ClearScreenMapping() = 0;
  virtual void SetScreenMapping(const RECT* client, const RECT* logical) = 0;
  ~IGMouse() override = default;
};

// Mouse button 0 as the widgets that are pressed and released with it
// (buttons, sliders) read it, frame by frame. This is the one place that
// decides how they see a press and a release that arrive between the same
// two updates (bits 0x1 and 0x2 without 0x8: a tap on a touchpad, a click
// shorter than a frame, even one poll): as the press in this frame and the
// release in the next, the two frames a slow click gives (0x9, then 0x2) and
// the order the keyboard's mouse keys report. Every other frame passes as it
// is. The frame that delivers such a release takes no new press, as no frame
// that ends a press does. One reader per widget, read once in every frame;
// reset when the widget leaves the tree.
class GLibPressReader {
 public:
  uint32_t Read(IGMouse* mouse);
  void Reset() { m_releaseOwed = false; }

 private:
  bool m_releaseOwed = false;
};

class GLibMouse : public IGMouse {
  GLIB_IUNKNOWN_IMPL
 public:
  struct ButtonState {
    uint32_t bits = 0;
    bool down = false;
  };
  class MouseMng;  // the cursor manager job (auto-hide)

  explicit GLibMouse(IGWindow* window = nullptr);
  ~GLibMouse() override;

  int32_t Attach(IGWindow* window) override;
  bool SetCursorBitmap(HBITMAP bitmap) override;
  void SetUserFlag(bool flag) override { m_userFlag = flag; }
  bool GetAuxFlag() override { return m_auxFlag; }
  bool GetUserFlag() override { return m_userFlag; }
  void SetPos(int32_t x, int32_t y, bool smooth) override;
  void LockButtons() override { m_buttonsLocked = true; }
  uint32_t GetButtonState(uint32_t button) override;
  int32_t GetWheel() override { return m_frameWheel; }
  const POINT* GetPos() override;
  bool HasMoved() override;
  void ForceMoved() override { m_forceMoved = true; }
  void SetCursorHideDelay(int32_t ms) override;
  void WakeCursor() override;
  void Update(bool active) override;
  void ClearScreenMapping() override { m_mappingOn = false; }
  void SetScreenMapping(const RECT* client, const RECT* logical) override;

  LRESULT OnWindowMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam,
                          GLibWindowCallbackInfo& info);

  // The cursor manager job (it runs under the root job) and its state.
  GLibJob* GetCursorManager();
  bool IsCursorShown() const;

 private:
  void ButtonDown(HWND hwnd, int index, uint32_t bit, LPARAM at);
  void ButtonUp(HWND hwnd, int index, LPARAM at);
  static POINT MessagePlace(HWND hwnd, LPARAM at);
  void CaptureLost();

  bool m_userFlag = true;
  bool m_auxFlag = false;
  ButtonState m_frame[3];
  int32_t m_frameWheel = 0;
  bool m_mappingOn = false;
  RECT m_client{0, 0, 0, 0};
  RECT m_logical{0, 0, 0, 0};
  POINT m_out{0, 0};
  bool m_smoothMove = false;
  POINT m_pos{0, 0};
  POINT m_prevPos{0, 0};
  POINT m_moveStart{0, 0};
  POINT m_eased{0, 0};
  bool m_forceMoved = false;
  // The pointer went somewhere other than m_pos since the last update, even
  // if it stands there again now (a hand moved away and back between frames).
  bool m_wentAway = false;
  uint32_t m_pointerNews = 0;  // the platform's count when last looked at
  // Where the buttons changed since the last update (screen coordinates):
  // a frame that reads a press or a release reads it where it happened, not
  // where a hand that moved on since stands now.
  bool m_downSeen = false;
  POINT m_downAt{0, 0};  // the first press
  bool m_upSeen = false;
  POINT m_upAt{0, 0};  // the last release
  // A whole click within one frame is read over two (the release in the
  // next): the next frame sees the release's place.
  bool m_releaseOwed = false;
  POINT m_releaseAt{0, 0};
  std::unique_ptr<GLibTimeCounter> m_moveTimer;
  ref_ptr<MouseMng> m_cursorMng;
  ref_ptr<IGWindow> m_window;
  ref_ptr<IGWindowCallback> m_windowCallback;
  HBITMAP m_cursorBitmap = 0;
  ButtonState m_pending[3];
  int32_t m_pendingWheel = 0;
  bool m_buttonsLocked = false;
};
