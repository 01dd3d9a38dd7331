// Until the real title lands: the title picture until Return (new game) or
// Escape (exit).
#include "engine/core/glib_input.h"
#include "engine/core/glib_job.h"
#include "engine/core/glib_wait_frame.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/sprite/glib_scene_helpers.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "game/app/game_services.h"
#include "game/app_class.h"

int32_t AppClass::RunTitle(int32_t) {
  ref_ptr<GLibSpriteBg> picture(new GLibSpriteBg());
  ref_ptr<IGBg> bg = GLibLoadBg("pic/parts/title/frame.pgx", 5);
  if (bg) picture->SetImage(bg.Get());
  if (GLibJob* root = AvgRootJob()) root->AddChild(picture.Get(), 0);
  int32_t code = 0;
  try {
    while (code == 0) {
      GLibWaitFrame();
      if (AvgKeyPressed(VK_RETURN)) code = TITLE_NEWGAME;
      if (AvgKeyPressed(VK_ESCAPE)) code = TITLE_EXIT;
    }
    // The next step fades in from this picture.
    GLibFreezeScene();
  } catch (...) {
    picture->Detach();
    throw;
  }
  picture->Detach();
  return code;
}
