// Mouse: frame button bits under capture rules, wheel, screen mapping,
// cursor moves (direct and eased) and the cursor auto-hide.
#include <string>
#include <vector>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_app_services.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_job.h"
#include "engine/core/glib_mouse.h"
#include "engine/core/tests/appshell_fixture.h"

namespace {

class MouseTest : public AppShellTest {
 protected:
  void SetUp() override {
    AppShellTest::SetUp();
    clock = ref_ptr<IGCounter>(new GLibCounter());
    clock->Reset(0);
    GLibIfSingleton<IGCounter>::Publish(OBJID_IGCounter, clock.Get());
    clock->Update();
    window = ref_ptr<IGWindow>(new GLibWindow());
    // Client area at (100, 50), 800 x 600.
    platform::SetHeadlessFrameInsets(RECT{0, 0, 0, 0});
    window->Create("t", GLIB_MAIN_WINDOW_STYLE, 100, 50, 800, 600, 0, 0, 0, "MouseTestClass");
    hwnd = window->GetHandle();
    mouse = ref_ptr<GLibMouse>(new GLibMouse(window.Get()));
  }
  void TearDown() override {
    mouse.Reset();
    window->Destroy();
    window.Reset();
    clock.Reset();
    AppShellTest::TearDown();
  }

  void Frame(uint32_t ms = 16) {
    MSG msg{};
    while (platform::PeekMessage(&msg, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
    platform::AdvanceClock(ms);
    clock->Update();
    mouse->Update(true);
  }
  void Button(int index, bool down) { platform::InjectMouseButton(hwnd, index, down, 5, 5); }
  POINT Cursor() {
    POINT p{};
    platform::GetCursorPos(&p);
    return p;
  }

  ref_ptr<IGCounter> clock;
  ref_ptr<IGWindow> window;
  HWND hwnd = 0;
  ref_ptr<GLibMouse> mouse;
};

TEST_F(MouseTest, ButtonBitsPerFrame) {
  Button(0, true);
  Button(0, false);
  Frame();
  EXPECT_EQ(mouse->GetButtonState(0), 0x3u);  // down and up, not held
  Frame();
  EXPECT_EQ(mouse->GetButtonState(0), 0u);

  Button(0, true);
  Frame();
  EXPECT_EQ(mouse->GetButtonState(0), 0x9u);
  Frame();
  EXPECT_EQ(mouse->GetButtonState(0), 0x8u);
  Button(0, false);
  Frame();
  EXPECT_EQ(mouse->GetButtonState(0), 0x2u);
  EXPECT_EQ(platform::GetCapture(), 0u);

  EXPECT_EQ(mouse->GetButtonState(3), 0u);
}

// Press and release orders within one frame: the frame bits the mouse
// reports, and what the pressed-and-released widgets read of them (a click
// shorter than a frame reads as a slow one, over two frames).
TEST_F(MouseTest, OrdersWithinOneFrameAsReportedAndAsWidgetsReadThem) {
  struct Row {
    bool heldBefore;
    const char* events;  // D down, U up, in this order within the frame
    uint32_t frame, next;            // the mouse's bits
    uint32_t readFrame, readNext;    // GLibPressReader's
  };
  const Row rows[] = {
      {false, "", 0x0, 0x0, 0x0, 0x0},
      {false, "D", 0x9, 0x8, 0x9, 0x8},
      {false, "DU", 0x3, 0x0, 0x9, 0x2},   // a tap
      {false, "DUD", 0xB, 0x8, 0xB, 0x8},  // a tap, then held
      {false, "DUDU", 0x3, 0x0, 0x9, 0x2}, // two taps are one click
      {true, "U", 0x2, 0x0, 0x2, 0x0},
      {true, "UD", 0xB, 0x8, 0xB, 0x8},
      {true, "UDU", 0x3, 0x0, 0x9, 0x2},
      {true, "D", 0x10, 0x0, 0x10, 0x0},   // a down without the up: the capture is gone
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.heldBefore ? "held, " : "up, ") + row.events);
    GLibPressReader reader;
    if (row.heldBefore) {
      Button(0, true);
      Frame();
      reader.Read(mouse.Get());
    }
    for (const char* e = row.events; *e != 0; ++e) Button(0, *e == 'D');
    Frame();
    EXPECT_EQ(mouse->GetButtonState(0), row.frame);
    EXPECT_EQ(reader.Read(mouse.Get()), row.readFrame);
    Frame();
    EXPECT_EQ(mouse->GetButtonState(0), row.next);
    EXPECT_EQ(reader.Read(mouse.Get()), row.readNext);
    // Nothing stays down for the next row.
    if (row.next & GLIB_MOUSE_HELD) Button(0, false);
    Frame();
    Frame();
  }
}

// A hand that presses and moves on before the frame reads it (a busy
// machine): the frame reads the press, and the release, where they happened;
// the pointer's own place comes in the frame after.
TEST_F(MouseTest, AButtonIsReadWhereItChangedHoweverLateTheFrame) {
  struct Row {
    const char* events;  // D down, U up, M move on, at A, B, C in turn
    std::vector<POINT> frames;  // GetPos in the frames that follow
  };
  const POINT a{5, 5}, b{200, 200}, c{400, 300};  // client
  const Row rows[] = {
      {"DUM", {a, a, b}},     // a tap, then away: the release is read at A too
      {"DM", {a, b}},         // pressed, then dragged away
      {"DMUM", {a, b, c}},    // dragged to B, released there, away to C
      {"M", {b, b}},          // no button: the pointer as it is
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.events);
    platform::InjectMouseMove(hwnd, 5, 5);
    Frame();
    GLibPressReader reader;
    POINT at = a;
    const POINT next[] = {b, c};
    int moves = 0;
    for (const char* e = row.events; *e != 0; ++e) {
      if (*e == 'M') {
        at = next[moves++];
        platform::InjectMouseMove(hwnd, at.x, at.y);
      } else {
        platform::InjectMouseButton(hwnd, 0, *e == 'D', at.x, at.y);
      }
    }
    for (size_t i = 0; i < row.frames.size(); ++i) {
      Frame();
      reader.Read(mouse.Get());
      EXPECT_EQ(mouse->GetPos()->x, row.frames[i].x) << "frame " << i;
      EXPECT_EQ(mouse->GetPos()->y, row.frames[i].y) << "frame " << i;
    }
    platform::InjectMouseButton(hwnd, 0, false, at.x, at.y);
    Frame();
    Frame();
  }
}

