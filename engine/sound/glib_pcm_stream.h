// A sound of any length played through a four-second buffer that the decoder
// keeps filled ahead of the play cursor. A job under the device's sound root
// does the work on every tick: refill, fades, and the end of the sound.
#pragma once

#include <memory>

#include "engine/core/glib_job.h"
#include "engine/core/ref_ptr.h"
#include "engine/sound/ig_pcm.h"

class GLibPcmDevice;
class GLibPcmStream;

class GLibPcmStreamJob : public GLibJob {
 public:
  explicit GLibPcmStreamJob(GLibPcmStream* stream) : m_stream(stream) {}
  void OnAttach() override;
  void Update() override;
  void OnDetach() override;
  void ForgetStream() { m_stream = nullptr; }

 private:
  GLibPcmStream* m_stream;  // not owned: the stream owns the job
};

class GLibPcmStream : public IGPcmStream {
  GLIB_IUNKNOWN_IMPL
 public:
  static constexpr int32_t kBufferSeconds = 4;
  static constexpr uint32_t kRefillMinBytes = 10240;

  explicit GLibPcmStream(GLibPcmDevice* device);
  ~GLibPcmStream() override;
  GLibPcmStream(const GLibPcmStream&) = delete;
  GLibPcmStream& operator=(const GLibPcmStream&) = delete;

  HRESULT Play(bool loop) override { return PlayEx(loop, -1); }
  HRESULT Stop() override;
  HRESULT SetVolume(int32_t volume) override;
  HRESULT SetFrequency(int32_t hz) override;
  HRESULT SetPan(int32_t pan) override;
  int32_t GetVolume() override { return m_volume; }
  bool IsPlaying() override { return m_playing; }
  int32_t GetFrequency() override;
  int32_t GetPan() override { return m_pan; }
  HRESULT GetLevels(GLibPcmLevels* levels) override;

  HRESULT Open(IGStream* file, IGPcmDecoder* decoder) override;
  HRESULT OpenFile(const char* path, IGPcmDecoder* decoder) override;
  HRESULT Seek(uint32_t frame) override;
  HRESULT PlayEx(bool loop, int32_t loopStart) override;
  HRESULT Close() override;
  HRESULT SetFade(uint32_t fadeIn, uint32_t fadeOut) override;
  HRESULT SetFadeIn(uint32_t ms) override;
  HRESULT SetFadeOut(uint32_t ms) override;
  int32_t GetLengthMs() override;
  uint32_t GetWritePosition() const { return m_writePos; }

  // The job's work.
  bool Start();
  bool Update();
  bool StopPlaying();

  // For tests: the level last handed to the buffer (before the master volume).
  int32_t GetAppliedLevel() const { return m_appliedLevel; }
  GLibSoundBuffer* GetBuffer() { return m_buffer.get(); }

 private:
  bool CreateSoundBuffer(int32_t seconds);
  void Prefill();
  bool DecodeAhead(uint32_t n);
  bool Refill();
  void ClearPlayed(uint32_t from, uint32_t to);
  void ZeroRange(uint32_t offset, uint32_t bytes);
  void ApplyVolume(int32_t level);
  void DropJob();

  ref_ptr<IGPcmDecoder> m_decoder;
  bool m_stopRequested = false;
  int32_t m_fadeState = 0;  // 0 fading in, 1 steady, 2 fading out
  uint32_t m_fadeStart = 0;
  bool m_opened = false;
  bool m_loop = true;
  int32_t m_volume = 0;
  uint32_t m_fadeIn = 0;
  uint32_t m_fadeOut = 0;
  bool m_playing = false;
  int32_t m_pan = 0;
  uint32_t m_bytesDecoded = 0;
  uint32_t m_bytesPlayed = 0;
  uint32_t m_lastCursor = 0;
  uint32_t m_carry = 0;
  uint32_t m_writePos = 0;
  uint32_t m_size = 0;
  ref_ptr<GLibPcmStreamJob> m_job;
  ref_ptr<GLibPcmDevice> m_device;
  std::unique_ptr<GLibSoundBuffer> m_buffer;
  uint32_t m_lastRefill = UINT32_MAX;
  int32_t m_appliedLevel = -10000;
};
