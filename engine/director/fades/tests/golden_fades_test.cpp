// Every transition run by the display's scene fader over two generated
// pictures (16-ms frames of a test clock, 1024 ms, fixed seed): the frames at
// 256, 512 and 768 ms against reference pictures kept beside the tests.
// Run with PETALLAMP_UPDATE_GOLDEN=1 to write the references anew after an
// intended change.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/glib_counter.h"
#include "engine/director/fades/sf_block_fade.h"
#include "engine/director/fades/sf_cross_fade.h"
#include "engine/director/fades/sf_panel_fade.h"
#include "engine/director/fades/sf_raster_fade.h"
#include "engine/director/fades/sf_rotate_fade.h"
#include "engine/director/fades/sf_shading_off_fade.h"
#include "engine/director/fades/sf_wipe.h"
#include "engine/director/fades/sf_zoom_fade.h"
#include "engine/director/fades/tests/fades_test_util.h"
#include "engine/director/glib_sc_scene_fade.h"
#include "engine/display/glib_display.h"
#include "engine/sprite/glib_root_job.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/sprite/glib_sprite.h"
#include "engine/storage/glib_cdb.h"
#include "platform/random.h"
#include "tests/support/headless.h"
#include "tests/support/picture.h"

namespace {

using namespace fades_test;

constexpr int kW = 160;
constexpr int kH = 120;
constexpr int kMs = 1024;
constexpr int kFrameMs = 16;
// Each shot is a whole number of 16-ms frames, so the frames land exactly on it.
const int kShots[] = {256, 512, 768};

// Reference pictures are looked up in the directory the build names in PETALLAMP_FADES_TEST_DATA.
std::string DataPath(const std::string& name) { return std::string(PETALLAMP_FADES_TEST_DATA) + "/" + name; }

using TestClock = test_support::TestCounter;
using TestDisplay = test_support::FrameDisplay;

// A sprite showing one picture at the origin.
class PictureSprite : public GLibSprite {
 public:
  explicit PictureSprite(IGBg* picture) : m_picture(picture) {
    // The sprite is sized to its picture and redraws only the dirty rectangle from it.
    SetFlags(GLIB_JOB_DRAWN | GLIB_JOB_DRAWS);
    SetSize(picture->GetSizeV()->cx, picture->GetSizeV()->cy);
  }
  void Draw(IGBg* surface, const DrawState*, const RECT* dirty) override {
    surface->Blt(m_picture.Get(), 0, 0, 255, nullptr, nullptr, dirty, GLIB_BLT_ALPHA);
  }

