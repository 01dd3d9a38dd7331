// IGBg::BltQuad, IGBg::BltParallelogram and IGBg::FillQuad.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>

#include "engine/surface/tests/surface_test_util.h"

using namespace surface_test;

namespace {

constexpr uint32_t kUntouched = 0xFFFFFFFFu;

// 4 x 4 source whose pixel names its own column and row.
ref_ptr<IGBg> Source() {
  ref_ptr<IGBg> src = MakeBg(4, 4, false);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) src->GetLines()[y][x] = 0x00100000u | uint32_t(y) << 8 | uint32_t(x);
  }
  return src;
}

// Rows of the destination as text: "." unchanged, otherwise "cr" of the source pixel.
std::vector<std::string> Map(IGBg* dst) {
  std::vector<std::string> rows;
  const SIZE* s = dst->GetSizeV();
  for (int y = 0; y < s->cy; ++y) {
    std::string row;
    for (int x = 0; x < s->cx; ++x) {
      const uint32_t p = At(dst, x, y);
      if (x) row += ' ';
      row += p == kUntouched ? std::string("..") : std::to_string(p & 0xFF) + std::to_string((p >> 8) & 0xFF);
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> Quad(std::initializer_list<POINT> dst, bool span = false, const RECT* clip = nullptr,
                              std::initializer_list<POINT> srcPts = {{0, 0}, {4, 0}, {0, 4}, {4, 4}}) {
  ref_ptr<IGBg> src = Source();
  ref_ptr<IGBg> out = MakeBg(8, 8, false, kUntouched);
  std::vector<POINT> d(dst), s(srcPts);
  EXPECT_EQ(out->BltQuad(src.Get(), s.data(), d.data(), 255, clip, span, 0), S_OK);
  return Map(out.Get());
}

const std::vector<std::string> kUnchanged(8, ".. .. .. .. .. .. .. ..");

TEST(QuadTest, SameSizeSkipsTheFirstSourceRow) {
  EXPECT_EQ(Quad({{0, 0}, {4, 0}, {0, 4}, {4, 4}}), (std::vector<std::string>{
                                                        "01 11 21 31 .. .. .. ..",
                                                        "02 12 22 32 .. .. .. ..",
                                                        "03 13 23 33 .. .. .. ..",
                                                        ".. .. .. .. .. .. .. ..",
                                                        ".. .. .. .. .. .. .. ..",
                                                        ".. .. .. .. .. .. .. ..",
                                                        ".. .. .. .. .. .. .. ..",
                                                        ".. .. .. .. .. .. .. ..",
                                                    }));
}

TEST(QuadTest, EnlargedSpansWithAndWithoutTheSpanFlag) {
  const auto plain = Quad({{1, 1}, {7, 1}, {1, 7}, {7, 7}});
  const auto span = Quad({{1, 1}, {7, 1}, {1, 7}, {7, 7}}, true);
  const char* rowsRead = "011233";
  for (int y = 1; y <= 6; ++y) {
    std::string expect = "..", expectSpan = "..";
    const char r = rowsRead[y - 1];
    for (char c : std::string("001233")) expect += std::string(" ") + c + r;
    for (char c : std::string("001123")) expectSpan += std::string(" ") + c + r;
    EXPECT_EQ(plain[size_t(y)], expect + " ..") << y;
    EXPECT_EQ(span[size_t(y)], expectSpan + " ..") << y;
  }
  EXPECT_EQ(plain[0], kUnchanged[0]);
  EXPECT_EQ(plain[7], kUnchanged[7]);
}

TEST(QuadTest, DoubleSize) {
  for (bool span : {false, true}) {
    const auto m = Quad({{0, 0}, {8, 0}, {0, 8}, {8, 8}}, span);
    const char* rowsRead = "0112233";
    for (int y = 0; y < 7; ++y) {
      std::string expect;
      for (char c : std::string("00112233")) expect += std::string(expect.empty() ? "" : " ") + c + rowsRead[y];
      EXPECT_EQ(m[size_t(y)], expect) << y;
    }
    EXPECT_EQ(m[7], kUnchanged[7]);
  }
}

TEST(QuadTest, MirroredAndClipped) {
  const std::initializer_list<POINT> mirrored = {{4, 0}, {0, 0}, {4, 4}, {0, 4}};
  const auto m = Quad({{1, 1}, {7, 1}, {1, 7}, {7, 7}}, false, nullptr, mirrored);
  const char* rowsRead = "011233";
  for (int y = 1; y <= 6; ++y) {
    std::string expect = ".. ..";
    for (char c : std::string("32100")) expect += std::string(" ") + c + rowsRead[y - 1];
    EXPECT_EQ(m[size_t(y)], expect + " ..") << y;
  }
  const RECT clip{3, 2, 5, 6};
  const auto c = Quad({{1, 1}, {7, 1}, {1, 7}, {7, 7}}, false, &clip, mirrored);
  for (int y = 0; y < 8; ++y) {
    const bool in = y >= 2 && y < 6;
    const std::string r(1, rowsRead[std::max(0, y - 1) % 6]);
    EXPECT_EQ(c[size_t(y)], in ? ".. .. .. 2" + r + " 1" + r + " .. .. .." : kUnchanged[0]) << y;
  }
}

TEST(QuadTest, DegenerateQuadsDrawNothing) {
  EXPECT_EQ(Quad({{0, 0}, {8, 0}, {0, 1}, {8, 1}}), kUnchanged) << "one row high";
  EXPECT_EQ(Quad({{3, 3}, {3, 3}, {3, 3}, {3, 3}}), kUnchanged);
  EXPECT_EQ(Quad({{4, 0}, {8, 8}, {0, 8}, {4, 4}}), kUnchanged) << "dart";
  EXPECT_EQ(Quad({{0, 0}, {8, 0}, {0, 8}, {8, 0}}), kUnchanged) << "corner 3 on corner 1";
  const auto triangle = Quad({{0, 0}, {8, 0}, {0, 8}, {0, 8}});
  EXPECT_NE(triangle, kUnchanged);
  EXPECT_EQ(triangle[7], kUnchanged[7]);
  EXPECT_NE(triangle[0].substr(0, 2), "..");
  EXPECT_EQ(triangle[6].substr(3), ".. .. .. .. .. .. ..") << "the span narrows down the rows";
}

TEST(QuadTest, ParallelogramIsTheQuadOfItsRectangle) {
  ref_ptr<IGBg> src = Source();
  ref_ptr<IGBg> a = MakeBg(8, 8, false, kUntouched);
  const RECT r{0, 0, 4, 4};
  const POINT three[3] = {{1, 1}, {7, 1}, {1, 7}};
  EXPECT_EQ(a->BltParallelogram(src.Get(), &r, three, 255, nullptr, 0), S_OK);
  EXPECT_EQ(Map(a.Get()), Quad({{1, 1}, {7, 1}, {1, 7}, {7, 7}}));
}

TEST(QuadTest, OpacityTypesAndPixelOperations) {
  ref_ptr<IGBg> src = MakeBg(4, 4, false, 0x00C8C8C8u);
  const POINT sp[4] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}};
  const POINT dp[4] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}};
  ref_ptr<IGBg> plain = MakeBg(4, 4, false, 0x11646464u);
  EXPECT_EQ(plain->BltQuad(src.Get(), sp, dp, 256, nullptr, false, 0), S_OK);
  EXPECT_EQ(At(plain.Get(), 0, 0), 0x11646464u);
  EXPECT_EQ(plain->BltQuad(src.Get(), sp, dp, 255, nullptr, false, 3), E_FAIL);
  EXPECT_EQ(At(plain.Get(), 0, 0), 0x11646464u);
  // Type 1, opacity 128: 100 + floor(200 * 128 / 255) = 200, alpha kept.
  plain->BltQuad(src.Get(), sp, dp, 128, nullptr, false, 1);
  EXPECT_EQ(At(plain.Get(), 0, 0), 0x11C8C8C8u);
  // A source with alpha onto a plain destination at 255: d + 2 floor((s - d) sA / 512).
  ref_ptr<IGBg> sa = MakeBg(4, 4, true, 0xFF909090u);
  ref_ptr<IGBg> d2 = MakeBg(4, 4, false, 0x80808080u);
  d2->BltQuad(sa.Get(), sp, dp, 255, nullptr, false, 2);
  EXPECT_EQ(At(d2.Get(), 0, 0), 0xFE8E8E8Eu) << "144 over 128 gives 142";
  ref_ptr<IGBg> dark = MakeBg(4, 4, true, 0xFF101010u);
  d2->Fill(0x80808080u, nullptr);
  d2->BltQuad(dark.Get(), sp, dp, 255, nullptr, false, 0);
  EXPECT_EQ(At(d2.Get(), 0, 0), 0xFE101010u) << "16 over 128 gives 16 exactly";
  ref_ptr<IGBg> alpha = MakeBg(4, 4, true);
  EXPECT_EQ(alpha->BltQuad(sa.Get(), sp, dp, 255, nullptr, false, 3), S_OK);
  EXPECT_EQ(At(alpha.Get(), 0, 0), 0xFF909090u);
}

