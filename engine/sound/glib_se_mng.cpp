/*
 * Keeps a table of registered effects and a table of current plays keyed by a play identifier.
 * Each registered effect is loaded once by the device into one buffer, which is duplicated into a
 * fixed set of instances. PlaySound reuses a free instance or steals the oldest, and turns looping
 * requests into a fresh stream through PlayFile; both paths end in StartPlaying, which stamps the
 * tick, assigns a new identifier and files the play in m_playing. Update must run once per frame:
 * it removes plays that have ended and lets each effect sound again. SetDevice must come first, or
 * Register and PlayFile make no sounds.
 */
#include "engine/sound/glib_se_mng.h"

#include <algorithm>

#include "engine/core/glib_interface_mng.h"

GLibSeMng::~GLibSeMng() {
  Reset();
  m_playing.clear();
  m_sounds.clear();
  m_device.Reset();
}

HRESULT GLibSeMng::SetDevice(IGPcmDevice* device) {
  // Reset drops the old device, so it has to run before the new one is stored.
  Reset();
  m_device = ref_ptr<IGPcmDevice>(device);
  return S_OK;
}

HRESULT GLibSeMng::Reset() {
  // Identifiers restart at 0, so a number handed out before the reset can name a later play.
  m_nextPlayId = 0;
  m_tick = 1;
  m_volume = m_defaultPlayVolume = 0;
  m_enabled = true;
  // Registered instances play on to their end; a streamed play held only
  // here goes silent as it is released.
  m_playing.clear();
  m_device.Reset();
  return S_OK;
}

HRESULT GLibSeMng::GetDevice(IGPcmDevice** out) {
  if (out == nullptr || !m_device) return E_FAIL;
  return m_device.CopyTo(out);
}

HRESULT GLibSeMng::Register(int32_t soundId, const char* file, int32_t instances) {
  // operator[] creates the entry or reuses an existing one; re-registering drops the old
  // instances, though plays of them still in m_playing stay alive there until they end.
  SoundEntry& sound = m_sounds[soundId];
  sound.instances.clear();
  sound.file = file != nullptr ? file : "";
  // Zero or negative counts still make one instance.
  const int32_t count = std::max(instances, 1);
  // Without an extended device no instance gets a sound, yet all count entries are still made, so
  // PlaySound accepts the id and plays nothing.
  auto* device = GLibCastInterface<IGPcmDeviceEx>(m_device.Get());
  ref_ptr<IGPcmMem> first;
  for (int32_t i = 0; i < count; ++i) {
    ref_ptr<PlayingInfo> info(new PlayingInfo());
    if (i == 0) {
      // Only the first instance loads the file; the rest duplicate it, and a failed creation or
      // copy leaves that instance's sound null.
      if (device != nullptr && SUCCEEDED(device->CreatePcmMem(first.PutRef())) && first) {
        first->CreateSoundBufferFromFile(sound.file.c_str(), nullptr);  // a failure leaves it silent
        info->sound = first;
      }
    } else if (first) {
      ref_ptr<IGPcmMem> copy;
      if (SUCCEEDED(first->Duplicate(copy.PutRef())) && copy) info->sound = copy;
    }
    sound.instances.push_back(info);
  }
  return S_OK;
}

HRESULT GLibSeMng::Update() {
  ++m_tick;
  std::vector<ref_ptr<PlayingInfo>> ended;
  // Plays are collected first and stopped afterwards because StopPlaying erases from m_playing,
  // which would break this iteration. Looping plays are never removed here, even when their sound
  // has ended.
  for (auto& [id, info] : m_playing) {
    if (!info->loop && !(info->sound && info->sound->IsPlaying())) ended.push_back(info);
  }
  for (const auto& info : ended) StopPlaying(info);
  // Cleared after the sweep so each effect may be played once more in the next frame.
  for (auto& [id, sound] : m_sounds) sound.playedThisFrame = false;
  return S_OK;
}

HRESULT GLibSeMng::StartPlaying(const ref_ptr<PlayingInfo>& entry, int32_t* playId) {
  entry->startTick = m_tick;
  entry->active = true;
  // Every start, including the restart of a reused instance, takes a new identifier.
  entry->playId = m_nextPlayId++;
  // With sound disabled the play is still recorded; a non-looping one then drops out at the next
  // Update because it is not playing. Volumes combine through GLibMixVolume: a master of -5000 and
  // a play volume of -5000 give 5000*5000/10000-10000 = -7500.
  if (m_enabled && entry->sound) {
    entry->sound->SetVolume(GLibMixVolume(m_volume, entry->playVolume));
    entry->sound->Play(entry->loop);
  }
  m_playing[entry->playId] = entry;
  if (playId != nullptr) *playId = entry->playId;
  return S_OK;
}

HRESULT GLibSeMng::StopPlaying(const ref_ptr<PlayingInfo>& entry) {
  ref_ptr<PlayingInfo> keep(entry);  // the table may hold the last reference
  keep->active = false;
  if (keep->sound && keep->sound->IsPlaying()) keep->sound->Stop();
  // Erases by the play's current identifier; a registered instance stays in its SoundEntry for
  // reuse.
  m_playing.erase(keep->playId);
  return S_OK;
}

GLibSeMng::PlayingInfo* GLibSeMng::FindPlay(int32_t playId) {
  const auto it = m_playing.find(playId);
  // The pointer is valid only while the table or a SoundEntry still holds the play.
  return it == m_playing.end() ? nullptr : it->second.Get();
}

