// Stage objects: the layer cross fade, page music and the tint sprite.
#include "engine/core/glib_counter.h"
#include "engine/director/glib_sc_layer.h"
#include "engine/director/glib_sc_music_mng.h"
#include "engine/director/glib_sc_sepia_sprite.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/tests/director_env.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/sprite/glib_sprite_box.h"
#include "engine/surface/glib_bg.h"
#include "engine/storage/glib_cdb.h"
#include "engine/surface/glib_bg_helpers.h"

using namespace director_test;

namespace {

class DirectorStageTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    // The clock is looked up before BeginDirector, so tests can read engine time from the same
    // counter the director's jobs run on.
    clock = GLibScFindService<IGCounter>(OBJID_IGCounter);
    BeginDirector();
  }
  // The new content in the cross fade is given alpha 200, so the test can check that a fade ends
  // at the content's own alpha rather than at 255.
  static ref_ptr<GLibSprite> Box(uint8_t alpha) {
    ref_ptr<GLibSprite> s(new GLibSpriteBox());
    s->SetSize(10, 10);
    s->SetAlpha(alpha);
    return s;
  }
  IGCounter* clock = nullptr;
};

// One sample per frame: t is milliseconds since the fade began, with the alphas of the old and new
// content at that moment.
struct FadeSample {
  int32_t t;
  int oldAlpha;
  int newAlpha;
};

TEST_F(DirectorStageTest, LayerCrossFadeBringsTheNewContentInBeforeTheOldGoes) {
  IGScLayer* layer = director->FindLayer("bg");
  ref_ptr<GLibSprite> old = Box(255), next = Box(200);
  layer->SetContent(old.Get(), 0);
  RunFor(20);
  // Setting the content a layer already shows does not start a fade, even when a duration is
  // given.
  layer->SetContent(old.Get(), 1000);  // already the content: no fade
  EXPECT_FALSE(layer->IsFading());

  const int32_t start = clock->GetTime();
  layer->SetContent(next.Get(), 1000);
  std::vector<FadeSample> samples;
  app->beforeFrame = [&]() { samples.push_back({clock->GetTime() - start, old->GetAlpha(), next->GetAlpha()}); };
  RunFor(1100);
  app->beforeFrame = nullptr;
  bool sawMiddle = false;
  // The windows overlap on purpose. The new content is still below 200 until 500 ms and reaches
  // 200 by 900 ms. The old content stays at 255 until 300 ms and is 0 from 800 ms, so the new
  // content arrives before the old one leaves.
  for (const FadeSample& s : samples) {
    if (s.t < 300) {
      EXPECT_EQ(s.oldAlpha, 255) << s.t;
    }
    if (s.t >= 800) {
      EXPECT_EQ(s.oldAlpha, 0) << s.t;
    }
    if (s.t > 300 && s.t < 800) sawMiddle = sawMiddle || (s.oldAlpha > 0 && s.oldAlpha < 255);
    if (s.t >= 900) {
      EXPECT_EQ(s.newAlpha, 200) << s.t;
    }
    if (s.t > 0 && s.t < 500) {
      EXPECT_LT(s.newAlpha, 200) << s.t;
    }
  }
  EXPECT_TRUE(sawMiddle);
  EXPECT_EQ(layer->GetContent(), next.Get());
  EXPECT_FALSE(old->HasParent());

  // Fading to nothing leaves the layer empty; a new fade first completes a running one.
  layer->SetContent(nullptr, 1000);
  // Only 100 ms of the 1000 ms fade to nothing have run, so the instant SetContent must first
  // complete it; that detaches next.
  RunFor(100);
  ref_ptr<GLibSprite> third = Box(255);
  layer->SetContent(third.Get(), 0);
  EXPECT_EQ(layer->GetContent(), third.Get());
  RunFor(20);
  EXPECT_FALSE(next->HasParent());
  layer->SetContent(nullptr, 1000);
  // This runs 20 ms past the 1000 ms fade, giving the last frame time to finish it.
  RunFor(1020);
  EXPECT_EQ(layer->GetContent(), nullptr);
  EXPECT_FALSE(director->IsAnyLayerFading());
}

