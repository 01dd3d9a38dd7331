#include "engine/sprite/glib_scene_helpers.h"

#include "engine/core/glib_app.h"
#include "engine/core/glib_counter.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/display/glib_display.h"
#include "engine/sprite/glib_scene_fader.h"

namespace {

// Fetched again before every call: a view change replaces the fader.
IGSceneFader* SceneFader() {
  IGDisplay* display = GLibIfSingleton<IGDisplay>::Get(OBJID_IGDisplay);
  auto* device = dynamic_cast<IGDisplayDevice*>(display);
  return device != nullptr ? device->GetSceneFader() : nullptr;
}

// False when no application runs frames (nothing could ever end a wait).
bool WaitFrame() {
  IGApp* app = GLibGetApp();
  if (app == nullptr) return false;
  app->WaitFrame();
  return true;
}

GLibSceneFaderHandle MakeFader(IGDisplay* display) {
  auto* fader = new GLibSceneFader(display);
  GLibSceneFaderHandle handle;
  handle.owner = ref_ptr<IUnknown>(fader);
  handle.face = fader;
  return handle;
}

}  // namespace

void GLibWaitMs(int32_t ms) {
  GLibTimeCounter clock;
  clock.Set(0, 0);
  do {
    if (!WaitFrame()) return;
  } while (clock.Get() < ms);
}

void GLibFreezeScene() {
  WaitFrame();
  if (IGSceneFader* fader = SceneFader()) fader->Begin();
  WaitFrame();
}

void GLibRunSceneFade(IGFaderPlugin* plugin, int32_t ms) {
  WaitFrame();
  if (IGSceneFader* fader = SceneFader()) fader->Start(plugin, ms);
  if (!WaitFrame()) return;
  for (;;) {
    IGSceneFader* fader = SceneFader();
    if (fader == nullptr || !fader->IsRunning() || !WaitFrame()) break;
  }
}

void GLibStartSceneFade(IGFaderPlugin* plugin, int32_t ms) {
  WaitFrame();
  if (IGSceneFader* fader = SceneFader()) fader->Start(plugin, ms);
  WaitFrame();
}

void GLibEndSceneFade() {
  WaitFrame();
  if (IGSceneFader* fader = SceneFader()) fader->End();
  WaitFrame();
}

void GLibInstallSceneFaderMaker() { GLibSetSceneFaderMaker(&MakeFader); }
