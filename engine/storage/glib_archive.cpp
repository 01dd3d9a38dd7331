/*
 * Reads the engine's archives: Open unscrambles the fixed header, checks its version text and
 * index range, peels the four index variants from last to first and loads the result as a CDB
 * tree. OpenFile looks a member up by path, upper-cased for version 2.1, checks its record and
 * range, and hands back a GLibArchiveStream2. That stream decodes the member block by block with
 * the variant of its block number modulo four and keeps the last few decoded blocks. Full-size
 * block memory goes through a process-wide pool shared by all member streams. GLibArchiveAddFolder
 * walks a folder tree and adds each file through AddFile.
 */
#include "engine/storage/glib_archive.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "engine/core/glib_helpers.h"
#include "engine/core/glib_log.h"
#include "engine/storage/storage_support.h"
#include "platform/file.h"

// Headers and records are copied byte for byte into the packed structs, so their integer fields
// only come out right on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "archive records are read in place");

namespace {

// Decodes src with the variant into *out; false when the variant is missing
// or the result is not a buffer of the source's size.
bool DecodeWith(IGSecure* variant, IGBuffer* src, ref_ptr<IGBuffer>* out) {
  // A null variant, which VariantOf gives for an unknown id, fails here, so callers need no
  // separate check.
  if (variant == nullptr || src == nullptr) return false;
  ref_ptr<IGBuffer> decoded;
  if (FAILED(variant->Decode(src, decoded.PutRef()))) return false;
  // A decoder that changed the length would break the fixed header or the block layout, so only
  // same-size results are taken.
  if (!decoded.IsValid() || decoded->GetSize() != src->GetSize()) return false;
  *out = decoded;
  return true;
}

// The variant registered under id, or an empty reference when there is no manager or the lookup
// fails.
ref_ptr<IGSecure> VariantOf(IGSecureMng* mng, const GUID& id) {
  ref_ptr<IGSecure> v;
  if (mng == nullptr || FAILED(mng->GetSecure(id, v.PutRef()))) v.Reset();
  return v;
}

}  // namespace

// Example: "dir/a.txt" becomes "DIR/A.TXT"; the byte after a lead byte is skipped even when it
// falls in 'a'..'z', and a lead byte at the very end just ends the loop.
void GLibArchiveUpperName(std::string& path) {
  for (size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<uint8_t>(path[i]);
    if (GLibIsSjisLead(c)) {
      ++i;  // the trail byte is never changed
    } else if (c >= 'a' && c <= 'z') {
      path[i] = static_cast<char>(c - 0x20);
    }
  }
}

// ---------------------------------------------------------------------------
// GLibArchive2: reading

GLibArchive2::GLibArchive2() = default;

// An archive still being written when the object goes is dropped, not finished.
GLibArchive2::~GLibArchive2() { AbandonCreate(); }

