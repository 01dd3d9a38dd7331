/*
 * Tests the memory and file streams and the helpers that write files. Memory streams grow in steps
 * of GLibMemStream::kBlockSize and read gaps as zeros, while a fixed stream writes into caller
 * memory and never grows until Clear makes it growable. A closed file stream answers 0 to every
 * operation, and GLibWriteFileReplacing keeps the old file whenever writing fails. The last test
 * makes a background write fail and checks the line it leaves in the system log.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>

#include "engine/core/glib_log.h"
#include "engine/storage/glib_stream.h"
#include "platform/file.h"
#include "engine/storage/tests/storage_env.h"

using storage_test::Bytes;

namespace {

Bytes Pattern(size_t n, uint8_t seed = 1) {
  Bytes b(n);
  // Since 7 is odd, any 256 consecutive values differ, so a byte copied to the wrong place shows
  // up.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

TEST(MemStream, GapAfterSeekPastEndReadsZeros) {
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  const Bytes ten = Pattern(10);
  EXPECT_EQ(s->Write(ten.data(), 10), 10u);
  EXPECT_EQ(s->Seek(30000), 0u);  // memory Seek answers 0
  EXPECT_EQ(s->Write(ten.data(), 10), 10u);
  // Writing at 30000 fills bytes 10 through 29999 with zeros and moves the size to the end of the
  // second write.
  EXPECT_EQ(s->GetSize(), 30010u);
  EXPECT_EQ(s->GetPosition(), 30010u);

  s->Seek(10);
  Bytes gap(29990, 0xAA);
  EXPECT_EQ(s->Read(gap.data(), 29990), 29990u);
  // The buffer held 0xAA beforehand, so these zeros came from the stream.
  EXPECT_EQ(gap, Bytes(29990, 0));
  Bytes tail(20);
  EXPECT_EQ(s->Read(tail.data(), 20), 10u);  // cut at the end
  EXPECT_EQ(Bytes(tail.begin(), tail.begin() + 10), ten);
  EXPECT_EQ(s->Read(tail.data(), 20), 0u);
  s->Seek(50000);
  EXPECT_EQ(s->Read(tail.data(), 20), 0u);  // beyond the end
}

TEST(MemStream, DataCrossingBlockBoundariesRoundTrips) {
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  const Bytes data = Pattern(3 * GLibMemStream::kBlockSize + 17);
  // Written in odd pieces, read back in others.
  uint32_t at = 0;
  // The uneven piece lengths make writes start and end at different offsets within blocks.
  for (uint32_t piece : {1u, 10239u, 1u, 10240u, 5000u}) {
    EXPECT_EQ(s->Write(data.data() + at, piece), piece);
    at += piece;
  }
  s->Write(data.data() + at, static_cast<uint32_t>(data.size() - at));
  EXPECT_EQ(s->GetSize(), data.size());
  EXPECT_EQ(storage_test::ReadAll(s.Get()), data);

  // A write ending exactly on a block boundary leaves the size at its end.
  ref_ptr<GLibMemStream> t(new GLibMemStream());
  t->Write(data.data(), GLibMemStream::kBlockSize);
  EXPECT_EQ(t->GetSize(), GLibMemStream::kBlockSize);
  Bytes one(1);
  // Reading at the end of exactly one block yields nothing, so no extra block was counted in the
  // size.
  EXPECT_EQ(t->Read(one.data(), 1), 0u);
}

TEST(MemStream, FixedStreamNeverGrows) {
  Bytes backing(100, 0x11);
  ref_ptr<GLibMemStream> s(new GLibMemStream(backing.data(), 100));
  EXPECT_TRUE(s->IsFixed());
  EXPECT_EQ(s->GetSize(), 100u);
  const Bytes src = Pattern(150);
  // Writes stop at the end of the caller's 100 bytes: 100 of the first 150, then none.
  EXPECT_EQ(s->Write(src.data(), 150), 100u);
  EXPECT_EQ(s->Write(src.data(), 150), 0u);
  EXPECT_EQ(Bytes(backing.begin(), backing.end()), Bytes(src.begin(), src.begin() + 100));
  Bytes out(10);
  EXPECT_EQ(s->Read(out.data(), 10), 0u);  // at position 100
  s->Seek(95);
  EXPECT_EQ(s->Read(out.data(), 10), 5u);

  // A fixed stream over null and 0 is empty and stays so.
  ref_ptr<GLibMemStream> empty(new GLibMemStream(nullptr, 0));
  EXPECT_EQ(empty->Write(src.data(), 1), 0u);
  EXPECT_EQ(empty->Read(out.data(), 1), 0u);
}

TEST(MemStream, FixedStreamOverManyBlocksReadsCallerMemory) {
  Bytes backing = Pattern(2 * GLibMemStream::kBlockSize + 5);
  ref_ptr<GLibMemStream> s(new GLibMemStream(backing.data(), static_cast<uint32_t>(backing.size())));
  EXPECT_EQ(storage_test::ReadAll(s.Get()), backing);
}

TEST(MemStream, ClearMakesFixedStreamGrowableAndLeavesCallerMemory) {
  Bytes backing(100, 0x11);
  ref_ptr<GLibMemStream> s(new GLibMemStream(backing.data(), 100));
  s->Clear();
  EXPECT_FALSE(s->IsFixed());
  EXPECT_EQ(s->GetSize(), 0u);
  EXPECT_EQ(s->GetPosition(), 0u);
  const Bytes src = Pattern(300);
  EXPECT_EQ(s->Write(src.data(), 300), 300u);
  // After Clear, the stream grows in its own memory and never touches the caller's bytes.
  EXPECT_EQ(backing, Bytes(100, 0x11));
  EXPECT_EQ(storage_test::ReadAll(s.Get()), src);
}

TEST(MemStream, WriteNeverWrapsThePosition) {
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  s->Seek(0xFFFFFFF0u);
  const Bytes src = Pattern(32);
  // From 0xFFFFFFF0, only 15 bytes fit before the position would pass 0xFFFFFFFF, so the write
  // stops there instead of wrapping to zero.
  EXPECT_EQ(s->Write(src.data(), 32), 15u);
  EXPECT_EQ(s->GetSize(), 0xFFFFFFFFu);
}

TEST(StreamCopy, CopiesWhatTheSourceHas) {
  const Bytes data = Pattern(250000);
  auto src = storage_test::MemStreamOf(data);
  ref_ptr<GLibMemStream> dst(new GLibMemStream());

  src->Seek(src->GetSize());
  EXPECT_EQ(dst->CopyFrom(src.Get(), 0), 0u);  // size 0 from the end: nothing

  src->Seek(0);
  EXPECT_EQ(dst->CopyFrom(src.Get(), 10), 10u);
  EXPECT_EQ(src->GetPosition(), 10u);
  // A size of 0 copies until the source runs out, and the count is what the destination received.
  EXPECT_EQ(dst->CopyFrom(src.Get(), 0), data.size() - 10);  // the rest, in several chunks
  EXPECT_EQ(storage_test::ReadAll(dst.Get()), data);

  src->Seek(static_cast<uint32_t>(data.size() - 5));
  ref_ptr<GLibMemStream> short_dst(new GLibMemStream());
  EXPECT_EQ(short_dst->CopyFrom(src.Get(), 100), 5u);  // a short source gives what it had

  Bytes backing(3);
  ref_ptr<GLibMemStream> fixed(new GLibMemStream(backing.data(), 3));
  src->Seek(0);
  // Ten bytes are taken from the source, but the count reports only the 3 that the fixed
  // destination accepted.
  EXPECT_EQ(fixed->CopyFrom(src.Get(), 10), 3u);  // what the destination did not take is lost
  EXPECT_EQ(backing, Bytes(data.begin(), data.begin() + 3));
}

TEST(FileStream, OpenWriteReadSeek) {
  const std::string dir = storage_test::TempDir("fs");
  const std::string path = dir + "/a.bin";
  ref_ptr<GLibFileStream> f(new GLibFileStream());
  EXPECT_FALSE(f->IsOpen());
  const Bytes data = Pattern(5000);
  Bytes buf(10);
  // A closed stream reads, writes, sizes and positions as 0.
  EXPECT_EQ(f->Read(buf.data(), 10), 0u);
  EXPECT_EQ(f->Write(data.data(), 10), 0u);
  EXPECT_EQ(f->GetSize(), 0u);
  EXPECT_EQ(f->Seek(5), 0u);
  EXPECT_EQ(f->Flush(), 0);

  ASSERT_TRUE(f->Open(path.c_str(), "wb"));
  EXPECT_STREQ(f->GetPath(), path.c_str());
  EXPECT_EQ(f->Write(data.data(), 5000), 5000u);
  EXPECT_EQ(f->Flush(), 0);
  f->Close();
  // Close clears the path as well as the handle.
  EXPECT_STREQ(f->GetPath(), "");

  ASSERT_TRUE(f->Open(path.c_str(), "rb"));
  EXPECT_EQ(f->GetSize(), 5000u);
  EXPECT_EQ(f->Seek(4990), 4990u);  // file Seek answers the new position
  EXPECT_EQ(f->GetPosition(), 4990u);
  EXPECT_EQ(f->Read(buf.data(), 10), 10u);
  EXPECT_EQ(buf, Bytes(data.end() - 10, data.end()));
  EXPECT_EQ(f->Read(buf.data(), 10), 0u);

  // An empty path fails and closes the file that was open.
  EXPECT_FALSE(f->Open("", "rb"));
  EXPECT_FALSE(f->IsOpen());
  EXPECT_FALSE(f->Open((dir + "/missing.bin").c_str(), "rb"));
  EXPECT_STREQ(f->GetPath(), "");
}

}  // namespace

namespace {

TEST(FileStream, ReplacingWriteKeepsTheOldFileOnFailure) {
  const std::string dir = storage_test::TempDir("fs");
  const std::string path = dir + "/config.cfg";
  auto put = [](const char* text) {
    // The writer reports success only if every byte went out, and GLibWriteFileReplacing commits
    // the file only on a true result.
    return [text](GLibFileStream* f) {
      const auto n = static_cast<uint32_t>(std::strlen(text));
      return f->Write(text, n) == n;
    };
  };
  ASSERT_TRUE(GLibWriteFileReplacing(path.c_str(), put("first")));
  EXPECT_FALSE(GLibWriteFileReplacing(path.c_str(), [](GLibFileStream* f) {
    f->Write("half", 4);
    return false;  // the writer gave up midway
  }));
  // A folder that does not exist fails before any writer runs.
  EXPECT_FALSE(GLibWriteFileReplacing((dir + "/missing/x.cfg").c_str(), put("x")));
  ref_ptr<GLibFileStream> f(new GLibFileStream());
  ASSERT_TRUE(f->Open(path.c_str(), "rb"));
  const Bytes content = storage_test::ReadAll(f.Get());
  EXPECT_EQ(std::string(content.begin(), content.end()), "first");
  // Neither failed attempt left a temporary file behind.
  EXPECT_EQ(storage_test::TemporariesIn(dir), 0);
}

// A write that failed is logged with its path as the player reads it: the
// log on disk is UTF-8 throughout, a Japanese folder name included.
TEST(FileStream, AFailedWriteIsLoggedInReadableText) {
  const std::string dir = storage_test::TempDir("logged");
  // The lambda given to GLibSetLogPathProc captures nothing, so it reads the folder from this
  // static, which is assigned again on every run.
  static std::string logs;
  logs = dir;
  GLibSetLogPathProc([](const char* name) { return logs + "/" + name; });
  std::filesystem::create_directories(dir + "/花灯女");
  // Writes to x.sav now fail with ENOSPC.
  platform::SetFileFaults({{platform::FileStep::kWrite, ENOSPC, "x.sav"}});
  // "花灯女" in CP932, as engine text names it.
  EXPECT_TRUE(GLibWriteFileBehind((dir + "/\x89\xD4\x93\x94\x8F\x97/x.sav").c_str(), std::string("bytes")));
  GLibFlushFileWrites();
  // The fault list and the log path are reset and the log closed before it is read, so later tests
  // do not inherit them.
  platform::SetFileFaults({});
  GLibSetLogPathProc(nullptr);
  GLibSystemLog.Close();
  std::ifstream f(dir + "/system.log", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(log, "file could not be written: " + dir + "/花灯女/x.sav\n" + std::string(1, '\0'));
}

}  // namespace
