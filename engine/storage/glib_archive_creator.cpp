// The writing side of GLibArchive2 and the creator that does the work.
#include <algorithm>
#include <cstring>

#include "engine/core/glib_helpers.h"
#include "engine/storage/glib_archive.h"
#include "engine/storage/storage_support.h"
#include "platform/file.h"

namespace {

// Encodes src with the variant into *out; false when the variant is missing
// or the result is not a buffer of the source's size.
bool EncodeWith(IGSecure* variant, IGBuffer* src, ref_ptr<IGBuffer>* out) {
  if (variant == nullptr || src == nullptr) return false;
  ref_ptr<IGBuffer> encoded;
  if (FAILED(variant->Encode(src, encoded.PutRef()))) return false;
  if (!encoded.IsValid() || encoded->GetSize() != src->GetSize()) return false;
  *out = encoded;
  return true;
}

ref_ptr<IGSecure> VariantOf(IGSecureMng* mng, const GUID& id) {
  ref_ptr<IGSecure> v;
  if (mng == nullptr || FAILED(mng->GetSecure(id, v.PutRef()))) v.Reset();
  return v;
}

// A random variant identifier; false when the manager has none.
bool DrawId(IGSecureMng* mng, GUID* out) {
  const GUID* id = mng->GetRandomId();
  if (id == nullptr) return false;
  *out = *id;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// GLibArchive2Creator

bool GLibArchive2Creator::WriteAll(const void* data, uint32_t size) {
  // Zero-length writes succeed even after an earlier failure. m_failed is sticky: once a short or
  // impossible write sets it, every later non-empty write returns false, and End then reports
  // E_FAIL.
  if (size == 0) return true;
  if (!m_out.IsValid() || m_out->Write(data, size) != size) m_failed = true;
  return !m_failed;
}

// Begin must come before AddFile and End: it makes the variant manager, records where the archive
// starts in the stream, and makes the empty index tree.
HRESULT GLibArchive2Creator::Begin(IGStream* out) {
  if (out == nullptr) return E_FAIL;
  if (FAILED(GLibCreateInstance(CLSID_GLibSecureMng, m_secureMng))) return E_FAIL;
  m_out = ref_ptr<IGStream>(out);
  // Offsets kept in the header and in each entry are relative to this position, so the archive may
  // start partway into a stream.
  m_startPosition = out->GetPosition();
  m_index = GLibNewCDBNode();
  if (!m_index.IsValid()) return E_FAIL;

  std::memset(&m_header, 0, sizeof m_header);
  std::memcpy(m_header.version, kGLibArchiveVersion21, kGLibArchiveVersionLength);
  // Every index variant is drawn here so the placeholder header is complete; End applies them to
  // the index in this array order.
  for (GUID& id : m_header.indexVariant) {
    if (!DrawId(m_secureMng.Get(), &id)) return E_FAIL;
  }
  // Placeholder: the encoded header goes over it at the end.
  if (!WriteAll(&m_header, sizeof m_header)) return E_FAIL;
  // Member data starts right after the header, so the first member's offset equals the header
  // size.
  m_offset = sizeof m_header;
  return S_OK;
}

HRESULT GLibArchive2Creator::AddFileFromMemory(const char* path, const void* data, uint32_t size) {
  // A null pointer with size zero is allowed and records an empty member.
  if (data == nullptr && size != 0) return E_FAIL;
  ref_ptr<GLibMemStream> source(new GLibMemStream(const_cast<void*>(data), size));
  return AddFile(path, source.Get());
}

HRESULT GLibArchive2Creator::AddFile(const char* path, IGStream* source) {
  // Once m_failed is set, no further member is added.
  if (path == nullptr || source == nullptr || m_failed || !m_index.IsValid()) return E_FAIL;
  std::string name = path;
  GLibArchiveEntry entry{};
  const uint32_t start = source->GetPosition();
  const uint32_t end = source->GetSize();
  // The member is what remains from the source's current position; a source at or past its end
  // gives an empty member.
  const uint32_t size = end > start ? end - start : 0;
  // Offsets are 32-bit: a member that would end past 4 GiB cannot be recorded.
  if (uint64_t{m_offset} + size > UINT32_MAX) return E_FAIL;
  entry.offset = m_offset;

  bool complete = true;
  uint32_t written = 0;
  if (size != 0) {
    // Four variants are drawn for each member and kept in its entry; block i uses variant i & 3,
    // so a member of five blocks uses variants 0, 1, 2, 3, 0.
    ref_ptr<IGSecure> variants[4];
    for (int v = 0; v < 4; ++v) {
      if (!DrawId(m_secureMng.Get(), &entry.blockVariant[v])) return E_FAIL;
      variants[v] = VariantOf(m_secureMng.Get(), entry.blockVariant[v]);
      if (!variants[v].IsValid()) return E_FAIL;
    }
    ref_ptr<IGBuffer> block = GLibNewBuffer();
    if (!block.IsValid()) return E_FAIL;
    for (uint32_t i = 0; written < size; ++i) {
      const uint32_t n = std::min(size - written, kGLibArchiveBlockSize);
      // The buffer is reallocated only when the block length changes, as it does for a shorter
      // final block.
      if (block->GetSize() != n || block->GetData() == nullptr) block->Alloc(n);
      const uint32_t got = source->Read(block->GetData(), n);
      if (got < n) {
        // The source ended early: keep what it gave as a shorter member.
        complete = false;
        // A read of zero bytes ends the member with nothing more written; a partial read shrinks
        // the block so that only the bytes actually read are encoded.
        if (got == 0) break;
        block->Resize(got);
      }
      ref_ptr<IGBuffer> encoded;
      // Earlier blocks of this member are already in the stream, so an encoding failure marks the
      // whole archive as failed.
      if (!EncodeWith(variants[i & 3].Get(), block.Get(), &encoded)) {
        m_failed = true;
        return E_FAIL;
      }
      // EncodeWith ensures the encoded buffer has the block's size, so writing got bytes writes
      // all of it.
      if (!WriteAll(encoded->GetData(), got)) return E_FAIL;
      written += got;
      if (!complete) break;
    }
    // A member that gave no bytes records all-zero variants, as an empty member does.
    if (written == 0) std::memset(entry.blockVariant, 0, sizeof entry.blockVariant);
  }
  entry.size = written;
  m_offset += written;

  // The index is keyed by the upper-cased path.
  GLibArchiveUpperName(name);
  IGCDBDataBinary* datum = m_index->GetBinary(name.c_str());
  if (datum == nullptr || FAILED(datum->SetData(&entry, sizeof entry))) return E_FAIL;
  // The source is put back where it started.
  source->Seek(start);
  // A short source still gets its shorter entry recorded, but the call reports E_FAIL.
  return complete ? S_OK : E_FAIL;
}

HRESULT GLibArchive2Creator::Reserved(uint32_t) { return E_FAIL; }

// End saves the index, encodes it with each header variant in turn and appends it, then rewinds to
// overwrite the placeholder header.
HRESULT GLibArchive2Creator::End() {
  if (!m_index.IsValid() || !m_out.IsValid()) return E_FAIL;
  ref_ptr<GLibMemStream> image(new GLibMemStream());
  m_index->Save(image.Get());
  image->Seek(0);
  ref_ptr<IGBuffer> buffer = GLibNewBuffer();
  if (!buffer.IsValid()) return E_FAIL;
  buffer->Alloc(image->GetSize());
  if (image->Read(buffer->GetData(), buffer->GetSize()) != buffer->GetSize()) return E_FAIL;
  // Each pass encodes the previous pass's output, so the layers nest in array order.
  for (const GUID& id : m_header.indexVariant) {
    ref_ptr<IGSecure> variant = VariantOf(m_secureMng.Get(), id);
    ref_ptr<IGBuffer> next;
    if (!EncodeWith(variant.Get(), buffer.Get(), &next)) return E_FAIL;
    buffer = next;
  }
  // This offset is stored relative to the archive start, like member offsets.
  m_header.indexOffset = m_out->GetPosition() - m_startPosition;
  m_header.indexSize = buffer->GetSize();
  // A failed write only sets m_failed; the header is still rewritten, and the result comes from
  // the flag.
  WriteAll(buffer->GetData(), buffer->GetSize());
  const uint32_t endPosition = m_out->GetPosition();

  // The encoded header has exactly sizeof m_header bytes, so it covers the placeholder and nothing
  // after it.
  m_out->Seek(m_startPosition);
  ref_ptr<IGBuffer> header = GLibNewBuffer();
  if (!header.IsValid()) return E_FAIL;
  header->Alloc(sizeof m_header);
  std::memcpy(header->GetData(), &m_header, sizeof m_header);
  ref_ptr<IGSecure> headerVariant = VariantOf(m_secureMng.Get(), GUID_ArchiveHeaderScrambler);
  ref_ptr<IGBuffer> encoded;
  if (!EncodeWith(headerVariant.Get(), header.Get(), &encoded)) {
    m_failed = true;
  } else {
    WriteAll(encoded->GetData(), encoded->GetSize());
  }
  // The stream is left after the index, not after the rewritten header.
  m_out->Seek(endPosition);
  return m_failed ? E_FAIL : S_OK;
}

// ---------------------------------------------------------------------------
// GLibArchive2: writing

HRESULT GLibArchive2::Create(const char* path) {
  // Any creation already in progress is dropped first, together with the temporary file it used.
  AbandonCreate();
  if (path == nullptr || *path == '\0') return E_FAIL;
  // Written beside the target and renamed over it once complete.
  ref_ptr<GLibFileStream> file(new GLibFileStream());
  if (!file->OpenReplacing(path)) return E_FAIL;
  // m_createFile is set before BeginCreate so that BeginCreate sees it as the given stream and
  // keeps it.
  m_createFile = file;
  const HRESULT hr = BeginCreate(file.Get());
  if (FAILED(hr)) AbandonCreate();
  return hr;
}

HRESULT GLibArchive2::BeginCreate(IGStream* out) {
  // An unfinished archive is dropped, not finished; a temporary file that
  // Create made for it goes too, unless it is the stream given now.
  if (m_createFile.IsValid() && m_createFile.Get() != out) AbandonCreate();
  // Each call makes a fresh creator; the reset drops an unfinished one without calling End.
  m_creator.Reset(new GLibArchive2Creator());
  return m_creator->Begin(out);
}

HRESULT GLibArchive2::AddFileFromMemory(const char* path, const void* data, uint32_t size) {
  // These wrappers fail when no creation has been begun.
  if (!m_creator.IsValid()) return E_FAIL;
  return m_creator->AddFileFromMemory(path, data, size);
}

HRESULT GLibArchive2::AddFile(const char* path, IGStream* source) {
  if (!m_creator.IsValid()) return E_FAIL;
  return m_creator->AddFile(path, source);
}

HRESULT GLibArchive2::Reserved(uint32_t value) {
  if (!m_creator.IsValid()) return E_FAIL;
  return m_creator->Reserved(value);
}

HRESULT GLibArchive2::EndCreate() {
  if (!m_creator.IsValid()) return E_FAIL;
  HRESULT hr = m_creator->End();
  // The creator is released whatever End returned, so AddFile fails until a new BeginCreate.
  m_creator.Reset();
  if (m_createFile.IsValid()) {
    // Only a successful End commits the temporary over the target; otherwise it is closed. A
    // failed commit also turns the result into E_FAIL.
    const bool ok = SUCCEEDED(hr) ? m_createFile->CommitReplacing() : (m_createFile->Close(), false);
    m_createFile.Reset();
    if (!ok) hr = E_FAIL;
  }
  return hr;
}

void GLibArchive2::AbandonCreate() {
  // With nothing in progress, only this reset happens.
  m_creator.Reset();
  if (!m_createFile.IsValid()) return;
  m_createFile->Close();  // the temporary goes with it
  m_createFile.Reset();
}
