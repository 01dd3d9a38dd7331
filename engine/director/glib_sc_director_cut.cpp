// The page's scene fade: the selection reads the page's keys and runs the
// chosen transition on the display's scene fader.
#include "engine/director/fades/sf_cross_fade.h"
#include "engine/director/glib_sc_director.h"
#include "engine/director/glib_sc_scene_fade.h"
#include "engine/scenario/ig_sc_player.h"

int32_t GLibScDirector::SceneFade(IGCDBNode* page, int32_t changeMask) {
  GLibScSceneFadeEnv env;
  env.page = page != nullptr ? page : (m_player ? m_player->GetPageCDB() : nullptr);
  env.prevPage = m_player ? m_player->GetPrevPageCDB() : nullptr;
  env.config = m_player ? m_player->GetConfigCDB() : nullptr;
  // The zoom fade's pictures: looked at, not shown, so the CG is not marked seen.
  env.loadCgImage = [this](int32_t no) { return LoadCgImage(no, false, nullptr); };
  env.loadBgImage = [this](int32_t no) { return LoadBgImage(no); };
  return GLibScSceneFade(env, changeMask);
}

ref_ptr<IGFaderPlugin> GLibScDirector::MakePlainFade() { return ref_ptr<IGFaderPlugin>(new SfCrossFade(4)); }
