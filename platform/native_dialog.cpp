/*
 * Keeps dialogs, their items and property sheets in process-wide tables keyed by handles from one
 * counter, and forwards each change to the installed DialogDriver, or to the headless one when
 * none is set. Item handles map back to their dialog and index, so every item call first finds the
 * record and checks its kind. Events reach a dialog's handler through Send, which logs them.
 * Because handlers may destroy dialogs or sheets, callers look them up again after each send. The
 * User* functions act as a user would and emit the matching command or scroll events, and the
 * headless driver replays one queued action per Pump against the frontmost dialog.
 */
#include "platform/native_dialog.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <set>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/folders.h"
#include "platform/open_uri.h"

namespace platform {
namespace {

// The live state of one control: min, max, line, page, pos and ticks are used only for track bars,
// entries and sel for combos, text and readOnly for edits, and checked for check boxes and radios.
struct Item {
  HWND handle = 0;
  DialogItemDesc desc;
  bool enabled = true;
  bool checked = false;
  bool readOnly = false;
  int32_t min = 0, max = 100, line = 1, page = 1, pos = 0;
  std::vector<int32_t> ticks;
  std::vector<std::string> entries;
  int32_t sel = -1;
  std::string text;
};

// A standalone dialog has sheet 0 and pageIndex -1; a page of a property sheet carries its sheet's
// handle and its index in that sheet.
struct Dialog {
  HWND handle = 0;
  HWND owner = 0;
  HWND sheet = 0;
  int32_t pageIndex = -1;
  std::string title;
  std::vector<Item> items;
  DialogHandler handler;
  HWND focus = 0;
};

// pageDialogs has one slot per page, 0 until that page is first shown; open turns false when the
// sheet closes, while the record stays until DestroyPropertySheet.
struct Sheet {
  HWND handle = 0;
  HWND owner = 0;
  std::string caption;
  std::vector<DialogDesc> pages;
  std::vector<DialogHandler> handlers;
  std::vector<HWND> pageDialogs;
  int32_t current = 0;
  bool applyOn = false;
  bool open = true;
};

// The maps are ordered by handle and handles only grow, so reverse iteration visits the newest
// first, which ScriptTarget relies on.
struct State {
  std::map<HWND, std::unique_ptr<Dialog>> dialogs;
  std::map<HWND, std::unique_ptr<Sheet>> sheets;
  std::map<HWND, std::pair<HWND, size_t>> items;  // item handle -> (dialog, index)
  std::set<HWND> disabledWindows;
  std::set<HWND> imeOpen;
  HWND next = 0x40000000u;  // apart from the window ids
  std::vector<std::string> log;
};

State& S() {
  static State s;
  return s;
}

// Dialogs, sheets and items all draw from this one counter, so no two of them share a handle.
HWND NewHandle() { return S().next++; }

void Log(std::string line) { S().log.push_back(std::move(line)); }

Dialog* FindDialog(HWND dialog) {
  auto it = S().dialogs.find(dialog);
  return it == S().dialogs.end() ? nullptr : it->second.get();
}

Sheet* FindSheet(HWND sheet) {
  auto it = S().sheets.find(sheet);
  return it == S().sheets.end() ? nullptr : it->second.get();
}

// Null when the item's dialog is gone or the stored index is out of range; owner is written only
// on success.
Item* FindItem(HWND item, Dialog** owner = nullptr) {
  auto it = S().items.find(item);
  if (it == S().items.end()) return nullptr;
  Dialog* d = FindDialog(it->second.first);
  if (d == nullptr || it->second.second >= d->items.size()) return nullptr;
  if (owner != nullptr) *owner = d;
  return &d->items[it->second.second];
}

// Null for an item of another kind, so the kind-specific calls below fail on the wrong control.
Item* FindItemOfKind(HWND item, DialogItemKind kind, Dialog** owner = nullptr) {
  Item* i = FindItem(item, owner);
  return i != nullptr && i->desc.kind == kind ? i : nullptr;
}

const char* KindName(DialogEventKind k) {
  switch (k) {
    case DialogEventKind::Init: return "init";
    case DialogEventKind::Command: return "command";
    case DialogEventKind::Scroll: return "scroll";
    case DialogEventKind::Apply: return "apply";
    case DialogEventKind::QueryCancel: return "querycancel";
    case DialogEventKind::Close: return "close";
  }
  return "?";
}

// The handler may destroy its own dialog: nothing of it is used afterwards.
bool Send(HWND dialog, const DialogEvent& ev) {
  Dialog* d = FindDialog(dialog);
  // An unknown dialog gives false, which Apply and QueryCancel callers treat as a refusal.
  if (d == nullptr) return false;
  Log(std::string("event ") + KindName(ev.kind) + " page=" + std::to_string(d->pageIndex) +
      " item=" + std::to_string(ev.item) + " code=" + std::to_string(ev.code));
  // The handler is copied out before the call so that it stays alive if it destroys its own
  // dialog, and the std::function stored there with it.
  DialogHandler handler = d->handler;
  // A dialog without a handler accepts every event, so Apply and QueryCancel succeed for it.
  return handler ? handler(dialog, ev) : true;
}

void Refresh(Dialog* d, HWND item) { GetDialogDriver()->Refresh(d->handle, item); }

// Registers each item with its dialog handle and vector index before the dialog enters the table,
// then tells the driver; it sends no Init, which each caller does itself.
HWND MakeDialog(HWND owner, const DialogDesc& desc, DialogHandler handler, HWND sheet, int32_t pageIndex) {
  auto d = std::make_unique<Dialog>();
  d->handle = NewHandle();
  d->owner = owner;
  d->sheet = sheet;
  d->pageIndex = pageIndex;
  d->title = desc.title;
  d->handler = std::move(handler);
  for (const DialogItemDesc& id : desc.items) {
    Item it;
    it.handle = NewHandle();
    it.desc = id;
    S().items[it.handle] = {d->handle, d->items.size()};
    d->items.push_back(std::move(it));
  }
  HWND h = d->handle;
  S().dialogs[h] = std::move(d);
  GetDialogDriver()->Create(h, owner, desc, sheet);
  return h;
}

void DropDialog(HWND dialog) {
  auto it = S().dialogs.find(dialog);
  if (it == S().dialogs.end()) return;
  // The driver is told while the record still exists; the item handles are removed next, so
  // FindItem no longer reaches this dialog.
  GetDialogDriver()->Destroy(dialog);
  for (const Item& i : it->second->items) S().items.erase(i.handle);
  S().dialogs.erase(it);
}

// A page's dialog is created only on its first showing and gets Init then; later showings reuse
// it. The sheet is looked up again after Init because the page's handler may destroy it.
bool ShowPage(Sheet* s, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= s->pages.size()) return false;
  s->current = index;
  HWND sheet = s->handle;
  if (s->pageDialogs[index] == 0) {
    HWND page = MakeDialog(s->owner, s->pages[index], s->handlers[index], sheet, index);
    s->pageDialogs[index] = page;
    Send(page, {DialogEventKind::Init});
    s = FindSheet(sheet);
    if (s == nullptr) return false;
  }
  GetDialogDriver()->SheetRefresh(sheet);
  return true;
}

// Applies every shown page in order; the first refusal shows its page.
bool ApplyPages(HWND sheet) {
  Sheet* s = FindSheet(sheet);
  if (s == nullptr || !s->open) return false;
  // A copy of the slots, since an Apply handler may destroy the sheet or its pages; pages never
  // shown (slot 0) are skipped.
  std::vector<HWND> pages = s->pageDialogs;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i] == 0) continue;
    if (!Send(pages[i], {DialogEventKind::Apply})) {
      // On a refusal the refusing page is brought forward if the sheet still exists, and applyOn
      // stays set.
      if ((s = FindSheet(sheet)) != nullptr) ShowPage(s, static_cast<int32_t>(i));
      return false;
    }
  }
  if ((s = FindSheet(sheet)) == nullptr) return false;
  // Only a full pass clears applyOn, which keeps Apply disabled until SheetPageChanged.
  s->applyOn = false;
  GetDialogDriver()->SheetRefresh(sheet);
  return true;
}

