// Button press state machine, driven through the root job's frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sprite/glib_ui_button.h"
#include "engine/sprite/tests/sprite_test_util.h"

namespace {

using namespace sprite_test;

class ButtonMouse : public FakeMouse {
 public:
  // Reports the bits only for button 0, the left button, and 0 for every other button.
  uint32_t GetButtonState(uint32_t b) override { return b == 0 ? button : 0; }
  uint32_t button = 0;
};

class TestButton : public GLibUIButton {
 public:
  // 40 by 20 at the origin, so the default mouse position (10, 10) is over the button and (200,
  // 200) is off it. The record sets every direction to its default.
  TestButton(int type, bool onRelease) : GLibUIButton(type, onRelease) {
    SetSize(40, 20);
    KeyNavigation nav;
    SetKeyNavigation(&nav);
  }
  // Each hook appends a word to log, so tests can check the order of the calls.
  void OnPress() override { log.push_back("press"); }
  void OnRelease(bool cancelled) override { log.push_back(cancelled ? "cancel" : "release"); }
  void OnActivate() override { log.push_back("activate"); }
  std::vector<std::string> log;
};

class ButtonTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // An 800 by 600 root with fake devices and a one-to-one screen mapping, so mouse positions are
    // screen positions.
    root = ref_ptr<GLibRootJob>(new GLibRootJob());
    const SIZE screen{800, 600};
    root->CreateDrawTarget(&screen);
    mouse = ref_ptr<ButtonMouse>(new ButtonMouse());
    keys = ref_ptr<FakeInput>(new FakeInput());
    root->SetInputDevices(mouse.Get(), keys.Get());
    const RECT r{0, 0, 800, 600};
    root->SetScreenMapping(&r, &r);
  }
  void TearDown() override {
    root.Reset();
    EngineFixture::TearDown();
  }
  TestButton* Make(int type, bool onRelease) {
    button = ref_ptr<TestButton>(new TestButton(type, onRelease));
    root->AddChild(button.Get(), 0);
    // The first frame attaches the button; the second, after SetFocus, lets FOCUS and GOT_FOCUS
    // pass. The log is then cleared so each test sees only its own hooks.
    Frame();
    button->SetFocus();
    Frame();
    EXPECT_TRUE(button->HasFocus());
    button->log.clear();
    return button.Get();
  }
  // One frame: the mouse at (x, y) with the given button bits, a key state.
  uint32_t Frame(uint32_t buttonBits = 0, POINT at = {10, 10}, int32_t key = 0, int32_t keyState = 0) {
    mouse->Move(at.x, at.y, false);
    mouse->button = buttonBits;
    // Every frame starts with all keys released, so a key state lasts one frame unless it is set
    // again.
    keys->ReleaseAll();
    if (key != 0) keys->SetKeyState(key, keyState);
    root->RunFrame();
    // Returns 0 when no button has been made yet.
    return button.IsValid() ? button->GetState() : 0;
  }

  ref_ptr<GLibRootJob> root;
  ref_ptr<ButtonMouse> mouse;
  ref_ptr<FakeInput> keys;
  ref_ptr<TestButton> button;
};

TEST_F(ButtonTest, MouseReleasedOutsideCancels) {
  TestButton* b = Make(GLIB_BUTTON_PUSH, true);
  // A press-and-hold over the button: pressed this frame, still pressing, and holding the root's
  // focus lock.
  EXPECT_EQ(Frame(GLIB_MOUSE_DOWN | GLIB_MOUSE_HELD) & 0xFFFF, GLIB_BUTTON_FOCUS | GLIB_BUTTON_PRESSING |
                                                                  GLIB_BUTTON_PRESSED);
  EXPECT_EQ(root->GetFocusLock(), b);
  Frame(GLIB_MOUSE_HELD, {200, 200});
  EXPECT_TRUE(b->HasFocus());  // the lock keeps it
  // Released at (200, 200), off the button: cancelled, so this release-activated push never turns
  // on.
  const uint32_t s = Frame(GLIB_MOUSE_UP, {200, 200});
  EXPECT_EQ(s & (GLIB_BUTTON_RELEASED | GLIB_BUTTON_CANCELLED), GLIB_BUTTON_RELEASED | GLIB_BUTTON_CANCELLED);
  EXPECT_EQ(b->log, (std::vector<std::string>{"press", "cancel"}));
  EXPECT_FALSE(b->IsOn());
  EXPECT_EQ(root->GetFocusLock(), nullptr);
}

TEST_F(ButtonTest, PushActivatesAtPressOnce) {
  TestButton* b = Make(GLIB_BUTTON_PUSH, false);
  // Activates at press; after release it stays on, so the second press is PRESSED but not
  // ACTIVATED, because Activate only turns a push button on.
  EXPECT_TRUE(Frame(GLIB_MOUSE_DOWN) & GLIB_BUTTON_ACTIVATED);
  EXPECT_TRUE(Frame(GLIB_MOUSE_UP) & GLIB_BUTTON_RELEASED);
  EXPECT_TRUE(b->IsOn());
  const uint32_t again = Frame(GLIB_MOUSE_DOWN);
  EXPECT_TRUE(again & GLIB_BUTTON_PRESSED);
  EXPECT_FALSE(again & GLIB_BUTTON_ACTIVATED);
  EXPECT_EQ(b->log, (std::vector<std::string>{"press", "activate", "release", "press"}));
}