 private:
  ref_ptr<IGBg> m_picture;
};

struct Kind {
  const char* name;
  // Exact kinds must match the reference with no tolerance. make gets the old and new pictures,
  // which only the zoom kind uses.
  bool exact;
  std::function<IGFaderPlugin*(IGBg* old, IGBg* neu)> make;
};

// gtest prints each parameter by its name.
void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

ref_ptr<IGAlphaMap> RuleMap() {
  // A quarter-size rule (tiled twice each way): a diagonal ramp with a ripple.
  ref_ptr<IGAlphaMap> map(new GLibAlphaMap());
  // The 80 x 60 map is a quarter of the 160 x 120 screen, so the rule fade repeats it twice each
  // way.
  map->Create(kW / 2, kH / 2);
  for (int y = 0; y < kH / 2; ++y) {
    for (int x = 0; x < kW / 2; ++x) map->GetBits()[y * (kW / 2) + x] = uint8_t((x * 2 + y * 3 + (x * y) % 17) & 0xFF);
  }
  return map;
}

const Kind kKinds[] = {
    {"cross", true, [](IGBg*, IGBg*) { return new SfCrossFade(4); }},
    {"rule", true, [](IGBg*, IGBg*) { return new SfCrossFade(RuleMap().Get(), 32, false, nullptr, 1); }},
    {"shadeoff", false, [](IGBg*, IGBg*) { return new SfShadingOffFade(0, 0); }},
    {"shadeoff_chain", false, [](IGBg*, IGBg*) { return new SfShadingOffFade(2, 0); }},
    {"block", false, [](IGBg*, IGBg*) { return new SfBlockFade(10, 40, 8, 0.5f, true, "right"); }},
    {"raster", false, [](IGBg*, IGBg*) { return new SfRasterFade(1500, 60, 100, 160); }},
    {"wipe", false, [](IGBg*, IGBg*) { return new SfWipe(40, "both_h", 0); }},
    {"panel", false, [](IGBg*, IGBg*) { return new SfPanelFade(2); }},
    {"zoom", false,
     [](IGBg* old, IGBg* neu) {
       // Plane offsets count from the 800 x 600 screen's centre.
       SfZoomPlane from, to;
       // The test screen's centre is (80, 60), so this places the old plane 20 pixels left of it
       // at 0.8 times its size. The new plane ends 10 pixels right and 5 down at 1.1 times.
       from.x = kW / 2 - 400 - 20;
       from.y = kH / 2 - 300;
       from.zoomX = from.zoomY = 0.8f;
       from.image = ref_ptr<IGBg>(old);
       to.x = kW / 2 - 400 + 10;
       to.y = kH / 2 - 300 + 5;
       to.zoomX = to.zoomY = 1.1f;
       to.image = ref_ptr<IGBg>(neu);
       return new SfZoomFade(&from, &to, 0);
     }},
    {"rotate", false, [](IGBg*, IGBg*) { return new SfRotateFade(0x11, 0.5f); }},
};

class GoldenFadesTest : public FadesFixture, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    FadesFixture::SetUp();
    // A fixed seed keeps the random fades the same as when the references were written.
    platform::SeedRandom(26);
    clock = ref_ptr<TestClock>(new TestClock());
    // The test clock stands in as the engine's counter, and Frame moves it forward by hand.
    GLibGetInterfaceMng()->SetObject(OBJID_IGCounter, clock.Get());
    root = ref_ptr<GLibRootJob>(new GLibRootJob());
    const SIZE screen{kW, kH};
    root->CreateDrawTarget(&screen);
    display = ref_ptr<TestDisplay>(new TestDisplay());
    display->root = root.Get();
    fader = ref_ptr<GLibSceneFader>(new GLibSceneFader(display.Get()));
  }
  void TearDown() override {
    // Everything that holds engine objects is released, and the counter is unset, before the base
    // tear-down may release the interface manager.
    fader.Reset();
    scene.Reset();
    root.Reset();
    display.Reset();
    GLibGetInterfaceMng()->SetObject(OBJID_IGCounter, nullptr);
    clock.Reset();
    FadesFixture::TearDown();
  }
  void Frame() {
    // Each frame moves the clock by exactly 16 ms before the root runs, so the times are
    // repeatable.
    clock->now += kFrameMs;
    root->RunFrame();
  }
  void Show(IGBg* picture) {
    // The previous scene sprite is taken off the root before the new one is added.
    if (scene) scene->Detach();
    scene = ref_ptr<PictureSprite>(new PictureSprite(picture));
    root->AddChild(scene.Get(), 0);
  }
  std::vector<uint32_t> Screen() {
    std::vector<uint32_t> px = Pixels(root->GetCurrentDrawTarget()->GetBg());
    // Alpha is masked off, so only colours are compared.
    for (auto& p : px) p &= 0xFFFFFF;
    return px;
  }

  ref_ptr<TestClock> clock;
  ref_ptr<GLibRootJob> root;
  ref_ptr<TestDisplay> display;
  ref_ptr<GLibSceneFader> fader;
  ref_ptr<PictureSprite> scene;
};

TEST_P(GoldenFadesTest, FramesMatchTheReference) {
  const Kind& kind = GetParam();
  ref_ptr<IGBg> old = OldPicture(kW, kH);
  ref_ptr<IGBg> neu = NewPicture(kW, kH);
  Show(old.Get());
  Frame();
  Frame();
  // Two frames let the old scene reach the screen.
  ASSERT_EQ(Screen(), Pixels(old.Get()));
  fader->Begin();
  Frame();
  Show(neu.Get());
  Frame();
  // After Begin, the fader keeps showing the frozen old frame even though the new scene is already
  // attached.
  ASSERT_EQ(Screen(), Pixels(old.Get())) << "the frozen picture stays while the scene changes";

  ref_ptr<IGFaderPlugin> plugin(kind.make(old.Get(), neu.Get()));
  fader->Start(plugin.Get(), kMs);
  // Frame 4 after the start is the transition's time 0.
  for (int i = 0; i < 4; ++i) Frame();
  std::vector<uint32_t> frames;
  int elapsed = 0;
  for (int shot : kShots) {
    while (elapsed < shot) {
      Frame();
      elapsed += kFrameMs;
    }
    ASSERT_TRUE(fader->IsRunning());
    const std::vector<uint32_t> now = Screen();
    frames.insert(frames.end(), now.begin(), now.end());
  }
  // Runs the fade out, bounded at twice its length, so a fader that never stops still ends the
  // loop.
  while (fader->IsRunning() && elapsed < 2 * kMs) {
    Frame();
    elapsed += kFrameMs;
  }
  // One more frame draws the new scene after the fader has stopped.
  Frame();
  EXPECT_EQ(Screen(), Pixels(neu.Get())) << "the new scene shows at the end";

  // The three shots are stacked one above another into a single 160 x 360 picture, made opaque.
  test_support::Picture got(kW, kH * 3);
  for (size_t i = 0; i < frames.size(); ++i) got.argb[i] = 0xFF000000u | frames[i];
  // Exact kinds match to the level; the others may be off by 2 levels on a
  // thousandth of the pixels.
  const test_support::Tolerance tolerance = kind.exact ? test_support::Tolerance{} : test_support::Tolerance{2, 1};
  EXPECT_TRUE(test_support::MatchesGolden(got, DataPath(std::string("golden_") + kind.name + ".png"), tolerance));
}

