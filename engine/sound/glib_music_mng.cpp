/*
 * Plays background music as a list of entries, newest first, where only the front entry is the
 * current piece and older entries keep sounding until their fade-out ends. Play pushes a new front
 * entry and StartFront opens a PCM stream for it, preferring a piece PrepareFile decoded ahead.
 * Update then drops every entry whose stream no longer plays. Volume, sub-volume and the enabled
 * switch act on the front stream alone, while the aliases map numbers to file names for PlayNamed.
 */
#include "engine/sound/glib_music_mng.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "engine/core/glib_interface_mng.h"
#include "engine/sound/glib_pcm_device.h"

namespace {

// Silences the entry's piece at once.
void Silence(GLibMusicMng::Entry& e) {
  // Close comes before Reset, so the piece stops with no fade-out, unlike Stop.
  if (e.stream) e.stream->Close();
  e.stream.Reset();
}

bool StreamPlays(GLibMusicMng::Entry& e) { return e.stream && e.stream->IsPlaying(); }

}  // namespace

GLibMusicMng::~GLibMusicMng() { Reset(); }

HRESULT GLibMusicMng::SetDevice(IGPcmDevice* device) {
  // Entries, the prepared piece and the aliases from the old device are all dropped before the new
  // device is kept.
  Reset();
  m_device = ref_ptr<IGPcmDevice>(device);
  return S_OK;
}

HRESULT GLibMusicMng::Reset() {
  m_prepared.Reset();
  m_device.Reset();
  m_aliases.clear();
  for (Entry& e : m_entries) Silence(e);
  m_entries.clear();
  m_volume = m_subVolume = 0;
  m_enabled = true;
  return S_OK;
}

HRESULT GLibMusicMng::GetDevice(IGPcmDevice** out) {
  if (out == nullptr || !m_device) return E_FAIL;
  return m_device.CopyTo(out);
}

HRESULT GLibMusicMng::SetAlias(int32_t id, const char* file) {
  if (file == nullptr) {
    m_aliases.erase(id);
  } else {
    m_aliases[id] = file;
  }
  return S_OK;
}

HRESULT GLibMusicMng::PlayNamed(int32_t id, bool loop, int32_t fadeInMs, int32_t fadeOutMs, int32_t startFrame) {
  const auto it = m_aliases.find(id);
  // An id with no alias fades out the current piece instead of failing.
  if (it == m_aliases.end()) return Stop(fadeOutMs);
  const std::string file = it->second;  // a copy: the table may change below
  return PlayFile(file.c_str(), loop, fadeInMs, fadeOutMs, startFrame);
}

HRESULT GLibMusicMng::PlayStream(IGStream* stream, bool loop, int32_t fadeInMs, int32_t fadeOutMs,
                                 int32_t startFrame) {
  Play(stream, nullptr, loop, fadeInMs, fadeOutMs, startFrame);
  return S_OK;
}

void GLibMusicMng::PrepareFile(const char* file, bool loop, int32_t startFrame) {
  // The same file, loop and start keeps the piece already prepared; any other call drops it first,
  // whether or not a new one is made.
  if (m_prepared && m_prepared->Matches(file, loop, startFrame)) return;
  m_prepared.Reset();
  // Only a GLibPcmDevice that reports output gets a piece prepared; other devices leave m_prepared
  // empty.
  auto* device = dynamic_cast<GLibPcmDevice*>(m_device.Get());
  if (file == nullptr || !m_enabled || device == nullptr || !device->HasOutput()) return;
  // A piece that plays on already is not started again.
  if (!m_entries.empty() && m_entries.front().active && strcasecmp(m_entries.front().file.c_str(), file) == 0) return;
  m_prepared = ref_ptr<GLibPcmAhead>(new GLibPcmAhead(file, loop, startFrame));
}

HRESULT GLibMusicMng::PlayFile(const char* file, bool loop, int32_t fadeInMs, int32_t fadeOutMs,
                               int32_t startFrame) {
  if (file == nullptr) return E_FAIL;
  return Play(nullptr, file, loop, fadeInMs, fadeOutMs, startFrame);
}

HRESULT GLibMusicMng::Play(IGStream* source, const char* file, bool loop, int32_t fadeInMs, int32_t fadeOutMs,
                           int32_t startFrame) {
  if (!m_entries.empty()) {
    Entry& front = m_entries.front();
    // Files compare by name, ignoring case; streams compare by pointer. An entry made from a
    // stream has an empty file name, so it never matches a file.
    const bool same = file != nullptr ? strcasecmp(front.file.c_str(), file) == 0 : front.source.Get() == source;
    if (front.active && same) {
      Update();  // the piece goes on untouched
      return S_OK;
    }
  }
  // Trims the list before the push. For example, 3 entries drop to 2, and the push brings them
  // back to 3, which is kMaxEntries.
  while (m_entries.size() >= kMaxEntries) {
    Silence(m_entries.back());
    m_entries.pop_back();
  }
  Stop(fadeOutMs);
  Entry entry;
  entry.loop = loop;
  entry.start = startFrame;
  entry.source = ref_ptr<IGStream>(source);
  entry.file = file != nullptr ? file : "";
  m_entries.push_front(std::move(entry));
  const HRESULT hr = StartFront(fadeInMs);
  // Drops entries whose fade-out has ended, and also a new front entry whose stream failed to
  // start.
  Update();
  return hr;
}

