// Stretch row kernels in the portable and the fast installation.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/surface/glib_pixel_kernels.h"
#include "engine/surface/kernels/kernel_install.h"
#include "engine/surface/tests/kernels_test_util.h"

namespace {

using namespace kernels_test;

// Each instantiation runs every test under one feature setting. SetUp builds a Features object
// that starts the pipeline and installs the kernel table for that word, and it is released at
// teardown. fast() is true for every parameter except kPortable.
class StretchKernels : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override { features_ = std::make_unique<Features>(GetParam()); }
  bool fast() const { return GetParam() != kPortable; }
  std::unique_ptr<Features> features_;
};

// p + floor((q - p) w / 256), where FloorDiv rounds negative quotients down, not toward zero: p =
// 200, q = 0, w = 1 gives 200 + floor(-200 / 256) = 199, while p = 0, q = 200, w = 128 gives 100.
int Mix(int p, int q, int w) { return p + FloorDiv((q - p) * w, 256); }
// Applies Mix to each of the four bytes, channel 0 being the lowest byte and channel 3 the alpha
// byte.
uint32_t Mix4(uint32_t p, uint32_t q, int w) {
  int c[4];
  for (int k = 0; k < 4; ++k) c[k] = Mix(Ch(p, k), Ch(q, k), w);
  return FromCh(c);
}

