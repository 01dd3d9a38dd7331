// The full operations of the music and sound-effect managers (the
// application's view declares only SetDevice and Update).
#pragma once

#include <cstdint>

#include "engine/core/glib_app_services.h"
#include "engine/sound/ig_pcm.h"

class IGStream;

// Adds these pure operations to the IGMusicMng of the application's view.
class IGMusicMngEx : public IGMusicMng {
 public:
  virtual HRESULT Reset() = 0;
  // GLibSeMng returns E_FAIL when no device is set or out is null.
  virtual HRESULT GetDevice(IGPcmDevice** out) = 0;
  // A null file removes the identifier.
  virtual HRESULT SetAlias(int32_t id, const char* file) = 0;
  virtual HRESULT PlayNamed(int32_t id, bool loop, int32_t fadeInMs, int32_t fadeOutMs, int32_t startFrame) = 0;
  virtual HRESULT PlayStream(IGStream* stream, bool loop, int32_t fadeInMs, int32_t fadeOutMs,
                             int32_t startFrame) = 0;
  virtual HRESULT PlayFile(const char* file, bool loop, int32_t fadeInMs, int32_t fadeOutMs, int32_t startFrame) = 0;
  virtual HRESULT Stop(int32_t fadeOutMs) = 0;
  virtual bool IsPlaying() = 0;
  virtual HRESULT SetEnabled(bool on) = 0;
  virtual HRESULT SetVolume(int32_t volume) = 0;
  virtual HRESULT SetSubVolume(int32_t volume) = 0;
  virtual bool IsEnabled() = 0;
  virtual int32_t GetVolume() = 0;
  virtual int32_t GetSubVolume() = 0;
  virtual int32_t GetPosition() = 0;
  virtual HRESULT GetLevels(GLibPcmLevels* levels) = 0;
  virtual int32_t GetLengthMs() = 0;
  ~IGMusicMngEx() override = default;
};

class IGSeMngEx : public IGSeMng {
 public:
  // In GLibSeMng this keeps registrations but drops the device, every play and the volumes.
  virtual HRESULT Reset() = 0;
  virtual HRESULT GetDevice(IGPcmDevice** out) = 0;
  // Re-registering an id replaces its instances, and at least one instance is made.
  virtual HRESULT Register(int32_t soundId, const char* file, int32_t instances) = 0;
  virtual HRESULT PlayFile(const char* file, bool loop, int32_t* playId) = 0;
  // Writes -1 to playId when nothing starts; a looping request streams the file instead of using
  // an instance.
  virtual HRESULT PlaySound(int32_t soundId, bool loop, int32_t* playId) = 0;
  // In GLibSeMng an unknown identifier is accepted and ignored.
  virtual HRESULT Stop(int32_t playId) = 0;
  virtual bool IsPlaying(int32_t playId) = 0;
  virtual HRESULT StopSound(int32_t soundId) = 0;
  virtual bool IsSoundPlaying(int32_t soundId) = 0;
  // Ends every tracked play, registered instances and streams alike.
  virtual HRESULT StopAll() = 0;
  // In GLibSeMng this affects only later starts.
  virtual HRESULT SetEnabled(bool on) = 0;
  virtual HRESULT SetVolume(int32_t volume) = 0;
  virtual HRESULT SetDefaultPlayVolume(int32_t volume) = 0;
  virtual bool IsEnabled() = 0;
  virtual int32_t GetVolume() = 0;
  virtual int32_t GetDefaultPlayVolume() = 0;
  virtual HRESULT SetPlayVolume(int32_t playId, int32_t volume) = 0;
  virtual int32_t GetPlayVolume(int32_t playId) = 0;
  virtual HRESULT SetPlayPan(int32_t playId, int32_t pan) = 0;
  // GLibSeMng does nothing here and returns S_OK.
  virtual HRESULT Reserved24() = 0;
  ~IGSeMngEx() override = default;
};
