// Member blocks are decoded into the stream's own memory through the
// variants' byte form: the same bytes as their buffer form, for every
// variant and every length.
#include <gtest/gtest.h>

#include "engine/core/glib_buffer.h"
#include "engine/storage/tests/archive_test_env.h"

namespace archive_test {
namespace {

class ArchiveBlocks : public ArchiveTest {};

TEST_F(ArchiveBlocks, ByteFormDecodesLikeTheBufferForm) {
  ScriptedSecureMng* mng = Scrambler();
  const int32_t count = mng->GetSecureCount();
  ASSERT_GT(count, 0);
  for (int32_t v = 0; v < count; v += 7) {
    ref_ptr<IGSecure> variant = Variant(*mng->GetSecureId(v));
    ASSERT_TRUE(variant.IsValid());
    auto* bytes = dynamic_cast<IGSecureBytes*>(variant.Get());
    ASSERT_NE(bytes, nullptr) << v;
    for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(37), size_t(64), size_t(4099)}) {
      const Bytes src = Pattern(n, uint32_t(v * 31 + n));
      ref_ptr<IGBuffer> in(new GLibBuffer());
      in->Alloc(uint32_t(n));
      if (n != 0) std::memcpy(in->GetData(), src.data(), n);
      IGBuffer* raw = nullptr;
      ASSERT_EQ(variant->Decode(in.Get(), &raw), S_OK);
      ref_ptr<IGBuffer> want(raw);
      raw->Release();
      Bytes got(n + 1, 0xA5);
      bytes->DecodeBytes(src.data(), got.data(), uint32_t(n));
      ASSERT_EQ(Bytes(got.begin(), got.begin() + long(n)), Bytes(want->GetData(), want->GetData() + n)) << v << " " << n;
      ASSERT_EQ(got[n], 0xA5) << "nothing written past n";
    }
  }
}

TEST_F(ArchiveBlocks, LongReadsAcrossManyBlocksMatchTheMember) {
  // More blocks than the recent list holds, read forwards, backwards and in
  // odd pieces, so evicted blocks' memory is reused for other blocks.
  const Bytes data = Pattern(kGLibArchiveBlockSize * 9 + 123, 77);
  ref_ptr<IGArchive> archive = OpenArchive(WriteArchive({{"m.bin", data}}));
  ASSERT_TRUE(archive.IsValid());
  IGStream* raw = nullptr;
  ASSERT_EQ(archive->OpenFile("m.bin", &raw), S_OK);
  ref_ptr<IGStream> member(raw);
  raw->Release();
  Bytes all(data.size());
  ASSERT_EQ(member->Read(all.data(), uint32_t(all.size())), data.size());
  EXPECT_EQ(all, data);
  for (uint32_t block = 9; block-- > 0;) {
    const uint32_t at = block * kGLibArchiveBlockSize + 5;
    Bytes piece(kGLibArchiveBlockSize + 17);
    member->Seek(at);
    const uint32_t got = member->Read(piece.data(), uint32_t(piece.size()));
    piece.resize(got);
    ASSERT_EQ(piece, Bytes(data.begin() + at, data.begin() + at + got)) << block;
  }
}

}  // namespace
}  // namespace archive_test