// Closing only marks the sheet; its pages and record remain until DestroyPropertySheet.
void CloseSheet(HWND sheet) {
  Sheet* s = FindSheet(sheet);
  if (s == nullptr) return;
  s->open = false;
  GetDialogDriver()->SheetRefresh(sheet);
}

// ---- the headless driver ---------------------------------------------------

struct Headless {
  // Scripted steps, run one per Pump.
  std::deque<HeadlessDialogAction> actions;
  // The script for the next BrowseForFolder, used up by that call, together with folderOk;
  // folderOkStates and folderStart record what the call saw.
  std::vector<std::string> folderSelections;
  bool folderOk = false;
  std::vector<bool> folderOkStates;
  std::string folderStart;
};

Headless& H() {
  static Headless h;
  return h;
}

// The dialog the user is looking at: an open sheet's page, else the newest dialog.
HWND ScriptTarget(HWND* sheetOut) {
  *sheetOut = 0;
  // Open sheets come first, newest first, and the target is the dialog of their current page.
  for (auto it = S().sheets.rbegin(); it != S().sheets.rend(); ++it) {
    if (it->second->open) {
      *sheetOut = it->first;
      return it->second->pageDialogs[it->second->current];
    }
  }
  // Only standalone dialogs count here, so pages of a closed sheet are never a target.
  for (auto it = S().dialogs.rbegin(); it != S().dialogs.rend(); ++it)
    if (it->second->sheet == 0) return it->first;
  return 0;
}

