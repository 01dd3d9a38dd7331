/*
 * Runs the engine's application: a registry-published manager remembers the current application,
 * and Run takes it through Init, the game's Main and Term. Init creates and publishes each service
 * (clock, window, display, root job, input, sound, font maker) in a fixed order, because later
 * services attach to earlier ones. WaitFrame is the per-frame step: it updates the clock, input
 * and sound, then the display, then pumps window messages until the frame event fires and arms the
 * next one. A quit request becomes a GLibAppQuitException at the next frame step, which unwinds
 * Main back into Run. The module-level state is the cached manager pointer, the modal hook owner,
 * the log folders and the frame serial.
 */
#include "engine/core/glib_app.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_job.h"
#include "engine/core/glib_log.h"
#include "engine/core/glib_mouse.h"
#include "platform/environment.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/timer.h"
#include "platform/window.h"

#if __has_include("engine/core/glib_menubar.h")
#include "engine/core/glib_menubar.h"
#define GLIB_HAVE_MENUBAR 1
#endif

namespace {

// CP932 texts of the application.
constexpr const char kQuitConfirm[] =
    "\x8F" "I\x97\xB9\x82\xB5\x82\xC4\x82\xE0\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5\x82\xB7\x82\xA9\x81" "H";
constexpr const char kNoDisplay[] =
    "\x95K\x97v\x83" "C\x83\x93\x83^\x81[\x83t\x83" "F\x83" "C\x83X\x82\xCC\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8"
    "\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD(2)";

// The manager found by GLibGetApp; no reference (the interface manager keeps it).
IGAppManager* g_appManager = nullptr;

// The application whose hook modal loops run (one at a time).
const void* g_modalHookOwner = nullptr;

// Only the application that installed the hook may remove it, so one application cannot clear
// another's hook.
void DropModalHook(const void* app) {
  if (g_modalHookOwner != app) return;
  g_modalHookOwner = nullptr;
  platform::SetModalHook(nullptr);
}

// Folders the log files are opened in.
ref_ptr<GLibSpecialFolder>& LogFolders() {
  static ref_ptr<GLibSpecialFolder> folders;
  return folders;
}
// With no folders set, the bare file name is returned, or an empty string for a null name;
// otherwise the name is resolved inside the folders' application-data path.
std::string LogPath(const char* fileName) {
  GLibSpecialFolder* f = LogFolders().Get();
  if (f == nullptr) return fileName != nullptr ? fileName : "";
  return f->GetAppDataPath(fileName);
}

// Creates an object through the interface manager and casts it to T. The reference from
// CreateInstance is released either way, so a failed cast leaves nothing alive and returns an
// empty pointer, as does a missing manager or a failed creation.
template <class T>
ref_ptr<T> CreateAs(const GUID& clsid) {
  ref_ptr<T> out;
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  if (mng == nullptr) return out;
  IUnknown* made = nullptr;
  if (FAILED(mng->CreateInstance(clsid, &made)) || made == nullptr) return out;
  if (T* typed = GLibCastInterface<T>(made)) out = ref_ptr<T>(typed);
  made->Release();
  return out;
}

// A null object is passed on as a null entry, which clears the id just as Withdraw does.
template <class T>
void PublishObject(const GUID& objid, T* object) {
  if (IGInterfaceMng* mng = GLibGetInterfaceMng()) {
    mng->SetObject(objid, object != nullptr ? static_cast<IUnknown*>(object) : nullptr);
  }
}

void Withdraw(const GUID& objid) {
  if (IGInterfaceMng* mng = GLibGetInterfaceMng()) mng->SetObject(objid, nullptr);
}

}  // namespace

// ---- application manager ---------------------------------------------------

void GLibAppManager::SetApp(IGApp* app) {
  // The old application is released before the new one is stored, and a null app simply leaves the
  // manager empty.
  m_app.Reset();
  if (app != nullptr) m_app = ref_ptr<IGApp>(app);
}

