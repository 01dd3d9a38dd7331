// What the sound layer needs of audio codecs: the WAV format record, PCM
// sample access, and converters that turn compressed WAV data (IMA ADPCM,
// Ogg Vorbis carried in a WAV) into 16-bit PCM, pulling their input from a
// byte source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::codec {

constexpr uint16_t kFormatPcm = 0x0001;
constexpr uint16_t kFormatImaAdpcm = 0x0011;
// The tag our own writers use for Ogg Vorbis in a WAV; the "data" chunk holds
// one complete Ogg Vorbis stream.
constexpr uint16_t kFormatVorbis = 0x6771;
// Every tag read as Ogg Vorbis.
bool IsVorbisTag(uint16_t tag);

// The 18-byte WAVEFORMATEX as the engine keeps it (little-endian on disk).
struct WaveFormat {
  uint16_t tag = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;
};
constexpr size_t kWaveFormatBytes = 18;
// Reads the first 18 bytes (missing ones count as zero).
WaveFormat ReadWaveFormat(const uint8_t* bytes, size_t size);
void WriteWaveFormat(const WaveFormat& format, uint8_t out[kWaveFormatBytes]);
// A 16-bit PCM format of that rate and channel count.
WaveFormat PcmFormat(uint32_t rate, uint16_t channels, uint16_t bits = 16);

// PCM that the mixer can play: 8-bit unsigned or 16-bit signed, 1 or 2 channels.
bool IsPlayablePcm(const WaveFormat& format);
// One sample of interleaved PCM as a signed 16-bit value.
inline int16_t PcmSample(const uint8_t* data, uint16_t bits, size_t index) {
  if (bits == 8) return static_cast<int16_t>((static_cast<int>(data[index]) - 128) * 256);
  return static_cast<int16_t>(static_cast<uint16_t>(data[2 * index] | (data[2 * index + 1] << 8)));
}

// Where a converter reads its compressed bytes from: the content of a WAV's
// "data" chunk, positions counted from its start.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual size_t Read(void* dst, size_t n) = 0;
  virtual bool Seek(uint64_t position) = 0;
  virtual uint64_t Tell() = 0;
  virtual uint64_t Size() = 0;
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  size_t Read(void* dst, size_t n) override;
  bool Seek(uint64_t position) override;
  uint64_t Tell() override { return m_position; }
  uint64_t Size() override { return m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_position = 0;
};

// Turns one compressed sound into 16-bit PCM.
class Converter {
 public:
  virtual ~Converter() = default;
  const WaveFormat& OutputFormat() const { return m_output; }
  // Up to n bytes of PCM (whole frames); 0 at the end, -1 on a decode error.
  virtual int64_t Read(void* dst, size_t n) = 0;
  // The next Read starts at this sample frame (at the end when beyond it).
  virtual bool SeekFrame(uint64_t frame) = 0;
  // Bytes of source that give about `outputBytes` of PCM, and the reverse.
  virtual uint64_t SourceBytesFor(uint64_t outputBytes) const = 0;
  virtual uint64_t OutputBytesFor(uint64_t sourceBytes) const = 0;

 protected:
  WaveFormat m_output;
};

// A converter for the WAV format block `fmt` (the whole "fmt " content),
// reading from `source`, which must outlive it. `totalFrames` bounds the
// output when not 0 (the "fact" count). Null when no converter handles the
// format or the data does not open.
std::unique_ptr<Converter> OpenConverter(const uint8_t* fmt, size_t fmtSize, ByteSource* source,
                                         uint64_t totalFrames);

// IMA ADPCM, as the format block describes it: the samples per block that
// the block align allows (0 for an unusable format).
uint32_t ImaSamplesPerBlock(uint16_t blockAlign, uint16_t channels);
// Decodes one block (possibly short: only the samples it holds) into
// interleaved 16-bit samples; returns the frames written (at most
// samplesPerBlock).
uint32_t ImaDecodeBlock(const uint8_t* block, size_t size, uint16_t channels, uint32_t samplesPerBlock,
                        int16_t* out);

}  // namespace platform::codec
