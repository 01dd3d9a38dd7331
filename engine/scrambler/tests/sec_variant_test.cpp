// The variants through IGSecure: what each computes, that it round-trips, and
// how it hands out its result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/scrambler/glib_secure_template.h"
#include "engine/scrambler/tests/scrambler_test_util.h"

using namespace sectest;

namespace {

class SecVariantTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_interfaces = new ScopedInterfaceMng();
    s_mng = new GLibSecureMng();
    s_mng->AddRef();
  }
  static void TearDownTestSuite() {
    s_mng->Release();
    delete s_interfaces;
  }

  // The variant at a registration index, held.
  static ref_ptr<IGSecure> At(int index) {
    ref_ptr<IGSecure> v;
    EXPECT_EQ(s_mng->GetSecure(*s_mng->GetSecureId(index), v.PutRef()), S_OK);
    return v;
  }

  static std::vector<uint8_t> Run(IGSecure* v, bool encode, const std::vector<uint8_t>& in) {
    ref_ptr<IGBuffer> src = MakeBuffer(in);
    IGBuffer* out = nullptr;
    EXPECT_EQ(encode ? v->Encode(src.Get(), &out) : v->Decode(src.Get(), &out), S_OK);
    if (out == nullptr) return {};
    std::vector<uint8_t> bytes = Bytes(out);
    out->Release();
    return bytes;
  }

  static std::string Hex(const std::vector<uint8_t>& v) {
    std::string s;
    char b[3];
    for (uint8_t c : v) {
      std::snprintf(b, sizeof b, "%02x", c);
      s += b;
    }
    return s;
  }

  static ScopedInterfaceMng* s_interfaces;
  static GLibSecureMng* s_mng;
};

ScopedInterfaceMng* SecVariantTest::s_interfaces = nullptr;
GLibSecureMng* SecVariantTest::s_mng = nullptr;

}  // namespace

// The registration index decoder of these tests agrees with the places that
// the variant families are documented at (1-based places, converted).
TEST(SecVariantOrder, IndexToParametersMatchesKnownPlaces) {
  const struct {
    int place;
    Params p;
  } cases[] = {
      {1, {1, 2, 1, 2}},    {2, {1, 2, 1, 3}},    {7, {1, 2, 2, 1}},    {43, {1, 3, 1, 2}},
      {107, {1, 4, 4, 6}},  {252, {1, 7, 7, 6}},  {253, {2, 1, 1, 2}},  {420, {2, 5, 7, 6}},
      {421, {2, 6, 1, 2}},  {505, {3, 1, 1, 2}},  {511, {3, 1, 2, 1}},  {757, {4, 1, 1, 2}},
      {1009, {5, 1, 1, 2}}, {1092, {5, 2, 7, 6}}, {1261, {6, 1, 1, 2}}, {1512, {6, 7, 7, 6}},
      {1513, {7, 1, 1, 2}}, {1764, {7, 6, 7, 6}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParamsOf(c.place - 1), c.p) << c.place;
}

// Every registered variant computes exactly the algorithm for its parameters,
// in both directions: over whole 16-byte chunks, leftover groups and the tail,
// with positions past 256.
TEST_F(SecVariantTest, EveryVariantMatchesTheModelOfItsPlace) {
  const std::vector<uint8_t> in = Pattern(527, 7);
  for (int k = 0; k < 1764; ++k) {
    ref_ptr<IGSecure> v = At(k);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v->GetId(), *s_mng->GetSecureId(k));
    const Params p = ParamsOf(k);
    ASSERT_EQ(Run(v.Get(), true, in), ModelConvert(p, in, true)) << "encode of variant " << k;
    ASSERT_EQ(Run(v.Get(), false, in), ModelConvert(p, in, false)) << "decode of variant " << k;
    // The plain function handed to other threads codes the same.
    auto* bytes = dynamic_cast<IGSecureBytes*>(v.Get());
    ASSERT_NE(bytes, nullptr);
    std::vector<uint8_t> out(in.size());
    bytes->EncodeKernel()(in.data(), out.data(), static_cast<uint32_t>(in.size()));
    ASSERT_EQ(out, ModelConvert(p, in, true)) << "encode kernel of variant " << k;
  }
}

