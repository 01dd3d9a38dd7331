/*
 * Tests for the archive format and the classes that write and read it. Archives are built in
 * memory or on disk, taken apart with Decode and RecordAt, edited with Rewrite, and opened again.
 * The tests check the 92-byte header, member data stored in name order, the index at the end, and
 * the per-block scrambling variants. Member streams are checked through a counting base stream to
 * see which of their three recent blocks are served without reading. The writer tests cover
 * failures that stick to the archive and replacing the target file. Damaged images must fail at
 * Open or at OpenFile and never crash.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

#include "engine/storage/glib_archive.h"
#include "engine/storage/tests/archive_test_env.h"

using namespace archive_test;
namespace fs = std::filesystem;

namespace {

// Short alias: sizes and offsets below are built from whole blocks plus a few bytes, so each case
// falls on a known block boundary.
constexpr uint32_t kBlock = kGLibArchiveBlockSize;

// Compares all bytes of the GUID, so every field must match.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ArchiveName, UpperCasesAsciiLettersOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"bg/Sky.pgx", "BG/SKY.PGX"},
      {"a_z{}@[`~09", "A_Z{}@[`~09"},
      // Double-byte characters stay whole, also with a trail byte in 'a'..'z'.
      {"\x83\x61x\x82\x81y", "\x83\x61X\x82\x81Y"},
      // A lead byte in the last place stays and ends the walk.
      {"ab\x83", "AB\x83"},
  };
  // Each case is upper-cased in place and must match exactly; the input is printed on failure.
  for (const Case& c : cases) {
    std::string s = c.in;
    GLibArchiveUpperName(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

class ArchiveFormat : public ArchiveTest {};

// A folder tree packed to disk reads back byte for byte, whatever variants
// were drawn, by any case of its paths.
TEST_F(ArchiveFormat, FolderTreePacksAndReadsBack) {
  const std::string dir = storage_test::TempDir("tree");
  // The mixed-case "Sub" folder checks that nested folders are walked and that lookups ignore
  // case.
  fs::create_directories(dir + "/src/bg/Sub");
  fs::create_directories(dir + "/src/se");
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"bg/sky.pgx", Pattern(0x20000, 1)},     {"bg/Sub/two.bin", Pattern(0x20001, 2)},
      {"se/empty.wav", Bytes()},                {"big.bin", Pattern(0x80000, 3)},
      {"\xe6\x96\x87\xe5\xad\x97.txt", Pattern(33, 4)},  // a Japanese name on disk
  };
  for (const auto& [name, data] : files) WriteFile(dir + "/src/" + name, data);

  // Create writes through a temporary file that EndCreate turns into the target, so none may
  // remain afterwards.
  const std::string target = dir + "/data.dat";
  ref_ptr<IGArchive> writer(new GLibArchive2());
  ASSERT_EQ(writer->Create(target.c_str()), S_OK);
  ASSERT_EQ(GLibArchiveAddFolder(writer.Get(), (dir + "/src").c_str()), S_OK);
  ASSERT_EQ(writer->EndCreate(), S_OK);
  EXPECT_EQ(storage_test::TemporariesIn(dir), 0);

  ref_ptr<GLibFileStream> file(new GLibFileStream());
  ASSERT_TRUE(file->Open(target.c_str(), "rb"));
  ref_ptr<IGArchive> archive(new GLibArchive2());
  ASSERT_EQ(archive->Open(file.Get()), S_OK);
  // Each pair gives a lookup path and the index into files of the expected contents. The CP932
  // lookup of a name that was UTF-8 on disk shows the folder packer stores names in CP932.
  const std::pair<const char*, size_t> lookups[] = {
      {"BG/SKY.PGX", 0}, {"bg/sub/TWO.bin", 1}, {"se/Empty.wav", 2}, {"big.BIN", 3},
      {"\x95\xb6\x8e\x9a.TXT", 4},  // the same name in CP932
  };
  for (const auto& [path, i] : lookups) {
    Bytes got;
    ASSERT_TRUE(ReadMember(archive.Get(), path, &got)) << path;
    EXPECT_EQ(got, files[i].second) << path;
  }
  // Blocks read from the file leave its shared position where it was.
  ref_ptr<IGStream> big;
  ASSERT_EQ(archive->OpenFile("big.bin", big.PutRef()), S_OK);
  file->Seek(7);
  Bytes middle(0x30000);
  big->Seek(0x10000);
  ASSERT_EQ(big->Read(middle.data(), 0x30000), 0x30000u);
  EXPECT_TRUE(std::equal(middle.begin(), middle.end(), files[3].second.begin() + 0x10000));
  EXPECT_EQ(file->GetPosition(), 7u);

  // The file is header, data back to back in name order, then the index.
  const Bytes image = ReadFile(target);
  // Decode gives the unscrambled header and the index tree; the index is how the member records
  // below are read.
  const Parts parts = Decode(image);
  // The version text fills 20 bytes, and the bytes after the text are NUL.
  EXPECT_EQ(std::string(parts.header.version, 20), std::string("GLibArchiveData2.1\0\0", 20));
  // 0x20000 + 0x20001 + 0x80000 + 33 = 0xC0022. The empty member adds nothing, so the index begins
  // at 92 + 0xC0022.
  const uint32_t dataSize = 0x20000 + 0x20001 + 0x80000 + 33;
  EXPECT_EQ(parts.header.indexOffset, 92 + dataSize);
  // The index ends exactly at the end of the file; nothing follows it.
  EXPECT_EQ(parts.header.indexOffset + parts.header.indexSize, image.size());
  // The version datum lives only in memory.
  EXPECT_EQ(parts.index->GetData(kGLibArchiveVersionDatum), nullptr);
  const GLibArchiveEntry empty = RecordAt(parts.index.Get(), "SE/EMPTY.WAV");
  EXPECT_EQ(empty.size, 0u);
  // The three large members come before it, giving 92 + 0xC0001. The 33-byte member has a name
  // whose first byte is above ASCII, so it comes after it.
  EXPECT_EQ(empty.offset, 92u + 0x80000 + 0x20001 + 0x20000);  // big, bg/Sub/two, bg/sky before it
  for (const GUID& id : empty.blockVariant) EXPECT_TRUE(SameGuid(id, GUID{}));
}

// Block i of a member is stored on its own, scrambled by variant i & 3.
TEST_F(ArchiveFormat, BlocksAreScrambledByVariantIndexModFour) {
  // One block; one block plus 1 byte (two blocks); three blocks; and five blocks, where block 4
  // wraps back to variant 0 because 4 & 3 is 0.
  for (const uint32_t size : {kBlock, kBlock + 1, 2 * kBlock + 1, 4 * kBlock + 1}) {
    const Bytes data = Pattern(size, size);
    const Bytes image = WriteArchive({{"m", data}});
    const Parts parts = Decode(image);
    const GLibArchiveEntry e = RecordAt(parts.index.Get(), "M");
    ASSERT_EQ(e.size, size);
    ASSERT_EQ(e.offset, 92u);
    Bytes plain;
    // Walks the blocks. For size kBlock + 1, block 0 has n = kBlock and block 1 has n = 1. Blocks
    // sit back to back from the member offset, each with the same length as its plain bytes.
    for (uint32_t i = 0; i * kBlock < size; ++i) {
      const uint32_t n = std::min(kBlock, size - i * kBlock);
      ref_ptr<IGBuffer> block(new GLibBuffer());
      block->Alloc(n);
      std::memcpy(block->GetData(), image.data() + e.offset + i * kBlock, n);
      ref_ptr<IGBuffer> decoded;
      ASSERT_EQ(Variant(e.blockVariant[i & 3])->Decode(block.Get(), decoded.PutRef()), S_OK);
      plain.insert(plain.end(), decoded->GetData(), decoded->GetData() + n);
    }
    EXPECT_EQ(plain, data) << size;
  }
}

// With no members the index follows the header directly. After Open, the in-memory index still
// carries the version datum "2.1".
TEST_F(ArchiveFormat, EmptyArchiveIsHeaderThenIndex) {
  const Bytes image = WriteArchive({});
  const Parts parts = Decode(image);
  EXPECT_EQ(parts.header.indexOffset, 92u);
  EXPECT_EQ(image.size(), 92u + parts.header.indexSize);
  ref_ptr<IGArchive> archive = OpenArchive(image);
  ASSERT_TRUE(archive.IsValid());
  ref_ptr<IGCDBNode> index;
  ASSERT_EQ(archive->GetIndex(index.PutRef()), S_OK);
  IGCDBData* version = index->GetData(kGLibArchiveVersionDatum);
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(dynamic_cast<IGCDBDataString*>(version)->GetString(), "2.1");
}

// Every identifier of the scrambler goes once through writing and reading:
// as an index variant, and the first of them also as a block variant.
TEST_F(ArchiveFormat, EveryVariantIdentifierRoundTrips) {
  ScriptedSecureMng* mng = Scrambler();
  const int count = mng->GetSecureCount();
  // Identifiers are taken four at a time, so k + 3 is always a valid index.
  ASSERT_EQ(count % 4, 0);
  for (int k = 0; k < count; k += 4) {
    // Eight forced picks in order: the index variants come out as k..k+3, and the member's first
    // block variant comes out as k+1, as the checks below show.
    mng->Force({k, k + 1, k + 2, k + 3, k + 1, k + 2, k + 3, k});
    const Bytes data = Pattern(61, static_cast<uint32_t>(k));
    const Bytes image = WriteArchive({{"x/member.bin", data}});
    // Pending 0 means writing one archive used up all eight forced picks.
    ASSERT_EQ(mng->Pending(), 0u);
    const Parts parts = Decode(image);
    for (int v = 0; v < 4; ++v) ASSERT_TRUE(SameGuid(parts.header.indexVariant[v], *mng->GetSecureId(k + v)));
    // The 61-byte member has a single block, so only slot 0 of its variants is checked.
    ASSERT_TRUE(SameGuid(RecordAt(parts.index.Get(), "X/MEMBER.BIN").blockVariant[0], *mng->GetSecureId(k + 1)));
    ref_ptr<IGArchive> archive = OpenArchive(image);
    ASSERT_TRUE(archive.IsValid()) << k;
    Bytes got;
    ASSERT_TRUE(ReadMember(archive.Get(), "x/member.bin", &got));
    ASSERT_EQ(got, data) << k;
  }
}

// For a 2.1 archive the stored path is upper-cased, so the original, upper and lower case all find
// the member.
TEST_F(ArchiveFormat, VersionTextDecidesCaseOfLookups) {
  const Bytes data = Pattern(100, 9);
  const Bytes v21 = WriteArchive({{"bg/Sky.pgx", data}});
  {
    ref_ptr<IGArchive> a = OpenArchive(v21);
    ASSERT_TRUE(a.IsValid());
    Bytes got;
    for (const char* path : {"bg/Sky.pgx", "BG/SKY.PGX", "bg/sky.pgx"}) {
      ASSERT_TRUE(ReadMember(a.Get(), path, &got)) << path;
      EXPECT_EQ(got, data);
    }
  }

  // Version 2.0 stores and finds paths exactly as given.
  const Bytes v20 = Rewrite(v21, [](GLibArchiveHeader& h, IGCDBNode* index) {
    std::memcpy(h.version, "GLibArchiveData2.0", 18);
    const GLibArchiveEntry e = RecordAt(index, "BG/SKY.PGX");
    index->RemoveNode("BG");
    SetRecord(index, "bg/Sky.pgx", e);
  });
  ref_ptr<IGArchive> a = OpenArchive(v20);
  ASSERT_TRUE(a.IsValid());
  Bytes got;
  EXPECT_TRUE(ReadMember(a.Get(), "bg/Sky.pgx", &got));
  EXPECT_EQ(got, data);
  // The upper-case form no longer matches, so 2.0 lookups are not upper-cased.
  EXPECT_FALSE(ReadMember(a.Get(), "BG/SKY.PGX", &got));
  ref_ptr<IGCDBNode> index;
  ASSERT_EQ(a->GetIndex(index.PutRef()), S_OK);
  EXPECT_STREQ(index->GetString(kGLibArchiveVersionDatum)->GetString(), "2.0");

  // Changes byte 17, the last digit of "GLibArchiveData2.1", to make "2.2", a version that Open
  // must refuse.
  const Bytes v22 = Rewrite(v21, [](GLibArchiveHeader& h, IGCDBNode*) { h.version[17] = '2'; });
  HRESULT hr = S_OK;
  EXPECT_FALSE(OpenArchive(v22, &hr).IsValid());
  EXPECT_EQ(hr, E_FAIL);
}

// Only binary data of the index open as members. Folder nodes, the String version datum, missing
// paths and an archive never opened all fail.
TEST_F(ArchiveFormat, OnlyBinaryDataAreMembers) {
  const Bytes image = WriteArchive({{"bg/sky.pgx", Pattern(10, 1)}});
  ref_ptr<IGArchive> a = OpenArchive(image);
  ASSERT_TRUE(a.IsValid());
  Bytes got;
  EXPECT_FALSE(ReadMember(a.Get(), "bg", &got));                     // a folder of the index
  EXPECT_FALSE(ReadMember(a.Get(), kGLibArchiveVersionDatum, &got));  // a String datum
  EXPECT_FALSE(ReadMember(a.Get(), "bg/none.pgx", &got));
  ref_ptr<IGArchive> unopened(new GLibArchive2());
  EXPECT_FALSE(ReadMember(unopened.Get(), "bg/sky.pgx", &got));
  ref_ptr<IGCDBNode> index;
  EXPECT_EQ(unopened->GetIndex(index.PutRef()), E_FAIL);
}

// ---------------------------------------------------------------------------
// Member streams and their three recent blocks

class ArchiveMember : public ArchiveTest {
 private:
  // Catches debugger output so the expected damage messages are kept off the log.
  QuietDebugOutput m_quiet;

 protected:
  // The archive image is written into a counting stream and rewound before Open. Reads are reset
  // to zero after OpenFile, so the counts below cover member block loads only.
  void SetUp() override {
    ArchiveTest::SetUp();
    m_data = Pattern(0x80000, 5);
    const Bytes image = WriteArchive({{"big", m_data}, {"empty", Bytes()}});
    m_base.Reset(new ProbeStream());
    m_base->Write(image.data(), static_cast<uint32_t>(image.size()));
    m_base->Seek(0);
    ASSERT_EQ(m_archive->Open(m_base.Get()), S_OK);
    ASSERT_EQ(m_archive->OpenFile("big", m_stream.PutRef()), S_OK);
    // The concrete member type is needed for GetRecentBlocks, which lists block numbers with the
    // most recent first.
    m_member = dynamic_cast<GLibArchiveStream2*>(m_stream.Get());
    ASSERT_NE(m_member, nullptr);
    m_base->reads = 0;
  }

  // Trims the result to what Read actually returned, so short reads show up as shorter vectors.
  Bytes ReadN(uint32_t n) {
    Bytes out(n);
    out.resize(m_stream->Read(out.data(), n));
    return out;
  }
  Bytes Slice(uint32_t from, uint32_t n) const { return Bytes(m_data.begin() + from, m_data.begin() + from + n); }

  Bytes m_data;
  ref_ptr<ProbeStream> m_base;
  ref_ptr<IGArchive> m_archive{new GLibArchive2()};
  ref_ptr<IGStream> m_stream;
  GLibArchiveStream2* m_member = nullptr;
};

// The first read loads blocks 0, 1 and 2 (three base reads). The second read, 0x50000 to 0x6FFFF,
// needs blocks 2 and 3. Block 2 is still held, so only one more read happens and block 0 drops out
// of the list.
TEST_F(ArchiveMember, KeepsTheThreeMostRecentBlocks) {
  EXPECT_EQ(ReadN(0x50000), Slice(0, 0x50000));
  EXPECT_EQ(m_member->GetRecentBlocks(), (std::vector<uint32_t>{2, 1, 0}));
  EXPECT_EQ(m_base->reads, 3);
  EXPECT_EQ(ReadN(0x20000), Slice(0x50000, 0x20000));
  EXPECT_EQ(m_member->GetRecentBlocks(), (std::vector<uint32_t>{3, 2, 1}));
  EXPECT_EQ(m_base->reads, 4);  // block 2 came from the list

  // A small seek backwards is served without the base stream.
  m_stream->Seek(0x30000);
  EXPECT_EQ(ReadN(0x100), Slice(0x30000, 0x100));
  EXPECT_EQ(m_base->reads, 4);
  EXPECT_EQ(m_member->GetRecentBlocks(), (std::vector<uint32_t>{1, 3, 2}));
}

// A zero-length read loads no block. A read ending exactly at kBlock loads block 0 only, not block
// 1.
TEST_F(ArchiveMember, ReadsEndingOnABoundaryOrEmptyLoadNothingMore) {
  EXPECT_EQ(ReadN(0), Bytes());
  EXPECT_TRUE(m_member->GetRecentBlocks().empty());
  EXPECT_EQ(ReadN(kBlock), Slice(0, kBlock));
  EXPECT_EQ(m_member->GetRecentBlocks(), (std::vector<uint32_t>{0}));

  ref_ptr<IGStream> empty;
  ASSERT_EQ(m_archive->OpenFile("EMPTY", empty.PutRef()), S_OK);
  uint8_t b[4];
  EXPECT_EQ(empty->GetSize(), 0u);
  EXPECT_EQ(empty->Read(b, 4), 0u);
  // The only base read is block 0 from above; opening and reading the empty member reads nothing.
  EXPECT_EQ(m_base->reads, 1);
}

TEST_F(ArchiveMember, SeekClampsToTheSizeAndWritesAreRefused) {
  // The seek goes past the 0x80000-byte member; the position is clamped to the size, and a read
  // there returns nothing.
  EXPECT_EQ(m_stream->Seek(0x90000), 0u);
  EXPECT_EQ(m_stream->GetPosition(), 0x80000u);
  EXPECT_EQ(ReadN(10), Bytes());
  m_stream->Seek(0x7FFFE);
  // Only 2 bytes remain after 0x7FFFE, so the read of 10 returns 2.
  EXPECT_EQ(ReadN(10), Slice(0x7FFFE, 2));
  EXPECT_EQ(m_stream->Write("x", 1), 0u);
  EXPECT_EQ(m_stream->GetSize(), 0x80000u);
}

// The member stream keeps working after its archive's last reference is released.
TEST_F(ArchiveMember, OutlivesTheArchive) {
  m_archive.Reset();
  EXPECT_EQ(ReadN(0x100), Slice(0, 0x100));
}

TEST_F(ArchiveMember, BlockThatCannotBeReadEndsTheReadShort) {
  // Leaves blocks 0 and 1 held and the position at kBlock + 5.
  EXPECT_EQ(ReadN(kBlock + 5), Slice(0, kBlock + 5));
  m_base->failReads = true;
  // Block 1 is held; block 2 cannot be read.
  EXPECT_EQ(ReadN(2 * kBlock), Slice(kBlock + 5, kBlock - 5));
  EXPECT_EQ(m_stream->GetPosition(), 2 * kBlock);
  EXPECT_EQ(ReadN(10), Bytes());
}

// ---------------------------------------------------------------------------
// Writer

class ArchiveWriter : public ArchiveTest {};

// Both paths upper-case to "BG/SKY.PGX". The second record replaces the first, whose 40 bytes stay
// in the data but are no longer referenced, so the second starts at 92 + 40.
TEST_F(ArchiveWriter, LaterRecordOfAPathReplacesTheEarlier) {
  const Bytes first = Pattern(40, 1);
  const Bytes second = Pattern(50, 2);
  const Bytes image = WriteArchive({{"bg/Sky.pgx", first}, {"BG/SKY.PGX", second}});
  const Parts parts = Decode(image);
  EXPECT_EQ(RecordAt(parts.index.Get(), "BG/SKY.PGX").offset, 92u + 40u);  // the first stays unreferenced
  Bytes got;
  ASSERT_TRUE(ReadMember(OpenArchive(image).Get(), "bg/sky.pgx", &got));
  EXPECT_EQ(got, second);
}

// AddFile copies from the source's current position to its end (20 of 30 bytes) and puts the
// position back to 10. Both members therefore hold the same 20 bytes.
TEST_F(ArchiveWriter, SourceKeepsItsPositionAndOffsetsCountFromTheStart) {
  const Bytes data = Pattern(30, 3);
  ref_ptr<GLibMemStream> source = storage_test::MemStreamOf(data);
  source->Seek(10);
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  out->Write("PREFIX", 6);
  ref_ptr<IGArchive> writer(new GLibArchive2());
  ASSERT_EQ(writer->BeginCreate(out.Get()), S_OK);
  ASSERT_EQ(writer->AddFile("a", source.Get()), S_OK);
  EXPECT_EQ(source->GetPosition(), 10u);
  ASSERT_EQ(writer->AddFile("b", source.Get()), S_OK);
  EXPECT_EQ(writer->Reserved(0), E_FAIL);
  ASSERT_EQ(writer->EndCreate(), S_OK);
  // EndCreate leaves the output stream positioned at its end.
  EXPECT_EQ(out->GetPosition(), out->GetSize());

  const Bytes whole = storage_test::ReadAll(out.Get());
  // Offsets in the archive count from where BeginCreate found the stream, so the 6-byte prefix is
  // cut off before decoding.
  const Bytes image(whole.begin() + 6, whole.end());
  const Parts parts = Decode(image);
  // Two 20-byte members put the index at 92 + 40.
  EXPECT_EQ(parts.header.indexOffset, 92u + 40u);
  EXPECT_EQ(RecordAt(parts.index.Get(), "A").offset, 92u);
  EXPECT_EQ(RecordAt(parts.index.Get(), "B").offset, 92u + 20u);
  ref_ptr<IGArchive> a = OpenArchive(image);
  for (const char* name : {"a", "b"}) {
    Bytes got;
    ASSERT_TRUE(ReadMember(a.Get(), name, &got));
    EXPECT_EQ(got, Bytes(data.begin() + 10, data.end()));
  }
}

// Before Create or BeginCreate, adding and ending both fail.
TEST_F(ArchiveWriter, CreationSlotsNeedABegunArchive) {
  ref_ptr<IGArchive> writer(new GLibArchive2());
  EXPECT_EQ(writer->AddFileFromMemory("a", "x", 1), E_FAIL);
  EXPECT_EQ(writer->AddFile("a", storage_test::MemStreamOf({1}).Get()), E_FAIL);
  EXPECT_EQ(writer->EndCreate(), E_FAIL);
}

// Writes that fall short fail the member and the archive.
TEST_F(ArchiveWriter, ShortWriteIsAFailure) {
  // Room for 10 bytes cannot hold the 92-byte header. 92 + 100 cuts the member inside block 0, and
  // 92 + kBlock + 7 cuts it inside block 1.
  for (const uint32_t room : {10u, 92u + 100u, 92u + kBlock + 7u}) {
    ref_ptr<IGArchive> writer(new GLibArchive2());
    ref_ptr<ShortWriteStream> out(new ShortWriteStream(room));
    const Bytes data = Pattern(kBlock + 50, 4);
    const HRESULT begun = writer->BeginCreate(out.Get());
    const HRESULT added = writer->AddFileFromMemory("m", data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_TRUE(FAILED(begun) || FAILED(added)) << room;
    // Whichever call met the short write, the failure sticks and EndCreate refuses to finish.
    EXPECT_EQ(writer->EndCreate(), E_FAIL) << room;
  }
}

// A source that ends before its size gives a shorter, consistent member.
TEST_F(ArchiveWriter, SourceThatEndsEarlyKeepsWhatItGave) {
  // Reports 100 bytes but holds 40, so the copy ends early.
  class LyingStream : public GLibMemStream {
   public:
    uint32_t GetSize() override { return 100; }
  };
  ref_ptr<LyingStream> source(new LyingStream());
  const Bytes data = Pattern(40, 6);
  source->Write(data.data(), 40);
  source->Seek(0);
  ref_ptr<IGArchive> writer(new GLibArchive2());
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  ASSERT_EQ(writer->BeginCreate(out.Get()), S_OK);
  // AddFile reports the shortfall, but the record keeps the 40 bytes it got, and later members and
  // EndCreate still succeed.
  EXPECT_EQ(writer->AddFile("short", source.Get()), E_FAIL);
  ASSERT_EQ(writer->AddFileFromMemory("after", "xyz", 3), S_OK);
  ASSERT_EQ(writer->EndCreate(), S_OK);
  ref_ptr<IGArchive> a = OpenArchive(storage_test::ReadAll(out.Get()));
  ASSERT_TRUE(a.IsValid());
  Bytes got;
  ASSERT_TRUE(ReadMember(a.Get(), "short", &got));
  EXPECT_EQ(got, data);
  ASSERT_TRUE(ReadMember(a.Get(), "after", &got));
  EXPECT_EQ(got, (Bytes{'x', 'y', 'z'}));
}

// The file appears only when complete; an abandoned or failed archive leaves
// the old file and no temporary one.
TEST_F(ArchiveWriter, FileIsReplacedOnlyWhenComplete) {
  const std::string dir = storage_test::TempDir("replace");
  const std::string target = dir + "/out.dat";
  WriteFile(target, {'o', 'l', 'd'});
  {
    ref_ptr<IGArchive> writer(new GLibArchive2());
    ASSERT_EQ(writer->Create(target.c_str()), S_OK);
    ASSERT_EQ(writer->AddFileFromMemory("a", "abc", 3), S_OK);
    // While unfinished, exactly one temporary file exists beside the target.
    EXPECT_EQ(storage_test::TemporariesIn(dir), 1);
  }  // released unfinished
  // Releasing the writer unfinished leaves the old target and removes the temporary file.
  EXPECT_EQ(ReadFile(target), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(storage_test::TemporariesIn(dir), 0);

  ref_ptr<IGArchive> writer(new GLibArchive2());
  ASSERT_EQ(writer->Create(target.c_str()), S_OK);
  ASSERT_EQ(writer->Create(target.c_str()), S_OK);  // begun again: the first is dropped
  ASSERT_EQ(writer->AddFileFromMemory("a", "abc", 3), S_OK);
  ASSERT_EQ(writer->EndCreate(), S_OK);
  EXPECT_EQ(storage_test::TemporariesIn(dir), 0);
  Bytes got;
  ASSERT_TRUE(ReadMember(OpenArchive(ReadFile(target)).Get(), "A", &got));
  EXPECT_EQ(got, (Bytes{'a', 'b', 'c'}));

  // Create in a folder that does not exist fails and leaves no archive begun, so the add that
  // follows also fails.
  EXPECT_EQ(writer->Create((dir + "/missing/out.dat").c_str()), E_FAIL);
  EXPECT_EQ(writer->AddFileFromMemory("a", "abc", 3), E_FAIL);
}

// ---------------------------------------------------------------------------
// Damaged archives fail at the call that meets the damage, never crash.

class ArchiveDamage : public ArchiveTest {
 protected:
  QuietDebugOutput m_quiet;
};

TEST_F(ArchiveDamage, HeaderAndIndexDamageFailsOpen) {
  const Bytes good = WriteArchive({{"a/b.bin", Pattern(300, 1)}, {"c", Pattern(5, 2)}});
  std::vector<std::pair<const char*, Bytes>> cases;
  cases.emplace_back("empty", Bytes());
  // One byte short of the 92-byte header.
  cases.emplace_back("short header", Bytes(good.begin(), good.begin() + 91));
  cases.emplace_back("cut in the index", Bytes(good.begin(), good.end() - 1));
  cases.emplace_back("index past the end",
                     Rewrite(good, [](GLibArchiveHeader& h, IGCDBNode*) { h.indexOffset += 1; }));
  cases.emplace_back("huge index size",
                     Rewrite(good, [](GLibArchiveHeader& h, IGCDBNode*) { h.indexSize = 0xFFFFFFF0u; }));
  cases.emplace_back("empty index", Rewrite(good, [](GLibArchiveHeader& h, IGCDBNode*) { h.indexSize = 0; }));
  cases.emplace_back("unknown index variant", Rewrite(good, [](GLibArchiveHeader& h, IGCDBNode*) {
                       h.indexVariant[2] = GUID{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
                     }));
  Bytes garbage = good;
  // XOR with 0x5A over the whole header makes its unscrambled fields meaningless.
  for (size_t i = 0; i < 92; ++i) garbage[i] ^= 0x5A;
  cases.emplace_back("scrambled header", garbage);
  for (const auto& [what, image] : cases) {
    HRESULT hr = S_OK;
    EXPECT_FALSE(OpenArchive(image, &hr).IsValid()) << what;
    EXPECT_EQ(hr, E_FAIL) << what;
  }
  // Damage found in the file is told on the debugger output.
  EXPECT_NE(m_quiet.Take().find("archive: index (4294967280 bytes"), std::string::npos);
  // The unknown variant above must really be unknown.
  ASSERT_FALSE(Variant(GUID{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}}).IsValid());
}

TEST_F(ArchiveDamage, BadMemberRecordsFailOpenFile) {
  const Bytes good = WriteArchive({{"m", Pattern(kBlock + 10, 1)}});
  using Edit = std::function<void(GLibArchiveEntry&)>;
  // Each edit damages one field of the record. The member has kBlock + 10 bytes, so block 1 exists
  // and its variant is needed. Open still succeeds and only the member lookup fails.
  const std::pair<const char*, Edit> cases[] = {
      {"size past the end", [](GLibArchiveEntry& e) { e.size = 0x7FFFFFFFu; }},
      {"offset past the end", [](GLibArchiveEntry& e) { e.offset = 0xFFFFFF00u; }},
      {"unknown variant of an existing block",
       [](GLibArchiveEntry& e) { e.blockVariant[1] = GUID{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}}; }},
  };
  for (const auto& [what, edit] : cases) {
    const Edit& change = edit;
    const Bytes image = Rewrite(good, [&](GLibArchiveHeader&, IGCDBNode* index) {
      GLibArchiveEntry e = RecordAt(index, "M");
      change(e);
      SetRecord(index, "M", e);
    });
    ref_ptr<IGArchive> a = OpenArchive(image);
    ASSERT_TRUE(a.IsValid()) << what;
    Bytes got;
    EXPECT_FALSE(ReadMember(a.Get(), "m", &got)) << what;
  }

  // A record too short to hold the fields.
  const Bytes shortRecord = Rewrite(good, [](GLibArchiveHeader&, IGCDBNode* index) {
    // Three bytes are too few to hold the record's offset, size and variants.
    index->GetBinary("M")->SetData("abc", 3);
  });
  Bytes got;
  EXPECT_FALSE(ReadMember(OpenArchive(shortRecord).Get(), "m", &got));

  // Variants of blocks the member does not have are never needed.
  const Bytes small = Rewrite(WriteArchive({{"s", Pattern(10, 2)}}), [](GLibArchiveHeader&, IGCDBNode* index) {
    GLibArchiveEntry e = RecordAt(index, "S");
    e.blockVariant[3] = GUID{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    SetRecord(index, "S", e);
  });
  EXPECT_TRUE(ReadMember(OpenArchive(small).Get(), "s", &got));
  EXPECT_EQ(got, Pattern(10, 2));
}

// Flipped bits and random bytes anywhere: Open and every read end cleanly.
TEST_F(ArchiveDamage, RandomDamageNeverCrashes) {
  const Bytes good = WriteArchive({{"a/b.bin", Pattern(200, 1)}, {"c", Pattern(70, 2)}, {"e", Bytes()}});
  // Fixed seed, so every run damages the images the same way.
  std::mt19937 rng(1234);
  for (int k = 0; k < 400; ++k) {
    Bytes image = good;
    // Even rounds flip three random bits; odd rounds replace every byte with random ones.
    if (k % 2 == 0) {
      for (int j = 0; j < 3; ++j) image[rng() % image.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    } else {
      for (auto& b : image) b = static_cast<uint8_t>(rng());
    }
    ref_ptr<IGArchive> a = OpenArchive(image);
    if (!a.IsValid()) continue;
    // Reads are tried even when Open accepted damaged data, including the folder "a". Their
    // results are ignored; only finishing without a crash matters.
    for (const char* path : {"a/b.bin", "c", "e", "a"}) {
      Bytes got;
      ReadMember(a.Get(), path, &got);
    }
  }
}

}  // namespace
