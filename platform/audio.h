// The sound output service: a device with secondary buffers in the manner
// the engine expects (play and write cursors, looping, volume in hundredths
// of a decibel, pan, frequency, lock and unlock), mixed here into the output.
//
// The mixer output is 16-bit stereo at the primary buffer's rate. A driver per
// backend carries it out: the headless driver keeps no clock of its own (tests
// mix and read back with HeadlessMix); the desktop driver feeds SDL2 audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/codec.h"
#include "platform/types.h"

namespace platform::audio {

// Buffer description flags.
constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr uint32_t DSBCAPS_STATIC = 0x2;
constexpr uint32_t DSBCAPS_LOCHARDWARE = 0x4;
constexpr uint32_t DSBCAPS_LOCSOFTWARE = 0x8;
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x40;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x80;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
constexpr uint32_t DSBCAPS_GLOBALFOCUS = 0x8000;

// Status bits and play flags.
constexpr uint32_t DSBSTATUS_PLAYING = 0x1;
constexpr uint32_t DSBSTATUS_LOOPING = 0x4;
constexpr uint32_t DSBPLAY_LOOPING = 0x1;
constexpr uint32_t DSBLOCK_ENTIREBUFFER = 0x2;

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001E);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032);
constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);

constexpr int32_t DSBVOLUME_MIN = -10000;
constexpr int32_t DSBVOLUME_MAX = 0;
constexpr int32_t DSBPAN_LEFT = -10000;
constexpr int32_t DSBPAN_RIGHT = 10000;
constexpr uint32_t DSBFREQUENCY_ORIGINAL = 0;

// Largest secondary buffer we make (a few minutes of CD-quality sound).
constexpr uint32_t kMaxBufferBytes = 64u << 20;

struct BufferDesc {
  uint32_t size = 20;
  uint32_t flags = 0;
  uint32_t bufferBytes = 0;
  const codec::WaveFormat* format = nullptr;  // null for the primary buffer
};

class Device;

// The memory of a buffer's samples. From kPagedBytes on, whole pages of its
// own, taken where they can be from pages a helper thread faulted in ahead:
// a sound starts in a frame, and a buffer of a size not seen before would
// otherwise fault its pages in there, one by one, as it is cleared.
struct SampleMemory {
  using value_type = uint8_t;
  template <class U>
  struct rebind {
    using other = SampleMemory;
  };
  static constexpr size_t kPagedBytes = 64u << 10;
  SampleMemory() = default;
  uint8_t* allocate(size_t n);
  void deallocate(uint8_t* p, size_t n) noexcept;
  bool operator==(const SampleMemory&) const { return true; }
  bool operator!=(const SampleMemory&) const { return false; }
};
using SampleBytes = std::vector<uint8_t, SampleMemory>;
// The bytes of pages held ready for large buffers (tests).
size_t ReadySampleBytes();

class Buffer {
 public:
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  uint32_t GetFlags() const { return m_flags; }
  uint32_t GetBufferBytes() const { return static_cast<uint32_t>(m_data.size()); }
  codec::WaveFormat GetFormat() const { return m_format; }
  // Primary buffer only: the output format of the mixer.
  HRESULT SetFormat(const codec::WaveFormat& format);

  HRESULT Play(uint32_t flags);
  HRESULT Stop();
  HRESULT GetStatus(uint32_t* status);
  HRESULT SetCurrentPosition(uint32_t bytes);
  HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write);
  HRESULT SetVolume(int32_t volume);
  HRESULT GetVolume(int32_t* volume);
  HRESULT SetPan(int32_t pan);
  HRESULT GetPan(int32_t* pan);
  HRESULT SetFrequency(uint32_t hz);
  HRESULT GetFrequency(uint32_t* hz);
  // A range that wraps at the end of the buffer gives a second part.
  HRESULT Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2,
               uint32_t flags);
  HRESULT Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2);

 private:
  friend class Device;
  Buffer(std::shared_ptr<Device> device, uint32_t flags, uint32_t bytes, const codec::WaveFormat& format);
  // Adds this buffer's next frames to the stereo accumulator (device lock held).
  void MixInto(float* acc, size_t frames, uint32_t outRate);

  std::shared_ptr<Device> m_device;  // buffers keep their device alive
  uint32_t m_flags;
  codec::WaveFormat m_format;
  SampleBytes m_data;
  bool m_playing = false;
  bool m_looping = false;
  uint64_t m_pos = 0;  // play position in frames, 32.32 fixed point
  int32_t m_volume = 0;
  int32_t m_pan = 0;
  uint32_t m_frequency = 0;  // 0: the format's rate
  bool m_locked = false;
};

