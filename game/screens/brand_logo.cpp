/*
 * Plays the brand voice, fades the logo in over 900 ms and holds it until the voice ends. The
 * scene is frozen before the logo is added, so the fade starts from the previous picture.
 */
#include "game/screens/brand_logo.h"

#include "engine/director/fades/sf_cross_fade.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/sprite/glib_scene_helpers.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "game/app_class.h"
#include "game/screens/screen_util.h"

void RunBrandLogoScreen(IGScPlayer* player) {
  SystemVoices voices(player);
  voices.Play(SystemVoiceChoice(), "sys_ena_brand.wav", "sys_mna_brand.wav");

  ref_ptr<GLibSpriteBg> logo(new GLibSpriteBg());
  if (ref_ptr<IGBg> picture = GLibLoadBg("parts/title/brand_logo.pgx", 5)) logo->SetImage(picture.Get());
  ScreenParts parts;
  GLibFreezeScene();
  parts.Add(logo.Get(), 0);
  {
    ref_ptr<SfCrossFade> fade(new SfCrossFade(4));
    GLibRunSceneFade(fade.Get(), 900);
  }
  // No time limit and no key: the logo lasts as long as the voice.
  while (voices.IsPlaying()) GLibWaitFrame();
  GLibFreezeScene();
}

void AppClass::RunBrandLogo() { RunBrandLogoScreen(GetPlayer()); }
