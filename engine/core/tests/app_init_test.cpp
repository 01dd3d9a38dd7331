// Start-up and shut-down of the application: creation order, published
// services, display fallback, window placement, quit handling.
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_counter.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_log.h"
#include "engine/core/glib_mouse.h"
#include "engine/core/tests/appshell_fixture.h"
#include "platform/module.h"

namespace {

// Factory names in the order their objects were made; BeforeStandIns clears it, so each test sees
// only its own creations.
std::vector<std::string> g_created;
// The device argument of every SpyDisplay::Init call, in call order, so a test can see which
// device was tried before which.
std::vector<int32_t> g_displayDevices;
// While true, SpyDisplay::Init fails for any nonzero device and only device 0 succeeds;
// BeforeStandIns sets it back to true for each test.
bool g_failGpu = true;

template <class T>
class LoggingFactory : public GLibFactory<T> {
 public:
  explicit LoggingFactory(const char* name) : m_name(name) {}
  IUnknown* NewObject() override {
    g_created.push_back(m_name);
    return GLibFactory<T>::NewObject();
  }

 private:
  // Keeps the pointer, not a copy, so it must outlive the factory; only string literals are
  // passed.
  const char* m_name;
};

// A bare object for services whose behaviour these tests never use; only its presence and identity
// under an id are checked.
class Place : public IUnknown {
  GLIB_IUNKNOWN_IMPL
};

// A display that records the requested device and fails the GPU path on demand; its screen mode is
// whatever the last Init or SetScreenMode stored.
class SpyDisplay : public IGDisplay {
  GLIB_IUNKNOWN_IMPL
 public:
  HRESULT Init(IGWindow*, int32_t, int32_t, int32_t, bool full, int32_t, int32_t, int32_t, int32_t device) override {
    g_displayDevices.push_back(device);
    m_full = full;
    // Example: device 2 with g_failGpu true returns E_FAIL; device 0 returns S_OK whatever the
    // flag.
    return (device != 0 && g_failGpu) ? E_FAIL : S_OK;
  }
  HRESULT Update(bool) override { return S_OK; }
  GLibRootJob* GetRootJob() override { return nullptr; }
  // Null out-pointers are skipped, so a caller may ask for just the depth or just the full-screen
  // flag.
  HRESULT GetScreenMode(int32_t*, int32_t*, int32_t* bpp, bool* full) override {
    if (bpp != nullptr) *bpp = m_bpp;
    if (full != nullptr) *full = m_full;
    return S_OK;
  }
  HRESULT SetScreenMode(int32_t, int32_t, int32_t bpp, bool full) override {
    m_bpp = bpp;
    m_full = full;
    return S_OK;
  }
  HRESULT Term() override { return S_OK; }

