/*
 * Checks small geometry and byte helpers: rectangle union, float-to-integer point conversion and
 * big-endian writing.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engine/core/glib_helpers.h"

namespace {

TEST(HelpersTest, UnionRectAllowsAliasing) {
  RECT a{0, 0, 10, 10};
  const RECT b{5, -5, 20, 8};
  RECT out{};
  EXPECT_EQ(GLibUnionRect(out, a, b), (RECT{0, -5, 20, 10}));
  // The output may be one of the inputs: left and top take the minimum, right and bottom the
  // maximum.
  EXPECT_EQ(GLibUnionRect(a, a, b), (RECT{0, -5, 20, 10}));
}

TEST(HelpersTest, FloatPointTruncatesTowardZero) {
  POINT p{};
  EXPECT_EQ(GLibFloatPointToPoint(GLibFloatPoint{1.9f, -1.9f}, p), (POINT{1, -1}));
  // 3e9 lies beyond int32 range, so each coordinate saturates at the nearest limit.
  EXPECT_EQ(GLibFloatPointToPoint(GLibFloatPoint{3e9f, -3e9f}, p),
            (POINT{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}));
}

TEST(HelpersTest, WriteBE32) {
  uint8_t b[4];
  // The helper returns its buffer and writes the most significant byte first.
  EXPECT_EQ(GLibWriteBE32(b, 0x11223344u), b);
  EXPECT_EQ(b[0], 0x11);
  EXPECT_EQ(b[1], 0x22);
  EXPECT_EQ(b[2], 0x33);
  EXPECT_EQ(b[3], 0x44);
}

}  // namespace
