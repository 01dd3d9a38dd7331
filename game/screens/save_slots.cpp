/*
 * Builds the save and load page. AVGSaveList makes one AVGSaveDataItem per slot, gives each a file
 * path, and on a visible Update asks every unloaded slot to Refresh. Refresh stamps the file and
 * reads its header, thumbnail and info tree through the save screen host's player. It then hangs
 * number, thumbnail, date and title sprites on the slot, placed by named layers of the slot
 * picture. The record's loaded flag is the state shared between list and slot: it decides which
 * slots Update still reads. SaveConcealCg covers a CG thumbnail when the player's table names a
 * concealing picture.
 */
#include "game/screens/save_slots.h"

#include <map>

#include "engine/director/glib_sc_cdb_read.h"
#include "engine/display/glib_bg_info.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sprite/glib_sprite_parts.h"
#include "engine/sprite/glib_text_style.h"
#include "engine/storage/glib_cdb.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_bg_helpers.h"
#include "game/app/avg_styles.h"
#include "game/screens/save_screen_host.h"
#include "platform/file_times.h"

namespace {

constexpr const char* kSlotEmpty = "pic/parts/save/data_non.pgx";
constexpr const char* kSlotFilled = "pic/parts/save/data.pgx";
constexpr const char* kDigitsLoad = "pic/parts/save/dig_s.pgx";
constexpr const char* kDigitsSave = "pic/parts/save/dig_s_save.pgx";
// Shared by the empty look set at construction and the filled look set in Refresh, so both
// pictures map button states to parts the same way.
constexpr int kSlotPatterns[6] = {0, 1, 3, 3, -1, -1};
// "%-02d月%02d日%02d時%02d分"
constexpr const char* kDateFormat = "%-2d\x8C\x8E%02d\x93\xFA%02d\x8E\x9E%02d\x95\xAA";

// All zeros when there is no picture; a zero rect then fails the non-empty checks in Refresh, so
// no thumbnail is made.
RECT Layer(IGBg* picture, const char* name, int index) {
  RECT r{0, 0, 0, 0};
  if (picture != nullptr) GLibGetBgLayerRect(picture, name, index, &r);
  return r;
}

// Every slot text uses the default ruby style with the same two trailing arguments; only the main
// style id varies.
GLibTextStyle Style(const GUID& text) {
  GLibTextStyle s;
  s.Set(text, STYLEID_DefaultRuby, 0, 10);
  return s;
}

// Tolerates null, so DropShown can clear sprites that were never made.
void DetachJob(GLibJob* job) {
  if (job != nullptr && job->HasParent()) job->Detach();
}

}  // namespace

// Returns the picture itself unless the CG number is positive, the table gives a non-empty conceal
// entry and that picture loads. In that case the cover is alpha-blended at the origin over a fresh
// copy, so the saved thumbnail is left unchanged. A failed create or copy also falls back to the
// original picture.
ref_ptr<IGBg> SaveConcealCg(IGBg* picture, int cgNumber) {
  ref_ptr<IGBg> source(picture);
  if (picture == nullptr || cgNumber <= 0) return source;
  IGScPlayer* player = SaveScreenPlayer();
  char path[64];
  // For example, CG 12 reads the entry "cg/12/conceal".
  std::snprintf(path, sizeof path, "cg/%d/conceal", cgNumber);
  const char* conceal = GLibScReadString(player != nullptr ? player->GetTableCDB() : nullptr, path);
  // An empty text names no picture: nothing to draw.
  if (conceal[0] == '\0') return source;
  ref_ptr<IGBg> cover = GLibLoadBg((std::string("pic/") + conceal).c_str(), 5);
  if (!cover.IsValid()) return source;
  int w = 0, h = 0;
  picture->GetSize(&w, &h);
  ref_ptr<IGBg> copy = GLibCreateBg(w, h, picture->HasAlpha(), false);
  if (!copy.IsValid() || FAILED(copy->Copy(picture))) return source;
  copy->Blt(cover.Get(), 0, 0, 255, nullptr, nullptr, nullptr, GLIB_BLT_ALPHA);
  return copy;
}

// ---------------------------------------------------------------------------

PatternButtonEx::PatternButtonEx(IGBg* picture, int partIndex, const int patterns[6], bool noZoom, int type,
                                 bool activateOnRelease)
    : GLibBasicButton(new GLibSpritePatternEx(picture, partIndex, patterns, noZoom), type, activateOnRelease) {
  KeyNavigation nav;
  SetKeyNavigation(&nav);
}

PatternButtonEx::~PatternButtonEx() = default;

