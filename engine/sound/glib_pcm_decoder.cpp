/*
 * Decodes a WAV file into PCM for a stream. PCM data is read straight from the data chunk, and
 * seeks are turned into byte offsets. Other formats go through the platform converter, which reads
 * the data chunk through WavSource. When a call asks for less than one output frame, the converter
 * fills a block that a ring buffer hands out piecewise, and later calls serve the ring first.
 * Looping seeks back to the loop start whenever the data ends, with a guard against passes that
 * yield nothing.
 */
#include "engine/sound/glib_pcm_decoder.h"

#include <algorithm>

#include "engine/storage/glib_stream_mng.h"

// The converter reads the WAV's data chunk through this.
class GLibPcmDecorder::WavSource : public platform::codec::ByteSource {
 public:
  explicit WavSource(GLibWavStream* wav) : m_wav(wav) {}
  size_t Read(void* dst, size_t n) override {
    // Requests larger than UINT32_MAX are cut to it, since the WAV stream reads 32-bit counts.
    return m_wav->Read(dst, static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX)));
  }
  bool Seek(uint64_t position) override {
    // Positions past the data are refused instead of clamped.
    if (position > m_wav->GetSize()) return false;
    m_wav->Seek(static_cast<uint32_t>(position));
    return true;
  }
  uint64_t Tell() override { return m_wav->GetPosition(); }
  uint64_t Size() override { return m_wav->GetSize(); }

 private:
  GLibWavStream* m_wav;
};

namespace {
// About this many converted bytes are made per conversion.
constexpr uint32_t kDestinationTarget = 100000;
}  // namespace

GLibPcmDecorder::GLibPcmDecorder() = default;
GLibPcmDecorder::~GLibPcmDecorder() { Close(); }

HRESULT GLibPcmDecorder::Open(IGStream* file) {
  m_converter.reset();
  m_byteSource.reset();
  m_ring.reset();
  // Each Open parses the file afresh, and the converter, source and ring of the previous file are
  // dropped first.
  m_wav.New();
  m_wav->Parse(file);
  if (!m_wav->HasFormat()) return E_FAIL;
  const auto& block = m_wav->GetFormatBlock();
  m_source = platform::codec::ReadWaveFormat(block.data(), block.size());
  if (m_source.tag == platform::codec::kFormatPcm) {
    m_sourceIsPcm = true;
    m_output = m_source;
    return S_OK;
  }
  m_sourceIsPcm = false;
  m_byteSource = std::make_unique<WavSource>(m_wav.Get());
  m_converter = platform::codec::OpenConverter(block.data(), block.size(), m_byteSource.get(),
                                               m_wav->HasFact() ? m_wav->GetTotalFrames() : 0);
  if (!m_converter) {
    m_byteSource.reset();
    return E_FAIL;
  }
  m_output = m_converter->OutputFormat();
  // Sizes one converted block by turning about 100000 output bytes into source bytes and back. A
  // result of 0, or one above 1,600,000 (16 times the target), is refused.
  const uint64_t destination = m_converter->OutputBytesFor(m_converter->SourceBytesFor(kDestinationTarget));
  if (destination == 0 || destination > 16u * kDestinationTarget) {
    m_converter.reset();
    m_byteSource.reset();
    return E_FAIL;
  }
  m_blockSize = static_cast<size_t>(destination);
  m_block.clear();
  return 1;
}

void GLibPcmDecorder::EnsureRing() {
  if (m_ring) return;
  // The block and the ring are allocated only when a call first needs them. The ring holds two
  // blocks.
  m_block.assign(m_blockSize, 0);
  m_ring = std::make_unique<GLibRingBuffer>(static_cast<int32_t>(m_blockSize * 2));
}

HRESULT GLibPcmDecorder::OpenFile(const char* path) {
  ref_ptr<IGStream> file = GLibOpenStream(path);
  if (!file) return E_FAIL;
  return Open(file.Get());
}

HRESULT GLibPcmDecorder::Close() {
  m_converter.reset();
  m_byteSource.reset();
  if (m_wav) m_wav->ReleaseSource();
  m_block.clear();
  m_block.shrink_to_fit();
  m_ring.reset();
  m_blockSize = 0;
  return S_OK;
}

HRESULT GLibPcmDecorder::SetLoopFromLabel(bool loop) {
  int32_t at = m_wav ? m_wav->FindLabel("loop") : -1;
  // A file without a "loop" label loops from frame 0.
  return SetLoop(loop, at == -1 ? 0 : static_cast<uint32_t>(at));
}

HRESULT GLibPcmDecorder::SetLoop(bool loop, uint32_t loopStart) {
  m_loop = loop;
  m_loopStart = loopStart;
  return S_OK;
}

uint32_t GLibPcmDecorder::LoopStartBytes() const {
  // Frames become bytes, rounded down to whole blocks. For example, frame 1000 at 16 bits and 2
  // channels gives 4000 bytes, which stays 4000 with blockAlign 4.
  const uint64_t bytes = static_cast<uint64_t>(m_loopStart) * m_source.bitsPerSample * m_source.channels / 8;
  const uint64_t aligned = m_source.blockAlign ? bytes / m_source.blockAlign * m_source.blockAlign : bytes;
  return static_cast<uint32_t>(std::min<uint64_t>(aligned, UINT32_MAX));
}