// The target is resolved afresh for each action, so it runs on whatever dialog is frontmost at
// that Pump; an unknown item id gives item 0, which every User* call refuses. Each outcome is
// logged as done or refused.
void RunAction(const HeadlessDialogAction& a) {
  HWND sheet = 0;
  HWND dialog = ScriptTarget(&sheet);
  HWND item = dialog != 0 ? GetDialogItem(dialog, a.item) : 0;
  bool ok = false;
  switch (a.kind) {
    case HeadlessDialogAction::Click: ok = UserClick(item); break;
    case HeadlessDialogAction::SelectCombo: ok = UserSelectCombo(item, a.value); break;
    case HeadlessDialogAction::Type: ok = UserTypeText(item, a.text); break;
    case HeadlessDialogAction::TrackMove: ok = UserTrackMove(item, a.value, TB_THUMBTRACK); break;
    case HeadlessDialogAction::TrackRelease: ok = UserTrackRelease(item); break;
    case HeadlessDialogAction::TrackKey: {
      Item* it = FindItemOfKind(item, DialogItemKind::TrackBar);
      ok = it != nullptr && it->enabled;
      int32_t steps = a.value < 0 ? -a.value : a.value;
      for (int32_t i = 0; ok && i < steps; ++i) {
        it = FindItemOfKind(item, DialogItemKind::TrackBar);
        if (it == nullptr) break;
        int32_t to = it->pos + (a.value < 0 ? -it->line : it->line);
        UserTrackMove(item, to, a.value < 0 ? TB_LINEUP : TB_LINEDOWN);
      }
      if (ok) UserTrackRelease(item);
      break;
    }
    case HeadlessDialogAction::SheetOk: ok = UserSheetOk(sheet); break;
    case HeadlessDialogAction::SheetApply: ok = UserSheetApply(sheet); break;
    case HeadlessDialogAction::SheetCancel: ok = UserSheetCancel(sheet); break;
    case HeadlessDialogAction::SheetPage: ok = UserSheetShowPage(sheet, a.value); break;
    case HeadlessDialogAction::DialogClose: ok = UserDialogClose(dialog); break;
    case HeadlessDialogAction::DialogReturn: ok = UserDialogReturn(dialog); break;
    case HeadlessDialogAction::DialogEscape: ok = UserDialogEscape(dialog); break;
  }
  Log("action " + std::to_string(a.kind) + " item=" + std::to_string(a.item) + " value=" +
      std::to_string(a.value) + (ok ? " done" : " refused"));
}

class HeadlessDialogDriver final : public DialogDriver {
 public:
  // Every hook except BrowseForFolder and Pump does nothing here; all state lives in the tables
  // above.
  void Create(HWND, HWND, const DialogDesc&, HWND) override {}
  void Ready(HWND) override {}
  void Destroy(HWND) override {}
  void Refresh(HWND, HWND) override {}
  void CreateSheet(HWND, HWND, const char*, const std::vector<DialogDesc>&) override {}
  void DestroySheet(HWND) override {}
  void SheetRefresh(HWND) override {}
  // Replays the scripted selections in order, running the validator on each one as the OK button's
  // state. The last selection is returned only when the script said OK, there was at least one
  // selection, and the validator accepted the last one. For example selections {a, b} with b
  // rejected record states {true, false} and give no result.
  std::optional<std::string> BrowseForFolder(HWND, const char* title, const FolderValidator& v,
                                             const std::string& start) override {
    Log(std::string("browse ") + (title != nullptr ? title : ""));
    H().folderStart = start;
    H().folderOkStates.clear();
    bool okOn = true;
    std::string last;
    for (const std::string& sel : H().folderSelections) {
      okOn = v ? v(sel) : true;
      H().folderOkStates.push_back(okOn);
      last = sel;
    }
    bool chose = H().folderOk && okOn && !H().folderSelections.empty();
    H().folderSelections.clear();
    if (!chose) return std::nullopt;
    return last;
  }
  void SetFocus(HWND, HWND) override {}
  void SetWindowEnabled(HWND, bool) override {}
  void SetInputMethod(HWND, bool) override {}
  // At most one queued action runs per call, so a test pumps once for each step.
  void Pump() override {
    if (H().actions.empty()) return;
    HeadlessDialogAction a = H().actions.front();
    H().actions.pop_front();
    RunAction(a);
  }
};

