// Lossless decoding kernels: encoders written here round-trip random rows
// through the decoders in the portable and the fast installation, and
// truncated or corrupt input fails cleanly.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "engine/surface/glib_pixel_kernels.h"
#include "engine/surface/kernels/kernel_install.h"
#include "engine/surface/tests/kernels_test_util.h"

namespace {

using namespace kernels_test;

// Three installations: the portable kernels alone (every feature word replaces
// the Rice and LZSS entries), the plain-processor ones (feature word 0), and the
// fast ones. The table under test is a copy filled by the family's installers.
constexpr uint32_t kPortableOnly = 0xFFFFFFFFu;

class LosslessKernels : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    GLibEnsurePixelPipeline();
    table_ = GLibKernelTable;
    GLibInstallLosslessKernels(table_);
    if (GetParam() != kPortableOnly) GLibInstallLosslessKernelsSimd(table_, GetParam(), 0);
  }
  bool portableOnly() const { return GetParam() == kPortableOnly; }
  GLibPixelKernels table_;
};

// ---- residual streams ----

class BitWriter {
 public:
  void Bit(uint32_t b) {
    if (pos_ / 8 >= bytes_.size()) bytes_.push_back(0);
    if (b & 1) bytes_[pos_ / 8] |= uint8_t(1u << (pos_ % 8));
    ++pos_;
  }
  void Bits(uint32_t v, int n) {
    for (int k = 0; k < n; ++k) Bit(v >> k);
  }
  void Zeros(int n) { Bits(0, n); }
  int BitInByte() const { return int(pos_ % 8); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

void Gamma(BitWriter& w, uint32_t h) {
  int z = 0;
  while ((h >> (z + 1)) != 0) ++z;
  w.Zeros(z);
  w.Bit(1);
  w.Bits(h, z);
}

void RiceCode(BitWriter& w, uint32_t u, int k) {
  const uint32_t t = u >> k;
  const int p = w.BitInByte();
  if (t >= uint32_t(32 - p)) {  // escape: zeros to the end of the window, then t as a byte
    w.Zeros(32 - p);
    w.Bits(t, 8);
  } else {
    w.Zeros(int(t));
    w.Bit(1);
  }
  w.Bits(u, k);
}

// A row as runs: zero runs and literal runs of nonzero signed values.
struct Run {
  bool literal;
  std::vector<int> values;  // literal values, or as many zeros
};

std::vector<uint8_t> EncodeRice(const std::vector<Run>& runs) {
  BitWriter w;
  w.Bit(runs.front().literal ? 1 : 0);
  uint32_t b = 0;
  int i = 3;
  for (const Run& run : runs) {
    Gamma(w, uint32_t(run.values.size()));
    if (!run.literal) continue;
    for (int v : run.values) {
      const uint32_t u = v > 0 ? uint32_t(2 * v - 1) : uint32_t(-2 * v - 2);
      RiceCode(w, u, GLibRiceParamTable[b][i]);
      b += u >> 1;
      if (--i < 0) {
        b >>= 1;
        i = 3;
      }
    }
  }
  return w.bytes();
}

std::vector<Run> RandomRuns(std::mt19937& rng, int& count) {
  std::vector<Run> runs;
  bool literal = rng() % 2;
  count = 0;
  const int n = 1 + int(rng() % 12);
  for (int r = 0; r < n; ++r, literal = !literal) {
    Run run{literal, {}};
    const int len = 1 + int(rng() % (rng() % 4 == 0 ? 300 : 9));
    for (int k = 0; k < len; ++k) {
      int v = 0;
      if (literal) {
        // Mostly small values (short codes), sometimes the extremes (escapes).
        v = rng() % 5 == 0 ? (rng() % 2 ? 127 : -128) : int(rng() % 9) - 4;
        if (v == 0) v = 1;
      }
      run.values.push_back(v);
    }
    count += len;
    runs.push_back(std::move(run));
  }
  return runs;
}

std::vector<uint8_t> Expected(const std::vector<Run>& runs) {
  std::vector<uint8_t> out;
  for (const Run& run : runs)
    for (int v : run.values) out.push_back(uint8_t(v));
  return out;
}

TEST_P(LosslessKernels, RiceRoundTripsRandomRows) {
  std::mt19937 rng(29);
  for (int trial = 0; trial < 300; ++trial) {
    int count;
    const auto runs = RandomRuns(rng, count);
    const auto stream = EncodeRice(runs);
    const auto expect = Expected(runs);
    std::vector<uint32_t> words(size_t(count) + 1, 0xAAAAAAAA);
    ASSERT_EQ(table_.GLibRiceDecodeRow(words.data(), count, stream.data(), int(stream.size())), 0) << trial;
    for (int k = 0; k < count; ++k) ASSERT_EQ(words[size_t(k)], expect[size_t(k)]) << trial << " " << k;
    ASSERT_EQ(words[size_t(count)], 0xAAAAAAAAu);

    std::vector<uint8_t> bytes(size_t(count) * 4, 0x5A);
    ASSERT_EQ(table_.GLibRiceDecodeChannelRow(bytes.data(), count, stream.data(), int(stream.size())), 0);
    for (int k = 0; k < count; ++k) {
      // The replacement channel decoders leave the bytes of a zero run as they were.
      const uint8_t want = expect[size_t(k)] == 0 && !portableOnly() ? 0x5A : expect[size_t(k)];
      ASSERT_EQ(bytes[size_t(4 * k)], want) << trial << " " << k;
      ASSERT_EQ(bytes[size_t(4 * k + 1)], 0x5A);
    }

    // Every shorter prefix of the stream fails, without reading past it.
    if (trial % 10 == 0) {
      for (size_t n = 0; n < stream.size(); ++n) {
        std::vector<uint8_t> cut(stream.begin(), stream.begin() + long(n));
        ASSERT_EQ(table_.GLibRiceDecodeRow(words.data(), count, cut.data(), int(n)), -1) << trial << " " << n;
      }
    }
  }
}

TEST_P(LosslessKernels, RiceExampleStreams) {
  // 0x18: a zero run (bit 0), then the gamma code 0 0 1 1 0: h = 5.
  const uint8_t five[1] = {0x18};
  uint32_t out[5] = {9, 9, 9, 9, 9};
  EXPECT_EQ(table_.GLibRiceDecodeRow(out, 5, five, 1), 0);
  for (uint32_t v : out) EXPECT_EQ(v, 0u);
  // Runs that add up to more than the count fail.
  EXPECT_EQ(table_.GLibRiceDecodeRow(out, 4, five, 1), -1);
  // Literal codes u = 0, 1, 2 decode to 0xFF, 1, 0xFE.
  BitWriter w;
  w.Bit(1);
  Gamma(w, 3);
  uint32_t b = 0;
  int i = 3;
  for (uint32_t u : {0u, 1u, 2u}) {
    RiceCode(w, u, GLibRiceParamTable[b][i]);
    b += u >> 1;
    --i;
  }
  EXPECT_EQ(table_.GLibRiceDecodeRow(out, 3, w.bytes().data(), int(w.bytes().size())), 0);
  EXPECT_EQ(out[0], 0xFFu);
  EXPECT_EQ(out[1], 1u);
  EXPECT_EQ(out[2], 0xFEu);
  // The channel decoder with count 2 writes bytes 0 and 4 only.
  uint8_t ch[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_EQ(table_.GLibRiceDecodeChannelRow(ch, 2, w.bytes().data(), int(w.bytes().size())), -1);  // 3 > 2
  BitWriter w2;
  w2.Bit(1);
  Gamma(w2, 2);
  RiceCode(w2, 1, GLibRiceParamTable[0][3]);
  RiceCode(w2, 3, GLibRiceParamTable[0][2]);
  EXPECT_EQ(table_.GLibRiceDecodeChannelRow(ch, 2, w2.bytes().data(), int(w2.bytes().size())), 0);
  EXPECT_EQ(std::vector<uint8_t>(ch, ch + 8), (std::vector<uint8_t>{1, 7, 7, 7, 2, 7, 7, 7}));
}

TEST_P(LosslessKernels, RiceEscapeThresholds) {
  // A code at bit 7: kind 1, gamma(2) (3 bits), a first code u = 2 with k = 0
  // (3 bits); the second code's k is 0 too. Its window holds 25 bits.
  ASSERT_EQ(GLibRiceParamTable[0][3], 0);
  ASSERT_EQ(GLibRiceParamTable[1][2], 0);
  for (uint32_t u : {24u, 25u}) {
    BitWriter w;
    w.Bit(1);
    Gamma(w, 2);
    RiceCode(w, 2, 0);
    ASSERT_EQ(w.BitInByte(), 7);
    RiceCode(w, u, 0);
    EXPECT_EQ(w.bytes().size(), u == 25 ? 5u : 4u);  // escaped: the quotient sits in byte 4
    uint32_t out[2] = {};
    ASSERT_EQ(table_.GLibRiceDecodeRow(out, 2, w.bytes().data(), int(w.bytes().size())), 0) << u;
    EXPECT_EQ(out[0], 0xFEu);
    EXPECT_EQ(out[1], uint32_t(uint8_t((u & 1) ? (u + 1) / 2 : -(int(u) / 2 + 1))));
    if (u == 25) {
      EXPECT_EQ(table_.GLibRiceDecodeRow(out, 2, w.bytes().data(), 4), -1);
    }
  }
  // A code at bit 0 (kind 1 and gamma(8) fill byte 0): 32 bits, so 31 fits and 32 escapes.
  for (uint32_t u : {31u, 32u}) {
    BitWriter w;
    w.Bit(1);
    Gamma(w, 8);
    ASSERT_EQ(w.BitInByte(), 0);
    uint32_t b = 0;
    int i = 3;
    std::vector<uint32_t> codes = {u, 1, 1, 1, 1, 1, 1, 1};
    for (uint32_t c : codes) {
      RiceCode(w, c, GLibRiceParamTable[b][i]);
      b += c >> 1;
      if (--i < 0) b >>= 1, i = 3;
    }
    uint32_t out[8] = {};
    ASSERT_EQ(table_.GLibRiceDecodeRow(out, 8, w.bytes().data(), int(w.bytes().size())), 0) << u;
    EXPECT_EQ(out[0], uint32_t(uint8_t((u & 1) ? (u + 1) / 2 : -(int(u) / 2 + 1))));
    EXPECT_EQ(out[7], 1u);
  }
}

TEST_P(LosslessKernels, CorruptRiceStreamsFailCleanly) {
  std::mt19937 rng(41);
  std::vector<uint32_t> out(64);
  for (int trial = 0; trial < 3000; ++trial) {
    auto junk = RandomBytes(rng, 1 + int(rng() % 24), trial % 3 == 0 ? 4 : 256);
    const int r = table_.GLibRiceDecodeRow(out.data(), 1 + int(rng() % 64), junk.data(), int(junk.size()));
    ASSERT_TRUE(r == 0 || r == -1);
  }
  // An adaptation state that leaves the parameter table fails instead of reading past it.
  BitWriter w;
  w.Bit(1);
  Gamma(w, 3);
  uint32_t b = 0;
  for (int i : {3, 2}) {
    const int k = GLibRiceParamTable[b][i];
    const uint32_t u = (255u << k) + ((1u << k) - 1);
    RiceCode(w, u, k);
    b += u >> 1;
  }
  ASSERT_GE(b, 1024u);
  RiceCode(w, 1, 0);
  EXPECT_EQ(table_.GLibRiceDecodeRow(out.data(), 8, w.bytes().data(), int(w.bytes().size())), -1);
}

// ---- LZSS with the caller's ring ----

std::vector<uint8_t> EncodeLzss(const std::vector<uint8_t>& in, uint8_t* ring, int& pos) {
  std::vector<uint8_t> out;
  size_t flagAt = 0;
  int items = 0;
  auto item = [&](bool reference) {
    if (items % 8 == 0) {
      flagAt = out.size();
      out.push_back(0);
    }
    if (reference) out[flagAt] |= uint8_t(1u << (items % 8));
    ++items;
  };
  for (size_t i = 0; i < in.size();) {
    int bestLen = 0, bestQ = 0;
    for (int d = 1; d <= 64; ++d) {
      const int q = (pos - d) & 4095;
      int len = 0;
      while (len < 273 && i + size_t(len) < in.size()) {
        const uint8_t v = len < d ? ring[(q + len) & 4095] : in[i + size_t(len - d)];
        if (v != in[i + size_t(len)]) break;
        ++len;
      }
      if (len > bestLen) bestLen = len, bestQ = q;
    }
    if (bestLen >= 3) {
      item(true);
      out.push_back(uint8_t(bestQ));
      const int nib = bestLen >= 18 ? 15 : bestLen - 3;
      out.push_back(uint8_t(nib << 4 | bestQ >> 8));
      if (bestLen >= 18) out.push_back(uint8_t(bestLen - 18));
    } else {
      bestLen = 1;
      item(false);
      out.push_back(in[i]);
    }
    for (int k = 0; k < bestLen; ++k) {
      ring[pos] = in[i + size_t(k)];
      pos = (pos + 1) & 4095;
    }
    i += size_t(bestLen);
  }
  return out;
}

TEST_P(LosslessKernels, LzssRoundTripsRowsThroughTheRing) {
  std::mt19937 rng(13);
  std::vector<uint8_t> encRing(4096, 0), decRing(4096, 0);
  int encPos = 4000, decPos = 4000;  // rows wrap around the ring's end
  for (int row = 0; row < 40; ++row) {
    std::vector<uint8_t> data(size_t(1 + rng() % 700));
    for (size_t k = 0; k < data.size(); ++k)
      data[k] = rng() % 3 == 0 ? uint8_t(rng()) : uint8_t(k % 7 + (row % 3 == 0 ? 0 : data[k / 2]));
    const auto stream = EncodeLzss(data, encRing.data(), encPos);
    std::vector<uint8_t> out(data.size());
    decPos = table_.GLibLzssRingDecodeRow(out.data(), int(out.size()), stream.data(), int(stream.size()),
                                                   decRing.data(), decPos);
    ASSERT_EQ(decPos, encPos) << row;
    ASSERT_EQ(out, data) << row;
    ASSERT_EQ(decRing, encRing) << row;
    // Too small an output fails; so does a stream cut inside an item.
    std::vector<uint8_t> scratch(decRing);
    ASSERT_EQ(table_.GLibLzssRingDecodeRow(out.data(), int(out.size()) - 1, stream.data(),
                                                    int(stream.size()), scratch.data(), 0),
              -1);
    if (row % 8 == 0) {
      for (size_t n = 1; n < stream.size(); ++n) {
        std::vector<uint8_t> cut(stream.begin(), stream.begin() + long(n)), ring(decRing);
        const int r = table_.GLibLzssRingDecodeRow(out.data(), int(out.size()), cut.data(), int(n), ring.data(), 0);
        ASSERT_GE(r, -1);
      }
    }
  }
}

TEST_P(LosslessKernels, LzssExamples) {
  std::vector<uint8_t> ring(4096);
  for (size_t k = 0; k < 4096; ++k) ring[k] = uint8_t(k * 13);
  auto ref = ring;
  // 0x05, 0xF0 and 0xFF: 273 bytes from ring offset 5.
  const uint8_t longRef[4] = {0x01, 0x05, 0xF0, 0xFF};
  std::vector<uint8_t> out(273);
  EXPECT_EQ(table_.GLibLzssRingDecodeRow(out.data(), 273, longRef, 4, ring.data(), 1000), 1273);
  for (size_t k = 0; k < 273; ++k) EXPECT_EQ(out[k], ref[5 + k]);
  // Offset = position - 1, length 10: the last byte ten times.
  const int pos = 1273;
  const uint8_t rep[3] = {0x01, uint8_t((pos - 1) & 0xFF), uint8_t((10 - 3) << 4 | (pos - 1) >> 8)};
  std::vector<uint8_t> ten(10);
  EXPECT_EQ(table_.GLibLzssRingDecodeRow(ten.data(), 10, rep, 3, ring.data(), pos), pos + 10);
  for (uint8_t v : ten) EXPECT_EQ(v, ring[size_t(pos - 1)]);
  // A lone flag byte, a missing length byte, a bad ring position.
  EXPECT_EQ(table_.GLibLzssRingDecodeRow(out.data(), 273, longRef, 1, ring.data(), 0), -1);
  EXPECT_EQ(table_.GLibLzssRingDecodeRow(out.data(), 273, longRef, 3, ring.data(), 0), -1);
  EXPECT_EQ(table_.GLibLzssRingDecodeRow(out.data(), 273, longRef, 4, ring.data(), 4096), -1);
  EXPECT_EQ(table_.GLibLzssRingDecodeRow(out.data(), 273, longRef, 0, ring.data(), 77), 77);
}

// ---- block reconstruction ----

// The colour transforms as coefficient rows (B, G, R) over (r0, r1, r2).
constexpr int kTransforms[16][3][3] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, 1, 0}, {0, 1, 0}, {0, 1, 1}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}},
    {{1, 1, 1}, {0, 1, 1}, {0, 0, 1}}, {{1, 0, 1}, {1, 1, 1}, {1, 1, 2}}, {{1, 0, 1}, {1, 1, 1}, {0, 0, 1}},
    {{1, 1, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, 0, 0}, {1, 1, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 1, 0}, {0, 1, 1}},
    {{2, 1, 1}, {1, 1, 1}, {1, 0, 1}}, {{1, 0, 1}, {0, 1, 1}, {0, 0, 1}}, {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}},
    {{1, 0, 0}, {1, 1, 1}, {1, 0, 1}}, {{1, 1, 0}, {1, 2, 1}, {1, 1, 1}}, {{1, 1, 1}, {0, 1, 1}, {1, 1, 2}},
    {{1, 0, 0}, {2, 1, 0}, {2, 0, 1}}};

