// Row kernels of the blend modes 0 to 31 (mode 21 aside), in the portable and
// the fast installation.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "engine/surface/glib_pixel_kernels.h"
#include "engine/surface/tests/kernels_test_util.h"

namespace {

using namespace kernels_test;

enum Case { A, B, C, D };

// The table entry of a mode and case as a callable (opacity ignored by C and D).
using Kernel = std::function<void(uint32_t*, const uint32_t*, int, int)>;
Kernel Entry(int mode, Case c) {
  const GLibPixelKernels& k = GLibKernelTable;
  auto op = [](GLibRowKernelOp f) -> Kernel { return [f](uint32_t* d, const uint32_t* s, int n, int o) { f(d, s, n, o); }; };
  auto opaque = [](GLibRowKernel f) -> Kernel { return [f](uint32_t* d, const uint32_t* s, int n, int) { f(d, s, n); }; };
  auto four = [&](const GLibModeKernels4& m) { return c == A ? op(m.A) : c == B ? op(m.B) : c == C ? opaque(m.C) : opaque(m.D); };
  auto two = [&](const GLibModeKernels2& m) { return c <= B ? op(m.Opacity) : opaque(m.Opaque); };
  switch (mode) {
    case 0: return c == A ? op(k.Mode0.A) : c == B ? op(k.Mode0.B) : opaque(k.Mode0.C);
    case 1: return two(k.Mode1);
    case 2: return four(k.Mode2);
    case 3: return two(k.Mode3);
    case 4: return four(k.Mode4);
    case 5: return four(k.Mode5);
    case 6: return four(k.Mode6);
    case 7: return four(k.Mode7);
    case 8: return four(k.Mode8);
    case 9: return four(k.Mode9);
    case 10: return four(k.Mode10);
    case 11: return four(k.Mode11);
    case 12: return two(k.Mode12);
    case 14: return two(k.Mode14);
    case 15: return c <= B ? op(k.Mode15Opacity) : opaque(k.Mode1.Opaque);
    default: return four(k.Mode16To31[mode - 16]);
  }
}

uint32_t One(int mode, Case c, uint32_t d, uint32_t s, int op = 255) {
  Entry(mode, c)(&d, &s, 1, op);
  return d;
}

// ---- per-channel statement of the portable rules ----

int LerpC(int d, int s, int a) { return d + FloorDiv((s - d) * a, 256); }
int Sat(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

uint32_t RefLow(int mode, Case c, uint32_t dp, uint32_t sp, int op) {
  const int da = Ch(dp, 3), sa = Ch(sp, 3);
  const bool opq = c >= C;
  int out[4];
  out[3] = (c == A || c == C) ? da : 0;
  for (int k = 0; k < 3; ++k) {
    const int d = Ch(dp, k), s = Ch(sp, k);
    switch (mode) {
      case 0: out[k] = opq ? s : LerpC(d, s, op); break;
      case 1: out[k] = opq ? s : LerpC(d, s, GLibSourceWeightTable[op][da]); break;
      case 2: out[k] = LerpC(d, s, opq ? sa : op * sa / 256); break;
      case 3: out[k] = LerpC(d, s, GLibSourceWeightTable[opq ? sa : op * sa / 256][da]); break;
      case 4: out[k] = Sat(d + (opq ? s : s * op / 256)); break;
      case 5: out[k] = Sat(d + (opq ? s : 255 - (255 - s) * op / 256) - 255); break;
      case 6: out[k] = d * (opq ? s : 255 - (255 - s) * op / 256) / 256; break;
      case 7: out[k] = Sat(int(int64_t(d) * GLibReciprocalTable[255 - (opq ? s : s * op / 256)] / 256)); break;
      case 8: out[k] = opq ? std::min(d, s) : LerpC(d, std::min(d, s), op); break;
      case 9: out[k] = opq ? std::max(d, s) : LerpC(d, std::max(d, s), op); break;
      case 10: out[k] = 255 - (255 - d) * (255 - (opq ? s : s * op / 256)) / 256; break;
      case 11:
      case 12: {
        const int f = opq ? 256 : op;
        const int s2 = s * f / 256, a2 = sa * f / 256;
        out[k] = Sat(d * (255 - a2) / 256 + s2);
        break;
      }
      case 14: {
        const int a = opq ? sa : sa * op / 256;
        out[k] = Sat(d * (255 - a) / 256 + s * a / 256);
        break;
      }
      case 15: out[k] = opq ? s : Sat(d * (255 - op) / 256 + s); break;
    }
  }
  auto over = [&](int a) {
    const int t = da + a - a * da / 256;
    return t - (t >> 8);
  };
  switch (mode) {
    case 1: out[3] = opq ? 255 : GLibAlphaUnionTable[op][da]; break;
    case 3: out[3] = GLibAlphaUnionTable[opq ? sa : op * sa / 256][da]; break;
    case 4: out[3] = c == D ? Sat(da + sa) : da; break;
    case 5: out[3] = c == D ? Sat(da + sa - 255) : da; break;
    case 8: if (c == D) out[3] = std::min(da, sa); break;
    case 9: if (c == D) out[3] = std::max(da, sa); break;
    case 10: if (c == B || c == D) out[3] = 255; break;
    case 11: if (c == B) out[3] = sa * op / 256; else if (c == D) out[3] = sa; break;
    case 12: out[3] = over(opq ? sa : sa * op / 256); break;
    case 14: out[3] = over(opq ? sa : sa * op / 256); break;
    case 15: out[3] = opq ? 255 : over(op); break;
  }
  return FromCh(out);
}

// Modes 16 to 31, portable (fast = false) or the 7-bit fast form.
int RawHigh(int mode, int d, int s, bool fast) {
  switch (mode) {
    case 16: return s;
    case 17: return std::min(255, d + s);
    case 18: return std::max(0, d + s - 255);
    case 19: return d * s / 256;
    case 20: return d + s - d * s / 256;
    case 22:
      if (fast) return s < 128 ? s * d / 128 : 2 * s + 2 * d - 255 - s * d / 128;
      return s < 128 ? 2 * s * d / 255 : 255 - 2 * (255 - s) * (255 - d) / 255;
    case 23: return GLibSoftLightTable[s][d];
    case 24: return GLibColorDodgeTable[s][d];
    case 26: return GLibColorBurnTable[s][d];
    case 27: return std::max(d, s);
    case 28: return std::min(d, s);
    case 29: return std::abs(d - s);
    case 31: return d + s - d * s / 128;
  }
  return -1;
}

uint32_t RefHigh(int mode, Case c, uint32_t dp, uint32_t sp, int op, bool fast) {
  const int sa = Ch(sp, 3);
  int a = c >= C ? sa : sa * op / 256;
  if (fast) a = c >= C ? sa / 2 : (sa / 2) * op / 256;
  const int div = fast ? 128 : 256;
  const bool keep = c == A || c == C;
  const int lanes = fast && !keep ? 4 : 3;
  int out[4] = {0, 0, 0, keep || mode == 30 ? Ch(dp, 3) : 0};
  for (int k = 0; k < lanes; ++k) {
    const int d = Ch(dp, k), s = Ch(sp, k);
    if (mode == 25) {
      out[k] = k == 3 ? s * a / div : GLibColorDodgeTable[s * a / div][d];
    } else if (mode == 30) {
      out[k] = std::abs(d - s * a / div);
    } else {
      const int r = (k == 3 && (mode == 23 || mode == 24 || mode == 26)) ? s : RawHigh(mode, d, s, fast);
      out[k] = Sat(d + FloorDiv((r - d) * a, div));
    }
  }
  return FromCh(out);
}

class BlendKernels : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override { features_ = std::make_unique<Features>(GetParam()); }
  bool fast() const { return GetParam() != kPortable; }
  std::unique_ptr<Features> features_;
};

// Entries whose fast kernel gives the portable bytes.
bool FastMatchesPortable(int mode, Case c) {
  switch (mode) {
    case 0: return c != B;
    case 2: return c == A || c == C;
    case 3: return c <= B;
    case 6:
    case 10: return c == A || c == C;
    case 11: return c == A;
    case 12: return c <= B;
    default: return mode < 16;
  }
}

TEST_P(BlendKernels, LowModesFollowTheirRulesOnRandomRows) {
  std::mt19937 rng(11);
  for (int mode = 0; mode < 16; ++mode) {
    if (mode == 13) continue;
    for (Case c : {A, B, C, D}) {
      if (mode == 0 && c == D) continue;
      if (fast() && !FastMatchesPortable(mode, c)) continue;
      for (int op : {1, 77, 128, 254}) {
        auto dst = RandomRow(rng, 23), src = RandomRow(rng, 23);
        auto out = dst;
        Entry(mode, c)(out.data() + 1, src.data() + 1, 21, op);
        ASSERT_EQ(out[0], dst[0]);
        ASSERT_EQ(out[22], dst[22]);
        for (int i = 1; i < 22; ++i)
          ASSERT_EQ(out[i], RefLow(mode, c, dst[i], src[i], op))
              << "mode " << mode << " case " << c << " op " << op << " pixel " << i;
      }
    }
  }
}

TEST_P(BlendKernels, HighModesFollowTheirRulesOnRandomRows) {
  std::mt19937 rng(16);
  for (int mode = 16; mode < 32; ++mode) {
    if (mode == 21) continue;
    for (Case c : {A, B, C, D}) {
      for (int op : {1, 100, 254}) {
        for (int n = 1; n <= 9; ++n) {
          // Rows on and off an 8-byte source boundary.
          for (int off : {0, 1}) {
            auto dst = RandomRow(rng, n + 2), src = RandomRow(rng, n + 2);
            auto out = dst;
            Entry(mode, c)(out.data() + 1, src.data() + off, n, op);
            ASSERT_EQ(out[0], dst[0]);
            ASSERT_EQ(out[n + 1], dst[n + 1]);
            for (int i = 0; i < n; ++i)
              ASSERT_EQ(out[i + 1], RefHigh(mode, c, dst[i + 1], src[i + off], op, fast()))
                  << "mode " << mode << " case " << c << " op " << op << " n " << n << " pixel " << i;
          }
        }
      }
    }
  }
}

TEST_P(BlendKernels, CountOfZeroOrLessWritesNothing) {
  uint32_t dst[2] = {0x12345678, 0x9ABCDEF0}, src[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  for (int mode = 0; mode < 32; ++mode) {
    if (mode == 13 || mode == 21) continue;
    for (Case c : {A, B, C, D}) {
      if (mode == 0 && c == D) continue;
      for (int n : {0, -1}) Entry(mode, c)(dst, src, n, 100);
    }
  }
  EXPECT_EQ(dst[0], 0x12345678u);
  EXPECT_EQ(dst[1], 0x9ABCDEF0u);
  uint32_t row = 0x80123456;
  GLibKernelTable.FlattenRow(&row, 0, 0);
  EXPECT_EQ(row, 0x80123456u);
}

TEST_P(BlendKernels, LowModeExampleValues) {
  // Mode 0 C copies an overlapping row (destination one to the right) with the old colours.
  uint32_t row[5] = {Px(1, 10, 10, 10), Px(2, 20, 20, 20), Px(3, 30, 30, 30), Px(4, 40, 40, 40), Px(5, 50, 50, 50)};
  GLibKernelTable.Mode0.C(row + 1, row, 4);
  EXPECT_EQ(row[1], Px(2, 10, 10, 10));
  EXPECT_EQ(row[4], Px(5, 40, 40, 40));
  GLibKernelTable.Mode0.C(row, row + 1, 4);  // and to the left
  EXPECT_EQ(row[0], Px(1, 10, 10, 10));
  EXPECT_EQ(row[3], Px(4, 40, 40, 40));

  EXPECT_EQ(One(1, C, Px(9, 1, 2, 3), Px(0, 4, 5, 6)), Px(255, 4, 5, 6));
  // Mode 3 opaque: alpha 0 over alpha 0 takes the colour one short, keeps alpha 0.
  EXPECT_EQ(One(3, C, Px(0, 0, 0, 0), Px(0, 255, 255, 255)), Px(0, 254, 254, 254));
  EXPECT_EQ(One(5, A, Px(7, 100, 50, 3), Px(9, 0, 0, 0), 1), Px(7, 100, 50, 3));
  EXPECT_EQ(One(6, A, Px(7, 100, 1, 0), Px(9, 0, 0, 0), 1), Px(7, 99, 0, 0));
  // Mode 7: 255 over 0 stays 0, over 1 gives 255; 0 over 255 and 128 leaves them.
  EXPECT_EQ(One(7, C, Px(0, 0, 1, 255), Px(0, 255, 255, 0)), Px(0, 0, 255, 255));
  EXPECT_EQ(One(7, C, Px(0, 128, 0, 0), Px(0, 0, 0, 0)) & 0xFFFFFF, Px(0, 128, 0, 0));
  // (the fast kernel screens the alpha byte too)
  EXPECT_EQ(One(10, B, Px(0, 0, 0, 0), Px(255, 255, 255, 255), 1), Px(fast() ? 1 : 255, 1, 1, 1));
  EXPECT_EQ(One(15, A, Px(255, 255, 255, 255), Px(0, 64, 64, 64), 128), Px(255, 190, 190, 190));
  EXPECT_EQ(One(11, D, Px(255, 9, 9, 9), Px(255, 40, 50, 60)), fast() ? Px(255, 41, 51, 61) : Px(255, 40, 50, 60));
  EXPECT_EQ(One(14, C, Px(0, 0, 0, 0), Px(128, 255, 255, 255)), Px(128, 127, 127, 127));
}

// The fast kernels of modes 2, 3, 11 and 12 take pixels in pairs; their
// shortcuts and alpha rules give results of their own.
TEST(BlendKernelsFast, PairedModesKeepTheirOwnResults) {
  Features f(kFast);
  // Mode 2 D single pixel of alpha 255 is copied whole; portable loses one level.
  EXPECT_EQ(One(2, D, 0xFF000000, 0xFFFF0000), 0xFFFF0000u);
  EXPECT_EQ(One(2, D, Px(0, 128, 0, 128), Px(128, 128, 0, 0)), Px(64, 128, 0, 64));

  // 8-byte aligned destination of 6 pixels: pairs (0,1), (2,3), then singles 4, 5.
  alignas(16) uint32_t dst[8];
  uint32_t src[6] = {Px(255, 200, 200, 200), Px(128, 200, 200, 200), Px(255, 9, 9, 9),
                     Px(255, 8, 8, 8),       Px(0, 7, 7, 7),           Px(255, 6, 6, 6)};
  for (auto& p : dst) p = Px(10, 0, 0, 0);
  GLibKernelTable.Mode2.D(dst, src, 6);
  EXPECT_EQ(dst[0], Px(LerpC(10, 255, 255), 199, 199, 199));  // mixed pair: interpolated
  EXPECT_EQ(dst[1], Px(LerpC(10, 128, 128), 100, 100, 100));
  EXPECT_EQ(dst[2], src[2]);  // both opaque: copied
  EXPECT_EQ(dst[3], src[3]);
  EXPECT_EQ(dst[5], src[5]);  // single opaque: copied
  // Misaligned destination: pixel 0 alone first, so it is copied.
  for (auto& p : dst) p = Px(10, 0, 0, 0);
  GLibKernelTable.Mode2.D(dst + 1, src, 6);
  EXPECT_EQ(dst[1], src[0]);
  EXPECT_EQ(dst[2], Px(LerpC(10, 128, 128), 100, 100, 100));

  // Mode 2 B: a single pixel weighs by the whole source word: 0x81FFFFFF at 254 gives 128, a pair 127.
  uint32_t d1 = 0, s1 = 0x81FFFFFF;
  GLibKernelTable.Mode2.B(&d1, &s1, 1, 254);
  EXPECT_EQ(d1, Px(64, 127, 127, 127));
  alignas(16) uint32_t d2[3] = {0, 0, 0};
  uint32_t s2[3] = {0x81FFFFFF, 0x81FFFFFF, 0x81FFFFFF};
  GLibKernelTable.Mode2.B(d2, s2, 3, 254);
  EXPECT_EQ(d2[0], Px(63, 126, 126, 126));
  EXPECT_EQ(d2[2], Px(64, 127, 127, 127));

  // Mode 3 opaque: a mixed pair rounds the alpha over 256, a last single pixel uses the table.
  uint32_t d3[3] = {Px(1, 0, 0, 0), Px(1, 0, 0, 0), Px(1, 0, 0, 0)};
  uint32_t s3[3] = {Px(1, 0, 0, 0), Px(255, 5, 5, 5), Px(1, 0, 0, 0)};
  GLibKernelTable.Mode3.Opaque(d3, s3, 3);
  EXPECT_EQ(Ch(d3[0], 3), 3);
  EXPECT_EQ(Ch(d3[2], 3), GLibAlphaUnionTable[1][1]);
  EXPECT_EQ(Ch(d3[2], 3), 2);

  // Modes 11 D and 12 opaque: a zero source leaves opaque white; a pair of opaque pixels is copied.
  for (int mode : {11, 12}) {
    alignas(16) uint32_t w[5] = {0xFFFFFFFF, 0xFFFFFFFF, Px(255, 1, 1, 1), Px(255, 1, 1, 1), Px(255, 1, 1, 1)};
    uint32_t s[5] = {0, 0, Px(255, 40, 40, 40), Px(255, 50, 50, 50), Px(255, 60, 60, 60)};
    Entry(mode, D)(w, s, 5, 255);
    EXPECT_EQ(w[0], 0xFFFFFFFFu);
    EXPECT_EQ(w[1], 0xFFFFFFFFu);
    EXPECT_EQ(w[2], s[2]);
    EXPECT_EQ(w[3], s[3]);
    EXPECT_EQ(w[4], Px(255, 61, 61, 61));  // the last pixel alone: one more than the source
  }
}

// The fast kernels whose results differ from the portable ones, stated per
// pixel; modes 2 (B, D), 3, 11 D and 12 also by their single-and-pair walk.
uint32_t RefFastPixel(int mode, Case c, uint32_t dp, uint32_t sp, int op, bool single) {
  const int da = Ch(dp, 3), sa = Ch(sp, 3);
  int out[4];
  auto lerp4 = [&](int a) {
    for (int k = 0; k < 4; ++k) out[k] = LerpC(Ch(dp, k), Ch(sp, k), a);
  };
  auto over4 = [&](uint32_t s) {
    for (int k = 0; k < 4; ++k) {
      const int d = Ch(dp, k);
      out[k] = std::min(255, d - d * Ch(s, 3) / 256 + Ch(s, k));
    }
  };
  if (mode == 0) {  // B: the alpha byte is interpolated like a colour
    lerp4(op);
  } else if (mode == 2 && c == B) {
    lerp4(single ? int((uint64_t(sp) * uint64_t(op)) >> 32) : op * sa / 256);
  } else if (mode == 2) {  // D
    if (single && sa == 255) return sp;
    lerp4(sa);
  } else if (mode == 3) {  // opaque, in a mixed pair
    if (single) return RefLow(3, C, dp, sp, 255);
    const int w = GLibSourceWeightTable[sa][da];
    for (int k = 0; k < 3; ++k) out[k] = LerpC(Ch(dp, k), Ch(sp, k), w);
    out[3] = 255 - (255 - sa) * (255 - da) / 256;
  } else if (mode == 6 || mode == 10) {  // B, D: the alpha byte follows the colour rule
    const uint32_t colour = RefLow(mode, c, dp, sp, op) & 0xFFFFFFu;
    int a;
    if (mode == 6) {
      const int s2 = c == D ? sa : 255 - (255 - sa) * op / 256;
      a = da * s2 / 256;
    } else {
      const int s2 = c == D ? sa : sa * op / 256;
      a = 255 - (255 - da) * (255 - s2) / 256;
    }
    return colour | uint32_t(a) << 24;
  } else if (mode == 11 && c == B) {
    const int o2 = op + (op >> 7);
    int s2[4];
    for (int k = 0; k < 4; ++k) s2[k] = Ch(sp, k) * o2 / 256;
    over4(FromCh(s2));
  } else if (mode == 11 && c == C) {
    over4(sp);
    out[3] = da;
  } else {  // 11 D and 12 opaque
    over4(sp);
  }
  return FromCh(out);
}

// Walk of the paired kernels: single pixels up to `smallRow`, otherwise one
// single pixel to reach an 8-byte destination address, pairs while more than
// `smallRow` pixels remain, then singles. Mode 3 pairs from the start.
std::vector<uint32_t> RefFastRow(int mode, Case c, const uint32_t* d0, const uint32_t* s, int n, int op,
                                 bool aligned) {
  std::vector<uint32_t> d(d0, d0 + n);
  const bool paired = mode == 3 || (mode == 2 && c != A) || mode == 12 || (mode == 11 && c == D);
  int i = 0;
  auto singleAt = [&](int k) { d[size_t(k)] = RefFastPixel(mode, c, d0[k], s[k], op, true); };
  if (!paired) {
    for (; i < n; ++i) d[size_t(i)] = RefFastPixel(mode, c, d0[i], s[i], op, true);
    return d;
  }
  const int smallRow = mode == 3 ? 1 : (mode == 2 && c == D) ? 4 : 2;
  if (mode != 3) {
    if (n <= smallRow) {
      for (; i < n; ++i) singleAt(i);
      return d;
    }
    if (!aligned) singleAt(i++);
  }
  for (; n - i > smallRow; i += 2) {
    const uint32_t a = s[i], b = s[i + 1];
    const bool opaque = (a >> 24) == 255 && (b >> 24) == 255;
    const bool empty = mode == 2 || mode == 3 ? (a >> 24) == 0 && (b >> 24) == 0 : a == 0 && b == 0;
    if (opaque && !(mode == 2 && c == B)) {
      d[size_t(i)] = a;
      d[size_t(i) + 1] = b;
    } else if (!(empty && c != B)) {
      d[size_t(i)] = RefFastPixel(mode, c, d0[i], a, op, false);
      d[size_t(i) + 1] = RefFastPixel(mode, c, d0[i + 1], b, op, false);
    }
  }
  for (; i < n; ++i) singleAt(i);
  return d;
}

TEST(BlendKernelsFast, OwnRulesOnRandomRows) {
  Features f(kFast);
  std::mt19937 rng(211);
  struct Entry2 {
    int mode;
    Case c;
  };
  const Entry2 entries[] = {{0, B}, {2, B}, {2, D}, {3, C}, {6, B}, {6, D}, {10, B},
                            {10, D}, {11, B}, {11, C}, {11, D}, {12, C}};
  for (const Entry2& e : entries) {
    for (int op : {1, 100, 128, 254}) {
      for (int n = 1; n <= 9; ++n) {
        for (int off : {0, 1}) {
          alignas(16) uint32_t dst[12];
          const auto src = RandomRow(rng, n);
          const auto init = RandomRow(rng, n + 2);
          // Pairs of equal alpha 0 or 255, and of zero pixels, reach the shortcuts.
          std::vector<uint32_t> s = src;
          if (n > 3 && rng() % 2) s[2] = s[3] = (rng() % 2) ? s[2] | 0xFF000000u : 0;
          std::copy(init.begin(), init.end(), dst + off);
          uint32_t* d = dst + off + 1;
          const auto expect = RefFastRow(e.mode, e.c, d, s.data(), n, op, (reinterpret_cast<uintptr_t>(d) & 7) == 0);
          Entry(e.mode, e.c)(d, s.data(), n, op);
          ASSERT_EQ(dst[off], init[0]);
          ASSERT_EQ(dst[off + n + 1], init[size_t(n) + 1]);
          for (int i = 0; i < n; ++i)
            ASSERT_EQ(d[i], expect[size_t(i)])
                << "mode " << e.mode << " case " << e.c << " op " << op << " n " << n << " off " << off << " pixel " << i;
        }
      }
    }
  }
}

TEST(BlendKernelsPortable, ModeTwelveLosesOneLevelOverWhite) {
  Features f(kPortable);
  EXPECT_EQ(One(12, C, 0xFFFFFFFF, 0), Px(255, 254, 254, 254));
  EXPECT_EQ(One(2, D, 0xFF000000, 0xFFFF0000), 0x00FE0000u);
  EXPECT_EQ(One(2, D, Px(0, 128, 0, 128), Px(128, 128, 0, 0)), Px(0, 128, 0, 64));
}

TEST_P(BlendKernels, HighModeExampleValues) {
  // Normal mode, opaque source over the other extreme.
  EXPECT_EQ(Ch(One(16, C, Px(0, 0, 0, 0), Px(255, 255, 255, 255)), 0), fast() ? 253 : 254);
  EXPECT_EQ(Ch(One(16, C, Px(0, 255, 255, 255), Px(255, 0, 0, 0)), 0), fast() ? 1 : 0);
  // Soft light with source 128 leaves every colour.
  EXPECT_EQ(One(23, C, Px(7, 1, 100, 250), Px(255, 128, 128, 128)), Px(7, 1, 100, 250));
  // Premultiplying modes at source alpha 255: 255 becomes 254 (portable) or 253 (fast).
  EXPECT_EQ(Ch(One(30, C, Px(0, 0, 0, 0), Px(255, 0, 0, 255)), 0), fast() ? 253 : 254);
  // Screen of two whites stays white; exclusion of two whites is 2 when fully weighted.
  EXPECT_EQ(One(20, C, Px(3, 255, 255, 255), Px(255, 255, 255, 255)), Px(3, 255, 255, 255));
  // Alpha 0 changes no colour in any mode; B and D write alpha 0 except mode 30 (portable).
  for (int mode = 16; mode < 32; ++mode) {
    if (mode == 21) continue;
    const uint32_t out = One(mode, D, Px(77, 1, 2, 3), Px(0, 200, 100, 50));
    EXPECT_EQ(out & 0xFFFFFF, Px(0, 1, 2, 3)) << mode;
    if (!fast()) {
      EXPECT_EQ(Ch(out, 3), mode == 30 ? 77 : 0) << mode;
    }
    EXPECT_EQ(Ch(One(mode, A, Px(77, 1, 2, 3), Px(255, 200, 100, 50), 1), 3), 77) << mode;
    EXPECT_EQ(One(mode, A, Px(77, 1, 2, 3), Px(255, 200, 100, 50), 1), Px(77, 1, 2, 3)) << mode;
  }
}

TEST_P(BlendKernels, FlattenRowLaysPixelsOverAColour) {
  uint32_t row[3] = {Px(0, 1, 2, 3), Px(255, 200, 100, 50), Px(128, 255, 255, 255)};
  GLibKernelTable.FlattenRow(row, Px(0, 0, 0, 0), 3);
  EXPECT_EQ(row[0], Px(255, 0, 0, 0));
  EXPECT_EQ(row[1], Px(255, 199, 99, 49));
  EXPECT_EQ(row[2], Px(255, 127, 127, 127));
}

INSTANTIATE_TEST_SUITE_P(Settings, BlendKernels, ::testing::Values(kPortable, kFast),
                         [](const auto& info) { return std::string(SettingName(info.param)); });

}  // namespace
