#include "game/screens/staff_roll.h"

#include "engine/core/glib_counter.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_job.h"
#include "engine/director/fades/sf_cross_fade.h"
#include "engine/director/fades/sf_shading_off_fade.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_bg_ahead.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/sprite/glib_scene_helpers.h"
#include "engine/sprite/glib_sprite_box.h"
#include "game/screens/staff_roll_sprite.h"
#include "game/screens/screen_util.h"

namespace {

bool KeyWentDown() {
  IGInput* input = GLibScInput();
  return input != nullptr && input->IsAnyKeyPressed();
}

// Starts a transition from whatever the scene fader holds, between two
// frames, and lets it run to its end.
void RunFaderFromHeld(IGFaderPlugin* plugin, int32_t ms) {
  GLibWaitFrame();
  if (IGSceneFader* fader = GLibScSceneFader()) fader->Start(plugin, ms);
  GLibWaitFrame();
  for (IGSceneFader* fader = GLibScSceneFader(); fader != nullptr && fader->IsRunning();
       fader = GLibScSceneFader()) {
    GLibWaitFrame();
  }
}

void CaptureScene() {
  GLibWaitFrame();
  if (IGSceneFader* fader = GLibScSceneFader()) fader->Begin();
  GLibWaitFrame();
}

}  // namespace

void RunStaffRoll(bool seenBefore, const char* exitCode) {
  if (exitCode != nullptr) PlayStaffRoll(seenBefore);
}

void PlayStaffRoll(bool skippable) {
  GLibTimeCounter clock;
  clock.Set(0, 0);
  if (IGMusicMngEx* music = GLibScMusic()) music->Stop(6000);

  ref_ptr<GLibSpriteBox> white(new GLibSpriteBox());
  white->SetSize(800, 600);
  white->SetColor(GLibBoxColor(255, 255, 255, 255));
  ref_ptr<GLibSpriteBox> black(new GLibSpriteBox());
  black->SetSize(800, 600);
  black->SetColor(GLibBoxColor(0, 0, 0, 255));
  ref_ptr<EDTextSprite> credits;
  ScreenParts parts;  // detaches what is still hung when a quit unwinds
  parts.Add(white.Get(), 100);
  parts.Add(black.Get(), 9);

  // The ending's last picture shades off into white.
  {
    ref_ptr<SfShadingOffFade> fade(new SfShadingOffFade(0, 0));
    RunFaderFromHeld(fade.Get(), 3500);
  }
  // The credits' long picture is read while the screen rests in white, not
  // in a frame of the cross fade, and decoded beside the frames.
  {
    GLibBgAhead picture(EDTextSprite::kPicture, EDTextSprite::kPictureTag);
    while (clock.Get() < 4000) GLibWaitFrame();
    credits = ref_ptr<EDTextSprite>(new EDTextSprite(picture.Take()));
  }
  clock.Set(0, 0);
  if (IGMusicMngEx* music = GLibScMusic()) music->PlayFile("music/bgm01.wav", false, 0, 0, 0);

  CaptureScene();
  white->Detach();
  {
    ref_ptr<SfCrossFade> fade(new SfCrossFade(4));
    GLibWaitFrame();
    if (IGSceneFader* fader = GLibScSceneFader()) fader->Start(fade.Get(), 1400);
    GLibWaitFrame();
  }

  parts.Add(credits.Get(), 600);
  credits->duration = 58600;
  credits->clock.Set(0, EDTextSprite::kScrolling);

  bool skipped = false;
  while (clock.Get() < 60000) {
    if (skippable && KeyWentDown()) {
      credits->Hurry();
      skipped = true;
      break;
    }
    GLibWaitFrame();
  }
  while (!credits->IsFinished()) GLibWaitFrame();

  // The last credits stay a while; a key ends the pause early.
  clock.Set(0, 0);
  const int32_t w1 = skipped ? 1000 : 5000;
  while (clock.Get() < w1) {
    if (skippable && KeyWentDown()) {
      skipped = true;
      break;
    }
    GLibWaitFrame();
  }
  const int32_t w2 = skipped ? 1000 : 10000;
  while (clock.Get() < w2) {
    if (KeyWentDown()) break;
    GLibWaitFrame();
  }

  CaptureScene();
  credits->Detach();
  {
    ref_ptr<SfShadingOffFade> fade(new SfShadingOffFade(0, 0));
    RunFaderFromHeld(fade.Get(), 3500);
  }
}
