/*
 * Drives a root job with a fake mouse and fake keys through single frames and checks where the
 * input focus lands. Each test adds buttons with Add and runs one frame before steering the focus.
 * It then sets the focus, presses a key or moves the mouse, and runs more frames before reading
 * GetFocus. The buttons count calls such as setFocus and killFocus and keep the input flags they
 * last saw. Tests can therefore check both who holds the focus and what each job was told.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/sprite/tests/sprite_test_util.h"

namespace {

using namespace sprite_test;

// Flags for a job that is drawn and takes input but stops mouse hits below it; the tests show that
// key searches also pass over such jobs.
constexpr uint32_t kHitStop = GLIB_JOB_DRAWN | GLIB_JOB_INPUT | GLIB_JOB_HIT_STOP;
// The hit-stop flags plus an input barrier, as the popup below uses: focus below it is dropped,
// and neither searches nor the mouse cross it.
constexpr uint32_t kPopup = GLIB_JOB_DRAWN | GLIB_JOB_INPUT | GLIB_JOB_INPUT_BARRIER | GLIB_JOB_HIT_STOP;

class FocusTest : public EngineFixture {
 protected:
  // Builds an 800 x 600 root with the fake mouse and keys as its input devices. The identical
  // source and destination rectangles make mouse positions equal job coordinates.
  void SetUp() override {
    EngineFixture::SetUp();
    root = ref_ptr<GLibRootJob>(new GLibRootJob());
    const SIZE screen{800, 600};
    root->CreateDrawTarget(&screen);
    mouse = ref_ptr<FakeMouse>(new FakeMouse());
    keys = ref_ptr<FakeInput>(new FakeInput());
    root->SetInputDevices(mouse.Get(), keys.Get());
    const RECT r{0, 0, 800, 600};
    root->SetScreenMapping(&r, &r);
  }
  void TearDown() override {
    buttons.clear();
    root.Reset();
    EngineFixture::TearDown();
  }
  // Adds a button under parent, or under the root when parent is null, with the running count of
  // buttons as its order, so each later button is drawn above the earlier ones. The fixture keeps
  // a reference in buttons, so the returned pointer stays valid until TearDown.
  Button* Add(int x, int y, int w = 40, int h = 40, GLibJob* parent = nullptr, bool nav = true) {
    ref_ptr<Button> b(new Button(x, y, w, h, nav));
    (parent != nullptr ? parent : root.Get())->AddChild(b.Get(), static_cast<int32_t>(buttons.size()));
    buttons.push_back(b);
    return b.Get();
  }
  // One frame with a key triggered (0: none), then everything up again.
  void Frame(int32_t key = 0) {
    if (key != 0) keys->Press(key);
    root->RunFrame();
    keys->ReleaseAll();
    // Clearing moved makes the next frame see a still mouse unless the test calls Move again.
    mouse->moved = false;
  }
  ref_ptr<GLibRootJob> root;
  ref_ptr<FakeMouse> mouse;
  ref_ptr<FakeInput> keys;
  std::vector<ref_ptr<Button>> buttons;
};

TEST_F(FocusTest, FirstKeyFocusesTheJobNearestTheTopLeft) {
  Button* right = Add(300, 0, 10, 10);
  Add(0, 100, 10, 10);
  // Though it covers the top left, it is left out of the choice.
  Add(-50, -50, 900, 100);  // both measured corners off the screen
  Frame();
  EXPECT_EQ(root->GetFocus(), nullptr);
  // The job at (300, 0) wins over the job at (0, 100), which is nearer, so vertical distance
  // weighs more in the score than horizontal distance.
  Frame(GLIB_KEY_RIGHT);
  EXPECT_EQ(root->GetFocus(), right);  // 90000 against 100000
  EXPECT_EQ(right->setFocus, 1);
}

TEST_F(FocusTest, FirstFocusScoresDoNotOverflow) {
  const RECT big{0, 0, 100000, 100000};
  // The mapping is widened so that jobs tens of thousands of pixels out still count as on screen.
  // The second score, 2.25e9, would turn negative in a signed 32-bit integer and then look like
  // the best.
  root->SetScreenMapping(&big, &big);
  Button* wide = Add(40000, 0, 10, 10);  // 1.6e9
  Add(0, 15000, 10, 10);                 // 2.25e9: past 32 bits
  Frame();
  Frame(GLIB_KEY_DOWN);
  EXPECT_EQ(root->GetFocus(), wide);
}

TEST_F(FocusTest, DirectionKeysMoveAlongTheGeometry) {
  Button* centre = Add(400, 300);
  struct Case {
    int32_t key;
    Button* expected;
  };
  const std::vector<Case> cases = {
      {GLIB_KEY_RIGHT, Add(500, 300)},
      {GLIB_KEY_LEFT, Add(300, 300)},
      {GLIB_KEY_UP, Add(400, 200)},
      {GLIB_KEY_DOWN, Add(400, 400)},
  };
  Add(520, 180);  // diagonal: never the nearest in a straight direction
  Frame();
  for (const Case& c : cases) {
    // Each case starts again from the centre, so one key's move does not change where the next
    // case starts.
    root->SetFocus(centre);
    Frame(c.key);
    EXPECT_EQ(root->GetFocus(), c.expected) << c.key;
  }
}

TEST_F(FocusTest, NavigationRecordTargets) {
  Button* centre = Add(400, 300);
  Button* left = Add(300, 300);
  Button* down = Add(400, 400);
  Button* named = Add(0, 0);
  Frame();
  // One record serves every case: only its left field changes, and SetKeyNavigation is called
  // again each time.
  GLibUISprite::KeyNavigation nav;
  struct Case {
    intptr_t leftField;
    Button* expected;
  };
  const std::vector<Case> cases = {
      {GLIB_KEYNAV_SEARCH_LEFT, left},                 // -2: left, reached by the left key
      {GLIB_KEYNAV_SEARCH_DOWN, down},                 // -5 in the left field searches down
      {reinterpret_cast<intptr_t>(named), named},      // a job
      {0, centre},                                     // no move
      {reinterpret_cast<intptr_t>(&nav), centre},      // not a job of this frame: ignored
  };
  for (const Case& c : cases) {
    nav.left = c.leftField;
    centre->SetKeyNavigation(&nav);
    root->SetFocus(centre);
    // Only the left key is pressed, so the left field alone decides the move.
    Frame(GLIB_KEY_LEFT);
    EXPECT_EQ(root->GetFocus(), c.expected) << c.leftField;
  }
}

TEST_F(FocusTest, EqualScoresGoToTheJobDrawnHigher) {
  Button* centre = Add(400, 300);
  Add(500, 300);
  // Both jobs sit at the same place and score the same; this one, added later, has the higher
  // order and is drawn higher.
  Button* upper = Add(500, 300);
  Frame();
  root->SetFocus(centre);
  Frame(GLIB_KEY_RIGHT);
  EXPECT_EQ(root->GetFocus(), upper);
}

TEST_F(FocusTest, HitStopJobsAreSkippedByTheSearchAndStopTheMouse) {
  Button* centre = Add(400, 300);
  Button* stop = Add(500, 300);
  stop->SetFlags(kHitStop);
  // The key search passes over the hit-stop job at 500 and lands on the next job along the row.
  Button* far = Add(600, 300);
  Frame();
  root->SetFocus(centre);
  Frame(GLIB_KEY_RIGHT);
  EXPECT_EQ(root->GetFocus(), far);

  Add(100, 100);
  // The cover is added after the button at (100, 100), so it is drawn above it. The mouse at (110,
  // 110) hits the cover first, and the focus stays where the key put it.
  Button* cover = Add(90, 90, 60, 60);
  cover->SetFlags(kHitStop);
  Frame();
  mouse->Move(110, 110);
  Frame();
  EXPECT_EQ(root->GetFocus(), far);  // no hit below the hit-stop job
}

TEST_F(FocusTest, MouseMovesTheFocusAndAStillMouseLeavesIt) {
  Button* a = Add(100, 100);
  Button* b = Add(300, 100);
  Frame();
  mouse->Move(110, 110);
  Frame();
  EXPECT_EQ(root->GetFocus(), a);
  // Moving without the moved flag puts the cursor over a but counts as a still mouse, so the key
  // press can take the focus away.
  mouse->Move(110, 110, false);
  Frame(GLIB_KEY_RIGHT);
  EXPECT_EQ(root->GetFocus(), b);
  Frame();  // the mouse stays over a without moving
  EXPECT_EQ(root->GetFocus(), b);
}

TEST_F(FocusTest, FocusWithoutNavigationGoesWhenTheCursorLeaves) {
  // Built with nav false; a direct SetFocus still gives it the focus.
  Button* plain = Add(100, 100, 40, 40, nullptr, false);
  Frame();
  ASSERT_EQ(root->SetFocus(plain), S_OK);
  mouse->Move(110, 110, false);
  Frame();
  EXPECT_EQ(root->GetFocus(), plain);  // the cursor is over it
  EXPECT_GT(mouse->wakes, 0);          // and keeps the cursor awake
  // A still move off the job is enough to drop its focus, and it gets exactly one killFocus.
  mouse->Move(500, 500, false);
  Frame();
  EXPECT_EQ(root->GetFocus(), nullptr);
  EXPECT_EQ(plain->killFocus, 1);
}

TEST_F(FocusTest, LockPinsTheFocusUntilReleased) {
  Button* a = Add(100, 100);
  Button* b = Add(300, 100);
  Frame();
  ASSERT_EQ(root->SetFocusLock(a), S_OK);
  // Locking the already locked job is accepted again, while any other job is refused until the
  // lock is released with null.
  EXPECT_EQ(root->SetFocusLock(a), S_OK);
  EXPECT_EQ(root->SetFocusLock(b), E_FAIL);
  mouse->Move(310, 110);
  Frame();
  EXPECT_EQ(root->GetFocus(), a);
  // Clearing the focus reports success yet leaves the locked job focused.
  EXPECT_EQ(root->SetFocus(nullptr), S_OK);
  EXPECT_EQ(root->GetFocus(), a);
  root->SetFocusLock(nullptr);
  // A fresh move after unlocking lets the mouse take the focus to b.
  mouse->Move(311, 110);
  Frame();
  EXPECT_EQ(root->GetFocus(), b);
}

TEST_F(FocusTest, BarrierDropsTheFocusBelowIt) {
  Button* below = Add(100, 100);
  Frame();
  root->SetFocus(below);
  ref_ptr<Button> popup(new Button(300, 200, 200, 200, false));
  popup->SetFlags(kPopup);
  // Order 100 puts the popup above the buttons, which were added with small running orders.
  root->AddChild(popup.Get(), 100);
  Button* inside = Add(320, 220, 40, 40, popup.Get());
  // The first frame that sees the barrier drops the focus held by the job below it.
  Frame();
  EXPECT_EQ(root->GetFocus(), nullptr);
  root->SetFocus(inside);
  Frame();
  EXPECT_EQ(root->GetFocus(), inside);  // the popup's own jobs keep it
  mouse->Move(110, 110);                // over the job below, not over the popup
  Frame();
  EXPECT_EQ(root->GetFocus(), inside);
  Frame(GLIB_KEY_LEFT);  // searches stop at the barrier too
  EXPECT_EQ(root->GetFocus(), inside);
}

TEST_F(FocusTest, SetFocusRefusesWhatCannotHoldIt) {
  Button* ok = Add(0, 0);
  Button* disabled = Add(50, 0);
  disabled->SetEnabled(false);
  Button* hidden = Add(100, 0);
  hidden->SetVisible(false);
  Button* scope = Add(200, 0);
  Button* inScope = Add(210, 10, 10, 10, scope);
  // Never added to the tree, so it cannot take the focus.
  ref_ptr<Button> loose(new Button(0, 0, 10, 10));
  Frame();
  EXPECT_EQ(root->SetFocus(loose.Get()), E_FAIL);
  EXPECT_EQ(root->SetFocus(disabled), E_FAIL);
  EXPECT_EQ(root->SetFocus(hidden), E_FAIL);
  EXPECT_EQ(root->SetFocus(ok), S_OK);
  // From here on SetFocus accepts only jobs under scope.
  EXPECT_EQ(root->SetFocusScope(scope), S_OK);
  EXPECT_EQ(root->GetFocus(), nullptr);  // the focus outside the new scope goes
  EXPECT_EQ(root->SetFocus(ok), E_FAIL);
  EXPECT_EQ(root->SetFocus(inScope), S_OK);
  // Jobs outside the scope get their input blocked; keys only with navigation.
  Frame();
  EXPECT_EQ(ok->lastFlags & GLIB_INPUT_BLOCKED, GLIB_INPUT_BLOCKED);
  EXPECT_EQ(inScope->lastFlags, 0u);
  EXPECT_TRUE(inScope->gotKeys);
  // The disabled job reports its own disabled flag.
  EXPECT_EQ(disabled->lastFlags & GLIB_INPUT_DISABLED, GLIB_INPUT_DISABLED);
}

}  // namespace
