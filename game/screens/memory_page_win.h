// A page of the memory screen (the CG list, the scene list): the open and
// close fades that both pages run, their completion number and plate, and
// the thumbnail buttons they lay out in a grid and load one a frame.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/ref_ptr.h"
#include "engine/director/glib_sc_window.h"
#include "engine/sprite/glib_ui_button.h"

class IGBg;
class GLibSpriteBg;
class IGScPlayer;
class NumberSprite;

// A thumbnail button: a frame picture whose pattern follows focus and the on
// flag, and the thumbnail inside the frame's "%thumb" rectangle.
class MemoryListItem : public GLibUIButton {
 public:
  MemoryListItem();
  ~MemoryListItem() override;

  void Update() override;
  // True when a picture was produced.
  virtual bool LoadThumbnail() = 0;
  bool IsLoaded() const { return m_loaded != 0; }
  GLibSpriteBg* GetPicture() { return m_picture.Get(); }
  GLibSpriteBg* GetFrame() { return m_frame.Get(); }

 protected:
  // Frame (key 0) and picture sprite (key 1); the item is as large as the
  // frame's first pattern.
  void InitFrame(IGBg* frame);
  // The picture sprite shows the CG's thumbnail when one can be made.
  bool ShowThumbnailOf(IGScPlayer* player, int32_t cg);

  ref_ptr<GLibSpriteBg> m_picture;
  ref_ptr<GLibSpriteBg> m_frame;
  uint8_t m_loaded = 0;
};

class MemoryPageWin : public GLibScWindow {
 public:
  MemoryPageWin();
  ~MemoryPageWin() override;
  NumberSprite* GetPercent() { return m_percent.Get(); }

 protected:
  enum class PageStep { None, Opened, Closed };
  // Runs the "open" (300 ms) and "close" (200 ms hold, 400 ms fade)
  // commands; tells when one has just ended, so the page can open or shut
  // its items.
  PageStep RunPageCommand(int32_t elapsed);
  // The completion number and its plate, placed by the layout picture.
  void MakeCompletion(IGBg* layout, uint32_t seen, uint32_t total);
  // Hangs the completion number (key 2), the plate (key 1) and the items (key 0).
  void HangParts(const std::vector<MemoryListItem*>& items);
  // No decoding while a transition runs, nor while the page is hidden. The
  // first item not yet loaded loads; with `untilPicture` the pass goes on to
  // the next one while none produces a picture.
  void LoadNext(const std::vector<MemoryListItem*>& items, bool untilPicture);

  ref_ptr<NumberSprite> m_percent;
  ref_ptr<GLibSpriteBg> m_plate;
  uint8_t m_loadingDone = 0;
};
