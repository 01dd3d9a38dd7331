// Decodes a WAV file to PCM: PCM data as it is, other formats through a
// platform converter. Whole frames go from the converter straight to the
// caller; only a request for less than a frame passes a converted block
// through the ring buffer (made when first needed).
#pragma once

#include <memory>

#include "engine/core/ref_ptr.h"
#include "engine/sound/glib_wav_stream.h"
#include "engine/sound/ig_pcm.h"

class GLibPcmDecorder : public IGPcmDecoder {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibPcmDecorder();
  ~GLibPcmDecorder() override;
  GLibPcmDecorder(const GLibPcmDecorder&) = delete;
  GLibPcmDecorder& operator=(const GLibPcmDecorder&) = delete;

  HRESULT Open(IGStream* file) override;
  HRESULT OpenFile(const char* path) override;
  HRESULT Close() override;
  HRESULT SetLoopFromLabel(bool loop) override;
  HRESULT SetLoop(bool loop, uint32_t loopStart) override;
  HRESULT Seek(uint32_t frame) override;
  int32_t Decode(void* dst, int32_t n) override;
  const GLibWaveFormat* GetOutputFormat() override { return &m_output; }
  int32_t GetLengthMs() override;
  int32_t GetBufferBytes(int32_t seconds) override;

  GLibWavStream* GetWav() { return m_wav.Get(); }

 private:
  class WavSource;
  int32_t DecodePcm(uint8_t* dst, int32_t n);
  int32_t DecodeConverted(uint8_t* dst, int32_t n);
  uint32_t LoopStartBytes() const;
  // The block and the ring, made on first use.
  void EnsureRing();

  bool m_sourceIsPcm = false;
  bool m_loop = false;
  uint32_t m_loopStart = 0;
  ref_ptr<GLibWavStream> m_wav;
  GLibWaveFormat m_source;
  GLibWaveFormat m_output;
  std::unique_ptr<WavSource> m_byteSource;
  std::unique_ptr<platform::codec::Converter> m_converter;
  size_t m_blockSize = 0;        // bytes of a converted block
  std::vector<uint8_t> m_block;  // one destination block of converted bytes
  std::unique_ptr<GLibRingBuffer> m_ring;
};