// A unit step from x = 0 draws what the unscaled kernel draws.
TEST_P(StretchKernels, UnitStepMatchesUnscaledKernels) {
  // Read after SetUp, so the members are the ones installed for this test's setting.
  const GLibPixelKernels& k = GLibKernelTable;
  // Binds a stretch member to the unscaled row kernel of the same mode and variant. The stretch
  // form takes (dst, n, src, x, step) and the unscaled form takes (dst, src, n).
  struct Pair {
    const char* name;
    GLibStretchKernel stretch;
    GLibRowKernel unscaled;
    bool same_when_fast;  // the fast unscaled kernel takes pair shortcuts of its own
  };
  // The same pairing for kernels that take a trailing opacity argument, given as 99 below.
  struct PairOp {
    const char* name;
    GLibStretchKernelOp stretch;
    GLibRowKernelOp unscaled;
    bool same_when_fast;
  };
  const Pair opaque[] = {{"0C", k.Stretch0C, k.Mode0.C, true},         {"1", k.Stretch1Opaque, k.Mode1.Opaque, true},
                         {"2D", k.Stretch2D, k.Mode2.D, false},        {"2C", k.Stretch2C, k.Mode2.C, true},
                         {"3", k.Stretch3Opaque, k.Mode3.Opaque, false}, {"11D", k.Stretch11D, k.Mode11.D, false},
                         {"11C", k.Stretch11C, k.Mode11.C, false},     {"12", k.Stretch12Opaque, k.Mode12.Opaque, false},
                         {"14", k.Stretch14Opaque, k.Mode14.Opaque, true}};
  const PairOp withOp[] = {{"0A", k.Stretch0A, k.Mode0.A, true},           {"0B", k.Stretch0B, k.Mode0.B, true},
                           {"15", k.Stretch15Opacity, k.Mode15Opacity, true}, {"2B", k.Stretch2B, k.Mode2.B, false},
                           {"2A", k.Stretch2A, k.Mode2.A, true},           {"3", k.Stretch3Opacity, k.Mode3.Opacity, true},
                           {"11B", k.Stretch11B, k.Mode11.B, false},       {"11A", k.Stretch11A, k.Mode11.A, true},
                           {"12", k.Stretch12Opacity, k.Mode12.Opacity, true}, {"14", k.Stretch14Opacity, k.Mode14.Opacity, true}};
  std::mt19937 rng(7);
  for (const auto& p : opaque) {
    // Pairs whose fast unscaled kernel differs from the stretch member are checked against the
    // portable rule further down instead.
    if (fast() && !p.same_when_fast) continue;
    // b starts as a copy of a, so both kernels write over the same nine destination pixels.
    auto src = RandomRow(rng, 9), a = RandomRow(rng, 9), b = a;
    // Start x = 0 with a 16.16 step of 0x10000 reads src[i] for dst[i], which is exactly what the
    // unscaled kernel does.
    p.stretch(a.data(), 9, src.data(), 0, 0x10000);
    p.unscaled(b.data(), src.data(), 9);
    EXPECT_EQ(a, b) << p.name;
  }
  for (const auto& p : withOp) {
    if (fast() && !p.same_when_fast) continue;
    auto src = RandomRow(rng, 9), a = RandomRow(rng, 9), b = a;
    p.stretch(a.data(), 9, src.data(), 0, 0x10000, 99);
    p.unscaled(b.data(), src.data(), 9, 99);
    EXPECT_EQ(a, b) << p.name;
  }
  if (fast()) {
    // Where the fast unscaled kernel has shortcuts of its own, the stretch
    // member still follows the portable rule, except for the alpha byte of
    // mode 2 D and the mode-11 form of 11 D.
    GLibPixelKernels portable = k;
    GLibInstallBlendModeKernels(portable);
    // Lengths 1, 2, 5 and 9 give odd and even counts and rows shorter than a pair.
    for (int n : {1, 2, 5, 9}) {
      for (const auto& p : opaque) {
        if (p.same_when_fast) continue;
        const std::string name = p.name;
        // Picks the unscaled kernel of the same mode from the reinstalled copy. Any name not
        // listed falls through to mode 12.
        const GLibRowKernel rule = name == "2D"    ? portable.Mode2.D
                                   : name == "2C"  ? portable.Mode2.C
                                   : name == "3"   ? portable.Mode3.Opaque
                                   : name == "11D" ? portable.Mode11.D
                                   : name == "11C" ? portable.Mode11.C
                                                   : portable.Mode12.Opaque;
        // init keeps the destination as it was before either write, because the 2 D and 11 D
        // expectations depend on it.
        auto src = RandomRow(rng, n), init = RandomRow(rng, n), a = init, b = init;
        p.stretch(a.data(), n, src.data(), 0, 0x10000);
        rule(b.data(), src.data(), n);
        for (int i = 0; i < n; ++i) {
          const uint32_t d = b[size_t(i)], s = src[size_t(i)], got = a[size_t(i)], before = init[size_t(i)];
          // For every pair other than 2 D and 11 D, the stretch member must equal the portable
          // kernel's result exactly.
          uint32_t expect = d;
          const int sa = Ch(s, 3);
          // Colour bytes come from the portable result, and alpha is Mix(old alpha, sa, sa). For
          // example, old alpha 0 and sa 128 give floor(128 * 128 / 256) = 64.
          if (name == "2D") expect = (d & 0xFFFFFFu) | uint32_t(Mix(Ch(before, 3), sa, sa)) << 24;
          // Every byte, alpha included, is s + d - floor(d sa / 256), capped at 255. Opaque black
          // over white gives 255 - 254 = 1 per colour, the value ModeElevenOpaqueWithoutAlpha
          // expects in the fast setting.
          if (name == "11D") {
            int c[4];
            for (int q = 0; q < 4; ++q) c[q] = std::min(255, Ch(s, q) + Ch(before, q) - Ch(before, q) * sa / 256);
            expect = FromCh(c);
          }
          EXPECT_EQ(got, expect) << p.name << " n " << n << " pixel " << i;
        }
      }
      for (const auto& p : withOp) {
        if (p.same_when_fast) continue;
        const std::string name = p.name;
        // Only 2 B and 11 B are marked as differing among the opacity pairs.
        const GLibRowKernelOp rule = name == "2B" ? portable.Mode2.B : portable.Mode11.B;
        auto src = RandomRow(rng, n), a = RandomRow(rng, n), b = a;
        p.stretch(a.data(), n, src.data(), 0, 0x10000, 99);
        rule(b.data(), src.data(), n, 99);
        EXPECT_EQ(a, b) << p.name << " n " << n;
      }
    }
  }
  // The plain copy of mode 0.
  auto src = RandomRow(rng, 9);
  std::vector<uint32_t> out(9);
  // Mode 0 D at a unit step overwrites the zeroed destination with the source as it stands.
  k.Stretch0D(out.data(), 9, src.data(), 0, 0x10000);
  EXPECT_EQ(out, src);
}