HRESULT GLibArchive2::Open(IGStream* base) {
  // Cleared first, so any failure below leaves no index and later OpenFile calls fail.
  m_index.Reset();
  if (base == nullptr) return E_FAIL;
  // The index is sought at its absolute offset; this position is used only by OpenFile to put the
  // base back.
  m_startPosition = base->GetPosition();
  if (FAILED(GLibCreateInstance(CLSID_GLibSecureMng, m_secureMng))) return E_FAIL;
  m_base = ref_ptr<IGStream>(base);
  m_baseSize = base->GetSize();

  ref_ptr<IGBuffer> buffer = GLibNewBuffer();
  if (!buffer.IsValid()) return E_FAIL;
  buffer->Alloc(sizeof(GLibArchiveHeader));
  // A stream shorter than the 92-byte header fails here.
  if (base->Read(buffer->GetData(), sizeof(GLibArchiveHeader)) != sizeof(GLibArchiveHeader)) return E_FAIL;
  ref_ptr<IGSecure> headerVariant = VariantOf(m_secureMng.Get(), GUID_ArchiveHeaderScrambler);
  ref_ptr<IGBuffer> plain;
  if (!DecodeWith(headerVariant.Get(), buffer.Get(), &plain)) return E_FAIL;
  GLibArchiveHeader header;
  std::memcpy(&header, plain->GetData(), sizeof header);

  // Only the first 18 bytes of the 20-byte version field are compared.
  m_version21 = true;
  if (std::memcmp(header.version, kGLibArchiveVersion21, kGLibArchiveVersionLength) != 0) {
    if (std::memcmp(header.version, kGLibArchiveVersion20, kGLibArchiveVersionLength) != 0) {
      GLibDefaultDebugTrace.Printf("archive: not an archive header");
      return E_FAIL;
    }
    m_version21 = false;
  }

  // The index must lie inside the stream before anything is allocated for it.
  if (header.indexSize == 0 || uint64_t{header.indexOffset} + header.indexSize > m_baseSize) {
    GLibDefaultDebugTrace.Printf("archive: index (%u bytes at %u) outside the file of %u bytes", header.indexSize,
                                 header.indexOffset, m_baseSize);
    return E_FAIL;
  }
  // The range check above sums in 64 bits: an offset of 0xFFFFFFF0 with 0x20 bytes would wrap to
  // 0x10 in 32 bits and pass; an empty index is refused as well.
  base->Seek(header.indexOffset);
  // Reading the position back catches a seek that did not land.
  if (base->GetPosition() != header.indexOffset) return E_FAIL;
  buffer->Alloc(header.indexSize);
  if (base->Read(buffer->GetData(), header.indexSize) != header.indexSize) return E_FAIL;
  // Each decode feeds the next, from variant 3 down to variant 0; every one must be known and keep
  // the size.
  for (int v = 3; v >= 0; --v) {
    ref_ptr<IGSecure> variant = VariantOf(m_secureMng.Get(), header.indexVariant[v]);
    ref_ptr<IGBuffer> next;
    if (!DecodeWith(variant.Get(), buffer.Get(), &next)) {
      GLibDefaultDebugTrace.Printf("archive: unknown index variant");
      return E_FAIL;
    }
    buffer = next;
  }

  ref_ptr<GLibMemStream> image(new GLibMemStream(buffer->GetData(), buffer->GetSize()));
  ref_ptr<IGCDBNode> index = GLibNewCDBNode();
  // A Load result of 0 counts as a damaged index.
  if (!index.IsValid() || index->Load(image.Get()) == 0) {
    GLibDefaultDebugTrace.Printf("archive: damaged index");
    return E_FAIL;
  }
  // Open fails when the index gives no String node for the in-memory version datum.
  IGCDBDataString* version = index->GetString(kGLibArchiveVersionDatum);
  if (version == nullptr) return E_FAIL;
  version->SetString(m_version21 ? "2.1" : "2.0");
  m_index = index;
  return S_OK;
}

