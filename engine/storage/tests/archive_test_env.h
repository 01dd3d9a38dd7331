// Support for the archive, stream manager and table tests: the factories they
// need, a scrambler manager whose random picks a test can dictate, archive
// images built in memory and the streams that misbehave on purpose.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/scrambler/glib_secure.h"
#include "engine/storage/glib_archive.h"
#include "engine/storage/tests/storage_env.h"

namespace archive_test {

using storage_test::Bytes;

// GetRandomId answers from a queue of variant indexes while one is set.
class ScriptedSecureMng : public GLibSecureMng {
 public:
  const GUID* GetRandomId() override;
  void Force(const std::vector<int>& indexes) { m_forced.assign(indexes.begin(), indexes.end()); }
  size_t Pending() const { return m_forced.size(); }

 private:
  std::deque<int> m_forced;
};

// Registers what the archive side needs (once per interface manager).
void EnsureArchiveFactories();
// The process's scrambler manager.
ScriptedSecureMng* Scrambler();
ref_ptr<IGSecure> Variant(const GUID& id);

// Deterministic filler.
Bytes Pattern(size_t n, uint32_t seed);

struct Member {
  std::string path;
  Bytes data;
};
// An archive written into memory by the writer.
Bytes WriteArchive(const std::vector<Member>& members);
// An archive opened on a copy of the bytes; empty when Open fails.
ref_ptr<IGArchive> OpenArchive(const Bytes& image, HRESULT* status = nullptr);
// The member's bytes; false when OpenFile fails.
bool ReadMember(IGArchive* archive, const char* path, Bytes* out);

// Decoded header and index of an archive image.
struct Parts {
  GLibArchiveHeader header;
  ref_ptr<IGCDBNode> index;
};
Parts Decode(const Bytes& image);
// Changes the header and index of an image; the index is written back at
// the header's offset, and the file ends after it.
Bytes Rewrite(const Bytes& image, const std::function<void(GLibArchiveHeader&, IGCDBNode*)>& edit);
// The member record at a path of a decoded index.
GLibArchiveEntry RecordAt(IGCDBNode* index, const char* path);
void SetRecord(IGCDBNode* index, const char* path, const GLibArchiveEntry& entry);

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

// A memory stream that counts the reads that reach it and can be told to
// fail them.
class ProbeStream : public GLibMemStream {
 public:
  uint32_t Read(void* buffer, uint32_t size) override;
  int reads = 0;
  bool failReads = false;
};

// A stream that takes only `room` bytes of writes.
class ShortWriteStream : public GLibMemStream {
 public:
  explicit ShortWriteStream(uint32_t room) : m_room(room) {}
  uint32_t Write(const void* buffer, uint32_t size) override;

 private:
  uint32_t m_room;
};

// Keeps the debugger output of damaged files off the test log, recorded
// for the test to look at.
class QuietDebugOutput {
 public:
  QuietDebugOutput();
  ~QuietDebugOutput();
  QuietDebugOutput(const QuietDebugOutput&) = delete;
  QuietDebugOutput& operator=(const QuietDebugOutput&) = delete;
  std::string Take();
};

// Every archive test starts with the factories registered.
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureArchiveFactories(); }
};

}  // namespace archive_test
