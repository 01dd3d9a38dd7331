/*
 * Builds the scene gallery pages: each event number of the category under the table's "event" node
 * becomes one MemoryEventEntry and one item button in the shared five-column grid. An event is
 * seen when it has a label and the global tree's "labels/<label>" long is nonzero. Items point
 * into m_entries, so it must not reallocate after BuildList. OnCommand runs the page fades and
 * loads one item's thumbnail a frame.
 */
#include "game/screens/memory_event.h"

#include <string>

#include "engine/core/glib_cdb.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_bg_info.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_tween.h"
#include "engine/surface/glib_bg.h"
#include "game/screens/memory_cg.h"

namespace {

std::string Format(const char* format, int32_t n) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, format, n);
  return buffer;
}

RECT LayerRect(IGBg* picture, const char* name) {
  RECT r{0, 0, 0, 0};
  if (picture != nullptr) GLibGetBgLayerRect(picture, name, 0, &r);
  return r;
}

}  // namespace

// ---- MemoryEventItem ---------------------------------------------------------------

MemoryEventItem::MemoryEventItem() : GLibUIButton(GLIB_BUTTON_PUSH, true) {}
MemoryEventItem::~MemoryEventItem() = default;

// A null entry counts as unseen. The frame is always the plain thumbnail frame; the picture sprite
// fills its "%thumb" rectangle and the item takes the frame sprite's size.
void MemoryEventItem::Init(const MemoryEventEntry* entry, IGScPlayer* player) {
  m_entry = entry;
  m_seen = entry != nullptr && entry->seen ? 1 : 0;
  m_player = player;
  ref_ptr<IGBg> frame = GLibLoadBg("pic/parts/memory/thumb.pgx", 5);
  m_frame = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  if (frame) m_frame->SetImage(frame.Get());
  AddChild(m_frame.Get(), 0);
  const RECT r = MemoryThumbRect(frame.Get());
  m_picture = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  m_picture->SetPosition(r.left, r.top, 0);
  m_picture->SetSize(r.right - r.left, r.bottom - r.top);
  AddChild(m_picture.Get(), 1);
  int w = 0, h = 0;
  m_frame->GetSize(&w, &h);
  SetSize(w, h);
}

// Unseen items drop their entry so FindPressed skips them, stay blocked and count as loaded. Seen
// ones look up "event/<n>" and use its "cg" long as the CG number; a missing node or a non-long
// value leaves the picture empty. m_loaded is set either way, so each item is tried once.
void MemoryEventItem::LoadThumbnail() {
  if (m_entry == nullptr || m_seen == 0) {
    m_entry = nullptr;
    SetInputBlocked(true);
    m_loaded = 1;
    return;
  }
  IGCDBNode* table = m_player != nullptr ? m_player->GetTableCDB() : nullptr;
  IGCDBNode* node = table != nullptr ? table->GetNode(Format("event/%d", m_entry->event).c_str()) : nullptr;
  if (node != nullptr) {
    IGCDBData* cg = node->GetData("cg");
    if (cg != nullptr && cg->GetType() == GLIB_CDB_LONG) {
      int w = 0, h = 0;
      m_picture->GetSize(&w, &h);
      const int32_t n = static_cast<IGCDBDataLong*>(cg)->GetValue();
      if (ref_ptr<IGBg> thumb = MemoryMakeThumbnail(m_player, n, w, h)) m_picture->SetImage(thumb.Get());
    }
  }
  m_loaded = 1;
}

void MemoryEventItem::Update() {
  GLibUIButton::Update();
  // Frame pattern: 0 plain, 1 on, 2 focused, 3 focused and on.
  if (m_frame) m_frame->SelectPattern((HasFocus() ? 2 : 0) + (IsOn() ? 1 : 0));
}

// ---- MemoryEventWin ----------------------------------------------------------------

MemoryEventWin::MemoryEventWin() = default;
MemoryEventWin::~MemoryEventWin() = default;

// Every attach and detach turns all items off, so an old press does not reach FindPressed.
void MemoryEventWin::OnAttach() {
  GLibScWindow::OnAttach();
  ResetItems();
}

