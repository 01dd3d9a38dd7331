// The application: owns and publishes the engine services, runs Init, the
// game's Main and Term, and provides the frame step that every waiting loop
// calls. Quitting is a flag raised by RequestQuit and turned into a
// GLibAppQuitException by the next frame step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_config.h"
#include "engine/core/glib_exception.h"
#include "engine/core/glib_object.h"
#include "engine/core/glib_window.h"
#include "engine/core/ref_ptr.h"
#include "platform/window_types.h"

namespace platform {
class Event;
}
class IGCounter;
class IGInput;
class IGMouse;
class GLibJob;
class GLibTimeCounter;

constexpr GUID OBJID_IGAppManager = GuidFromText("{6AB09AE0-DE07-4B5D-B257-575987E7CFE3}");

// Thrown by the frame step once a quit was requested; caught around Main.
class GLibAppQuitException : public GLibException {
 public:
  GLibAppQuitException() : GLibException(0) {}
};

// The application description.
struct GLibAppInfo {
  std::string company = "manufacture";
  std::string product = "product";
  std::string title = "ZERI2 APP";
  std::string className;
  std::string reserved;
  std::string moduleFolder = "./module/";
  int32_t width = 800;
  int32_t height = 600;
  uint8_t confirmQuit = 0;
  uint8_t useD3D = 0;
  uint8_t noResolutionChange = 0;
  uint8_t blockScreenSaver = 1;
};

class IGApp : public IUnknown {
 public:
  virtual int32_t Run() = 0;
  virtual bool IsRunning() = 0;
  virtual bool IsActive() = 0;
  virtual void WaitFrame() = 0;
  virtual void RequestQuit(int32_t unused) = 0;
  virtual void SetUserFlag(uint8_t flag) = 0;
  virtual uint8_t GetUserFlag() = 0;
  virtual int32_t Init() = 0;
  virtual int32_t Term() = 0;
  virtual int32_t Main() = 0;
  ~IGApp() override = default;
  virtual void SetCommandLine(const char* text) = 0;
};

class IGAppManager : public IUnknown {
 public:
  virtual void SetApp(IGApp* app) = 0;
  virtual IGApp* GetApp() = 0;  // borrowed
  ~IGAppManager() override = default;
};

class GLibAppManager : public IGAppManager {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibAppManager() = default;
  ~GLibAppManager() override = default;
  void SetApp(IGApp* app) override;
  IGApp* GetApp() override { return m_app.Get(); }

 private:
  ref_ptr<IGApp> m_app;
};

// The current application (borrowed), or null.
IGApp* GLibGetApp();
// Frame steps taken so far by every application of the process (each
// GLibAppBase::WaitFrame counts one): loops that may run long without
// waiting compare it to learn whether a frame has passed.
uint64_t GLibFrameSerial();
HRESULT GLibRegisterApp(IGApp* app);

class GLibAppBase : public IGApp {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibAppBase() = default;
  ~GLibAppBase() override = default;

  int32_t Run() override;
  bool IsRunning() override { return m_running != 0; }
  bool IsActive() override { return true; }
  void WaitFrame() override;
  void RequestQuit(int32_t) override { m_quitRequested = 1; }
  void SetUserFlag(uint8_t flag) override { m_userFlag = flag; }
  uint8_t GetUserFlag() override { return m_userFlag; }
  int32_t Init() override { return 0; }
  int32_t Term() override { return 0; }
  int32_t Main() override { return 0; }
  void SetCommandLine(const char* text) override { m_commandLine = text != nullptr ? text : ""; }

  bool IsQuitRequested() const { return m_quitRequested != 0; }
  const std::string& GetCommandLine() const { return m_commandLine; }

 protected:
  std::string m_commandLine;
  uint8_t m_running = 0;
  uint8_t m_userFlag = 1;
  uint8_t m_quitRequested = 0;
};

// Holder of one accelerator table.
class WINHAccel {
 public:
  WINHAccel() = default;
  virtual ~WINHAccel();
  WINHAccel(const WINHAccel&) = delete;
  WINHAccel& operator=(const WINHAccel&) = delete;