HRESULT GLibPcmDecorder::Seek(uint32_t frame) {
  if (!m_wav) return S_OK;
  if (m_sourceIsPcm) {
    // A zero blockAlign leaves the position where it was.
    if (m_source.blockAlign != 0) {
      const uint64_t bytes = static_cast<uint64_t>(frame) * m_source.bitsPerSample * m_source.channels / 8;
      m_wav->Seek(static_cast<uint32_t>(std::min<uint64_t>(bytes / m_source.blockAlign * m_source.blockAlign,
                                                           UINT32_MAX)));
    }
    return S_OK;
  }
  // Bytes left in the ring belong to the old position, so they are cleared before the converter
  // seeks.
  if (m_ring) m_ring->Clear();
  if (m_converter) m_converter->SeekFrame(frame);
  return S_OK;
}

int32_t GLibPcmDecorder::Decode(void* dst, int32_t n) {
  if (dst == nullptr || n <= 0 || !m_wav) return 0;
  return m_sourceIsPcm ? DecodePcm(static_cast<uint8_t*>(dst), n) : DecodeConverted(static_cast<uint8_t*>(dst), n);
}

int32_t GLibPcmDecorder::DecodePcm(uint8_t* dst, int32_t n) {
  int32_t written = 0;
  bool emptyPass = false;  // a whole pass from the loop start gave nothing
  while (written < n) {
    const uint32_t got = m_wav->Read(dst + written, static_cast<uint32_t>(n - written));
    written += static_cast<int32_t>(got);
    if (written == n) break;
    if (!m_loop) return written;
    // Two empty reads in a row, such as a loop start at or past the end, end the call instead of
    // spinning forever.
    if (got == 0 && emptyPass) return written;  // nothing to loop over
    emptyPass = got == 0;
    // The next read continues from the loop start, filling the rest of dst.
    m_wav->Seek(LoopStartBytes());
  }
  return n;
}

int32_t GLibPcmDecorder::DecodeConverted(uint8_t* dst, int32_t n) {
  if (!m_converter) return 0;
  const int32_t frameBytes = std::max<int32_t>(1, m_output.blockAlign);
  int32_t remaining = n;
  bool atEnd = false;
  bool emptyPass = false;
  while (remaining > 0) {
    int32_t took = 0;
    if (!m_ring || m_ring->GetCount() == 0) {
      // With the ring empty and the data at its end, a looping piece seeks to the loop start frame
      // and tries again.
      if (atEnd && m_loop) {
        // Empty passes in a row: the loop start lies at or past the end.
        if (emptyPass) break;
        emptyPass = true;
        m_converter->SeekFrame(m_loopStart);
        atEnd = false;
        continue;
      }
      if (!atEnd) {
        // Whole frames go straight into dst, and only a remainder smaller than a frame goes
        // through the block and the ring. For example, n=10 with 4-byte frames reads 8 bytes
        // directly, then serves the last 2 from the ring and keeps the rest of that block for the
        // next call.
        const int32_t whole = remaining / frameBytes * frameBytes;
        uint8_t* into = whole > 0 ? dst + (n - remaining) : nullptr;
        size_t want = size_t(whole);
        if (into == nullptr) {
          // Less than a frame wanted: a block through the ring.
          EnsureRing();
          into = m_block.data();
          want = m_block.size();
        }
        const int64_t got = m_converter->Read(into, want);
        if (got < 0) return 0;
        // A short read marks the end of the data for this pass.
        if (static_cast<size_t>(got) < want) atEnd = true;
        if (got > 0) emptyPass = false;
        if (whole > 0) {
          took = static_cast<int32_t>(got);
          remaining -= took;
        } else if (got > 0) {
          m_ring->AddData(m_block.data(), static_cast<int32_t>(got));
        }
      }
    }
    if (took == 0 && m_ring) {
      took = m_ring->GetData(dst + (n - remaining), remaining);
      remaining -= took;
    }
    // Without a loop, the call ends once the data is over and the ring gives nothing more.
    if (remaining == 0 || (!m_loop && atEnd && took == 0)) break;
  }
  return n - remaining;
}

int32_t GLibPcmDecorder::GetLengthMs() {
  if (!m_wav || !m_wav->HasFormat() || m_source.avgBytesPerSec == 0) return 0;
  // For example, 1,764,000 bytes at 176,400 bytes per second give 10000 ms.
  return static_cast<int32_t>(static_cast<uint64_t>(m_wav->GetSize()) * 1000 / m_source.avgBytesPerSec);
}

int32_t GLibPcmDecorder::GetBufferBytes(int32_t seconds) {
  // For example, 4-byte frames at 44100 Hz for 4 seconds give 705,600 bytes. Negative seconds
  // count as 0.
  const int64_t bytes = static_cast<int64_t>(m_output.blockAlign) * m_output.rate * std::max(seconds, 0);
  if (m_sourceIsPcm || !m_converter) return static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX));
  // Converted output is rounded the same way as the block size in Open.
  const uint64_t out = m_converter->OutputBytesFor(m_converter->SourceBytesFor(static_cast<uint64_t>(bytes)));
  return static_cast<int32_t>(std::min<uint64_t>(out, INT32_MAX));
}
