// Sound effects and voices. Registered effects are decoded once and copied
// into a fixed number of instances, so one effect can sound several times
// at once; anything else is streamed. Every play gets its own identifier.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/core/ref_ptr.h"
#include "engine/sound/ig_sound_mng.h"

class GLibSeMng : public IGSeMngEx {
  GLIB_IUNKNOWN_IMPL
 public:
  // One instance or streamed play, shared through ref_ptr between a SoundEntry and m_playing.
  struct PlayingInfo : GLibObject {
    // Null when the device could not make or copy the sound; every use checks it first.
    ref_ptr<IGPcmBase> sound;
    bool loop = false;
    // Set on start and cleared on stop; PlaySound looks for an instance with this false.
    bool active = false;
    // Tick of the last start; the instance with the smallest value is stolen first.
    uint32_t startTick = 0;
    // -1 until first started; each start assigns a fresh one.
    int32_t playId = -1;
    // Mixed with the manager's volume through GLibMixVolume whenever it is applied to the sound.
    int32_t playVolume = 0;
  };
  struct SoundEntry {
    std::string file;
    std::vector<ref_ptr<PlayingInfo>> instances;
    // Set by a non-looping PlaySound and cleared by Update, which limits each effect to one start
    // per frame.
    bool playedThisFrame = false;
  };

  GLibSeMng() = default;
  ~GLibSeMng() override;
  GLibSeMng(const GLibSeMng&) = delete;
  GLibSeMng& operator=(const GLibSeMng&) = delete;

  HRESULT SetDevice(IGPcmDevice* device) override;
  HRESULT Update() override;
  HRESULT Reset() override;
  HRESULT GetDevice(IGPcmDevice** out) override;
  HRESULT Register(int32_t soundId, const char* file, int32_t instances) override;
  HRESULT PlayFile(const char* file, bool loop, int32_t* playId) override;
  HRESULT PlaySound(int32_t soundId, bool loop, int32_t* playId) override;
  HRESULT Stop(int32_t playId) override;
  bool IsPlaying(int32_t playId) override;
  HRESULT StopSound(int32_t soundId) override;
  bool IsSoundPlaying(int32_t soundId) override;
  HRESULT StopAll() override;
  HRESULT SetEnabled(bool on) override;
  HRESULT SetVolume(int32_t volume) override;
  HRESULT SetDefaultPlayVolume(int32_t volume) override;
  bool IsEnabled() override { return m_enabled; }
  int32_t GetVolume() override { return m_volume; }
  int32_t GetDefaultPlayVolume() override { return m_defaultPlayVolume; }
  HRESULT SetPlayVolume(int32_t playId, int32_t volume) override;
  int32_t GetPlayVolume(int32_t playId) override;
  HRESULT SetPlayPan(int32_t playId, int32_t pan) override;
  HRESULT Reserved24() override { return S_OK; }

  size_t GetPlayingCount() const { return m_playing.size(); }

 private:
  HRESULT StartPlaying(const ref_ptr<PlayingInfo>& entry, int32_t* playId);
  HRESULT StopPlaying(const ref_ptr<PlayingInfo>& entry);
  PlayingInfo* FindPlay(int32_t playId);

  ref_ptr<IGPcmDevice> m_device;
  std::map<int32_t, SoundEntry> m_sounds;
  // Plays started and not yet stopped, keyed by playId; this entry is all that keeps a streamed
  // play alive.
  std::map<int32_t, ref_ptr<PlayingInfo>> m_playing;
  int32_t m_volume = 0;
  int32_t m_defaultPlayVolume = 0;
  bool m_enabled = true;
  // Counts Update calls from 1 and is copied into startTick at each start.
  uint32_t m_tick = 1;
  // Reset sets this back to 0.
  int32_t m_nextPlayId = 0;
};
