// Screen transitions run through a real application: its display, root job
// and scene fader, frame by frame.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/glib_factory.h"
#include "engine/core/tests/appshell_fixture.h"
#include "engine/display/glib_display.h"
#include "engine/display/glib_draw_target.h"
#include "engine/sprite/glib_root_job.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/sprite/glib_scene_helpers.h"
#include "engine/sprite/glib_sprite_effector.h"
#include "engine/sprite/glib_sprite_services.h"
#include "engine/surface/glib_bg.h"

namespace {

// Counts each stage the application's frame loop drives. Draw fills with a fixed value that the
// transition test looks for on both the display and the window.
class CountingFader : public IGFaderPlugin {
  GLIB_IUNKNOWN_IMPL
 public:
  uint32_t GetFlags() override { return 0x3001; }
  void SetImage(int32_t, IGBg* old) override {
    ++images;
    hadPicture = old != nullptr;
  }
  void Prepare(int32_t, IGBg*, IGBg*) override { ++prepares; }
  void Step(int32_t, int32_t elapsed, IGBg*) override { steps.push_back(elapsed); }
  void ReleaseImage() override { ++releases; }
  void Draw(IGBg* destination, const RECT* dirty, IGBg*) override {
    ++draws;
    destination->Fill(0xFF0000FFu, dirty);
  }
  int images = 0, prepares = 0, releases = 0, draws = 0;
  bool hadPicture = false;
  std::vector<int32_t> steps;
};

class SceneHelpersTest : public AppShellTest {
 protected:
  // Registers factories for the real surface, draw target, root job, effector and display classes,
  // so the application builds working objects.
  void BeforeStandIns() override {
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
    mng->RegisterFactory(CLSID_GLibDrawTarget2D, new GLibFactory<GLibDrawTarget2D>());
    mng->RegisterFactory(CLSID_GLibRootJob, new GLibFactory<GLibRootJob>());
    mng->RegisterFactory(CLSID_GLibSpriteEffector, new GLibFactory<GLibSpriteEffector>());
    mng->RegisterFactory(CLSID_GLibDisplayDx9, new GLibFactory<GLibDisplayDx9>());
  }
  // The sprite services and the fader maker are installed before Init. The application is
  // registered so the scene helpers can drive its frames. One frame runs before the display is
  // fetched, and the display must be the Dx9 class for GetScreenPixels.
  void SetUp() override {
    AppShellTest::SetUp();
    GLibInstallSpriteServices();
    GLibInstallSceneFaderMaker();
    app = ref_ptr<GLibApp>(new GLibApp());
    GLibAppInfo info;
    info.title = "T";
    app->SetAppInfo(&info);
    app->Init();
    GLibRegisterApp(app.Get());
    app->WaitFrame();
    display = dynamic_cast<GLibDisplayDx9*>(app->GetDisplay());
    ASSERT_NE(display, nullptr);
    hwnd = app->GetWindow()->GetHandle();
  }
  // The application is unregistered before Term, so no helper can reach it while it shuts down.
  void TearDown() override {
    GLibRegisterApp(nullptr);
    app->Term();
    app.Reset();
    AppShellTest::TearDown();
  }
  IGSceneFader* Fader() { return display->GetSceneFader(); }

