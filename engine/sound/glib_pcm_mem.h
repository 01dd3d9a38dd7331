// A whole sound decoded once into one sound buffer, for short sounds that
// play often; Duplicate gives copies that can play at the same time.
#pragma once

#include <memory>

#include "engine/core/ref_ptr.h"
#include "engine/sound/ig_pcm.h"

class GLibPcmDevice;

class GLibPcmMem : public IGPcmMem {
  GLIB_IUNKNOWN_IMPL
 public:
  // A device-made object is in the device's live map; a duplicate is not.
  explicit GLibPcmMem(GLibPcmDevice* device, bool live = true);
  ~GLibPcmMem() override;
  GLibPcmMem(const GLibPcmMem&) = delete;
  GLibPcmMem& operator=(const GLibPcmMem&) = delete;

  HRESULT Play(bool loop) override;
  HRESULT Stop() override;
  HRESULT SetVolume(int32_t volume) override;
  HRESULT SetFrequency(int32_t hz) override;
  HRESULT SetPan(int32_t pan) override;
  int32_t GetVolume() override { return m_volume; }
  bool IsPlaying() override;
  int32_t GetFrequency() override;
  int32_t GetPan() override { return m_pan; }
  HRESULT GetLevels(GLibPcmLevels*) override { return S_OK; }

  HRESULT CreateSoundBuffer(IGStream* file, IGPcmDecoder* decoder) override;
  HRESULT CreateSoundBufferFromFile(const char* path, IGPcmDecoder* decoder) override;
  HRESULT ReleaseBuffer() override;
  int32_t GetDataSize() override { return m_dataSize; }
  HRESULT Duplicate(IGPcmMem** out) override;

  HRESULT DuplicateBuffer(GLibPcmMem* source);
  GLibSoundBuffer* GetBuffer() { return m_buffer.get(); }

 private:
  ref_ptr<GLibPcmDevice> m_device;
  std::unique_ptr<GLibSoundBuffer> m_buffer;
  int32_t m_dataSize = 0;
  int32_t m_volume = 0;
  int32_t m_pan = 0;
  bool m_live;
};
