// Slider: snapping, thumb placement, mouse and key drags.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/sprite/glib_basic_slider.h"
#include "engine/sprite/tests/sprite_test_util.h"

namespace {

using namespace sprite_test;

// Each input is snapped on an ascending and a descending range with step 10, and both must agree:
// 44 goes to 40, 45 and 55.5 round up to 50 and 60, 96 rounds to the limit 100, and -5 is clamped
// to 0.
TEST(SliderSnap, StepsAndLimits) {
  const GLibBasicSlider::Range up{0, 100, 10, 0};
  const GLibBasicSlider::Range down{100, 0, 10, 0};
  struct Case {
    float in, out;
  } cases[] = {{44, 40}, {45, 50}, {96, 100}, {-5, 0}, {100, 100}, {0, 0}, {55.5f, 60}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(GLibSliderSnap(c.in, up), c.out) << c.in;
    EXPECT_FLOAT_EQ(GLibSliderSnap(c.in, down), c.out) << c.in;
  }
  // A step of 0 leaves the value as given.
  EXPECT_FLOAT_EQ(GLibSliderSnap(33.3f, GLibBasicSlider::Range{0, 100, 0, 0}), 33.3f);
}

ref_ptr<GLibSpriteParts> Parts(int w, int h) {
  ref_ptr<GLibSpriteParts> p(new GLibSpriteParts());
  p->SetSize(w, h);
  return p;
}

TEST(Slider, ThumbPlacementAndValues) {
  auto track = Parts(16, 200), thumb = Parts(16, 20);
  ref_ptr<GLibBasicSlider> s(new GLibBasicSlider(track.Get(), thumb.Get(), false));
  int w, h;
  s->GetSize(&w, &h);
  EXPECT_EQ(h, 200);
  // The slider's size follows its track, so this call leaves 16 x 200 in place.
  s->SetSize(50, 50);  // the track decides
  s->GetSize(&w, &h);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 200);

  s->SetRangeY(0, 100, 0);
  s->SetValueY(50);
  // Thumb travel is 200 - 20 = 180, so a value of 50 on 0..100 puts the thumb's top at 90 and its
  // bottom at 110.
  EXPECT_EQ(s->GetThumbRect(), (RECT{0, 90, 16, 110}));
  s->SetRangeY(0, 100, 10);
  s->SetValueY(44);
  EXPECT_FLOAT_EQ(s->GetValueY(), 40);
  s->SetValueY(-5);
  EXPECT_FLOAT_EQ(s->GetValueY(), 0);

  // Reversed range: up adds, down subtracts.
  s->SetRangeY(100, 0, 10);
  s->SetValueY(50);
  // Each move shifts the value by one step of 10, first from 50 up to 60 and then down to 40.
  s->MoveBy(8, 1, 0);
  EXPECT_FLOAT_EQ(s->GetValueY(), 60);
  s->MoveBy(2, 2, 0);
  EXPECT_FLOAT_EQ(s->GetValueY(), 40);

  // No thumb: an empty 1 x 1 one.
  ref_ptr<GLibBasicSlider> bare(new GLibBasicSlider(nullptr, nullptr, false));
  ASSERT_NE(bare->GetThumb(), nullptr);
  bare->GetThumb()->GetSize(&w, &h);
  EXPECT_EQ(w, 1);
  // Without a track nothing overrides the size, so this slider keeps the height of 100 set here.
  bare->SetSize(10, 100);
  bare->GetSize(&w, &h);
  EXPECT_EQ(h, 100);
}

class SliderMouse : public FakeMouse {
 public:
  uint32_t GetButtonState(uint32_t b) override { return b == 0 ? button : 0; }
  uint32_t button = 0;
};

// Counts the drag-cancel and drag-end hooks, so a test can tell how a drag finished.
class CountingSlider : public GLibBasicSlider {
 public:
  using GLibBasicSlider::GLibBasicSlider;
  void OnDragCancel() override { ++cancels; }
  void OnDragEnd() override { ++ends; }
  int cancels = 0, ends = 0;
};

class SliderTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    root = ref_ptr<GLibRootJob>(new GLibRootJob());
    const SIZE screen{800, 600};
    root->CreateDrawTarget(&screen);
    mouse = ref_ptr<SliderMouse>(new SliderMouse());
    keys = ref_ptr<FakeInput>(new FakeInput());
    root->SetInputDevices(mouse.Get(), keys.Get());
    const RECT r{0, 0, 800, 600};
    root->SetScreenMapping(&r, &r);
    track = Parts(16, 200);
    thumb = Parts(16, 20);
    // pageKeys is read here, so a subclass must set it before this SetUp runs.
    slider = ref_ptr<CountingSlider>(new CountingSlider(track.Get(), thumb.Get(), pageKeys));
    slider->SetPosition(100, 100);
    slider->SetRangeY(0, 100, 1);
    GLibUISprite::KeyNavigation nav;
    slider->SetKeyNavigation(&nav);
    root->AddChild(slider.Get(), 0);
    Frame();
    slider->SetFocus();
    Frame();
  }
  void TearDown() override {
    slider.Reset();
    root.Reset();
    EngineFixture::TearDown();
  }
  // Places the pointer without flagging a move, sets the button bits and runs one frame. Keys are
  // cleared afterwards so a key set for one frame does not carry over into the next.
  uint32_t Frame(uint32_t bits = 0, POINT at = {0, 0}) {
    mouse->Move(at.x, at.y, false);
    mouse->button = bits;
    root->RunFrame();
    keys->ReleaseAll();
    return slider->GetEventFlags();
  }
  bool pageKeys = false;
  ref_ptr<GLibRootJob> root;
  ref_ptr<SliderMouse> mouse;
  ref_ptr<FakeInput> keys;
  ref_ptr<GLibSpriteParts> track, thumb;
  ref_ptr<CountingSlider> slider;
};