HeadlessDialogDriver& HeadlessDriver() {
  static HeadlessDialogDriver d;
  return d;
}

// Null means the headless driver; GetDialogDriver resolves that on every call.
DialogDriver*& CurrentDriver() {
  static DialogDriver* d = nullptr;
  return d;
}

}  // namespace

void SetDialogDriver(DialogDriver* driver) { CurrentDriver() = driver; }
DialogDriver* GetDialogDriver() {
  DialogDriver* d = CurrentDriver();
  return d != nullptr ? d : &HeadlessDriver();
}

// ---- dialogs and items -------------------------------------------------------

HWND CreateDialog(HWND owner, const DialogDesc& desc, DialogHandler handler) {
  // Init is sent before the driver hears the dialog is ready; a handler that destroys the dialog
  // during Init makes this return 0.
  HWND h = MakeDialog(owner, desc, std::move(handler), 0, -1);
  Send(h, {DialogEventKind::Init});
  if (!IsDialog(h)) return 0;
  GetDialogDriver()->Ready(h);
  return h;
}

bool DestroyDialog(HWND dialog) {
  Dialog* d = FindDialog(dialog);
  // Pages belong to their sheet and go only with DestroyPropertySheet.
  if (d == nullptr || d->sheet != 0) return false;
  DropDialog(dialog);
  return true;
}

bool IsDialog(HWND dialog) { return FindDialog(dialog) != nullptr; }

HWND GetDialogSheet(HWND dialog, int32_t* pageIndex) {
  Dialog* d = FindDialog(dialog);
  if (pageIndex != nullptr) *pageIndex = d != nullptr ? d->pageIndex : -1;
  return d != nullptr ? d->sheet : 0;
}

std::string GetDialogTitle(HWND dialog) {
  Dialog* d = FindDialog(dialog);
  return d != nullptr ? d->title : std::string();
}

bool SetDialogTitle(HWND dialog, const char* title) {
  Dialog* d = FindDialog(dialog);
  if (d == nullptr) return false;
  d->title = title != nullptr ? title : "";
  Refresh(d, 0);
  return true;
}

HWND GetDialogItem(HWND dialog, int32_t id) {
  Dialog* d = FindDialog(dialog);
  // Id 0 never matches, and the first item with the id wins.
  if (d == nullptr || id == 0) return 0;
  for (const Item& i : d->items)
    if (i.desc.id == id) return i.handle;
  return 0;
}

int32_t GetDialogItemId(HWND item) {
  Item* i = FindItem(item);
  return i != nullptr ? i->desc.id : 0;
}

bool EnableDialogItem(HWND item, bool on) {
  Dialog* d = nullptr;
  Item* i = FindItem(item, &d);
  if (i == nullptr) return false;
  bool was = i->enabled;
  i->enabled = on;
  Refresh(d, item);
  // Returns the previous enabled state rather than success; an unknown item also gives false.
  return was;
}

bool IsDialogItemEnabled(HWND item) {
  Item* i = FindItem(item);
  return i != nullptr && i->enabled;
}

bool SetCheck(HWND item, bool on) {
  Dialog* d = nullptr;
  Item* i = FindItem(item, &d);
  if (i == nullptr || (i->desc.kind != DialogItemKind::CheckBox && i->desc.kind != DialogItemKind::Radio))
    return false;
  i->checked = on;
  // Checking a radio unchecks every other checked radio of the same group in this dialog;
  // unchecking touches no other item.
  if (on && i->desc.kind == DialogItemKind::Radio) {
    for (Item& o : d->items) {
      if (&o != i && o.desc.kind == DialogItemKind::Radio && o.desc.group == i->desc.group && o.checked) {
        o.checked = false;
        Refresh(d, o.handle);
      }
    }
  }
  Refresh(d, item);
  return true;
}

bool GetCheck(HWND item) {
  Item* i = FindItem(item);
  return i != nullptr && i->checked;
}

bool TrackSetRange(HWND item, int32_t min, int32_t max) {
  Dialog* d = nullptr;
  Item* i = FindItemOfKind(item, DialogItemKind::TrackBar, &d);
  if (i == nullptr) return false;
  i->min = min;
  // A max below min is raised to min, and the position is pulled into the new range. For example
  // range (10, 5) becomes 10..10 and pos 0 becomes 10.
  i->max = std::max(min, max);
  i->pos = std::clamp(i->pos, i->min, i->max);
  Refresh(d, item);
  return true;
}

