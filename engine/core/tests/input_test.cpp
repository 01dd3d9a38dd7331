// Keyboard input: logical keys polled per frame from the key state and the
// mouse, with auto-repeat, focus rules and suspension.
#include <vector>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_mouse.h"
#include "engine/core/tests/appshell_fixture.h"

namespace {

class InputTest : public AppShellTest {
 protected:
  void SetUp() override {
    AppShellTest::SetUp();
    clock = ref_ptr<IGCounter>(new GLibCounter());
    clock->Reset(1000);  // keys are read once the clock is 200 ms past the last inactive time
    GLibIfSingleton<IGCounter>::Publish(OBJID_IGCounter, clock.Get());
    window = ref_ptr<IGWindow>(new GLibWindow());
    window->Create("t", GLIB_MAIN_WINDOW_STYLE, 0, 0, 800, 600, 0, 0, 0, "InputTestClass");
    mouse = ref_ptr<IGMouse>(new GLibMouse(window.Get()));
    GLibGetInterfaceMng()->SetObject(OBJID_IGMouse, mouse.Get());
    input = ref_ptr<IGInput>(new GLibInput());
    clock->Update();
  }
  void TearDown() override {
    input.Reset();
    mouse.Reset();
    window->Destroy();
    window.Reset();
    clock.Reset();
    AppShellTest::TearDown();
  }

