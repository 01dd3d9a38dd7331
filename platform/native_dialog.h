// Native dialogs: property sheets of pages, small modeless dialogs, a folder
// chooser, opening a folder in the file manager, and the input method of a
// window. Texts are CP932 everywhere on this side.
//
// The state of every item (check, track-bar range and position, combo items
// and selection, edit text, enabled) lives here for every backend; a dialog
// driver shows it natively and reports what the user does through the User*
// functions below, which change the state and tell the dialog's handler. The
// program's own Set* calls never reach a handler. The headless driver (the
// default) shows nothing: tests script the user's actions one by one and
// read back what happened.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/window_types.h"

// Command notifications.
constexpr uint32_t BN_CLICKED = 0;
constexpr uint32_t CBN_SELCHANGE = 1;
constexpr uint32_t EN_CHANGE = 0x300;
// Track-bar scroll codes.
constexpr uint32_t TB_LINEUP = 0;
constexpr uint32_t TB_LINEDOWN = 1;
constexpr uint32_t TB_PAGEUP = 2;
constexpr uint32_t TB_PAGEDOWN = 3;
constexpr uint32_t TB_THUMBPOSITION = 4;
constexpr uint32_t TB_THUMBTRACK = 5;
constexpr uint32_t TB_ENDTRACK = 8;
// Dialog command ids of the standard buttons.
constexpr int32_t IDC_OK = 1;
constexpr int32_t IDC_CANCEL = 2;

