// Byte streams: the IGStream interface every reader and writer goes through,
// a stream over a file and a block-based memory stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"

namespace platform {
struct FileHandle;
struct WriteStatus;
using WriteTicket = std::shared_ptr<const WriteStatus>;
}

// A counted byte stream. Positions and sizes are 32-bit; Seek always counts
// from the start. Failures show only as short counts.
class IGStream : public IUnknown {
 public:
  virtual uint32_t Read(void* buffer, uint32_t size) = 0;
  virtual uint32_t Write(const void* buffer, uint32_t size) = 0;
  // The meaning of the result is the implementation's (see each class).
  virtual uint32_t Seek(uint32_t position) = 0;
  virtual uint32_t GetSize() = 0;
  virtual uint32_t GetPosition() = 0;

  // Copies `size` bytes (0: the rest of the source) from the source's current
  // position to this stream's; returns the count copied.
  uint32_t CopyFrom(IGStream* source, uint32_t size);

  ~IGStream() override = default;
};

// A file opened through the platform file layer.
class GLibFileStream : public IGStream {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibFileStream() = default;
  ~GLibFileStream() override;
  GLibFileStream(const GLibFileStream&) = delete;
  GLibFileStream& operator=(const GLibFileStream&) = delete;

  uint32_t Read(void* buffer, uint32_t size) override;
  // Reads at `position` and leaves the position where it was: in one call
  // to the system for a file opened for reading only.
  uint32_t ReadAt(uint32_t position, void* buffer, uint32_t size);
  uint32_t Write(const void* buffer, uint32_t size) override;
  // Returns the new position.
  uint32_t Seek(uint32_t position) override;
  uint32_t GetSize() override;
  uint32_t GetPosition() override;

  // Closes any open file first; mode is "rb", "wb" and the like.
  virtual bool Open(const char* path, const char* mode);
  virtual void Close();
  virtual bool IsOpen();
  virtual const char* GetPath();
  // 0 on success (also with no file open).
  virtual int Flush();

  // Opens a replacement of the file: the writes go to a fresh temporary
  // beside it, which CommitReplacing puts in place whole; Close without it
  // drops the temporary and leaves the file as it was.
  bool OpenReplacing(const char* path);
  bool CommitReplacing();

 private:
  std::string m_path;
  platform::FileHandle* m_file = nullptr;
  bool m_readOnly = false;
};

// Memory stream kept in blocks of kBlockSize bytes: growable, or fixed over
// caller memory that it never frees.
class GLibMemStream : public IGStream {
  GLIB_IUNKNOWN_IMPL
 public:
  static constexpr uint32_t kBlockSize = 10240;

  class MemBlock : public GLibObject {
   public:
    MemBlock(uint8_t* data, bool owned) : m_data(data), m_owned(owned) {}
    ~MemBlock() override {
      if (m_owned) delete[] m_data;
    }
    MemBlock(const MemBlock&) = delete;
    MemBlock& operator=(const MemBlock&) = delete;
    uint8_t* m_data;
    bool m_owned;
  };
  using MemPtr = ref_ptr<MemBlock>;

  GLibMemStream() = default;
  ~GLibMemStream() override = default;
  // Fixed stream over the caller's bytes; the caller keeps them alive.
  GLibMemStream(void* data, uint32_t size);
  GLibMemStream(const GLibMemStream&) = delete;
  GLibMemStream& operator=(const GLibMemStream&) = delete;

  uint32_t Read(void* buffer, uint32_t size) override;
  uint32_t Write(const void* buffer, uint32_t size) override;
  // Stores the position without any bound; returns 0.
  uint32_t Seek(uint32_t position) override;
  uint32_t GetSize() override { return m_size; }
  uint32_t GetPosition() override { return m_position; }

  // Empties the stream; a fixed stream becomes an empty growable one.
  virtual void Clear();

  bool IsFixed() const { return m_fixed; }

 private:
  void AllocBlocks(uint32_t from, uint32_t to);
  // Moves up to the rest of one block; returns the count moved.
  uint32_t CopyBlock(uint32_t offset, uint8_t* data, uint32_t size, bool toStream);

  bool m_fixed = false;
  std::vector<MemPtr> m_blocks;
  uint32_t m_position = 0;
  uint32_t m_size = 0;
};

// Writes a file so that it is never left half written: `write` fills a
// temporary file beside the target, which is flushed to disk and renamed
// over the target. False, with the target untouched, when `write` returns
// false or any step fails.
bool GLibWriteFileReplacing(const char* path, const std::function<bool(GLibFileStream*)>& write);
// The same for bytes made beforehand, done by the platform's writer thread so
// that the caller never waits for the disk (reads see the new bytes at once).
// `keepPreviousAs` receives what the file held before. False when the file
// may not be replaced; a write that fails later is logged by the next call
// or by GLibFlushFileWrites; `ticket`, when given, tells how it ended.
bool GLibWriteFileBehind(const char* path, std::string bytes, const char* keepPreviousAs = nullptr,
                         platform::WriteTicket* ticket = nullptr);
// The same with bytes made by `make` off the caller's thread (or by the first
// read of the file); `make` may use nothing but what it owns. `ticket`, when
// given, tells when the file is on disk or that it could not be written.
bool GLibWriteFileBehind(const char* path, std::function<std::string()> make, const char* keepPreviousAs = nullptr,
                         platform::WriteTicket* ticket = nullptr);
// Waits for the writes queued, logging those that failed.
void GLibFlushFileWrites();