TEST_F(SecVariantTest, EveryVariantRoundTripsAtEveryLengthAndLeavesTheSourceAlone) {
  const uint32_t lengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 31, 32, 33, 257, 0x20000};
  std::vector<std::pair<ref_ptr<IGBuffer>, std::vector<uint8_t>>> sources;
  for (uint32_t n : lengths) {
    std::vector<uint8_t> bytes = Pattern(n, n);
    sources.emplace_back(MakeBuffer(bytes), bytes);
  }
  for (int k = 0; k < 1764; ++k) {
    ref_ptr<IGSecure> v = At(k);
    for (auto& [src, bytes] : sources) {
      for (bool encodeFirst : {true, false}) {
        IGBuffer* once = nullptr;
        IGBuffer* twice = nullptr;
        ASSERT_EQ(encodeFirst ? v->Encode(src.Get(), &once) : v->Decode(src.Get(), &once), S_OK);
        ASSERT_NE(once, nullptr);
        ASSERT_NE(once, src.Get());
        ASSERT_EQ(once->GetSize(), bytes.size());
        ASSERT_EQ(encodeFirst ? v->Decode(once, &twice) : v->Encode(once, &twice), S_OK);
        ASSERT_EQ(twice->GetSize(), bytes.size());
        ASSERT_TRUE(bytes.empty() || std::memcmp(twice->GetData(), bytes.data(), bytes.size()) == 0)
            << "variant " << k << " length " << bytes.size();
        // The caller's reference is the only one.
        ASSERT_EQ(once->Release(), 0);
        ASSERT_EQ(twice->Release(), 0);
      }
      ASSERT_EQ(Bytes(src.Get()), bytes);
    }
  }
}

TEST_F(SecVariantTest, EmptySourceWithoutABlockGivesANewEmptyBuffer) {
  ref_ptr<IGBuffer> src(new GLibBuffer());  // never allocated: no block at all
  ref_ptr<IGSecure> v = At(900);
  for (bool encode : {true, false}) {
    IGBuffer* out = nullptr;
    ASSERT_EQ(encode ? v->Encode(src.Get(), &out) : v->Decode(src.Get(), &out), S_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, src.Get());
    EXPECT_EQ(out->GetSize(), 0u);
    EXPECT_EQ(out->Release(), 0);
  }
}

// Changing one source byte changes exactly one result byte, in the same group.
TEST_F(SecVariantTest, EachResultByteDependsOnOneSourceByteOfItsGroup) {
  const std::vector<uint8_t> in = Pattern(39, 3);
  for (int k : {0, 611, 1763}) {
    ref_ptr<IGSecure> v = At(k);
    for (bool encode : {true, false}) {
      const std::vector<uint8_t> base = Run(v.Get(), encode, in);
      for (size_t pos = 0; pos < in.size(); ++pos) {
        std::vector<uint8_t> changed = in;
        changed[pos] ^= 0x41;
        const std::vector<uint8_t> out = Run(v.Get(), encode, changed);
        size_t diffs = 0;
        for (size_t j = 0; j < out.size(); ++j) {
          if (out[j] != base[j]) {
            ++diffs;
            EXPECT_EQ(j / 4, pos / 4);
            if (pos >= 36) {
              EXPECT_EQ(j, pos);  // tail bytes stay put
            }
          }
        }
        EXPECT_EQ(diffs, 1u) << "variant " << k << " byte " << pos;
      }
    }
  }
}

// The pairings the steps make equal, seen through whole variants.
TEST_F(SecVariantTest, RotationOrderAndSelfInverseSwapsGiveEqualOutputs) {
  const std::vector<uint8_t> in = Pattern(67, 11);
  auto index = [](int a, int b, int x, int y) {
    for (int k = 0; k < 1764; ++k) {
      if (ParamsOf(k) == Params{a, b, x, y}) return k;
    }
    return -1;
  };
  for (int a = 1; a <= 7; ++a) {
    for (int b = 1; b <= 7; ++b) {
      if (a == b) continue;
      ref_ptr<IGSecure> r16 = At(index(a, b, 1, 6));
      ref_ptr<IGSecure> r61 = At(index(a, b, 6, 1));
      EXPECT_EQ(Run(r16.Get(), true, in), Run(r61.Get(), true, in));
      EXPECT_EQ(Run(r16.Get(), false, in), Run(r61.Get(), false, in));
      // Encode of (A, B, 3, 4) is Decode of (B, A, 4, 3).
      ref_ptr<IGSecure> e34 = At(index(a, b, 3, 4));
      ref_ptr<IGSecure> d43 = At(index(b, a, 4, 3));
      EXPECT_EQ(Run(e34.Get(), true, in), Run(d43.Get(), false, in));
    }
  }
}