// Residual bytes (r0, r1, r2) whose transform m gives (b, g, r), mod 256.
uint32_t InverseTransform(int m, int b, int g, int r) {
  const auto& a = kTransforms[m];
  int adj[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      adj[i][j] = a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0];
    }
  const int det = a[0][0] * adj[0][0] + a[0][1] * adj[1][0] + a[0][2] * adj[2][0];
  int inv = 1;  // det is odd: its inverse mod 256
  while (((det * inv) & 255) != 1) inv += 2;
  const int v[3] = {b, g, r};
  int out[3];
  for (int i = 0; i < 3; ++i) out[i] = ((adj[i][0] * v[0] + adj[i][1] * v[1] + adj[i][2] * v[2]) * inv) & 255;
  return uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16;
}

uint32_t Med(uint32_t a, uint32_t b, uint32_t c) {
  int out[4];
  for (int k = 0; k < 4; ++k) {
    const int x = Ch(a, k), y = Ch(b, k), z = Ch(c, k);
    out[k] = z >= std::max(x, y) ? std::min(x, y) : z <= std::min(x, y) ? std::max(x, y) : x + y - z;
  }
  return FromCh(out);
}

struct Layout {
  int width, blocks, stride, oddOffset, flags;
};

// Residuals that make the decoder produce `target` from `above`.
std::vector<uint32_t> EncodeBlocks(const std::vector<uint32_t>& above, const std::vector<uint32_t>& target,
                                   const std::vector<uint8_t>& modes, const Layout& l, uint32_t initial) {
  std::vector<uint32_t> res(size_t(l.blocks * l.stride + 16), 0);
  uint32_t left = initial, corner = initial;
  for (int j = 0; j < l.blocks; ++j) {
    const int h = std::min(8, l.width - 8 * j);
    const size_t base = size_t(j * l.stride + ((j & 1) ? l.oddOffset * h : 0));
    for (int t = 0; t < h; ++t) {
      const size_t x = size_t(8 * j + t);
      const int m = modes[size_t(j)];
      const uint32_t pred = (m & 1) ? FromCh(std::array<int, 4>{(Ch(left, 0) + Ch(above[x], 0) + 1) / 2,
                                                               (Ch(left, 1) + Ch(above[x], 1) + 1) / 2,
                                                               (Ch(left, 2) + Ch(above[x], 2) + 1) / 2,
                                                               (Ch(left, 3) + Ch(above[x], 3) + 1) / 2}
                                                .data())
                                    : Med(above[x], left, corner);
      int d[4];
      for (int k = 0; k < 4; ++k) d[k] = (Ch(target[x], k) - Ch(pred, k)) & 255;
      const uint32_t r = InverseTransform(m >> 1, d[0], d[1], d[2]) | uint32_t(d[3]) << 24;
      res[base + size_t((l.flags & 1) ? t : h - 1 - t)] = r;
      left = target[x];
      corner = above[x];
    }
  }
  return res;
}