// The manager is looked up once and then cached. The cache is cleared by GLibAppManagerImpl's
// destructor.
IGApp* GLibGetApp() {
  if (g_appManager == nullptr) {
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    if (mng == nullptr) return nullptr;
    IUnknown* found = nullptr;
    if (FAILED(mng->GetObject(OBJID_IGAppManager, &found)) || found == nullptr) return nullptr;
    g_appManager = GLibCastInterface<IGAppManager>(found);
    // Only the pointer is kept: the registry's reference keeps the manager alive.
    found->Release();  // the interface manager's reference keeps it
    if (g_appManager == nullptr) return nullptr;
  }
  return g_appManager->GetApp();
}

namespace {
// A manager that goes away must not stay cached.
class GLibAppManagerImpl : public GLibAppManager {
 public:
  // Clears the cache only when it points at this manager, so a manager found in the registry stays
  // cached.
  ~GLibAppManagerImpl() override {
    if (g_appManager == this) g_appManager = nullptr;
  }
};
}  // namespace

// Before registering the new application, the previous one is asked to quit if it is still
// running, and it is detached from the manager.
HRESULT GLibRegisterApp(IGApp* app) {
  if (IGApp* current = GLibGetApp()) {
    if (current->IsRunning()) current->RequestQuit(0);
  }
  if (g_appManager != nullptr) g_appManager->SetApp(nullptr);
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  IUnknown* found = nullptr;
  if (mng != nullptr && SUCCEEDED(mng->GetObject(OBJID_IGAppManager, &found)) && found != nullptr) {
    g_appManager = GLibCastInterface<IGAppManager>(found);
    found->Release();
  } else {
    // No manager exists yet, so one is created and placed in the registry, which then holds it.
    auto* made = new GLibAppManagerImpl();
    g_appManager = made;
    if (mng != nullptr) {
      mng->SetObject(OBJID_IGAppManager, made);
    } else {
      made->AddRef();  // no registry to hold it: it lives for the process
    }
  }
  if (g_appManager != nullptr) g_appManager->SetApp(app);
  return S_OK;
}

// ---- GLibAppBase -------------------------------------------------------------

int32_t GLibAppBase::Run() {
  // Term runs whether Main returns or leaves through the quit exception. Any other exception
  // passes through Run and skips Term.
  m_running = 1;
  GLibRegisterApp(this);
  Init();
  try {
    Main();
  } catch (GLibAppQuitException&) {
  }
  Term();
  // The finished application is normally this one, so the quit request and the detaching below
  // leave the manager with no current application.
  if (IGApp* current = GLibGetApp()) {
    if (current->IsRunning()) current->RequestQuit(0);
  }
  if (g_appManager != nullptr) g_appManager->SetApp(nullptr);
  m_running = 0;
  return 0;
}

namespace {
// Shared by every application of the process and never reset.
uint64_t g_frameSerial = 0;
}  // namespace

uint64_t GLibFrameSerial() { return g_frameSerial; }

void GLibAppBase::WaitFrame() {
  // The serial is counted before the quit check, so the frame that throws is counted too.
  ++g_frameSerial;
  if (m_quitRequested) throw GLibAppQuitException();
}

// ---- WINHAccel -----------------------------------------------------------------

WINHAccel::~WINHAccel() { Destroy(); }

void WINHAccel::Destroy() {
  // A zero handle means no table exists, and that is the state Destroy leaves behind.
  if (m_table != 0) platform::DestroyAcceleratorTable(m_table);
  m_table = 0;
}

// The table is rebuilt from a copy each time. With no table, n is 0, so the vector holds only the
// new entry; with three entries, four are copied into a new table. It returns true even if
// creation fails.
bool WINHAccel::AddAccel(const ACCEL& entry) {
  // Called with a null buffer, CopyAcceleratorTable returns the number of entries.
  const int32_t n = m_table != 0 ? platform::CopyAcceleratorTable(m_table, nullptr, 0) : 0;
  std::vector<ACCEL> entries(static_cast<size_t>(n) + 1);
  if (n > 0) platform::CopyAcceleratorTable(m_table, entries.data(), n);
  Destroy();
  entries[static_cast<size_t>(n)] = entry;
  m_table = platform::CreateAcceleratorTable(entries.data(), n + 1);
  return true;
}

// ---- GLibApp -------------------------------------------------------------------

GLibApp::GLibApp() = default;