class AudioDriver;

class Device : public std::enable_shared_from_this<Device> {
 public:
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // A device on the running backend's driver; null when no output can be had.
  static std::shared_ptr<Device> Open();

  // A new buffer holds silence. Its memory may be that of a buffer released
  // before (see TakeSpare).

  HRESULT CreateBuffer(const BufferDesc& desc, std::unique_ptr<Buffer>* out);
  uint32_t GetOutputRate() const { return m_outRate; }
  // The bytes of released buffers kept for reuse.
  size_t GetSpareBytes();
  // Mixes the next `frames` output frames (interleaved stereo) of every playing buffer.
  void Mix(int16_t* out, size_t frames);

 private:
  friend class Buffer;
  Device() = default;
  void SetOutputRate(uint32_t rate);

  // The memory of a released buffer, kept for the next buffer of about its
  // size: a voice or a piece of music starts in a frame, and memory is
  // cheapest where it was used before. Bounded.
  SampleBytes TakeSpare(uint32_t bytes);
  void KeepSpare(SampleBytes&& data);

  static constexpr size_t kSpareBytes = 3u << 20;
  // Large buffers are made in whole steps of this, so that sounds of nearly
  // one length (4 s of music in one coding or another) share their memory.
  static constexpr size_t kStepBytes = 64u << 10;
  static size_t Rounded(uint32_t bytes) {
    return bytes < SampleMemory::kPagedBytes ? bytes : (size_t{bytes} + kStepBytes - 1) / kStepBytes * kStepBytes;
  }
  static constexpr size_t kSpareCount = 16;

  std::recursive_mutex m_mutex;
  std::vector<Buffer*> m_buffers;
  std::vector<SampleBytes> m_spare;  // oldest first
  size_t m_spareBytes = 0;
  uint32_t m_outRate = 44100;
  AudioDriver* m_driver = nullptr;
  void* m_driverState = nullptr;
  std::vector<float> m_acc;
};

// One driver per backend.
class AudioDriver {
 public:
  virtual ~AudioDriver() = default;
  virtual const char* Name() const = 0;
  // Starts output of the device; false when there is none. The state is the driver's.
  virtual bool Start(Device* device, uint32_t rate, void** state) = 0;
  virtual void Stop(Device* device, void* state) = 0;
  // Called with the device lock not held, when the primary rate changes.
  virtual void Restart(Device* device, uint32_t rate, void** state) = 0;
  // Opens, on a helper, the outputs that Start left for later.
  virtual void StartDeferred() {}
};
// While deferred, a driver whose output takes long to open (a sound library
// to load and start) leaves it for StartDeferredOutput: the game's first
// frame need not wait for it. Device::Open then gives a device at once; its
// sounds wait for the output, and where none can be had after all they play
// into nothing at the output's pace, so that they end as they would.
void SetOutputDeferred(bool deferred);
bool IsOutputDeferred();
// Opens the outputs left for later (each on a helper) and ends the deferral.
void StartDeferredOutput();

// Adds a driver; the one whose name is the running backend's is used.
void RegisterAudioDriver(AudioDriver* driver);
AudioDriver* HeadlessAudioDriver();
// The desktop backend's driver (built into the desktop library).
void RegisterDesktopAudioDriver();

// Headless: mixes the next frames of the last device opened (silence when
// there is none); returns false without a device.
bool HeadlessMix(int16_t* out, size_t frames);
// Headless: makes Device::Open fail (as on a machine without sound), for tests.
void HeadlessSetNoDevice(bool noDevice);

}  // namespace platform::audio