  // One frame step of ms: clock, mouse, keyboard, after the queued messages.
  void Frame(uint32_t ms, bool active = true) {
    MSG msg{};
    while (platform::PeekMessage(&msg, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
    platform::AdvanceClock(ms);
    clock->Update();
    mouse->Update(active);
    input->Update(active);
  }

  ref_ptr<IGCounter> clock;
  ref_ptr<IGWindow> window;
  ref_ptr<IGMouse> mouse;
  ref_ptr<IGInput> input;
};

TEST_F(InputTest, HeldKeyRepeatsAfterTheDelayAndThenAtTheInterval) {
  platform::InjectKey(VK_UP, true);
  Frame(16);
  EXPECT_EQ(input->GetKeyState(GLIB_KEY_UP), 0x111);
  EXPECT_EQ(input->GetKeyState(VK_UP), 0x111);
  EXPECT_TRUE(input->IsAnyKeyPressed());
  std::vector<int32_t> ticks;
  for (int32_t held = 16; held <= 900; held += 16) {
    Frame(16);
    const int32_t state = input->GetKeyState(GLIB_KEY_UP);
    ASSERT_TRUE(state == 0x100 || state == 0x110) << state;
    EXPECT_EQ(input->GetKeyState(VK_UP), state);
    if (state == 0x110) ticks.push_back(input->GetKeyHoldTime(GLIB_KEY_UP));
  }
  EXPECT_EQ(ticks, (std::vector<int32_t>{416, 560, 704, 864}));
  platform::InjectKey(VK_UP, false);
  Frame(16);
  EXPECT_EQ(input->GetKeyState(GLIB_KEY_UP), 0x2);
  EXPECT_GT(input->GetKeyHoldTime(GLIB_KEY_UP), 900);  // still known in the frame of the release
  Frame(16);
  EXPECT_EQ(input->GetKeyState(GLIB_KEY_UP), 0);
  EXPECT_EQ(input->GetKeyHoldTime(GLIB_KEY_UP), 0);
}

TEST_F(InputTest, KeyWithoutRepeatOnlyHolds) {
  input->SetKeyRepeat(GLIB_KEY_DECIDE, 0);
  platform::InjectKey(VK_RETURN, true);
  Frame(16);
  for (int i = 0; i < 60; ++i) {
    Frame(16);
    ASSERT_EQ(input->GetKeyState(GLIB_KEY_DECIDE), 0x100);
  }
  // A zero interval cannot stall the repeat arithmetic.
  input->SetRepeatTiming(0, 0);
  Frame(16);
  EXPECT_EQ(input->GetKeyState(VK_RETURN) & ~0x10, 0x100);
}

TEST_F(InputTest, TapBetweenTwoFramesIsSeenAsPressThenRelease) {
  platform::InjectKey('Z', true);
  platform::InjectKey('Z', false);
  Frame(16);
  EXPECT_EQ(input->GetKeyState('Z'), 0x111);
  Frame(16);
  EXPECT_EQ(input->GetKeyState('Z'), 0x2);
  EXPECT_TRUE(input->IsAnyKeyActive());
  Frame(16);
  EXPECT_EQ(input->GetKeyState('Z'), 0);
  EXPECT_FALSE(input->IsAnyKeyActive());
}

TEST_F(InputTest, MouseButtonsReadAsKeys) {
  // Down and up within one frame.
  platform::InjectMouseButton(window->GetHandle(), 0, true, 10, 10);
  platform::InjectMouseButton(window->GetHandle(), 0, false, 10, 10);
  Frame(16);
  EXPECT_EQ(input->GetKeyState(VK_LBUTTON), 0x111);
  Frame(16);
  EXPECT_EQ(input->GetKeyState(VK_LBUTTON), 0x2);

  // Held over frames, let go at frame M: still held at M, released at M + 1.
  platform::InjectMouseButton(window->GetHandle(), 1, true, 10, 10);
  Frame(16);
  EXPECT_EQ(input->GetKeyState(VK_RBUTTON), 0x111);
  Frame(16);
  EXPECT_EQ(input->GetKeyState(VK_RBUTTON), 0x100);
  platform::InjectMouseButton(window->GetHandle(), 1, false, 10, 10);
  Frame(16);
  EXPECT_EQ(input->GetKeyState(VK_RBUTTON), 0x100);
  Frame(16);
  EXPECT_EQ(input->GetKeyState(VK_RBUTTON), 0x2);

  // The wheel as two codes.
  platform::InjectMouseWheel(window->GetHandle(), 120, 10, 10);
  Frame(16);
  EXPECT_EQ(input->GetKeyState(GLIB_VK_WHEEL_FORWARD), 0x111);
  EXPECT_EQ(input->GetKeyState(GLIB_VK_WHEEL_BACKWARD), 0);
  Frame(16);
  EXPECT_EQ(input->GetKeyState(GLIB_VK_WHEEL_FORWARD), 0x2);
}

TEST_F(InputTest, LogicalKeyIsDownWhileAnyBoundCodeIs) {
  platform::InjectKey(VK_UP, true);
  Frame(16);
  platform::InjectKey(VK_NUMPAD8, true);
  Frame(16);
  EXPECT_EQ(input->GetKeyState(GLIB_KEY_UP), 0x100);  // no second press
  platform::InjectKey(VK_UP, false);
  Frame(16);
  EXPECT_EQ(input->GetKeyState(GLIB_KEY_UP), 0x100);
  platform::InjectKey(VK_NUMPAD8, false);
  Frame(16);
  EXPECT_EQ(input->GetKeyState(GLIB_KEY_UP), 0x2);
}

TEST_F(InputTest, InactiveApplicationReadsNoKeysUntil200MsAfterItReturns) {
  platform::InjectKey('A', true);
  Frame(16);
  EXPECT_EQ(input->GetKeyState('A'), 0x111);
  Frame(16, false);
  EXPECT_EQ(input->GetKeyState('A'), 0x2);
  int32_t frames = 0;
  do {
    Frame(16);
    ++frames;
  } while (input->GetKeyState('A') == 0 && frames < 50);
  EXPECT_EQ(input->GetKeyState('A'), 0x111);
  EXPECT_EQ(frames, 13);  // the first update 200 ms or more after the inactive one
}

TEST_F(InputTest, NoKeyIsReadBeforeTheClockReaches200) {
  clock->Reset(0);
  clock->Update();
  platform::InjectKey('A', true);
  Frame(100);
  EXPECT_EQ(input->GetKeyState('A'), 0);
  Frame(100);
  EXPECT_EQ(input->GetKeyState('A'), 0x111);
}

TEST_F(InputTest, AKeyPressThatGaveACommandIsNotAKeyPressUntilLetGo) {
  // Alt+Enter: Return goes down and makes the screen-mode command before any frame read it.
  platform::InjectKey(VK_RETURN, true);
  input->Suspend();
  Frame(16);
  EXPECT_EQ(input->GetKeyState(GLIB_KEY_DECIDE), 0);
  EXPECT_FALSE(input->IsAnyKeyPressed());
  Frame(16);
  EXPECT_EQ(input->GetKeyState(GLIB_KEY_DECIDE), 0);  // still held
  platform::InjectKey(VK_RETURN, false);
  Frame(16);
  EXPECT_EQ(input->GetKeyState(GLIB_KEY_DECIDE), 0);
  platform::InjectKey(VK_RETURN, true);
  Frame(16);
  EXPECT_EQ(input->GetKeyState(GLIB_KEY_DECIDE), 0x111);
}

TEST_F(InputTest, SuspendAndSetKeyStateLastOnlyForTheFrame) {
  platform::InjectKey(VK_SPACE, true);
  Frame(16);
  input->Suspend();
  EXPECT_EQ(input->GetKeyState(VK_SPACE), 0);
  EXPECT_FALSE(input->IsKeyTriggered(VK_SPACE));
  EXPECT_FALSE(input->IsAnyKeyPressed());
  Frame(16);
  EXPECT_EQ(input->GetKeyState(VK_SPACE), 0x100);
  input->SetKeyState(VK_SPACE, 0);
  EXPECT_EQ(input->GetKeyState(VK_SPACE), 0);
  input->SetKeyState(0x4242, 0x111);  // a missing key is not created
  EXPECT_EQ(input->GetKeyState(0x4242), 0);
  Frame(16);
  EXPECT_EQ(input->GetKeyState(VK_SPACE), 0x100);
}

TEST_F(InputTest, CodesOutsideTheKeyTableNeverCount) {
  auto* keyboard = static_cast<GLibInput*>(input.Get());
  EXPECT_TRUE(keyboard->IsReadable(VK_OEM_MINUS));
  EXPECT_FALSE(keyboard->IsReadable(0x2A));
  EXPECT_FALSE(keyboard->IsReadable(VK_LSHIFT));
  platform::InjectKey(VK_LSHIFT, true);
  Frame(16);
  EXPECT_EQ(input->GetKeyState(VK_LSHIFT), 0);
  // Binding a code twice changes nothing.
  input->SetDefaultKeys();
  platform::InjectKey('Q', true);
  Frame(16);
  EXPECT_EQ(input->GetKeyState('Q'), 0x111);
}

// An update reads again only the keys that may have changed; a key bound to
// a code already held, a code changed among many others, or a key whose
// state was set from outside read as if every key were read each time.
TEST_F(InputTest, KeysLeftAloneReadAsIfReadAgain) {
  platform::InjectKey('W', true);
  Frame(16);
  Frame(16);
  EXPECT_EQ(input->GetKeyState('W'), 0x100);
  input->AddKeyBinding(GLIB_KEY_UP, 'W');
  Frame(16);
  EXPECT_EQ(input->GetKeyState(GLIB_KEY_UP), 0x111) << "bound while held";
  input->SetKeyState('Q', 0x111);
  Frame(16);
  EXPECT_EQ(input->GetKeyState('Q'), 0) << "set from outside, up";
  platform::InjectKey('A', true);
  for (int i = 0; i < 40; ++i) {
    platform::InjectKey('0' + i % 10, true);
    platform::InjectKey('0' + i % 10, false);
  }
  Frame(16);
  EXPECT_EQ(input->GetKeyState('A'), 0x111) << "among more changes than are told apart";
  EXPECT_EQ(input->GetKeyState('9'), 0x111) << "a tap";
  platform::InjectKey('A', false);
  platform::InjectKey('B', true);
  Frame(16);
  EXPECT_EQ(input->GetKeyState('A'), 0x2);
  EXPECT_EQ(input->GetKeyState('B'), 0x111);
  EXPECT_EQ(input->GetKeyState('9'), 0x2);
  EXPECT_EQ(input->GetKeyState(GLIB_KEY_UP), 0x100);
  input->RemoveKey('B');  // held: gone from what the next update reads
  Frame(16);
  EXPECT_EQ(input->GetKeyState('9'), 0);
  EXPECT_EQ(input->GetKeyState('A'), 0);
  EXPECT_EQ(input->GetKeyState('B'), 0);
}

TEST_F(InputTest, MousePositionIsCopiedEachFrame) {
  platform::InjectMouseMove(window->GetHandle(), 40, 50);
  Frame(16);
  EXPECT_EQ(*input->GetMousePos(), (POINT{40, 50}));
  EXPECT_TRUE(input->HasMouseMoved());
  Frame(16);
  EXPECT_FALSE(input->HasMouseMoved());
}

}  // namespace
