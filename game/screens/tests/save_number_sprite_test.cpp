// Number sprites over a ten-cell digit picture, on the virtual clock.
#include <gtest/gtest.h>

#include "engine/director/tests/director_env.h"
#include "game/app/tests/avg_text_window_env.h"
#include "game/screens/number_sprite.h"

namespace {

constexpr const char* kDigits = "pic/parts/save/dig_test.pgx";

class NumberSpriteTest : public director_test::DirectorTest {
 public:
  void SetUp() override {
    DirectorTest::SetUp();
    avg_test::PutPicture(kDigits, 16, 20, 10, {});
    // Placed at the origin under the root job and run for one frame, so its first digit sprite
    // exists before each test.
    number = ref_ptr<NumberSprite>(new NumberSprite(new DigitFactory(), kDigits, 0, 0));
    GLibScRootJob()->AddChild(number.Get(), 0);
    Frames(1);
  }
  void TearDown() override {
    // Detached and given a frame to leave the job tree before the last reference is dropped.
    number->Detach();
    Frames(1);
    number.Reset();
    DirectorTest::TearDown();
  }
  // Shown digits, most significant first, from the digit sprites.
  std::string Shown() {
    std::string s;
    for (const auto& d : number->GetDigits()) {
      if (d->IsShown() == 1) s.insert(s.begin(), static_cast<char>('0' + d->GetDigit()));
    }
    return s;
  }
  ref_ptr<NumberSprite> number;
};

// Sprites grow to fit the longest value shown and are hidden, not removed, for shorter values.
// With the digit count at 2, 123 is clamped to 99.
TEST_F(NumberSpriteTest, ShowsValuesAndKeepsItsDigitSprites) {
  ASSERT_EQ(number->GetDigits().size(), 1u);
  EXPECT_EQ(Shown(), "0");
  number->SetValue(0, false);
  EXPECT_EQ(number->GetDigits().size(), 1u);

  number->SetValue(1234, false);
  Frames(1);
  EXPECT_EQ(Shown(), "1234");
  number->SetValue(7, false);
  Frames(1);
  EXPECT_EQ(Shown(), "7");
  ASSERT_EQ(number->GetDigits().size(), 4u);
  int hidden = 0;
  for (const auto& d : number->GetDigits()) hidden += d->IsShown() == 1 ? 0 : 1;
  EXPECT_EQ(hidden, 3);
  // No digit sprite is made again once the longest value has been shown.
  number->SetValue(9999, false);
  number->SetValue(5, false);
  EXPECT_EQ(number->GetDigits().size(), 4u);

  number->SetDigitCount(2);
  number->SetValue(123, false);
  EXPECT_EQ(number->GetValue(), 99);
}

TEST_F(NumberSpriteTest, LayoutByAlignAndExtent) {
  number->SetSize(100, 20);
  number->SetPitch(15, 0);
  number->SetValue(42, false);
  Frames(1);
  // Right-aligned by default in the 100-wide box: the lowest digit sits at 100 - 16 = 84, and the
  // next sits one pitch of 15 further left, at 69.
  EXPECT_EQ(number->GetDigits()[0]->GetPositionV()[0], 84.0f);
  EXPECT_EQ(number->GetDigits()[1]->GetPositionV()[0], 69.0f);
  number->SetAlign(1);
  Frames(1);
  // Left-aligned, the highest digit starts at 0 and the lowest at 15.
  EXPECT_EQ(number->GetDigits()[0]->GetPositionV()[0], 15.0f);
  EXPECT_EQ(number->GetDigits()[1]->GetPositionV()[0], 0.0f);

  SIZE s{};
  EXPECT_EQ(number->GetExtent(&s, 3)->cx, 46);
  EXPECT_EQ(s.cy, 20);
  number->SetPitch(20, 0);
  EXPECT_EQ(number->GetExtent(&s, 3)->cx, 60);

  number->SetPositionF(10.7f, 20.2f, 0);
  const RECT* clip = number->GetClipRect();
  // The clip rectangle truncates the 10.7, 20.2 position to 10, 20 and adds the 100 by 20 size.
  EXPECT_EQ(clip->left, 10);
  EXPECT_EQ(clip->top, 20);
  EXPECT_EQ(clip->right, 110);
  EXPECT_EQ(clip->bottom, 40);
}

// A counted change moves one digit at a time, from the lowest. For 25 the ones digit counts up to
// 5 and then the tens step by 10. 1230 has no ones to count, so it starts with the tens.
TEST_F(NumberSpriteTest, CountedChangeWalksTheLowestDigitFirst) {
  struct Case {
    int64_t delta;
    std::vector<int64_t> steps;
  } cases[] = {
      {25, {1, 2, 3, 4, 5, 15, 25}},
      {1230, {10, 20, 30, 130, 230, 1230}},
  };
  for (const Case& c : cases) {
    number->SetValue(0, false);
    number->AddValue(c.delta, true);
    std::vector<int64_t> seen;
    std::vector<int32_t> at;
    for (int i = 0; i < 200 && number->GetPending() != 0; ++i) {
      Frames(1);
      if (seen.empty() || seen.back() != number->GetValue()) {
        seen.push_back(number->GetValue());
        at.push_back(Now());
      }
    }
    EXPECT_EQ(seen, c.steps) << c.delta;
    // Successive steps must be at least 41 ms apart on the virtual clock.
    for (size_t k = 1; k < at.size(); ++k) EXPECT_GE(at[k] - at[k - 1], 41) << c.delta << " step " << k;
    Frames(5);
    EXPECT_EQ(number->GetValue(), c.delta);
  }
}

TEST(EasingTest, QuadraticEaseOut) {
  mv_ip curve;
  // At half the duration a quadratic ease-out has covered 1 - 0.5² = 75% of the way from 0 to 100.
  // A time before the start gives the start value, the full time gives the end value, and equal
  // ends give that value.
  EXPECT_EQ(mv_interpolate(&curve, 100, 50, 0, 100), 75);
  EXPECT_EQ(mv_interpolate(&curve, 100, -1, 10, 100), 10);
  EXPECT_EQ(mv_interpolate(&curve, 100, 100, 10, 100), 100);
  EXPECT_EQ(mv_interpolate(&curve, 100, 50, 7, 7), 7);
}

}  // namespace