bool TrackSetSteps(HWND item, int32_t line, int32_t page) {
  Item* i = FindItemOfKind(item, DialogItemKind::TrackBar);
  if (i == nullptr) return false;
  // Both steps are at least 1, and no redraw follows since steps are not shown.
  i->line = std::max(1, line);
  i->page = std::max(1, page);
  return true;
}

bool TrackSetPos(HWND item, int32_t pos) {
  Dialog* d = nullptr;
  Item* i = FindItemOfKind(item, DialogItemKind::TrackBar, &d);
  if (i == nullptr) return false;
  i->pos = std::clamp(pos, i->min, i->max);
  Refresh(d, item);
  return true;
}

int32_t TrackGetPos(HWND item) {
  Item* i = FindItemOfKind(item, DialogItemKind::TrackBar);
  return i != nullptr ? i->pos : -1;
}

bool TrackGetRange(HWND item, int32_t* min, int32_t* max) {
  Item* i = FindItemOfKind(item, DialogItemKind::TrackBar);
  if (i == nullptr) return false;
  *min = i->min;
  *max = i->max;
  return true;
}

std::vector<int32_t> TrackGetTicks(HWND item) {
  Item* i = FindItemOfKind(item, DialogItemKind::TrackBar);
  return i != nullptr ? i->ticks : std::vector<int32_t>();
}

bool TrackAddTick(HWND item, int32_t pos) {
  Dialog* d = nullptr;
  Item* i = FindItemOfKind(item, DialogItemKind::TrackBar, &d);
  if (i == nullptr) return false;
  // Ticks are kept as added: unsorted, unclamped, duplicates allowed.
  i->ticks.push_back(pos);
  Refresh(d, item);
  return true;
}

int32_t ComboInsert(HWND item, int32_t index, const char* text) {
  Dialog* d = nullptr;
  Item* i = FindItemOfKind(item, DialogItemKind::Combo, &d);
  if (i == nullptr) return -1;
  int32_t count = static_cast<int32_t>(i->entries.size());
  // An index outside 0..count appends, and a selection at or after the insert point shifts so it
  // stays on the same entry. For example with sel 2, inserting at 1 makes sel 3.
  if (index < 0 || index > count) index = count;
  i->entries.insert(i->entries.begin() + index, text != nullptr ? text : "");
  if (i->sel >= index) ++i->sel;
  Refresh(d, item);
  return index;
}

int32_t ComboGetCount(HWND item) {
  Item* i = FindItemOfKind(item, DialogItemKind::Combo);
  return i != nullptr ? static_cast<int32_t>(i->entries.size()) : 0;
}

int32_t ComboGetCurSel(HWND item) {
  Item* i = FindItemOfKind(item, DialogItemKind::Combo);
  return i != nullptr ? i->sel : -1;
}

int32_t ComboSetCurSel(HWND item, int32_t index) {
  Dialog* d = nullptr;
  Item* i = FindItemOfKind(item, DialogItemKind::Combo, &d);
  if (i == nullptr) return -1;
  // An out-of-range index, -1 included, clears the selection, and the call then returns -1.
  i->sel = index >= 0 && index < static_cast<int32_t>(i->entries.size()) ? index : -1;
  Refresh(d, item);
  return i->sel;
}

bool ComboGetText(HWND item, int32_t index, std::string* out) {
  Item* i = FindItemOfKind(item, DialogItemKind::Combo);
  if (i == nullptr || index < 0 || index >= static_cast<int32_t>(i->entries.size())) return false;
  *out = i->entries[index];
  return true;
}

bool EditSetText(HWND item, const char* text) {
  Dialog* d = nullptr;
  Item* i = FindItemOfKind(item, DialogItemKind::Edit, &d);
  if (i == nullptr) return false;
  i->text = text != nullptr ? text : "";
  Refresh(d, item);
  return true;
}

bool EditGetText(HWND item, std::string* out) {
  Item* i = FindItemOfKind(item, DialogItemKind::Edit);
  if (i == nullptr) {
    out->clear();
    return false;
  }
  *out = i->text;
  return true;
}

bool EditSetReadOnly(HWND item, bool on) {
  Dialog* d = nullptr;
  Item* i = FindItemOfKind(item, DialogItemKind::Edit, &d);
  if (i == nullptr) return false;
  i->readOnly = on;
  Refresh(d, item);
  return true;
}