namespace platform {

enum class DialogItemKind : uint8_t {
  Group,     // a titled frame around the items that follow, up to the next group
  Label,     // a line of text
  Button,    // push button
  CheckBox,  // automatic check box
  Radio,     // automatic radio button; radios of one `group` exclude each other
  TrackBar,  // horizontal slider of whole numbers
  Combo,     // drop-down list
  Edit,      // one-line text field
};

// What an edit box is for, so that the desktop's input method can suit it.
enum class DialogInputPurpose : uint8_t {
  Text,
  PersonName,  // a person's name, typed in the desktop's language (Japanese)
};

struct DialogItemDesc {
  DialogItemKind kind = DialogItemKind::Label;
  int32_t id = 0;      // 0 for items the program never addresses
  std::string text;    // caption of buttons, checks, radios, groups, labels
  std::string label;   // a caption shown before the control in its row
  std::string low;     // track bars: the words at the two ends
  std::string high;
  int32_t group = 0;   // radios
  bool ticks = false;  // track bars: show tick marks
  bool defaultButton = false;  // pressed by Return
  DialogInputPurpose purpose = DialogInputPurpose::Text;  // edits
};

struct DialogDesc {
  std::string title;
  std::vector<DialogItemDesc> items;
};

enum class DialogEventKind : uint8_t {
  Init,         // first shown (pages) or created (dialogs); before any other event
  Command,      // item, code: BN_CLICKED, CBN_SELCHANGE, EN_CHANGE
  Scroll,       // item, code: a TB_* code; TB_ENDTRACK when the move is let go
  Apply,        // OK or Apply of a sheet, for each page that was shown
  QueryCancel,  // Cancel, Escape or the close box of a sheet (current page)
  Close,        // the close box of a plain dialog
};

struct DialogEvent {
  DialogEventKind kind;
  int32_t item = 0;
  uint32_t code = 0;
};

// Answers matter for Apply (false keeps the sheet open on that page) and
// QueryCancel (false keeps it open); others are ignored.
using DialogHandler = std::function<bool(HWND dialog, const DialogEvent& event)>;

// ---- dialogs and items -------------------------------------------------------

// A modeless dialog; 0 on failure. Init reaches the handler before this returns.
HWND CreateDialog(HWND owner, const DialogDesc& desc, DialogHandler handler);
bool DestroyDialog(HWND dialog);
bool IsDialog(HWND dialog);
// The sheet a page belongs to (0 for a plain dialog) and the page's index.
HWND GetDialogSheet(HWND dialog, int32_t* pageIndex = nullptr);
std::string GetDialogTitle(HWND dialog);
bool SetDialogTitle(HWND dialog, const char* title);
// The item's own handle (0 when the dialog has no such item).
HWND GetDialogItem(HWND dialog, int32_t id);
int32_t GetDialogItemId(HWND item);  // 0 for an unknown handle

// These answer false, -1 or empty for a missing item.
bool EnableDialogItem(HWND item, bool on);  // answers whether it was enabled before
bool IsDialogItemEnabled(HWND item);
bool SetCheck(HWND item, bool on);          // a checked radio clears the others of its group
bool GetCheck(HWND item);
bool TrackSetRange(HWND item, int32_t min, int32_t max);
bool TrackSetSteps(HWND item, int32_t line, int32_t page);
bool TrackSetPos(HWND item, int32_t pos);  // clamped to the range
int32_t TrackGetPos(HWND item);
bool TrackGetRange(HWND item, int32_t* min, int32_t* max);
std::vector<int32_t> TrackGetTicks(HWND item);
bool TrackAddTick(HWND item, int32_t pos);
// Inserts at index (-1 or past the end appends); the new item's index.
int32_t ComboInsert(HWND item, int32_t index, const char* text);
int32_t ComboGetCount(HWND item);
int32_t ComboGetCurSel(HWND item);
int32_t ComboSetCurSel(HWND item, int32_t index);  // -1 clears; answers the index or -1
bool ComboGetText(HWND item, int32_t index, std::string* out);
bool EditSetText(HWND item, const char* text);
bool EditGetText(HWND item, std::string* out);
bool EditSetReadOnly(HWND item, bool on);
bool EditIsReadOnly(HWND item);
// The item that takes the keyboard within its dialog (false for a missing
// or disabled one); the dialog comes to the front and takes the keyboard.
bool SetDialogFocus(HWND item);
HWND GetDialogFocus(HWND dialog);  // 0 when none was set

// ---- property sheets ---------------------------------------------------------

// A modeless sheet of pages with OK, キャンセル and 適用 (off until a page
// reports a change). Each page gets its own handler events under its own
// dialog handle; a page is created, and gets Init, when it is first shown.
HWND CreatePropertySheet(HWND owner, const char* caption, const std::vector<DialogDesc>& pages,
                         const std::vector<DialogHandler>& handlers, int32_t startPage);
// The current page's dialog; 0 once the sheet has closed.
HWND GetSheetCurrentPage(HWND sheet);
int32_t GetSheetCurrentIndex(HWND sheet);
bool SetSheetCurrentPage(HWND sheet, int32_t index);
HWND GetSheetPage(HWND sheet, int32_t index);  // 0 while that page was never shown
void SheetPageChanged(HWND sheet);             // enables 適用
bool IsSheetApplyEnabled(HWND sheet);
bool DestroyPropertySheet(HWND sheet);

// ---- what the user does (drivers; the headless script) ----------------------

// Each answers false when the item cannot take the action (missing, disabled,
// or of another kind) and then changes nothing.
bool UserClick(HWND item);                      // buttons, checks and radios
bool UserSelectCombo(HWND item, int32_t index);
bool UserTypeText(HWND item, const std::string& utf8);  // replaces the text
bool UserTrackMove(HWND item, int32_t pos, uint32_t code);
bool UserTrackRelease(HWND item);
bool UserSheetOk(HWND sheet);     // false when an apply kept it open
bool UserSheetApply(HWND sheet);  // false when off or an apply failed
bool UserSheetCancel(HWND sheet); // Cancel, Escape and the close box
bool UserSheetShowPage(HWND sheet, int32_t index);
bool UserDialogClose(HWND dialog);
// Return and Escape in a plain dialog: Return presses the default button
// (false when it is missing or disabled), Escape presses the IDC_CANCEL
// button, or closes the dialog when it has none.
bool UserDialogReturn(HWND dialog);
bool UserDialogEscape(HWND dialog);

// UTF-8 of the user into CP932: false (and nothing converted) when a
// character has no CP932 form.
bool UserTextToCp932(const std::string& utf8, std::string* out);

// ---- folders -----------------------------------------------------------------

// A problem check on the selected folder (CP932 path): true lets OK on.
using FolderValidator = std::function<bool(const std::string& path)>;
// Modal folder chooser, opened at `start` (CP932; none or a missing folder:
// the user's home); the chosen folder, or nothing when cancelled.
std::optional<std::string> BrowseForFolder(HWND owner, const char* title, FolderValidator validator,
                                           const char* start = nullptr);
// Shows an existing folder in the desktop's file manager (as a file URI,
// never through a shell); false for anything else.
bool OpenFolderInFileManager(const char* path);

// What is wrong with a folder as a place to write to (CP932 path), as bits:
// cannot be examined, not a folder, not writable, a system pseudo file
// system, on a network or removable medium. 0 when it is fine.
constexpr uint32_t kFolderCannotRead = 0x1;
constexpr uint32_t kFolderIsNotFolder = 0x2;
constexpr uint32_t kFolderIsReadOnly = 0x4;
constexpr uint32_t kFolderIsSystem = 0x8;
constexpr uint32_t kFolderIsNotFixed = 0x10;
uint32_t FolderProblems(const char* path);

// ---- windows -----------------------------------------------------------------

bool EnableWindowInput(HWND hwnd, bool on);
bool IsWindowInputEnabled(HWND hwnd);
bool SetInputMethodOpen(HWND hwnd, bool open);
bool IsInputMethodOpen(HWND hwnd);

// Gives the dialog driver a turn: the headless script performs its next action.
// The desktop's dialogs are served by the frame step's event dispatch.
void PumpDialogs();

// ---- drivers -----------------------------------------------------------------

class DialogDriver {
 public:
  virtual ~DialogDriver() = default;
  virtual void Create(HWND dialog, HWND owner, const DialogDesc& desc, HWND sheet) = 0;
  // A plain dialog's handler has had its Init: the dialog may appear.
  virtual void Ready(HWND dialog) = 0;
  virtual void Destroy(HWND dialog) = 0;
  // The program changed an item (or the title: item 0); show its state.
  virtual void Refresh(HWND dialog, HWND item) = 0;
  virtual void CreateSheet(HWND sheet, HWND owner, const char* caption, const std::vector<DialogDesc>& pages) = 0;
  virtual void DestroySheet(HWND sheet) = 0;
  virtual void SheetRefresh(HWND sheet) = 0;  // current page, 適用
  virtual std::optional<std::string> BrowseForFolder(HWND owner, const char* title, const FolderValidator& v,
                                                     const std::string& start) = 0;
  virtual void SetFocus(HWND dialog, HWND item) = 0;
  virtual void SetWindowEnabled(HWND hwnd, bool on) = 0;
  virtual void SetInputMethod(HWND hwnd, bool open) = 0;
  virtual void Pump() = 0;
};
void SetDialogDriver(DialogDriver* driver);  // null restores the headless one
DialogDriver* GetDialogDriver();

// ---- the headless script ---------------------------------------------------

struct HeadlessDialogAction {
  enum Kind : uint8_t {
    Click, SelectCombo, Type, TrackMove, TrackRelease, TrackKey,
    SheetOk, SheetApply, SheetCancel, SheetPage, DialogClose, DialogReturn, DialogEscape,
  } kind = Click;
  int32_t item = 0;    // looked up on the newest dialog or the sheet's current page
  int32_t value = 0;   // combo index, track position, key steps (+/-), page index
  std::string text;    // UTF-8 for Type
};
// Actions run one per PumpDialogs.
void HeadlessDialogQueue(const HeadlessDialogAction& action);
size_t HeadlessDialogPending();
// Folder chooser: the selections the user makes in turn (CP932), then OK
// (accepted only while the validator let it on) or cancel.
void HeadlessFolderScript(const std::vector<std::string>& selections, bool ok);
// Whether OK was on after each selection of the last chooser.
std::vector<bool> HeadlessFolderOkStates();
// The folder the last chooser opened at (CP932, as asked).
std::string HeadlessFolderStart();
// What was done: one line per action, event and native call.
std::vector<std::string> HeadlessDialogLog();
// The file URIs of the folders opened (through the URI opener).
std::vector<std::string> HeadlessOpenedFolders();
void ResetDialogSystem();

}  // namespace platform
