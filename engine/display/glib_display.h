// The display device: runs the root job's frame and brings the changed part
// of the logical screen to the main window, applies screen-mode changes and
// keeps the mouse mapping between the window and the logical screen.
//
// Presentation goes through the platform's present service: the display
// composes the window's picture (shake offsets, zoom, black and white bands)
// into a frame of the screen mode's size and hands the changed rectangle on;
// the platform fits that frame into the client area.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_object.h"
#include "engine/core/glib_window.h"
#include "engine/core/ref_ptr.h"
#include "engine/display/glib_presenter.h"
#include "platform/types.h"

class IGBg;
class IGDrawTarget;
class IGRootJob;
class IGSceneFader;

// The whole display interface; the foundation's IGDisplay carries only what
// the application calls.
class IGDisplayDevice : public IGDisplay {
 public:
  // Applied by the next Update.
  virtual HRESULT SetViewSize(int32_t width, int32_t height, int32_t bpp) = 0;
  // The part of the logical screen that is shown; null: the whole view.
  virtual HRESULT SetViewRect(const RECT* rect) = 0;
  virtual HRESULT GetViewRect(RECT* out) = 0;
  // The current view; any pointer may be null.
  virtual HRESULT GetViewSize(int32_t* width, int32_t* height, int32_t* bpp) = 0;
  // Marks a part of the screen (null: all of it) for copying at the next frame.
  virtual HRESULT Invalidate(const RECT* rect) = 0;
  virtual IGWindow* GetWindow() = 0;  // borrowed
  // Copies the current screen into out; E_FAIL without one.
  virtual HRESULT CaptureScreen(IGBg* out) = 0;
  virtual IGDrawTarget* GetDrawTarget() = 0;  // borrowed
  virtual IGSceneFader* GetSceneFader() = 0;  // borrowed
  ~IGDisplayDevice() override = default;
};

// The scene fader lives above this library; the library that holds it
// installs a maker here. The maker returns a new fader with one reference
// held by owner; face is the same object seen as IGSceneFader.
struct GLibSceneFaderHandle {
  ref_ptr<IUnknown> owner;
  IGSceneFader* face = nullptr;
};
using GLibSceneFaderMaker = GLibSceneFaderHandle (*)(IGDisplay* display);
void GLibSetSceneFaderMaker(GLibSceneFaderMaker maker);
GLibSceneFaderMaker GLibGetSceneFaderMaker();

// A screen mode: two differ when size, depth or the full-screen flag differ.
struct GLibDisplayMode {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bpp = 0;
  uint8_t fullScreen = 0;
  int32_t x = 0;
  int32_t y = 0;
  bool Differs(const GLibDisplayMode& o) const {
    return width != o.width || height != o.height || bpp != o.bpp || fullScreen != o.fullScreen;
  }
};

struct GLibDisplayView {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bpp = 0;
  RECT rect{0, 0, 0, 0};
  bool Differs(const GLibDisplayView& o) const {
    return width != o.width || height != o.height || bpp != o.bpp || !(rect == o.rect);
  }
};

// Where the picture of a W x H screen goes in a client area cw x ch when a
// menu bar of height m sits above it: the largest rectangle of the screen's
// aspect, centred; its top m rows lie under the menu bar.
RECT GLibDisplayFitRect(int32_t cw, int32_t ch, int32_t m, int32_t W, int32_t H);

// Keeps a window rectangle being dragged at the screen's aspect (edge as in
// WM_SIZING; frame size fw x fh) and inside the virtual screen.
void GLibDisplaySizing(RECT* rect, uint32_t edge, int32_t W, int32_t H, int32_t fw, int32_t fh,
                       const RECT& virtualScreen);

class GLibDisplayDx9 : public IGDisplayDevice {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibDisplayDx9();
  ~GLibDisplayDx9() override;
  GLibDisplayDx9(const GLibDisplayDx9&) = delete;
  GLibDisplayDx9& operator=(const GLibDisplayDx9&) = delete;

  // IGDisplay
  HRESULT Init(IGWindow* window, int32_t width, int32_t height, int32_t bpp, bool fullScreen, int32_t viewWidth,
               int32_t viewHeight, int32_t viewBpp, int32_t device) override;
  HRESULT Update(bool draw) override;
  GLibRootJob* GetRootJob() override;
  HRESULT GetScreenMode(int32_t* width, int32_t* height, int32_t* bpp, bool* fullScreen) override;
  HRESULT SetScreenMode(int32_t width, int32_t height, int32_t bpp, bool fullScreen) override;
  HRESULT Term() override;