bool EditIsReadOnly(HWND item) {
  Item* i = FindItemOfKind(item, DialogItemKind::Edit);
  return i != nullptr && i->readOnly;
}

bool SetDialogFocus(HWND item) {
  Dialog* d = nullptr;
  Item* i = FindItem(item, &d);
  // Disabled items cannot take focus; the focus is kept per dialog.
  if (i == nullptr || !i->enabled) return false;
  d->focus = item;
  Log("focus item=" + std::to_string(i->desc.id));
  GetDialogDriver()->SetFocus(d->handle, item);
  return true;
}

HWND GetDialogFocus(HWND dialog) {
  Dialog* d = FindDialog(dialog);
  return d != nullptr ? d->focus : 0;
}

// ---- property sheets ---------------------------------------------------------

HWND CreatePropertySheet(HWND owner, const char* caption, const std::vector<DialogDesc>& pages,
                         const std::vector<DialogHandler>& handlers, int32_t startPage) {
  // Each page needs its own handler, so the counts must match, and an empty page list fails.
  if (pages.empty() || handlers.size() != pages.size()) return 0;
  auto s = std::make_unique<Sheet>();
  s->handle = NewHandle();
  s->owner = owner;
  s->caption = caption != nullptr ? caption : "";
  s->pages = pages;
  s->handlers = handlers;
  s->pageDialogs.assign(pages.size(), 0);
  HWND h = s->handle;
  // The raw pointer is taken before the unique_ptr moves into the table. Only the start page is
  // created here, falling back to 0 when out of range; other pages wait for their first showing.
  Sheet* raw = s.get();
  S().sheets[h] = std::move(s);
  GetDialogDriver()->CreateSheet(h, owner, raw->caption.c_str(), pages);
  if (startPage < 0 || static_cast<size_t>(startPage) >= pages.size()) startPage = 0;
  ShowPage(raw, startPage);
  return h;
}

HWND GetSheetCurrentPage(HWND sheet) {
  Sheet* s = FindSheet(sheet);
  // 0 once the sheet is closed, even though its page dialogs remain.
  return s != nullptr && s->open ? s->pageDialogs[s->current] : 0;
}

int32_t GetSheetCurrentIndex(HWND sheet) {
  Sheet* s = FindSheet(sheet);
  return s != nullptr ? s->current : -1;
}

bool SetSheetCurrentPage(HWND sheet, int32_t index) {
  Sheet* s = FindSheet(sheet);
  return s != nullptr && s->open && ShowPage(s, index);
}

HWND GetSheetPage(HWND sheet, int32_t index) {
  Sheet* s = FindSheet(sheet);
  if (s == nullptr || index < 0 || static_cast<size_t>(index) >= s->pageDialogs.size()) return 0;
  return s->pageDialogs[index];
}

void SheetPageChanged(HWND sheet) {
  Sheet* s = FindSheet(sheet);
  if (s == nullptr) return;
  // Enables Apply until the next full pass of ApplyPages.
  s->applyOn = true;
  GetDialogDriver()->SheetRefresh(sheet);
}

bool IsSheetApplyEnabled(HWND sheet) {
  Sheet* s = FindSheet(sheet);
  return s != nullptr && s->applyOn;
}

bool DestroyPropertySheet(HWND sheet) {
  Sheet* s = FindSheet(sheet);
  if (s == nullptr) return false;
  // The page handles are copied because the driver's DestroySheet runs first, before the pages are
  // dropped and the sheet record erased.
  std::vector<HWND> pages = s->pageDialogs;
  GetDialogDriver()->DestroySheet(sheet);
  for (HWND p : pages)
    if (p != 0) DropDialog(p);
  S().sheets.erase(sheet);
  return true;
}

// ---- what the user does ------------------------------------------------------

bool UserTextToCp932(const std::string& utf8, std::string* out) {
  bool ok = false;
  // Text that does not convert to CP932 is refused, and out stays untouched.
  std::string t = Utf8ToCp932(utf8, &ok);
  if (!ok) return false;
  *out = std::move(t);
  return true;
}

bool UserClick(HWND item) {
  Dialog* d = nullptr;
  Item* i = FindItem(item, &d);
  if (i == nullptr || !i->enabled) return false;
  HWND dialog = d->handle;
  int32_t id = i->desc.id;
  switch (i->desc.kind) {
    case DialogItemKind::Button: break;
    case DialogItemKind::CheckBox: i->checked = !i->checked; Refresh(d, item); break;
    case DialogItemKind::Radio:
      // Clicking a checked radio sends no command, yet counts as done.
      if (i->checked) return true;  // only becoming active counts
      SetCheck(item, true);
      break;
    // Kinds other than button, check box and radio refuse clicks.
    default: return false;
  }
  // The command goes out after the state change, so the handler reads the new check state.
  Send(dialog, {DialogEventKind::Command, id, BN_CLICKED});
  return true;
}

