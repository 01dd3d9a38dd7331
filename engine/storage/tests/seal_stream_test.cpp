/*
 * Tests GLibSealStream, a memory stream that saves as a 16-byte header followed by a coded body
 * and that checks the image when it loads it back. SealOf fills a stream after Clear, ImageOf
 * saves a stream into a memory stream and returns the image, and FileBytes reads a disk file as it
 * is. Most tests build an image with these helpers and load it into a fresh stream, or bind a
 * stream to a file. A new stream, and one whose load failed, holds 100 zero bytes, and shorter
 * loaded content is padded to that size, so many expectations compare against 100-byte buffers.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/storage/glib_lzss.h"
#include "engine/storage/glib_seal_stream.h"
#include "engine/storage/tests/storage_env.h"
#include "platform/random.h"

using storage_test::Bytes;

namespace {

ref_ptr<GLibSealStream> SealOf(const Bytes& content) {
  ref_ptr<GLibSealStream> s(new GLibSealStream());
  // Clear drops the 100 default bytes, so the stream holds only content.
  s->Clear();
  s->Write(content.data(), static_cast<uint32_t>(content.size()));
  return s;
}

Bytes ImageOf(GLibSealStream* s) {
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  // Save writes at out's position, which is 0 in a fresh stream, and ReadAll rewinds before
  // reading.
  s->Save(out.Get());
  return storage_test::ReadAll(out.Get());
}

Bytes FileBytes(const std::string& path) {
  ref_ptr<GLibFileStream> f(new GLibFileStream());
  // An open that fails yields an empty result, which the callers take as a missing file.
  if (!f->Open(path.c_str(), "rb")) return {};
  return storage_test::ReadAll(f.Get());
}

TEST(SealStream, NewStreamImageIsPinned) {
  ref_ptr<GLibSealStream> s(new GLibSealStream());
  EXPECT_EQ(s->GetSize(), 100u);
  EXPECT_EQ(s->GetPosition(), 0u);

  // These bytes are what every stored image depends on: tag, checksum of 100
  // zeros (4950), random word, plain size 100 with the four byte pairs
  // exchanged, then the LZSS form of 100 inverted zeros.
  platform::SeedRandom(1);
  const Bytes image = ImageOf(s.Get());
  const Bytes expected = {0x53, 0x45, 0x41, 0x4C, 0x56, 0x29, 0x00, 0x00, 0x13, 0x00, 0x00, 0x64,
                          0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xEE, 0xF0, 0x00, 0x00, 0x12, 0x00,
                          0x24, 0x00, 0x36, 0x00, 0x40, 0x09};
  EXPECT_EQ(image, expected);
  // 4950 is 0 + 1 + ... + 99, because each zero byte adds only its index.
  EXPECT_EQ(GLibSealChecksum(Bytes(100, 0).data(), 100), 4950u);
  EXPECT_EQ(s->GetPosition(), 100u);  // left at its end
}

// The coded forms of recent images are remembered: bytes packed again, and
// bytes that differ from them only at the end, each load back as themselves.
TEST(SealStream, ImagesPackedAgainLoadAsTheirOwnBytes) {
  Bytes a(3000);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 7 / 5);
  Bytes b = a;
  b.back() ^= 1;
  Bytes shorter(a.begin(), a.end() - 1);
  // The order alternates three nearly equal contents and repeats each, so every save follows a
  // different image whose coded form is still remembered.
  for (const Bytes* content : {&a, &b, &shorter, &a, &b, &a, &shorter, &b}) {
    const Bytes image = ImageOf(SealOf(*content).Get());
    ref_ptr<GLibMemStream> in(new GLibMemStream());
    in->Write(image.data(), static_cast<uint32_t>(image.size()));
    in->Seek(0);
    ref_ptr<GLibSealStream> back(new GLibSealStream());
    ASSERT_TRUE(back->Load(in.Get()));
    EXPECT_EQ(storage_test::ReadAll(back.Get()), *content);
  }
}

TEST(SealStream, ChecksumAddsIndexModulo251) {
  // Lengths around the eight-byte steps and the modulus, bytes of every value.
  for (uint32_t n : {1u, 7u, 8u, 9u, 250u, 251u, 252u, 300u, 502u, 1000u, 4099u}) {
    Bytes data(n);
    uint32_t expected = 0;
    for (uint32_t i = 0; i < n; ++i) {
      data[i] = static_cast<uint8_t>(i * 37 + 11);
      // Each byte adds itself plus its index modulo 251, so at i = 251 the index term starts again
      // from 0.
      expected += data[i] + i % 251;
    }
    EXPECT_EQ(GLibSealChecksum(data.data(), n), expected) << n;
  }
  // A null pointer with length 0 gives 0.
  EXPECT_EQ(GLibSealChecksum(nullptr, 0), 0u);
}

TEST(SealStream, TwoImagesLoadInSequence) {
  Bytes a(5000);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 13 / 7);
  const Bytes b = {'h', 'e', 'l', 'l', 'o'};
  ref_ptr<GLibMemStream> both(new GLibMemStream());
  // Save returns the bytes written and appends at the memory stream's position, so the two images
  // sit back to back.
  const uint32_t na = SealOf(a)->Save(both.Get());
  const uint32_t nb = SealOf(b)->Save(both.Get());
  // More than 16 bytes means the image has a body past its header.
  EXPECT_GT(na, 16u);
  EXPECT_EQ(both->GetSize(), na + nb);

  both->Seek(0);
  ref_ptr<GLibSealStream> first(new GLibSealStream());
  ASSERT_TRUE(first->Load(both.Get()));
  // Load leaves the source just past the first image, which is where the second Load must start.
  EXPECT_EQ(both->GetPosition(), na);
  // A loaded stream is positioned at 0, unlike a saved one, which stays at its end.
  EXPECT_EQ(first->GetPosition(), 0u);
  EXPECT_EQ(storage_test::ReadAll(first.Get()), a);

  ref_ptr<GLibSealStream> second(new GLibSealStream());
  ASSERT_TRUE(second->Load(both.Get()));
  EXPECT_EQ(both->GetPosition(), na + nb);
  // Fewer than 100 plain bytes keep the zeros after them.
  Bytes expected = b;
  expected.resize(100, 0);
  EXPECT_EQ(storage_test::ReadAll(second.Get()), expected);
}

TEST(SealStream, DamagedImagesFailAndLeaveZeros) {
  Bytes plain(3000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i % 50);
  const Bytes image = ImageOf(SealOf(plain).Get());
  const Bytes zeros(100, 0);

  struct Case {
    const char* what;
    Bytes image;
  };
  std::vector<Case> cases;
  // Offsets 16 and 20 lie in the body just past the 16-byte header, and the last offset is its
  // final byte.
  for (size_t at : {size_t{16}, size_t{20}, image.size() - 1}) {
    Bytes bad = image;
    bad[at] ^= 0x40;
    cases.push_back({"changed body byte", bad});
  }
  {
    Bytes bad = image;
    bad[4] ^= 1;  // a checksum byte that keeps its place
    cases.push_back({"changed checksum", bad});
  }
  // Ten bytes cannot hold the 16-byte header.
  cases.push_back({"short header", Bytes(image.begin(), image.begin() + 10)});
  cases.push_back({"truncated body", Bytes(image.begin(), image.end() - 3)});
  cases.push_back({"header only", Bytes(image.begin(), image.begin() + 16)});
  {
    // A header of zeros declares a plain size of 0, which Load refuses.
    Bytes bad(16, 0);  // plain size 0
    cases.push_back({"zero size", bad});
  }
  {
    Bytes bad = image;  // a plain size far beyond what the body can hold
    bad[13] = 0x7F;
    cases.push_back({"huge size", bad});
  }
  for (const Case& c : cases) {
    auto src = storage_test::MemStreamOf(c.image);
    ref_ptr<GLibSealStream> s(new GLibSealStream());
    EXPECT_FALSE(s->Load(src.Get())) << c.what;
    // A failed load leaves the 100 default zeros, never partly filled content.
    EXPECT_EQ(storage_test::ReadAll(s.Get()), zeros) << c.what;
  }
}

TEST(SealStream, EmptyStreamSavesNothing) {
  ref_ptr<GLibSealStream> s(new GLibSealStream());
  s->Clear();
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  // An emptied stream saves no image at all, not even a header, so nothing could later load as a
  // zero-size image.
  EXPECT_EQ(s->Save(out.Get()), 0u);
  EXPECT_EQ(out->GetSize(), 0u);
}

TEST(SealStream, BoundFileIsWrittenBackOnlyWhenWritable) {
  const std::string dir = storage_test::TempDir("seal");
  const std::string path = dir + "/gsave.dat";
  const Bytes content = {1, 2, 3, 4, 5, 6, 7, 8};

  {
    ref_ptr<GLibSealStream> s(new GLibSealStream());
    // Opening a missing file read-only fails, while a writable open of a missing file succeeds
    // without binding, so nothing is written back later.
    EXPECT_FALSE(s->Open(path.c_str(), true));  // missing and read-only
    EXPECT_TRUE(s->Open(path.c_str(), false));  // missing: fine, stays unbound
    EXPECT_FALSE(s->IsBound());
    s->Clear();
    s->Write(content.data(), 8);
    // SaveFile returns the length of the image written.
    EXPECT_GT(s->SaveFile(path.c_str()), 16u);
  }
  // No temporary file of the replacement may remain in the folder after SaveFile.
  EXPECT_EQ(storage_test::TemporariesIn(dir), 0);
  const Bytes saved = FileBytes(path);
  ASSERT_FALSE(saved.empty());

  {
    ref_ptr<GLibSealStream> s(new GLibSealStream());
    // A read-only open loads the image but does not bind the file.
    ASSERT_TRUE(s->Open(path.c_str(), true));
    EXPECT_FALSE(s->IsBound());
    Bytes padded = content;  // a short image keeps the zeros up to 100 bytes
    padded.resize(100, 0);
    EXPECT_EQ(storage_test::ReadAll(s.Get()), padded);
    s->Write(content.data(), 8);  // changes that must not reach the file
  }
  EXPECT_EQ(FileBytes(path), saved);

  {
    ref_ptr<GLibSealStream> s(new GLibSealStream());
    ASSERT_TRUE(s->Open(path.c_str(), false));
    EXPECT_TRUE(s->IsBound());
    // Writing at 8 keeps the first eight bytes, so the reloaded content must be the eight bytes
    // twice.
    s->Seek(8);
    s->Write(content.data(), 8);
  }  // written back here
  ref_ptr<GLibSealStream> check(new GLibSealStream());
  ASSERT_TRUE(check->Open(path.c_str(), true));
  Bytes twice = content;
  twice.insert(twice.end(), content.begin(), content.end());
  twice.resize(100, 0);
  EXPECT_EQ(storage_test::ReadAll(check.Get()), twice);
}

TEST(SealStream, SaveFileIntoMissingFolderFails) {
  const std::string dir = storage_test::TempDir("seal");
  ref_ptr<GLibSealStream> s(new GLibSealStream());
  // SaveFile answers 0 when the file cannot be created.
  EXPECT_EQ(s->SaveFile((dir + "/no/such/folder/x.dat").c_str()), 0u);
}

}  // namespace
