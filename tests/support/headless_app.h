// The headless application with the engine's real services: an interface
// manager with the engine's factories, files served from memory, the
// display, sprite services and scene fader, and an application on the
// virtual clock that mixes the audio of the time that passed before each
// frame, so sounds end as they would on a device.
#pragma once

#include <functional>
#include <memory>

#include "engine/core/glib_app.h"
#include "engine/core/glib_interface_mng.h"

namespace test_support {

class HeadlessApp : public GLibApp {
 public:
  // Frames of 16 ms, as at 60 frames a second.
  HeadlessApp() { m_activeInterval = 16; }
  void SetFrameInterval(int32_t ms) { m_activeInterval = ms; }
  void WaitFrame() override;
  std::function<void()> beforeFrame;
  bool mixAudio = true;

 private:
  uint32_t m_lastMix = 0;
  bool m_mixing = false;
};

// Builds the services and starts `app` (registered as the application);
// Stop undoes it in reverse. The platform is the test's to set up.
class HeadlessWorld {
 public:
  void Start(HeadlessApp* app, const char* title = "T");
  // Ends the application (unregistered, terminated); Stop does it when not done.
  void EndApp();
  void Stop();
  ref_ptr<HeadlessApp> app;

 private:
  std::unique_ptr<GLibInterfaceMng> m_manager;
  bool m_running = false;
};

}  // namespace test_support
