// The fixed constants: addresser tables and byte steps obey the rules that the
// variants' reversibility and distinctness rest on.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <set>
#include <vector>

#include "engine/scrambler/tests/scrambler_test_util.h"

using namespace sectest;

TEST(SecAddresser, TablesAreDistinctNonIdentityPermutations) {
  std::set<std::array<uint32_t, 4>> seen;
  for (const auto& t : sec_tables::kAddresser) {
    std::array<uint32_t, 4> a = {t[0], t[1], t[2], t[3]};
    std::array<uint32_t, 4> sorted = a;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::array<uint32_t, 4>{0, 1, 2, 3}));
    EXPECT_NE(a, (std::array<uint32_t, 4>{0, 1, 2, 3}));
    seen.insert(a);
  }
  EXPECT_EQ(seen.size(), 7u);
}

TEST(SecScramble, EveryStepIsABijectionUndoneByItsInverse) {
  for (int step = 1; step <= 7; ++step) {
    for (uint32_t i = 0; i < 256; ++i) {
      std::vector<bool> hit(256, false);
      for (int b = 0; b < 256; ++b) {
        const uint8_t e = StepEncode(step, i, static_cast<uint8_t>(b));
        hit[e] = true;
        ASSERT_EQ(StepDecode(step, i, e), b) << "step " << step << " i " << i;
        ASSERT_EQ(StepEncode(step, i, StepDecode(step, i, static_cast<uint8_t>(b))), b) << "step " << step;
      }
      ASSERT_EQ(std::count(hit.begin(), hit.end(), true), 256) << "step " << step << " i " << i;
    }
  }
}

TEST(SecScramble, PositionsRepeatWithTheStepsPeriodAndOnlyLowEightBitsCount) {
  const int period[8] = {0, 8, 8, 1, 8, 256, 1, 2};
  for (int step = 1; step <= 7; ++step) {
    for (uint32_t i = 0; i < 512; ++i) {
      for (int b = 0; b < 256; b += 7) {
        const uint8_t v = StepEncode(step, i, static_cast<uint8_t>(b));
        ASSERT_EQ(StepEncode(step, i + period[step], static_cast<uint8_t>(b)), v) << step;
        ASSERT_EQ(StepEncode(step, i + 0xABCDE00u, static_cast<uint8_t>(b)), v) << step;
        ASSERT_EQ(StepEncode(step, i + 0xFFFFFF00u, static_cast<uint8_t>(b)), v) << step;
      }
    }
  }
}

TEST(SecScramble, SelfInverseSteps) {
  for (uint32_t i = 0; i < 256; ++i) {
    for (int b = 0; b < 256; ++b) {
      const auto v = static_cast<uint8_t>(b);
      EXPECT_EQ(SecScramble003::Encode(i, SecScramble003::Encode(i, v)), v);
      EXPECT_EQ(SecScramble004::Encode(i, SecScramble004::Encode(i, v)), v);
      if (i % 2 == 0) {
        EXPECT_EQ(SecScramble007::Encode(i, SecScramble007::Encode(i, v)), v);
      }
    }
  }
}

TEST(SecScramble, FixedBytesAndPositionsBehaveAsTheKindsPromise) {
  for (uint32_t i = 0; i < 512; ++i) {
    // Position addition: nothing at multiples of 256, the top bit at 256m + 128.
    if (i % 256 == 0) {
      EXPECT_EQ(SecScramble005::Encode(i, 0x5A), 0x5A);
    }
    if (i % 256 == 128) {
      EXPECT_EQ(SecScramble005::Encode(i, 0x5A), 0x5A ^ 0x80);
    }
    // Rotations and exchanges keep 0x00 and 0xFF; the odd-position flip changes one bit.
    EXPECT_EQ(SecScramble006::Encode(i, 0x00), 0x00);
    EXPECT_EQ(SecScramble006::Encode(i, 0xFF), 0xFF);
    EXPECT_EQ(std::popcount(unsigned(SecScramble007::Encode(i, 0x00))), i % 2 == 0 ? 0 : 1);
    EXPECT_EQ(std::popcount(unsigned(SecScramble007::Encode(i, 0xFF))), i % 2 == 0 ? 8 : 7);
    // The bit mix keeps 0x00 and clears the four changed bits of 0xFF.
    EXPECT_EQ(SecScramble003::Encode(i, 0x00), 0x00);
    EXPECT_EQ(std::popcount(unsigned(SecScramble003::Encode(i, 0xFF))), 4);
    // The moving bit: exactly one bit set in 0x00, one cleared in 0xFF.
    EXPECT_EQ(std::popcount(unsigned(SecScramble002::Encode(i, 0x00))), 1);
    EXPECT_EQ(std::popcount(unsigned(SecScramble002::Encode(i, 0xFF))), 7);
  }
  // The eight residues select eight different bits.
  std::set<uint8_t> bits;
  for (uint32_t i = 0; i < 8; ++i) bits.insert(SecScramble002::Encode(i, 0) ^ SecScramble001::Encode(i, 0));
  EXPECT_EQ(bits.size(), 8u);
}

// Every ordered pair of different steps is its own byte map over all
// positions mod 256, except the two orders of the two pure rotations.
TEST(SecScramble, OnlyTheTwoRotationsCommute) {
  std::map<std::vector<uint8_t>, std::vector<std::pair<int, int>>> maps;
  for (int x = 1; x <= 7; ++x) {
    for (int y = 1; y <= 7; ++y) {
      if (x == y) continue;
      std::vector<uint8_t> table(256 * 256);
      for (uint32_t i = 0; i < 256; ++i) {
        for (int b = 0; b < 256; ++b) table[i * 256 + b] = StepEncode(y, i, StepEncode(x, i, static_cast<uint8_t>(b)));
      }
      maps[table].push_back({x, y});
    }
  }
  std::vector<std::vector<std::pair<int, int>>> shared;
  for (auto& [table, pairs] : maps) {
    if (pairs.size() > 1) shared.push_back(pairs);
  }
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0], (std::vector<std::pair<int, int>>{{1, 6}, {6, 1}}));
  EXPECT_EQ(maps.size(), 41u);

  // Nor is any single step the same map as another.
  std::set<std::vector<uint8_t>> singles;
  for (int s = 1; s <= 7; ++s) {
    std::vector<uint8_t> table(256 * 256);
    for (uint32_t i = 0; i < 256; ++i) {
      for (int b = 0; b < 256; ++b) table[i * 256 + b] = StepEncode(s, i, static_cast<uint8_t>(b));
    }
    singles.insert(table);
  }
  EXPECT_EQ(singles.size(), 7u);
}