TEST_P(StretchKernels, NearestStepping) {
  const uint32_t src[2] = {0x11111111, 0x22222222};
  uint32_t out[4];
  // A half-pixel step samples x = 0, 0x8000, 0x10000 and 0x18000, whose integer parts are 0, 0, 1
  // and 1, so each source pixel is drawn twice.
  GLibKernelTable.Stretch0D(out, 4, src, 0, 0x8000);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{src[0], src[0], src[1], src[1]}));
  // Starting just below 2.0 and stepping back by half gives 0x1FFFF, 0x17FFF, 0xFFFF and 0x7FFF,
  // that is source 1, 1, 0, 0.
  GLibKernelTable.Stretch0D(out, 4, src, 0x1FFFF, -0x8000);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{src[1], src[1], src[0], src[0]}));
  // A zero step repeats one source pixel. The opaque mode-1 member writes it with alpha 255.
  GLibKernelTable.Stretch1Opaque(out, 4, src + 1, 0, 0);
  for (uint32_t p : out) EXPECT_EQ(p, 0xFF222222u);
  out[0] = 0x55555555;
  // A count of zero or a negative count writes nothing, and the sentinel in out[0] proves it.
  GLibKernelTable.Stretch0D(out, 0, src, 0, 0x10000);
  GLibKernelTable.Stretch0D(out, -3, src, 0, 0x10000);
  EXPECT_EQ(out[0], 0x55555555u);
}

TEST_P(StretchKernels, OpaqueCopyKeepsDestinationAlphaToTheLastPixel) {
  // Counts 5, 6 and 7 end the row at different points of a vector width. Each destination keeps
  // its alpha of 42 and takes the source colour.
  for (int n : {5, 6, 7}) {
    std::vector<uint32_t> dst(size_t(n), Px(42, 0, 0, 0)), src(size_t(n), 0xFF123456);
    GLibKernelTable.Stretch0C(dst.data(), n, src.data(), 0, 0x10000);
    for (uint32_t p : dst) EXPECT_EQ(p, Px(42, 0x12, 0x34, 0x56)) << n;
  }
}

TEST_P(StretchKernels, ModeOneWeighsTheOpacityBySourceAlpha) {
  const uint32_t s = Px(0, 160, 176, 192);
  uint32_t d = Px(128, 16, 32, 48);
  // A source alpha of 0 over a destination of alpha 128 leaves the stretch result unchanged,
  // whereas the unscaled mode-1 kernel changes the same pixel at the same opacity.
  GLibKernelTable.Stretch1Opacity(&d, 1, &s, 0, 0x10000, 200);
  EXPECT_EQ(d, Px(128, 16, 32, 48));
  uint32_t u = Px(128, 16, 32, 48);
  GLibKernelTable.Mode1.Opacity(&u, &s, 1, 200);
  EXPECT_EQ(u, Px(228, 142, 158, 174));
  d = Px(0, 16, 32, 48);
  // Over a destination of alpha 0, the same zero-alpha source turns the colour to just below the
  // source colour and keeps alpha 0.
  GLibKernelTable.Stretch1Opacity(&d, 1, &s, 0, 0x10000, 200);
  EXPECT_EQ(d, Px(0, 159, 175, 191));
}

TEST_P(StretchKernels, ModeElevenOpaqueWithoutAlpha) {
  const uint32_t s = 0xFF000000;
  uint32_t d = 0xFFFFFFFF;
  GLibKernelTable.Stretch11D(&d, 1, &s, 0, 0x10000);
  // The fast member applies s + d - floor(d sa / 256) to every byte, so white shows through as 255
  // - 254 = 1. The portable member yields pure black.
  EXPECT_EQ(d, fast() ? 0xFF010101u : 0xFF000000u);
}

// The smoothed member mixes horizontally by the fraction byte (x >> 8) & 255 of the position. It
// then mixes the two rows vertically by the row weight w, raised to w + (w >> 7), so 127 stays 127
// and 128 becomes 129.
TEST_P(StretchKernels, SmoothedRowWeightAndFraction) {
  const uint32_t row0[2] = {Px(0, 0, 0, 0), Px(0, 0, 0, 0)};
  const uint32_t row1[2] = {Px(200, 100, 0, 0), Px(200, 100, 0, 255)};
  uint32_t out;
  // Row weight 255 counts as 256: exactly row 1's horizontal mix.
  GLibKernelTable.Stretch0DSmooth(&out, 1, row0, row1, 255, 0x8000, 0);
  // x = 0x8000 gives fraction 128 between row1's two pixels, and weight 255 becomes 256, leaving
  // nothing of row 0.
  EXPECT_EQ(out, Mix4(row1[0], row1[1], 128));
  GLibKernelTable.Stretch0DSmooth(&out, 1, row0, row1, 127, 0, 0);
  EXPECT_EQ(out, Mix4(row0[0], row1[0], 127));
  GLibKernelTable.Stretch0DSmooth(&out, 1, row0, row1, 128, 0, 0);
  EXPECT_EQ(out, Mix4(row0[0], row1[0], 129));
  // A fraction byte of 255 takes 255/256 of the right pixel, never all of it.
  GLibKernelTable.Stretch0DSmooth(&out, 1, row1, row1, 0, 0xFF00, 0);
  EXPECT_EQ(Ch(out, 0), 254);
}

