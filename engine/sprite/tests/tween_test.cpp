/*
 * Checks GLibTween(type, duration, time, from, to): integer results truncate (half of 0..255 gives
 * 127), for curve types 0 to 4 a time at or past the duration gives `to` and a negative time gives
 * `from`, and the shapes of the curves at half and a tenth of the duration.
 */
#include <gtest/gtest.h>

#include "engine/sprite/glib_tween.h"

namespace {

TEST(Tween, IntegerForms) {
  EXPECT_EQ(GLibTween<int32_t>(0, 600, 300, 0, 255), 127);
  EXPECT_EQ(GLibTween<uint8_t>(0, 600, 300, 0, 255), 127);
  EXPECT_EQ(GLibTween<int32_t>(0, 100, 50, 10, -10), 0);
  EXPECT_EQ(GLibTween<uint8_t>(1, 100, 50, 0, 200), 150);  // w = 0.75
  EXPECT_EQ(GLibTween<int32_t>(0, 0, 0, 5, 9), 9);          // duration 0
}

TEST(Tween, EndsAndUnknownCurve) {
  for (int type = 0; type <= 4; ++type) {
    SCOPED_TRACE(type);
    EXPECT_EQ(GLibTween<int32_t>(type, 300, 300, -40, 77), 77);
    EXPECT_EQ(GLibTween<int32_t>(type, 300, -1, -40, 77), -40);
    EXPECT_EQ(GLibTween<float>(type, 300, 301, 1.5f, 2.5f), 2.5f);
  }
  // Type 5 has no curve: every time before the duration, 0 included, returns the start value.
  for (int t : {0, 1, 150, 299}) EXPECT_EQ(GLibTween<int32_t>(5, 300, t, 3, 900), 3);
  EXPECT_EQ(GLibTween<int32_t>(5, 300, 300, 3, 900), 900);
}

TEST(Tween, CurveShapes) {
  EXPECT_FLOAT_EQ(GLibTween<float>(1, 100, 50, 0, 1), 0.75f);
  EXPECT_NEAR(GLibTween<float>(4, 100, 50, 0, 1), 0.5f, 1e-6);
  EXPECT_NEAR(GLibTween<float>(2, 100, 50, 0, 1), 0.7071f, 1e-4);
  EXPECT_NEAR(GLibTween<float>(3, 100, 50, 0, 1), 1 - 0.7071f, 1e-4);
  // fast-start curves lead, slow-start ones lag the line
  EXPECT_GT(GLibTween<float>(2, 100, 10, 0, 1), 0.1f);
  EXPECT_LT(GLibTween<float>(3, 100, 10, 0, 1), 0.1f);
  EXPECT_LT(GLibTween<float>(4, 100, 10, 0, 1), 0.1f);
}

}  // namespace