 private:
  int32_t m_bpp = 32;
  bool m_full = false;
};

class SpyPcm : public IGPcmDevice {
  GLIB_IUNKNOWN_IMPL
 public:
  HRESULT Init(IGWindow*) override { return S_OK; }
};
// SpyMusic and SpySe keep the pointer passed to SetDevice, so the test can compare it with the
// published sound device.
class SpyMusic : public IGMusicMng {
  GLIB_IUNKNOWN_IMPL
 public:
  HRESULT SetDevice(IGPcmDevice* d) override {
    device = d;
    return S_OK;
  }
  HRESULT Update() override { return S_OK; }
  IGPcmDevice* device = nullptr;
};
class SpySe : public IGSeMng {
  GLIB_IUNKNOWN_IMPL
 public:
  HRESULT SetDevice(IGPcmDevice* d) override {
    device = d;
    return S_OK;
  }
  HRESULT Update() override { return S_OK; }
  IGPcmDevice* device = nullptr;
};

// Returns null when the lookup fails or finds nothing; it releases the reference GetObject added,
// so the result is borrowed and only fit for identity comparisons while the manager still holds
// the object.
IUnknown* Published(const GUID& objid) {
  IUnknown* found = nullptr;
  if (FAILED(GLibGetInterfaceMng()->GetObject(objid, &found)) || found == nullptr) return nullptr;
  found->Release();
  return found;
}

class AppInitTest : public AppShellTest {
 protected:
  void BeforeStandIns() override {
    g_created.clear();
    g_displayDevices.clear();
    g_failGpu = true;
    IGInterfaceMng* m = GLibGetInterfaceMng();
    GLibRegisterFactory(m, CLSID_GLibCounter, new LoggingFactory<GLibCounter>("clock"));
    GLibRegisterFactory(m, CLSID_GLibWindow, new LoggingFactory<GLibWindow>("window"));
    GLibRegisterFactory(m, CLSID_GLibBgMng, new LoggingFactory<Place>("pictures"));
    GLibRegisterFactory(m, CLSID_GLibDisplayDx9, new LoggingFactory<SpyDisplay>("display"));
    GLibRegisterFactory(m, CLSID_GLibInput, new LoggingFactory<GLibInput>("keyboard"));
    GLibRegisterFactory(m, CLSID_GLibMouse, new LoggingFactory<GLibMouse>("mouse"));
    GLibRegisterFactory(m, CLSID_GLibPcmDevice, new LoggingFactory<SpyPcm>("sound"));
    GLibRegisterFactory(m, CLSID_GLibMusicMng, new LoggingFactory<SpyMusic>("music"));
    GLibRegisterFactory(m, CLSID_GLibSeMng, new LoggingFactory<SpySe>("se"));
    GLibRegisterFactory(m, CLSID_GLibFontMaker, new LoggingFactory<Place>("fonts"));
  }
};

TEST_F(AppInitTest, CreatesServicesInOrderAndPublishesThemUnderTheirIds) {
  ref_ptr<GLibApp> app(new GLibApp());
  app->SetAppInfo(nullptr);
  app->Init();

  // This is the creation order Init must keep; any reordering of the factories' use changes this
  // list.
  EXPECT_EQ(g_created, (std::vector<std::string>{"clock", "window", "pictures", "display", "keyboard", "mouse",
                                                  "sound", "music", "se", "fonts"}));
  EXPECT_EQ(Published(OBJID_IGCounter), static_cast<IUnknown*>(app->GetCounter()));
  EXPECT_EQ(Published(OBJID_IGWindow), static_cast<IUnknown*>(app->GetWindow()));
  EXPECT_EQ(Published(OBJID_IGDisplay), static_cast<IUnknown*>(app->GetDisplay()));
  EXPECT_EQ(Published(OBJID_IGInput), static_cast<IUnknown*>(app->GetInput()));
  EXPECT_EQ(Published(OBJID_IGMouse), static_cast<IUnknown*>(app->GetMouse()));
  EXPECT_NE(Published(OBJID_IGBgMng), nullptr);
  auto* sound = Published(OBJID_IGPcmDevice);
  ASSERT_NE(sound, nullptr);
  // Both managers must have been handed the very sound device that is published.
  EXPECT_EQ(dynamic_cast<SpyMusic*>(Published(OBJID_IGMusicMng))->device, dynamic_cast<IGPcmDevice*>(sound));
  EXPECT_EQ(dynamic_cast<SpySe*>(Published(OBJID_IGSeMng))->device, dynamic_cast<IGPcmDevice*>(sound));
  // One font maker under both of its ids.
  ASSERT_NE(Published(OBJID_IGFontMaker), nullptr);
  // One font maker object answers under both ids.
  EXPECT_EQ(Published(OBJID_IGFontMaker), Published(OBJID_TextSpriteFontMaker));

  // The window: design size, title, class, visible, and the Alt+Enter table.
  IGWindow* window = app->GetWindow();
  ASSERT_NE(window->GetHandle(), 0u);
  int32_t w = 0, h = 0;
  window->GetSize(&w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_TRUE(window->IsVisible());
  ACCEL entry{};
  // With a one-entry buffer, exactly one entry must be copied: the Alt+Enter accelerator.
  ASSERT_EQ(platform::CopyAcceleratorTable(app->GetAccelTable(), &entry, 1), 1);
  EXPECT_EQ(entry.fVirt, FVIRTKEY | FALT);
  EXPECT_EQ(entry.key, VK_RETURN);
  EXPECT_EQ(entry.cmd, GLIB_CMD_TOGGLE_SCREEN);
  EXPECT_EQ(app->GetTimerResolution(), 1u);
  // Active at once: the window is in front and the focus timer starts at 1000.
  EXPECT_TRUE(app->IsActive());

  app->Term();
  // After Term every one of these ids is unpublished; only the counter stays, as checked next.
  for (const GUID& id : {OBJID_IGDisplay, OBJID_GLibRootJob, OBJID_IGWindow, OBJID_IGBgMng, OBJID_IGMouse,
                         OBJID_IGInput, OBJID_IGPcmDevice, OBJID_IGMusicMng, OBJID_IGSeMng, OBJID_IGFontMaker,
                         OBJID_TextSpriteFontMaker}) {
    EXPECT_EQ(Published(id), nullptr);
  }
  EXPECT_NE(Published(OBJID_IGCounter), nullptr);  // the clock stays
  EXPECT_EQ(app->GetWindow(), nullptr);
}

// Each case gives the flags, whether the GPU path fails, the devices Init must try in order and
// useD3D afterwards; e.g. {1,0,true} tries device 1, it fails, then device 0, and useD3D ends as
// 0, while {1,1,false} succeeds at device 2 and keeps useD3D at 1.
TEST_F(AppInitTest, DisplayFallsBackToSoftwareWhenTheGpuPathFails) {
  struct Case {
    uint8_t useD3D, noResChange;
    bool failGpu;
    std::vector<int32_t> devices;
    uint8_t useD3DAfter;
  };
  const Case cases[] = {
      {0, 1, true, {0}, 0},
      {1, 0, true, {1, 0}, 0},
      {1, 1, true, {2, 0}, 0},
      {1, 1, false, {2}, 1},
  };
  for (const Case& c : cases) {
    g_displayDevices.clear();
    g_failGpu = c.failGpu;
    ref_ptr<GLibApp> app(new GLibApp());
    GLibAppInfo info;
    info.useD3D = c.useD3D;
    info.noResolutionChange = c.noResChange;
    app->SetAppInfo(&info);
    app->Init();
    EXPECT_EQ(g_displayDevices, c.devices);
    EXPECT_EQ(app->GetAppInfo().useD3D, c.useD3DAfter);
    app->Term();
  }
}

TEST_F(AppShellTest, WindowPositionIsKeptOnTheScreen) {
  struct Case {
    int32_t x, y, ex, ey;
  } cases[] = {{1800, 900, 1120, 480}, {-5000, -5000, 0, 0}, {100, 50, 100, 50}};
  for (const Case& c : cases) {
    ref_ptr<GLibApp> app(new GLibApp());
    app->SetAppInfo(nullptr);
    app->SetWindowPosition(c.x, c.y);
    app->Init();
    int32_t x = -1, y = -1;
    app->GetWindow()->GetPos(&x, &y);
    EXPECT_EQ(x, c.ex);
    EXPECT_EQ(y, c.ey);
    app->Term();
  }
}

TEST_F(AppShellTest, MissingDisplayIsFatal) {
  // No display factory at all in this manager.
  m_manager.reset();
  platform::ResetWindowSystem();
  m_manager = std::make_unique<GLibInterfaceMng>();
  IGInterfaceMng* m = GLibGetInterfaceMng();
  GLibRegisterFactory(m, CLSID_GLibCounter, new GLibFactory<GLibCounter>());
  GLibRegisterFactory(m, CLSID_GLibWindow, new GLibFactory<GLibWindow>());
  // The handler throws the text so the test can catch it instead of the process ending; it is
  // cleared afterwards so later tests are not affected.
  GLibSetFatalErrorHandler([](const std::string& text) { throw text; });
  ref_ptr<GLibApp> app(new GLibApp());
  app->SetAppInfo(nullptr);
  std::string text;
  try {
    app->Init();
  } catch (const std::string& t) {
    text = t;
  }
  GLibSetFatalErrorHandler(nullptr);
  // "必要インターフェイスの取得に失敗しました(2)" in CP932.
  EXPECT_NE(text.find("\x95K\x97v\x83" "C\x83\x93\x83^\x81[\x83t\x83" "F\x83" "C\x83X"), std::string::npos);
  EXPECT_NE(text.find("(2)"), std::string::npos);
}

// An application whose Main counts frames until the quit exception.
class CountingApp : public GLibApp {
 public:
  // Never returns normally: the only way out is the quit exception from WaitFrame, so frames
  // counts completed frames only.
  int32_t Main() override {
    for (;;) {
      WaitFrame();
      ++frames;
      if (onFrame) onFrame(*this);
    }
  }
  // Counts calls so tests can check Run terminates exactly once.
  int32_t Term() override {
    ++terms;
    return GLibApp::Term();
  }
  int frames = 0;
  int terms = 0;
  // A plain function pointer, so only captureless lambdas fit.
  void (*onFrame)(CountingApp&) = nullptr;
};

// A quit requested before Run makes the first WaitFrame throw: no frame completes, Run returns the
// code 0, Term runs once and the global application is cleared.
TEST_F(AppShellTest, QuitBeforeMainTakesEffectAtTheFirstFrame) {
  ref_ptr<CountingApp> app(new CountingApp());
  app->SetAppInfo(nullptr);
  app->RequestQuit(0);
  EXPECT_EQ(app->Run(), 0);
  EXPECT_EQ(app->frames, 0);
  EXPECT_EQ(app->terms, 1);
  EXPECT_FALSE(app->IsRunning());
  EXPECT_EQ(GLibGetApp(), nullptr);
}

TEST_F(AppShellTest, RegisteringASecondAppEndsTheRunningOne) {
  ref_ptr<CountingApp> app(new CountingApp());
  app->SetAppInfo(nullptr);
  // Runs inside the first frame; registering another application there must end the loop at the
  // next WaitFrame, giving exactly one frame.
  app->onFrame = [](CountingApp& self) {
    EXPECT_EQ(GLibGetApp(), &self);
    // Static so the captureless lambda can hold it; Reset drops this reference once the
    // registration has been made.
    static ref_ptr<GLibAppBase> other;
    other = ref_ptr<GLibAppBase>(new GLibAppBase());
    GLibRegisterApp(other.Get());
    other.Reset();
  };
  app->Run();
  EXPECT_EQ(app->frames, 1);
  EXPECT_EQ(app->terms, 1);
}

}  // namespace

namespace {

// Each SetAppInfo passes the module folder on to the platform, and a later call replaces the
// earlier value.
TEST_F(AppShellTest, ModuleFolderComesFromTheAppInfo) {
  ref_ptr<GLibApp> app(new GLibApp());
  GLibAppInfo info;
  info.moduleFolder = "./plugins/";
  app->SetAppInfo(&info);
  EXPECT_EQ(platform::GetModuleFolder(), "./plugins/");
  info.moduleFolder = "./module/";
  app->SetAppInfo(&info);
  EXPECT_EQ(platform::GetModuleFolder(), "./module/");
}

}  // namespace