GLibApp::~GLibApp() {
  // The modal hook captures this object, so it is dropped before anything else is released.
  DropModalHook(this);
  if (m_frameEvent) platform::CancelTimersFor(m_frameEvent.get());
  m_frameEvent.reset();
  if (m_window && m_windowCallback) m_window->RemoveCallback(m_windowCallback.Get());
  m_windowCallback.Reset();
  m_focusTimer.Reset();
  // The process-wide log state is reset only when it still belongs to this application; a later
  // application that called SetAppInfo keeps its own.
  if (LogFolders().Get() == m_folders.Get() && m_folders) {
    GLibSetLogPathProc(nullptr);
    LogFolders().Reset();
    // The logs lay in this application's folder: the next one's go in its own.
    GLibSystemLog.Close();
    GLibDeviceLog.Close();
  }
  m_folders.Reset();
  m_fontMaker.Reset();
  m_seMng.Reset();
  m_musicMng.Reset();
  m_pcmDevice.Reset();
  m_mouse.Reset();
  m_keyboard.Reset();
  m_bgMng.Reset();
  m_window.Reset();
  m_clock.Reset();
  m_rootJob.Reset();
  m_display.Reset();
}

// A null info keeps the current description but still applies its module folder and names and
// redirects the logs.
int32_t GLibApp::SetAppInfo(const GLibAppInfo* info) {
  if (info != nullptr) m_info = *info;
  platform::SetModuleFolder(m_info.moduleFolder.c_str());
  m_folders.Reset(new GLibSpecialFolder());
  m_folders->SetNames(m_info.company.c_str(), m_info.product.c_str());
  LogFolders() = m_folders;
  GLibSetLogPathProc(&LogPath);
  // A log left open before (a tool's run, another application's) lies
  // elsewhere: this application's records go in its own folder.
  GLibSystemLog.Close();
  GLibDeviceLog.Close();
  return 0;
}

void GLibApp::ClampWindowPosition() {
  const int32_t sx = platform::GetSystemMetrics(platform::SM_XVIRTUALSCREEN);
  const int32_t sy = platform::GetSystemMetrics(platform::SM_YVIRTUALSCREEN);
  int32_t sw = platform::GetSystemMetrics(platform::SM_CXVIRTUALSCREEN);
  int32_t sh = platform::GetSystemMetrics(platform::SM_CYVIRTUALSCREEN);
  if (sw == 0) sw = platform::GetSystemMetrics(platform::SM_CXSCREEN);
  if (sh == 0) sh = platform::GetSystemMetrics(platform::SM_CYSCREEN);
  // The window is kept inside the virtual screen. For example, with the screen at 0 and 1920 wide
  // and the window 800 wide, a stored left of 1500 becomes min(max(1500, 0), 1120) = 1120. If the
  // window is larger than the screen, the min wins and the position can fall below the screen
  // origin.
  m_windowLeft = std::min(std::max(m_windowLeft, sx), sx + sw - m_info.width);
  m_windowTop = std::min(std::max(m_windowTop, sy), sy + sh - m_info.height);
}

