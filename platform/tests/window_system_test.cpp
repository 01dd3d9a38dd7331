// The window service on the headless backend: key state, system keys,
// accelerators, capture, focus and the paced wait.
#include <gtest/gtest.h>
#include <signal.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/headless/headless_window.h"
#include "platform/message_box.h"
#include "platform/native_dialog.h"
#include "platform/debug_output.h"
#include "platform/window.h"
#include "platform/window_messages.h"

namespace {

std::vector<MSG> g_seen;

LRESULT RecordingProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back(MSG{hwnd, message, wParam, lParam, 0, {0, 0}});
  return platform::DefWindowProc(hwnd, message, wParam, lParam);
}

class WindowSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetVirtualClock(true);
    platform::ResetWindowSystem();
    platform::ResetHeadlessWindowDriver();
    g_seen.clear();
    WNDCLASSEXA wc{};
    wc.lpszClassName = "Rec";
    wc.lpfnWndProc = &RecordingProc;
    ASSERT_TRUE(platform::RegisterWindowClass(wc));
    EXPECT_FALSE(platform::RegisterWindowClass(wc));  // one class per name
    hwnd = platform::CreateWindowEx(0, "Rec", "w", WS_VISIBLE | WS_CAPTION, 10, 20, 206, 125, 0, 0, 0);
    ASSERT_NE(hwnd, 0u);
    Drain();
    g_seen.clear();
  }
  void TearDown() override {
    platform::ResetWindowSystem();
    platform::SetVirtualClock(false);
  }
  void Drain() {
    MSG m{};
    while (platform::PeekMessage(&m, platform::PM_REMOVE)) platform::DispatchMessage(&m);
  }
  int Count(uint32_t message, WPARAM wParam) {
    int n = 0;
    for (const MSG& m : g_seen) n += (m.message == message && m.wParam == wParam) ? 1 : 0;
    return n;
  }
  HWND hwnd = 0;
};

TEST_F(WindowSystemTest, CreationGeometryAndFocus) {
  RECT r{};
  platform::GetClientRect(hwnd, &r);
  EXPECT_EQ(r, (RECT{0, 0, 200, 100}));
  POINT p{0, 0};
  platform::ClientToScreen(hwnd, &p);
  EXPECT_EQ(p, (POINT{13, 42}));
  EXPECT_EQ(platform::GetForegroundWindow(), hwnd);
  EXPECT_EQ(platform::GetSystemMetrics(platform::SM_CXVIRTUALSCREEN), 1920);
  platform::SetHeadlessScreens({RECT{-1280, 0, 0, 1024}, RECT{0, 0, 1920, 1080}});
  EXPECT_EQ(platform::GetSystemMetrics(platform::SM_XVIRTUALSCREEN), -1280);
  EXPECT_EQ(platform::GetSystemMetrics(platform::SM_CXVIRTUALSCREEN), 3200);
  EXPECT_EQ(platform::GetSystemMetrics(platform::SM_CYVIRTUALSCREEN), 1080);
}

TEST_F(WindowSystemTest, AsyncKeyStateRemembersAPressUntilRead) {
  platform::InjectKey('A', true);
  platform::InjectKey('A', false);
  EXPECT_EQ(platform::GetAsyncKeyState('A'), 0x1);
  EXPECT_EQ(platform::GetAsyncKeyState('A'), 0);
  platform::InjectKey('A', true);
  EXPECT_EQ(static_cast<uint16_t>(platform::GetAsyncKeyState('A')), 0x8001);
  EXPECT_EQ(static_cast<uint16_t>(platform::GetAsyncKeyState('A')), 0x8000);
  // Losing the focus forgets held keys (their releases go elsewhere).
  platform::InjectFocus(hwnd, false);
  EXPECT_EQ(platform::GetAsyncKeyState('A'), 0);
}

