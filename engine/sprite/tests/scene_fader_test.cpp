// The scene fader over a real root job: freezing, the frame-by-frame driving
// of a fader plug-in, and ending a transition.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_counter.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/sprite/tests/sprite_test_util.h"
#include "tests/support/headless.h"

namespace {

using namespace sprite_test;

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;

using TestClock = test_support::TestCounter;
using TestDisplay = test_support::FrameDisplay;

// A sprite that fills what it covers with one colour.
class ColourSprite : public GLibSprite {
 public:
  // Sized to the 64x32 draw target made in SetUp, so the sprite covers the first pixel that
  // Screen() and the recorder read.
  ColourSprite(uint32_t c, int w, int h) : colour(c) {
    SetFlags(GLIB_JOB_DRAWN | GLIB_JOB_DRAWS);
    SetSize(w, h);
  }
  // Fills only the dirty rectangle it is handed, so a frame with nothing dirty leaves the surface
  // unchanged.
  void Draw(IGBg* surface, const DrawState*, const RECT* dirty) override {
    surface->FillRect(colour, 255, dirty, nullptr, 0);
  }
  uint32_t colour;
};

// Records each call with the frame it came in; draws green.
class RecordingFader : public IGFaderPlugin {
  GLIB_IUNKNOWN_IMPL
 public:
  uint32_t GetFlags() override { return 0x3001; }
  // Keeps the colour of the frozen picture's first pixel; 1 matches none of the test colours and
  // so marks a null picture.
  void SetImage(int32_t, IGBg* old) override {
    log.push_back("SetImage@" + std::to_string(*frame));
    oldColour = old != nullptr ? old->GetBits()[0] & 0xFFFFFF : 1;
  }
  // Records the first-pixel colour of both the frozen picture and the layer below, so the test can
  // tell which scene lay below when the plug-in was prepared.
  void Prepare(int32_t, IGBg* old, IGBg* below) override {
    log.push_back("Prepare@" + std::to_string(*frame));
    preparedOld = old != nullptr ? old->GetBits()[0] & 0xFFFFFF : 1;
    preparedBelow = below != nullptr ? below->GetBits()[0] & 0xFFFFFF : 1;
  }
  // Fails the test if elapsed ever passes the duration, and keeps every elapsed value in order for
  // the test to compare with the clock.
  void Step(int32_t duration, int32_t elapsed, IGBg*) override {
    EXPECT_LE(elapsed, duration);
    steps.push_back(elapsed);
  }
  void ReleaseImage() override { log.push_back("ReleaseImage@" + std::to_string(*frame)); }
  void Draw(IGBg* destination, const RECT* dirty, IGBg*) override {
    destination->FillRect(kGreen, 255, dirty, nullptr, 0);
  }

  // Must point at the fixture's counter before the fader calls the plug-in, because each logging
  // method dereferences it.
  const int* frame = nullptr;
  std::vector<std::string> log;
  std::vector<int32_t> steps;
  uint32_t oldColour = 0;
  uint32_t preparedOld = 0;
  uint32_t preparedBelow = 0;
};

class SceneFaderTest : public EngineFixture {
 protected:
  // The effector factory and the test clock are installed before any frame runs, so timed steps
  // read clock->now. The two frames at the end let the red scene be drawn before any test freezes
  // it.
  void SetUp() override {
    EngineFixture::SetUp();
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->RegisterFactory(CLSID_GLibSpriteEffector, new GLibFactory<GLibSpriteEffector>());
    clock = ref_ptr<TestClock>(new TestClock());
    mng->SetObject(OBJID_IGCounter, clock.Get());
    root = ref_ptr<GLibRootJob>(new GLibRootJob());
    const SIZE screen{64, 32};
    root->CreateDrawTarget(&screen);
    display = ref_ptr<TestDisplay>(new TestDisplay());
    display->root = root.Get();
    fader = ref_ptr<GLibSceneFader>(new GLibSceneFader(display.Get()));
    recorder = ref_ptr<RecordingFader>(new RecordingFader());
    recorder->frame = &frame;
    oldScene = ref_ptr<ColourSprite>(new ColourSprite(kRed, 64, 32));
    root->AddChild(oldScene.Get(), 0);
    Frame();
    Frame();
  }
  // The counter registration is cleared before the clock reference is dropped.
  void TearDown() override {
    fader.Reset();
    recorder.Reset();
    oldScene.Reset();
    newScene.Reset();
    root.Reset();
    display.Reset();
    GLibGetInterfaceMng()->SetObject(OBJID_IGCounter, nullptr);
    clock.Reset();
    EngineFixture::TearDown();
  }
  // The count rises before the frame runs, so every plug-in call made during the frame logs the
  // new number.
  void Frame() {
    ++frame;
    root->RunFrame();
  }
  // The colour the display would present now.
  uint32_t Screen() { return root->GetCurrentDrawTarget()->GetBg()->GetBits()[0] & 0xFFFFFF; }
  // Replaces the red scene with a blue one at the same child index, so the layer below the fader
  // changes colour.
  void SwapScene() {
    oldScene->Detach();
    newScene = ref_ptr<ColourSprite>(new ColourSprite(kBlue, 64, 32));
    root->AddChild(newScene.Get(), 0);
  }

