/*
 * Thin lookups of engine services through GLibScFindService, each resolved again on every call. A
 * missing interface manager or object gives null.
 */
#include "engine/director/glib_sc_services.h"

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_job.h"
#include "engine/display/glib_display.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/sound/ig_pcm.h"
#include "engine/sprite/glib_root_job.h"

IGMusicMngEx* GLibScMusic() { return GLibScFindService<IGMusicMngEx>(OBJID_IGMusicMng); }

IGPcmDeviceEx* GLibScPcmDevice() { return GLibScFindService<IGPcmDeviceEx>(OBJID_IGPcmDevice); }

IGInput* GLibScInput() { return GLibScFindService<IGInput>(OBJID_IGInput); }

GLibJob* GLibScRootJob() { return GLibScFindService<GLibJob>(OBJID_GLibRootJob); }

// Null when there is no root job or when AsRootJob gives none.
GLibRootJob* GLibScRoot() {
  GLibJob* job = GLibScRootJob();
  return job != nullptr ? job->AsRootJob() : nullptr;
}

// Null when no display object is published.
IGSceneFader* GLibScSceneFader() {
  auto* display = GLibScFindService<IGDisplayDevice>(OBJID_IGDisplay);
  return display != nullptr ? display->GetSceneFader() : nullptr;
}