  bool AddAccel(const ACCEL& entry);
  void Destroy();
  HACCEL GetHandle() const { return m_table; }

 private:
  HACCEL m_table = 0;
};

class GLibApp : public GLibAppBase {
 public:
  GLibApp();
  ~GLibApp() override;

  bool IsActive() override;
  void WaitFrame() override;
  int32_t Init() override;
  int32_t Term() override;
  virtual void ProcessMessage(MSG* msg);
  virtual LRESULT OnWindowMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam,
                                  GLibWindowCallbackInfo& info);

  int32_t SetAppInfo(const GLibAppInfo* info);
  int32_t ReadConfig(const char* fileName);
  int32_t WriteConfig(const char* fileName);
  IGDisplay* GetDisplay() { return m_display.Get(); }
  GLibSpecialFolder* GetSpecialFolder() { return m_folders.Get(); }

  // State for the entry routine and tests.
  const GLibAppInfo& GetAppInfo() const { return m_info; }
  GLibAppInfo& AppInfo() { return m_info; }
  int32_t GetWindowLeft() const { return m_windowLeft; }
  int32_t GetWindowTop() const { return m_windowTop; }
  void SetWindowPosition(int32_t left, int32_t top) {
    m_windowLeft = left;
    m_windowTop = top;
  }
  bool IsFullScreen() const { return m_fullScreen != 0; }
  int32_t GetColorDepth() const { return m_colorDepth; }
  void SetScreenModeFields(bool fullScreen, int32_t bpp) {
    m_fullScreen = fullScreen ? 1 : 0;
    m_colorDepth = bpp;
  }
  IGWindow* GetWindow() { return m_window.Get(); }
  IGInput* GetInput() { return m_keyboard.Get(); }
  IGMouse* GetMouse() { return m_mouse.Get(); }
  IGCounter* GetCounter() { return m_clock.Get(); }
  GLibJob* GetRootJobAsJob() { return m_rootJob.Get(); }
  HACCEL GetAccelTable() const { return m_accel.GetHandle(); }
  uint32_t GetTimerResolution() const { return m_timerResolution; }
  // Delays of the one-shot frame timer while the window is active and not.
  void SetFrameDelays(int32_t active, int32_t inactive) {
    m_activeInterval = active;
    m_inactiveInterval = inactive;
  }
  int32_t GetActiveFrameDelay() const { return m_activeInterval; }
  int32_t GetInactiveFrameDelay() const { return m_inactiveInterval; }
  const ConfigInfo& GetConfig() const { return m_config; }

 protected:
  // The window position clamped to the virtual screen for a window of the design size.
  void ClampWindowPosition();

  ref_ptr<IGDisplay> m_display;
  ref_ptr<GLibJob> m_rootJob;
  GLibRootJob* m_rootJobRaw = nullptr;
  ref_ptr<IGCounter> m_clock;
  ref_ptr<IGWindow> m_window;
  ref_ptr<IUnknown> m_bgMng;
  ref_ptr<IGInput> m_keyboard;
  ref_ptr<IGMouse> m_mouse;
  ref_ptr<IGPcmDevice> m_pcmDevice;
  ref_ptr<IGMusicMng> m_musicMng;
  ref_ptr<IGSeMng> m_seMng;
  ref_ptr<IUnknown> m_fontMaker;
  int32_t m_activeInterval = 5;
  int32_t m_inactiveInterval = 20;
  WINHAccel m_accel;
  GLibAppInfo m_info;
  int32_t m_windowLeft = 0;
  int32_t m_windowTop = 0;
  uint8_t m_fullScreen = 0;
  int32_t m_colorDepth = 32;
  ConfigInfo m_config;
  ref_ptr<GLibSpecialFolder> m_folders;
  ref_ptr<GLibTimeCounter> m_focusTimer;
  ref_ptr<IGWindowCallback> m_windowCallback;
  std::unique_ptr<platform::Event> m_frameEvent;
  uint32_t m_timerResolution = 0;
  bool m_displayUpdating = false;  // inside the frame's display update
};