int32_t GLibApp::Init() {
  // 1. Module folder.
  GLibNormalizeDirectory(m_info.moduleFolder);

  // 2. Timer resolution: the finest period accepted.
  for (uint32_t period = 1; period <= 9; ++period) {
    // Periods 1 to 9 are tried, and the first one accepted is kept. If none is accepted,
    // m_timerResolution stays 0.
    if (platform::TimeBeginPeriod(period)) {
      m_timerResolution = period;
      break;
    }
  }

  // 3. Frame event: auto-reset, set, so that the first frame does not wait.
  if (m_frameEvent) platform::CancelTimersFor(m_frameEvent.get());
  // Pending timers aimed at the old event are cancelled above before it is replaced here.
  m_frameEvent = std::make_unique<platform::Event>(false, true);

  // 4. Clock.
  m_clock = CreateAs<IGCounter>(CLSID_GLibCounter);
  if (m_clock) m_clock->Reset(0);
  GLibIfSingleton<IGCounter>::Publish(OBJID_IGCounter, m_clock.Get());

  // 5, 6. Window at the stored position, kept on the screen.
  m_window = CreateAs<IGWindow>(CLSID_GLibWindow);
  // The position must be clamped before Create, which uses it.
  ClampWindowPosition();
  if (m_window) {
    m_window->Create(m_info.title.c_str(), GLIB_MAIN_WINDOW_STYLE, m_windowLeft, m_windowTop, m_info.width,
                     m_info.height, 0, 0, 0, m_info.className.c_str());
  }

  platform::StartMark("window");

  // 7. Our message callback; publish the window.
  if (m_window) {
    // The destructor and Term both remove this callback from the window.
    m_windowCallback = GLibMakeCallback(&GLibApp::OnWindowMessage, this);
    m_window->AddCallback(m_windowCallback.Get());
  }
  PublishObject(OBJID_IGWindow, m_window.Get());

  // 8. Alt+Enter switches the screen mode.
  m_accel.Destroy();
  m_accel.AddAccel(ACCEL{static_cast<uint8_t>(FVIRTKEY | FALT), static_cast<uint16_t>(VK_RETURN),
                         static_cast<uint16_t>(GLIB_CMD_TOGGLE_SCREEN)});

  // 9. Picture manager.
  m_bgMng = CreateAs<IUnknown>(CLSID_GLibBgMng);
  PublishObject(OBJID_IGBgMng, m_bgMng.Get());

  // 10. Display (there is no running without one).
  m_display = CreateAs<IGDisplay>(CLSID_GLibDisplayDx9);
  if (!m_display) GLibFatalError("%s", kNoDisplay);

  // 11. Display set-up: the GPU path when allowed, else (or when it fails) software.
  if (m_info.useD3D) {
    // Device 1 or 2 selects the GPU path, and 2 is chosen when the resolution must not change.
    // Device 0 below is the software path.
    const int32_t device = m_info.noResolutionChange ? 2 : 1;
    if (FAILED(m_display->Init(m_window.Get(), m_info.width, m_info.height, m_colorDepth, m_fullScreen != 0,
                               m_info.width, m_info.height, 32, device))) {
      // Both flags are cleared so that the software path below runs.
      m_info.useD3D = 0;
      m_info.noResolutionChange = 0;
    }
  }
  if (!m_info.useD3D) {
    m_display->Init(m_window.Get(), m_info.width, m_info.height, m_colorDepth, m_fullScreen != 0, m_info.width,
                    m_info.height, 32, 0);
  }

  platform::StartMark("display");

  // 12. Root job from the display; publish both.
  const GLibRootJobOps* ops = GLibGetRootJobOps();
  m_rootJobRaw = m_display->GetRootJob();
  m_rootJob.Reset();
  // The display's root job is wrapped as a GLibJob through the root-job operations; without either
  // one, m_rootJob stays empty.
  if (m_rootJobRaw != nullptr && ops != nullptr) m_rootJob = ref_ptr<GLibJob>(ops->asJob(m_rootJobRaw));
  PublishObject(OBJID_IGDisplay, m_display.Get());
  PublishObject(OBJID_GLibRootJob, m_rootJob.Get());
  // What a change of activation asks of the display (leaving full screen)
  // is done at once also while a box runs a loop of its own, not once it
  // has been answered. Never from inside the display's own update.
  g_modalHookOwner = this;
  // The lambda captures this, so Term and the destructor remove it through DropModalHook.
  // m_displayUpdating stops it from re-entering Update while WaitFrame's own Update is running.
  platform::SetModalHook([this] {
    if (m_display && !m_displayUpdating) m_display->Update(false);
  });

  // 13. Keyboard and mouse.
  m_keyboard = CreateAs<IGInput>(CLSID_GLibInput);
  m_mouse = CreateAs<IGMouse>(CLSID_GLibMouse);
  PublishObject(OBJID_IGInput, m_keyboard.Get());
  PublishObject(OBJID_IGMouse, m_mouse.Get());
  if (m_keyboard) m_keyboard->Attach(m_window.Get());
  if (m_mouse) m_mouse->Attach(m_window.Get());
  // Hands the mouse and keyboard to the root job, so they must be created and attached before this
  // point.
  if (m_rootJobRaw != nullptr && ops != nullptr) ops->setInputDevices(m_rootJobRaw, m_mouse.Get(), m_keyboard.Get());

  // 14. Sound.
  m_pcmDevice = CreateAs<IGPcmDevice>(CLSID_GLibPcmDevice);
  m_musicMng = CreateAs<IGMusicMng>(CLSID_GLibMusicMng);
  m_seMng = CreateAs<IGSeMng>(CLSID_GLibSeMng);
  // The sound managers are published only when a PCM device was created. Otherwise they exist
  // unregistered and without a device.
  if (m_pcmDevice) {
    m_pcmDevice->Init(m_window.Get());
    if (m_musicMng) m_musicMng->SetDevice(m_pcmDevice.Get());
    if (m_seMng) m_seMng->SetDevice(m_pcmDevice.Get());
    PublishObject(OBJID_IGPcmDevice, m_pcmDevice.Get());
    PublishObject(OBJID_IGMusicMng, m_musicMng.Get());
    PublishObject(OBJID_IGSeMng, m_seMng.Get());
  }

  platform::StartMark("sound");

  // 15. Font maker, under both of its ids.
  m_fontMaker = CreateAs<IUnknown>(CLSID_GLibFontMaker);
  PublishObject(OBJID_TextSpriteFontMaker, m_fontMaker.Get());
  PublishObject(OBJID_IGFontMaker, m_fontMaker.Get());

  // 16. Default text styles.
  if (GLibDefaultStylesProc styles = GLibGetDefaultStylesProc(); styles != nullptr && m_fontMaker) {
    styles(m_fontMaker.Get());
  }

  // 17. Focus timer: active at once when the window is in front.
  m_focusTimer.Reset(new GLibTimeCounter());
  // Starting the timer at 1000 is already past IsActive's 200 threshold, so the application counts
  // as active on the first frame.
  m_focusTimer->Set(1000, 0);
  return 0;
}