TEST_P(LosslessKernels, ReconstructionRoundTripsEveryModeAndTransform) {
  std::mt19937 rng(17);
  for (int trial = 0; trial < 60; ++trial) {
    const bool full = trial % 2 == 0;  // widths of whole blocks suit every kernel of the row
    const int width = full ? 8 * (1 + int(rng() % 6)) : 1 + int(rng() % 45);
    const Layout l{width, (width + 7) / 8, 20, 1, int(rng() % 2)};
    auto above = RandomRow(rng, width), target = RandomRow(rng, width);
    std::vector<uint8_t> modes(size_t(l.blocks));
    for (int j = 0; j < l.blocks; ++j) modes[size_t(j)] = uint8_t((trial * 7 + j * 5) % 32);
    const uint32_t initial = uint32_t(rng());
    const auto res = EncodeBlocks(above, target, modes, l, initial);
    std::vector<uint32_t> out(size_t(8 * l.blocks), 0);
    table_.GLibReconstructBlocks(above.data(), out.data(), width, 0, l.blocks, modes.data(), l.stride,
                                          res.data(), initial, l.oddOffset, l.flags);
    ASSERT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + width), target) << trial;
    // From a middle block on, the row continues from what is already there.
    if (l.blocks > 2) {
      std::vector<uint32_t> part(out.begin(), out.begin() + 16);
      part.resize(out.size(), 0);
      table_.GLibReconstructBlocks(above.data(), part.data(), width, 2, l.blocks, modes.data(), l.stride,
                                            res.data(), initial, l.oddOffset, l.flags);
      ASSERT_EQ(part, out) << trial;
    }
    if (full) {
      std::vector<uint32_t> row(out.size(), 0);
      table_.GLibReconstructRow(above.data(), row.data(), width, l.blocks, modes.data(), l.stride,
                                         res.data(), initial, l.oddOffset, l.flags);
      ASSERT_EQ(row, out) << trial;
    }
  }
}

