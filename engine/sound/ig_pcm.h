// The sound interfaces: the device's full set of operations, the sound
// objects it hands out and the WAV decoder.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_object.h"
#include "platform/audio.h"
#include "platform/codec.h"
#include "platform/types.h"

class IGStream;
class GLibRootJob;

constexpr GUID CLSID_GLibPcmDecorder = GuidFromText("{8962BA1F-A7DF-42C0-84AC-88A60A449EC9}");

// A volume in hundredths of a decibel lies between -10000 (silence) and 0
// (full level); values from data or scripts outside are taken as the
// nearest end, so that sums and products of volumes stay in 32 bits.
inline int32_t GLibClampVolume(int32_t v) { return v < -10000 ? -10000 : v > 0 ? 0 : v; }

// Two volumes combined: 0 leaves the other as it is, -10000 (silence) wins.
inline int32_t GLibMixVolume(int32_t a, int32_t b) {
  return (GLibClampVolume(a) + 10000) * (GLibClampVolume(b) + 10000) / 10000 - 10000;
}

struct GLibPcmLevels {
  uint32_t request;
  int32_t position;
  int32_t channels;
  int32_t current[8];
  int32_t average[3][8];
  int32_t peak[3][8];
};

using GLibSoundBuffer = platform::audio::Buffer;
using GLibSoundBufferDesc = platform::audio::BufferDesc;
using GLibWaveFormat = platform::codec::WaveFormat;

class IGPcmBase : public IUnknown {
 public:
  virtual HRESULT Play(bool loop) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT SetVolume(int32_t volume) = 0;
  virtual HRESULT SetFrequency(int32_t hz) = 0;
  virtual HRESULT SetPan(int32_t pan) = 0;
  virtual int32_t GetVolume() = 0;
  virtual bool IsPlaying() = 0;
  virtual int32_t GetFrequency() = 0;
  virtual int32_t GetPan() = 0;
  virtual HRESULT GetLevels(GLibPcmLevels* levels) = 0;
  ~IGPcmBase() override = default;
};

class IGPcmDecoder : public IUnknown {
 public:
  // 0 for PCM, 1 for converted data, E_FAIL on failure.
  virtual HRESULT Open(IGStream* file) = 0;
  virtual HRESULT OpenFile(const char* path) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT SetLoopFromLabel(bool loop) = 0;
  virtual HRESULT SetLoop(bool loop, uint32_t loopStart) = 0;
  virtual HRESULT Seek(uint32_t frame) = 0;
  // Bytes written; fewer than n only at the end of a sound that does not loop.
  virtual int32_t Decode(void* dst, int32_t n) = 0;
  virtual const GLibWaveFormat* GetOutputFormat() = 0;
  virtual int32_t GetLengthMs() = 0;
  virtual int32_t GetBufferBytes(int32_t seconds) = 0;
  ~IGPcmDecoder() override = default;
};

class IGPcmMem : public IGPcmBase {
 public:
  virtual HRESULT CreateSoundBuffer(IGStream* file, IGPcmDecoder* decoder) = 0;
  virtual HRESULT CreateSoundBufferFromFile(const char* path, IGPcmDecoder* decoder) = 0;
  virtual HRESULT ReleaseBuffer() = 0;
  virtual int32_t GetDataSize() = 0;
  virtual HRESULT Duplicate(IGPcmMem** out) = 0;
  ~IGPcmMem() override = default;
};

class IGPcmStream : public IGPcmBase {
 public:
  virtual HRESULT Open(IGStream* file, IGPcmDecoder* decoder) = 0;
  virtual HRESULT OpenFile(const char* path, IGPcmDecoder* decoder) = 0;
  virtual HRESULT Seek(uint32_t frame) = 0;
  virtual HRESULT PlayEx(bool loop, int32_t loopStart) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT SetFade(uint32_t fadeIn, uint32_t fadeOut) = 0;
  virtual HRESULT SetFadeIn(uint32_t ms) = 0;
  virtual HRESULT SetFadeOut(uint32_t ms) = 0;
  virtual int32_t GetLengthMs() = 0;
  ~IGPcmStream() override = default;
};

// The device's operations after Init (which the application's view declares).
class IGPcmDeviceEx : public IGPcmDevice {
 public:
  virtual HRESULT Shutdown() = 0;
  virtual HRESULT SetPrimaryFormat(int32_t bits, int32_t rate, int32_t channels) = 0;
  virtual HRESULT SetMasterVolume(int32_t volume) = 0;
  virtual int32_t GetMasterVolume() = 0;
  virtual HRESULT CreatePcmMem(IGPcmMem** out) = 0;
  virtual HRESULT CreatePcmStream(IGPcmStream** out) = 0;
  // Clears the static flag and places the buffer in host memory, then makes it.
  virtual HRESULT CreateSoundBuffer(GLibSoundBufferDesc* desc, std::unique_ptr<GLibSoundBuffer>* out) = 0;
  // Borrowed; null before Init.
  virtual GLibRootJob* GetSoundJobRoot() = 0;
  ~IGPcmDeviceEx() override = default;
};
