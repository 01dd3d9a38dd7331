// The small framework under the settings sheet: a wrapper per bound control,
// one page object per sheet page holding its wrappers by id, and the page
// handler that turns the sheet's events into four action codes for one
// callback, which knows what each control edits.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/core/glib_callback.h"
#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"
#include "platform/native_dialog.h"

class AVGCCBase;

// Actions: load when the page is first shown, store on a change, apply on OK
// or Apply (false keeps the sheet open), release when a track bar is let go.
constexpr unsigned long kConfigActionLoad = 0;
constexpr unsigned long kConfigActionStore = 1;
constexpr unsigned long kConfigActionApply = 3;
constexpr unsigned long kConfigActionRelease = 11;

using AVGConfigCallback = IGCallbackProc_r3<bool, HWND, AVGCCBase*, unsigned long>;

class AVGCCBase : public GLibObject {
 public:
  AVGCCBase(int32_t controlId, AVGConfigCallback* callback);
  ~AVGCCBase() override;

  virtual bool Invoke(HWND pageWindow, unsigned long action);
  virtual bool Enable(bool on);

  int32_t GetControlId() const { return m_controlId; }
  HWND GetPageWindow() const { return m_pageWindow; }
  void SetPageWindow(HWND page) { m_pageWindow = page; }

 protected:
  // The control on the page; 0 when the page is unknown or lacks it.
  HWND Item() const;

  int32_t m_controlId;
  HWND m_pageWindow = 0;
  ref_ptr<AVGConfigCallback> m_callback;
};

class AVGCCButton : public AVGCCBase {
 public:
  using AVGCCBase::AVGCCBase;
  ~AVGCCButton() override = default;
};

class AVGCCCheckBox : public AVGCCBase {
 public:
  using AVGCCBase::AVGCCBase;
  ~AVGCCCheckBox() override = default;
  void SetCheck(bool on);
  bool GetCheck() const;
};

class AVGCCTrackBar : public AVGCCBase {
 public:
  using AVGCCBase::AVGCCBase;
  ~AVGCCTrackBar() override = default;
  int32_t SetRange(int32_t min, int32_t max, int32_t step);
  int32_t SetPos(int32_t pos);
  int32_t GetPos() const;
  void AddTick(int32_t pos);
};

class AVGCCEditBox : public AVGCCBase {
 public:
  using AVGCCBase::AVGCCBase;
  ~AVGCCEditBox() override = default;
  void SetText(const char* text);
  // At most 1023 bytes, never ending inside a double-byte character.
  std::string GetText() const;
  void SetReadOnly(bool on);
};

class AVGCCComboBox : public AVGCCBase {
 public:
  using AVGCCBase::AVGCCBase;
  ~AVGCCComboBox() override = default;
  int32_t AddItem(const char* value, const char* text, int32_t index = -1);
  std::string GetValue(int32_t itemIndex);
  int32_t GetCount() const;
  int32_t GetCurSel() const;
  int32_t SetCurSel(int32_t itemIndex);

 private:
  std::map<int32_t, std::string> m_values;
};

class AVGConfigPropPage {
 public:
  explicit AVGConfigPropPage(int32_t pageIndex);
  virtual ~AVGConfigPropPage();
  AVGConfigPropPage(const AVGConfigPropPage&) = delete;
  AVGConfigPropPage& operator=(const AVGConfigPropPage&) = delete;

  // Takes the control; an id already present keeps the first one.
  void AddControl(AVGCCBase* control);
  AVGCCBase* FindControl(int32_t id) const;
  AVGCCEditBox* FindEditBox(int32_t id) const;

  HWND GetPageWindow() const { return m_pageWindow; }
  void SetPageWindow(HWND page) { m_pageWindow = page; }
  int32_t GetPageIndex() const { return m_pageIndex; }
  const std::map<int32_t, std::unique_ptr<AVGCCBase>>& Controls() const { return m_controls; }

 private:
  HWND m_pageWindow = 0;
  int32_t m_pageIndex;
  std::map<int32_t, std::unique_ptr<AVGCCBase>> m_controls;
};

// The registered page of that index, or null.
AVGConfigPropPage* GetConfigPage(int32_t index);
// 0 after a page was shown, 2 once the sheet was cancelled.
int32_t GetConfigResultCode();
// The game window: owner of the sheet and the folder chooser.
HWND GetMainWindowHandle();

// The handler of every page; `pageIndex` is the page the handler was made for.
bool ConfigPageProc(HWND pageWindow, const platform::DialogEvent& event, int32_t pageIndex);
platform::DialogHandler ConfigPageHandler(int32_t pageIndex);
