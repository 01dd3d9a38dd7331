// The sound output device: makes every sound buffer, keeps the master
// volume, ticks its own job tree on the window timer, and hands out silent
// null objects when there is no sound output.
#pragma once

#include <map>
#include <memory>

#include "engine/core/glib_window.h"
#include "engine/core/ref_ptr.h"
#include "engine/sound/ig_pcm.h"

// Implements IGPcmDeviceEx over the platform audio device. The output, the primary buffer, the
// window hook and the job root all live here, and the live map lets Shutdown and the master volume
// reach every sound object the device made.
class GLibPcmDevice : public IGPcmDeviceEx {
  GLIB_IUNKNOWN_IMPL
 public:
  // Identifier of the device's 50 ms window timer.
  static constexpr uint32_t kTimerId = 0;
  // The timer's period, so the job tree and every stream's refill run about twenty times a second.
  static constexpr uint32_t kTimerPeriodMs = 50;

  GLibPcmDevice() = default;
  ~GLibPcmDevice() override;
  GLibPcmDevice(const GLibPcmDevice&) = delete;
  GLibPcmDevice& operator=(const GLibPcmDevice&) = delete;

  HRESULT Init(IGWindow* window) override;
  HRESULT Shutdown() override;
  HRESULT SetPrimaryFormat(int32_t bits, int32_t rate, int32_t channels) override;
  HRESULT SetMasterVolume(int32_t volume) override;
  // Starts at 0 and is combined with each object's own volume through GLibMixVolume.
  int32_t GetMasterVolume() override { return m_masterVolume; }
  HRESULT CreatePcmMem(IGPcmMem** out) override;
  HRESULT CreatePcmStream(IGPcmStream** out) override;
  HRESULT CreateSoundBuffer(GLibSoundBufferDesc* desc, std::unique_ptr<GLibSoundBuffer>* out) override;
  GLibRootJob* GetSoundJobRoot() override;

  // Registered on the window as a callback; only WM_TIMER does any work.
  LRESULT OnWindowMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam,
                          GLibWindowCallbackInfo& info);

  // Live sound objects enter on creation and leave in their destructors.
  void AddLive(IGPcmBase* object) { m_live[object] = object; }
  // Erasing a pointer that was never added does nothing.
  void RemoveLive(IGPcmBase* object) { m_live.erase(object); }
  // False before Init, after Shutdown, and when opening the output or making its primary buffer
  // failed.
  bool HasOutput() const { return m_output != nullptr; }

 private:
  ref_ptr<IGWindow> m_window;
  // Null whenever there is no sound output; the Create methods test it to choose between real and
  // null objects.
  std::shared_ptr<platform::audio::Device> m_output;
  // Used only to set the output format.
  std::unique_ptr<GLibSoundBuffer> m_primary;
  // Kept so that Shutdown can unregister the same callback that Init registered.
  ref_ptr<IGWindowCallback> m_callback;
  int32_t m_masterVolume = 0;
  // Key and value are the same pointer. The map is ordered by address, so it is iterated in
  // address order, not in order of creation.
  std::map<IGPcmBase*, IGPcmBase*> m_live;
  // Held as IUnknown and turned into the root job through GLibGetRootJobOps whenever it is needed.
  ref_ptr<IUnknown> m_soundRoot;
};

// Returned when there is no output: every call succeeds and nothing plays, and every value reads
// back as zero, except a volume of -10000.
class GLibNullPcmMem : public IGPcmMem {
  GLIB_IUNKNOWN_IMPL
 public:
  HRESULT Play(bool) override { return S_OK; }
  HRESULT Stop() override { return S_OK; }
  HRESULT SetVolume(int32_t) override { return S_OK; }
  HRESULT SetFrequency(int32_t) override { return S_OK; }
  HRESULT SetPan(int32_t) override { return S_OK; }
  int32_t GetVolume() override { return -10000; }
  bool IsPlaying() override { return false; }
  int32_t GetFrequency() override { return 0; }
  int32_t GetPan() override { return 0; }
  HRESULT GetLevels(GLibPcmLevels*) override { return S_OK; }
  HRESULT CreateSoundBuffer(IGStream*, IGPcmDecoder*) override { return S_OK; }
  HRESULT CreateSoundBufferFromFile(const char*, IGPcmDecoder*) override { return S_OK; }
  HRESULT ReleaseBuffer() override { return S_OK; }
  int32_t GetDataSize() override { return 0; }
  HRESULT Duplicate(IGPcmMem** out) override;
};

// Every call succeeds and does nothing; length, frequency, pan and volume all read back as 0.
class GLibNullPcmStream : public IGPcmStream {
  GLIB_IUNKNOWN_IMPL
 public:
  HRESULT Play(bool) override { return S_OK; }
  HRESULT Stop() override { return S_OK; }
  HRESULT SetVolume(int32_t) override { return S_OK; }
  HRESULT SetFrequency(int32_t) override { return S_OK; }
  HRESULT SetPan(int32_t) override { return S_OK; }
  int32_t GetVolume() override { return 0; }
  bool IsPlaying() override { return false; }
  int32_t GetFrequency() override { return 0; }
  int32_t GetPan() override { return 0; }
  HRESULT GetLevels(GLibPcmLevels*) override { return S_OK; }
  HRESULT Open(IGStream*, IGPcmDecoder*) override { return S_OK; }
  HRESULT OpenFile(const char*, IGPcmDecoder*) override { return S_OK; }
  HRESULT Seek(uint32_t) override { return S_OK; }
  HRESULT PlayEx(bool, int32_t) override { return S_OK; }
  HRESULT Close() override { return S_OK; }
  HRESULT SetFade(uint32_t, uint32_t) override { return S_OK; }
  HRESULT SetFadeIn(uint32_t) override { return S_OK; }
  HRESULT SetFadeOut(uint32_t) override { return S_OK; }
  int32_t GetLengthMs() override { return 0; }
};