HRESULT GLibSeMng::PlaySound(int32_t soundId, bool loop, int32_t* playId) {
  if (playId != nullptr) *playId = -1;
  const auto it = m_sounds.find(soundId);
  if (it == m_sounds.end()) return E_FAIL;
  SoundEntry& sound = it->second;
  if (loop) {
    // A looping request bypasses the instances and streams the file as a separate play.
    const std::string file = sound.file;
    return PlayFile(file.c_str(), true, playId);
  }
  // A second request for the same effect in one frame, or an effect with no instances, succeeds
  // with playId left at -1.
  if (sound.playedThisFrame || sound.instances.empty()) return S_OK;
  sound.playedThisFrame = true;
  ref_ptr<PlayingInfo> pick;
  for (const auto& info : sound.instances) {
    // A free instance takes the default play volume; a stolen one below keeps the play volume it
    // had.
    if (!info->active) {
      pick = info;
      pick->playVolume = m_defaultPlayVolume;
      break;
    }
  }
  if (!pick) {
    // All busy: the instance with the smallest startTick is cut off, the earliest in the list on a
    // tie. With instances started at ticks 5, 7 and 9, the tick-5 one is stopped and restarted.
    pick = sound.instances.front();
    for (const auto& info : sound.instances) {
      if (info->startTick < pick->startTick) pick = info;
    }
    StopPlaying(pick);
  }
  return StartPlaying(pick, playId);
}

HRESULT GLibSeMng::PlayFile(const char* file, bool loop, int32_t* playId) {
  if (playId != nullptr) *playId = -1;
  auto* device = GLibCastInterface<IGPcmDeviceEx>(m_device.Get());
  if (device == nullptr || file == nullptr) return E_FAIL;
  ref_ptr<PlayingInfo> info(new PlayingInfo());
  info->loop = loop;
  info->active = true;
  info->playVolume = m_defaultPlayVolume;
  ref_ptr<IGPcmStream> stream;
  HRESULT hr = device->CreatePcmStream(stream.PutRef());
  // A call that succeeds but yields no stream is reported as E_FAIL.
  if (FAILED(hr) || !stream) return FAILED(hr) ? hr : E_FAIL;
  hr = stream->OpenFile(file, nullptr);
  if (FAILED(hr)) return hr;
  // After return the stream is held only through this entry, so removing it from m_playing
  // releases it.
  info->sound = stream;
  return StartPlaying(info, playId);
}

HRESULT GLibSeMng::Stop(int32_t playId) {
  const auto it = m_playing.find(playId);
  // The ref_ptr is copied because StopPlaying erases the map slot that it->second lives in. An
  // unknown identifier is ignored.
  if (it != m_playing.end()) StopPlaying(ref_ptr<PlayingInfo>(it->second));
  return S_OK;
}

bool GLibSeMng::IsPlaying(int32_t playId) {
  PlayingInfo* info = FindPlay(playId);
  return info != nullptr && info->sound && info->sound->IsPlaying();
}

HRESULT GLibSeMng::StopSound(int32_t soundId) {
  const auto it = m_sounds.find(soundId);
  if (it == m_sounds.end()) return E_FAIL;
  // Every instance is stopped, whether sounding or not; looping plays started through PlaySound
  // are streams outside the instance list and go on.
  const auto instances = it->second.instances;
  for (const auto& info : instances) StopPlaying(info);
  return S_OK;
}

bool GLibSeMng::IsSoundPlaying(int32_t soundId) {
  const auto it = m_sounds.find(soundId);
  if (it == m_sounds.end()) return false;
  // Only the registered instances are checked, so a looping play of the effect is not counted
  // here.
  for (const auto& info : it->second.instances) {
    if (info->sound && info->sound->IsPlaying()) return true;
  }
  return false;
}

HRESULT GLibSeMng::StopAll() {
  while (!m_playing.empty()) Stop(m_playing.begin()->first);
  return S_OK;
}

HRESULT GLibSeMng::SetEnabled(bool on) {
  // Takes effect only at the next StartPlaying; sounds already playing go on.
  m_enabled = on;
  return S_OK;
}

HRESULT GLibSeMng::SetVolume(int32_t volume) {
  // When the level changes, every current play is set again to the new master mixed with its own
  // play volume.
  if (volume == m_volume) return S_OK;
  m_volume = volume;
  for (auto& [id, info] : m_playing) {
    if (info->sound) info->sound->SetVolume(GLibMixVolume(volume, info->playVolume));
  }
  return S_OK;
}

HRESULT GLibSeMng::SetDefaultPlayVolume(int32_t volume) {
  m_defaultPlayVolume = volume;
  return S_OK;
}

HRESULT GLibSeMng::SetPlayVolume(int32_t playId, int32_t volume) {
  if (PlayingInfo* info = FindPlay(playId)) {
    info->playVolume = volume;
    if (info->sound) info->sound->SetVolume(GLibMixVolume(m_volume, volume));
  }
  return S_OK;
}

int32_t GLibSeMng::GetPlayVolume(int32_t playId) {
  PlayingInfo* info = FindPlay(playId);
  // Reads the level back from the sound rather than from playVolume; StartPlaying and SetVolume
  // hand the sound the mixed level.
  return info != nullptr && info->sound ? info->sound->GetVolume() : 0;
}

HRESULT GLibSeMng::SetPlayPan(int32_t playId, int32_t pan) {
  if (PlayingInfo* info = FindPlay(playId)) {
    // The pan goes straight to the sound and is not kept in PlayingInfo.
    if (info->sound) info->sound->SetPan(pan);
  }
  return S_OK;
}
