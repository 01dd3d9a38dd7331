// The scene fade of a page change: reads the page's scene-fade keys and the
// "view/screen_effect" setting, builds one of the eight transitions and
// hands it to the display's scene fader, waiting for its end or not.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/core/glib_cdb.h"
#include "engine/core/ref_ptr.h"
#include "engine/director/fades/sf_zoom_fade.h"
#include "engine/scenario/ig_sc_director.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/surface/glib_alpha_map.h"
#include "engine/surface/glib_bg.h"

// What the scene fade needs of the director. Every member may be left empty:
// then the engine's own services are used (streams, the picture manager, the
// application's frame step, the display's scene fader); the plane pictures
// of "zoom" have no default.
struct GLibScSceneFadeEnv {
  IGCDBNode* page = nullptr;      // the current page tree
  IGCDBNode* prevPage = nullptr;  // the previous page tree, if any
  IGCDBNode* config = nullptr;    // the settings tree ("view/screen_effect")
  // An "AMAP" rule at the path; empty when it is not one.
  std::function<ref_ptr<IGAlphaMap>(const char* path)> loadRuleImage;
  // A picture at the path (cache tag 5).
  std::function<ref_ptr<IGBg>(const char* path)> loadPicture;
  // The CG and background pictures of a plane number.
  std::function<ref_ptr<IGBg>(int32_t no)> loadCgImage;
  std::function<ref_ptr<IGBg>(int32_t no)> loadBgImage;
  // One frame of the application.
  std::function<void()> waitFrame;
  // The scene fader to run on (borrowed).
  IGSceneFader* sceneFader = nullptr;
};

// The transition a page asks for.
struct GLibScSceneFadeChoice {
  ref_ptr<IGFaderPlugin> fader;
  int32_t ms = 0;
  bool wait = true;
  bool cut = false;     // "view/screen_effect" "none": an instant cut goes first
  int32_t settle = 0;   // frames to let pass after a non-waiting hand-over
};

// Reads the page and builds the transition (nothing is handed over).
GLibScSceneFadeChoice GLibScChooseSceneFade(const GLibScSceneFadeEnv& env, int32_t changeMask);
// The whole scene fade: choice and hand-over. changeMask holds the
// GLIB_SC_PLANE_* bits of what the page changed. Always 0.
int32_t GLibScSceneFade(const GLibScSceneFadeEnv& env, int32_t changeMask);

// The rule map at path (an "AMAP" file), or empty.
ref_ptr<IGAlphaMap> GLibScLoadRuleImage(const char* path);

// The plane placements of the "zoom" type from the previous and the current
// page trees; a missing previous tree gives the default placement and no picture.
void GLibScMakeZoomPlanes(const GLibScSceneFadeEnv& env, SfZoomPlane* from, SfZoomPlane* to);

// Hands a transition to the scene fader: the waiting form runs it to its end,
// the other returns after two frames.
void GLibScHandOverFade(const GLibScSceneFadeEnv& env, IGFaderPlugin* fader, int32_t ms, bool wait);