// Pins the constants: a change to any table, step or registration order fails here.
TEST_F(SecVariantTest, GoldenOutputs) {
  std::vector<uint8_t> in(37);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7 + 3);
  EXPECT_EQ(Hex(Run(At(0).Get(), true, in)), "8c1a58407d9063496c5210215c71e65b4d6ac8023f526a652ea280e21e33ed770ffab8c3f7");
  EXPECT_EQ(Hex(Run(At(1000).Get(), true, in)), "09231230455f4664819b7a98bdd7aeccf914e20136501735728c4b69aec87f9dea04b3d1db");
  EXPECT_EQ(Hex(Run(At(1763).Get(), true, in)), "40060244785e3a3c496e0b0d3157533580676384b89edadc89aeeaecd19793d5e1a7a3e5ff");

  // One digest over the Encode of every variant of a source with positions past 256.
  const std::vector<uint8_t> big = Pattern(301, 1);
  uint32_t h = 2166136261u;
  for (int k = 0; k < 1764; ++k) {
    for (uint8_t c : Run(At(k).Get(), true, big)) h = (h ^ c) * 16777619u;
  }
  EXPECT_EQ(h, 227411099u);
}

TEST(SecVariantBuffer, NoBufferClassGivesAFailureAndHandsOutNothing) {
  ref_ptr<IGBuffer> src = MakeBuffer(Pattern(10, 1));
  IGBuffer* const sentinel = reinterpret_cast<IGBuffer*>(uintptr_t{0x1234});
  ref_ptr<IGSecure> v;
  {
    ScopedInterfaceMng interfaces;
    GLibSecureMng* mng = new GLibSecureMng();
    mng->AddRef();
    ASSERT_EQ(mng->GetSecure(*mng->GetSecureId(5), v.PutRef()), S_OK);
    mng->Release();
  }
  // No interface manager at all.
  IGBuffer* out = sentinel;
  EXPECT_EQ(v->Encode(src.Get(), &out), E_FAIL);
  EXPECT_EQ(out, sentinel);
  // A manager without the buffer class.
  ScopedInterfaceMng bare(false);
  EXPECT_TRUE(FAILED(v->Decode(src.Get(), &out)));
  EXPECT_EQ(out, sentinel);
}

// Decode is built twice, for any processor and for AVX2; the variants take
// the widest the machine runs, so the other is checked here on its own. Both
// agree with the model at lengths around whole chunks, at positions past 256
// and with every step on both sides.
namespace {

template <int A, int B, int X, int Y>
void ExpectEveryDecodeBuildMatchesTheModel() {
  const SecMoves& moves = SecMovesOf(A, B);
  using SX = typename SecScrambleOf<X>::type;
  using SY = typename SecScrambleOf<Y>::type;
  for (uint32_t n : {1u, 4u, 31u, 32u, 35u, 64u, 100u, 300u, 1027u}) {
    const std::vector<uint8_t> in = Pattern(n, n + 3);
    const std::vector<uint8_t> want = ModelConvert({A, B, X, Y}, in, false);
    std::vector<uint8_t> out(n, 0xEE);
    SecConvert01::Decode<SX, SY>(moves, in.data(), out.data(), n);
    EXPECT_EQ(out, want) << "any processor, (" << A << B << X << Y << ") length " << n;
#if SEC_HAS_WIDE
    if (SecWide()) {
      std::fill(out.begin(), out.end(), 0xEE);
      SecConvert01::DecodeWide<SX, SY>(moves, in.data(), out.data(), n);
      EXPECT_EQ(out, want) << "AVX2, (" << A << B << X << Y << ") length " << n;
    }
#endif
  }
}

}  // namespace

TEST(SecVariantBuilds, BothBuildsOfDecodeMatchTheModel) {
  ExpectEveryDecodeBuildMatchesTheModel<1, 2, 1, 2>();
  ExpectEveryDecodeBuildMatchesTheModel<3, 4, 3, 4>();
  ExpectEveryDecodeBuildMatchesTheModel<5, 6, 5, 6>();
  ExpectEveryDecodeBuildMatchesTheModel<7, 1, 7, 1>();
  ExpectEveryDecodeBuildMatchesTheModel<2, 7, 2, 3>();
  ExpectEveryDecodeBuildMatchesTheModel<4, 3, 4, 5>();
  ExpectEveryDecodeBuildMatchesTheModel<6, 5, 6, 7>();
}
