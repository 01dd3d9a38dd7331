// The engine director's own backlog: the history as a vertical list of
// entries (name and text) that scrolls smoothly to the selected one, with a
// slider, buttons for older, newer, exit and voice, and the selected page's
// scene redrawn behind it when the settings ask for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_job.h"
#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_sprite_parts.h"

class IGCDBNode;
class IGScPlayer;
class GLibBasicSlider;
class GLibBasicButton;
class GLibSpriteBg;
class GLibTextSprite;
class GLibScVoiceMng;
class GLibScDirector;
class GLibSpriteEffector;

// What the engine's list and the game's one-page backlog do alike: reading
// the history tree and the settings, stepping by keys, and the way into and
// out of the backlog over a frozen scene.
// The entry "history/<index>" of a history tree; null when missing.
IGCDBNode* GLibScHistoryEntry(IGCDBNode* history, int32_t index);
// The setting at `key` of the player's config tree reads "enable".
bool GLibScConfigEnabled(IGScPlayer* player, const char* key);
// Any of `bits` of the key's state this frame.
bool GLibScKeyState(int32_t key, int32_t bits);
// The entries a key steps: 2 once it has been held above 1000 ms, else 1.
int32_t GLibScKeyStep(int32_t key);
// Shows or hides the director's text and menu windows.
void GLibScShowDirectorWindows(GLibScDirector* director, bool show);
// A cross fade of easing 4 run to its end.
void GLibScRunCrossFade(int32_t ms);
// Into the backlog: a frame, the scene captured, two frames, the director's
// windows hidden.
void GLibScHistoryEnter(GLibScDirector* director);
// The backlog's job lifted above the fader's capture (key 10001) with a
// freeze frame of the scene under it; the effector is returned frozen.
ref_ptr<GLibSpriteEffector> GLibScHistoryFreezeScene(GLibJob* root, GLibJob* job);
// Out of it: the freeze frame off, the job back at key 900, two frames, the
// scene captured, a frame, the job detached.
void GLibScHistoryLeave(GLibJob* root, GLibJob* job, GLibSpriteEffector* effector);

// The selection frame, rebuilt from its picture whenever its size changes.
class HistorySelectSpriteParts : public GLibSpriteParts {
 public:
  HistorySelectSpriteParts();
  ~HistorySelectSpriteParts() override;
  void Update() override;

 private:
  int32_t m_builtWidth = 0;
  int32_t m_builtHeight = 0;
  ref_ptr<GLibSpriteBg> m_image;
};

class HisotryTextJob : public GLibJob {
 public:
  struct Entry {
    int32_t index = -1;
    int32_t y = 0;
    int32_t height = 0;
    ref_ptr<GLibTextSprite> sprite;
    std::string name;
    std::string text;
    std::string voice;
    int32_t volume = 0;
    uint8_t loaded = 0;
  };

  HisotryTextJob(IGScPlayer* player, IGCDBNode* history);
  ~HisotryTextJob() override;

  void OnAttach() override;
  void Update() override;
  void OnDetach() override;
  virtual ref_ptr<GLibTextSprite> CreateEntrySprite(const Entry& entry);

  void LoadEntries();
  void UpdateVisibleEntries();

  // As a slider drag: the selection changes from the next frame.
  void Select(int32_t index) { m_selected = index; }
  bool IsFinished() const { return m_finished != 0; }
  int32_t GetSelected() const { return m_selected; }
  int32_t GetLoadedCount() const { return m_loadedCount; }
  int32_t GetEntryHeight() const { return m_entryHeight; }
  int32_t GetScrollPosition() const { return m_scrollPos; }
  int32_t GetScrollStart() const { return m_scrollStart; }
  int32_t GetScrollTarget() const { return m_scrollTarget; }
  // Time since the list came to rest (below 0 while it scrolls).
  int32_t GetSettleTime() { return m_scrollTimer.GetState() == 1 ? m_settleTimer.Get() : -1; }
  const std::vector<Entry>& GetEntries() const { return m_entries; }
  const RECT& GetListRect() const { return m_rect; }
  GLibBasicButton* GetButton(int i) { return m_buttons[i].Get(); }

 private:
  void PlaySelectedVoice();

  ref_ptr<GLibSpriteBg> m_base;
  ref_ptr<GLibBasicSlider> m_slider;
  ref_ptr<HistorySelectSpriteParts> m_selectFrame;
  // 0 the selection, then up, down, exit, play.
  ref_ptr<GLibBasicButton> m_buttons[5];
  ref_ptr<IGCDBNode> m_history;
  std::vector<Entry> m_entries;
  int32_t m_entryHeight = 0;
  uint8_t m_finished = 0;
  RECT m_rect{0, 0, 0, 0};
  int32_t m_selected = 0;
  int32_t m_handled = -1;
  GLibTimeCounter m_scrollTimer;
  GLibTimeCounter m_settleTimer;
  int32_t m_scrollStart = 0;
  int32_t m_scrollTarget = 0;
  int32_t m_scrollPos = 0;
  int32_t m_entryCount = 0;
  int32_t m_loadedCount = 0;
  ref_ptr<GLibScVoiceMng> m_voice;
  IGScPlayer* m_player;
};