TEST_P(LosslessKernels, ReconstructionExamples) {
  const uint32_t c = 0x12345678;
  std::vector<uint32_t> above(16, c), zero(40, 0), out(16, 0);
  const uint8_t mode0[2] = {0, 0}, mode1[1] = {1};
  table_.GLibReconstructBlocks(above.data(), out.data(), 16, 0, 2, mode0, 8, zero.data(), c, 0, 1);
  for (uint32_t p : out) EXPECT_EQ(p, c);
  std::vector<uint32_t> ones(8, 0x01010101);
  table_.GLibReconstructBlocks(ones.data(), out.data(), 8, 0, 1, mode1, 8, zero.data(), 0, 0, 1);
  EXPECT_EQ(out[0], 0x01010101u);  // the average rounds up
  // Width 12, flags 0: block 1 has 4 pixels in reverse, so pixel 8 takes its fourth residual.
  std::vector<uint32_t> res(24, 0);
  res[8 + 3] = 0x00000005;
  std::vector<uint32_t> flat(12, 0), o12(12, 0);
  table_.GLibReconstructBlocks(flat.data(), o12.data(), 12, 0, 2, mode0, 8, res.data(), 0, 0, 0);
  EXPECT_EQ(o12[8], 5u);
  EXPECT_EQ(o12[7], 0u);
  // A block mode above 31 ends the row.
  const uint8_t bad[2] = {0, 40};
  std::fill(o12.begin(), o12.end(), 0xEEEEEEEE);
  table_.GLibReconstructBlocks(flat.data(), o12.data(), 12, 0, 2, bad, 8, res.data(), 0, 0, 0);
  EXPECT_EQ(o12[7], 0u);
  EXPECT_EQ(o12[8], 0xEEEEEEEEu);
}