  ref_ptr<GLibApp> app;
  GLibDisplayDx9* display = nullptr;
  HWND hwnd = 0;
};

// A frame must raise the window's present count, arrive at 800x600, and carry the same first pixel
// as the display.
TEST_F(SceneHelpersTest, FramesOfTheApplicationReachTheWindow) {
  EXPECT_EQ(display->GetRootJob(), app->GetDisplay()->GetRootJob());
  ASSERT_NE(display->GetRootJob(), nullptr);
  const int before = platform::GetHeadlessWindowInfo(hwnd).presentCount;
  app->WaitFrame();
  const platform::HeadlessWindowInfo shown = platform::GetHeadlessWindowInfo(hwnd);
  EXPECT_GT(shown.presentCount, before);
  EXPECT_EQ(shown.frameWidth, 800);
  EXPECT_EQ(shown.frameHeight, 600);
  EXPECT_EQ(shown.frame[0], display->GetScreenPixels()[0]);
}

// After GLibRunSceneFade returns, the fade has finished. The plug-in saw one picture, one Prepare
// and one release, and its last step equals the duration of 100.
TEST_F(SceneHelpersTest, FreezeThenFadeRunsThePluginToItsEnd) {
  ASSERT_NE(Fader(), nullptr);
  GLibFreezeScene();
  EXPECT_TRUE(Fader()->IsPending());
  EXPECT_TRUE(Fader()->IsRunning());

  ref_ptr<CountingFader> plugin(new CountingFader());
  GLibRunSceneFade(plugin.Get(), 100);
  EXPECT_FALSE(Fader()->IsPending());
  EXPECT_FALSE(Fader()->IsRunning());
  EXPECT_EQ(plugin->images, 1);
  EXPECT_TRUE(plugin->hadPicture);
  EXPECT_EQ(plugin->prepares, 1);
  EXPECT_GT(plugin->draws, 0);
  EXPECT_EQ(plugin->releases, 1);
  ASSERT_FALSE(plugin->steps.empty());
  EXPECT_EQ(plugin->steps.back(), 100);
}

// Five frames into a 1000 duration, the plug-in's fill is on both the display and the window. End
// then needs one frame to stop the fade.
TEST_F(SceneHelpersTest, TransitionFramesReachTheWindowAndEndCutsItShort) {
  GLibFreezeScene();
  ref_ptr<CountingFader> plugin(new CountingFader());
  Fader()->Start(plugin.Get(), 1000);
  for (int i = 0; i < 5; ++i) app->WaitFrame();
  EXPECT_EQ(display->GetScreenPixels()[0], 0xFF0000FFu);
  EXPECT_EQ(platform::GetHeadlessWindowInfo(hwnd).frame[0], 0xFF0000FFu);
  Fader()->End();
  app->WaitFrame();  // the detachment takes effect in the frame
  EXPECT_FALSE(Fader()->IsRunning());
  EXPECT_EQ(plugin->releases, 1);
  EXPECT_EQ(display->GetScreenPixels()[0], 0xFF000000u);  // the scene again
}

// GLibStartSceneFade returns with the fade still running. GLibEndSceneFade stops it without
// another WaitFrame call, before the elapsed time reaches 1000.
TEST_F(SceneHelpersTest, StartReturnsWhileTheFadeRunsAndEndStopsIt) {
  GLibFreezeScene();
  ref_ptr<CountingFader> plugin(new CountingFader());
  GLibStartSceneFade(plugin.Get(), 1000);
  EXPECT_FALSE(Fader()->IsPending());
  EXPECT_TRUE(Fader()->IsRunning());
  EXPECT_EQ(plugin->images, 1);  // two frames passed: the old picture is in
  EXPECT_EQ(plugin->releases, 0);
  GLibEndSceneFade();
  EXPECT_FALSE(Fader()->IsRunning());
  EXPECT_EQ(plugin->releases, 1);
  EXPECT_LT(plugin->steps.back(), 1000);
}

// A duration of 0 still yields one Step, with elapsed 0, before the helper returns.
TEST_F(SceneHelpersTest, ZeroDurationStillWaitsTwoFramesAndEnds) {
  GLibFreezeScene();
  ref_ptr<CountingFader> plugin(new CountingFader());
  GLibRunSceneFade(plugin.Get(), 0);
  EXPECT_FALSE(Fader()->IsRunning());
  EXPECT_EQ(plugin->steps, std::vector<int32_t>{0});
}

// With no application registered, GLibRunSceneFade returns without any frame passing and leaves
// the fader running.
TEST_F(SceneHelpersTest, WithoutARunningApplicationTheFadeDoesNotWaitForever) {
  GLibRegisterApp(nullptr);
  GLibFreezeScene();
  ref_ptr<CountingFader> plugin(new CountingFader());
  GLibRunSceneFade(plugin.Get(), 100);
  EXPECT_TRUE(Fader()->IsRunning());  // no frames passed
}

// Without a freeze first, the fade never passes the plug-in a picture and never starts.
TEST_F(SceneHelpersTest, FadeWithoutFreezeDoesNothing) {
  ref_ptr<CountingFader> plugin(new CountingFader());
  GLibRunSceneFade(plugin.Get(), 50);
  EXPECT_EQ(plugin->images, 0);
  EXPECT_FALSE(Fader()->IsRunning());
}

}  // namespace
