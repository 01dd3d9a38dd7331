// Background music: one streamed piece at a time, cross-faded when the piece
// changes, with numbered aliases, a volume, a sub-volume and a switch.
#pragma once

#include <list>
#include <map>
#include <string>

#include "engine/core/ref_ptr.h"
#include "engine/sound/glib_pcm_ahead.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/storage/glib_stream.h"

class GLibMusicMng : public IGMusicMngEx {
  GLIB_IUNKNOWN_IMPL
 public:
  // At most this many pieces sound at once during quick changes.
  static constexpr size_t kMaxEntries = 3;
  static constexpr int32_t kSwitchFadeMs = 500;

  struct Entry {
    bool active = true;
    bool loop = false;
    int32_t start = 0;
    ref_ptr<IGStream> source;
    std::string file;
    ref_ptr<IGPcmStream> stream;
  };

  GLibMusicMng() = default;
  ~GLibMusicMng() override;
  GLibMusicMng(const GLibMusicMng&) = delete;
  GLibMusicMng& operator=(const GLibMusicMng&) = delete;

  HRESULT SetDevice(IGPcmDevice* device) override;
  HRESULT Update() override;
  HRESULT Reset() override;
  HRESULT GetDevice(IGPcmDevice** out) override;
  HRESULT SetAlias(int32_t id, const char* file) override;
  HRESULT PlayNamed(int32_t id, bool loop, int32_t fadeInMs, int32_t fadeOutMs, int32_t startFrame) override;
  HRESULT PlayStream(IGStream* stream, bool loop, int32_t fadeInMs, int32_t fadeOutMs, int32_t startFrame) override;
  HRESULT PlayFile(const char* file, bool loop, int32_t fadeInMs, int32_t fadeOutMs, int32_t startFrame) override;
  HRESULT Stop(int32_t fadeOutMs) override;
  bool IsPlaying() override;
  HRESULT SetEnabled(bool on) override;
  HRESULT SetVolume(int32_t volume) override;
  HRESULT SetSubVolume(int32_t volume) override;
  bool IsEnabled() override { return m_enabled; }
  int32_t GetVolume() override { return m_volume; }
  int32_t GetSubVolume() override { return m_subVolume; }
  int32_t GetPosition() override;
  HRESULT GetLevels(GLibPcmLevels* levels) override;
  int32_t GetLengthMs() override;

  // A piece a coming page starts, opened and decoded ahead (GLibPcmAhead)
  // for the PlayFile that starts it with the same file, loop and start;
  // it replaces the one prepared before. Null drops that one.
  void PrepareFile(const char* file, bool loop, int32_t startFrame);
  GLibPcmAhead* GetPrepared() { return m_prepared.Get(); }

  size_t GetEntryCount() const { return m_entries.size(); }
  // The front entry's stream (tests), or null.
  IGPcmStream* GetFrontStream();

 private:
  HRESULT Play(IGStream* source, const char* file, bool loop, int32_t fadeInMs, int32_t fadeOutMs,
               int32_t startFrame);
  HRESULT StartFront(int32_t fadeInMs);
  HRESULT StopCurrent(int32_t fadeOutMs);
  void ApplyLevel();

  ref_ptr<IGPcmDevice> m_device;
  ref_ptr<GLibPcmAhead> m_prepared;
  std::map<int32_t, std::string> m_aliases;
  std::list<Entry> m_entries;  // newest first
  int32_t m_volume = 0;
  int32_t m_subVolume = 0;
  bool m_enabled = true;
};
