#include "tests/support/app_standins.h"

#include <vector>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_counter.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_mouse.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_job.h"
#include "engine/core/glib_window.h"
#include "platform/window.h"

namespace {

// Frames presented by all StandInDisplay objects together; nothing here resets it.
int32_t g_standInFrames = 0;

class StandInDisplay : public IGDisplay {
  GLIB_IUNKNOWN_IMPL
 public:
  StandInDisplay() = default;
  ~StandInDisplay() override = default;

  HRESULT Init(IGWindow* window, int32_t width, int32_t height, int32_t bpp, bool fullScreen, int32_t viewWidth,
               int32_t viewHeight, int32_t, int32_t device) override {
    // No GPU path here: asking for it fails, so the caller falls back.
    if (device != 0) return E_FAIL;
    m_window = ref_ptr<IGWindow>(window);
    m_width = width;
    m_height = height;
    m_bpp = bpp;
    m_full = fullScreen;
    m_viewWidth = viewWidth;
    m_viewHeight = viewHeight;
    // Cleared so the Update at the end of Init switches the window to fullscreen when fullScreen
    // asks for it.
    m_appliedFull = false;
    // The client area takes the view size; width, height and bpp are only stored and reported back
    // by GetScreenMode.
    if (window != nullptr) window->SetClientSize(viewWidth, viewHeight);
    // Only the first Init makes the root job, and only when root-job ops exist; a failed
    // CreateInstance leaves m_root empty, and GetRootJob then answers null.
    if (!m_root && GLibGetRootJobOps() != nullptr) {
      IGInterfaceMng* mng = GLibGetInterfaceMng();
      IUnknown* made = nullptr;
      if (mng != nullptr && SUCCEEDED(mng->CreateInstance(CLSID_GLibRootJob, &made)) && made != nullptr) {
        m_root = ref_ptr<IUnknown>(made);
        made->Release();
      }
    }
    return Update(false);
  }

  // Fullscreen is applied only when the requested state differs from the applied one, so a
  // SetScreenMode change shows at the next Update. The screen mapping is set on every call, but
  // the root job runs a frame, and the picture is presented, only when draw is true.
  HRESULT Update(bool draw) override {
    const HWND hwnd = m_window ? m_window->GetHandle() : 0;
    if (hwnd != 0 && m_full != m_appliedFull) {
      platform::SetWindowFullscreen(hwnd, m_full);
      m_appliedFull = m_full;
    }
    GLibRootJob* root = GetRootJob();
    if (root != nullptr && GLibGetRootJobOps() != nullptr) {
      if (draw) GLibGetRootJobOps()->runFrame(root);
      RECT client{0, 0, 0, 0};
      platform::GetClientRect(hwnd, &client);
      // Maps the view's own pixels onto the centred area of the client, so the root job can
      // translate client coordinates back into view coordinates.
      const RECT logical{0, 0, m_viewWidth, m_viewHeight};
      const RECT view = ViewRect(client);
      GLibGetRootJobOps()->setScreenMapping(root, &view, &logical);
    }
    if (hwnd != 0 && draw) {
      RECT client{0, 0, 0, 0};
      platform::GetClientRect(hwnd, &client);
      // Reallocated only when the view size changes; otherwise the same buffer, filled with
      // 0xFF000000 and never drawn into, is presented each time.
      if (m_frame.size() != static_cast<size_t>(m_viewWidth) * static_cast<size_t>(m_viewHeight)) {
        m_frame.assign(static_cast<size_t>(m_viewWidth) * static_cast<size_t>(m_viewHeight), 0xFF000000u);
      }
      platform::PresentImage image;
      image.pixels = m_frame.data();
      image.width = m_viewWidth;
      image.height = m_viewHeight;
      // Rows are packed: the stride in pixels equals the width.
      image.stride = m_viewWidth;
      image.dest = ViewRect(client);
      // One update rectangle covering the whole picture, in picture coordinates.
      const RECT all{0, 0, m_viewWidth, m_viewHeight};
      platform::PresentToWindow(hwnd, image, &all, 1);
      ++g_standInFrames;
    }
    return S_OK;
  }

  // Null while no root job was made or when the root-job ops are absent.
  GLibRootJob* GetRootJob() override {
    if (!m_root || GLibGetRootJobOps() == nullptr) return nullptr;
    return GLibGetRootJobOps()->fromUnknown(m_root.Get());
  }

  // Any out pointer may be null and is then skipped; the values are the stored mode, not what the
  // window shows.
  HRESULT GetScreenMode(int32_t* width, int32_t* height, int32_t* bpp, bool* fullScreen) override {
    if (width != nullptr) *width = m_width;
    if (height != nullptr) *height = m_height;
    if (bpp != nullptr) *bpp = m_bpp;
    if (fullScreen != nullptr) *fullScreen = m_full;
    return S_OK;
  }

