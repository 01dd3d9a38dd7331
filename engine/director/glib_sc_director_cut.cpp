// The page change without a transition of its own: a cut. The scene fade
// selection replaces both when it is wired in.
#include "engine/director/glib_sc_cut_fader.h"
#include "engine/director/glib_sc_director.h"
#include "engine/sprite/glib_scene_helpers.h"

int32_t GLibScDirector::SceneFade(IGCDBNode*, int32_t) {
  ref_ptr<IGFaderPlugin> cut = MakePlainFade();
  GLibRunSceneFade(cut.Get(), 0);
  return 0;
}

ref_ptr<IGFaderPlugin> GLibScDirector::MakePlainFade() { return ref_ptr<IGFaderPlugin>(new GLibScCutFader()); }