// The smoothed members against a per-channel statement of their rules, on
// random rows with odd and even counts and negative steps.
TEST_P(StretchKernels, SmoothedMembersOnRandomRows) {
  std::mt19937 rng(3);
  const GLibPixelKernels& k = GLibKernelTable;
  for (int trial = 0; trial < 40; ++trial) {
    // Rows hold 12 pixels. x and step are both below 0x10000 and n is at most 11, so the integer
    // part j never exceeds 10 and j + 1 stays inside the row.
    const int n = 1 + int(rng() % 11);
    auto row0 = RandomRow(rng, 12), row1 = RandomRow(rng, 12), dst = RandomRow(rng, n);
    const int w = int(rng() % 256), op = 1 + int(rng() % 254);
    int32_t step = int32_t(rng() % 0x10000), x = int32_t(rng() % 0x10000);
    // Odd trials start at the last sample position and step backward over the same positions.
    if (trial & 1) {
      x += (n - 1) * step;
      step = -step;
    }
    // The expected smoothed pixel for output i: the same fraction byte, weight correction and
    // floor mixing the member is checked against.
    auto sample = [&](int i) {
      const int32_t xi = x + i * step, j = xi >> 16, f = (xi >> 8) & 255;
      return Mix4(Mix4(row0[size_t(j)], row0[size_t(j) + 1], f), Mix4(row1[size_t(j)], row1[size_t(j) + 1], f),
                  w + (w >> 7));
    };
    // Every byte, alpha included, is d - floor(d sa / 256) + s, capped at 255.
    auto over = [](uint32_t d, uint32_t s) {  // fast mode-11 rule
      int c[4];
      for (int q = 0; q < 4; ++q) c[q] = std::min(255, Ch(d, q) - Ch(d, q) * Ch(s, 3) / 256 + Ch(s, q));
      return FromCh(c);
    };
    // Scales all four bytes by f / 256, truncating.
    auto scale4 = [](uint32_t s, int f) {
      int c[4];
      for (int q = 0; q < 4; ++q) c[q] = Ch(s, q) * f / 256;
      return FromCh(c);
    };
    // Colour is floor(d (255 - sa) / 256) + s, capped at 255, and alpha is the source alpha.
    auto color = [](uint32_t d, uint32_t s) {  // portable mode-11 rule
      int c[4] = {0, 0, 0, Ch(s, 3)};
      for (int q = 0; q < 3; ++q) c[q] = std::min(255, Ch(d, q) * (255 - Ch(s, 3)) / 256 + Ch(s, q));
      return FromCh(c);
    };
    // The opacity gets the same correction as the row weight, for example 200 becomes 201 and 100
    // stays 100.
    const int oc = op + (op >> 7);
    auto a = dst;
    k.Stretch0DSmooth(a.data(), n, row0.data(), row1.data(), w, x, step);
    for (int i = 0; i < n; ++i) ASSERT_EQ(a[size_t(i)], sample(i)) << trial;
    a = dst;
    k.Stretch0BSmooth(a.data(), n, row0.data(), row1.data(), w, x, step, op);
    for (int i = 0; i < n; ++i) ASSERT_EQ(a[size_t(i)], Mix4(dst[size_t(i)], sample(i), oc)) << trial;
    a = dst;
    k.Stretch11DSmooth(a.data(), n, row0.data(), row1.data(), w, x, step);
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(a[size_t(i)], fast() ? over(dst[size_t(i)], sample(i)) : color(dst[size_t(i)], sample(i))) << trial;
    a = dst;
    k.Stretch11BSmooth(a.data(), n, row0.data(), row1.data(), w, x, step, op);
    // The fast member scales the sample by the corrected opacity and the portable one by the raw
    // opacity, before each applies its own mode-11 rule.
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(a[size_t(i)], fast() ? over(dst[size_t(i)], scale4(sample(i), oc))
                                     : color(dst[size_t(i)], scale4(sample(i), op)))
          << trial;
  }
}