bool UserSelectCombo(HWND item, int32_t index) {
  Dialog* d = nullptr;
  Item* i = FindItemOfKind(item, DialogItemKind::Combo, &d);
  if (i == nullptr || !i->enabled || index < 0 || index >= static_cast<int32_t>(i->entries.size())) return false;
  // Choosing the current entry again succeeds without CBN_SELCHANGE.
  if (i->sel == index) return true;
  i->sel = index;
  Refresh(d, item);
  Send(d->handle, {DialogEventKind::Command, i->desc.id, CBN_SELCHANGE});
  return true;
}

bool UserTypeText(HWND item, const std::string& utf8) {
  Dialog* d = nullptr;
  Item* i = FindItemOfKind(item, DialogItemKind::Edit, &d);
  std::string text;
  // Disabled or read-only edits refuse typing; the text is replaced whole, and then EN_CHANGE
  // follows.
  if (i == nullptr || !i->enabled || i->readOnly || !UserTextToCp932(utf8, &text)) return false;
  i->text = text;
  Refresh(d, item);
  Send(d->handle, {DialogEventKind::Command, i->desc.id, EN_CHANGE});
  return true;
}

bool UserTrackMove(HWND item, int32_t pos, uint32_t code) {
  Dialog* d = nullptr;
  Item* i = FindItemOfKind(item, DialogItemKind::TrackBar, &d);
  if (i == nullptr || !i->enabled) return false;
  // The position is clamped before the handler sees it, and the code tells the handler what kind
  // of move it was.
  i->pos = std::clamp(pos, i->min, i->max);
  Refresh(d, item);
  Send(d->handle, {DialogEventKind::Scroll, i->desc.id, code});
  return true;
}

bool UserTrackRelease(HWND item) {
  Dialog* d = nullptr;
  Item* i = FindItemOfKind(item, DialogItemKind::TrackBar, &d);
  if (i == nullptr || !i->enabled) return false;
  Send(d->handle, {DialogEventKind::Scroll, i->desc.id, TB_ENDTRACK});
  return true;
}

bool UserSheetOk(HWND sheet) {
  // OK applies every shown page and closes only when none refused; on a refusal the sheet stays
  // open.
  if (!ApplyPages(sheet)) return false;
  CloseSheet(sheet);
  return true;
}

bool UserSheetApply(HWND sheet) {
  Sheet* s = FindSheet(sheet);
  // Apply needs pending changes: it fails while applyOn is clear.
  if (s == nullptr || !s->open || !s->applyOn) return false;
  return ApplyPages(sheet);
}

bool UserSheetCancel(HWND sheet) {
  Sheet* s = FindSheet(sheet);
  if (s == nullptr || !s->open) return false;
  // Only the current page is asked, and its refusal keeps the sheet open.
  if (!Send(s->pageDialogs[s->current], {DialogEventKind::QueryCancel})) return false;
  CloseSheet(sheet);
  return true;
}

bool UserSheetShowPage(HWND sheet, int32_t index) { return SetSheetCurrentPage(sheet, index); }

bool UserDialogClose(HWND dialog) {
  Dialog* d = FindDialog(dialog);
  if (d == nullptr || d->sheet != 0) return false;
  // Close is only announced; the handler decides whether to destroy the dialog.
  Send(dialog, {DialogEventKind::Close});
  return true;
}

bool UserDialogReturn(HWND dialog) {
  Dialog* d = FindDialog(dialog);
  if (d == nullptr || d->sheet != 0) return false;
  for (const Item& i : d->items) {
    // The first default button in item order is clicked; a dialog without one, or with it
    // disabled, refuses Return.
    if (i.desc.kind == DialogItemKind::Button && i.desc.defaultButton) return UserClick(i.handle);
  }
  return false;
}

bool UserDialogEscape(HWND dialog) {
  Dialog* d = FindDialog(dialog);
  if (d == nullptr || d->sheet != 0) return false;
  // Escape clicks the IDC_CANCEL item when there is one, and falls back to Close otherwise; a
  // disabled cancel button refuses without that fallback.
  const HWND cancel = GetDialogItem(dialog, IDC_CANCEL);
  if (cancel != 0) return UserClick(cancel);
  return UserDialogClose(dialog);
}

// ---- folders and windows -------------------------------------------------------

