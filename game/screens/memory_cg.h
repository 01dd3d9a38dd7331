// The CG lists of the memory screen: CGs grouped by number / 10 (a picture
// and its variants), a thumbnail button per group that opens once a CG of
// it has been seen, and the list's completion rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/screens/memory_page_win.h"
#include "engine/core/ref_ptr.h"
#include "engine/director/glib_sc_window.h"
#include "engine/sprite/glib_ui_button.h"
#include "game/screens/number_sprite.h"

class IGBg;
class IGCDBNode;
class IGScPlayer;
class GLibSpriteBg;

// The category key of list k (pages k and k + 3).
const char* MemoryCategoryKey(unsigned k);
// The children of `table`'s node `node` ("cg" or "event") that belong to the
// category (their "type" is the key or empty), as numbers in ascending order.
std::vector<int32_t> MemoryListNumbers(IGCDBNode* table, const char* node, const char* category);
// A string of a tree without creating it; empty when missing.
std::string MemoryReadString(IGCDBNode* node, const char* path);
// seen x 100 / total in unsigned arithmetic; 0 without entries.
int32_t MemoryPercent(uint32_t seen, uint32_t total);

// The completion rate: a number of "digit.pgx" digits (cell size from the
// picture) right-aligned in `rect`, one digit every 20 pixels, placed at its
// top-left.
ref_ptr<NumberSprite> MemoryMakePercent(int32_t value, const RECT& rect);

struct MemoryCgGroup {
  int32_t cg[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  uint32_t seen = 0;  // bit i: cg[i] was seen
};

class MemoryCgThumb : public GLibUIButton {
 public:
  MemoryCgThumb();
  ~MemoryCgThumb() override;

  void Init(MemoryCgGroup* group, IGScPlayer* player);
  // True when a picture was produced.
  bool LoadThumbnail();
  void Update() override;

  MemoryCgGroup* GetGroup() { return m_group; }
  int32_t GetShownCg() const { return m_shownCg; }
  bool IsOpen() const { return m_open != 0; }
  bool IsLoaded() const { return m_loaded != 0; }
  bool IsAllSeen() const { return m_allSeen != 0; }
  GLibSpriteBg* GetPicture() { return m_picture.Get(); }
  GLibSpriteBg* GetFrame() { return m_frame.Get(); }

 private:
  int32_t m_shownCg = 0;
  ref_ptr<GLibSpriteBg> m_picture;
  ref_ptr<GLibSpriteBg> m_frame;
  MemoryCgGroup* m_group = nullptr;
  uint8_t m_open = 0;
  uint8_t m_loaded = 0;
  uint8_t m_allSeen = 0;
  IGScPlayer* m_player = nullptr;
};

// Lays out a five-column grid of cells in "%list" of the layout and hangs the
// completion number and plate; shared by the CG and scene lists.
struct MemoryGrid {
  int32_t left = 0, top = 0, cellW = 0, cellH = 0, gapX = 0, gapY = 0;
  void Place(GLibSprite* cell, size_t k) const;
};
MemoryGrid MemoryMakeGrid(IGBg* layout, IGBg* frame);

class MemoryCgWin : public MemoryPageWin {
 public:
  MemoryCgWin();
  ~MemoryCgWin() override;

  void OnAttach() override;
  void OnDetach() override;
  void OnCommand(int32_t elapsed) override;

  void BuildList(const char* category, IGScPlayer* player);
  // The group of the first thumbnail that is on.
  bool FindPressed(MemoryCgGroup* out);
  void ResetThumbs();

  const std::vector<MemoryCgGroup>& GetGroups() const { return m_groups; }
  const std::vector<ref_ptr<MemoryCgThumb>>& GetThumbs() const { return m_thumbs; }
  NumberSprite* GetPercent() { return m_percent.Get(); }

 private:
  ref_ptr<NumberSprite> m_percent;
  ref_ptr<GLibSpriteBg> m_plate;
  std::vector<MemoryCgGroup> m_groups;
  std::vector<ref_ptr<MemoryCgThumb>> m_thumbs;
  uint8_t m_loadingDone = 0;
};

// The thumbnail picture of a CG: the picture (JPEG first, then through the
// picture manager) shrunk into a w x h surface with the CG's concealment
// picture over it when it names one that loads. Empty without a picture.
ref_ptr<IGBg> MemoryMakeThumbnail(IGScPlayer* player, int32_t cg, int32_t w, int32_t h);
// The same from the CG's "filename" and "conceal" texts.
ref_ptr<IGBg> MemoryMakeThumbnailOf(const char* filename, const char* conceal, int32_t w, int32_t h);
// The frame's "%thumb" rectangle (empty when missing).
RECT MemoryThumbRect(IGBg* frame);