TEST_F(SliderTest, MouseDragFollowsAndCaptureLossRestores) {
  ASSERT_TRUE(slider->HasFocus());
  EXPECT_EQ(Frame(GLIB_MOUSE_DOWN, {105, 110}) & 0xFF, 0x11u);
  EXPECT_EQ(root->GetFocusLock(), slider.Get());
  // At value 0 the thumb spans 100..120 and was grabbed 10 below its top. With the pointer at 200
  // it keeps that offset, so its top moves to 190: 90 of 180 pixels of travel, a value of 50.
  const uint32_t moved = Frame(GLIB_MOUSE_HELD, {105, 100 + 90 + 10});
  EXPECT_EQ(moved & 0x1FF, 0x121u);
  EXPECT_TRUE(moved & GLIB_SLIDER_CHANGED);
  EXPECT_FLOAT_EQ(slider->GetValueY(), 50);
  // Losing capture cancels the drag: the value returns to where the drag began and the focus lock
  // is released.
  const uint32_t lost = Frame(GLIB_MOUSE_CAPTURE_LOST, {105, 250});
  EXPECT_EQ(lost & 0xC0, 0xC0u);
  EXPECT_FLOAT_EQ(slider->GetValueY(), 0);
  EXPECT_EQ(slider->cancels, 1);
  EXPECT_EQ(root->GetFocusLock(), nullptr);
  // The thumb and the parts follow at the next update.
  Frame();
  EXPECT_TRUE(thumb->HasPart("focus"));
  EXPECT_TRUE(thumb->HasPart("off"));
  EXPECT_TRUE(track->HasPart("focus"));
}

// A click on the track shorter than a frame drags as a slow one does: the
// drag starts, the thumb comes under the pointer and the drag ends a frame later.
TEST_F(SliderTest, ClickWithinOneFrameDragsLikeASlowClick) {
  const POINT at{105, 100 + 150};
  auto play = [&](uint32_t first) {
    std::vector<uint32_t> events;
    // Three frames: the given bits, then a release unless the first frame already had one, then
    // idle. The slow click is press, release, idle; the fast one is press-and-release, idle, idle.
    for (uint32_t bits : {first, first & GLIB_MOUSE_UP ? 0u : GLIB_MOUSE_UP, 0u}) events.push_back(Frame(bits, at));
    EXPECT_EQ(root->GetFocusLock(), nullptr);
    return std::make_pair(events, slider->GetValueY());
  };
  const auto slow = play(GLIB_MOUSE_DOWN | GLIB_MOUSE_HELD);
  // The thumb centres on the pointer: 250 is 150 into the track, giving a thumb top of 140, and
  // 140 / 180 of 100 is about 77.8.
  EXPECT_NEAR(slow.second, 78, 0.5);
  EXPECT_EQ(slider->ends, 1);
  slider->SetValueY(0);
  Frame();
  EXPECT_EQ(play(GLIB_MOUSE_DOWN | GLIB_MOUSE_UP), slow);
  EXPECT_EQ(slider->ends, 2);
  EXPECT_EQ(slider->cancels, 0);
}

TEST_F(SliderTest, KeyDragMovesByStepsAndShiftByFive) {
  keys->SetKeyState(GLIB_KEY_DECIDE, GLIB_KEY_PRESSED);
  EXPECT_TRUE(Frame() & GLIB_SLIDER_DRAG_START);
  keys->SetKeyState(GLIB_KEY_DOWN, GLIB_KEY_TRIGGER | GLIB_KEY_PRESSED);
  Frame();
  EXPECT_FLOAT_EQ(slider->GetValueY(), 1);
  keys->SetKeyState(GLIB_KEY_DOWN, GLIB_KEY_TRIGGER);
  // With the 0x10 key held, the same key moves five steps, from 1 to 6.
  keys->SetKeyState(0x10, GLIB_KEY_HELD);
  Frame();
  EXPECT_FLOAT_EQ(slider->GetValueY(), 6);
  Frame();
  EXPECT_TRUE(thumb->HasPart("on"));
  keys->SetKeyState(GLIB_KEY_DECIDE, GLIB_KEY_PRESSED);
  EXPECT_TRUE(Frame() & GLIB_SLIDER_DRAG_END);
  EXPECT_EQ(slider->ends, 1);
  EXPECT_FLOAT_EQ(slider->GetValueY(), 6);
}

class PageKeySliderTest : public SliderTest {
 protected:
  void SetUp() override {
    pageKeys = true;
    SliderTest::SetUp();
  }
};

TEST_F(PageKeySliderTest, ShiftMovesAPageWhichIsZero) {
  keys->SetKeyState(GLIB_KEY_DECIDE, GLIB_KEY_PRESSED);
  Frame();
  keys->SetKeyState(GLIB_KEY_DOWN, GLIB_KEY_TRIGGER);
  keys->SetKeyState(0x10, GLIB_KEY_HELD);
  // With page keys on, the held 0x10 key moves by a page. The page is zero here, so the value
  // stays 0 and no change is flagged.
  EXPECT_FALSE(Frame() & GLIB_SLIDER_CHANGED);
  EXPECT_FLOAT_EQ(slider->GetValueY(), 0);
  // Cancel key during a key drag.
  keys->SetKeyState(GLIB_KEY_CANCEL, GLIB_KEY_HELD);
  EXPECT_EQ(Frame() & 0xC0, 0xC0u);
}

}  // namespace
