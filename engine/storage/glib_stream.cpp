/*
 * Implements the stream classes and the file-writing helpers. CopyFrom moves bytes between any two
 * streams through a bounded buffer. GLibFileStream wraps a platform file handle; OpenReplacing and
 * CommitReplacing route writes through a temporary that only a successful commit puts in place.
 * GLibMemStream keeps its content in 10240-byte blocks that are allocated zero-filled when first
 * touched, or that point into caller memory for a fixed stream. The free functions wrap the
 * platform's replacing and write-behind paths and log the write failures the platform reports.
 */
#include "engine/storage/glib_stream.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/core/glib_log.h"
#include "platform/file.h"

// ---------------------------------------------------------------------------
// IGStream

uint32_t IGStream::CopyFrom(IGStream* source, uint32_t size) {
  if (source == nullptr) return 0;
  uint32_t amount = size;
  // A size of 0 means everything from the source's position to its end; nothing to copy returns 0.
  if (amount == 0) {
    const uint32_t pos = source->GetPosition();
    const uint32_t end = source->GetSize();
    amount = end > pos ? end - pos : 0;
    if (amount == 0) return 0;
  }
  // The buffer is at least 1 KiB and at most 100 KiB: copying 300 bytes uses 1024, copying 5 MB
  // uses 102400 and loops.
  const uint32_t chunk = std::clamp<uint32_t>(amount, 1024, 102400);
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[chunk]);
  uint32_t remaining = amount;
  while (remaining > 0) {
    const uint32_t got = source->Read(buffer.get(), std::min(chunk, remaining));
    if (got == 0) break;
    const uint32_t put = Write(buffer.get(), got);
    // Bytes the destination did not take are dropped, as callers expect.
    remaining -= std::min(put, remaining);
  }
  // Counts only the bytes the destination took; the loop ends early on a short read.
  return amount - remaining;
}

// ---------------------------------------------------------------------------
// GLibFileStream

GLibFileStream::~GLibFileStream() { Close(); }

bool GLibFileStream::Open(const char* path, const char* mode) {
  Close();
  if (path == nullptr || *path == '\0' || mode == nullptr) return false;
  m_file = platform::FileOpen(path, mode);
  if (m_file == nullptr) return false;
  m_path = path;
  // Read-only unless the mode holds 'w', 'a' or '+': "rb" is read-only, "r+b" is not.
  m_readOnly = std::strpbrk(mode, "wa+") == nullptr;
  return true;
}

void GLibFileStream::Close() {
  if (m_file != nullptr) {
    platform::FileClose(m_file);
    m_file = nullptr;
  }
  m_path.clear();
}

bool GLibFileStream::IsOpen() { return m_file != nullptr; }

const char* GLibFileStream::GetPath() { return m_path.c_str(); }

int GLibFileStream::Flush() {
  if (m_file == nullptr) return 0;
  return platform::FileFlush(m_file) ? 0 : -1;
}

uint32_t GLibFileStream::Read(void* buffer, uint32_t size) {
  if (m_file == nullptr || buffer == nullptr) return 0;
  return static_cast<uint32_t>(platform::FileRead(m_file, buffer, size));
}

uint32_t GLibFileStream::ReadAt(uint32_t position, void* buffer, uint32_t size) {
  if (m_file == nullptr || buffer == nullptr) return 0;
  if (m_readOnly) return static_cast<uint32_t>(platform::FileReadAt(m_file, position, buffer, size));
  const uint32_t saved = GetPosition();
  uint32_t got = 0;
  // The result of Seek is the new position, so a seek that did not land leaves got at 0.
  if (Seek(position) == position) got = Read(buffer, size);
  Seek(saved);
  return got;
}

uint32_t GLibFileStream::Write(const void* buffer, uint32_t size) {
  if (m_file == nullptr || buffer == nullptr) return 0;
  return static_cast<uint32_t>(platform::FileWrite(m_file, buffer, size));
}

uint32_t GLibFileStream::Seek(uint32_t position) {
  if (m_file == nullptr) return 0;
  // Origin 0 counts from the start; the result is the position the platform reports afterward.
  platform::FileSeek(m_file, position, 0);
  return GetPosition();
}

uint32_t GLibFileStream::GetSize() {
  if (m_file == nullptr) return 0;
  const int64_t here = platform::FileTell(m_file);
  // Finds the size by seeking to the end (origin 2) and returns to the earlier position; a failed
  // tell gives 0.
  platform::FileSeek(m_file, 0, 2);
  const int64_t end = platform::FileTell(m_file);
  platform::FileSeek(m_file, here < 0 ? 0 : here, 0);
  return end < 0 ? 0 : static_cast<uint32_t>(end);
}

uint32_t GLibFileStream::GetPosition() {
  if (m_file == nullptr) return 0;
  const int64_t pos = platform::FileTell(m_file);
  return pos < 0 ? 0 : static_cast<uint32_t>(pos);
}

// ---------------------------------------------------------------------------
// GLibMemStream

GLibMemStream::GLibMemStream(void* data, uint32_t size) : m_fixed(true), m_size(size) {
  if (size == 0) return;
  auto* bytes = static_cast<uint8_t*>(data);
  // Rounds up: 25000 bytes take 3 blocks. Reads and writes stay below m_size, so the last block is
  // never used past the caller's bytes.
  const uint32_t count = size / kBlockSize + (size % kBlockSize != 0 ? 1 : 0);
  m_blocks.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Not owned, so the caller's memory is never freed by the blocks.
    m_blocks[i].Reset(new MemBlock(bytes + static_cast<size_t>(i) * kBlockSize, false));
  }
}

