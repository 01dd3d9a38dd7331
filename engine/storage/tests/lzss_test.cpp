/*
 * Checks the GLibLZSS coder against pinned coded forms, capacity rules, round trips and damaged
 * endings. Encode and DecodeAll are the allocating helpers: each passes true as the last argument
 * so the coder allocates the output, and each hands the array to a unique_ptr so it is released
 * even when an expectation fails. The tests then hold the lower-level entry points (Encode,
 * Decode, DecodeChecked, Compress, Decompress) and the buffer wrappers to the same results as
 * these helpers. A change in any coded byte therefore shows up as a mismatch with the pinned
 * tables.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "engine/storage/glib_lzss.h"
#include "engine/storage/tests/storage_env.h"

using storage_test::Bytes;

namespace {

// Compress allocates the coded bytes into out and writes their count into size, and the bytes are
// copied into the returned vector while hold still owns the array.
Bytes Encode(const Bytes& in) {
  GLibLZSS lzss;
  uint8_t* out = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(lzss.Compress(in.data(), static_cast<uint32_t>(in.size()), &out, &size, true), S_OK);
  std::unique_ptr<uint8_t[]> hold(out);
  return Bytes(out, out + size);
}

// An empty vector comes back when Decompress left out null, so a failed decode compares unequal to
// any non-empty expectation rather than reading through a null pointer.
Bytes DecodeAll(const Bytes& coded) {
  GLibLZSS lzss;
  uint8_t* out = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(lzss.Decompress(coded.data(), static_cast<uint32_t>(coded.size()), &out, &size, true), S_OK);
  std::unique_ptr<uint8_t[]> hold(out);
  return out != nullptr ? Bytes(out, out + size) : Bytes();
}

// Each case pins the exact coded bytes, and both size queries must agree with a real coding
// without producing it: GetEncodedSize gives the coded length and GetDecodedSize the plain length.
TEST(Lzss, KnownCodedForms) {
  struct Case {
    Bytes input;
    Bytes coded;
  };
  const Case cases[] = {
      {{'a', 'b', 'c'}, {0x07, 0x61, 0x62, 0x63}},
      {Bytes(100, 0x00), {0x00, 0xDC, 0xF0, 0xFF, 0xF0, 0x11, 0x00, 0x23, 0x00, 0x35, 0x00, 0x47, 0x08}},
      {Bytes(100, 0xFF), {0x01, 0xFF, 0xEE, 0xF0, 0x00, 0x00, 0x12, 0x00, 0x24, 0x00, 0x36, 0x00, 0x40, 0x09}},
  };
  for (const Case& c : cases) {
    GLibLZSS lzss;
    EXPECT_EQ(Encode(c.input), c.coded);
    EXPECT_EQ(lzss.GetEncodedSize(c.input.data(), static_cast<uint32_t>(c.input.size())), c.coded.size());
    EXPECT_EQ(lzss.GetDecodedSize(c.coded.data(), static_cast<uint32_t>(c.coded.size())), c.input.size());
    EXPECT_EQ(DecodeAll(c.coded), c.input);
  }
}

// Encode answers 0 for success and 1 for refusal, while Compress answers HRESULTs, except that an
// empty input gives it 1, which FAILED does not count as a failure, so callers compare with S_OK.
TEST(Lzss, CapacityRulesOfEncodeAndCompress) {
  GLibLZSS lzss;
  const uint8_t one = 'x';
  uint8_t* out = nullptr;
  uint32_t size = 0;
  // Two coded bytes do not stay below a capacity of two.
  EXPECT_EQ(lzss.Encode(&one, &out, 1, &size, true), 1);
  // On refusal no array is handed out, but size still receives the coded length the input would
  // need.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(lzss.Encode(&one, &out, 0, &size, true), 1);  // empty input

  // Compress accepts a capacity of exactly the coded size, and not one less.
  uint8_t buf[2];
  // With allocate false, Compress writes through *p into the caller's buffer and takes its
  // capacity from size.
  uint8_t* p = buf;
  size = 2;
  EXPECT_EQ(lzss.Compress(&one, 1, &p, &size, false), S_OK);
  // A single literal codes as one flag byte with only its lowest bit set, followed by the byte
  // itself.
  EXPECT_EQ(buf[0], 0x01);
  EXPECT_EQ(buf[1], 'x');
  size = 1;
  EXPECT_EQ(lzss.Compress(&one, 1, &p, &size, false), E_FAIL);
  size = 0;
  EXPECT_EQ(lzss.Compress(&one, 0, &p, &size, false), 1);

  const Bytes text(1000, 'q');
  size = 0;
  ASSERT_EQ(lzss.Encode(text.data(), &out, 1000, &size, true), 0);
  std::unique_ptr<uint8_t[]> hold(out);
  // GetEncodedSize must predict exactly what Encode produced, so the counting path and the coding
  // path stay in step.
  EXPECT_EQ(size, lzss.GetEncodedSize(text.data(), 1000));
}

// Lengths sit just below, at and just above 18 and 4096, each as random bytes, drifting text and
// long runs. Every input is coded once, then decoded by four paths that must agree on the bytes
// and on how many coded bytes they consumed.
TEST(Lzss, RoundTripsRandomAndStructuredInputs) {
  // The fixed seed gives the same random inputs on every run, so a failure reproduces.
  std::mt19937 rng(12345);
  std::vector<Bytes> inputs;
  for (size_t n : {1u, 2u, 17u, 18u, 19u, 4095u, 4096u, 4097u, 70000u}) {
    Bytes random(n);
    for (auto& b : random) b = static_cast<uint8_t>(rng());
    inputs.push_back(random);
    Bytes text(n);
    // Stepping by 3 through a 31-character phrase, with an extra step every 97 bytes, yields
    // repeats at changing distances.
    for (size_t i = 0; i < n; ++i) text[i] = "the quick brown fox jumps over "[(i * 3 + i / 97) % 31];
    inputs.push_back(text);
    Bytes runs(n);
    // Stretches of 300 zeros alternate with 600 bytes that change every 40, giving both long and
    // short runs.
    for (size_t i = 0; i < n; ++i) runs[i] = static_cast<uint8_t>((i / 300) % 3 == 0 ? 0 : i / 40);
    inputs.push_back(runs);
  }
  for (const Bytes& in : inputs) {
    const Bytes coded = Encode(in);
    ASSERT_EQ(DecodeAll(coded), in) << in.size();
    GLibLZSS lzss;
    Bytes out(in.size());
    uint8_t* p = out.data();
    uint32_t used = 0;
    // Decode with allocate false writes exactly in.size() bytes into the caller's buffer and
    // reports in used how many coded bytes it read, which must be the whole coded form.
    ASSERT_EQ(lzss.Decode(coded.data(), &p, static_cast<uint32_t>(in.size()), &used, false), 0);
    EXPECT_EQ(out, in);
    EXPECT_EQ(used, coded.size());
    // DecodeChecked takes the coded length and the output room separately, and must also consume
    // every coded byte.
    ASSERT_EQ(lzss.DecodeChecked(coded.data(), static_cast<uint32_t>(coded.size()), out.data(),
                                 static_cast<uint32_t>(in.size()), &used),
              S_OK);
    EXPECT_EQ(used, coded.size());
    // The buffer wrappers must give the same coded bytes as Compress, and decompressing with a
    // requested size of 0 must give back exactly the plain length.
    auto buf = GLibLZSSCompressToBuffer(in.data(), static_cast<uint32_t>(in.size()));
    ASSERT_TRUE(buf.IsValid());
    EXPECT_EQ(Bytes(buf->GetData(), buf->GetData() + buf->GetSize()), coded);
    auto back = GLibLZSSDecompressToBuffer(buf->GetData(), buf->GetSize(), 0);
    ASSERT_TRUE(back.IsValid());
    EXPECT_EQ(Bytes(back->GetData(), back->GetData() + back->GetSize()), in);
  }
}

TEST(Lzss, ReferencesIntoTheZeroRingAndOverlappingRuns) {
  // The first item of 18 zero bytes refers to a ring position before 0xFEE.
  const Bytes zeros = Encode(Bytes(18, 0));
  ASSERT_EQ(zeros.size(), 3u);
  EXPECT_EQ(zeros[0], 0x00);
  // The position is the second byte plus the high nibble of the third, shifted into bits 8 to 11.
  // For the hand-made form below, 0xEE | (0xF0 << 4) gives 0xFEE.
  const uint32_t pos = zeros[1] | ((zeros[2] & 0xF0) << 4);
  EXPECT_LT(pos, GLibLZSS::kRingStart);

  // Hand-made: literal 'z', then a reference one behind the write position.
  const Bytes coded = {0x01, 'z', 0xEE, 0xF0};  // source 0xFEE, length 18
  // The reference reads bytes that it is itself producing, so every copied byte is the 'z' just
  // written, for 19 in all.
  EXPECT_EQ(DecodeAll(coded), Bytes(19, 'z'));
}

// With room for only 5 bytes, Decode stops partway through the 18-byte reference, yet counts all 4
// coded bytes as used because the reference was begun.
TEST(Lzss, DecodeStopsInsideAReferenceAndCountsIt) {
  const Bytes coded = {0x01, 'z', 0xEE, 0xF0};
  GLibLZSS lzss;
  Bytes out(5);
  uint8_t* p = out.data();
  uint32_t used = 0;
  EXPECT_EQ(lzss.Decode(coded.data(), &p, 5, &used, false), 0);
  EXPECT_EQ(out, Bytes(5, 'z'));
  EXPECT_EQ(used, 4u);
  // No room at all is refused with 1.
  EXPECT_EQ(lzss.Decode(coded.data(), &p, 0, &used, false), 1);
}

TEST(Lzss, DecompressEndings) {
  GLibLZSS lzss;
  Bytes out(10, 0xEE);
  uint8_t* p = out.data();

  // A trailing lone flag byte: success, and the decoded size keeps its value.
  const Bytes lone = {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x00};
  uint32_t size = 10;
  EXPECT_EQ(lzss.Decompress(lone.data(), 10, &p, &size, false), S_OK);
  EXPECT_EQ(size, 10u);
  // GetDecodedSize answers 0 for the same bytes, so it cannot stand in for the size that
  // Decompress reports.
  EXPECT_EQ(lzss.GetDecodedSize(lone.data(), 10), 0u);

  // Ending after an item reports the bytes produced.
  size = 10;
  // Without the lone flag, the input ends cleanly after the eighth literal.
  EXPECT_EQ(lzss.Decompress(lone.data(), 9, &p, &size, false), S_OK);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), Bytes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));

  // Ending after the first byte of a reference fails.
  const Bytes cut = {0x00, 0xDC};
  size = 10;
  // The two bytes are a flag announcing a reference and only the first byte of that reference.
  EXPECT_EQ(lzss.Decompress(cut.data(), 2, &p, &size, false), E_FAIL);
  EXPECT_EQ(lzss.GetDecodedSize(cut.data(), 2), 0u);

  size = 10;
  // An empty input fails too.
  EXPECT_EQ(lzss.Decompress(cut.data(), 0, &p, &size, false), E_FAIL);
  size = 0;
  EXPECT_EQ(lzss.Decompress(lone.data(), 4, &p, &size, false), E_FAIL);  // size 0 without allocate

  // More output than the caller's room is refused, not written past.
  const Bytes coded = Encode(Bytes(100, 7));
  // The 100 decoded bytes cannot fit the 10 offered.
  size = 10;
  EXPECT_EQ(lzss.Decompress(coded.data(), static_cast<uint32_t>(coded.size()), &p, &size, false), E_FAIL);
}

TEST(Lzss, BufferOperationsRefuseImpossibleSizes) {
  const Bytes coded = Encode(Bytes(100, 7));
  EXPECT_FALSE(GLibLZSSCompressToBuffer(nullptr, 0).IsValid());
  EXPECT_FALSE(GLibLZSSDecompressToBuffer(coded.data(), 3, 0).IsValid());  // ends inside a reference
  // More than the coded bytes could ever produce: nothing is allocated.
  EXPECT_FALSE(GLibLZSSDecompressToBuffer(coded.data(), static_cast<uint32_t>(coded.size()), 0x7FFFFFFF).IsValid());
  // A larger size than the data hold leaves a zero tail.
  auto buf = GLibLZSSDecompressToBuffer(coded.data(), static_cast<uint32_t>(coded.size()), 110);
  ASSERT_TRUE(buf.IsValid());
  EXPECT_EQ(Bytes(buf->GetData() + 100, buf->GetData() + 110), Bytes(10, 0));
}

}  // namespace