TEST_F(MouseTest, ReleasingOneOfTwoHeldButtonsLosesTheOtherToTheCapture) {
  Button(0, true);
  Button(1, true);
  Frame();
  EXPECT_EQ(platform::GetCapture(), hwnd);
  Button(0, false);
  Frame();
  EXPECT_EQ(mouse->GetButtonState(0), 0x2u);
  EXPECT_EQ(mouse->GetButtonState(1), 0x10u);
  Button(1, false);  // finds it up already
  Frame();
  EXPECT_EQ(mouse->GetButtonState(1), 0u);
}

TEST_F(MouseTest, WheelSumsTheFrameAndLockHidesButtonsUntilTheNextUpdate) {
  platform::InjectMouseWheel(hwnd, 120, 5, 5);
  platform::InjectMouseWheel(hwnd, 120, 5, 5);
  platform::InjectMouseWheel(hwnd, -120, 5, 5);
  Button(2, true);
  Frame();
  EXPECT_EQ(mouse->GetWheel(), 120);
  EXPECT_EQ(mouse->GetButtonState(2), 0x9u);
  mouse->LockButtons();
  EXPECT_EQ(mouse->GetButtonState(2), 0u);
  Frame();
  EXPECT_EQ(mouse->GetWheel(), 0);
  EXPECT_EQ(mouse->GetButtonState(2), 0x8u);
}

TEST_F(MouseTest, ScreenMappingWorksBothWays) {
  const RECT client{80, 0, 720, 480};
  const RECT logical{0, 0, 800, 600};
  mouse->SetScreenMapping(&client, &logical);
  platform::InjectMouseMove(hwnd, 400, 240);
  Frame();
  EXPECT_EQ(*mouse->GetPos(), (POINT{400, 300}));

  platform::InjectMouseMove(hwnd, 10, 10);
  Frame();
  Frame();  // no movement in this frame
  mouse->SetPos(400, 300, false);
  EXPECT_EQ(Cursor(), (POINT{100 + 400, 50 + 240}));
  EXPECT_FALSE(mouse->HasMoved());  // a move of ours is no movement

  mouse->ClearScreenMapping();
  EXPECT_EQ(*mouse->GetPos(), (POINT{400, 240}));
}

// However late the frame comes, a hand that moved away and back between two
// reads has moved (the focus follows it): only a standing pointer, or one our
// own warp put where it is, has not.
TEST_F(MouseTest, AMoveAwayAndBackBetweenTwoFramesIsAMove) {
  platform::InjectMouseMove(hwnd, 10, 10);
  Frame();
  Frame();
  ASSERT_FALSE(mouse->HasMoved());
  platform::InjectMouseMove(hwnd, 16, 14);
  platform::InjectMouseMove(hwnd, 10, 10);
  platform::InjectMouseButton(hwnd, 0, true, 10, 10);
  platform::InjectMouseButton(hwnd, 0, false, 10, 10);
  Frame();
  EXPECT_TRUE(mouse->HasMoved());
  EXPECT_EQ(mouse->GetButtonState(0), 0x3u);
  Frame();
  EXPECT_FALSE(mouse->HasMoved());
  // A motion report at the pointer's own place is no move.
  platform::InjectMouseMove(hwnd, 10, 10);
  Frame();
  EXPECT_FALSE(mouse->HasMoved());
}