// No tip when the label is empty; the level argument is not used.
const std::string* PatternButtonEx::GetTipText(int) { return m_label.empty() ? nullptr : &m_label; }

HRESULT PatternButtonEx::SetTipText(const char* text) {
  m_label = text != nullptr ? text : "";
  return S_OK;
}

// ---------------------------------------------------------------------------

AVGSaveDataItem::AVGSaveDataItem(int saveFlag, int number)
    : PatternButtonEx(GLibLoadBg(kSlotEmpty, 5).Get(), saveFlag, kSlotPatterns, true, GLIB_BUTTON_ONESHOT, true),
      m_saveFlag(saveFlag) {
  // Only the number is set here; the path comes from SetPath, and the file state and sprites come
  // from Refresh.
  m_record.number = number;
}

AVGSaveDataItem::~AVGSaveDataItem() = default;

// The thumbnail's own visibility is set here and when it is made, so a hidden slot keeps its
// thumbnail hidden too.
void AVGSaveDataItem::SetVisible(bool visible) {
  PatternButtonEx::SetVisible(visible);
  if (m_thumbnail.IsValid()) m_thumbnail->SetVisible(visible);
}

// Always reports the input as handled, whatever the button did with it.
bool AVGSaveDataItem::HandleInput(uint32_t inputFlags, IGMouse* mouse, IGInput* keys) {
  PatternButtonEx::HandleInput(inputFlags, mouse, keys);
  return true;
}

// Takes down the shown sprites and the plain texts so Refresh can rebuild them; the record is left
// to the caller.
void AVGSaveDataItem::DropShown() {
  DetachJob(m_number.Get());
  DetachJob(m_thumbnail.Get());
  DetachJob(m_date.Get());
  DetachJob(m_title.Get());
  m_number.Reset();
  m_thumbnail.Reset();
  m_date.Reset();
  m_title.Reset();
  m_dateLine.clear();
  m_titleLine.clear();
  m_titleStyle = -1;
}

