// The menu bar manager: the band along the top edge, the show and hide
// delays, popups and a resting cursor that keep the bar, keyboard suspend.
#include "engine/core/glib_counter.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_input.h"
#include "engine/core/tests/menubar_fixture.h"
#include "platform/window.h"

namespace {

class MenubarMngTest : public MenubarTest {
 protected:
  void SetUp() override {
    MenubarTest::SetUp();
    app = ref_ptr<GLibApp>(new GLibApp());
    app->Init();
    window = app->GetWindow();
    hwnd = window->GetHandle();
    app->WaitFrame();
    bar = new GLibMenubar();
    bar->CallAttach(window);
    bar->AddItem(nullptr, "File\\Open", 1, 0x0A, spy.Callback().Get(), 0);
    manager = ref_ptr<GLibMenubarMng>(new GLibMenubarMng());
    manager->SetDelays(200, 400);  // the game's delays
    window->SetMenubar(bar, manager.Get());
    origin = POINT{0, 0};
    platform::ClientToScreen(hwnd, &origin);
    now = 500000;
  }
  void TearDown() override {
    app->Term();
    app.Reset();
    manager.Reset();
    MenubarTest::TearDown();
  }

  // The cursor at a point given in the client coordinates of the window
  // without its bar.
  void PlaceCursor(int32_t x, int32_t y) { platform::SetCursorPos(origin.x + x, origin.y + y); }
  // Advances the engine clock and runs the manager's frame.
  void Step(int32_t ms, GLibMenubarMng* m = nullptr) {
    now += static_cast<uint32_t>(ms);
    platform::SetClockTime(now);
    app->GetCounter()->Update();
    app->GetInput()->Update(true);  // a new frame clears the suspension
    (m != nullptr ? m : manager.Get())->Update();
  }
  bool Suspended() { return app->GetInput()->IsSuspended(); }

  ref_ptr<GLibApp> app;
  IGWindow* window = nullptr;
  HWND hwnd = 0;
  GLibMenubar* bar = nullptr;
  ref_ptr<GLibMenubarMng> manager;
  CommandSpy spy;
  POINT origin{0, 0};
  uint32_t now = 0;
};

TEST_F(MenubarMngTest, TheBandAndTheStrictShowDelay) {
  EXPECT_EQ(GLibIfSingleton<GLibMenubarMng>::Get(OBJID_GLibMenubarMng), manager.Get());
  struct Case {
    int32_t x, y;
    bool inside;
  };
  // The client area is 800 wide: the band reaches 40 px beyond the sides,
  // 40 px above the top and 20 px below it.
  const Case cases[] = {
      {400, 0, true},    {400, 19, true},   {400, -40, true}, {-40, 10, true},   {839, 10, true},
      {400, 20, false},  {400, -41, false}, {-41, 10, false}, {840, 10, false},  {400, 300, false},
  };
  for (const Case& c : cases) {
    bar->SetVisible(false);
    ref_ptr<GLibMenubarMng> fresh(new GLibMenubarMng());
    fresh->SetDelays(200, 400);
    PlaceCursor(c.x, c.y);
    Step(0, fresh.Get());
    EXPECT_EQ(Suspended(), c.inside) << c.x << "," << c.y;  // also before the bar shows
    Step(200, fresh.Get());
    EXPECT_FALSE(bar->IsVisible()) << c.x << "," << c.y;  // equal to the delay: not yet
    Step(1, fresh.Get());
    EXPECT_EQ(bar->IsVisible(), c.inside) << c.x << "," << c.y;
    EXPECT_EQ(Suspended(), c.inside) << c.x << "," << c.y;
  }
}

TEST_F(MenubarMngTest, LeavingAndComingBackWithinTheHideDelayKeepsTheBar) {
  PlaceCursor(400, 10);
  Step(0);
  Step(201);
  ASSERT_TRUE(bar->IsVisible());
  // The band stays where it was on the screen although the client area
  // moved down by the bar: over the caption still counts.
  PlaceCursor(400, -35);
  Step(1000);
  EXPECT_TRUE(bar->IsVisible());

  PlaceCursor(400, 300);
  Step(10);   // the crossing restarts the timer
  Step(400);  // equal to the hide delay: stays
  EXPECT_TRUE(bar->IsVisible());
  PlaceCursor(400, 10);
  Step(10);
  Step(300);
  EXPECT_TRUE(bar->IsVisible());
  PlaceCursor(400, 20);  // the first line below the band
  Step(1);
  Step(401);
  EXPECT_FALSE(bar->IsVisible());
  EXPECT_FALSE(Suspended());
}

TEST_F(MenubarMngTest, AnOpenPopupKeepsTheBarWhereverTheCursorIs) {
  PlaceCursor(400, 10);
  Step(0);
  Step(201);
  ASSERT_TRUE(bar->IsVisible());
  ASSERT_TRUE(platform::HeadlessMenuOpen(hwnd, 0));
  PlaceCursor(700, 500);
  Step(1);
  Step(5000);
  EXPECT_TRUE(bar->IsVisible());
  EXPECT_TRUE(Suspended());
  platform::HeadlessMenuCancel(hwnd);
  Step(1);
  Step(401);
  EXPECT_FALSE(bar->IsVisible());
}

TEST_F(MenubarMngTest, ACursorRestingWhereTheBarAppearedKeepsIt) {
  // Shown by other means (the keyboard menu) with the cursor mid-window.
  PlaceCursor(400, 300);
  bar->SetVisible(true);
  Step(0);
  Step(1000);
  EXPECT_TRUE(bar->IsVisible());
  EXPECT_TRUE(Suspended());
  PlaceCursor(400, 250);  // straight up still counts
  Step(1000);
  EXPECT_TRUE(bar->IsVisible());
  PlaceCursor(401, 250);
  Step(1);
  Step(401);
  EXPECT_FALSE(bar->IsVisible());
}

TEST_F(MenubarMngTest, WithoutAMenuBarNothingHappens) {
  window->SetMenubar(nullptr, manager.Get());
  bar = nullptr;
  PlaceCursor(400, 10);
  Step(0);
  Step(1000);
  EXPECT_FALSE(Suspended());
  EXPECT_EQ(platform::GetMenu(hwnd), 0u);
}

}  // namespace
