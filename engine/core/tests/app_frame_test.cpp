// The frame step and the main window's messages: pacing on the clock,
// closing, screen-mode commands, keys the window swallows.
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_input.h"
#include "engine/core/tests/appshell_fixture.h"

namespace {

class AppFrameTest : public AppShellTest {
 protected:
  void SetUp() override {
    AppShellTest::SetUp();
    app = ref_ptr<GLibApp>(new GLibApp());
    GLibAppInfo info;
    info.title = "T";
    info.confirmQuit = 1;
    app->SetAppInfo(&info);
    app->Init();
    hwnd = app->GetWindow()->GetHandle();
    spy = GLibMakeCallback(&AppFrameTest::Spy, this);
    app->GetWindow()->AddCallback(spy.Get());
    // The first frame does not wait (its event starts set).
    app->WaitFrame();
    start = platform::ClockMilliseconds();
  }
  void TearDown() override {
    if (app->GetWindow() != nullptr) app->GetWindow()->RemoveCallback(spy.Get());
    app->Term();
    app.Reset();
    AppShellTest::TearDown();
  }

  // Sees every message before the application's own callback.
  LRESULT Spy(HWND, uint32_t message, WPARAM wParam, LPARAM, GLibWindowCallbackInfo&) {
    seen.push_back({message, wParam});
    return 0;
  }
  bool Saw(uint32_t message, WPARAM wParam) const {
    for (const auto& m : seen) {
      if (m.first == message && m.second == wParam) return true;
    }
    return false;
  }
  bool FullScreenRequested() {
    bool full = false;
    app->GetDisplay()->GetScreenMode(nullptr, nullptr, nullptr, &full);
    return full;
  }

