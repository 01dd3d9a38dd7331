// Until the real brand logo lands: the logo picture for one frame.
#include "engine/core/glib_job.h"
#include "engine/core/glib_wait_frame.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "game/app/game_services.h"
#include "game/app_class.h"

void AppClass::RunBrandLogo() {
  ref_ptr<GLibSpriteBg> picture(new GLibSpriteBg());
  ref_ptr<IGBg> bg = GLibLoadBg("parts/title/brand_logo.pgx", 5);
  if (bg) picture->SetImage(bg.Get());
  if (GLibJob* root = AvgRootJob()) root->AddChild(picture.Get(), 0);
  try {
    GLibWaitFrame();
  } catch (...) {
    picture->Detach();
    throw;
  }
  picture->Detach();
}
