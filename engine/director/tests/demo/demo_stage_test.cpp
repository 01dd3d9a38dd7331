// The demo's opening on the real stage, clicked through: a character enters
// with the page's fade, the looping sound fades out under "se_stop", "#sep"
// tints the stage and "#mono" greys it, and the page changes run their
// scene fades (plain and rule cross fades, shading-off).
#include "engine/director/tests/demo/demo_stage.h"

#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_director.h"
#include "engine/director/glib_sc_services.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/storage/glib_cdb.h"
#include "game/assets/game_assets.h"
#include "platform/clock.h"
#include "platform/message_box.h"

using namespace director_test;
using namespace demo_stage;

namespace {

const DemoStageTest::FadeShot* FindFade(const std::vector<DemoStageTest::FadeShot>& fades, const std::string& type) {
  for (const auto& f : fades) {
    if (f.type == type) return &f;
  }
  return nullptr;
}

TEST_F(DemoStageTest, TheOpeningEntersTintsFadesItsLoopAndChangesPagesWithFades) {
  ASSERT_TRUE(StartPlayer());
  SetStr(scenario->GetConfigCDB(), "view/text_speed", "high");
  app->SetFrameInterval(48);                                        // fewer frames: the run is long
  SetLong(scenario->GetConfigCDB(), "control/autoplay_speed", -5);  // the "a" page waits less
  GLibPageRunner::Options o;
  Clicks(o, 2500, 30000, 1000);  // slower than the fades: a click cuts a fade short
  o.outDir = ArtifactDir("opening");
  o.stopAtMs = 30000;
  CaptureFades(o.outDir);
  StopAfterPages(11, 1000);
  auto* se = GLibScFindService<IGSeMngEx>(OBJID_IGSeMng);
  ASSERT_NE(se, nullptr);
  int32_t loopId = -1;
  std::vector<std::pair<int32_t, int32_t>> loop;  // time, volume while heard
  eachFrame.push_back([&]() {
    IGCDBNode* page = scenario->GetPageCDB();
    if (page != nullptr && page->GetData("effect/continual/env_se/usr/ctrl_id") != nullptr) {
      loopId = GLibScReadLong(page, "effect/continual/env_se/usr/ctrl_id");
    }
    if (loopId >= 0 && se->IsPlaying(loopId)) {
      loop.emplace_back(static_cast<int32_t>(platform::ClockMilliseconds()), se->GetPlayVolume(loopId));
    }
  });
  EXPECT_FALSE(Play(game_assets::kStartLabel, o));
  EXPECT_TRUE(platform::HeadlessMessageBoxes().empty());
  ASSERT_GE(pages.size(), 11u);

  // She enters with the second page's fade, at her place left of the middle.
  const FadeShot& entry = fades.at(1);
  EXPECT_EQ(entry.page, 1u);
  Frame before, shown;
  ASSERT_TRUE(before.Load(fades.at(0).after));
  ASSERT_TRUE(shown.Load(entry.after));
  EXPECT_EQ(before.At(250, 400), PictureAt("pic/bg/bg01.pgx", 250, 400));
  EXPECT_NE(shown.At(250, 400), before.At(250, 400));
  EXPECT_EQ(shown.At(20, 400), before.At(20, 400));

  // The loop (page 8) is heard at the sound volume until "se_stop" (on the
  // way to page 10), then fades out over its 1500 ms and stops.
  ASSERT_FALSE(loop.empty());
  EXPECT_LE(loop.front().first, pageClock[7] + 100);
  int32_t fadeFrom = -1, previous = 0;
  for (auto [t, v] : loop) {
    if (t > pageClock[7] + 100 && fadeFrom < 0 && v != -200) fadeFrom = t;
    if (t > pageClock[7] + 100 && fadeFrom < 0) {
      EXPECT_EQ(v, -200) << t;  // "sound/se" -2
    }
    if (fadeFrom >= 0) {
      EXPECT_LE(v, previous) << t;
    }
    previous = v;
  }
  EXPECT_GT(fadeFrom, pageClock[8]);
  EXPECT_LE(fadeFrom, pageClock[9]);
  EXPECT_GE(loop.back().first - fadeFrom, 1300);
  EXPECT_LE(loop.back().first - fadeFrom, 1600);
  EXPECT_LT(loop.back().second, -1000);
  EXPECT_FALSE(se->IsPlaying(loopId));

  // The fades: the frames inside each lie strictly between its two pictures.
  for (const char* type : {"cross", "cross+rule/rule01.amp", "shadeoff", "cross+rule/rule02.amp"}) {
    SCOPED_TRACE(type);
    const FadeShot* shot = FindFade(fades, type);
    ASSERT_NE(shot, nullptr);
    ExpectStrictlyBetween(*shot);
  }

  // "#sep" (with the shading-off) tints the first background brown; "#mono"
  // (after the second rule) makes it grey.
  Frame sep, mono;
  ASSERT_TRUE(sep.Load(FindFade(fades, "shadeoff")->after));
  ASSERT_TRUE(mono.Load(FindFade(fades, "cross+rule/rule02.amp")->after));
  for (auto [x, y] : {std::pair{400, 20}, {790, 300}, {700, 420}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    const uint32_t plain = PictureAt("pic/bg/bg01.pgx", x, y);
    const uint32_t s = sep.At(x, y), m = mono.At(x, y);
    EXPECT_NE(s, plain);
    EXPECT_GE(s >> 16 & 0xFF, s >> 8 & 0xFF);
    EXPECT_GT(s >> 8 & 0xFF, s & 0xFF);
    EXPECT_LE(std::abs(int(m >> 16 & 0xFF) - int(m & 0xFF)), 2);
    EXPECT_LE(std::abs(int(m >> 8 & 0xFF) - int(m & 0xFF)), 2);
  }
}

}  // namespace