TEST_F(DirectorStageTest, PageMusicRampsAVolumeChangeAndStopsForAMissingNumber) {
  Files()["music/bgm01.wav"] = MakeWav(3000);
  SetStr(player->table.Get(), "music/1/filename", "bgm01.wav");
  SetLong(player->table.Get(), "music/1/loop", 1);
  IGMusicMngEx* music = GLibScMusic();
  ASSERT_NE(music, nullptr);

  ref_ptr<IGCDBNode> firstPage = GLibNewCDBNode(), secondPage = GLibNewCDBNode(), thirdPage = GLibNewCDBNode();
  IGCDBNode* first = firstPage.Get();
  SetLong(first, "music/no", 1);
  SetLong(first, "music/volume", 0);
  director->PlayMusic(first, nullptr);
  RunFor(300);
  ASSERT_TRUE(music->IsPlaying());
  // A page volume of 0 sets the music's sub-volume, not its main volume, to 0.
  EXPECT_EQ(music->GetSubVolume(), 0);
  const int32_t position = music->GetPosition();

  IGCDBNode* second = secondPage.Get();
  SetLong(second, "music/no", 1);
  SetLong(second, "music/volume", -1000);
  SetLong(second, "page_setting/music_fade/volchange_time", 1000);
  director->PlayMusic(second, first);
  RunFor(500);
  // Ramping from 0 to -1000 over 1000 ms puts the value near -500 after 500 ms; the 40 allows for
  // frame timing.
  EXPECT_NEAR(music->GetSubVolume(), -500, 40);
  // A larger position means the same track kept playing instead of restarting.
  EXPECT_GT(music->GetPosition(), position);  // the same music went on
  RunFor(520);
  EXPECT_EQ(music->GetSubVolume(), -1000);

  // Ending the page ends a ramp at its target at once.
  SetLong(first, "music/volume", 0);
  director->PlayMusic(first, second);
  RunFor(100);
  // StopFade jumps straight to the ramp's target of 0, although only 100 ms of the ramp have run.
  director->GetMusicMng()->StopFade();
  EXPECT_EQ(music->GetSubVolume(), 0);

  IGCDBNode* third = thirdPage.Get();
  // A music number missing from the table stops the music instead of keeping the old track.
  SetLong(third, "music/no", 7);  // not in the table
  director->PlayMusic(third, first);
  RunFor(100);
  EXPECT_FALSE(music->IsPlaying());
}

TEST_F(DirectorStageTest, TintTableAndDrawing) {
  GLibScSepiaSprite grey(nullptr);
  // With no picture, each entry is a grey ramp: 128 gives 0x808080.
  for (int i : {0, 1, 128, 255}) EXPECT_EQ(grey.GetPaletteEntry(i), uint32_t(i) * 0x010101u);

  ref_ptr<IGBg> small = GLibCreateBg(10, 10, true, false);
  small->Fill(0xFF123456u, nullptr);
  GLibScSepiaSprite tinted(small.Get());
  EXPECT_EQ(tinted.GetPaletteEntry(0), 0x123456u);
  EXPECT_EQ(tinted.GetPaletteEntry(99), 0x123456u);
  // The 10x10 picture fills entries up to 99; entry 100 falls back to the grey ramp.
  EXPECT_EQ(tinted.GetPaletteEntry(100), 100u * 0x010101u);

  ref_ptr<IGBg> screen = GLibCreateBg(4, 2, false, false);
  // 0x1E, 0x3C and 0x5A are 30, 60 and 90, so each pixel maps to entry 60, which is taken from the
  // picture.
  screen->Fill(0xFF1E3C5Au, nullptr);  // channel average 60
  GLibSpriteDrawState state;
  state.width = 4;
  state.height = 2;
  const RECT dirty{0, 0, 2, 2};
  // Only the columns and rows 0 to 1 inside the dirty rectangle are tinted.
  tinted.Draw(screen.Get(), &state, &dirty);
  const uint32_t* const* lines = screen->GetLinesConst();
  EXPECT_EQ(lines[1][1], 0x123456u);
  EXPECT_EQ(lines[1][2], 0xFF1E3C5Au);  // outside the dirty rectangle
}

}  // namespace
