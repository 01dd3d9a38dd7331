/*
 * Brings the engine's application up on the desktop backend and takes it down again. Start
 * registers and starts the backend, installs the engine's factories and sprite services, makes the
 * interface manager and the application, initialises and registers it, then runs frames until the
 * window is mapped. Stop undoes this in reverse order. Frames interleaves application frames with
 * the toolkit's events; Shot waits for a paint, saves a screenshot and reads it back.
 */
#include "tests/support/desktop_app.h"


#include "engine/factories/engine_factories.h"
#include "engine/sprite/glib_sprite_services.h"
#include "platform/backend.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/desktop/desktop_native.h"
#include "platform/message_box.h"
#include "tests/support/desktop_events.h"

namespace test_support {

// m_started is set as soon as the backend runs, so Stop still tears down after a later failure,
// including when the window never maps and Start answers false.
bool DesktopApp::Start(const char* title, ref_ptr<GLibApp> custom) {
  platform::RegisterDesktopBackend();
  if (!platform::StartBackend("desktop")) return false;
  m_started = true;
  platform::SetMessageBoxDriver(nullptr);
  platform::SetHeadlessMessageBoxEcho(false);
  GLibInstallEngineFactories();
  GLibInstallSpriteServices();
  manager = std::make_unique<GLibInterfaceMng>();
  app = custom ? custom : ref_ptr<GLibApp>(new GLibApp());
  GLibAppInfo info;
  info.title = title;
  info.className = "Petallamp_APP_CLASS";
  app->SetAppInfo(&info);
  app->SetWindowPosition(0, 0);
  app->Init();
  // Registered after Init; Stop unregisters it before anything else.
  GLibRegisterApp(app.Get());
  hwnd = app->GetWindow()->GetHandle();
  return FramesUntil(*app, [&] { return platform::DesktopIsMapped(hwnd); });
}

void DesktopApp::Stop() {
  if (!m_started) return;
  m_started = false;
  // Reverse of Start: unregister, end and drop the application, then the manager and the factory
  // table, the backend last.
  GLibRegisterApp(nullptr);
  if (app) app->Term();
  app.Reset();
  manager.reset();
  GLibSetEngineFactoryTable(nullptr);
  platform::StopBackend();
}

// Does nothing when n <= 0.
void DesktopApp::Frames(int n) {
  for (int i = 0; i < n; ++i) {
    app->WaitFrame();
    platform::MsgWaitForEvent(nullptr, 15);
  }
}

Picture DesktopApp::Shot(const std::string& name) {
  if (!WaitForPaint(hwnd)) return {};
  // The name is appended to ArtifactDir() as given, with no separator added.
  const std::string path = ArtifactDir() + name;
  if (!platform::DesktopSaveScreenshot(hwnd, path)) return {};
  return ReadPng(path);
}

// False when the backend knows no widgets for hwnd; otherwise waits on the widget's top level.
bool WaitForPaint(HWND hwnd) {
  platform::DesktopWidgets widgets{};
  return platform::DesktopGetWidgets(hwnd, &widgets) && WaitForPaint(widgets.window);
}

}  // namespace test_support
