/*
 * Builds the CG gallery pages. BuildList takes the category's numbers under the table's "cg" node
 * and cuts them into groups that share number / 10. It reads each CG's seen state from the global
 * tree and makes one thumbnail button per group in a five-column grid, plus the completion number.
 * Buttons keep pointers into m_groups, so that vector must not reallocate once they exist.
 * OnCommand then runs the page fades and decodes thumbnails lazily, at most one picture a frame.
 */
#include "game/screens/memory_cg.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_helpers.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_bg_info.h"
#include "engine/display/glib_bg_loader.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_tween.h"
#include "engine/storage/glib_stream_mng.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_bg_helpers.h"
#include "game/app/shrink_image.h"
#include "game/assets/game_assets.h"

namespace {

constexpr char kLayout[] = "pic/parts/memory/memory.pgx";
constexpr char kThumbFrame[] = "pic/parts/memory/thumb.pgx";
constexpr char kThumbFull[] = "pic/parts/memory/thumb_full.pgx";

std::string Format(const char* format, int32_t n) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, format, n);
  return buffer;
}

// False without a player or global tree; otherwise a CG counts as seen when the long at "/cg/<n>"
// is nonzero, so "/cg/12" decides CG 12.
bool Seen(IGScPlayer* player, int32_t cg) {
  IGCDBNode* global = player != nullptr ? player->GetGlobalCDB() : nullptr;
  return global != nullptr && global->GetLong(Format("/cg/%d", cg).c_str())->GetValue() != 0;
}

// Stays all zero without a picture, so anything placed by it lands at the origin with no size.
RECT LayerRect(IGBg* picture, const char* name) {
  RECT r{0, 0, 0, 0};
  if (picture != nullptr) GLibGetBgLayerRect(picture, name, 0, &r);
  return r;
}