TEST_F(ButtonTest, ToggleFlipsAtEachActivation) {
  TestButton* b = Make(GLIB_BUTTON_TOGGLE, true);
  // Each full click on a release-activated toggle flips it: on, off, on.
  for (bool expectOn : {true, false, true}) {
    Frame(GLIB_MOUSE_DOWN);
    const uint32_t s = Frame(GLIB_MOUSE_UP);
    EXPECT_TRUE(s & GLIB_BUTTON_ACTIVATED);
    EXPECT_EQ(b->IsOn(), expectOn);
  }
}

TEST_F(ButtonTest, OneShotIsOnForOneFrame) {
  TestButton* b = Make(GLIB_BUTTON_ONESHOT, false);
  // Activated at press; the next frame ends the press even though the mouse is still held, and
  // clears ON.
  const uint32_t s1 = Frame(GLIB_MOUSE_DOWN);
  EXPECT_TRUE(s1 & GLIB_BUTTON_ON);
  EXPECT_TRUE(s1 & GLIB_BUTTON_ACTIVATED);
  const uint32_t s2 = Frame(GLIB_MOUSE_HELD);  // the press ends the frame after it began
  EXPECT_TRUE(s2 & GLIB_BUTTON_RELEASED);
  EXPECT_FALSE(s2 & (GLIB_BUTTON_ON | GLIB_BUTTON_ACTIVATED));
  EXPECT_FALSE(b->IsOn());
}

TEST_F(ButtonTest, DecideKeyThenCancelKey) {
  TestButton* b = Make(GLIB_BUTTON_PUSH, true);
  // The mouse sits at (500, 500), off the button, so only the decide key drives the press.
  EXPECT_TRUE(Frame(0, {500, 500}, GLIB_KEY_DECIDE, GLIB_KEY_PRESSED | GLIB_KEY_HELD) & GLIB_BUTTON_PRESSED);
  EXPECT_TRUE(Frame(0, {500, 500}, GLIB_KEY_DECIDE, GLIB_KEY_HELD) & GLIB_BUTTON_PRESSING);
  keys->SetKeyState(GLIB_KEY_DECIDE, GLIB_KEY_HELD);
  // The cancel key ends the keyboard press as cancelled, with no activation.
  const uint32_t s = Frame(0, {500, 500}, GLIB_KEY_CANCEL, GLIB_KEY_PRESSED | GLIB_KEY_TRIGGER);
  EXPECT_TRUE(s & GLIB_BUTTON_CANCELLED);
  EXPECT_FALSE(b->IsOn());
  EXPECT_EQ(b->log, (std::vector<std::string>{"press", "cancel"}));
}

TEST_F(ButtonTest, DetachWhilePressingReleasesTheLock) {
  TestButton* b = Make(GLIB_BUTTON_PUSH, true);
  Frame(GLIB_MOUSE_DOWN);
  ASSERT_EQ(root->GetFocusLock(), b);
  b->Detach();
  Frame();
  EXPECT_EQ(root->GetFocusLock(), nullptr);
  // OnDetach zeroed the state, and it stays 0 after the next frame.
  EXPECT_EQ(b->GetState(), 0u);
}