// Rebuilds the slot from its file and can be called again, since it drops the earlier sprites and
// record data first. An empty path counts as no file. A positive number gets digits. A file that
// exists switches the slot to the filled picture and reads the save info; otherwise the empty
// picture stays.
void AVGSaveDataItem::Refresh() {
  DropShown();
  m_record.info.Reset();
  m_record.thumbnail.Reset();
  // Zeroed first, so a missing file leaves zero ticks.
  m_record.lastWrite = SaveFileTime();
  const platform::FileStamp stamp =
      m_record.path.empty() ? platform::FileStamp() : platform::GetFileStamp(m_record.path.c_str());
  m_record.exists = stamp.exists;

  // Numbers of 0 or less show no digits, as for the slots filled from history.
  if (m_record.number > 0) {
    m_number = ref_ptr<NumberSprite>(
        new NumberSprite(new DigitFactory(), m_saveFlag != 0 ? kDigitsSave : kDigitsLoad, 0, 0));
    m_number->SetAlign(0);
    m_number->SetPitch(15, 0);
    m_number->SetDigitCount(2);
    m_number->SetValue(m_record.number, false);
    AddChild(m_number.Get(), 5);
  }

  IGBg* numberLayout = nullptr;
  ref_ptr<IGBg> filled;
  ref_ptr<IGBg> empty;
  if (m_record.exists) {
    filled = GLibLoadBg(kSlotFilled, 5);
    numberLayout = filled.Get();
    // Swaps the button's parts to the filled picture; when that picture fails to load, the empty
    // look from construction stays.
    if (filled.IsValid()) SetParts(new GLibSpritePatternEx(filled.Get(), m_saveFlag, kSlotPatterns, true));
    // Split into the record's low and high halves, so Ticks() rebuilds the same 64-bit value.
    const uint64_t ticks = static_cast<uint64_t>(stamp.lastWrite);
    m_record.lastWrite.low = static_cast<uint32_t>(ticks);
    m_record.lastWrite.high = static_cast<uint32_t>(ticks >> 32);

    SaveFileHeader header{};
    IGBg* thumb = nullptr;
    IGCDBNode* info = nullptr;
    IGScPlayer* player = SaveScreenPlayer();
    // Without a player the read counts as failed, and only the filled picture and the number
    // remain.
    const HRESULT hr =
        player != nullptr ? player->ReadSaveInfoFile(m_record.path.c_str(), &header, &thumb, &info) : E_FAIL;
    m_record.thumbnail = ref_ptr<IGBg>(thumb);
    m_record.info = ref_ptr<IGCDBNode>(info);
    if (thumb != nullptr) thumb->Release();
    if (info != nullptr) info->Release();
    // Date and title need a successful read with an info tree. The thumbnail also needs a
    // non-empty picture and a non-empty "%thumb" layer.
    if (SUCCEEDED(hr) && m_record.info.IsValid()) {
      int tw = 0, th = 0;
      if (m_record.thumbnail.IsValid()) m_record.thumbnail->GetSize(&tw, &th);
      const RECT thumbRect = Layer(filled.Get(), "%thumb", 0);
      if (tw > 0 && th > 0 && thumbRect.right > thumbRect.left && thumbRect.bottom > thumbRect.top) {
        // The CG number comes from the save's own info tree, so a concealed CG is covered before
        // it is shrunk.
        ref_ptr<IGBg> source =
            SaveConcealCg(m_record.thumbnail.Get(), GLibScReadLong(m_record.info.Get(), "page/plane/cg/no"));
        // Sized exactly to the layer: a 100x75 layer gives a 100x75 image, whatever the saved
        // thumbnail's size.
        ref_ptr<IGBg> small =
            GLibCreateBg(thumbRect.right - thumbRect.left, thumbRect.bottom - thumbRect.top, false, false);
        if (small.IsValid()) {
          SaveScreenShrink(source.Get(), small.Get());
          m_thumbnail = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
          m_thumbnail->SetImage(small.Get());
          m_thumbnail->SetPosition(thumbRect.left, thumbRect.top);
          // RefreshItem can run while the list is hidden, so the thumbnail copies the slot's
          // current state.
          m_thumbnail->SetVisible(IsVisible());
          AddChild(m_thumbnail.Get(), 5);
        }
      }

      // The file's last write in local time, formatted as month, day, hour and minute; the plain
      // line is also kept for GetDateLine.
      const platform::TimeFields t = platform::FileTimeToFields(platform::FileTimeToLocal(stamp.lastWrite));
      const RECT dateRect = Layer(filled.Get(), "%info", 0);
      m_date = ref_ptr<GLibTextSprite>(new GLibTextSprite());
      m_date->SetPosition(dateRect.left, dateRect.top);
      m_date->SetSize(dateRect.right - dateRect.left, dateRect.bottom - dateRect.top);
      const GLibTextStyle large = Style(STYLEID_Outline16);
      m_date->SetFont(&large);
      m_date->SetMargins(0, 0, 0, 0);
      m_date->StoreDefaultAttrib();
      AddChild(m_date.Get(), 5);
      char line[64];
      std::snprintf(line, sizeof line, kDateFormat, t.month, t.day, t.hour, t.minute);
      m_dateLine = line;
      m_date->AddTextF("%s", line);

      const RECT titleRect = Layer(filled.Get(), "%info", 1);
      m_titleLine = GLibScReadString(m_record.info.Get(), "game/chaptor/title");
      const size_t length = m_titleLine.size();
      // Byte length picks the style: up to 16 bytes large, 17 to 22 middle, longer small. For
      // example, a 20-byte title takes Outline12, moved 2 down.
      m_titleStyle = length <= 16 ? 0 : length <= 22 ? 1 : 2;
      const GUID* styles[] = {&STYLEID_Outline16, &STYLEID_Outline12, &STYLEID_Outline10};
      // Smaller fonts sit lower in the same rect by these offsets, indexed like the styles.
      const int drop[] = {0, 2, 6};
      m_title = ref_ptr<GLibTextSprite>(new GLibTextSprite());
      m_title->SetSize(titleRect.right - titleRect.left, titleRect.bottom - titleRect.top);
      m_title->SetPosition(titleRect.left, titleRect.top + drop[m_titleStyle]);
      const GLibTextStyle style = Style(*styles[m_titleStyle]);
      m_title->SetFont(&style);
      m_title->SetMargins(0, 0, 0, 0);
      m_title->StoreDefaultAttrib();
      AddChild(m_title.Get(), 5);
      m_title->AddTextF("%s", m_titleLine.c_str());
    }
  } else {
    empty = GLibLoadBg(kSlotEmpty, 5);
    numberLayout = empty.Get();
  }

  // Placed last because the filled and empty pictures each carry their own "%num" layer.
  if (m_number.IsValid()) {
    const RECT r = Layer(numberLayout, "%num", 0);
    m_number->SetSize(r.right - r.left, r.bottom - r.top);
    m_number->SetPositionF(static_cast<float>(r.left), static_cast<float>(r.top), 0.0f);
  }
  // Set even when the read failed, so the list's Update does not read this slot again.
  m_record.loaded = true;
}