TEST_F(WindowSystemTest, TheApplicationIsActiveWhileAnyOfItsWindowsHasTheKeyboard) {
  const HWND second = platform::CreateWindowEx(0, "Rec", "v", WS_CAPTION, 0, 0, 50, 50, 0, 0, 0);
  ASSERT_NE(second, 0u);
  Drain();
  g_seen.clear();
  auto activations = [] {
    std::vector<std::pair<HWND, WPARAM>> out;
    for (const MSG& m : g_seen) {
      if (m.message == WM_ACTIVATEAPP) out.emplace_back(m.hwnd, m.wParam);
    }
    g_seen.clear();
    return out;
  };
  using Seen = std::vector<std::pair<HWND, WPARAM>>;
  // Between the program's own windows the application stays active.
  platform::InjectFocus(second, true);
  platform::InjectFocus(hwnd, true);
  Drain();
  EXPECT_EQ(activations(), Seen{});
  EXPECT_TRUE(platform::IsApplicationActive());
  // Losing the keyboard to nobody of ours (headless: no other windows) is
  // another program's turn: every window hears it, once.
  platform::InjectFocus(hwnd, false);
  platform::InjectApplicationActive(false);
  Drain();
  EXPECT_EQ(activations(), (Seen{{hwnd, 0}, {second, 0}}));
  platform::InjectFocus(second, true);
  Drain();
  EXPECT_EQ(activations(), (Seen{{hwnd, 1}, {second, 1}}));
}

TEST_F(WindowSystemTest, AltAloneAsksForTheMenuButAltWithAKeyDoesNot) {
  platform::InjectKey(0x12, true);
  platform::InjectKey(0x12, false);
  Drain();
  EXPECT_EQ(Count(WM_SYSKEYDOWN, 0x12), 1);
  EXPECT_EQ(Count(WM_SYSCOMMAND, SC_KEYMENU), 1);

  g_seen.clear();
  platform::InjectKey(0x12, true);
  platform::InjectKey('X', true);
  platform::InjectKey('X', false);
  platform::InjectKey(0x12, false);
  Drain();
  EXPECT_EQ(Count(WM_SYSKEYDOWN, 'X'), 1);
  EXPECT_EQ(Count(WM_SYSCOMMAND, SC_KEYMENU), 0);
  // F10 is a system key too.
  platform::InjectKey(0x79, true);
  platform::InjectKey(0x79, false);
  Drain();
  EXPECT_EQ(Count(WM_SYSKEYDOWN, 0x79), 1);
  EXPECT_EQ(Count(WM_SYSCOMMAND, SC_KEYMENU), 1);
}

TEST_F(WindowSystemTest, AcceleratorTurnsTheKeyIntoACommand) {
  const ACCEL entry{FVIRTKEY | FALT, 0x0D, 10004};
  const HACCEL table = platform::CreateAcceleratorTable(&entry, 1);
  EXPECT_EQ(platform::CopyAcceleratorTable(table, nullptr, 0), 1);
  platform::InjectKey(0x0D, true);  // Enter alone: no match
  platform::InjectKey(0x12, true);
  platform::InjectKey(0x0D, true);
  MSG m{};
  int translated = 0;
  while (platform::PeekMessage(&m, platform::PM_REMOVE)) {
    if (platform::TranslateAccelerator(hwnd, table, &m)) {
      ++translated;
    } else {
      platform::DispatchMessage(&m);
    }
  }
  EXPECT_EQ(translated, 1);
  EXPECT_EQ(Count(WM_COMMAND, (1u << 16) | 10004), 1);
  EXPECT_EQ(Count(WM_KEYDOWN, 0x0D), 1);
  EXPECT_EQ(Count(WM_SYSKEYDOWN, 0x0D), 0);
  EXPECT_TRUE(platform::DestroyAcceleratorTable(table));
}

