// The scene lists of the memory screen: a scene read in an earlier
// playthrough can be replayed; its item shows the picture of the scene's CG.
#pragma once

#include <cstdint>
#include <vector>

#include "game/screens/memory_page_win.h"
#include "engine/core/ref_ptr.h"
#include "engine/director/glib_sc_window.h"
#include "engine/sprite/glib_ui_button.h"

class IGScPlayer;
class GLibSpriteBg;
class NumberSprite;

struct MemoryEventEntry {
  int32_t event = 0;
  bool seen = false;
};

class MemoryEventItem : public GLibUIButton {
 public:
  MemoryEventItem();
  ~MemoryEventItem() override;

  void Init(const MemoryEventEntry* entry, IGScPlayer* player);
  void LoadThumbnail();
  void Update() override;

  const MemoryEventEntry* GetEntry() const { return m_entry; }
  bool IsSeen() const { return m_seen != 0; }
  bool IsLoaded() const { return m_loaded != 0; }
  GLibSpriteBg* GetPicture() { return m_picture.Get(); }

 private:
  const MemoryEventEntry* m_entry = nullptr;
  uint8_t m_seen = 0;
  uint8_t m_loaded = 0;
  ref_ptr<GLibSpriteBg> m_frame;
  ref_ptr<GLibSpriteBg> m_picture;
  IGScPlayer* m_player = nullptr;
};

class MemoryEventWin : public MemoryPageWin {
 public:
  MemoryEventWin();
  ~MemoryEventWin() override;

  void OnAttach() override;
  void OnDetach() override;
  void OnCommand(int32_t elapsed) override;

  void BuildList(const char* category, IGScPlayer* player);
  // The entry of the first item that is on.
  bool FindPressed(MemoryEventEntry* out);
  void ResetItems();

  const std::vector<MemoryEventEntry>& GetEntries() const { return m_entries; }
  const std::vector<ref_ptr<MemoryEventItem>>& GetItems() const { return m_items; }
  NumberSprite* GetPercent() { return m_percent.Get(); }

 private:
  ref_ptr<NumberSprite> m_percent;
  ref_ptr<GLibSpriteBg> m_plate;
  std::vector<MemoryEventEntry> m_entries;
  std::vector<ref_ptr<MemoryEventItem>> m_items;
  uint8_t m_loadingDone = 0;
};