  ref_ptr<GLibApp> app;
  HWND hwnd = 0;
  uint32_t start = 0;
  ref_ptr<IGWindowCallback> spy;
  std::vector<std::pair<uint32_t, WPARAM>> seen;
};

TEST_F(AppFrameTest, FirstFrameDoesNotWaitThenPacesFiveOrTwentyMs) {
  EXPECT_EQ(start, 100000u);  // the first frame (in SetUp) did not wait
  std::vector<uint32_t> ends{start};
  for (int i = 0; i < 3; ++i) {
    app->WaitFrame();
    ends.push_back(platform::ClockMilliseconds());
  }
  EXPECT_EQ(ends[1] - ends[0], 5u);
  EXPECT_EQ(ends[2] - ends[1], 5u);
  EXPECT_EQ(ends[3] - ends[2], 5u);

  // Another window takes the focus: the application is inactive.
  platform::InjectFocus(hwnd, false);
  app->WaitFrame();  // takes the focus message; paces this frame at 20 ms
  EXPECT_FALSE(app->IsActive());
  const uint32_t t0 = platform::ClockMilliseconds();
  app->WaitFrame();
  const uint32_t t1 = platform::ClockMilliseconds();
  app->WaitFrame();
  EXPECT_EQ(t1 - t0, 20u);
  EXPECT_EQ(platform::ClockMilliseconds() - t1, 20u);
}

TEST_F(AppFrameTest, HoldingAltMakesTheApplicationInactiveUntil200MsAfterRelease) {
  EXPECT_TRUE(app->IsActive());
  platform::InjectKey(VK_MENU, true);
  app->WaitFrame();
  EXPECT_FALSE(app->IsActive());
  platform::InjectKey(VK_MENU, false);
  int frames = 0;
  while (!app->IsActive() && frames < 100) {
    app->WaitFrame();
    ++frames;
  }
  // Inactive frames pace at 20 ms: more than 200 ms takes 11 of them.
  EXPECT_EQ(frames, 11);
}

TEST_F(AppFrameTest, CloseAsksAndCancelKeepsRunning) {
  platform::SetHeadlessMessageBoxAnswer(platform::IDCANCEL);
  platform::InjectCloseRequest(hwnd);
  EXPECT_FALSE(FrameThrowsQuit(*app));
  ASSERT_EQ(platform::HeadlessMessageBoxes().size(), 1u);
  const auto box = platform::HeadlessMessageBoxes()[0];
  // "終了してもよろしいですか？" in CP932, captioned with the title.
  EXPECT_EQ(box.text,
            "\x8F" "I\x97\xB9\x82\xB5\x82\xC4\x82\xE0\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5\x82\xB7\x82\xA9\x81" "H");
  EXPECT_EQ(box.caption, "T");
  EXPECT_EQ(box.type, platform::MB_OKCANCEL);
  EXPECT_FALSE(app->IsQuitRequested());

  platform::SetHeadlessMessageBoxAnswer(platform::IDOK);
  platform::InjectCloseRequest(hwnd);
  EXPECT_TRUE(FrameThrowsQuit(*app));
  // The window stays until the application takes it down; every later frame throws.
  EXPECT_TRUE(platform::IsWindow(hwnd));
  EXPECT_TRUE(FrameThrowsQuit(*app));
}

TEST_F(AppFrameTest, CloseWithoutConfirmationQuitsAtOnce) {
  app->AppInfo().confirmQuit = 0;
  platform::InjectCloseRequest(hwnd);
  EXPECT_TRUE(FrameThrowsQuit(*app));
  EXPECT_TRUE(platform::HeadlessMessageBoxes().empty());
}

TEST_F(AppFrameTest, AltEnterTogglesTheScreenModeWithoutKeyMessages) {
  platform::InjectKey(VK_MENU, true);
  platform::InjectKey(VK_RETURN, true);
  platform::InjectKey(VK_RETURN, false);
  platform::InjectKey(VK_MENU, false);
  app->WaitFrame();
  EXPECT_TRUE(Saw(WM_COMMAND, (1u << 16) | GLIB_CMD_TOGGLE_SCREEN));
  EXPECT_FALSE(Saw(WM_SYSKEYDOWN, static_cast<WPARAM>(VK_RETURN)));
  EXPECT_FALSE(Saw(WM_SYSCOMMAND, SC_KEYMENU));  // Alt was not pressed alone
  EXPECT_TRUE(FullScreenRequested());
  // The display applies the request at its next update: full screen on the monitor.
  app->WaitFrame();
  EXPECT_TRUE(platform::GetHeadlessWindowInfo(hwnd).fullscreen);
  RECT r{};
  platform::GetWindowRect(hwnd, &r);
  EXPECT_EQ(r, (RECT{0, 0, 1920, 1080}));

  platform::InjectKey(VK_MENU, true);
  platform::InjectKey(VK_RETURN, true);
  platform::InjectKey(VK_RETURN, false);
  platform::InjectKey(VK_MENU, false);
  app->WaitFrame();
  EXPECT_FALSE(FullScreenRequested());
  app->WaitFrame();
  EXPECT_FALSE(platform::GetHeadlessWindowInfo(hwnd).fullscreen);
}

TEST_F(AppFrameTest, WindowMessagesOfTheApplication) {
  // F10 never reaches the default handling (no menu), other keys do.
  EXPECT_EQ(platform::SendMessage(hwnd, WM_SYSKEYUP, VK_F10, 0), 0);
  EXPECT_FALSE(Saw(WM_SYSCOMMAND, SC_KEYMENU));

  // Maximising becomes full screen.
  platform::SendMessage(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_FALSE(platform::IsZoomed(hwnd));
  app->WaitFrame();
  EXPECT_TRUE(FullScreenRequested());
  platform::SendMessage(hwnd, WM_COMMAND, GLIB_CMD_WINDOW, 0);
  EXPECT_FALSE(FullScreenRequested());
  platform::SendMessage(hwnd, WM_COMMAND, GLIB_CMD_FULL16, 0);
  int32_t bpp = 0;
  app->GetDisplay()->GetScreenMode(nullptr, nullptr, &bpp, nullptr);
  EXPECT_EQ(bpp, 16);
  platform::SendMessage(hwnd, WM_COMMAND, GLIB_CMD_WINDOW, 0);
  // A maximised size (a title-bar double-click) asks for the same full screen.
  platform::SendMessage(hwnd, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(800, 600));
  app->WaitFrame();
  EXPECT_TRUE(FullScreenRequested());
  app->GetDisplay()->GetScreenMode(nullptr, nullptr, &bpp, nullptr);
  EXPECT_EQ(bpp, 32);
  platform::SendMessage(hwnd, WM_COMMAND, GLIB_CMD_WINDOW, 0);

  // A command suspends the keyboard for the rest of the frame.
  app->GetInput()->Update(true);
  EXPECT_FALSE(app->GetInput()->IsSuspended());
  platform::SendMessage(hwnd, WM_COMMAND, 1234, 0);
  EXPECT_TRUE(app->GetInput()->IsSuspended());

  // The screen saver is refused while blocking is on.
  EXPECT_EQ(platform::SendMessage(hwnd, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1);
  EXPECT_EQ(platform::SendMessage(hwnd, WM_SYSCOMMAND, SC_MONITORPOWER, 0), 1);
  app->AppInfo().blockScreenSaver = 0;
  EXPECT_EQ(platform::SendMessage(hwnd, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
}

TEST_F(AppFrameTest, MovesWhileWindowedAreRemembered) {
  app->GetWindow()->SetPos(300, 200);
  EXPECT_EQ(app->GetWindowLeft(), 300);
  EXPECT_EQ(app->GetWindowTop(), 200);
  // In full screen the windowed position is kept.
  platform::SendMessage(hwnd, WM_COMMAND, GLIB_CMD_FULL32, 0);
  app->WaitFrame();
  ASSERT_TRUE(platform::GetHeadlessWindowInfo(hwnd).fullscreen);
  EXPECT_EQ(app->GetWindowLeft(), 300);
  EXPECT_EQ(app->GetWindowTop(), 200);
}

TEST_F(AppFrameTest, QuitMessageFromTheQueueRequestsQuit) {
  platform::PostQuitMessage(0);
  EXPECT_TRUE(FrameThrowsQuit(*app));
}

TEST_F(AppFrameTest, AFrameSlowerThanItsPeriodStillTakesTheQueue) {
  platform::AdvanceClock(50);  // the frame's timer fired long ago: its event is set
  platform::PostQuitMessage(0);
  EXPECT_TRUE(FrameThrowsQuit(*app));
}

TEST_F(AppFrameTest, DestroyedWindowRequestsQuit) {
  platform::DestroyWindow(hwnd);
  EXPECT_TRUE(app->IsQuitRequested());
}

}  // namespace
