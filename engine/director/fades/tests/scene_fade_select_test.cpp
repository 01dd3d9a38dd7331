// The page's choice of transition: duration, setting, type and parameters,
// the plane placements of "zoom", and the hand-over to the scene fader.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/director/fades/sf_block_fade.h"
#include "engine/director/fades/sf_cross_fade.h"
#include "engine/director/fades/sf_panel_fade.h"
#include "engine/director/fades/sf_raster_fade.h"
#include "engine/director/fades/sf_rotate_fade.h"
#include "engine/director/fades/sf_shading_off_fade.h"
#include "engine/director/fades/sf_wipe.h"
#include "engine/director/fades/tests/fades_test_util.h"
#include "engine/director/glib_sc_scene_fade.h"
#include "engine/storage/glib_cdb.h"

namespace {

using namespace fades_test;

// Records the transitions handed to it; each runs for `frames` frames.
class FakeSceneFader : public IGSceneFader {
  // Stands in for the real scene fader. It keeps every plugin handed to Start in order, with its
  // duration, and counts down how long the current one runs.
  GLIB_IUNKNOWN_IMPL
 public:
  HRESULT Begin() override { return S_OK; }
  void Start(IGFaderPlugin* fader, int32_t ms) override {
    starts.push_back(ref_ptr<IGFaderPlugin>(fader));
    durations.push_back(ms);
    // A positive duration keeps IsRunning true for `frames` calls to the fixture's waitFrame. With
    // frames 3 and 1000 ms, the third wait sets running to 0. A duration of 0 or less is never
    // running.
    running = ms > 0 ? frames : 0;
  }
  HRESULT End() override { return S_OK; }
  bool IsPending() override { return false; }
  bool IsRunning() override { return running > 0; }

  // The hand-over test raises this to 10, so a call that does not wait returns while the fader
  // still runs.
  int frames = 3;
  int running = 0;
  std::vector<ref_ptr<IGFaderPlugin>> starts;
  std::vector<int32_t> durations;
};

class SceneFadeSelectTest : public FadesFixture {
 protected:
  // Each test starts from fresh page, previous-page and config trees with screen_effect "normal".
  // The env gets raw pointers to them and callbacks that look into this fixture.
  void SetUp() override {
    FadesFixture::SetUp();
    page = GLibNewCDBNode();
    prev = GLibNewCDBNode();
    config = GLibNewCDBNode();
    config->GetString("view/screen_effect")->SetString("normal");
    env.page = page.Get();
    env.prevPage = prev.Get();
    env.config = config.Get();
    // Every rule path asked for is recorded, so tests can check the "pic/" prefix added to the
    // file parameter. Only "pic/rule/amap" gives the alpha map; any other path gives an empty
    // reference.
    env.loadRuleImage = [this](const char* path) {
      ruleAsked.push_back(path);
      return std::string(path) == "pic/rule/amap" ? ruleMap : ref_ptr<IGAlphaMap>();
    };
    env.loadPicture = [this](const char* path) {
      return std::string(path) == "pic/rule/lum" ? rulePicture : ref_ptr<IGBg>();
    };
    // The colour tells which plane gave a picture: CG number n is red n, BG number n is green n.
    // Number 0 gives no picture.
    env.loadCgImage = [](int32_t no) { return no == 0 ? ref_ptr<IGBg>() : MakeBg(4, 3, Rgb(uint32_t(no), 0, 0)); };
    env.loadBgImage = [](int32_t no) { return no == 0 ? ref_ptr<IGBg>() : MakeBg(4, 3, Rgb(0, uint32_t(no), 0)); };
    // Stands for one shown frame. It counts frames and ticks the fake fader down, so a waiting
    // hand-over can see IsRunning turn false.
    env.waitFrame = [this] {
      ++frames;
      if (fader->running > 0) --fader->running;
    };
    // The callbacks read fader, ruleMap and rulePicture only when called, so setting them after
    // the lambdas is enough.
    fader = ref_ptr<FakeSceneFader>(new FakeSceneFader());
    env.sceneFader = fader.Get();
    ruleMap = ref_ptr<IGAlphaMap>(new GLibAlphaMap());
    ruleMap->Create(4, 4);
    rulePicture = MakeBg(4, 4, 0xFFFFFF);
  }
  void TearDown() override {
    // The env is cleared before the nodes its raw pointers and callbacks refer to are released.
    env = GLibScSceneFadeEnv();
    page.Reset();
    prev.Reset();
    config.Reset();
    fader.Reset();
    ruleMap.Reset();
    rulePicture.Reset();
    FadesFixture::TearDown();
  }
  // Writes string data on the current page, e.g. Param("trans", " +3") sets
  // page_setting/scene_fade/param/trans.
  void Key(const char* key, const char* value) {
    page->GetString((std::string("page_setting/scene_fade/") + key).c_str())->SetString(value);
  }
  void Param(const char* key, const char* value) { Key((std::string("param/") + key).c_str(), value); }
  // Stores a number instead of a string. This is used for time and nonwait, and to show that a
  // number at a string key is ignored.
  void Long(const char* key, int32_t value) {
    page->GetLong((std::string("page_setting/scene_fade/") + key).c_str())->SetValue(value);
  }
  template <class T>
  T* Choose(int mask, GLibScSceneFadeChoice* out = nullptr) {
    // A fader of the wrong type fails the EXPECT below and returns null, and the caller's ASSERT
    // then stops the test.
    GLibScSceneFadeChoice c = GLibScChooseSceneFade(env, mask);
    if (out != nullptr) *out = c;
    T* typed = dynamic_cast<T*>(c.fader.Get());
    // Holds the chosen fader so the returned raw pointer stays usable after c is destroyed. The
    // next Choose replaces it.
    kept = c.fader;
    EXPECT_NE(typed, nullptr);
    return typed;
  }