  // Only records the mode; the window's fullscreen state follows at the next Update, and the size
  // and depth are never applied.
  HRESULT SetScreenMode(int32_t width, int32_t height, int32_t bpp, bool fullScreen) override {
    m_width = width;
    m_height = height;
    m_bpp = bpp;
    m_full = fullScreen;
    return S_OK;
  }

  // Leaves fullscreen only when this display had put the window there.
  HRESULT Term() override {
    const HWND hwnd = m_window ? m_window->GetHandle() : 0;
    if (hwnd != 0 && m_appliedFull) platform::SetWindowFullscreen(hwnd, false);
    m_appliedFull = false;
    return S_OK;
  }

 private:
  // The largest area of the view's aspect that fits the client area, centred.
  RECT ViewRect(const RECT& client) const {
    // Example: client 1000x600, view 640x480 gives h = 1000*480/640 = 750 > 600, so h = 600, w =
    // 600*640/480 = 800, x = 100: {100, 0, 900, 600}. The products are taken in 64 bits so they
    // cannot overflow. A non-positive size on either side gives the whole client area.
    const int32_t cw = client.right - client.left, ch = client.bottom - client.top;
    if (m_viewWidth <= 0 || m_viewHeight <= 0 || cw <= 0 || ch <= 0) return RECT{0, 0, cw, ch};
    int32_t w = cw, h = static_cast<int32_t>(int64_t{cw} * m_viewHeight / m_viewWidth);
    if (h > ch) {
      h = ch;
      w = static_cast<int32_t>(int64_t{ch} * m_viewWidth / m_viewHeight);
    }
    const int32_t x = (cw - w) / 2, y = (ch - h) / 2;
    return RECT{x, y, x + w, y + h};
  }

  ref_ptr<IGWindow> m_window;
  ref_ptr<IUnknown> m_root;
  int32_t m_width = 0, m_height = 0, m_bpp = 32;
  // m_full is the requested state, m_appliedFull the one last set on the window.
  bool m_full = false, m_appliedFull = false;
  int32_t m_viewWidth = 0, m_viewHeight = 0;
  std::vector<uint32_t> m_frame;
};

class StandInPcmDevice : public IGPcmDevice {
  GLIB_IUNKNOWN_IMPL
 public:
  // Always succeeds; nothing is opened or played.
  HRESULT Init(IGWindow*) override { return S_OK; }
};

class StandInMusicMng : public IGMusicMng {
  GLIB_IUNKNOWN_IMPL
 public:
  // Keeps the device it was given; Update does nothing.
  HRESULT SetDevice(IGPcmDevice* device) override {
    m_device = ref_ptr<IGPcmDevice>(device);
    return S_OK;
  }
  HRESULT Update() override { return S_OK; }

 private:
  ref_ptr<IGPcmDevice> m_device;
};

class StandInSeMng : public IGSeMng {
  GLIB_IUNKNOWN_IMPL
 public:
  // Keeps the device it was given; Update does nothing.
  HRESULT SetDevice(IGPcmDevice* device) override {
    m_device = ref_ptr<IGPcmDevice>(device);
    return S_OK;
  }
  HRESULT Update() override { return S_OK; }

 private:
  ref_ptr<IGPcmDevice> m_device;
};

// Holds a published place (picture manager) until the real one exists.
class StandInPlace : public IUnknown {
  GLIB_IUNKNOWN_IMPL
 public:
  StandInPlace() = default;
  ~StandInPlace() override = default;
};

void Register(IGInterfaceMng* mng, const GUID& clsid, IGFactory* factory) {
  GLibRegisterFactory(mng, clsid, factory);
}

}  // namespace

int32_t GLibStandInDisplayFrames() { return g_standInFrames; }

// E_FAIL only when there is no interface manager; otherwise all nine factories are handed over and
// S_OK comes back whatever each registration did.
HRESULT GLibRegisterAppStandIns() {
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  if (mng == nullptr) return E_FAIL;
  // The foundation's own classes, for a table that does not list them yet.
  Register(mng, CLSID_GLibCounter, new GLibFactory<GLibCounter>());
  Register(mng, CLSID_GLibWindow, new GLibFactory<GLibWindow>());
  Register(mng, CLSID_GLibInput, new GLibFactory<GLibInput>());
  Register(mng, CLSID_GLibMouse, new GLibFactory<GLibMouse>());
  // The display's class id is served by StandInDisplay, which refuses any non-zero device in Init.
  Register(mng, CLSID_GLibDisplayDx9, new GLibFactory<StandInDisplay>());
  Register(mng, CLSID_GLibBgMng, new GLibFactory<StandInPlace>());
  Register(mng, CLSID_GLibPcmDevice, new GLibFactory<StandInPcmDevice>());
  Register(mng, CLSID_GLibMusicMng, new GLibFactory<StandInMusicMng>());
  Register(mng, CLSID_GLibSeMng, new GLibFactory<StandInSeMng>());
  return S_OK;
}