// Alt held before the window had the keyboard (or its press dropped by the
// display server): the display still tells it with the Return that follows,
// and Alt+Enter is a command. A modifier seen going down is not pressed again.
TEST_F(WindowSystemTest, AModifierHeldAsAKeyComesGoesDownFirst) {
  const ACCEL entry{FVIRTKEY | FALT, 0x0D, 10004};
  const HACCEL table = platform::CreateAcceleratorTable(&entry, 1);
  auto pump = [&] {
    MSG m{};
    while (platform::PeekMessage(&m, platform::PM_REMOVE)) {
      if (!platform::TranslateAccelerator(hwnd, table, &m)) platform::DispatchMessage(&m);
    }
  };
  platform::InjectHeldModifiers(0x0D, true, false, false);
  platform::InjectKey(0x0D, true);
  pump();
  EXPECT_EQ(Count(WM_SYSKEYDOWN, 0x12), 1);
  EXPECT_EQ(Count(WM_COMMAND, (1u << 16) | 10004), 1);

  platform::InjectKey(0x0D, false);
  platform::InjectKey(0x12, false);
  platform::InjectKey(0x12, true);
  pump();
  g_seen.clear();
  platform::InjectHeldModifiers(0x0D, true, false, false);
  platform::InjectKey(0x0D, true);
  pump();
  EXPECT_EQ(Count(WM_SYSKEYDOWN, 0x12), 0);
  EXPECT_EQ(Count(WM_COMMAND, (1u << 16) | 10004), 1);
  EXPECT_TRUE(platform::DestroyAcceleratorTable(table));
}

TEST_F(WindowSystemTest, CaptureChangeIsSentToTheLoser) {
  platform::SetCapture(hwnd);
  platform::SetCapture(hwnd);  // the same window: nothing changes hands
  EXPECT_EQ(Count(WM_CAPTURECHANGED, 0), 0);
  platform::ReleaseCapture();
  EXPECT_EQ(Count(WM_CAPTURECHANGED, 0), 1);
  EXPECT_EQ(platform::GetCapture(), 0u);
}

// Modal loops (a disabled window under a sheet, a dialog, a message box)
// take the capture, as the system's cancel mode does, so that a press held in
// the window ends there.
TEST_F(WindowSystemTest, ModalLoopsTakeTheCapture) {
  const std::vector<std::function<void()>> loops = {
      [this] {
        platform::EnableWindowInput(hwnd, false);
        platform::EnableWindowInput(hwnd, true);
      },
      [this] {
        platform::DialogDesc desc;
        desc.title = "d";
        const HWND dialog = platform::CreateDialog(hwnd, desc, [](HWND, const platform::DialogEvent&) { return false; });
        EXPECT_NE(dialog, 0u);
        EXPECT_TRUE(platform::DestroyDialog(dialog));
      },
      [this] {
        platform::ShowMessageBox(hwnd, "text", "caption", platform::MB_OK);
      },
  };
  for (size_t i = 0; i < loops.size(); ++i) {
    SCOPED_TRACE(i);
    platform::InjectMouseButton(hwnd, 0, true, 5, 5);
    platform::SetCapture(hwnd);
    g_seen.clear();
    loops[i]();
    EXPECT_EQ(platform::GetCapture(), 0u);
    EXPECT_EQ(Count(WM_CAPTURECHANGED, 0), 1);
    EXPECT_EQ(platform::GetAsyncKeyState(0x01) & 0x8000, 0);  // the button counts as up
    Drain();
  }
}

// However large a window is asked to be, it fits the work area of the
// monitor it is on.
TEST_F(WindowSystemTest, WindowsNeverOutgrowTheWorkArea) {
  platform::SetHeadlessScreens({RECT{-1280, 0, 0, 1024}, RECT{0, 0, 1280, 800}});
  platform::SetWindowPos(hwnd, 0, 0, 0, 1280 + 400, 800 + 300, SWP_NOMOVE | SWP_NOZORDER);
  RECT outer{};
  platform::GetWindowRect(hwnd, &outer);
  EXPECT_EQ(outer, (RECT{10, 20, 10 + 1280, 20 + 800}));
  platform::SetWindowPos(hwnd, 0, -1200, 0, 1000, 2000, SWP_NOZORDER);
  platform::GetWindowRect(hwnd, &outer);
  EXPECT_EQ(outer, (RECT{-1200, 0, -200, 1024}));
  platform::SetHeadlessScreens({RECT{0, 0, 1920, 1080}});
}