// ---------------------------------------------------------------------------

AVGSaveList::AVGSaveList(int slotCount, int page, int saveFlag)
    : m_slots(static_cast<size_t>(slotCount > 0 ? slotCount : 0)), m_page(page), m_saveFlag(saveFlag) {}

AVGSaveList::~AVGSaveList() = default;

// Replaces slot i with a fresh item after detaching the old one, and places it by row-major cell.
// With 5 columns and 100x80 cells, slot 7 goes to (200, 80). Columns of 0 or less count as one.
// Each new slot starts hidden until the list's SetVisible shows it.
AVGSaveDataItem* AVGSaveList::MakeSlot(int i, int number, int columns, int cellWidth, int cellHeight) {
  if (m_slots[i].IsValid() && m_slots[i]->HasParent()) m_slots[i]->Detach();
  m_slots[i] = ref_ptr<AVGSaveDataItem>(new AVGSaveDataItem(m_saveFlag, number));
  AVGSaveDataItem* slot = m_slots[i].Get();
  const int c = columns > 0 ? columns : 1;
  slot->SetPosition(cellWidth * (i % c), cellHeight * (i / c), 0);
  slot->SetVisible(false);
  AddChild(slot, 0);
  return slot;
}

// Does nothing unless there is exactly one path per slot. Numbers run on from the page: page 2
// with 10 slots numbers them 21 to 30.
void AVGSaveList::SetItems(const std::vector<std::string>& paths, int columns, int, int cellWidth, int cellHeight) {
  if (paths.size() != m_slots.size()) return;
  const int count = static_cast<int>(m_slots.size());
  for (int i = 0; i < count; ++i) {
    MakeSlot(i, m_page * count + i + 1, columns, cellWidth, cellHeight)->SetPath(paths[i]);
  }
  // The next visible Update reads the new slots.
  m_scanned = false;
}

// Shows no numbers. Slots beyond the saves found keep an empty path, which Refresh treats as no
// file.
void AVGSaveList::SetItemsFromHistory(const char* headerTitle, int columns, int, int cellWidth, int cellHeight) {
  // Saves with the very same file time count as one: the later found wins.
  std::map<uint64_t, std::string> newest;
  if (IGScPlayer* player = SaveScreenPlayer()) {
    player->SetFindFilter(headerTitle);
    SaveFindData found{};
    while (player->FindNextSave(&found)) {
      // Terminates the name even when it fills the buffer.
      found.path[sizeof found.path - 1] = '\0';
      newest[(uint64_t(found.lastWriteHigh) << 32) | found.lastWriteLow] = found.path;
    }
    player->FindSaveClose();
  }
  // The map is ordered by file time, so walking it backwards gives slot 0 the newest save.
  auto next = newest.rbegin();
  for (int i = 0; i < static_cast<int>(m_slots.size()); ++i) {
    AVGSaveDataItem* slot = MakeSlot(i, 0, columns, cellWidth, cellHeight);
    if (next != newest.rend()) {
      slot->SetPath(next->second);
      ++next;
    }
  }
  m_scanned = false;
}

// Reads only while visible. One pass refreshes every unloaded slot at once; a pass that refreshed
// any leaves m_scanned false. The next Update then checks once more, finds nothing, and stops
// scanning until the items are set again.
void AVGSaveList::Update() {
  GLibSprite::Update();
  if (!IsVisible() || m_scanned) return;
  m_scanned = true;
  for (auto& slot : m_slots) {
    if (slot.IsValid() && !slot->GetRecord()->loaded) {
      slot->Refresh();
      m_scanned = false;
    }
  }
}

// Pushes the state to every slot, and each slot passes it on to its thumbnail.
void AVGSaveList::SetVisible(bool visible) {
  GLibSprite::SetVisible(visible);
  for (auto& slot : m_slots) {
    if (slot.IsValid()) slot->SetVisible(visible);
  }
}

// The first slot in order whose button is on; null when none is.
AVGSaveDataInfo* AVGSaveList::GetSelectedInfo() {
  for (auto& slot : m_slots) {
    if (slot.IsValid() && slot->IsOn()) return slot->GetRecord();
  }
  return nullptr;
}

// Rereads the first slot with this number; null when none has it. Slots filled from history all
// have number 0.
AVGSaveDataInfo* AVGSaveList::RefreshItem(int number) {
  for (auto& slot : m_slots) {
    if (slot.IsValid() && slot->GetRecord()->number == number) {
      slot->Refresh();
      return slot->GetRecord();
    }
  }
  return nullptr;
}