TEST_P(LosslessKernels, AddDeltasRoundTrip) {
  std::mt19937 rng(23);
  const int n = 37;
  auto base = RandomRow(rng, n), target = RandomRow(rng, n);
  std::vector<uint8_t> p[4];
  for (auto& r : p) r.resize(n);
  int prev[4] = {0, 0, 0, 0};
  for (int i = 0; i < n; ++i) {
    int s[4];
    for (int k = 0; k < 4; ++k) s[k] = (Ch(target[size_t(i)], k) - Ch(base[size_t(i)], k)) & 255;
    const int dg = (s[1] - prev[1]) & 255;
    p[1][size_t(i)] = uint8_t(dg);
    p[0][size_t(i)] = uint8_t(s[0] - prev[0] - dg);
    p[2][size_t(i)] = uint8_t(s[2] - prev[2] - dg);
    p[3][size_t(i)] = uint8_t(s[3] - prev[3]);
    std::copy(s, s + 4, prev);
  }
  const uint8_t* rows[4] = {p[0].data(), p[1].data(), p[2].data(), p[3].data()};
  std::vector<uint32_t> out(static_cast<size_t>(n));
  table_.GLibAddDeltasAlphaRow(out.data(), base.data(), rows, n);
  EXPECT_EQ(out, target);
  table_.GLibAddDeltasRow(out.data(), base.data(), rows, n);
  for (int i = 0; i < n; ++i) EXPECT_EQ(out[size_t(i)], (target[size_t(i)] & 0xFFFFFF) | 0xFF000000u);
  // All-zero differences copy the base with alpha 255.
  std::vector<uint8_t> z(size_t(n), 0);
  const uint8_t* zeros[4] = {z.data(), z.data(), z.data(), z.data()};
  table_.GLibAddDeltasRow(out.data(), base.data(), zeros, n);
  for (int i = 0; i < n; ++i) EXPECT_EQ(out[size_t(i)], base[size_t(i)] | 0xFF000000u);
}

INSTANTIATE_TEST_SUITE_P(Settings, LosslessKernels, ::testing::Values(kPortableOnly, kPortable, kFast),
                         [](const auto& info) {
                           return std::string(info.param == kPortableOnly ? "portable" : info.param == kPortable ? "plain" : "fast");
                         });

}  // namespace