void GLibMemStream::AllocBlocks(uint32_t from, uint32_t to) {
  if (m_fixed) return;
  const uint32_t last = to / kBlockSize;
  // Grows the table with 50 spare slots so that steady writing does not resize it for every block.
  if (last >= m_blocks.size()) m_blocks.resize(static_cast<size_t>(last) + 50);
  // Covers every block from `from` through `to`, which callers pass as one past the last byte:
  // from 0 to 10240 allocates blocks 0 and 1. Existing blocks are kept.
  for (uint32_t i = from / kBlockSize; i <= last; ++i) {
    if (m_blocks[i].IsValid()) continue;
    auto* data = new uint8_t[kBlockSize]();
    m_blocks[i].Reset(new MemBlock(data, true));
  }
}

uint32_t GLibMemStream::CopyBlock(uint32_t offset, uint8_t* data, uint32_t size, bool toStream) {
  const uint32_t index = offset / kBlockSize;
  const uint32_t at = offset % kBlockSize;
  // At most the rest of one block: offset 10000 with size 500 moves 240 bytes from block 0.
  const uint32_t n = std::min(size, kBlockSize - at);
  if (n == 0 || index >= m_blocks.size()) return 0;
  MemBlock* block = m_blocks[index].Get();
  if (block == nullptr) return 0;
  if (toStream) {
    std::memcpy(block->m_data + at, data, n);
  } else {
    std::memcpy(data, block->m_data + at, n);
  }
  return n;
}

uint32_t GLibMemStream::Read(void* buffer, uint32_t size) {
  if (buffer == nullptr || m_position >= m_size) return 0;
  const uint32_t count = std::min(size, m_size - m_position);
  if (count == 0) return 0;
  // A Write after a Seek past the end allocates only from its own position, yet the gap counts
  // toward m_size; allocating here makes such a gap read as zeros.
  AllocBlocks(m_position, m_position + count);
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const uint32_t n = CopyBlock(m_position + done, out + done, count - done, false);
    if (n == 0) break;
    done += n;
  }
  m_position += done;
  return done;
}

uint32_t GLibMemStream::Write(const void* buffer, uint32_t size) {
  if (buffer == nullptr) return 0;
  uint32_t count = size;
  if (m_fixed) {
    if (m_position >= m_size) return 0;
    // A fixed stream never grows: writes stop at its size.
    count = std::min(count, m_size - m_position);
  } else {
    // Positions are 32-bit: never wrap past the last addressable byte.
    count = std::min(count, UINT32_MAX - m_position);
  }
  if (count == 0) return 0;
  AllocBlocks(m_position, m_position + count);
  // CopyBlock takes one pointer type for both directions; with toStream true it only reads from
  // it.
  auto* in = const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer));
  uint32_t done = 0;
  while (done < count) {
    const uint32_t n = CopyBlock(m_position + done, in + done, count - done, true);
    if (n == 0) break;
    done += n;
  }
  m_position += done;
  // A Write after a Seek beyond the end extends the size to cover the gap.
  m_size = std::max(m_size, m_position);
  return done;
}

uint32_t GLibMemStream::Seek(uint32_t position) {
  m_position = position;
  return 0;
}

void GLibMemStream::Clear() {
  // Dropping the references frees the blocks the stream owned; shrink_to_fit releases the table
  // itself.
  m_blocks.clear();
  m_blocks.shrink_to_fit();
  m_fixed = false;
  m_position = 0;
  m_size = 0;
}

// ---------------------------------------------------------------------------

bool GLibFileStream::OpenReplacing(const char* path) {
  Close();
  if (path == nullptr || *path == '\0') return false;
  m_file = platform::FileOpenReplacement(path);
  if (m_file == nullptr) return false;
  m_path = path;
  return true;
}

bool GLibFileStream::CommitReplacing() {
  if (m_file == nullptr) return false;
  const bool ok = platform::FileCommitReplacement(m_file);
  // The handle belongs to the platform after the commit, so it is cleared whatever the result and
  // Close will not touch it again.
  m_file = nullptr;
  m_path.clear();
  return ok;
}

namespace {

void LogWriteFailures() {
  for (const std::string& path : platform::TakeFileWriteFailures()) {
    GLibSystemLog.Printf("file could not be written: %s", path.c_str());
  }
}

}  // namespace

bool GLibWriteFileReplacing(const char* path, const std::function<bool(GLibFileStream*)>& write) {
  if (path == nullptr || *path == '\0' || !write) return false;
  ref_ptr<GLibFileStream> file(new GLibFileStream());
  if (!file->OpenReplacing(path)) return false;
  if (!write(file.Get())) {
    // Closing without committing drops the temporary, leaving the target untouched.
    file->Close();
    return false;
  }
  return file->CommitReplacing();
}

bool GLibWriteFileBehind(const char* path, std::string bytes, const char* keepPreviousAs,
                         platform::WriteTicket* ticket) {
  // Failures of earlier queued writes are logged before this one is queued.
  LogWriteFailures();
  if (ticket != nullptr) ticket->reset();
  if (path == nullptr || *path == '\0') return false;
  return platform::WriteFileBehind(path, std::move(bytes), keepPreviousAs, ticket);
}

bool GLibWriteFileBehind(const char* path, std::function<std::string()> make, const char* keepPreviousAs,
                         platform::WriteTicket* ticket) {
  LogWriteFailures();
  if (ticket != nullptr) ticket->reset();
  if (path == nullptr || *path == '\0' || !make) return false;
  return platform::WriteFileBehind(path, platform::FileBytesMaker(std::move(make)), keepPreviousAs, ticket);
}

void GLibFlushFileWrites() {
  // Waits first, so the failures of the writes just waited for are the ones logged.
  platform::FlushFileWrites();
  LogWriteFailures();
}