// The destination after one quad under the portable, SSE2 and (where the
// machine has it) AVX2 forms, each from a copy of base.
struct QuadCall {
  IGBg* src;
  const POINT* sp;
  const POINT* dp;
  int opacity;
  const RECT* clip;
  bool span;
  int type;
};
std::array<std::vector<uint32_t>, 3> UnderEachForm(IGBg* base, const QuadCall& q) {
  const uint32_t avx2 = GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2;
  const uint32_t words[3][2] = {{kPortableWord, 0}, {kFastWord, 0}, {kFastWord, avx2}};
  std::array<std::vector<uint32_t>, 3> results;
  for (int k = 0; k < 3; ++k) {
    GLibScopedCpuFeatures f(words[k][0], words[k][1]);
    ref_ptr<IGBg> out = MakeBg(base->GetSizeV()->cx, base->GetSizeV()->cy, false);
    out->Copy(base);
    out->BltQuad(q.src, q.sp, q.dp, q.opacity, q.clip, q.span, q.type);
    results[size_t(k)] = Pixels(out.Get());
  }
  return results;
}

// The rows gathered and blended in vector registers give the bytes of the
// one-pixel operations: turned, mirrored, clipped quads and quads reaching
// past the source, every blend onto a plain destination.
TEST(QuadTest, VectorRowsAgreeWithThePixelOperations) {
  GLibEnsurePixelPipeline();
  std::mt19937 rng(17);
  auto random = [&](int w, int h, bool alpha) {
    ref_ptr<IGBg> bg = MakeBg(w, h, alpha);
    for (int i = 0; i < w * h; ++i) {
      const uint32_t a = (i / 5) % 3 == 0 ? 0u : (i / 5) % 3 == 1 ? 255u : rng() % 256;
      bg->GetBits()[i] = a << 24 | (uint32_t(rng()) & 0xFFFFFF);
    }
    return bg;
  };
  ref_ptr<IGBg> base = random(61, 47, false);
  const ref_ptr<IGBg> sources[2] = {random(40, 30, false), random(40, 30, true)};
  const POINT sp[][4] = {{{0, 0}, {40, 0}, {0, 30}, {40, 30}},
                         {{40, 0}, {0, 0}, {40, 30}, {0, 30}},       // mirrored
                         {{-9, -5}, {52, -3}, {-7, 41}, {49, 36}}};  // reaching past the source
  const POINT dp[][4] = {{{30, -8}, {70, 20}, {-4, 30}, {33, 60}},   // turned, beyond every edge
                         {{5, 3}, {55, 3}, {5, 40}, {55, 40}},
                         {{2, 40}, {58, 30}, {10, 2}, {50, 9}}};
  const RECT clip{3, 2, 57, 44};
  for (int type : {0, 1, 2}) {
    for (int opacity : {255, 200, 1}) {
      for (const ref_ptr<IGBg>& src : sources) {
        for (const auto& s : sp) {
          for (const auto& d : dp) {
            for (const RECT* c : {static_cast<const RECT*>(nullptr), &clip}) {
              const auto results = UnderEachForm(base.Get(), {src.Get(), s, d, opacity, c, true, type});
              ASSERT_EQ(results[1], results[0]) << "type " << type << " opacity " << opacity;
              ASSERT_EQ(results[2], results[0]) << "type " << type << " opacity " << opacity;
            }
          }
        }
      }
    }
  }
}