HRESULT GLibMusicMng::StartFront(int32_t fadeInMs) {
  if (m_entries.empty()) return S_OK;
  if (!m_enabled) {
    // While disabled, a new front entry gets no stream and keeps its active flag, so
    // SetEnabled(true) can start it later.
    StopCurrent(0);
    return S_OK;
  }
  Entry& front = m_entries.front();
  if (!front.active) return S_OK;
  front.stream.Reset();
  auto* device = GLibCastInterface<IGPcmDeviceEx>(m_device.Get());
  if (device == nullptr) return E_FAIL;
  ref_ptr<IGPcmStream> stream;
  HRESULT hr = device->CreatePcmStream(stream.PutRef());
  if (FAILED(hr) || !stream) return FAILED(hr) ? hr : E_FAIL;
  // The piece decoded ahead for it, when it was.
  ref_ptr<GLibPcmAhead> ahead;
  // The prepared piece serves only a file entry with the same file, loop and start. Moving it out
  // of m_prepared means it is used once.
  if (!front.source && m_prepared && m_prepared->Matches(front.file.c_str(), front.loop, front.start)) {
    ahead = std::move(m_prepared);
  }
  if (ahead) {
    hr = stream->Open(nullptr, ahead.Get());
  } else {
    hr = front.source ? stream->Open(front.source.Get(), nullptr) : stream->OpenFile(front.file.c_str(), nullptr);
  }
  if (FAILED(hr)) return hr;
  // Level, fade-in and start frame are set before Play, so the piece starts with them.
  stream->SetVolume(GLibMixVolume(m_volume, m_subVolume));
  stream->SetFadeIn(static_cast<uint32_t>(std::max(fadeInMs, 0)));
  stream->Seek(static_cast<uint32_t>(std::max(front.start, 0)));
  hr = stream->Play(front.loop);
  if (FAILED(hr)) return hr;
  // The stream is stored only on success, so a failed start leaves the entry without a stream for
  // Update to remove.
  front.stream = stream;
  return S_OK;
}

HRESULT GLibMusicMng::StopCurrent(int32_t fadeOutMs) {
  if (m_entries.empty()) return S_OK;
  Entry& front = m_entries.front();
  // The front keeps its active flag here, which lets SetEnabled restart it.
  if (StreamPlays(front)) {
    front.stream->SetFadeOut(static_cast<uint32_t>(std::max(fadeOutMs, 0)));
    front.stream->Stop();
  }
  return S_OK;
}

HRESULT GLibMusicMng::Stop(int32_t fadeOutMs) {
  if (m_entries.empty()) return S_OK;
  // Marking the front inactive makes IsPlaying false during the fade-out and lets a later Play of
  // the same piece start it anew.
  m_entries.front().active = false;
  return StopCurrent(fadeOutMs);
}

bool GLibMusicMng::IsPlaying() {
  if (m_entries.empty()) return false;
  Entry& front = m_entries.front();
  return front.active && StreamPlays(front);
}

HRESULT GLibMusicMng::SetEnabled(bool on) {
  if (on == m_enabled) return S_OK;
  m_enabled = on;
  return on ? StartFront(kSwitchFadeMs) : StopCurrent(kSwitchFadeMs);
}

void GLibMusicMng::ApplyLevel() {
  // Entries that are fading out keep the level they had.
  if (IsPlaying()) m_entries.front().stream->SetVolume(GLibMixVolume(m_volume, m_subVolume));
}

HRESULT GLibMusicMng::SetVolume(int32_t volume) {
  if (volume == m_volume) return S_OK;
  m_volume = volume;
  ApplyLevel();
  return S_OK;
}

HRESULT GLibMusicMng::SetSubVolume(int32_t volume) {
  if (volume == m_subVolume) return S_OK;
  m_subVolume = volume;
  ApplyLevel();
  return S_OK;
}

HRESULT GLibMusicMng::Update() {
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (StreamPlays(*it)) {
      ++it;
    } else {
      Silence(*it);
      it = m_entries.erase(it);
    }
  }
  return S_OK;
}

int32_t GLibMusicMng::GetPosition() {
  GLibPcmLevels levels{};
  // Bit 1 asks for the position only. With no front stream the zeroed levels give 0.
  levels.request = 1;
  return GetLevels(&levels) == S_OK ? levels.position : 0;
}

HRESULT GLibMusicMng::GetLevels(GLibPcmLevels* levels) {
  if (levels == nullptr) return 1;
  IGPcmStream* stream = GetFrontStream();
  // With no stream the caller's struct is left as it was.
  if (stream == nullptr) return S_OK;
  GLibPcmLevels got{};
  got.request = levels->request;
  stream->GetLevels(&got);
  // Each request bit copies one field: 1 position, 2 channels, 4 current, 8 average, 0x10 peak.
  if (levels->request & 1) levels->position = got.position;
  if (levels->request & 2) levels->channels = got.channels;
  if (levels->request & 4) std::memcpy(levels->current, got.current, sizeof(got.current));
  if (levels->request & 8) std::memcpy(levels->average, got.average, sizeof(got.average));
  if (levels->request & 0x10) std::memcpy(levels->peak, got.peak, sizeof(got.peak));
  return S_OK;
}

int32_t GLibMusicMng::GetLengthMs() {
  IGPcmStream* stream = GetFrontStream();
  return stream != nullptr ? stream->GetLengthMs() : 0;
}

IGPcmStream* GLibMusicMng::GetFrontStream() {
  if (m_entries.empty()) return nullptr;
  return m_entries.front().stream.Get();
}