  int frame = 0;
  ref_ptr<TestClock> clock;
  ref_ptr<GLibRootJob> root;
  ref_ptr<TestDisplay> display;
  ref_ptr<GLibSceneFader> fader;
  ref_ptr<RecordingFader> recorder;
  ref_ptr<ColourSprite> oldScene;
  ref_ptr<ColourSprite> newScene;
};

// Begin freezes the current picture. Three frames and a scene swap later, the screen must still
// show red.
TEST_F(SceneFaderTest, FreezeThenRunsTheFaderToItsEnd) {
  EXPECT_EQ(fader->Begin(), S_OK);
  EXPECT_TRUE(fader->IsPending());
  for (int i = 0; i < 3; ++i) Frame();
  SwapScene();
  Frame();
  EXPECT_EQ(Screen(), kRed) << "the frozen picture stays while the scene changes";

  fader->Start(recorder.Get(), 600);
  EXPECT_FALSE(fader->IsPending());
  // Restarting the count at 0 makes the logged frame numbers count from Start.
  frame = 0;
  std::vector<uint32_t> shown;
  // Each pass advances the clock by 100 before the frame. The cap of 30 ends the loop even if the
  // fader never stops.
  while (fader->IsRunning() && frame < 30) {
    clock->now += 100;
    Frame();
    shown.push_back(Screen());
  }
  EXPECT_EQ(recorder->log, (std::vector<std::string>{"SetImage@1", "Prepare@3", "ReleaseImage@11"}));
  EXPECT_EQ(recorder->oldColour, kRed);
  EXPECT_EQ(recorder->preparedOld, kRed);
  EXPECT_EQ(recorder->preparedBelow, kBlue) << "the new scene is drawn below again by frame 3";
  // Steps from frame 2; the time counts from frame 4 and ends at 600 in frame 10,
  // whose detachment the tree carries out in frame 11.
  EXPECT_EQ(recorder->steps, (std::vector<int32_t>{100, 0, 0, 100, 200, 300, 400, 500, 600}));
  // The first two frames still show the frozen red, and green appears once the plug-in draws.
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[0], kRed);
  EXPECT_EQ(shown[1], kRed);
  EXPECT_EQ(shown[2], kGreen) << "the fader draws from frame 3";
  EXPECT_FALSE(fader->IsRunning());
  // One more frame after the fader stops lets the root layer draw the blue scene again.
  Frame();
  EXPECT_EQ(Screen(), kBlue) << "the root layer is shown again";
}

// With a duration of 0, the one Step call reports elapsed 0, and the frame that carries out the
// detachment adds no further step.
TEST_F(SceneFaderTest, ZeroDurationEndsInTheSecondFrame) {
  fader->Begin();
  Frame();
  fader->Start(recorder.Get(), 0);
  frame = 0;
  Frame();
  Frame();  // elapsed 0 reaches the duration
  EXPECT_EQ(recorder->steps, (std::vector<int32_t>{0}));
  Frame();  // the detachment takes effect
  EXPECT_FALSE(fader->IsRunning());
  EXPECT_EQ(recorder->steps, (std::vector<int32_t>{0}));
}

// A second Begin while the effector is attached returns 1 and keeps the same effector and the
// pending state.
TEST_F(SceneFaderTest, BeginIsIgnoredWhileAttachedAndNeedsARootJob) {
  ASSERT_EQ(fader->Begin(), S_OK);
  GLibSpriteEffector* first = fader->GetEffector();
  Frame();
  EXPECT_EQ(fader->Begin(), 1);
  EXPECT_EQ(fader->GetEffector(), first);
  EXPECT_TRUE(fader->IsPending());

  // A display without a root job: Begin succeeds but nothing is frozen, and Start and End have
  // nothing to act on.
  TestDisplay bare;
  GLibSceneFader orphan(&bare);
  EXPECT_EQ(orphan.Begin(), S_OK);
  EXPECT_FALSE(orphan.IsPending());
  EXPECT_EQ(orphan.GetEffector(), nullptr);
  orphan.Start(recorder.Get(), 100);  // nothing to drive
  EXPECT_FALSE(orphan.IsRunning());
  EXPECT_EQ(orphan.End(), S_OK);
}

// A 10000 duration keeps the fader running until End. The next frame must stop it, disable the
// effector and end the log with ReleaseImage.
TEST_F(SceneFaderTest, EndCutsTheTransitionShort) {
  fader->Begin();
  Frame();
  fader->Start(recorder.Get(), 10000);
  Frame();
  Frame();
  ASSERT_TRUE(fader->IsRunning());
  fader->End();
  Frame();
  EXPECT_FALSE(fader->IsRunning());
  EXPECT_FALSE(fader->GetEffector()->IsEnabled());
  ASSERT_FALSE(recorder->log.empty());
  EXPECT_EQ(recorder->log.back().rfind("ReleaseImage", 0), 0u);

  // A later freeze makes a fresh effector.
  GLibSpriteEffector* old = fader->GetEffector();
  EXPECT_EQ(fader->Begin(), S_OK);
  EXPECT_NE(fader->GetEffector(), old);
}

}  // namespace