// Small blocks as the block fade draws them (its source a row above the
// cell): unturned ones are copied or blended straight from the source's row,
// turned ones give rows of every length from one pixel up, gathered eight at
// a time where AVX2 is; each the bytes of the one-pixel operations, and
// nothing written outside the block.
TEST(QuadTest, SmallBlocksAgreeWithThePixelOperations) {
  GLibEnsurePixelPipeline();
  std::mt19937 rng(23);
  auto random = [&](int w, int h, bool alpha) {
    ref_ptr<IGBg> bg = MakeBg(w, h, alpha);
    for (int i = 0; i < w * h; ++i) bg->GetBits()[i] = uint32_t(rng());
    return bg;
  };
  ref_ptr<IGBg> base = random(64, 64, false);
  const ref_ptr<IGBg> sources[2] = {random(50, 50, false), random(50, 50, true)};
  const RECT clip{0, 0, 40, 64};
  for (double angle : {0.0, 0.05, 0.4, 0.785, 1.3, 2.0, 3.1, 4.4, 5.9}) {
    const double c = std::cos(angle), s = std::sin(angle);
    for (int size : {3, 8, 9, 22}) {
      const int x0 = 9, y0 = 13, h = size / 2;
      const POINT sp[4] = {{x0, y0 - 1}, {x0 + size, y0 - 1}, {x0, y0 + size - 1}, {x0 + size, y0 + size - 1}};
      const int ox[4] = {-h, h, -h, h}, oy[4] = {-h, -h, h, h};
      POINT dp[4];
      for (int k = 0; k < 4; ++k) {
        dp[k] = POINT{int32_t(x0 + h + 7 + c * ox[k] - s * oy[k]), int32_t(s * ox[k] + c * oy[k] + y0 + h + 5)};
      }
      for (int opacity : {255, 140}) {
        for (const ref_ptr<IGBg>& src : sources) {
          for (const RECT* cl : {static_cast<const RECT*>(nullptr), &clip}) {
            const auto results = UnderEachForm(base.Get(), {src.Get(), sp, dp, opacity, cl, false, 0});
            ASSERT_EQ(results[1], results[0]) << "angle " << angle << " size " << size << " opacity " << opacity;
            ASSERT_EQ(results[2], results[0]) << "angle " << angle << " size " << size << " opacity " << opacity;
          }
        }
      }
    }
  }
}

TEST(QuadTest, FillQuad) {
  const POINT dp[4] = {{1, 1}, {7, 1}, {1, 7}, {7, 7}};
  ref_ptr<IGBg> plain = MakeBg(8, 8, false, 0x33000000u);
  EXPECT_EQ(plain->FillQuad(dp, 0x00FF0000u, 255, nullptr, 0), S_OK);
  int covered = 0;
  for (uint32_t p : Pixels(plain.Get())) {
    EXPECT_TRUE(p == 0x33000000u || p == 0x33FF0000u);
    covered += p == 0x33FF0000u;
  }
  EXPECT_EQ(covered, 36);
  EXPECT_EQ(plain->FillQuad(dp, 0xFF, 255, nullptr, 4), E_FAIL);
  ref_ptr<IGBg> alpha = MakeBg(8, 8, true);
  const RECT clip{0, 0, 3, 3};
  alpha->FillQuad(dp, 0x0000FF00u, 255, &clip, 4);
  EXPECT_EQ(At(alpha.Get(), 2, 2), 0xFF00FF00u);
  EXPECT_EQ(At(alpha.Get(), 3, 3), 0u);
}

}  // namespace