  ref_ptr<IGCDBNode> page, prev, config;
  ref_ptr<FakeSceneFader> fader;
  ref_ptr<IGAlphaMap> ruleMap;
  ref_ptr<IGBg> rulePicture;
  ref_ptr<IGFaderPlugin> kept;
  std::vector<std::string> ruleAsked;
  GLibScSceneFadeEnv env;
  int frames = 0;
};

TEST_F(SceneFadeSelectTest, DurationFromThePageTheChangeAndTheSetting) {
  struct Case {
    const char* type;
    int time;
    const char* effect;
    int mask;
    int ms;
  };
  // Read off the table: mask 0x1 defaults to 1000 ms and 0x4 to 400. Under "high", a wipe of 900
  // gives 450 and a time of 600 gives 300. A time of 1 gives 700 for the default type but 0 for a
  // wipe.
  const Case cases[] = {
      {"", 0, "normal", 0x1, 1000}, {"", 0, "normal", 0x4, 400},   {"", 0, "normal", 0x8, 1000},
      {"", 0, "normal", 0x6, 1000}, {"wipe", 900, "high", 0x1, 450}, {"", 600, "high", 0x1, 300},
      {"", 1, "high", 0x1, 700},    {"wipe", 1, "high", 0x1, 0},    {"panel", 0, "high", 0x4, 200},
  };
  for (const Case& c : cases) {
    // A new page per case, so no key carries over; env.page holds a raw pointer and must follow
    // it.
    page = GLibNewCDBNode();
    env.page = page.Get();
    if (*c.type != 0) Key("type", c.type);
    if (c.time != 0) Long("time", c.time);
    config->GetString("view/screen_effect")->SetString(c.effect);
    const GLibScSceneFadeChoice choice = GLibScChooseSceneFade(env, c.mask);
    EXPECT_EQ(choice.ms, c.ms) << c.type << " " << c.time << " " << c.effect;
    EXPECT_TRUE(choice.wait);
  }
}

TEST_F(SceneFadeSelectTest, UnknownTypesGiveTheSmoothCrossFade) {
  // Matching is exact and case-sensitive: "Cross", "CROSS" and "fade" fall back to the curve-4
  // cross fade like an empty type.
  for (const char* type : {"", "Cross", "CROSS", "fade"}) {
    page = GLibNewCDBNode();
    env.page = page.Get();
    if (*type != 0) Key("type", type);
    auto* fade = Choose<SfCrossFade>(1);
    ASSERT_NE(fade, nullptr) << type;
    EXPECT_EQ(fade->GetCurve(), 4) << type;
    EXPECT_EQ(fade->GetSourceRule(), nullptr);
  }
}

TEST_F(SceneFadeSelectTest, CrossReadsItsCurveAndRule) {
  Key("type", "cross");
  auto* plain = Choose<SfCrossFade>(1);
  EXPECT_EQ(plain->GetCurve(), 1);
  // A leading space and plus sign still parse, giving curve 3.
  Param("trans", " +3");
  EXPECT_EQ(Choose<SfCrossFade>(1)->GetCurve(), 3);

  Param("file", "rule/amap");
  // A negative range means reversed, with its size as the edge width: -16 gives width 16.
  Param("range", "-16");
  auto* rule = Choose<SfCrossFade>(1);
  EXPECT_EQ(rule->GetSourceRule(), ruleMap.Get());
  EXPECT_EQ(rule->GetEdgeWidth(), 16);
  EXPECT_TRUE(rule->IsReversed());
  EXPECT_EQ(rule->GetCurve(), 3);
  EXPECT_EQ(ruleAsked.back(), "pic/rule/amap");
  for (const char* range : {"0", "256", "-512", "abc"}) {
    Param("range", range);
    EXPECT_EQ(Choose<SfCrossFade>(1)->GetEdgeWidth(), 1) << range;
  }

  // A picture's luminance serves as the rule.
  Param("file", "rule/lum");
  // 300 is kept as 300 & 0xFF = 44, not reversed, while 256 in the loop above gives 1.
  Param("range", "300");
  auto* lum = Choose<SfCrossFade>(1);
  ASSERT_NE(lum->GetSourceRule(), nullptr);
  // White through weights 306, 600 and 117 over 1024: 1023 * 255 >> 10 = 254, not 255.
  EXPECT_EQ(lum->GetSourceRule()->GetBits()[0], (306 * 255 + 600 * 255 + 117 * 255) >> 10);
  EXPECT_EQ(lum->GetEdgeWidth(), 300 & 0xFF);
  EXPECT_FALSE(lum->IsReversed());

  // A rule that does not exist gives the smooth fade for the page's time.
  Param("file", "rule/missing");
  // The rule file does not exist, yet the page's time of 1234 ms is kept for the smooth fade.
  Long("time", 1234);
  GLibScSceneFadeChoice choice;
  auto* fallback = Choose<SfCrossFade>(1, &choice);
  EXPECT_EQ(fallback->GetCurve(), 4);
  EXPECT_EQ(fallback->GetSourceRule(), nullptr);
  EXPECT_EQ(choice.ms, 1234);
}

TEST_F(SceneFadeSelectTest, ShadeoffModeByFirstLetter) {
  Key("type", "shadeoff");
  EXPECT_EQ(Choose<SfShadingOffFade>(1)->GetMode(), 0);
  const struct {
    const char* type;
    int mode;
  } cases[] = {{"normal", 0}, {"Normal", 0}, {"R", 1}, {"reverse", 1}, {"", 2}, {"cross", 2}};
  // The mode comes from the first letter of param/type, in either case: n gives 0, r gives 1,
  // anything else (empty too) gives 2. With no param at all, the mode is 0.
  for (const auto& c : cases) {
    Param("type", c.type);
    EXPECT_EQ(Choose<SfShadingOffFade>(1)->GetMode(), c.mode) << c.type;
  }
  // Only string data count: a number stored there gives the default.
  page->GetLong("page_setting/scene_fade/param/type")->SetValue(1);
  EXPECT_EQ(Choose<SfShadingOffFade>(1)->GetMode(), 0);
}

TEST_F(SceneFadeSelectTest, RotateFlagsAndTurns) {
  // The cases below read as bits: zoom n 0x10, p 0x20, both 0x30; rotate n 0x1, P 0x2, b 0x3;
  // reverce t 0x4. So the default 0x11 is zoom n with rotate n.
  Key("type", "rotate");
  auto* defaults = Choose<SfRotateFade>(1);
  EXPECT_EQ(defaults->GetFlags2(), 0x11);
  EXPECT_FLOAT_EQ(defaults->GetTurns(), 0.5f);
  const struct {
    const char* zoom;
    const char* rotate;
    const char* reverce;
    const char* round;
    int flags;
    float turns;
  } cases[] = {
      {"p", "n", "f", "90", 0x21, 0.25f},
      {"both", "P", "True", "720", 0x36, 2.0f},
      {"", "x", "", "", 0x0, 0.5f},
      {"N", "b", "t", " 45.5", 0x13 | 0x4, 45.5f / 360},
  };
  // round is in degrees over 360: "90" gives 0.25 and "720" gives 2.0. Empty keeps 0.5.
  for (const auto& c : cases) {
    Param("zoom", c.zoom);
    Param("rotate", c.rotate);
    Param("reverce", c.reverce);
    Param("round", c.round);
    auto* fade = Choose<SfRotateFade>(1);
    EXPECT_EQ(fade->GetFlags2(), c.flags) << c.zoom << c.rotate << c.reverce;
    EXPECT_FLOAT_EQ(fade->GetTurns(), c.turns) << c.round;
  }
}

TEST_F(SceneFadeSelectTest, OtherTypesTakeTheirParameters) {
  Key("type", "panel");
  Param("type", "5");
  EXPECT_EQ(Choose<SfPanelFade>(1)->GetPattern(), 5);
  Key("type", "wipe");
  Param("dir", "Both_V2");
  EXPECT_EQ(Choose<SfWipe>(1)->GetMode(), SfWipe::kBothV2);
  Key("type", "raster");
  EXPECT_NE(Choose<SfRasterFade>(1), nullptr);

  Key("type", "block");
  // Block parameters: dir down, 100-pixel blocks, and a block time of 0.25 of the whole.
  Param("dir", "down");
  Param("size", "100");
  Param("time_ratio", "0.25");
  auto* block = Choose<SfBlockFade>(1);
  EXPECT_EQ(block->GetDirection(), SfBlockFade::kDown);
  ref_ptr<IGBg> old = MakeBg(300, 200);
  block->SetImage(1000, old.Get());
  // Columns and block time are checked only after SetImage and Prepare. Then 300 / 100 gives 3
  // columns and 1000 * 0.25 gives 250.
  block->Prepare(1000, old.Get(), nullptr);
  EXPECT_EQ(block->GetColumns(), 3);
  EXPECT_EQ(block->GetBlockDuration(), 250);
  // A size stored as a number is not a string: the default 10 holds.
  page->GetLong("page_setting/scene_fade/param/size")->SetValue(100);
  // The numeric size is ignored, so the default 10 gives 300 / 10 = 30 columns.
  auto* fallback = Choose<SfBlockFade>(1);
  fallback->SetImage(1000, old.Get());
  fallback->Prepare(1000, old.Get(), nullptr);
  EXPECT_EQ(fallback->GetColumns(), 30);
}

TEST_F(SceneFadeSelectTest, ZoomPlanesComeFromBothPages) {
  // Writes a plane's number, its pos x and y, and the same zoom for both axes. Zoom 4096 reads as
  // 1.0, so 8192 gives 2.0.
  auto plane = [](IGCDBNode* tree, const char* kind, int no, int x, int y, int zoom) {
    tree->GetLong((std::string("plane/") + kind + "/no").c_str())->SetValue(no);
    IGCDBDataLongArray* pos = tree->GetLongArray((std::string("plane/") + kind + "/plane_info/pos").c_str());
    pos->SetValue(x, 0);
    pos->SetValue(y, 1);
    IGCDBDataLongArray* z = tree->GetLongArray((std::string("plane/") + kind + "/plane_info/zoom").c_str());
    z->SetValue(zoom, 0);
    z->SetValue(zoom, 1);
  };
  // The same CG on both pages, moved: no from picture, so it fades in from black.
  plane(prev.Get(), "cg", 7, -100, 20, 8192);
  // The to picture is CG 7 (red 7) although the page also holds BG 3.
  plane(page.Get(), "cg", 7, 50, 0, 4096);
  plane(page.Get(), "bg", 3, 0, 0, 4096);
  SfZoomPlane from, to;
  GLibScMakeZoomPlanes(env, &from, &to);
  EXPECT_EQ(from.x, -100);
  EXPECT_EQ(from.y, 20);
  EXPECT_FLOAT_EQ(from.zoomX, 2.0f);
  EXPECT_FALSE(from.image);
  EXPECT_EQ(to.x, 50);
  ASSERT_TRUE(to.image);
  EXPECT_EQ(to.image->GetBits()[0] & 0xFFFFFF, Rgb(7, 0, 0));

  Key("type", "zoom");
  // At 500 ms of 1000, red 7 over black shows at about half, so the channel lands near 3.
  auto* zoom = Choose<SfZoomFade>(1);
  ref_ptr<IGBg> screen = MakeBg(800, 600);
  ref_ptr<IGBg> target = MakeBg(800, 600, Rgb(50, 50, 50));
  zoom->Step(1000, 500, screen.Get());
  zoom->Draw(target.Get(), nullptr, screen.Get());
  const uint32_t mid = target->GetLines()[300][400] & 0xFFFFFF;
  EXPECT_NEAR(Channel(mid, 2), 3, 1) << "the CG of red 7 at half strength over black";
  EXPECT_EQ(mid & 0xFFFF, 0u);

  // The background stays and no CG shows: no from picture either.
  prev = GLibNewCDBNode();
  // The same BG number on both pages, only moved: no from picture, and the to picture is BG 3
  // (green 3).
  page = GLibNewCDBNode();
  env.prevPage = prev.Get();
  env.page = page.Get();
  plane(prev.Get(), "bg", 3, 0, 0, 4096);
  plane(page.Get(), "bg", 3, 10, 0, 4096);
  GLibScMakeZoomPlanes(env, &from, &to);
  EXPECT_FALSE(from.image);
  ASSERT_TRUE(to.image);
  EXPECT_EQ(to.image->GetBits()[0] & 0xFFFFFF, Rgb(0, 3, 0));
  // A new background: the old one is the from picture, with its placement.
  plane(page.Get(), "bg", 4, 10, 0, 4096);
  // The BG number changes from 3 to 4, so old BG 3 becomes the from picture.
  GLibScMakeZoomPlanes(env, &from, &to);
  ASSERT_TRUE(from.image);
  EXPECT_EQ(from.image->GetBits()[0] & 0xFFFFFF, Rgb(0, 3, 0));

  // Without a previous page: the default placement and no picture.
  env.prevPage = nullptr;
  // With no previous page, from takes x 0 and zoom 1.0, while to still comes from the page (x 10).
  GLibScMakeZoomPlanes(env, &from, &to);
  EXPECT_FALSE(from.image);
  EXPECT_EQ(from.x, 0);
  EXPECT_FLOAT_EQ(from.zoomX, 1.0f);
  EXPECT_EQ(to.x, 10);

  // Placements at the 32-bit ends are held to the director's ranges: one
  // picture side from the centre, 16 times either way.
  env.prevPage = prev.Get();
  // Positions clamp to ±16384. Zoom clamps to ±16.0, which is ±65536 in the 4096-per-1.0 units.
  plane(prev.Get(), "bg", 3, INT32_MAX, INT32_MIN, INT32_MIN);
  plane(page.Get(), "bg", 4, INT32_MIN, INT32_MAX, INT32_MAX);
  GLibScMakeZoomPlanes(env, &from, &to);
  EXPECT_EQ(from.x, 16384);
  EXPECT_EQ(from.y, -16384);
  EXPECT_FLOAT_EQ(from.zoomY, -16.0f);
  EXPECT_EQ(to.x, -16384);
  EXPECT_FLOAT_EQ(to.zoomX, 16.0f);
}

TEST_F(SceneFadeSelectTest, HandOverWaitsOrReturnsAfterItsFrames) {
  // Waiting: until the scene fader has finished.
  Key("type", "wipe");
  // Returns 0 after one 1000 ms wipe. With frames 3, running reaches 0 only on the third wait, and
  // at least four frames pass in all.
  EXPECT_EQ(GLibScSceneFade(env, 1), 0);
  ASSERT_EQ(fader->starts.size(), 1u);
  EXPECT_NE(dynamic_cast<SfWipe*>(fader->starts[0].Get()), nullptr);
  EXPECT_EQ(fader->durations[0], 1000);
  EXPECT_EQ(fader->running, 0);
  EXPECT_GE(frames, 4);

  // Not waiting: two frames, five for a shading-off.
  fader->frames = 10;
  // With 10 frames to run, a hand-over that does not wait returns after its own count (2 frames,
  // or 5 for shadeoff) while the fader still runs.
  for (const char* type : {"wipe", "shadeoff"}) {
    Key("type", type);
    Long("nonwait", 1);
    frames = 0;
    GLibScSceneFade(env, 1);
    EXPECT_EQ(frames, std::string(type) == "shadeoff" ? 5 : 2) << type;
    EXPECT_GT(fader->running, 0) << "still running";
  }
}

TEST_F(SceneFadeSelectTest, NoEffectsCutsAtOnceWhateverTheType) {
  // With effects off, every type starts two transitions. The first is a cut: a curve-4 cross fade
  // of 0 ms.
  config->GetString("view/screen_effect")->SetString("none");
  for (const char* type : {"block", "cross", "zoom"}) {
    fader->starts.clear();
    fader->durations.clear();
    Key("type", type);
    GLibScSceneFade(env, 1);
    ASSERT_EQ(fader->starts.size(), 2u) << type;
    auto* cut = dynamic_cast<SfCrossFade*>(fader->starts[0].Get());
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->GetCurve(), 4);
    EXPECT_EQ(fader->durations[0], 0);
  }
}

}  // namespace
