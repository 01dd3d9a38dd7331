// Small pieces the game's screens share: the parts a screen hangs under the
// root job (taken off again however the screen ends), the tick-based choice
// between the two system voices, and the pair of voice players.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/glib_wait_frame.h"
#include "engine/core/ref_ptr.h"

class GLibJob;
class GLibScVoiceMng;
class IGScPlayer;

class ScreenParts {
 public:
  ScreenParts() = default;
  ~ScreenParts();
  ScreenParts(const ScreenParts&) = delete;
  ScreenParts& operator=(const ScreenParts&) = delete;
  // Hangs the job under the root job with the key; kept until Clear.
  void Add(GLibJob* job, int32_t key);
  // Detaches and releases every part.
  void Clear();

 private:
  std::vector<ref_ptr<GLibJob>> m_parts;
};

// (tick / 57) mod 3 in unsigned arithmetic, from the millisecond clock.
uint32_t SystemVoiceChoice();

// The two voice players of the logo and the title. Choice 0 plays the
// first name, 1 the second, 2 both together each 800 lower.
class SystemVoices {
 public:
  explicit SystemVoices(IGScPlayer* player);
  ~SystemVoices();
  void Play(uint32_t choice, const char* first, const char* second);
  bool IsPlaying();

 private:
  std::unique_ptr<GLibScVoiceMng> m_first;
  std::unique_ptr<GLibScVoiceMng> m_second;
};

// The scenario player the game's screens read their tables and flags from
// (set by the application at start-up; tests set their own).
IGScPlayer* ScreenPlayer();
void SetScreenPlayer(IGScPlayer* player);
// The window's menu bar mode; nothing without a menu bar.
void SetScreenMenubarMode(int32_t mode);
