/*
 * Gives the gallery pages shared pieces. A thumbnail button base sizes itself from a frame picture
 * and fills its inner sprite with a CG thumbnail. A page window steps the "open" and "close" fade
 * commands, makes and hangs the completion number, plate and items, and loads item thumbnails one
 * pass a frame. RunPageCommand must be called every frame with the command's elapsed milliseconds
 * for a fade to progress and end.
 */
#include "game/screens/memory_page_win.h"

#include <string>

#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_bg_info.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_tween.h"
#include "engine/surface/glib_bg.h"
#include "game/screens/memory_cg.h"
#include "game/screens/number_sprite.h"

namespace {

RECT LayerRect(IGBg* picture, const char* name) {
  RECT r{0, 0, 0, 0};
  if (picture != nullptr) GLibGetBgLayerRect(picture, name, 0, &r);
  return r;
}

}  // namespace

// ---- MemoryListItem ------------------------------------------------------------------

MemoryListItem::MemoryListItem() : GLibUIButton(GLIB_BUTTON_PUSH, true) {}
MemoryListItem::~MemoryListItem() = default;

// A null frame leaves the picture rectangle and the item size at zero.
void MemoryListItem::InitFrame(IGBg* frame) {
  m_frame = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  if (frame != nullptr) m_frame->SetImage(frame);
  AddChild(m_frame.Get(), 0);
  const RECT r = MemoryThumbRect(frame);
  m_picture = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  m_picture->SetPosition(r.left, r.top, 0);
  m_picture->SetSize(r.right - r.left, r.bottom - r.top);
  AddChild(m_picture.Get(), 1);
  RECT cell{0, 0, 0, 0};
  if (frame != nullptr) GLibBgInfo(frame).GetPatternRect(0, &cell);
  SetSize(cell.right - cell.left, cell.bottom - cell.top);
}

// The picture keeps its previous image when no thumbnail is made; the size comes from the
// rectangle set by InitFrame.
bool MemoryListItem::ShowThumbnailOf(IGScPlayer* player, int32_t cg) {
  int w = 0, h = 0;
  m_picture->GetSize(&w, &h);
  ref_ptr<IGBg> thumb = MemoryMakeThumbnail(player, cg, w, h);
  if (thumb) m_picture->SetImage(thumb.Get());
  return thumb.IsValid();
}

void MemoryListItem::Update() {
  GLibUIButton::Update();
  if (m_frame) m_frame->SelectPattern((HasFocus() ? 2 : 0) + (IsOn() ? 1 : 0));
}

// ---- MemoryPageWin -------------------------------------------------------------------

MemoryPageWin::MemoryPageWin() = default;
MemoryPageWin::~MemoryPageWin() = default;

// With no command, input is unblocked, which is how a page takes input back on the frame after
// "open" resets. "open" tweens alpha from 0 to 255 over 300 ms and reports Opened once. "close"
// blocks input at once, holds full alpha until 200, then fades over 400: at elapsed 400 the tween
// is at 200 of 400, and at 600 Closed is reported. Any other command is dropped with input
// blocked.
MemoryPageWin::PageStep MemoryPageWin::RunPageCommand(int32_t elapsed) {
  const std::string command = GetCommand() != nullptr ? GetCommand() : "";
  if (command.empty()) {
    SetInputBlocked(false);
  } else if (command == "open") {
    if (elapsed < 300) {
      SetAlpha(GLibTween<uint8_t>(GLIB_TWEEN_QUAD_OUT, 300, elapsed, 0, 255));
    } else {
      SetAlpha(255);
      ResetCommand();
      return PageStep::Opened;
    }
  } else if (command == "close") {
    SetInputBlocked(true);
    if (elapsed >= 600) {
      SetAlpha(0);
      ResetCommand();
      return PageStep::Closed;
    }
    if (elapsed >= 200) SetAlpha(GLibTween<uint8_t>(GLIB_TWEEN_QUAD_OUT, 400, elapsed - 200, 255, 0));
  } else {
    SetInputBlocked(true);
    ResetCommand();
  }
  return PageStep::None;
}

void MemoryPageWin::MakeCompletion(IGBg* layout, uint32_t seen, uint32_t total) {
  m_percent = MemoryMakePercent(MemoryPercent(seen, total), LayerRect(layout, "%percent"));
  m_plate = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  if (ref_ptr<IGBg> plate = GLibLoadBg("pic/parts/memory/win_comp.pgx", 5)) m_plate->SetImage(plate.Get());
  const RECT compRect = LayerRect(layout, "%comp_win");
  m_plate->SetPosition(compRect.left, compRect.top, 0);
}

void MemoryPageWin::HangParts(const std::vector<MemoryListItem*>& items) {
  AddChild(m_percent.Get(), 2);
  AddChild(m_plate.Get(), 1);
  for (MemoryListItem* item : items) AddChild(item, 0);
}

// m_loadingDone is set, then cleared while an unloaded item remains. Without untilPicture exactly
// one item loads a frame; once all are loaded, the pass is skipped for good.
void MemoryPageWin::LoadNext(const std::vector<MemoryListItem*>& items, bool untilPicture) {
  IGSceneFader* fader = GLibScSceneFader();
  if ((fader != nullptr && fader->IsRunning()) || m_loadingDone != 0 || !IsVisible()) return;
  m_loadingDone = 1;
  for (MemoryListItem* item : items) {
    if (item->IsLoaded()) continue;
    m_loadingDone = 0;
    if (item->LoadThumbnail() || !untilPicture) break;
  }
}
