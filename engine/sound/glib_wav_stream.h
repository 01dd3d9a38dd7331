// RIFF/WAVE reading: the format block, the data chunk as a stream, cue labels.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"
#include "engine/storage/glib_stream.h"

class GLibWavStream : public IGStream {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibWavStream() = default;
  ~GLibWavStream() override = default;
  GLibWavStream(const GLibWavStream&) = delete;
  GLibWavStream& operator=(const GLibWavStream&) = delete;

  uint32_t Read(void* dst, uint32_t n) override;
  uint32_t Write(const void*, uint32_t) override { return 0; }
  uint32_t Seek(uint32_t position) override;
  uint32_t GetSize() override { return m_dataSize; }
  uint32_t GetPosition() override { return m_position; }

  // 1 on success, 0 on failure (what was read before the failure stays).
  int Parse(IGStream* file);
  // Sample frame of the label, -1 when there is none.
  int32_t FindLabel(const std::string& label) const;

  // The "fmt " content, at least 18 bytes; empty when none was read.
  const std::vector<uint8_t>& GetFormatBlock() const { return m_format; }
  bool HasFormat() const { return !m_format.empty(); }
  uint32_t GetTotalFrames() const { return m_totalFrames; }
  bool HasFact() const { return m_hasFact; }
  // Where the data chunk's content starts in the file.
  uint32_t GetDataOffset() const { return m_dataOffset; }
  void ReleaseSource();

 private:
  std::map<std::string, int32_t> m_labels;
  std::vector<uint8_t> m_format;
  ref_ptr<IGStream> m_source;
  uint32_t m_position = 0;
  uint32_t m_dataOffset = 0;
  uint32_t m_dataSize = 0;
  uint32_t m_totalFrames = 0;
  bool m_hasFact = false;
};

// Converted bytes not yet handed out.
class GLibRingBuffer : public GLibObject {
 public:
  explicit GLibRingBuffer(int32_t capacity);
  ~GLibRingBuffer() override = default;
  int32_t AddData(const void* src, int32_t n);
  int32_t GetData(void* dst, int32_t n);
  int32_t GetCount() const { return m_count; }
  void Clear();

 private:
  int32_t m_capacity;
  int32_t m_read = 0;
  int32_t m_count = 0;
  std::vector<uint8_t> m_storage;
};