int32_t GLibApp::Term() {
  DropModalHook(this);
  const GLibRootJobOps* ops = GLibGetRootJobOps();
  GLibRootJob* root = m_rootJobRaw;
  // The screen mode is read back before the display ends, so WriteConfig saves the player's last
  // choice. The root job is then fetched again after Term.
  if (m_display) {
    int32_t bpp = m_colorDepth;
    bool full = m_fullScreen != 0;
    m_display->GetScreenMode(nullptr, nullptr, &bpp, &full);
    m_colorDepth = bpp;
    m_fullScreen = full ? 1 : 0;
    m_display->Term();
    root = m_display->GetRootJob();
  }
  // Jobs are removed only after the display has ended.
  if (root != nullptr && ops != nullptr) ops->removeAllJobs(root);

  Withdraw(OBJID_IGDisplay);
  Withdraw(OBJID_GLibRootJob);
  Withdraw(OBJID_IGWindow);
  Withdraw(OBJID_IGBgMng);
  Withdraw(OBJID_IGMouse);
  Withdraw(OBJID_IGInput);
  Withdraw(OBJID_IGPcmDevice);
  Withdraw(OBJID_IGMusicMng);
  Withdraw(OBJID_IGSeMng);
  Withdraw(OBJID_IGFontMaker);
  Withdraw(OBJID_TextSpriteFontMaker);

  // The callback is unregistered before the window is released.
  if (m_window && m_windowCallback) m_window->RemoveCallback(m_windowCallback.Get());
  m_window.Reset();
  return 0;
}

bool GLibApp::IsActive() {
  if (!m_window) return false;
  const HWND hwnd = m_window->GetHandle();
  if (hwnd == 0 || hwnd != platform::GetForegroundWindow()) return false;
  // WaitFrame resets this timer to 0 while the window is behind another or Alt is held. Activity
  // therefore returns only once the timer passes 200 again.
  return m_focusTimer && m_focusTimer->Get() > 200;
}