SIZE PatternSize(IGBg* picture) {
  if (picture == nullptr) return SIZE{0, 0};
  GLibBgInfo info(picture);
  RECT r{0, 0, 0, 0};
  info.GetPatternRect(0, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace

// Each index has its own static two-character buffer holding the category letter and a terminator,
// so the returned pointer outlives the call and keys for different k do not overwrite each other;
// k past the table gives an empty string.
const char* MemoryCategoryKey(unsigned k) {
  static char keys[game_assets::kGalleryCategoryCount][2];
  if (k >= static_cast<unsigned>(game_assets::kGalleryCategoryCount)) return "";
  keys[k][0] = game_assets::kGalleryCategoryLetters[k];
  keys[k][1] = 0;
  return keys[k];
}

std::string MemoryReadString(IGCDBNode* node, const char* path) {
  IGCDBData* d = node != nullptr ? node->GetData(path) : nullptr;
  if (d == nullptr || d->GetType() != GLIB_CDB_STRING) return "";
  return static_cast<IGCDBDataString*>(d)->GetString();
}

// Walks the children with the BeginChild, NextChild, EndChild sequence; a child with no "type"
// joins every category, and names go through atoi. The sort matters because BuildList groups
// neighbouring numbers by tens.
std::vector<int32_t> MemoryListNumbers(IGCDBNode* table, const char* node, const char* category) {
  std::vector<int32_t> numbers;
  IGCDBNode* list = table != nullptr ? table->GetNode(node) : nullptr;
  if (list == nullptr) return numbers;
  GLibCDBIter* it = list->BeginChild();
  for (IGCDBNode* c = list->NextChild(it); c != nullptr; c = list->NextChild(it)) {
    const std::string type = MemoryReadString(c, "type");
    if (type.empty() || type == category) numbers.push_back(std::atoi(c->GetName()));
  }
  list->EndChild(it);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// Truncates toward zero: 7 seen of 9 gives 700 / 9 = 77; no entries give 0 instead of a division
// by zero.
int32_t MemoryPercent(uint32_t seen, uint32_t total) {
  return total == 0 ? 0 : static_cast<int32_t>(seen * 100u / total);
}

// ---- Completion number ------------------------------------------------------------

ref_ptr<NumberSprite> MemoryMakePercent(int32_t value, const RECT& rect) {
  ref_ptr<NumberSprite> number(new NumberSprite(new DigitFactory(), "pic/parts/memory/digit.pgx", 0, 0));
  number->SetAlign(0);
  number->SetPitch(20, 0);
  number->SetSize(rect.right - rect.left, rect.bottom - rect.top);
  number->SetValue(value, false);
  number->SetPositionF(static_cast<float>(rect.left), static_cast<float>(rect.top), 0.0f);
  return number;
}

// ---- Grid --------------------------------------------------------------------------

MemoryGrid MemoryMakeGrid(IGBg* layout, IGBg* frame) {
  // Five columns fill the "%list" width with four equal gaps: a 700-wide list and 120-wide cells
  // give gapX = (700 - 600) / 4 = 25, and rows are spaced the same way for five rows. Without a
  // layout or frame everything is zero and all cells stack at the origin.
  MemoryGrid g;
  const RECT list = LayerRect(layout, "%list");
  const SIZE cell = PatternSize(frame);
  g.left = list.left;
  g.top = list.top;
  g.cellW = cell.cx;
  g.cellH = cell.cy;
  g.gapX = ((list.right - list.left) - 5 * cell.cx) / 4;
  g.gapY = ((list.bottom - list.top) - 5 * cell.cy) / 4;
  return g;
}

// Cell k goes to column k % 5 and row k / 5: k = 7 lands at column 2, row 1, that is left + 2 *
// (cellW + gapX); rows past the fifth continue downward.
void MemoryGrid::Place(GLibSprite* cell, size_t k) const {
  const int32_t col = static_cast<int32_t>(k % 5);
  const int32_t row = static_cast<int32_t>(k / 5);
  cell->SetPosition(left + col * (cellW + gapX), top + row * (cellH + gapY), 0);
}

RECT MemoryThumbRect(IGBg* frame) { return LayerRect(frame, "%thumb"); }

// Empty without a player, table or "cg/<n>" node; a missing "filename" or "conceal" reads as empty
// text.
ref_ptr<IGBg> MemoryMakeThumbnail(IGScPlayer* player, int32_t cg, int32_t w, int32_t h) {
  IGCDBNode* table = player != nullptr ? player->GetTableCDB() : nullptr;
  IGCDBNode* node = table != nullptr ? table->GetNode(Format("cg/%d", cg).c_str()) : nullptr;
  if (node == nullptr) return ref_ptr<IGBg>();
  return MemoryMakeThumbnailOf(MemoryReadString(node, "filename").c_str(), MemoryReadString(node, "conceal").c_str(),
                               w, h);
}

ref_ptr<IGBg> MemoryMakeThumbnailOf(const char* filename, const char* conceal, int32_t w, int32_t h) {
  const std::string file = std::string("pic/") + filename;
  ref_ptr<IGBg> picture;
  ref_ptr<IGStream> stream = GLibOpenStream(file.c_str());
  if (!stream) stream = GLibOpenStream((file + ".jpg").c_str());
  if (stream) {
    ref_ptr<IGBgLoader> loader;
    if (SUCCEEDED(GLibCreateInstance(CLSID_GLibJPEGLoader, loader)) && loader) {
      loader->SetOption("<jgx force=jpeg>");
      IGBg* made = nullptr;
      // CanLoad gates Load; made is released right after being wrapped, so the code counts on
      // picture holding a reference of its own.
      if (SUCCEEDED(loader->CanLoad(stream.Get())) && SUCCEEDED(loader->Load(stream.Get(), &made, false))) {
        picture = ref_ptr<IGBg>(made);
        if (made != nullptr) made->Release();
      }
    }
  }
  // No stream, or a failed JPEG load, falls back to the picture manager with the plain name,
  // without ".jpg".
  if (!picture) picture = GLibLoadBg(file.c_str(), 5);
  if (!picture || w <= 0 || h <= 0) return ref_ptr<IGBg>();
  ref_ptr<IGBg> thumb = GLibCreateBg(w, h, false, false);
  if (!thumb) return ref_ptr<IGBg>();
  const SIZE size{w, h};
  ShrinkImage(picture.Get(), thumb.Get());
  // Only a named overlay that loads is drawn: a null source is fatal.
  if (conceal != nullptr && conceal[0] != 0) {
    if (ref_ptr<IGBg> overlay = GLibLoadBg((std::string("pic/") + conceal).c_str(), 5)) {
      thumb->Blt(overlay.Get(), 0, 0, 255, nullptr, &size, nullptr, 2);
    }
  }
  return thumb;
}

// ---- MemoryCgThumb -----------------------------------------------------------------

MemoryCgThumb::MemoryCgThumb() : GLibUIButton(GLIB_BUTTON_PUSH, true) {}
MemoryCgThumb::~MemoryCgThumb() = default;

// A group with nothing seen stays closed and input-blocked. Otherwise m_shownCg is the first seen
// CG in slot order, and the scan stops at the first 0 slot. For example, cg = {20, 21, 22} with
// seen = 0b110 gives m_shownCg 21 and not all seen. The full frame is used only when every filled
// slot was seen.
void MemoryCgThumb::Init(MemoryCgGroup* group, IGScPlayer* player) {
  m_group = group;
  m_player = player;
  bool allSeen = false;
  if (group->seen == 0) {
    m_open = 0;
    SetInputBlocked(true);
    m_shownCg = 0;
  } else {
    m_open = 1;
    allSeen = true;
    m_shownCg = 0;
    for (int i = 0; i < 10 && group->cg[i] != 0; ++i) {
      const bool seen = (group->seen >> i) & 1u;
      if (!seen) allSeen = false;
      if (seen && m_shownCg == 0) m_shownCg = group->cg[i];
    }
  }
  m_allSeen = allSeen ? 1 : 0;
  ref_ptr<IGBg> frame = GLibLoadBg(allSeen ? kThumbFull : kThumbFrame, 5);
  m_frame = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  if (frame) m_frame->SetImage(frame.Get());
  AddChild(m_frame.Get(), 0);
  const RECT r = MemoryThumbRect(frame.Get());
  m_picture = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  m_picture->SetPosition(r.left, r.top, 0);
  m_picture->SetSize(r.right - r.left, r.bottom - r.top);
  AddChild(m_picture.Get(), 1);
  const SIZE size = PatternSize(frame.Get());
  SetSize(size.cx, size.cy);
}

// Closed buttons drop their group so FindPressed never reports them, stay blocked, and count as
// loaded so the loading pass moves on; they return false.
bool MemoryCgThumb::LoadThumbnail() {
  if (m_shownCg == 0) {
    m_group = nullptr;
    SetInputBlocked(true);
    m_loaded = 1;
    return false;
  }
  int w = 0, h = 0;
  // The size is the "%thumb" rectangle set in Init; m_loaded is set even when no thumbnail could
  // be made, so each button is tried once.
  m_picture->GetSize(&w, &h);
  ref_ptr<IGBg> thumb = MemoryMakeThumbnail(m_player, m_shownCg, w, h);
  if (thumb) m_picture->SetImage(thumb.Get());
  m_loaded = 1;
  return thumb.IsValid();
}

void MemoryCgThumb::Update() {
  GLibUIButton::Update();
  if (m_frame) m_frame->SelectPattern((HasFocus() ? 2 : 0) + (IsOn() ? 1 : 0));
}

// ---- MemoryCgWin -------------------------------------------------------------------

MemoryCgWin::MemoryCgWin() = default;
MemoryCgWin::~MemoryCgWin() = default;

// Every attach and detach turns all thumbnails off, so a press left from an earlier visit does not
// reach FindPressed.
void MemoryCgWin::OnAttach() {
  GLibScWindow::OnAttach();
  ResetThumbs();
}

void MemoryCgWin::OnDetach() {
  ResetThumbs();
  GLibScWindow::OnDetach();
}

void MemoryCgWin::BuildList(const char* category, IGScPlayer* player) {
  ref_ptr<IGBg> layout = GLibLoadBg(kLayout, 5);
  ref_ptr<IGBg> frame = GLibLoadBg(kThumbFrame, 5);
  IGCDBNode* table = player != nullptr ? player->GetTableCDB() : nullptr;
  const std::vector<int32_t> numbers = MemoryListNumbers(table, "cg", category);
  uint32_t seenCount = 0;
  MemoryCgGroup group;
  int place = 0;
  for (size_t i = 0; i < numbers.size(); ++i) {
    const int32_t n = numbers[i];
    // A group holds ten places; more numbers of one tens would overflow it.
    if (place < 10) {
      // Numbers past the tenth of one tens are neither stored nor checked for seen.
      group.cg[place] = n;
      if (Seen(player, n)) {
        group.seen |= 1u << place;
        ++seenCount;
      }
      ++place;
    }
    // A group closes when the list ends or the next number lies in another tens: 10, 11, 15, 20
    // give {10, 11, 15} and {20}.
    const bool last = i + 1 == numbers.size();
    if (last || static_cast<uint32_t>(numbers[i + 1]) / 10u != static_cast<uint32_t>(n) / 10u) {
      m_groups.push_back(group);
      group = MemoryCgGroup();
      place = 0;
    }
  }
  const RECT percentRect = LayerRect(layout.Get(), "%percent");
  m_percent = MemoryMakePercent(MemoryPercent(seenCount, static_cast<uint32_t>(numbers.size())), percentRect);
  m_plate = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  if (ref_ptr<IGBg> plate = GLibLoadBg("pic/parts/memory/win_comp.pgx", 5)) m_plate->SetImage(plate.Get());
  const RECT compRect = LayerRect(layout.Get(), "%comp_win");
  m_plate->SetPosition(compRect.left, compRect.top, 0);

  const MemoryGrid grid = MemoryMakeGrid(layout.Get(), frame.Get());
  const GLibUISprite::KeyNavigation nav;
  for (size_t k = 0; k < m_groups.size(); ++k) {
    ref_ptr<MemoryCgThumb> thumb(new MemoryCgThumb());
    thumb->Init(&m_groups[k], player);
    thumb->SetKeyNavigation(&nav);
    grid.Place(thumb.Get(), k);
    m_thumbs.push_back(thumb);
  }
  AddChild(m_percent.Get(), 2);
  AddChild(m_plate.Get(), 1);
  for (auto& t : m_thumbs) AddChild(t.Get(), 0);
}

bool MemoryCgWin::FindPressed(MemoryCgGroup* out) {
  for (auto& t : m_thumbs) {
    if (t->IsOn() && t->GetGroup() != nullptr) {
      if (out != nullptr) *out = *t->GetGroup();
      return true;
    }
  }
  return false;
}

void MemoryCgWin::ResetThumbs() {
  for (auto& t : m_thumbs) t->SetOn(false);
}

// When the open fade ends, only thumbnails with a seen CG take input again; when the close fade
// ends, every one is turned off and blocked.
void MemoryCgWin::OnCommand(int32_t elapsed) {
  switch (RunPageCommand(elapsed)) {
    case PageStep::Opened:
      for (auto& t : m_thumbs) {
        if (t->IsOpen()) t->SetInputBlocked(false);
      }
      break;
    case PageStep::Closed:
      for (auto& t : m_thumbs) {
        t->SetOn(false);
        t->SetInputBlocked(true);
      }
      break;
    case PageStep::None:
      break;
  }
  // One picture decoded a frame, and none while a transition runs.
  IGSceneFader* fader = GLibScSceneFader();
  // m_loadingDone is set, then cleared while an unloaded button remains; the loop stops at the
  // first button that produced a picture, so closed buttons cost no frame. Once all are loaded it
  // stays set and the pass is skipped for good.
  if ((fader == nullptr || !fader->IsRunning()) && m_loadingDone == 0 && IsVisible()) {
    m_loadingDone = 1;
    for (auto& t : m_thumbs) {
      if (t->IsLoaded()) continue;
      m_loadingDone = 0;
      if (t->LoadThumbnail()) break;
    }
  }
}
