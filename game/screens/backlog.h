// The game's backlog: one earlier page at a time in a message window of the
// game's kind, its scene redrawn behind it and its voice played again.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "engine/core/glib_job.h"
#include "engine/core/ref_ptr.h"

class IGCDBNode;
class IGScPlayer;
class GLibScDirector;
class GLibScTextWindow;
class GLibScVoiceMng;

struct HistoryVoiceEntry {
  std::string voice;
  std::string speaker;
  int32_t volume = 0;
};

// Plays the pieces of a voice list one after the other.
class HistoryVoiceJob : public GLibJob {
 public:
  explicit HistoryVoiceJob(IGScPlayer* player);
  ~HistoryVoiceJob() override;
  void Update() override;
  void OnDetach() override;

  // Replaces the queue by the pieces of the "|"-separated list.
  void QueueVoices(const char* voices, const char* speaker, int32_t volume);
  void StopVoice();
  const std::deque<HistoryVoiceEntry>& GetQueue() const { return m_queue; }
  GLibScVoiceMng* GetVoiceMng() { return m_voice.get(); }

 private:
  std::deque<HistoryVoiceEntry> m_queue;
  std::unique_ptr<GLibScVoiceMng> m_voice;
};

class HistoyScreenJob : public GLibJob {
 public:
  // The window is the backlog's own message window (of the game's kind).
  HistoyScreenJob(IGScPlayer* player, IGCDBNode* history, GLibScTextWindow* window);
  ~HistoyScreenJob() override;
  void OnAttach() override;
  void Update() override;
  void OnDetach() override;

  IGCDBNode* GetCurrentPage();
  void ShowEntry(int32_t index);

  bool IsFinished() const { return m_finished != 0; }
  int32_t GetCurrentIndex() const { return m_current; }
  HistoryVoiceJob* GetVoiceJob() { return m_voiceJob.Get(); }
  GLibScTextWindow* GetWindow() { return m_window.Get(); }

 private:
  IGScPlayer* m_player;
  ref_ptr<IGCDBNode> m_history;
  int32_t m_max = 0;
  int32_t m_current = -1;
  int32_t m_count = 0;
  ref_ptr<GLibScTextWindow> m_window;
  uint8_t m_finished = 0;
  ref_ptr<IGCDBNode> m_input;
  ref_ptr<HistoryVoiceJob> m_voiceJob;
};

// The backlog run to its end over the director's scene; the director's
// history slot calls it with a new message window of the game's kind.
int32_t RunGameBacklog(GLibScDirector* director, IGCDBNode* history, GLibScTextWindow* window);