TEST_F(WindowSystemTest, WaitReturnsForTheTimerOrForInput) {
  platform::Event ev(false, false);
  const uint32_t t0 = platform::ClockMilliseconds();
  ASSERT_NE(platform::SetOneShotTimer(7, &ev), 0u);
  EXPECT_EQ(platform::MsgWaitForEvent(&ev, 20000), platform::WAIT_OBJECT_0);
  EXPECT_EQ(platform::ClockMilliseconds() - t0, 7u);
  EXPECT_FALSE(ev.IsSet());  // auto-reset by the wait

  platform::SetOneShotTimer(7, &ev);
  platform::PostMessage(hwnd, WM_USER, 0, 0);
  EXPECT_EQ(platform::MsgWaitForEvent(&ev, 20000), platform::WAIT_OBJECT_0 + 1);
  Drain();
  EXPECT_EQ(platform::MsgWaitForEvent(&ev, 3), platform::WAIT_TIMEOUT);
  EXPECT_EQ(platform::MsgWaitForEvent(&ev, 20000), platform::WAIT_OBJECT_0);

  // A frame slower than its timer finds the event already set: the waiting
  // message still comes first, or it would never be pumped.
  ev.Set();
  platform::PostMessage(hwnd, WM_USER, 0, 0);
  EXPECT_EQ(platform::MsgWaitForEvent(&ev, 20000), platform::WAIT_OBJECT_0 + 1);
  Drain();
  EXPECT_EQ(platform::MsgWaitForEvent(&ev, 20000), platform::WAIT_OBJECT_0);
  platform::CancelTimersFor(&ev);
}

TEST_F(WindowSystemTest, CloseRequestGoesThroughTheSystemCommand) {
  platform::InjectCloseRequest(hwnd);
  Drain();
  EXPECT_EQ(Count(WM_SYSCOMMAND, SC_CLOSE), 1);
  EXPECT_EQ(Count(WM_CLOSE, 0), 1);
  EXPECT_FALSE(platform::IsWindow(hwnd));  // the default closing destroys it
  EXPECT_EQ(Count(WM_DESTROY, 0), 1);
}

// A termination signal only counts; the next look at the queue turns the
// first into WM_QUIT. Those after it, of any kind, are noted and change
// nothing: the handler stays, so a second one cannot end the quit early.
TEST_F(WindowSystemTest, TerminationSignalQuitsThroughTheQueueOnce) {
  platform::QuitOnTerminationSignal();
  platform::SetDebugOutputRecording(true);
  ASSERT_EQ(std::raise(SIGTERM), 0);
  MSG m{};
  ASSERT_TRUE(platform::PeekMessage(&m, platform::PM_REMOVE));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_FALSE(platform::PeekMessage(&m, platform::PM_REMOVE));
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    ASSERT_EQ(std::raise(signal), 0) << signal;
    EXPECT_FALSE(platform::PeekMessage(&m, platform::PM_REMOVE)) << signal;
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_DFL) << signal;
  }
  const std::string said = platform::TakeRecordedDebugOutput();
  platform::SetDebugOutputRecording(false);
  EXPECT_NE(said.find("termination signal ignored"), std::string::npos) << said;
  // A new run quits by a signal again.
  platform::QuitOnTerminationSignal();
  ASSERT_EQ(std::raise(SIGINT), 0);
  ASSERT_TRUE(platform::PeekMessage(&m, platform::PM_REMOVE));
  EXPECT_EQ(m.message, WM_QUIT);
}

