#include "game/screens/memory_event.h"

#include <string>

#include "engine/core/glib_cdb.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_bg_info.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/surface/glib_bg.h"
#include "game/screens/memory_cg.h"

namespace {

std::string Format(const char* format, int32_t n) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, format, n);
  return buffer;
}

}  // namespace

// ---- MemoryEventItem ---------------------------------------------------------------

MemoryEventItem::MemoryEventItem() = default;
MemoryEventItem::~MemoryEventItem() = default;

void MemoryEventItem::Init(const MemoryEventEntry* entry, IGScPlayer* player) {
  m_entry = entry;
  m_seen = entry != nullptr && entry->seen ? 1 : 0;
  m_player = player;
  ref_ptr<IGBg> frame = GLibLoadBg("pic/parts/memory/thumb.pgx", 5);
  InitFrame(frame.Get());
}

bool MemoryEventItem::LoadThumbnail() {
  m_loaded = 1;
  if (m_entry == nullptr || m_seen == 0) {
    m_entry = nullptr;
    SetInputBlocked(true);
    return false;
  }
  IGCDBNode* table = m_player != nullptr ? m_player->GetTableCDB() : nullptr;
  IGCDBNode* node = table != nullptr ? table->GetNode(Format("event/%d", m_entry->event).c_str()) : nullptr;
  IGCDBData* cg = node != nullptr ? node->GetData("cg") : nullptr;
  if (cg == nullptr || cg->GetType() != GLIB_CDB_LONG) return false;
  return ShowThumbnailOf(m_player, static_cast<IGCDBDataLong*>(cg)->GetValue());
}

// ---- MemoryEventWin ----------------------------------------------------------------

MemoryEventWin::MemoryEventWin() = default;
MemoryEventWin::~MemoryEventWin() = default;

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
    const std::string label = MemoryReadString(table, Format("event/%d/label", n).c_str());
    MemoryEventEntry entry;
    entry.event = n;
    entry.seen = global != nullptr && !label.empty() &&
                 global->GetLong(("labels/" + label).c_str())->GetValue() != 0;
    if (entry.seen) ++seenCount;
    m_entries.push_back(entry);
  }
  MakeCompletion(layout.Get(), seenCount, static_cast<uint32_t>(m_entries.size()));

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
  HangParts(Items());
}

std::vector<MemoryListItem*> MemoryEventWin::Items() const {
  std::vector<MemoryListItem*> items;
  for (const auto& item : m_items) items.push_back(item.Get());
  return items;
}

bool MemoryEventWin::FindPressed(MemoryEventEntry* out) {
  for (auto& item : m_items) {
    if (item->IsOn() && item->GetEntry() != nullptr) {
      if (out != nullptr) *out = *item->GetEntry();
      return true;
    }
  }
  return false;
}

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
  // Exactly one item a frame, whether it makes a picture or not.
  LoadNext(Items(), false);
}