TEST_P(StretchKernels, TwoDirectionMembers) {
  // A 3 x 3 source with a pitch of 16 bytes; walk the diagonal.
  uint32_t src[3][4] = {};
  // The fourth column of each row stays zero, so rows sit 16 bytes apart.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) src[y][x] = Px(255, uint32_t(y * 100), uint32_t(x * 100), 7);
  const auto* base = reinterpret_cast<const uint8_t*>(&src[0][0]);
  uint32_t out[3] = {};
  // Unit steps in x and y with a 16-byte pitch advance one row and one column per output pixel.
  GLibKernelTable.StretchXY0D(out, 3, base, 0, 0, 0x10000, 0x10000, 16);
  EXPECT_EQ(out[0], src[0][0]);
  EXPECT_EQ(out[1], src[1][1]);
  EXPECT_EQ(out[2], src[2][2]);
  uint32_t m = Px(9, 0, 0, 0);
  // Both steps are zero, so only src[0][0] is read, and the result must match the unscaled mode-1
  // kernel on that one pixel.
  GLibKernelTable.StretchXY1Opacity(&m, 1, base, 0, 0, 0, 0, 16, 200);  // the unscaled mode-1 rule
  uint32_t u = Px(9, 0, 0, 0);
  GLibKernelTable.Mode1.Opacity(&u, &src[0][0], 1, 200);
  EXPECT_EQ(m, u);
  // Smoothed at half a pixel both ways: the horizontal fraction 128 is corrected
  // to 129 by the portable member and used as is by the fast one.
  uint32_t s = 0;
  GLibKernelTable.StretchXY0DSmooth(&s, 1, base, 0x8000, 0x8000, 0, 0, 16);
  const int fx = fast() ? 128 : 129;
  // The vertical fraction 128 becomes 129 in both settings. Only the horizontal correction
  // differs.
  const uint32_t expect = Mix4(Mix4(src[0][0], src[0][1], fx), Mix4(src[1][0], src[1][1], fx), 129);
  EXPECT_EQ(s, expect);
}

TEST_P(StretchKernels, RowDoublersAndAverager) {
  const uint32_t p0 = Px(10, 20, 30, 40), p1 = Px(11, 21, 31, 41);
  const uint32_t avg = Px(10, 20, 30, 40);
  const uint32_t src[2] = {p0, p1};
  uint32_t out[4];
  // The output alternates source pixel and per-byte floor average with the next source pixel. The
  // last pixel is repeated because it has no next, so (10 + 11) / 2 = 10 and so on gives avg.
  GLibKernelTable.DoubleRow(out, 4, src);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{p0, avg, p1, p1}));
  // An odd count ends on the third output pixel, before any repeat.
  GLibKernelTable.DoubleRow(out, 3, src);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 3), (std::vector<uint32_t>{p0, avg, p1}));
  const uint32_t rev[2] = {p1, p0};
  // Given a pointer to p0 at the end of the reversed pair, the reverse doubler reads backward and
  // must produce the same row as the forward one.
  GLibKernelTable.DoubleRowReverse(out, 4, rev + 1);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{p0, avg, p1, p1}));
  std::mt19937 rng(5);
  auto a = RandomRow(rng, 7), b = RandomRow(rng, 7);
  std::vector<uint32_t> o(7);
  // Each byte is the floor of the two rows' average.
  GLibKernelTable.AverageRows(o.data(), 7, a.data(), b.data());
  for (int i = 0; i < 7; ++i)
    for (int q = 0; q < 4; ++q) EXPECT_EQ(Ch(o[size_t(i)], q), (Ch(a[size_t(i)], q) + Ch(b[size_t(i)], q)) / 2);
}

TEST_P(StretchKernels, ColorKey) {
  uint32_t row[2] = {0x80123456, 0x00FFFFFF};
  // A pixel whose low 24 bits equal the key gets alpha 0, whatever alpha it had. Any other pixel
  // gets alpha 255.
  GLibKernelTable.ColorKeyRow(row, 2, 0x00123456);
  EXPECT_EQ(row[0], 0x00123456u);
  EXPECT_EQ(row[1], 0xFFFFFFFFu);
  // A key with its top byte set: the portable kernel matches nothing.
  uint32_t r2 = 0x00123456;
  GLibKernelTable.ColorKeyRow(&r2, 1, 0x77123456);
  // In the fast setting the pixel still ends with alpha 0, as a match would leave it.
  EXPECT_EQ(r2, fast() ? 0x00123456u : 0xFF123456u);
}

// The two settings are named "portable" and "fast" in the test names.
INSTANTIATE_TEST_SUITE_P(Settings, StretchKernels, ::testing::Values(kPortable, kFast),
                         [](const auto& info) { return std::string(SettingName(info.param)); });

}  // namespace