// A box's own loop serves at once what cannot wait for it to end: due
// timers and changes of activation reach the windows (the application's hook
// runs after the latter); other messages wait for the message loop. A quit,
// queued or begun by a signal, ends the loop and stays for the message loop;
// once a signal has begun it, every later loop ends at once.
TEST_F(WindowSystemTest, ModalLoopServesWhatCannotWaitAndEndsOnAQuit) {
  platform::QuitOnTerminationSignal();
  int hooked = 0;
  platform::SetModalHook([&hooked] { ++hooked; });
  ASSERT_NE(platform::SetTimer(hwnd, 5, 10), 0u);
  platform::PostMessage(hwnd, WM_USER, 0, 0);
  platform::InjectApplicationActive(false);
  platform::AdvanceClock(10);
  EXPECT_TRUE(platform::ServeModalLoop());
  EXPECT_EQ(Count(WM_TIMER, 5), 1);
  EXPECT_EQ(Count(WM_ACTIVATEAPP, 0), 1);
  EXPECT_EQ(hooked, 1);
  EXPECT_TRUE(platform::ServeModalLoop());
  EXPECT_EQ(hooked, 1);  // no change, no hook
  EXPECT_EQ(Count(WM_USER, 0), 0);

  platform::PostQuitMessage(0);
  EXPECT_FALSE(platform::ServeModalLoop());
  MSG m{};
  ASSERT_TRUE(platform::PeekMessage(&m, platform::PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<uint32_t>(WM_USER));
  ASSERT_TRUE(platform::PeekMessage(&m, platform::PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<uint32_t>(WM_QUIT));
  EXPECT_TRUE(platform::ServeModalLoop());

  ASSERT_EQ(std::raise(SIGHUP), 0);
  EXPECT_FALSE(platform::ServeModalLoop());
  ASSERT_TRUE(platform::PeekMessage(&m, platform::PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<uint32_t>(WM_QUIT));
  EXPECT_FALSE(platform::ServeModalLoop());
  platform::SetModalHook(nullptr);
  platform::QuitOnTerminationSignal();
}

}  // namespace

namespace {

// WM_SETICON keeps a big and a small icon apart and answers the one it
// replaces; only pictures the program carries are icons.
TEST_F(WindowSystemTest, IconsComeFromTheProgramAndAreSetBySize) {
  const std::vector<uint32_t> big(32 * 32, 0xFF336699u), small(16 * 16, 0xFFFFCC00u);
  EXPECT_FALSE(platform::RegisterIconResource(7001, 0, 16, small.data()));
  EXPECT_FALSE(platform::RegisterIconResource(7001, 16, 16, nullptr));
  ASSERT_TRUE(platform::RegisterIconResource(7001, 32, 32, big.data()));
  ASSERT_TRUE(platform::RegisterIconResource(7002, 16, 16, small.data()));
  const HICON bigIcon = platform::LoadIcon(7001), smallIcon = platform::LoadIcon(7002);
  EXPECT_EQ(platform::LoadIcon(7001), bigIcon);
  EXPECT_EQ(platform::LoadIcon(7999), 0u);
  ASSERT_NE(platform::GetIconPicture(bigIcon), nullptr);
  EXPECT_EQ(platform::GetIconPicture(bigIcon)->width, 32);
  EXPECT_EQ(platform::GetIconPicture(smallIcon)->argb.front(), 0xFFFFCC00u);

  EXPECT_EQ(platform::SendMessage(hwnd, WM_SETICON, platform::ICON_BIG, bigIcon), 0);
  EXPECT_EQ(platform::SendMessage(hwnd, WM_SETICON, platform::ICON_SMALL, smallIcon), 0);
  EXPECT_EQ(platform::GetWindowIcon(hwnd, true), bigIcon);
  EXPECT_EQ(platform::GetWindowIcon(hwnd, false), smallIcon);
  // The same icon for both sizes, as the engine's window sets it; an unknown
  // handle clears the slot.
  EXPECT_EQ(platform::SendMessage(hwnd, WM_SETICON, platform::ICON_SMALL, bigIcon), static_cast<LRESULT>(smallIcon));
  EXPECT_EQ(platform::GetWindowIcon(hwnd, false), bigIcon);
  platform::SendMessage(hwnd, WM_SETICON, platform::ICON_BIG, 12345);
  EXPECT_EQ(platform::GetWindowIcon(hwnd, true), 0u);
}

}  // namespace
