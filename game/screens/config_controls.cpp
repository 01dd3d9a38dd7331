/*
 * Backs the settings sheet: page objects register themselves by index in a static map, each page
 * owns its control wrappers keyed by control id, and one handler per page turns sheet events into
 * action codes for the wrappers' callbacks. Init finds the page by the index the handler was made
 * for and binds the page window; every later event finds the page by that window, so Init must
 * come first. Apply stops at the first control that refuses.
 */
#include "game/screens/config_controls.h"

#include "engine/director/glib_sc_services.h"
#include "engine/core/glib_text_scanner.h"
#include "engine/core/glib_window.h"

namespace {

std::map<int32_t, AVGConfigPropPage*>& Registry() {
  static std::map<int32_t, AVGConfigPropPage*> pages;
  return pages;
}

int32_t g_resultCode = 0;

AVGConfigPropPage* PageOfWindow(HWND pageWindow) {
  for (auto& [index, page] : Registry())
    if (page->GetPageWindow() == pageWindow) return page;
  return nullptr;
}

// Whole characters only, within `max` bytes.
std::string CutWhole(const std::string& text, size_t max) {
  size_t n = 0;
  while (n < text.size()) {
    // A lead byte counts two bytes together with the byte after it, except as the last byte, where
    // it counts one. Example: "ab" followed by a double-byte character with max 3 keeps "ab",
    // since 2+2 > 3.
    size_t len = GLibIsLeadByte(static_cast<unsigned char>(text[n])) && n + 1 < text.size() ? 2 : 1;
    if (n + len > max) break;
    n += len;
  }
  return text.substr(0, n);
}

}  // namespace

// ---- wrappers -------------------------------------------------------------------

AVGCCBase::AVGCCBase(int32_t controlId, AVGConfigCallback* callback) : m_controlId(controlId), m_callback(callback) {}
AVGCCBase::~AVGCCBase() = default;

HWND AVGCCBase::Item() const { return platform::GetDialogItem(m_pageWindow, m_controlId); }

bool AVGCCBase::Invoke(HWND pageWindow, unsigned long action) {
  // A control without a callback reports false, which during Apply keeps the sheet open.
  if (!m_callback) return false;
  return m_callback->Invoke(pageWindow, this, action);
}

bool AVGCCBase::Enable(bool on) {
  HWND item = Item();
  return item != 0 && platform::EnableDialogItem(item, on);
}

void AVGCCCheckBox::SetCheck(bool on) {
  if (HWND item = Item()) platform::SetCheck(item, on);
}

bool AVGCCCheckBox::GetCheck() const {
  HWND item = Item();
  return item != 0 && platform::GetCheck(item);
}

int32_t AVGCCTrackBar::SetRange(int32_t min, int32_t max, int32_t step) {
  HWND item = Item();
  if (item == 0) return -1;
  platform::TrackSetRange(item, min, max);
  // Line and page steps both take `step`; only the step call decides the result, and a missing
  // control also gives -1.
  return platform::TrackSetSteps(item, step, step) ? 0 : -1;
}

int32_t AVGCCTrackBar::SetPos(int32_t pos) {
  HWND item = Item();
  return item != 0 && platform::TrackSetPos(item, pos) ? 0 : -1;
}

int32_t AVGCCTrackBar::GetPos() const {
  HWND item = Item();
  return item != 0 ? platform::TrackGetPos(item) : -1;
}

void AVGCCTrackBar::AddTick(int32_t pos) {
  if (HWND item = Item()) platform::TrackAddTick(item, pos);
}

void AVGCCEditBox::SetText(const char* text) {
  if (HWND item = Item()) platform::EditSetText(item, text);
}

std::string AVGCCEditBox::GetText() const {
  std::string text;
  if (HWND item = Item()) platform::EditGetText(item, &text);
  return CutWhole(text, 1023);
}

void AVGCCEditBox::SetReadOnly(bool on) {
  if (HWND item = Item()) platform::EditSetReadOnly(item, on);
}

int32_t AVGCCComboBox::AddItem(const char* value, const char* text, int32_t index) {
  HWND item = Item();
  if (item == 0) return -1;
  int32_t at = platform::ComboInsert(item, index, text);
  if (at < 0) return -1;
  // Items after an insertion move down one place, and so do their values.
  std::map<int32_t, std::string> moved;
  // Example: values {0:a, 1:b} and an insert of c at 1 give {0:a, 1:c, 2:b}. The place the combo
  // reports is used, not the index asked for.
  for (auto& [i, v] : m_values) moved[i >= at ? i + 1 : i] = v;
  moved[at] = value != nullptr ? value : "";
  m_values.swap(moved);
  return at;
}