INSTANTIATE_TEST_SUITE_P(Kinds, GoldenFadesTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// The frame the scene fader shows is the plug-in's whole picture.
TEST_F(GoldenFadesTest, ScreenIsTheFullCrossFade) {
  ref_ptr<IGBg> old = OldPicture(kW, kH);
  ref_ptr<IGBg> neu = NewPicture(kW, kH);
  Show(old.Get());
  Frame();
  fader->Begin();
  Frame();
  Show(neu.Get());
  Frame();
  ref_ptr<IGFaderPlugin> plugin(new SfCrossFade(0));
  fader->Start(plugin.Get(), kMs);
  // Ten frames after the four of the start put the fade at 10 * 16 = 160 ms, the time the direct
  // fade is stepped to.
  for (int i = 0; i < 4 + 10; ++i) Frame();
  ref_ptr<SfCrossFade> direct(new SfCrossFade(0));
  direct->SetImage(kMs, old.Get());
  direct->Step(kMs, 10 * kFrameMs, neu.Get());
  ref_ptr<IGBg> expected = MakeBg(kW, kH);
  // The direct fade draws onto a black picture of the screen's size, and the screen must equal it.
  direct->Draw(expected.Get(), nullptr, neu.Get());
  std::vector<uint32_t> want = Pixels(expected.Get());
  for (auto& p : want) p &= 0xFFFFFF;
  EXPECT_EQ(Screen(), want);
}

// A page's scene fade on the real scene fader: frozen, handed over and run
// to its end; with "none" the cut comes at once.
TEST_F(GoldenFadesTest, PageFadeRunsOnTheSceneFader) {
  ref_ptr<IGBg> old = OldPicture(kW, kH);
  ref_ptr<IGBg> neu = NewPicture(kW, kH);
  ref_ptr<IGCDBNode> page = GLibNewCDBNode();
  ref_ptr<IGCDBNode> config = GLibNewCDBNode();
  // The page asks for a 320-ms wipe of the background plane.
  page->GetString("page_setting/scene_fade/type")->SetString("wipe");
  page->GetLong("page_setting/scene_fade/time")->SetValue(320);
  GLibScSceneFadeEnv env;
  env.page = page.Get();
  env.config = config.Get();
  env.sceneFader = fader.Get();
  int frames = 0;
  // Each frame the scene fade waits for is counted and run on the test clock.
  env.waitFrame = [&] {
    ++frames;
    Frame();
  };
  // The same freeze and scene change runs under the "normal" and "none" screen effects.
  for (const char* effect : {"normal", "none"}) {
    config->GetString("view/screen_effect")->SetString(effect);
    Show(old.Get());
    Frame();
    fader->Begin();
    Frame();
    Show(neu.Get());
    frames = 0;
    // Once the call has returned 0, the fader must have stopped and the screen must show the new
    // scene in both modes.
    EXPECT_EQ(GLibScSceneFade(env, GLIB_SC_PLANE_BG), 0);
    EXPECT_FALSE(fader->IsRunning()) << effect;
    EXPECT_EQ(Screen(), Pixels(neu.Get())) << effect;
    // 320 ms of 16-ms frames after the four frames of the start.
    if (std::string(effect) == "normal") {
      // 320 / 16 = 20 frames of fade come after the start's four, so there must be at least 24.
      EXPECT_GE(frames, 4 + 320 / kFrameMs) << effect;
    } else {
      // With "none" the cut needs no fade, so only a few frames pass.
      EXPECT_LE(frames, 8) << effect;
    }
  }
}

}  // namespace
