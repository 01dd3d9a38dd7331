// The engine's archive files: a scrambled 92-byte header, the members' data
// in scrambled 0x20000-byte blocks, and a scrambled CDBD index whose Binary
// data are the member records. GLibArchive2 reads them and, through
// GLibArchive2Creator, writes them (always version 2.1).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"
#include "engine/scrambler/glib_secure.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_stream.h"

constexpr GUID CLSID_GLibArchive2 = GuidFromText("{9125B0FF-5004-40DE-8449-D3E52E0C6F95}");

// Version texts (the first 18 bytes of the header).
inline constexpr char kGLibArchiveVersion21[] = "GLibArchiveData2.1";
inline constexpr char kGLibArchiveVersion20[] = "GLibArchiveData2.0";
inline constexpr uint32_t kGLibArchiveVersionLength = 18;
// Name of the String datum that Open adds to the index root ("2.1" or "2.0").
// It exists only in memory.
inline constexpr char kGLibArchiveVersionDatum[] = "??archive_version" "\v" "ersion";
// Members are scrambled block by block.
inline constexpr uint32_t kGLibArchiveBlockSize = 0x20000;

#pragma pack(push, 1)
struct GLibArchiveHeader {
  char version[20];
  GUID indexVariant[4];
  uint32_t indexOffset;
  uint32_t indexSize;
};
struct GLibArchiveEntry {
  uint32_t reserved;
  uint32_t size;
  uint32_t offset;
  GUID blockVariant[4];
};
#pragma pack(pop)
static_assert(sizeof(GLibArchiveHeader) == 92);
static_assert(sizeof(GLibArchiveEntry) == 76);

// Upper-cases 'a' to 'z' in place, leaving double-byte characters (both of
// their bytes) as they are. The writer stores member paths in this form and
// every lookup into a version 2.1 archive uses it.
void GLibArchiveUpperName(std::string& path);

class GLibArchive2Creator;

class IGArchive : public IUnknown {
 public:
  // Reading. Open keeps a reference to the base stream.
  virtual HRESULT Open(IGStream* base) = 0;
  // A new member stream (one reference for the caller); E_FAIL when the
  // path names no member.
  virtual HRESULT OpenFile(const char* path, IGStream** out) = 0;
  virtual HRESULT GetIndex(IGCDBNode** out) = 0;

  // Writing: Create or BeginCreate, then members, then EndCreate.
  virtual HRESULT Create(const char* path) = 0;
  virtual HRESULT BeginCreate(IGStream* out) = 0;
  virtual HRESULT AddFileFromMemory(const char* path, const void* data, uint32_t size) = 0;
  // The source's bytes from its position to its end; the position is kept.
  virtual HRESULT AddFile(const char* path, IGStream* source) = 0;
  virtual HRESULT Reserved(uint32_t value) = 0;
  virtual HRESULT EndCreate() = 0;

  ~IGArchive() override = default;
};

class GLibArchive2 : public IGArchive {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibArchive2();
  ~GLibArchive2() override;
  GLibArchive2(const GLibArchive2&) = delete;
  GLibArchive2& operator=(const GLibArchive2&) = delete;

  HRESULT Open(IGStream* base) override;
  HRESULT OpenFile(const char* path, IGStream** out) override;
  HRESULT GetIndex(IGCDBNode** out) override;

  HRESULT Create(const char* path) override;
  HRESULT BeginCreate(IGStream* out) override;
  HRESULT AddFileFromMemory(const char* path, const void* data, uint32_t size) override;
  HRESULT AddFile(const char* path, IGStream* source) override;
  HRESULT Reserved(uint32_t value) override;
  HRESULT EndCreate() override;

  // True for version 2.1 (also before any Open).
  bool IsVersion21() const { return m_version21; }

 private:
  // Drops an unfinished archive, and its temporary file when Create made one.
  void AbandonCreate();

  bool m_version21 = true;
  uint32_t m_startPosition = 0;
  uint32_t m_baseSize = 0;
  ref_ptr<IGCDBNode> m_index;
  ref_ptr<IGSecureMng> m_secureMng;
  ref_ptr<IGStream> m_base;
  ref_ptr<GLibArchive2Creator> m_creator;
  // Set by Create: the file being written and where it goes when complete.
  ref_ptr<GLibFileStream> m_createFile;  // a replacement of the target
};

// One member of an opened archive. Holds the base stream and the member's
// variants, not the archive, so it outlives the archive object.
class GLibArchiveStream2 : public IGStream {
  GLIB_IUNKNOWN_IMPL
 public:
  static constexpr size_t kRecentBlocks = 3;