// Press and release orders within one frame, for every kind of button: a
// click shorter than a frame (down and up between two updates) does frame for
// frame what a slow click does, and the button takes the next click.
TEST_F(ButtonTest, ClickWithinOneFrameActsLikeASlowClick) {
  struct Kind {
    const char* name;
    int type;
    bool onRelease;
  };
  const Kind kinds[] = {{"push at press", GLIB_BUTTON_PUSH, false},     {"push at release", GLIB_BUTTON_PUSH, true},
                        {"toggle at release", GLIB_BUTTON_TOGGLE, true}, {"toggle at press", GLIB_BUTTON_TOGGLE, false},
                        {"one-shot at release", GLIB_BUTTON_ONESHOT, true},
                        {"one-shot at press", GLIB_BUTTON_ONESHOT, false}};
  // Leaves out the focus bits, which the press orders do not change.
  constexpr uint32_t kSeen = GLIB_BUTTON_ON | GLIB_BUTTON_PRESSING | GLIB_BUTTON_PRESSED | GLIB_BUTTON_RELEASED |
                             GLIB_BUTTON_CANCELLED | GLIB_BUTTON_ACTIVATED;
  // The states of a few frames and the hooks called, for mouse bits per frame.
  auto play = [&](const Kind& kind, std::vector<uint32_t> frames, POINT at = {10, 10}) {
    TestButton* b = Make(kind.type, kind.onRelease);
    // Two idle frames let every press end and the one-shot ON clear before the lock is checked.
    frames.insert(frames.end(), {0, 0});
    std::vector<uint32_t> states;
    for (uint32_t bits : frames) states.push_back(Frame(bits, at) & kSeen);
    EXPECT_EQ(root->GetFocusLock(), nullptr);
    std::string log;
    for (const auto& l : b->log) log += l + " ";
    // Detached so the next play starts with a fresh button from Make.
    b->Detach();
    return std::make_pair(states, log);
  };
  // A tap puts down and up in the same frame; the press reader passes the up on in the following
  // frame.
  const uint32_t slowDown = GLIB_MOUSE_DOWN | GLIB_MOUSE_HELD, tap = GLIB_MOUSE_DOWN | GLIB_MOUSE_UP;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const auto slow = play(kind, {slowDown, GLIB_MOUSE_UP});
    EXPECT_NE(slow.second.find("press"), std::string::npos);
    EXPECT_NE(slow.second.find("activate"), std::string::npos);
    // A tap followed by an idle frame must match the slow click frame for frame, both in state
    // bits and in hooks.
    EXPECT_EQ(play(kind, {tap, 0}), slow);
    // A tap after the slow click, as the next click: the same again.
    const auto twice = play(kind, {slowDown, GLIB_MOUSE_UP, 0, tap, 0});
    const auto slowTwice = play(kind, {slowDown, GLIB_MOUSE_UP, 0, slowDown, GLIB_MOUSE_UP});
    EXPECT_EQ(twice, slowTwice);
    // A tap off the button does nothing.
    EXPECT_EQ(play(kind, {tap, 0}, {200, 200}).second, "");
  }
  // Orders that are not a lone tap: held again after the tap (one press, kept),
  // and a held press that ends and starts again in one frame (released).
  const Kind push{"push at release", GLIB_BUTTON_PUSH, true};
  // The tap is followed by a hold, so the press continues and ends only at the later up.
  const auto heldAgain = play(push, {tap | GLIB_MOUSE_HELD, GLIB_MOUSE_HELD, GLIB_MOUSE_UP});
  EXPECT_EQ(heldAgain.second, "press release activate ");
  // The held press ends with the up inside the second frame; the new down in that frame starts
  // nothing.
  const auto again = play(push, {slowDown, tap | GLIB_MOUSE_HELD, GLIB_MOUSE_UP});
  EXPECT_EQ(again.second, "press release activate ");
}

TEST_F(ButtonTest, BasicButtonShowsItsStateAsParts) {
  ref_ptr<GLibSpriteParts> parts(new GLibSpriteParts());
  parts->SetSize(30, 12);
  ref_ptr<GLibBasicButton> b(new GLibBasicButton(parts.Get(), GLIB_BUTTON_PUSH, false));
  int w, h;
  b->GetSize(&w, &h);
  // The button takes the parts' width of 30, and the parts start on "off" as its child.
  EXPECT_EQ(w, 30);
  EXPECT_TRUE(parts->HasPart("off"));
  EXPECT_EQ(parts->GetParent(), b.Get());
  GLibUISprite::KeyNavigation nav;
  b->SetKeyNavigation(&nav);
  root->AddChild(b.Get(), 0);
  Frame();
  b->SetFocus();
  // Turning the button on while focused shows "on" and "focus" after the next frame.
  b->SetOn(true);
  Frame();
  EXPECT_TRUE(parts->HasPart("on"));
  EXPECT_TRUE(parts->HasPart("focus"));
  b->SetOn(false);
  // Disabling shows "disable" and hides "focus", even though the button keeps its focus.
  b->SetEnabled(false);
  Frame();
  EXPECT_TRUE(parts->HasPart("off"));
  EXPECT_TRUE(parts->HasPart("disable"));
  EXPECT_FALSE(parts->HasPart("focus"));

  ref_ptr<GLibSpriteParts> other(new GLibSpriteParts());
  // Replacing the parts detaches the old ones.
  b->SetParts(other.Get());
  Frame();
  EXPECT_EQ(parts->GetParent(), nullptr);
  EXPECT_EQ(b->GetParts(), other.Get());
}

TEST(UISpriteTips, LevelLimitsTheAsker) {
  ref_ptr<GLibUISprite> s(new GLibUISprite());
  EXPECT_EQ(s->GetTipText(0), nullptr);
  // With no text set, every level gets null; after setting it, levels up to the tip level get the
  // text.
  s->SetTipText("hint");
  s->SetTipLevel(2);
  ASSERT_NE(s->GetTipText(2), nullptr);
  EXPECT_EQ(*s->GetTipText(1), "hint");
  EXPECT_EQ(s->GetTipText(3), nullptr);
  s->SetTipText(nullptr);
  EXPECT_EQ(s->GetTipText(0), nullptr);
  ref_ptr<GLibUISprite> tip(new GLibUISprite());
  // The tip object is gated by level alone.
  s->SetTipObject(tip.Get());
  EXPECT_EQ(s->GetTipObject(2), tip.Get());
  EXPECT_EQ(s->GetTipObject(3), nullptr);
}

}  // namespace
