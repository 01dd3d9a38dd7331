/*
 * Test helpers for the archive tests: they register the archive-side factories once, expose the
 * shared scrambler manager whose variant picks a test can queue, and build, open, decode and
 * re-encode archive images in memory. Decode unscrambles the header, then strips the four index
 * variants in reverse order, and Rewrite runs the same path forward after a caller's edit. The
 * stream subclasses and QuietDebugOutput give tests reads that fail, writes that run short and
 * debug output kept for inspection.
 */
#include "engine/storage/tests/archive_test_env.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/core/glib_factory.h"
#include "engine/core/glib_helpers.h"
#include "engine/core/glib_if_cash.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/storage/glib_stream_mng.h"
#include "platform/debug_output.h"

namespace archive_test {

const GUID* ScriptedSecureMng::GetRandomId() {
  // Queued indexes are used first in, first out, one per call; once the queue is empty, picks fall
  // back to the base manager's random choice.
  if (m_forced.empty()) return GLibSecureMng::GetRandomId();
  const int index = m_forced.front();
  m_forced.pop_front();
  return GetSecureId(index);
}

void EnsureArchiveFactories() {
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  ASSERT_NE(mng, nullptr);
  // The archive factory marks that registration has already happened, so the SetUp of every test
  // can call this without registering anything twice.
  if (mng->GetFactory(CLSID_GLibArchive2) != nullptr) return;
  // A singleton factory, so every create call reaches the same manager whose queue the test filled
  // through Scrambler.
  GLibRegisterFactory(mng, CLSID_GLibSecureMng, new GLibFactorySigleton<ScriptedSecureMng>());
  GLibRegisterFactory(mng, CLSID_GLibIfCash, new GLibFactory<GLibIfCash>());
  GLibRegisterFactory(mng, GUID_IGStreamMng, new GLibFactory<GLibStreamMng>());
  GLibRegisterFactory(mng, CLSID_GLibArchive2, new GLibFactory<GLibArchive2>());
}

ScriptedSecureMng* Scrambler() {
  ref_ptr<IGSecureMng> mng;
  GLibCreateInstance(CLSID_GLibSecureMng, mng);
  // The factory keeps the one manager alive.
  return dynamic_cast<ScriptedSecureMng*>(mng.Get());
}

ref_ptr<IGSecure> Variant(const GUID& id) {
  ref_ptr<IGSecure> v;
  // A failed lookup gives an empty pointer rather than whatever the out-parameter was left
  // holding.
  if (FAILED(Scrambler()->GetSecure(id, v.PutRef()))) v.Reset();
  return v;
}

Bytes Pattern(size_t n, uint32_t seed) {
  Bytes v(n);
  // The seed is mixed once, then each byte takes bits 16 to 23 of a linear congruential step; seed
  // 0 starts at s = 1, steps to 1103527590 and gives a first byte of 198.
  uint32_t s = seed * 2654435761u + 1;
  for (auto& b : v) {
    s = s * 1103515245u + 12345u;
    b = static_cast<uint8_t>(s >> 16);
  }
  return v;
}

Bytes WriteArchive(const std::vector<Member>& members) {
  ref_ptr<IGArchive> archive(new GLibArchive2());
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  // EXPECT rather than ASSERT, so a failing step still returns whatever the stream holds.
  EXPECT_EQ(archive->BeginCreate(out.Get()), S_OK);
  for (const Member& m : members) {
    EXPECT_EQ(archive->AddFileFromMemory(m.path.c_str(), m.data.data(), static_cast<uint32_t>(m.data.size())),
              S_OK);
  }
  EXPECT_EQ(archive->EndCreate(), S_OK);
  return storage_test::ReadAll(out.Get());
}

ref_ptr<IGArchive> OpenArchive(const Bytes& image, HRESULT* status) {
  ref_ptr<IGArchive> archive(new GLibArchive2());
  const HRESULT hr = archive->Open(storage_test::MemStreamOf(image).Get());
  // The status is reported even when the archive comes back empty.
  if (status != nullptr) *status = hr;
  if (FAILED(hr)) archive.Reset();
  return archive;
}

bool ReadMember(IGArchive* archive, const char* path, Bytes* out) {
  ref_ptr<IGStream> s;
  // A success code with no stream also counts as a failure.
  if (FAILED(archive->OpenFile(path, s.PutRef())) || !s.IsValid()) return false;
  *out = storage_test::ReadAll(s.Get());
  return true;
}

namespace {

ref_ptr<IGBuffer> BufferOf(const uint8_t* data, size_t n) {
  ref_ptr<IGBuffer> b(new GLibBuffer());
  b->Alloc(static_cast<uint32_t>(n));
  // An empty input still yields an allocated zero-size buffer.
  if (n != 0) std::memcpy(b->GetData(), data, n);
  return b;
}

Bytes Code(const GUID& id, const Bytes& in, bool encode) {
  ref_ptr<IGSecure> v = Variant(id);
  ref_ptr<IGBuffer> src = BufferOf(in.data(), in.size());
  ref_ptr<IGBuffer> out;
  if (encode) {
    v->Encode(src.Get(), out.PutRef());
  } else {
    v->Decode(src.Get(), out.PutRef());
  }
  return Bytes(out->GetData(), out->GetData() + out->GetSize());
}

}  // namespace

Parts Decode(const Bytes& image) {
  Parts parts{};
  const Bytes head = Code(GUID_ArchiveHeaderScrambler, Bytes(image.begin(), image.begin() + 92), false);
  // Only the header's own bytes are decoded here; the index is located through the offset and size
  // that the header holds.
  std::memcpy(&parts.header, head.data(), sizeof parts.header);
  Bytes index(image.begin() + parts.header.indexOffset,
              image.begin() + parts.header.indexOffset + parts.header.indexSize);
  // Variant 3 is removed first because Rewrite encodes with variant 0 first and variant 3 last.
  for (int v = 3; v >= 0; --v) index = Code(parts.header.indexVariant[v], index, false);
  parts.index = GLibNewCDBNode();
  parts.index->Load(storage_test::MemStreamOf(index).Get());
  return parts;
}

Bytes Rewrite(const Bytes& image, const std::function<void(GLibArchiveHeader&, IGCDBNode*)>& edit) {
  Parts parts = Decode(image);
  // Captured before the edit, which may change the offset or size; the splice always uses the old
  // offset.
  const uint32_t at = parts.header.indexOffset;
  const uint32_t oldSize = parts.header.indexSize;
  GUID variants[4];
  std::memcpy(variants, parts.header.indexVariant, sizeof variants);
  edit(parts.header, parts.index.Get());
  ref_ptr<GLibMemStream> saved(new GLibMemStream());
  parts.index->Save(saved.Get());
  Bytes index = storage_test::ReadAll(saved.Get());
  // Coded as before the edit, so that a header naming other variants lies.
  for (int v = 0; v < 4; ++v) index = Code(variants[v], index, true);
  // Everything before the old index is kept byte for byte.
  Bytes out(image.begin(), image.begin() + at);
  out.insert(out.end(), index.begin(), index.end());
  // A size the edit set on purpose stays.
  if (parts.header.indexSize == oldSize) parts.header.indexSize = static_cast<uint32_t>(index.size());
  Bytes head(sizeof parts.header);
  std::memcpy(head.data(), &parts.header, sizeof parts.header);
  head = Code(GUID_ArchiveHeaderScrambler, head, true);
  // The coded header overwrites the leading bytes in place, so it has to fit before the index
  // offset.
  std::copy(head.begin(), head.end(), out.begin());
  return out;
}

GLibArchiveEntry RecordAt(IGCDBNode* index, const char* path) {
  GLibArchiveEntry e{};
  IGCDBDataBinary* d = index->GetBinary(path);
  // A missing or too-short record gives a zero-filled entry instead of partial bytes.
  if (d != nullptr && d->GetSize() >= sizeof e) std::memcpy(&e, d->GetDataPointer(), sizeof e);
  return e;
}

void SetRecord(IGCDBNode* index, const char* path, const GLibArchiveEntry& entry) {
  index->GetBinary(path)->SetData(&entry, sizeof entry);
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

uint32_t ProbeStream::Read(void* buffer, uint32_t size) {
  // Reads are counted even when they are made to fail.
  ++reads;
  if (failReads) return 0;
  return GLibMemStream::Read(buffer, size);
}

uint32_t ShortWriteStream::Write(const void* buffer, uint32_t size) {
  // With room 10, writes of 6 and 6 take 6 and then 4, and every later write takes 0 without
  // reaching the base stream.
  const uint32_t n = std::min(size, m_room);
  m_room -= n;
  return n == 0 ? 0 : GLibMemStream::Write(buffer, n);
}

QuietDebugOutput::QuietDebugOutput() {
  platform::SetDebugOutputEcho(false);
  platform::SetDebugOutputRecording(true);
  // Whatever was recorded earlier is dropped, so Take returns only output from this object's
  // lifetime.
  platform::TakeRecordedDebugOutput();
}

QuietDebugOutput::~QuietDebugOutput() {
  // Leftover output is discarded before echo comes back on, so it never reaches the test log.
  platform::TakeRecordedDebugOutput();
  platform::SetDebugOutputRecording(false);
  platform::SetDebugOutputEcho(true);
}

std::string QuietDebugOutput::Take() { return platform::TakeRecordedDebugOutput(); }

}  // namespace archive_test