  GLibArchiveStream2(IGStream* base, const GLibArchiveEntry& entry, ref_ptr<IGSecure> variants[4]);
  ~GLibArchiveStream2() override = default;
  GLibArchiveStream2(const GLibArchiveStream2&) = delete;
  GLibArchiveStream2& operator=(const GLibArchiveStream2&) = delete;

  // Stops early (short count) at a block that cannot be read or decoded.
  uint32_t Read(void* buffer, uint32_t size) override;
  uint32_t Write(const void* buffer, uint32_t size) override;
  // Clamps to the size; returns 0.
  uint32_t Seek(uint32_t position) override;
  uint32_t GetSize() override { return m_size; }
  uint32_t GetPosition() override { return m_position; }

  // Block indexes of the decoded blocks held, most recently used first.
  std::vector<uint32_t> GetRecentBlocks() const;

 private:
  // Memory for one block, not cleared (every byte used is written first).
  // Whole-block memory comes from a small pool that all member streams
  // share: the engine opens a new member stream for every file it reads.
  class Memory {
   public:
    Memory() = default;
    ~Memory() { Release(); }
    Memory(Memory&& other) noexcept { Swap(other); }
    Memory& operator=(Memory&& other) noexcept {
      Swap(other);
      return *this;
    }
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    // Room for `bytes` (at most one block), keeping what is held when it fits.
    void Reserve(uint32_t bytes);
    uint8_t* Data() const { return m_data; }
    void Swap(Memory& other) noexcept {
      std::swap(m_data, other.m_data);
      std::swap(m_capacity, other.m_capacity);
    }

   private:
    void Release();
    uint8_t* m_data = nullptr;
    uint32_t m_capacity = 0;
  };
  // A block of the recent list. A block that a read decoded straight into
  // the caller's buffer is kept as its stored bytes and decoded again only
  // if it is asked for a second time; the base stream is not touched then.
  struct Block {
    uint32_t index;
    bool stored;
    Memory memory;
  };
  // Block i, decoded, from the recent list or loaded; null on failure. With
  // `whole` (room for the whole block) a block that must be loaded is
  // decoded straight into it and `whole` is returned.
  const uint8_t* LoadBlock(uint32_t i, uint8_t* whole);
  uint32_t BlockLength(uint32_t i) const;

  ref_ptr<IGStream> m_base;
  GLibFileStream* m_file = nullptr;  // the base when it is a file: blocks read in place
  ref_ptr<IGSecure> m_variants[4];
  IGSecureBytes* m_bytes[4] = {};  // their byte form, where they have one
  uint32_t m_offset;
  uint32_t m_size;
  uint32_t m_position = 0;
  uint32_t m_blockCapacity;  // the longest block of this member
  std::vector<Block> m_recent;
  Memory m_spare;  // read buffer and decoding target, reused from block to block
};

// Writes one archive onto an output stream. Only the GLibArchive2 that
// made it uses it.
class GLibArchive2Creator : public GLibObject {
 public:
  GLibArchive2Creator() = default;
  ~GLibArchive2Creator() override = default;
  GLibArchive2Creator(const GLibArchive2Creator&) = delete;
  GLibArchive2Creator& operator=(const GLibArchive2Creator&) = delete;

  // E_FAIL when there is no scrambler manager or the placeholder header
  // cannot be written.
  virtual HRESULT Begin(IGStream* out);
  virtual HRESULT AddFileFromMemory(const char* path, const void* data, uint32_t size);
  // E_FAIL when the output takes fewer bytes than given (the archive is
  // then failed for good), or when the source ends before its size (the
  // member is kept with the bytes it had).
  virtual HRESULT AddFile(const char* path, IGStream* source);
  virtual HRESULT Reserved(uint32_t value);
  // Writes the index and the final header; E_FAIL when any write of this
  // archive fell short.
  virtual HRESULT End();

 private:
  bool WriteAll(const void* data, uint32_t size);

  GLibArchiveHeader m_header{};
  uint32_t m_startPosition = 0;
  uint32_t m_offset = 0;
  bool m_failed = false;
  ref_ptr<IGStream> m_out;
  ref_ptr<IGCDBNode> m_index;
  ref_ptr<IGSecureMng> m_secureMng;
};

// Adds every file below a folder as a member named by its path relative to
// the folder ("/"-separated), in name order. E_FAIL when the folder cannot be
// listed or a member cannot be added.
HRESULT GLibArchiveAddFolder(IGArchive* archive, const char* folder);
