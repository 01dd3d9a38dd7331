#include "engine/sprite/glib_scene_helpers.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "engine/core/glib_app.h"
#include "engine/core/glib_counter.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/display/glib_display.h"
#include "engine/sprite/glib_root_job.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_pixel_blocks.h"
#include "platform/clock.h"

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

// The freeze's frame makes two pictures of the screen's size (the fader's
// drawing target and the capture of the scene), and a fresh block's first
// touch costs that frame milliseconds. On the real clock their memory is
// made ready on a helper first while frames go on; a run on the virtual
// clock keeps its frames.
void WarmFreezeMemory() {
  if (platform::IsVirtualClock()) return;
  IGDisplay* display = GLibIfSingleton<IGDisplay>::Get(OBJID_IGDisplay);
  IGSceneFader* fader = SceneFader();
  GLibRootJob* root = display != nullptr ? display->GetRootJob() : nullptr;
  const SIZE* size = root != nullptr ? root->GetDrawTargetSize() : nullptr;
  if (fader == nullptr || fader->IsRunning() || size == nullptr || size->cx <= 0 || size->cy <= 0) return;
  const size_t bytes = GLibBgBlockBytes(size->cx, size->cy);
  struct Warmer {
    std::atomic<bool> done{false};
    std::thread thread;
    ~Warmer() {
      if (thread.joinable()) thread.join();
    }
  } warmer;
  try {
    warmer.thread = std::thread([&warmer, bytes] {
      GLibWarmPixelBlocks(bytes, 2);
      warmer.done.store(true, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    return;  // no thread to spare: the freeze takes fresh memory
  }
  while (!warmer.done.load(std::memory_order_acquire) && WaitFrame()) {
  }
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
  WarmFreezeMemory();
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
