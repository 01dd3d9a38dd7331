// The voice of a message page: one or several files played together, each
// at the volume of the global voice setting, the page's adjustment and its
// speaker's own setting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"

class IGScPlayer;
class IGPcmStream;

// The text cut at every separator (double-byte characters kept whole); an
// empty text is one empty item, and empty items between separators count.
std::vector<std::string> GLibSplitString(const char* text, const char* separator);

class GLibScVoiceMng : public GLibObject {
 public:
  explicit GLibScVoiceMng(IGScPlayer* player);
  ~GLibScVoiceMng() override;
  GLibScVoiceMng(const GLibScVoiceMng&) = delete;
  GLibScVoiceMng& operator=(const GLibScVoiceMng&) = delete;

  // Stops what plays and loads the voices of the lists, not yet started.
  HRESULT Play(const char* voices, const char* speakers, int32_t volume);
  HRESULT PlayVoiceList();
  bool IsPlaying();
  HRESULT StopAll(int32_t fadeOutMs);

  // The volume of one voice: global setting g and speaker setting s are
  // steps from 0 (full) to -10; speaker false leaves s out.
  static int32_t VoiceVolume(int32_t pageVolume, int32_t global, bool hasSpeaker, int32_t speaker);

  size_t GetStreamCount() const { return m_voices.size(); }
  IGPcmStream* GetStream(size_t i) { return m_voices[i].Get(); }

 private:
  std::vector<ref_ptr<IGPcmStream>> m_voices;
  IGScPlayer* m_player;
};
