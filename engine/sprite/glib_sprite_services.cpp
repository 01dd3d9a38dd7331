/*
 * Installs at start-up the hooks through which the foundation reaches this library. It registers
 * the scene fader maker, a table of plain functions that forward to GLibRootJob methods, and the
 * procedure that registers the default text styles.
 */
#include "engine/sprite/glib_sprite_services.h"

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/sprite/glib_font_style.h"
#include "engine/sprite/glib_root_job.h"
#include "engine/sprite/glib_scene_helpers.h"

namespace {

GLibJob* AsJob(GLibRootJob* root) { return root; }

GLibRootJob* FromUnknown(IUnknown* object) { return GLibCastInterface<GLibRootJob>(object); }

HRESULT SetInputDevices(GLibRootJob* root, IGMouse* mouse, IGInput* keyboard) {
  return root->SetInputDevices(mouse, keyboard);
}

HRESULT RemoveAllJobs(GLibRootJob* root) { return root->RemoveAllJobs(); }

HRESULT RunFrame(GLibRootJob* root) { return root->RunFrame(); }

HRESULT SetScreenMapping(GLibRootJob* root, const RECT* client, const RECT* logical) {
  return root->SetScreenMapping(client, logical);
}

// The entries are matched to the fields of GLibRootJobOps by position, so their order must follow
// that struct.
const GLibRootJobOps kRootJobOps{&AsJob, &FromUnknown, &SetInputDevices, &RemoveAllJobs, &RunFrame,
                                 &SetScreenMapping};

}  // namespace

void GLibInstallSpriteServices() {
  GLibInstallSceneFaderMaker();
  GLibSetRootJobOps(&kRootJobOps);
  GLibSetDefaultStylesProc(&GLibRegisterDefaultTextStyles);
}