// operator[] returns an empty string for an index with no value and adds that entry.
std::string AVGCCComboBox::GetValue(int32_t itemIndex) { return m_values[itemIndex]; }

int32_t AVGCCComboBox::GetCount() const {
  HWND item = Item();
  return item != 0 ? platform::ComboGetCount(item) : 0;
}

int32_t AVGCCComboBox::GetCurSel() const {
  HWND item = Item();
  return item != 0 ? platform::ComboGetCurSel(item) : -1;
}

int32_t AVGCCComboBox::SetCurSel(int32_t itemIndex) {
  HWND item = Item();
  return item != 0 ? platform::ComboSetCurSel(item, itemIndex) : -1;
}

// ---- pages -------------------------------------------------------------------------

AVGConfigPropPage::AVGConfigPropPage(int32_t pageIndex) : m_pageIndex(pageIndex) { Registry()[pageIndex] = this; }

AVGConfigPropPage::~AVGConfigPropPage() {
  auto it = Registry().find(m_pageIndex);
  // Erases only its own entry: a later page made with the same index has replaced it in the map
  // and stays registered.
  if (it != Registry().end() && it->second == this) Registry().erase(it);
}

void AVGConfigPropPage::AddControl(AVGCCBase* control) {
  // Ownership is taken before the checks, so a control whose id is already present is deleted
  // rather than kept.
  std::unique_ptr<AVGCCBase> owned(control);
  if (control == nullptr) return;
  m_controls.emplace(control->GetControlId(), std::move(owned));
}

AVGCCBase* AVGConfigPropPage::FindControl(int32_t id) const {
  auto it = m_controls.find(id);
  return it != m_controls.end() ? it->second.get() : nullptr;
}

AVGCCEditBox* AVGConfigPropPage::FindEditBox(int32_t id) const { return dynamic_cast<AVGCCEditBox*>(FindControl(id)); }

AVGConfigPropPage* GetConfigPage(int32_t index) {
  auto it = Registry().find(index);
  return it != Registry().end() ? it->second : nullptr;
}

int32_t GetConfigResultCode() { return g_resultCode; }

HWND GetMainWindowHandle() {
  // Looked up anew: a lookup before the engine runs must not stick.
  IGWindow* window = GLibScFindService<IGWindow>(OBJID_IGWindow);
  return window != nullptr ? window->GetHandle() : 0;
}

// ---- the page handler ------------------------------------------------------------

bool ConfigPageProc(HWND pageWindow, const platform::DialogEvent& event, int32_t pageIndex) {
  using platform::DialogEventKind;
  switch (event.kind) {
    case DialogEventKind::Init: {
      AVGConfigPropPage* page = GetConfigPage(pageIndex);
      if (page == nullptr) return true;
      // Each shown page resets the result, so a cancel recorded before that is cleared.
      g_resultCode = 0;
      page->SetPageWindow(pageWindow);
      // Every control loads its value through its callback when the page first appears, in control
      // id order.
      for (auto& [id, control] : page->Controls()) control->Invoke(pageWindow, kConfigActionLoad);
      return true;
    }
    case DialogEventKind::QueryCancel:
      g_resultCode = 2;
      return true;
    case DialogEventKind::Apply: {
      AVGConfigPropPage* page = PageOfWindow(pageWindow);
      if (page == nullptr) return true;
      for (auto& [id, control] : page->Controls())
        if (!control->Invoke(pageWindow, kConfigActionApply)) return false;
      return true;
    }
    case DialogEventKind::Command: {
      // Only selection changes, clicks and text edits store; other notifications are ignored.
      if (event.code != CBN_SELCHANGE && event.code != BN_CLICKED && event.code != EN_CHANGE) return true;
      AVGConfigPropPage* page = PageOfWindow(pageWindow);
      AVGCCBase* control = page != nullptr ? page->FindControl(event.item) : nullptr;
      if (control != nullptr) control->Invoke(pageWindow, kConfigActionStore);
      return true;
    }
    case DialogEventKind::Scroll: {
      AVGConfigPropPage* page = PageOfWindow(pageWindow);
      AVGCCBase* control = page != nullptr ? page->FindControl(event.item) : nullptr;
      if (control == nullptr) return true;
      control->Invoke(pageWindow, kConfigActionStore);
      // A track bar stores on every move and also releases once tracking ends.
      if (event.code == TB_ENDTRACK) control->Invoke(pageWindow, kConfigActionRelease);
      return true;
    }
    case DialogEventKind::Close:
      return true;
  }
  return true;
}

platform::DialogHandler ConfigPageHandler(int32_t pageIndex) {
  // The index is captured by value, so each page's handler keeps its own.
  return [pageIndex](HWND page, const platform::DialogEvent& event) { return ConfigPageProc(page, event, pageIndex); };
}