HRESULT GLibArchive2::OpenFile(const char* path, IGStream** out) {
  if (path == nullptr || out == nullptr || !m_index.IsValid() || !m_base.IsValid()) return E_FAIL;
  std::string name = path;
  // Version 2.0 lookups use the path as given, so its case must match the stored name.
  if (m_version21) GLibArchiveUpperName(name);
  IGCDBData* datum = m_index->GetData(name.c_str());
  if (datum == nullptr || datum->GetType() != GLIB_CDB_BINARY) return E_FAIL;
  auto* binary = dynamic_cast<IGCDBDataBinary*>(datum);
  // The 76-byte record is copied into a packed struct; shorter data are refused before the copy.
  if (binary == nullptr || binary->GetSize() < sizeof(GLibArchiveEntry)) {
    GLibDefaultDebugTrace.Printf("archive: damaged record of %s", name.c_str());
    return E_FAIL;
  }
  GLibArchiveEntry entry;
  std::memcpy(&entry, binary->GetDataPointer(), sizeof entry);
  // The member must lie inside the base stream.
  if (uint64_t{entry.offset} + entry.size > m_baseSize) {
    GLibDefaultDebugTrace.Printf("archive: %s (%u bytes at %u) outside the file of %u bytes", name.c_str(), entry.size,
                                 entry.offset, m_baseSize);
    return E_FAIL;
  }

  // Only the variants of blocks that exist are needed; a missing one makes
  // the member unreadable, so it is refused here.
  ref_ptr<IGSecure> variants[4];
  // Example: a member of 300000 bytes spans 3 blocks of 131072, so variants 0 to 2 are fetched and
  // the fourth may be unknown; an empty member needs none, and members of more than four blocks
  // reuse them in turn.
  const uint64_t blocks = (uint64_t{entry.size} + kGLibArchiveBlockSize - 1) / kGLibArchiveBlockSize;
  for (uint32_t v = 0; v < 4 && v < blocks; ++v) {
    variants[v] = VariantOf(m_secureMng.Get(), entry.blockVariant[v]);
    if (!variants[v].IsValid()) {
      GLibDefaultDebugTrace.Printf("archive: unknown variant in the record of %s", name.c_str());
      return E_FAIL;
    }
  }

  // Puts the base back where it was on Open; the member stream reads at explicit offsets and does
  // not rely on this position.
  m_base->Seek(m_startPosition);
  // The stream holds the base and the variants, not the archive, and starts at position 0.
  ref_ptr<IGStream> member(new GLibArchiveStream2(m_base.Get(), entry, variants));
  return member.CopyTo(out);
}

HRESULT GLibArchive2::GetIndex(IGCDBNode** out) {
  if (out == nullptr) return E_FAIL;
  return m_index.CopyTo(out);
}

// ---------------------------------------------------------------------------
// GLibArchiveStream2

namespace {

// Whole blocks handed back by member streams, for the next ones.
class BlockPool {
 public:
  static BlockPool& Get() {
    static BlockPool* pool = new BlockPool();  // never destroyed: streams may outlive statics
    return *pool;
  }
  // Only the free list is guarded; a new block is allocated outside the lock.
  uint8_t* Take() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_free.empty()) {
        uint8_t* p = m_free.back();
        m_free.pop_back();
        return p;
      }
    }
    return new uint8_t[kGLibArchiveBlockSize];
  }
  // At most kKept blocks wait in the pool; any beyond that are deleted at once.
  void Give(uint8_t* p) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_free.size() < kKept) {
        m_free.push_back(p);
        return;
      }
    }
    delete[] p;
  }

 private:
  // Enough for the blocks of one member stream and its spare.
  static constexpr size_t kKept = 8;
  std::mutex m_mutex;
  std::vector<uint8_t*> m_free;
};

}  // namespace

// Example: a 1000-byte member asks for 1000 bytes and gets a plain array; only requests of exactly
// one block use the pool. Memory too small is released, not copied.
void GLibArchiveStream2::Memory::Reserve(uint32_t bytes) {
  if (bytes <= m_capacity) return;
  Release();
  m_data = bytes == kGLibArchiveBlockSize ? BlockPool::Get().Take() : new uint8_t[bytes];
  m_capacity = bytes;
}

void GLibArchiveStream2::Memory::Release() {
  if (m_data == nullptr) return;
  // Memory goes back where it came from, since Reserve only takes from the pool when the capacity
  // is exactly one block.
  if (m_capacity == kGLibArchiveBlockSize) {
    BlockPool::Get().Give(m_data);
  } else {
    delete[] m_data;
  }
  m_data = nullptr;
  m_capacity = 0;
}

// m_file is a plain pointer to the same object m_base holds, so it lives as long as this stream;
// block memory is capped at the member's size.
GLibArchiveStream2::GLibArchiveStream2(IGStream* base, const GLibArchiveEntry& entry,
                                       ref_ptr<IGSecure> variants[4])
    : m_base(base),
      m_file(dynamic_cast<GLibFileStream*>(base)),
      m_offset(entry.offset),
      m_size(entry.size),
      m_blockCapacity(std::min(entry.size, kGLibArchiveBlockSize)) {
  for (int v = 0; v < 4; ++v) {
    m_variants[v] = variants[v];
    m_bytes[v] = dynamic_cast<IGSecureBytes*>(variants[v].Get());
  }
  m_recent.reserve(kRecentBlocks + 1);
}