void GLibApp::WaitFrame() {
  // 1. Clock first, so that everything later in the frame reads one time.
  if (m_clock) m_clock->Update();

  // 2. Input, sound, focus.
  if (m_window) {
    // IsActive is evaluated separately for each device.
    if (m_mouse) m_mouse->Update(IsActive());
    if (m_keyboard) m_keyboard->Update(IsActive());
    if (m_seMng) m_seMng->Update();
    if (m_musicMng) m_musicMng->Update();
    // The high bit of GetAsyncKeyState means the key is down now.
    const bool altDown = (platform::GetAsyncKeyState(VK_MENU) & 0x8000) != 0;
    if (m_window->GetHandle() != platform::GetForegroundWindow() || altDown) {
      if (m_focusTimer) m_focusTimer->Set(0, 0);
    }
  }

  // 3. Output.
  if (m_display) {
    m_displayUpdating = true;
    // The destructor clears the flag even if Update throws, so the modal hook is never left
    // disabled.
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{m_displayUpdating};
    m_display->Update(true);
  } else if (m_rootJobRaw != nullptr) {
    if (const GLibRootJobOps* ops = GLibGetRootJobOps()) ops->runFrame(m_rootJobRaw);
  }

  // 4, 5.
  const bool active = IsActive();
  // An inactive application gives up 4 ms each frame, while an active one only yields.
  platform::Sleep(active ? 0 : 4);

  // 6 to 11. Pump messages until the frame is due, then arm the next one.
  if (m_window && m_frameEvent) {
    const int32_t delay = active ? m_activeInterval : m_inactiveInterval;
    // Messages are handled until the frame event is signalled, waking at least every 20000 ms.
    // Each message is read with GetMessage after PeekMessage finds one, then handed to
    // ProcessMessage.
    while (platform::MsgWaitForEvent(m_frameEvent.get(), 20000) != platform::WAIT_OBJECT_0) {
      MSG msg{};
      while (platform::PeekMessage(&msg, platform::PM_NOREMOVE)) {
        platform::GetMessage(&msg);
        ProcessMessage(&msg);
      }
    }
    m_frameEvent->Reset();
    // A negative delay becomes 0. If no timer can be set, the event is set at once, so the next
    // frame does not wait forever. The defaults are 5 when active and 20 when inactive.
    if (platform::SetOneShotTimer(static_cast<uint32_t>(std::max(delay, 0)), m_frameEvent.get()) == 0) {
      m_frameEvent->Set();
    }
    platform::Sleep(0);
    if (m_clock) m_clock->SetPause(false);
  }

  // 12. Quit check.
  GLibAppBase::WaitFrame();
}

void GLibApp::ProcessMessage(MSG* msg) {
  if (msg == nullptr) return;
  bool translated = false;
  if (m_accel.GetHandle() != 0) translated = platform::TranslateAccelerator(msg->hwnd, m_accel.GetHandle(), msg);
  if (!translated) {
    platform::TranslateMessage(msg);
    platform::DispatchMessage(msg);
  }
  // The quit becomes an exception only at the next GLibAppBase::WaitFrame.
  if (msg->message == WM_QUIT) RequestQuit(0);
}

LRESULT GLibApp::OnWindowMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM,
                                 GLibWindowCallbackInfo& info) {
  bool full = false;
  if (m_display) m_display->GetScreenMode(nullptr, nullptr, nullptr, &full);
  const bool windowed = !full;

  switch (message) {
    case WM_DESTROY:
      RequestQuit(0);
      info.handled = 1;
      return 0;
    case WM_MOVE:
      if (windowed && !platform::IsIconic(hwnd) && !platform::IsZoomed(hwnd)) {
        RECT r{};
        if (platform::GetWindowRect(hwnd, &r)) {
          m_windowLeft = r.left;
          m_windowTop = r.top;
        }
      }
      return 0;
    case WM_SIZE:
      // Maximizing a window means switching to 32-bit full screen, and the switch is posted so it
      // runs outside this message.
      if (wParam == SIZE_MAXIMIZED && windowed) platform::PostMessage(hwnd, WM_COMMAND, GLIB_CMD_FULL32, 0);
      return 0;
    case WM_CLOSE:
      info.handled = 1;
      if (m_info.confirmQuit) {
        const int32_t answer =
            platform::ShowMessageBox(hwnd, kQuitConfirm, m_info.title.c_str(), platform::MB_OKCANCEL);
        // Only Cancel keeps the application running; any other answer falls through to the quit
        // request.
        if (answer == platform::IDCANCEL) return 0;
      }
      RequestQuit(0);
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      // Only F10 key messages are marked handled, and every key message returns 0.
      if (wParam == static_cast<WPARAM>(VK_F10)) info.handled = 1;
      return 0;
    case WM_COMMAND: {
      // The keyboard is suspended for every command, including ones that the switch below ignores.
      if (IGInput* keyboard = GLibIfSingleton<IGInput>::Get(OBJID_IGInput)) keyboard->Suspend();
      if (!m_display) return 0;
      const uint32_t cmd = LOWORD(wParam);
      const int32_t w = m_info.width, h = m_info.height;
      switch (cmd) {
        case GLIB_CMD_FULL16: m_display->SetScreenMode(w, h, 16, true); break;
        case GLIB_CMD_FULL32: m_display->SetScreenMode(w, h, 32, true); break;
        case GLIB_CMD_WINDOW: m_display->SetScreenMode(w, h, 32, false); break;
        // windowed is passed as the full-screen flag, so a windowed display goes full screen and a
        // full-screen one goes back to a window.
        case GLIB_CMD_TOGGLE_SCREEN: m_display->SetScreenMode(w, h, 32, windowed); break;
        default: break;
      }
      return 0;
    }
    case WM_SYSCOMMAND:
      if (wParam == SC_MAXIMIZE) {
        if (windowed) {
          platform::PostMessage(hwnd, WM_COMMAND, GLIB_CMD_FULL32, 0);
          info.handled = 1;
        }
        return 0;
      }
      if (wParam == SC_KEYMENU) {
#ifdef GLIB_HAVE_MENUBAR
        if (m_window) {
          if (GLibMenubar* bar = m_window->GetMenubar()) bar->SetVisible(true);
        }
#endif
        return 0;
      }
      // These requests are marked handled and return 1 only when blockScreenSaver is set;
      // otherwise the code returns 0 without marking them.
      if (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER) {
        if (m_info.blockScreenSaver) {
          info.handled = 1;
          return 1;
        }
      }
      return 0;
    default:
      return 0;
  }
}