  // IGDisplayDevice
  HRESULT SetViewSize(int32_t width, int32_t height, int32_t bpp) override;
  HRESULT SetViewRect(const RECT* rect) override;
  HRESULT GetViewRect(RECT* out) override;
  HRESULT GetViewSize(int32_t* width, int32_t* height, int32_t* bpp) override;
  HRESULT Invalidate(const RECT* rect) override;
  IGWindow* GetWindow() override { return m_window.Get(); }
  HRESULT CaptureScreen(IGBg* out) override;
  IGDrawTarget* GetDrawTarget() override;
  IGSceneFader* GetSceneFader() override { return m_fader.face; }

  // Switches between windowed and full-screen presentation; 0 or E_FAIL.
  // The desktop's resolution never changes: full screen fills the monitor.
  HRESULT SetScreenModeNow(const GLibDisplayMode* requested, const GLibDisplayMode* current);
  LRESULT OnWindowMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam, GLibWindowCallbackInfo& info);

  // What the software path shows: the screen mode's size, 0xAARRGGBB, top row first.
  const std::vector<uint32_t>& GetScreenPixels();
  // The frames presented, and the part of the screen the last one changed.
  int32_t GetPresentCount() const { return m_presentCount; }
  const RECT& GetLastPresentedRect() const { return m_lastPresented; }
  IGRootJob* GetRootJobFace() { return m_rootFace; }
  bool IsGpuPath() const { return static_cast<bool>(m_presenter); }
  GD3D9* GetPresenter() { return m_presenter.Get(); }
  // Which path the last copy took: 0 software, 1 GPU (2: none yet).
  int32_t GetLastPath() const { return m_lastPath; }
  // Whether the software path last showed the screen's own pixels, uncopied.
  bool ShowsTheScreenAsItIs() const { return m_direct == 2; }
  // A display nobody looks at (a fuzz program's stage): every frame still
  // runs and draws the job tree into the logical screen, but nothing is
  // copied out of it to the window.
  void SetUnseen(bool unseen) { m_unseen = unseen ? 1 : 0; }

 private:
  int32_t MenuHeight();
  HWND Handle();
  void Pump();
  // The part of the screen (mode-sized) that changed.
  RECT CopyUnscaled(IGBg* surface, const RECT& A, const RECT& R);
  RECT CopyScaled(IGBg* surface, const RECT& A);
  // Hands the window the screen's pixels for the part that changed.
  void ShowPixels(HWND hwnd, const uint32_t* pixels, int32_t stride, const RECT& dest, const RECT& changed,
                  bool smooth);
  void FillScreen(uint32_t color, const RECT& rect);
  void FrameSize(int32_t* fw, int32_t* fh);
  void TakeScreenPixelsForRoot();

  GLibDisplayMode m_current;
  GLibDisplayMode m_requested;
  uint8_t m_modeChange = 0;
  GLibDisplayView m_view;
  GLibDisplayView m_requestedView;
  RECT m_shown{0, 0, 0, 0};
  RECT m_requestedShown{0, 0, 0, 0};
  ref_ptr<IGWindowCallback> m_callback;
  ref_ptr<IUnknown> m_root;
  IGRootJob* m_rootFace = nullptr;
  GLibSceneFaderHandle m_fader;
  uint8_t m_invalid = 0;
  uint8_t m_allInvalid = 0;
  RECT m_invalidRect{0, 0, 0, 0};
  ref_ptr<IGWindow> m_window;
  uint32_t m_savedExStyle = 0;
  uint32_t m_savedStyle = 0;
  uint8_t m_noResolutionChange = 0;
  ref_ptr<GD3D9> m_presenter;
  uint8_t m_smooth = 2;    // last filter handed to the platform (2: none yet)
  uint8_t m_lastPath = 2;  // 0 software, 1 GPU (2: none yet)
  uint32_t* m_dst = nullptr;  // what the copy writes: the screen, the window's picture or the GPU frame
  int32_t m_dstStride = 0;    // its row length in pixels
  uint8_t m_direct = 0;       // the software path drew straight into the window's picture (1), or showed the screen's own (2)
  const uint32_t* m_shownBits = nullptr;  // the screen shown as it is (m_direct 2)
  uint8_t m_screenPixels = 0;  // draw targets of the screen's size take the window's pixels
  uint8_t m_rootShowable = 0;  // the root job's own target has them
  uint8_t m_unseen = 0;

  std::vector<uint32_t> m_screen;
  int32_t m_presentCount = 0;
  RECT m_lastPresented{0, 0, 0, 0};
};
