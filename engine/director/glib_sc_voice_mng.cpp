/*
 * Splits the page's voice and speaker lists at the separator and opens one PCM stream per voice
 * file at its computed volume. The streams are kept until StopAll. Play only loads them;
 * PlayVoiceList starts them all together, and IsPlaying is true while any one still sounds.
 */
#include "engine/director/glib_sc_voice_mng.h"

#include <algorithm>
#include <cstring>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_text_scanner.h"
#include "engine/director/glib_sc_services.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sound/ig_pcm.h"

namespace {

// "＠" and "その他".
constexpr const char kAt[] = "\x81\x97";
constexpr const char kOthers[] = "\x82\xBB\x82\xCC\x91\xBC";

// Keeps a step in -10 .. 0; positive values count as 0.
int32_t Clamp10(int32_t v) { return std::min(0, std::max(-10, v)); }

}  // namespace

std::vector<std::string> GLibSplitString(const char* text, const char* separator) {
  std::vector<std::string> out;
  const std::string sep = separator != nullptr ? separator : "";
  std::string item;
  GLibTextScanner scan(text != nullptr ? text : "");
  while (!scan.IsEnd()) {
    // Matched only where a character starts, so a trail byte never matches.
    if (!sep.empty() && std::strncmp(scan.GetPos(), sep.c_str(), sep.size()) == 0) {
      out.push_back(item);
      item.clear();
      scan.SetPos(scan.GetPos() + sep.size());
      continue;
    }
    item += scan.GetCharString();
    scan.Next();
  }
  // The last item is pushed even when empty, so a text ending in a separator yields a trailing
  // empty item.
  out.push_back(item);
  return out;
}

GLibScVoiceMng::GLibScVoiceMng(IGScPlayer* player) : m_player(player) {}

GLibScVoiceMng::~GLibScVoiceMng() {
  StopAll(0);
  m_voices.clear();
}

int32_t GLibScVoiceMng::VoiceVolume(int32_t pageVolume, int32_t global, bool hasSpeaker, int32_t speaker) {
  const int64_t g = Clamp10(global);
  // With g = 0 and page volume 0: 10000 * 200 * 50 / 10000 - 10000 = 0. With g = -10 the factor
  // drops to 100, giving -5000.
  const int64_t base = (int64_t(pageVolume) + 10000) * (200 - g * g) * 50 / 10000 - 10000;
  if (!hasSpeaker) return static_cast<int32_t>(base);
  const int64_t s = Clamp10(speaker);
  // The speaker scales the result again: s = -10 with base 0 gives 10000 * 5000 / 10000 - 10000 =
  // -5000.
  return static_cast<int32_t>((base + 10000) * (10000 - 50 * s * s) / 10000 - 10000);
}

HRESULT GLibScVoiceMng::Play(const char* voices, const char* speakers, int32_t volume) {
  StopAll(0);
  if (m_player == nullptr) return E_FAIL;
  IGCDBNode* config = m_player->GetConfigCDB();
  IGCDBNode* local = m_player->GetLocalCDB();
  const std::vector<std::string> names = GLibSplitString(speakers, kAt);
  const std::vector<std::string> files = GLibSplitString(voices, kAt);
  IGPcmDeviceEx* device = GLibScPcmDevice();
  // A voice without a matching speaker item still plays, at the volume without a speaker step.
  for (size_t i = 0; i < files.size(); ++i) {
    const int32_t global = config != nullptr ? config->GetLong("sound/voice")->GetValue() : 0;
    bool hasSpeaker = false;
    int32_t speaker = 0;
    // An empty speaker text has no items of its own.
    const bool speakerGiven = speakers != nullptr && speakers[0] != '\0';
    if (speakerGiven && i < names.size() && config != nullptr) {
      hasSpeaker = true;
      const std::string key = "sound/name/" + names[i];
      IGCDBData* own = config->GetData(key.c_str());
      if (own != nullptr && own->GetType() == GLIB_CDB_LONG) {
        speaker = static_cast<IGCDBDataLong*>(own)->GetValue();
      } else {
        // A speaker without a number of its own takes the shared setting.
        speaker = config->GetLong((std::string("sound/name/") + kOthers).c_str())->GetValue();
      }
    }
    const int32_t level = VoiceVolume(volume, global, hasSpeaker, speaker);

    if (device == nullptr) continue;
    ref_ptr<IGPcmStream> stream;
    if (FAILED(device->CreatePcmStream(stream.PutRef())) || !stream) continue;
    const std::string path = "voice/" + files[i];
    bool opened = false;
    const bool renamed = local != nullptr && local->GetLong("namemod/enable")->GetValue() != 0;
    // With the name change on, "x.wav" first tries "xb.wav" and falls back to the plain file when
    // that fails.
    if (renamed && path.size() >= 4 && path.compare(path.size() - 4, 4, ".wav") == 0) {
      const std::string variant = path.substr(0, path.size() - 4) + "b.wav";
      opened = SUCCEEDED(stream->OpenFile(variant.c_str(), nullptr));
    }
    if (!opened) opened = SUCCEEDED(stream->OpenFile(path.c_str(), nullptr));
    // A voice that cannot be opened is dropped; Play still returns S_OK.
    if (!opened) continue;
    stream->SetVolume(level);
    m_voices.push_back(stream);
  }
  return S_OK;
}

HRESULT GLibScVoiceMng::PlayVoiceList() {
  for (auto& v : m_voices) v->Play(false);
  return S_OK;
}

bool GLibScVoiceMng::IsPlaying() {
  for (auto& v : m_voices) {
    if (v->IsPlaying()) return true;
  }
  return false;
}

HRESULT GLibScVoiceMng::StopAll(int32_t fadeOutMs) {
  for (auto& v : m_voices) {
    // Negative fade times count as 0.
    v->SetFadeOut(static_cast<uint32_t>(std::max(0, fadeOutMs)));
    v->Stop();
  }
  m_voices.clear();
  return S_OK;
}