std::optional<std::string> BrowseForFolder(HWND owner, const char* title, FolderValidator validator,
                                           const char* start) {
  return GetDialogDriver()->BrowseForFolder(owner, title, validator, start != nullptr ? start : "");
}

bool OpenFolderInFileManager(const char* path) {
  // Only existing directories open; a native path not starting with "/" is made absolute before
  // the URI is built.
  if (path == nullptr || *path == '\0' || !IsDirectory(path)) return false;
  std::string native = ResolveNativePath(path);
  if (native.empty() || native[0] != '/') native = FullPath(native.c_str());
  // A file URI: every byte outside the unreserved set and "/" is escaped.
  std::string uri = "file://";
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : native) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      // Each escaped byte becomes "%" and two upper-case hex digits; for example a space, 0x20,
      // becomes %20.
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return OpenUri(uri.c_str());
}

uint32_t FolderProblems(const char* path) {
  if (path == nullptr || *path == '\0') return kFolderCannotRead;
  const std::string native = ResolveNativePath(path);
  struct stat st {};
  // A path that cannot be stat'ed reports only kFolderCannotRead, and a non-directory only
  // kFolderIsNotFolder.
  if (::stat(native.c_str(), &st) != 0) return kFolderCannotRead;
  if (!S_ISDIR(st.st_mode)) return kFolderIsNotFolder;
  uint32_t problems = 0;
  // Both write and search permission are needed, or the folder counts as read-only.
  if (::access(native.c_str(), W_OK | X_OK) != 0) problems |= kFolderIsReadOnly;
  struct statfs fs {};
  // A failing statfs adds nothing; the file-system type only adds the system and not-fixed flags.
  if (::statfs(native.c_str(), &fs) == 0) {
    switch (static_cast<uint64_t>(fs.f_type)) {
      case 0x9FA0:        // proc
      case 0x62656572:    // sysfs
      case 0x64626720:    // debugfs
      case 0x1CD1:        // devpts
        problems |= kFolderIsSystem;
        break;
      case 0x6969:        // nfs
      case 0x517B:        // smb
      case 0xFF534D42:    // cifs
      case 0xFE534D42:    // smb2
      case 0x9660:        // iso9660
        problems |= kFolderIsNotFixed;
        break;
      default:
        break;
    }
  }
  return problems;
}

bool EnableWindowInput(HWND hwnd, bool on) {
  // A window counts as enabled unless it is listed; the return is the previous state.
  bool was = S().disabledWindows.count(hwnd) == 0;
  if (on)
    S().disabledWindows.erase(hwnd);
  else
    S().disabledWindows.insert(hwnd);
  GetDialogDriver()->SetWindowEnabled(hwnd, on);
  return was;
}

bool IsWindowInputEnabled(HWND hwnd) { return S().disabledWindows.count(hwnd) == 0; }

bool SetInputMethodOpen(HWND hwnd, bool open) {
  if (open)
    S().imeOpen.insert(hwnd);
  else
    S().imeOpen.erase(hwnd);
  GetDialogDriver()->SetInputMethod(hwnd, open);
  // Always succeeds, whatever the driver does.
  return true;
}

bool IsInputMethodOpen(HWND hwnd) { return S().imeOpen.count(hwnd) != 0; }

void PumpDialogs() { GetDialogDriver()->Pump(); }

// ---- the headless script ---------------------------------------------------------

void HeadlessDialogQueue(const HeadlessDialogAction& action) { H().actions.push_back(action); }
size_t HeadlessDialogPending() { return H().actions.size(); }

void HeadlessFolderScript(const std::vector<std::string>& selections, bool ok) {
  H().folderSelections = selections;
  H().folderOk = ok;
}

std::vector<bool> HeadlessFolderOkStates() { return H().folderOkStates; }
std::string HeadlessFolderStart() { return H().folderStart; }
std::vector<std::string> HeadlessDialogLog() { return S().log; }
// Only the file URIs among everything OpenUri recorded, kept as URIs rather than paths.
std::vector<std::string> HeadlessOpenedFolders() {
  std::vector<std::string> folders;
  for (const std::string& uri : HeadlessOpenedUris())
    if (uri.rfind("file://", 0) == 0) folders.push_back(uri);
  return folders;
}

void ResetDialogSystem() {
  S().dialogs.clear();
  S().sheets.clear();
  S().items.clear();
  S().disabledWindows.clear();
  S().imeOpen.clear();
  S().log.clear();
  // The tables and the script are cleared, but the handle counter and the installed driver stay,
  // so handles from before a reset are not reused.
  H() = Headless{};
}

}  // namespace platform
