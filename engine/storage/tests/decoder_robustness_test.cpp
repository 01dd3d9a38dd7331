// The decoders face truncated, bit-flipped and random input: each must fail
// cleanly (or decode something), never crash, hang or over-allocate. The
// fuzz entry points in fuzz/ run the same decoders under libFuzzer.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "engine/storage/glib_cdb_node.h"
#include "engine/storage/glib_lzss.h"
#include "engine/storage/glib_seal_stream.h"
#include "engine/storage/tests/fuzz/fuzz_targets.h"
#include "engine/storage/tests/storage_env.h"

using storage_test::Bytes;

namespace {

// Builds repetitive text by stepping through a 28-character phrase five places at a time, with one
// extra step every 31 bytes. For example, i = 31 gives (155 + 1) % 28 = 16.
Bytes SampleText(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = "lorem ipsum dolor sit amet, "[(i * 5 + i / 31) % 28];
  return b;
}

// hold frees the encoder's output with delete[] once the bytes have been copied into the returned
// vector.
Bytes LzssOf(const Bytes& plain) {
  GLibLZSS lzss;
  uint8_t* out = nullptr;
  uint32_t size = 0;
  lzss.Compress(plain.data(), static_cast<uint32_t>(plain.size()), &out, &size, true);
  std::unique_ptr<uint8_t[]> hold(out);
  return Bytes(out, out + size);
}

// The sealed image is what Save writes to a memory stream after the buffer is cleared and filled
// with plain, read back whole.
Bytes SealOf(const Bytes& plain) {
  ref_ptr<GLibSealStream> s(new GLibSealStream());
  s->Clear();
  s->Write(plain.data(), static_cast<uint32_t>(plain.size()));
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  s->Save(out.Get());
  return storage_test::ReadAll(out.Get());
}

// The tree holds a long, a string, both array kinds and a binary datum at several depths, so the
// saved image covers each datum type and nested nodes.
Bytes CdbImage() {
  ref_ptr<IGCDBNode> n = GLibNewCDBNode();
  n->GetLong("a/b/c")->SetValue(3);
  n->GetString("s")->SetString("text");
  n->GetLongArray("x/la")->SetValue(5, 3);
  n->GetStringArray("x/sa")->SetString("q", 1);
  const uint8_t bin[] = {1, 2, 3};
  n->GetBinary("x/y/bin")->SetData(bin, 3);
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  n->Save(out.Get());
  return storage_test::ReadAll(out.Get());
}

// Every input of the family: each prefix, each single-bit flip, some random
// byte replacements.
std::vector<Bytes> Damaged(const Bytes& good, uint32_t seed) {
  // Yields good.size() prefixes (lengths 0 to size - 1, never the whole input), 8 * size
  // single-bit flips, then 200 copies with four random bytes replaced. The fixed seed keeps the
  // set the same on every run. good must not be empty, since rng() % b.size() divides by its size.
  std::vector<Bytes> out;
  for (size_t n = 0; n < good.size(); ++n) out.emplace_back(good.begin(), good.begin() + n);
  for (size_t i = 0; i < good.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes b = good;
      b[i] ^= static_cast<uint8_t>(1 << bit);
      out.push_back(b);
    }
  }
  std::mt19937 rng(seed);
  for (int k = 0; k < 200; ++k) {
    Bytes b = good;
    for (int j = 0; j < 4; ++j) b[rng() % b.size()] = static_cast<uint8_t>(rng());
    out.push_back(b);
  }
  return out;
}

// Makes 500 inputs, each the prefix followed by 0 to 299 random bytes.
std::vector<Bytes> RandomInputs(uint32_t seed, const Bytes& prefix) {
  std::mt19937 rng(seed);
  std::vector<Bytes> out;
  for (int k = 0; k < 500; ++k) {
    Bytes b = prefix;
    const size_t n = rng() % 300;
    for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(rng()));
    out.push_back(b);
  }
  return out;
}

TEST(DecoderRobustness, Lzss) {
  const Bytes plain = SampleText(3000);
  const Bytes coded = LzssOf(plain);
  // Fuzz decoders must only survive these inputs; their own Check aborts on any broken
  // expectation.
  for (const Bytes& in : Damaged(coded, 1)) FuzzLzss(in.data(), in.size());
  for (const Bytes& in : RandomInputs(2, {})) FuzzLzss(in.data(), in.size());

  // Every cut that loses needed bytes is a failure for the checked decoder.
  GLibLZSS lzss;
  // The output room is exactly the plain size, so each failure below comes from the short input
  // rather than from too little room.
  Bytes out(plain.size());
  for (size_t n = 0; n < coded.size(); ++n) {
    EXPECT_EQ(lzss.DecodeChecked(coded.data(), static_cast<uint32_t>(n), out.data(),
                                 static_cast<uint32_t>(plain.size()), nullptr),
              E_FAIL)
        << n;
  }
}

TEST(DecoderRobustness, SealedImage) {
  const Bytes plain = SampleText(2000);
  const Bytes image = SealOf(plain);
  for (const Bytes& in : Damaged(image, 3)) FuzzSealStream(in.data(), in.size());
  for (const Bytes& in : RandomInputs(4, {})) FuzzSealStream(in.data(), in.size());
  // Each strict prefix of the sealed image must make Load report failure.
  for (size_t n = 0; n < image.size(); ++n) {
    auto src = storage_test::MemStreamOf(Bytes(image.begin(), image.begin() + n));
    ref_ptr<GLibSealStream> s(new GLibSealStream());
    EXPECT_FALSE(s->Load(src.Get())) << n;
  }
}

TEST(DecoderRobustness, CdbImage) {
  const Bytes image = CdbImage();
  for (const Bytes& in : Damaged(image, 5)) FuzzCdb(in.data(), in.size());
  // Each random body begins with the bytes 'C', 'D', 'B', 'D' rather than being random throughout.
  for (const Bytes& in : RandomInputs(6, {'C', 'D', 'B', 'D'})) FuzzCdb(in.data(), in.size());
  for (size_t n = 0; n < image.size(); ++n) {
    auto src = storage_test::MemStreamOf(Bytes(image.begin(), image.begin() + n));
    ref_ptr<IGCDBNode> node = GLibNewCDBNode();
    // Load returns 0 for every truncated image, so a cut image loads nothing.
    EXPECT_EQ(node->Load(src.Get()), 0u) << n;
  }
}

}  // namespace
