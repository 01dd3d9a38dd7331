/*
 * Checks the PGX saver and loader against each other and against the file layout. That layout is a
 * 32-byte header with the magic, the size at offsets 8 and 12, a flag word at 16 and the coded
 * size at 20; when there are blobs, their sealed block starts at offset 32, and otherwise the LZSS
 * stream does. The tests also fix how damaged or cut input is treated, where the stream position
 * is left after probing or failing, and that loading a blob block replaces the surface's blobs.
 */
#include <algorithm>
#include <cstring>

#include "engine/display/glib_pgx.h"
#include "engine/display/tests/image_test_util.h"
#include "engine/storage/glib_lzss.h"
#include "engine/storage/glib_seal_stream.h"

namespace image_test {
namespace {

class PgxTest : public ImageTest {};

// The multiplier varies all four bytes with the index, so the round trip also checks the fourth
// byte of surfaces saved without alpha.
uint32_t Pattern(int i) { return 0x01020304u * uint32_t(i + 1) ^ 0xA5000000u; }

TEST_F(PgxTest, RoundTripKeepsSizeAlphaPixelsAndBlobs) {
  // Both surface kinds go through the same checks; the flag word is expected to carry alpha in its
  // lowest bit.
  for (bool alpha : {false, true}) {
    ref_ptr<IGBg> src = MakeBg(7, 5, alpha, &Pattern);
    AddBlob(src.Get(), "info", {1, 2, 3});
    // A zero-length blob must survive too: the count below expects both names.
    AddBlob(src.Get(), "zz", {});
    const std::vector<uint32_t> before = PixelsOf(src.Get());

    GLibPGXSaver saver;
    saver.AddRef();
    const Bytes file = SaveWith(&saver, src.Get());
    EXPECT_EQ(PixelsOf(src.Get()), before);  // the source is not touched
    // With blobs present the data flag is set beside the alpha bit; the next test expects 0 for an
    // opaque surface without blobs.
    EXPECT_EQ(GLibReadLE32(&file[16]), (alpha ? 1u : 0u) | kGLibPgxFlagData);

    GLibPGXLoader loader;
    loader.AddRef();
    auto s = StreamOf(file);
    Loaded got = LoadWith(&loader, s.Get());
    ASSERT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.bg->HasAlpha(), alpha);
    EXPECT_EQ(*got.bg->GetSizeV(), (SIZE{7, 5}));
    EXPECT_EQ(PixelsOf(got.bg.Get()), before);  // fourth bytes too, with or without alpha
    int count = 0;
    got.bg->GetDataCount(&count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(BlobOf(got.bg.Get(), "info"), (Bytes{1, 2, 3}));
    // The loader must consume the whole file, blob block included, leaving the stream at its end.
    EXPECT_EQ(s->GetPosition(), file.size());
  }
}

TEST_F(PgxTest, HeaderCarriesRealCodedBytesAndNoBlockWithoutBlobs) {
  ref_ptr<IGBg> src = MakeBg(16, 16, false, &Pattern);
  GLibPGXSaver saver;
  saver.AddRef();
  const Bytes file = SaveWith(&saver, src.Get());
  // 36 bytes is the 32-byte header plus the four bytes at 32 to 35 compared below.
  ASSERT_GE(file.size(), 36u);
  EXPECT_EQ(std::memcmp(file.data(), "PGX\0", 4), 0);
  EXPECT_EQ(GLibReadLE32(&file[16]), 0u);
  const uint32_t coded = GLibReadLE32(&file[20]);
  // Without blobs the coded stream starts right at offset 32, so nothing sits between header and
  // pixels.
  EXPECT_EQ(file.size(), 32u + coded);  // the coded stream follows the header

  GLibLZSS lzss;
  uint8_t* expect = nullptr;
  uint32_t size = 0;
  // Encodes the same 16 x 16 x 4 = 1024 pixel bytes directly; a return of 0 is taken as success,
  // and the output comes back allocated with new[], freed below.
  ASSERT_EQ(lzss.Encode(reinterpret_cast<const uint8_t*>(src->GetBits()), &expect, 16 * 16 * 4, &size, true), 0);
  EXPECT_EQ(size, coded);
  // The coded stream's first four bytes are stored in the header at offset 4, while offsets 32 to
  // 35 hold other bytes; the rest follows unchanged from offset 36.
  EXPECT_EQ(std::memcmp(&file[4], expect, 4), 0);
  EXPECT_EQ(std::memcmp(&file[36], expect + 4, coded - 4), 0);
  delete[] expect;

  // Loading does not depend on the four scrambled bytes.
  Bytes changed = file;
  // Every bit of offsets 32 to 35 is flipped.
  for (int i = 32; i < 36; ++i) changed[size_t(i)] ^= 0xFF;
  GLibPGXLoader loader;
  loader.AddRef();
  auto s = StreamOf(changed);
  Loaded got = LoadWith(&loader, s.Get());
  ASSERT_EQ(got.hr, S_OK);
  EXPECT_EQ(PixelsOf(got.bg.Get()), PixelsOf(src.Get()));
}

TEST_F(PgxTest, BlobBlockIsSealedListPaddedTo100Bytes) {
  ref_ptr<IGBg> src = MakeBg(2, 2, false);
  AddBlob(src.Get(), "info", {7, 8, 9});
  GLibPGXSaver saver;
  saver.AddRef();
  const Bytes file = SaveWith(&saver, src.Get());
  auto s = StreamOf(file);
  // With blobs present, the sealed block begins right after the 32-byte header.
  s->Seek(32);
  ref_ptr<GLibSealStream> block(new GLibSealStream());
  ASSERT_TRUE(block->Load(s.Get()));
  const Bytes plain = ReadAll(block.Get());
  ASSERT_EQ(plain.size(), 100u);
  // Worked layout: count 1, name length 4, the name without terminator, data length 3, then the
  // data, each length a little-endian 32-bit word; that makes 19 bytes, and the other 81 of the
  // 100 must be zero.
  const Bytes list{1, 0, 0, 0, 4, 0, 0, 0, 'i', 'n', 'f', 'o', 3, 0, 0, 0, 7, 8, 9};
  EXPECT_TRUE(std::equal(list.begin(), list.end(), plain.begin()));
  EXPECT_TRUE(std::all_of(plain.begin() + 19, plain.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(PgxTest, MagicIsCaseInsensitiveAndPositionKept) {
  ref_ptr<IGBg> src = MakeBg(3, 3, true, &Pattern);
  GLibPGXSaver saver;
  saver.AddRef();
  Bytes file = SaveWith(&saver, src.Get());
  GLibPGXLoader loader;
  loader.AddRef();
  struct Case {
    const char* magic;
    HRESULT expect;
  } cases[] = {{"pgx", S_OK}, {"PgX", S_OK}, {"PGY", E_FAIL}, {"PGXX", E_FAIL}};
  for (const Case& c : cases) {
    Bytes f = file;
    std::memcpy(f.data(), c.magic, std::strlen(c.magic));
    // Five filler bytes before the file check that probing reads from the current position, not
    // offset 0, and returns there.
    Bytes padded(5 + f.size(), 0xEE);
    std::copy(f.begin(), f.end(), padded.begin() + 5);
    auto s = StreamOf(padded);
    s->Seek(5);
    EXPECT_EQ(loader.CanLoad(s.Get()), c.expect) << c.magic;
    GLibImageInfo info;
    EXPECT_EQ(loader.GetInfo(s.Get(), &info), c.expect) << c.magic;
    EXPECT_EQ(s->GetPosition(), 5u);
    if (c.expect == S_OK) {
      EXPECT_EQ(info.width, 3);
      EXPECT_EQ(info.height, 3);
      EXPECT_TRUE(info.hasAlpha);
    } else {
      EXPECT_EQ(LoadWith(&loader, s.Get()).hr, E_FAIL);
      EXPECT_EQ(s->GetPosition(), 5u);
    }
  }
  // 31 bytes is one short of the header, so the probe must fail rather than read past the end.
  auto shortStream = StreamOf(Bytes(file.begin(), file.begin() + 31));
  EXPECT_EQ(loader.CanLoad(shortStream.Get()), E_FAIL);
}

TEST_F(PgxTest, CutPixelStreamGivesZeroPictureAndBadDataFails) {
  ref_ptr<IGBg> src = MakeBg(8, 8, false, &Pattern);
  GLibPGXSaver saver;
  saver.AddRef();
  const Bytes file = SaveWith(&saver, src.Get());
  GLibPGXLoader loader;
  loader.AddRef();

  // Dropping the last 10 bytes cuts the coded stream; the loader is expected to succeed with the
  // full size and every pixel zero.
  auto cut = StreamOf(Bytes(file.begin(), file.end() - 10));
  Loaded got = LoadWith(&loader, cut.Get());
  ASSERT_EQ(got.hr, S_OK);
  EXPECT_EQ(*got.bg->GetSizeV(), (SIZE{8, 8}));
  for (uint32_t p : PixelsOf(got.bg.Get())) EXPECT_EQ(p, 0u);

  // A header whose picture the coded stream could never fill is refused
  // before the surface is made.
  Bytes huge = file;
  // Both sides become 30000; the failed load must also put the stream back at 0.
  GLibWriteLE32(&huge[8], 30000);
  GLibWriteLE32(&huge[12], 30000);
  auto h = StreamOf(huge);
  EXPECT_EQ(LoadWith(&loader, h.Get()).hr, E_FAIL);
  EXPECT_EQ(h->GetPosition(), 0u);

  // A complete coded stream that ends before the picture does is damaged.
  Bytes shortCoded = file;
  GLibWriteLE32(&shortCoded[12], 9);  // one row more than coded
  auto sc = StreamOf(shortCoded);
  EXPECT_EQ(LoadWith(&loader, sc.Get()).hr, E_FAIL);

  // A height of zero is refused as well, although the coded data is intact.
  GLibWriteLE32(&shortCoded[12], 0);
  auto zero = StreamOf(shortCoded);
  EXPECT_EQ(LoadWith(&loader, zero.Get()).hr, E_FAIL);
}

TEST_F(PgxTest, LoadingReplacesBlobsAndSaverRefusesEmptySurface) {
  GLibPGXLoader loader;
  loader.AddRef();
  ref_ptr<IGBg> target = MakeBg(1, 1, false);
  AddBlob(target.Get(), "old", {1});
  ref_ptr<IGBg> src = MakeBg(1, 1, false);
  AddBlob(src.Get(), "new", {2});
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  GLibWriteNamedDataBlock(s.Get(), src.Get());
  s->Seek(0);
  // Reading the block drops the surface's earlier blobs and keeps only those in the block.
  EXPECT_EQ(loader.ReadDataBlock(target.Get(), s.Get()), S_OK);
  EXPECT_TRUE(BlobOf(target.Get(), "old").empty());
  EXPECT_EQ(BlobOf(target.Get(), "new"), (Bytes{2}));
  // 40 bytes of 0x11 do not form a block, so the read must fail.
  auto junk = StreamOf(Bytes(40, 0x11));
  EXPECT_EQ(loader.ReadDataBlock(target.Get(), junk.Get()), E_FAIL);

  GLibPGXSaver saver;
  saver.AddRef();
  // A surface never given a size through Create cannot be saved.
  ref_ptr<IGBg> empty(new GLibBg());
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  EXPECT_EQ(saver.Save(out.Get(), empty.Get()), E_FAIL);
  EXPECT_STREQ(saver.GetDefaultOption(), "");
}

}  // namespace
}  // namespace image_test