void MemoryEventWin::OnDetach() {
  ResetItems();
  GLibScWindow::OnDetach();
}

void MemoryEventWin::ResetItems() {
  for (auto& item : m_items) item->SetOn(false);
}

void MemoryEventWin::BuildList(const char* category, IGScPlayer* player) {
  ref_ptr<IGBg> layout = GLibLoadBg("pic/parts/memory/memory.pgx", 5);
  ref_ptr<IGBg> frame = GLibLoadBg("pic/parts/memory/thumb.pgx", 5);
  IGCDBNode* table = player != nullptr ? player->GetTableCDB() : nullptr;
  IGCDBNode* global = player != nullptr ? player->GetGlobalCDB() : nullptr;
  uint32_t seenCount = 0;
  for (int32_t n : MemoryListNumbers(table, "event", category)) {
    // The label is read from "event/<n>/label"; an empty label or no global tree leaves the scene
    // unseen.
    const std::string label = MemoryReadString(table, Format("event/%d/label", n).c_str());
    MemoryEventEntry entry;
    entry.event = n;
    entry.seen = global != nullptr && !label.empty() &&
                 global->GetLong(("labels/" + label).c_str())->GetValue() != 0;
    if (entry.seen) ++seenCount;
    m_entries.push_back(entry);
  }
  const RECT percentRect = LayerRect(layout.Get(), "%percent");
  // The rate counts entries: 2 seen of 8 gives 25.
  m_percent = MemoryMakePercent(MemoryPercent(seenCount, static_cast<uint32_t>(m_entries.size())), percentRect);
  m_plate = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  if (ref_ptr<IGBg> plate = GLibLoadBg("pic/parts/memory/win_comp.pgx", 5)) m_plate->SetImage(plate.Get());
  const RECT compRect = LayerRect(layout.Get(), "%comp_win");
  m_plate->SetPosition(compRect.left, compRect.top, 0);

  const MemoryGrid grid = MemoryMakeGrid(layout.Get(), frame.Get());
  const GLibUISprite::KeyNavigation nav;
  for (size_t k = 0; k < m_entries.size(); ++k) {
    ref_ptr<MemoryEventItem> item(new MemoryEventItem());
    item->Init(&m_entries[k], player);
    item->SetKeyNavigation(&nav);
    grid.Place(item.Get(), k);
    // An unseen scene never takes input, also before its thumbnail pass.
    if (!m_entries[k].seen) item->SetInputBlocked(true);
    m_items.push_back(item);
  }
  AddChild(m_percent.Get(), 2);
  AddChild(m_plate.Get(), 1);
  for (auto& item : m_items) AddChild(item.Get(), 0);
}

// The entry is copied out; items cleared by LoadThumbnail are skipped.
bool MemoryEventWin::FindPressed(MemoryEventEntry* out) {
  for (auto& item : m_items) {
    if (item->IsOn() && item->GetEntry() != nullptr) {
      if (out != nullptr) *out = *item->GetEntry();
      return true;
    }
  }
  return false;
}

// When the open fade ends, only seen items take input again; when the close fade ends, all are
// turned off and blocked.
void MemoryEventWin::OnCommand(int32_t elapsed) {
  switch (RunPageCommand(elapsed)) {
    case PageStep::Opened:
      for (auto& item : m_items) {
        if (item->IsSeen()) item->SetInputBlocked(false);
      }
      break;
    case PageStep::Closed:
      for (auto& item : m_items) {
        item->SetOn(false);
        item->SetInputBlocked(true);
      }
      break;
    case PageStep::None:
      break;
  }
  IGSceneFader* fader = GLibScSceneFader();
  // Exactly one unloaded item loads a frame, unseen ones included; m_loadingDone stays set once
  // none is left, and the pass is skipped from then on.
  if ((fader == nullptr || !fader->IsRunning()) && m_loadingDone == 0 && IsVisible()) {
    m_loadingDone = 1;
    for (auto& item : m_items) {
      if (item->IsLoaded()) continue;
      m_loadingDone = 0;
      item->LoadThumbnail();
      break;
    }
  }
}