uint32_t GLibArchiveStream2::Read(void* buffer, uint32_t size) {
  // A null buffer or a position at the end returns 0 and leaves the position alone.
  if (buffer == nullptr || m_position >= m_size) return 0;
  const uint32_t n = std::min(size, m_size - m_position);
  if (n == 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  // Example: at position 131000, reading 200 bytes gives last = 131199 / 131072 = 1; block 0
  // yields 72 bytes from offset 131000 and block 1 the remaining 128 from offset 0.
  const uint32_t last = (m_position + n - 1) / kGLibArchiveBlockSize;
  for (uint32_t i = m_position / kGLibArchiveBlockSize; i <= last; ++i) {
    const uint32_t from = m_position + done - i * kGLibArchiveBlockSize;
    const uint32_t count = std::min(n - done, BlockLength(i) - from);
    // A block wanted whole is decoded where the caller wants it.
    uint8_t* whole = from == 0 && count == BlockLength(i) ? out + done : nullptr;
    const uint8_t* block = LoadBlock(i, whole);
    // A failed block ends the read; the position moves only by the bytes delivered.
    if (block == nullptr) break;
    // When LoadBlock decoded straight into the caller's buffer it returns that buffer and nothing
    // is copied.
    if (block != whole) std::memcpy(out + done, block + from, count);
    done += count;
  }
  m_position += done;
  return done;
}

uint32_t GLibArchiveStream2::Write(const void*, uint32_t) { return 0; }

uint32_t GLibArchiveStream2::Seek(uint32_t position) {
  m_position = std::min(position, m_size);
  return 0;
}

std::vector<uint32_t> GLibArchiveStream2::GetRecentBlocks() const {
  std::vector<uint32_t> out;
  for (const Block& b : m_recent) out.push_back(b.index);
  return out;
}

// Example: for a 300000-byte member, blocks 0 and 1 are 131072 bytes, block 2 is 37856 and block 3
// onward is 0.
uint32_t GLibArchiveStream2::BlockLength(uint32_t i) const {
  const uint32_t blockStart = i * kGLibArchiveBlockSize;
  return blockStart < m_size ? std::min(m_size - blockStart, kGLibArchiveBlockSize) : 0;
}

const uint8_t* GLibArchiveStream2::LoadBlock(uint32_t i, uint8_t* whole) {
  // Block i takes variant i & 3, so block 5 uses variant 1.
  IGSecure* variant = m_variants[i & 3].Get();
  const uint32_t count = BlockLength(i);
  // A hit is rotated to the front, keeping the list in most-recently-used order.
  for (size_t k = 0; k < m_recent.size(); ++k) {
    if (m_recent[k].index != i) continue;
    if (k != 0) std::rotate(m_recent.begin(), m_recent.begin() + static_cast<ptrdiff_t>(k),
                            m_recent.begin() + static_cast<ptrdiff_t>(k) + 1);
    Block& b = m_recent.front();
    if (b.stored) {
      // Only blocks of the byte form are kept stored.
      m_spare.Reserve(m_blockCapacity);
      m_bytes[i & 3]->DecodeBytes(b.memory.Data(), m_spare.Data(), count);
      // After the swap the block holds the decoded bytes and the spare holds the stored ones, for
      // reuse.
      b.memory.Swap(m_spare);
      b.stored = false;
    }
    return b.memory.Data();
  }

  // A zero length means the block lies past the member's end.
  if (count == 0 || variant == nullptr) return nullptr;
  // The stored bytes go to the spare memory, so that a block that cannot be
  // had leaves the recent list as it was.
  m_spare.Reserve(m_blockCapacity);
  const uint32_t at = m_offset + i * kGLibArchiveBlockSize;  // inside the base: checked when the member was opened
  bool ok = false;
  if (m_file != nullptr) {
    // One positioned read; the shared position is not moved at all.
    ok = m_file->ReadAt(at, m_spare.Data(), count) == count;
  } else {
    // The base's position is saved and restored, so other readers of the base see it unchanged.
    const uint32_t saved = m_base->GetPosition();
    m_base->Seek(at);
    ok = m_base->GetPosition() == at && m_base->Read(m_spare.Data(), count) == count;
    m_base->Seek(saved);
  }

  IGSecureBytes* bytes = m_bytes[i & 3];
  ref_ptr<IGBuffer> decoded;
  // Without a byte form, the raw bytes are copied into a buffer and go through DecodeWith, which
  // also insists on an unchanged size.
  if (ok && bytes == nullptr) {
    // A variant without the byte form goes through its buffers.
    ref_ptr<IGBuffer> raw = GLibNewBuffer();
    ok = raw.IsValid();
    if (ok) {
      raw->Alloc(count);
      std::memcpy(raw->GetData(), m_spare.Data(), count);
      ok = DecodeWith(variant, raw.Get(), &decoded);
    }
  }
  if (!ok) {
    GLibDefaultDebugTrace.Printf("archive: block %u of a member cannot be read", i);
    return nullptr;
  }

  // The least recently used block's memory once the list is full.
  Block slot{i, false, {}};
  // With three blocks held, the oldest is dropped and its memory reused for the new slot.
  if (m_recent.size() >= kRecentBlocks) {
    slot.memory.Swap(m_recent.back().memory);
    m_recent.pop_back();
  }
  // For a whole block with a byte form, the caller gets the decoded bytes and the slot keeps the
  // raw ones from the spare; the spare takes the slot's former memory for the next load.
  if (bytes != nullptr && whole != nullptr) {
    bytes->DecodeBytes(m_spare.Data(), whole, count);
    slot.memory.Swap(m_spare);
    slot.stored = true;
  } else {
    // Otherwise the slot gets its own decoded copy and the spare keeps its memory.
    slot.memory.Reserve(m_blockCapacity);
    if (bytes != nullptr) {
      bytes->DecodeBytes(m_spare.Data(), slot.memory.Data(), count);
    } else {
      std::memcpy(slot.memory.Data(), decoded->GetData(), count);
    }
  }
  m_recent.insert(m_recent.begin(), std::move(slot));
  // A stored block returns the caller's buffer, so Read copies nothing.
  return m_recent.front().stored ? whole : m_recent.front().memory.Data();
}

// ---------------------------------------------------------------------------

namespace {

// Recurses into subfolders and joins member paths with '/'; entries that are neither files nor
// folders are skipped. The first failure stops the walk and leaves members already added in place.
HRESULT AddFolderBelow(IGArchive* archive, const std::string& disk, const std::string& member) {
  std::vector<platform::DirEntry> entries;
  if (!platform::ListDirectory(disk.c_str(), &entries)) return E_FAIL;
  for (const platform::DirEntry& e : entries) {
    const std::string diskPath = disk + "/" + e.name;
    const std::string memberPath = member.empty() ? e.name : member + "/" + e.name;
    if (e.type == platform::PathType::kDirectory) {
      if (FAILED(AddFolderBelow(archive, diskPath, memberPath))) return E_FAIL;
    } else if (e.type == platform::PathType::kFile) {
      ref_ptr<GLibFileStream> file(new GLibFileStream());
      // Each file is opened for binary reading; AddFile reads from its position, which is the
      // start here.
      if (!file->Open(diskPath.c_str(), "rb")) return E_FAIL;
      if (FAILED(archive->AddFile(memberPath.c_str(), file.Get()))) return E_FAIL;
    }
  }
  return S_OK;
}

}  // namespace

HRESULT GLibArchiveAddFolder(IGArchive* archive, const char* folder) {
  // A null or empty folder name fails before any listing.
  if (archive == nullptr || folder == nullptr || *folder == '\0') return E_FAIL;
  return AddFolderBelow(archive, folder, "");
}
