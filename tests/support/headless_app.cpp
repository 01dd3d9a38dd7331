/*
 * Runs the headless application's frames and builds and tears down the engine world around it.
 * Before each frame, HeadlessApp::WaitFrame mixes the audio of the virtual time that has passed.
 * It then runs the test's hook and the engine's own frame step. HeadlessWorld::Start installs a
 * fresh interface manager, memory files, factories and services, then initialises and registers
 * the app. EndApp and Stop undo Start in reverse order.
 */
#include "tests/support/headless_app.h"

#include <vector>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_factory.h"
#include "engine/display/glib_display.h"
#include "engine/factories/engine_factories.h"
#include "engine/sprite/glib_scene_helpers.h"
#include "engine/sprite/glib_sprite_services.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "tests/support/app_standins.h"
#include "tests/support/memory_files.h"

namespace test_support {

void HeadlessApp::WaitFrame() {
  const uint32_t now = platform::ClockMilliseconds();
  // The first frame only records the clock, so no audio is mixed for time before the first frame.
  if (!m_mixing) {
    m_mixing = true;
    m_lastMix = now;
  }
  const uint32_t ms = now - m_lastMix;
  if (ms > 0 && mixAudio) {
    // Stereo samples at 44100 Hz. A 16 ms frame gives 44100*16/1000 = 705 frames, which is 1410
    // samples, and HeadlessMix gets the 705.
    std::vector<int16_t> out(size_t(44100) * ms / 1000 * 2);
    platform::audio::HeadlessMix(out.data(), out.size() / 2);
  }
  m_lastMix = now;
  if (beforeFrame) beforeFrame();
  GLibApp::WaitFrame();
}

void HeadlessWorld::Start(HeadlessApp* made, const char* title) {
  // A game run earlier in this process left the engine's factory table
  // installed; it would register its own (the real file streams) ahead of
  // this world's.
  GLibSetEngineFactoryTable(nullptr);
  m_manager = std::make_unique<GLibInterfaceMng>();
  ServeMemoryFiles();
  GLibGetInterfaceMng()->RegisterFactory(CLSID_GLibDisplayDx9, new GLibFactory<GLibDisplayDx9>());
  GLibRegisterEngineFactories();
  GLibRegisterAppStandIns();
  GLibInstallSpriteServices();
  GLibInstallSceneFaderMaker();
  app = ref_ptr<HeadlessApp>(made);
  GLibAppInfo info;
  info.title = title;
  app->SetAppInfo(&info);
  app->Init();
  GLibRegisterApp(app.Get());
  m_running = true;
}

void HeadlessWorld::EndApp() {
  if (!m_running) return;
  m_running = false;
  // Registration is undone before Term, the reverse of Start, which ran Init before
  // GLibRegisterApp.
  GLibRegisterApp(nullptr);
  app->Term();
}

void HeadlessWorld::Stop() {
  EndApp();
  // The application is released before the manager that served its interfaces.
  app.Reset();
  m_manager.reset();
}

}  // namespace test_support