// ---- configuration -------------------------------------------------------------

namespace {
// Folds only ASCII capitals, and the lengths must match. "Full16" equals "full16", but "full" does
// not, because b is not at its end; an empty a never equals a non-empty b.
bool IsNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return i == a.size() && b[i] == '\0';
}
}  // namespace

int32_t GLibApp::ReadConfig(const char* fileName) {
  ConfigInfo config(fileName);
  GLibCommandLine commandLine;

  m_info.moduleFolder = config.GetString("system/module");

  // Any other value leaves the current screen fields as they are.
  const std::string screen = config.GetString("setting/screen");
  if (IsNoCase(screen, "window")) {
    m_fullScreen = 0;
    m_colorDepth = 32;
  } else if (IsNoCase(screen, "full16")) {
    m_fullScreen = 1;
    m_colorDepth = 16;
  } else if (IsNoCase(screen, "full32")) {
    m_fullScreen = 1;
    m_colorDepth = 32;
  }

  // Only the value false, in any case, turns the GPU path off. The no3d or nod3d options turn it
  // off regardless of the file.
  m_info.useD3D = IsNoCase(config.GetString("config/enable_d3d"), "false") ? 0 : 1;
  if (commandLine.HasOption("no3d") || commandLine.HasOption("nod3d")) m_info.useD3D = 0;
  m_info.noResolutionChange = IsNoCase(config.GetString("config/enable_no_resolution_change"), "false") ? 0 : 1;

  int x = 0, y = 0;
  const std::string pos = config.GetString("setting/pos");
  // Fields that fail to parse stay 0. For example, "100" gives x = 100 and y = 0.
  std::sscanf(pos.c_str(), "%d,%d", &x, &y);
  m_windowLeft = x;
  m_windowTop = y;

  // The path is kept so that WriteConfig writes to the same file.
  m_config.SetPath(config.GetPath());
  return 0;
}

// The file name argument is ignored, and the writes go to the path kept by ReadConfig.
int32_t GLibApp::WriteConfig(const char*) {
  char pos[32];
  std::snprintf(pos, sizeof(pos), "%d,%d", m_windowLeft, m_windowTop);
  const int32_t a = m_config.SetString("setting/pos", pos);
  // full32 is written for any full-screen depth other than 16.
  const int32_t b =
      m_config.SetString("setting/screen", !m_fullScreen ? "window" : (m_colorDepth == 16 ? "full16" : "full32"));
  // A file that could not be replaced is as it was; the caller tells the player.
  return a < 0 || b < 0 ? E_FAIL : 0;
}