// A window of ours went, or the window has the pointer back: a pointer at
// rest reads as moved once, so what lies under it gets the focus.
TEST_F(MouseTest, NewsOfAPointerAtRestIsAMoveOnce) {
  platform::InjectMouseMove(hwnd, 10, 10);
  Frame();
  Frame();
  ASSERT_FALSE(mouse->HasMoved());
  platform::InjectPointerNews();
  platform::InjectPointerNews();
  Frame();
  EXPECT_TRUE(mouse->HasMoved());
  EXPECT_EQ(Cursor().x, 110);
  Frame();
  EXPECT_FALSE(mouse->HasMoved());
}

TEST_F(MouseTest, SetPosIsIgnoredWhenItCannotOrShouldNotMove) {
  platform::InjectMouseMove(hwnd, 10, 10);
  Frame();
  ASSERT_TRUE(mouse->HasMoved());
  mouse->SetPos(200, 200, false);  // the user moved in this frame: that wins
  EXPECT_EQ(Cursor(), (POINT{110, 60}));
  Frame();
  mouse->SetPos(800, 10, false);  // outside the client area
  mouse->SetPos(10, -1, false);
  EXPECT_EQ(Cursor(), (POINT{110, 60}));
  // Off every screen: the client area reaches past the right edge.
  platform::SetHeadlessScreens({RECT{0, 0, 640, 480}});
  mouse->SetPos(700, 10, false);
  EXPECT_EQ(Cursor(), (POINT{110, 60}));
}

TEST_F(MouseTest, SmoothMoveEasesOver200Ms) {
  platform::InjectMouseMove(hwnd, 0, 50);  // screen (100, 100)
  Frame();
  Frame();
  mouse->SetPos(200, 50, true);  // screen (300, 100)
  EXPECT_EQ(mouse->GetPos()->x, 200);  // the target at once
  Frame(100);
  EXPECT_EQ(Cursor(), (POINT{250, 100}));
  Frame(100);
  EXPECT_EQ(Cursor(), (POINT{300, 100}));

  // The user moving the mouse during a move ends it where the user put it.
  mouse->SetPos(0, 50, true);
  Frame(50);
  platform::InjectMouseMove(hwnd, 500, 300);
  Frame(50);
  Frame(50);
  EXPECT_EQ(Cursor(), (POINT{600, 350}));
  EXPECT_EQ(*mouse->GetPos(), (POINT{500, 300}));
}

TEST_F(MouseTest, CursorBlinksOnceThenHidesAfterTheDelay) {
  GLibJob* mng = mouse->GetCursorManager();
  ASSERT_NE(mng, nullptr);
  mng->OnAttach();
  struct Step {
    int32_t at;  // ms after the delay ran out
    bool shown;
  } steps[] = {{0, true}, {1, true}, {149, true}, {150, false}, {299, false},
               {300, true}, {449, true}, {450, false}, {2000, false}};
  int32_t now = 0;
  for (const Step& s : steps) {
    Frame(static_cast<uint32_t>(5000 + s.at - now));
    now = 5000 + s.at;
    mng->Update();
    EXPECT_EQ(mouse->IsCursorShown(), s.shown) << s.at;
    EXPECT_EQ(platform::ShowCursor(true) - 1 >= 0, s.shown);  // the display counter agrees
    platform::ShowCursor(false);
  }
  // A movement shows it again in the same update.
  platform::InjectMouseMove(hwnd, 3, 3);
  Frame();
  mng->Update();
  EXPECT_TRUE(mouse->IsCursorShown());

  // Delay 0: shown and never hidden.
  mouse->SetCursorHideDelay(0);
  Frame(60000);
  mng->Update();
  EXPECT_TRUE(mouse->IsCursorShown());
}

TEST_F(MouseTest, CursorManagerHangsUnderThePublishedRootJobAndOutlivesTheMouse) {
  ref_ptr<GLibJob> root(new GLibJob());
  GLibGetInterfaceMng()->SetObject(OBJID_GLibRootJob, root.Get());
  ref_ptr<GLibMouse> other(new GLibMouse(window.Get()));
  ref_ptr<GLibJob> mng(other->GetCursorManager());
  EXPECT_EQ(mng->GetParent(), root.Get());
  other.Reset();
  mng->Update();  // a manager left in the tree no longer reaches its mouse
  GLibGetInterfaceMng()->SetObject(OBJID_GLibRootJob, nullptr);
}

TEST_F(MouseTest, DetachedMouseIsNoLongerCalledByTheWindow) {
  mouse->Attach(nullptr);
  Button(0, true);
  Frame();
  EXPECT_EQ(mouse->GetButtonState(0), 0u);
  EXPECT_EQ(*mouse->GetPos(), (POINT{0, 0}));  // no window: (0, 0)
  // A mouse that is gone leaves the window working.
  mouse->Attach(window.Get());
  mouse.Reset();
  Button(0, false);
  MSG msg{};
  while (platform::PeekMessage(&msg, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
}

}  // namespace
