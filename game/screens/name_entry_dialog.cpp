/*
 * Checks and runs the native name dialog. The handler fills the surname and given-name edits from
 * the shared stored names. On OK it cuts each entry to whole characters, then checks its length,
 * that it is double-byte text, that it has no refused symbol and that it holds no reserved name,
 * and keeps the stored names only when every check passes. OpenNameEntryDialog creates the
 * modeless dialog and records it in g_dialog, and WaitNameEntryDialog must then be called to pump
 * it frame by frame until it closes. Each refusal is told in a warning box owned by the dialog.
 */
#include "game/screens/name_entry_dialog.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/core/glib_text_scanner.h"
#include "engine/core/glib_wait_frame.h"
#include "game/assets/game_assets.h"
#include "game/screens/config_controls.h"
#include "game/screens/name_entry.h"
#include "platform/message_box.h"

namespace {

// 名前は全角文字で入力してください
constexpr const char kHalfWidthText[] =
    "\x96\xBC\x91O\x82\xCD\x91S\x8Ap\x95\xB6\x8E\x9A\x82\xC5\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3"
    "\x82\xA2";
// 半角文字が含まれています
constexpr const char kHalfWidthCaption[] = "\x94\xBC\x8Ap\x95\xB6\x8E\x9A\x82\xAA\x8A\xDC\x82\xDC\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7";
// 次の記号は名前に使用できません\n  ＜,＞,＠,＝
constexpr const char kSymbolText[] =
    "\x8E\x9F\x82\xCC\x8BL\x8D\x86\x82\xCD\x96\xBC\x91O\x82\xC9\x8Eg\x97p\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\n"
    "  \x81\x83,\x81\x84,\x81\x97,\x81\x81";
// 使用できない記号です
constexpr const char kSymbolCaption[] = "\x8Eg\x97p\x82\xC5\x82\xAB\x82\xC8\x82\xA2\x8BL\x8D\x86\x82\xC5\x82\xB7";
// この名前は使用できません
constexpr const char kReservedText[] = "\x82\xB1\x82\xCC\x96\xBC\x91O\x82\xCD\x8Eg\x97p\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1";
// 使用できない名前です
constexpr const char kReservedCaption[] = "\x8Eg\x97p\x82\xC5\x82\xAB\x82\xC8\x82\xA2\x96\xBC\x91O\x82\xC5\x82\xB7";
// 姓は%d文字以内で入力してください
constexpr const char kSurnameLength[] =
    "\x90\xA9\x82\xCD%d\x95\xB6\x8E\x9A\x88\xC8\x93\xE0\x82\xC5\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2";
// 名は%d文字以内で入力してください
constexpr const char kGivenLength[] =
    "\x96\xBC\x82\xCD%d\x95\xB6\x8E\x9A\x88\xC8\x93\xE0\x82\xC5\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2";
// 制限文字数を超えています
constexpr const char kLengthCaption[] = "\x90\xA7\x8C\xC0\x95\xB6\x8E\x9A\x90\x94\x82\xF0\x92\xB4\x82\xA6\x82\xC4\x82\xA2\x82\xDC\x82\xB7";
// 名前を入力してください
constexpr const char kDialogCaption[] = "\x96\xBC\x91O\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2";
// 姓, 名, キャンセル
constexpr const char kSurnameLabel[] = "\x90\xA9";
constexpr const char kGivenLabel[] = "\x96\xBC";
constexpr const char kCancel[] = "\x83L\x83\x83\x83\x93\x83Z\x83\x8B";

// ＜ ＞ ＠ ＝ ≪ ≫
constexpr const char* kRefusedSymbols[] = {"\x81\x83", "\x81\x84", "\x81\x97", "\x81\x81", "\x81\xE1", "\x81\xE2"};

// Every refusal in this file shows this warning box with a single OK button.
constexpr uint32_t kBoxType = platform::MB_OK | platform::MB_ICONWARNING;
// Six bytes: three double-byte characters.
constexpr size_t kNameMaxBytes = 6;
// What the edits give: a 16-byte buffer.
constexpr size_t kNameReadBytes = 15;

// The open dialog's handle, or 0; set by OpenNameEntryDialog and cleared by CloseDialog or by
// WaitNameEntryDialog once the dialog is gone.
HWND g_dialog = 0;

std::string EditText(HWND dialog, int32_t id) {
  std::string text;
  platform::EditGetText(platform::GetDialogItem(dialog, id), &text);
  return text;
}

void SetEditText(HWND dialog, int32_t id, const std::string& text) {
  platform::EditSetText(platform::GetDialogItem(dialog, id), text.c_str());
}

// The input method is closed before the dialog is destroyed; g_dialog is cleared only when it is
// this dialog, so closing some other handle leaves the recorded one in place.
void CloseDialog(HWND dialog) {
  platform::SetInputMethodOpen(dialog, false);
  platform::DestroyDialog(dialog);
  if (g_dialog == dialog) g_dialog = 0;
}

}  // namespace

// Walks the text one character at a time, counting a lead byte with a byte after it as two and
// anything else as one, and stops before the first character that would pass `max`. With a
// single-byte character followed by three double-byte ones (7 bytes) and max 6, n goes 1, 3, 5,
// and the step to 7 stops, giving 5 bytes; a lead byte in the last position counts as one byte.
std::string CutNameText(const std::string& text, size_t max) {
  size_t n = 0;
  while (n < text.size()) {
    size_t len = GLibIsLeadByte(static_cast<unsigned char>(text[n])) && n + 1 < text.size() ? 2 : 1;
    if (n + len > max) break;
    n += len;
  }
  return text.substr(0, n);
}

bool ValidateNameEntryText(HWND owner, const char* text, const char* const* reserved, size_t count) {
  const size_t len = std::strlen(text);
  // A half-width character anywhere is told before any symbol.
  for (size_t i = 0; i < len; i += 2) {
    // Stepping by two, each even offset must hold a lead byte with a byte after it, so a
    // single-byte character, or a lead byte left at the end, fails here.
    if (!GLibIsLeadByte(static_cast<unsigned char>(text[i])) || i + 1 >= len) {
      platform::ShowMessageBox(owner, kHalfWidthText, kHalfWidthCaption, kBoxType);
      return false;
    }
  }
  // The first loop guarantees that text[i + 1] exists, so each pair is compared whole against each
  // refused symbol.
  for (size_t i = 0; i < len; i += 2) {
    for (const char* symbol : kRefusedSymbols) {
      if (text[i] == symbol[0] && text[i + 1] == symbol[1]) {
        platform::ShowMessageBox(owner, kSymbolText, kSymbolCaption, kBoxType);
        return false;
      }
    }
  }
  // Reserved entries match as substrings anywhere in the text, so a name that merely contains one
  // is refused; a null list skips this check.
  for (size_t i = 0; reserved != nullptr && i < count; ++i) {
    if (std::strstr(text, reserved[i]) != nullptr) {
      platform::ShowMessageBox(owner, kReservedText, kReservedCaption, kBoxType);
      return false;
    }
  }
  return true;
}

namespace {

// The checks in their order; `fault` gets the edit of the name refused.
bool CheckNames(HWND owner, const char* given, const char* surname, int32_t* fault) {
  using game_assets::kReservedGivenNames;
  using game_assets::kReservedSurnames;
  // The given name is checked before the surname, so when both would fail, only the given name's
  // first problem is told.
  if (!ValidateNameEntryText(owner, given, kReservedGivenNames, std::size(kReservedGivenNames))) {
    *fault = kNameEditGiven;
    return false;
  }
  if (!ValidateNameEntryText(owner, surname, kReservedSurnames, std::size(kReservedSurnames))) {
    *fault = kNameEditSurname;
    return false;
  }
  return true;
}

void Focus(HWND dialog, int32_t id) { platform::SetDialogFocus(platform::GetDialogItem(dialog, id)); }

}  // namespace

// Runs the same checks as the OK button but drops the fault edit; a refusal still shows its
// message box.
bool CheckNameEntryNames(HWND owner, const char* given, const char* surname) {
  int32_t fault = 0;
  return CheckNames(owner, given, surname, &fault);
}

HWND GetNameEntryDialog() { return g_dialog; }

// Returns true for each event it handles; other Command events and other kinds return false.
bool NameEntryDialogProc(HWND dialog, const platform::DialogEvent& event) {
  using platform::DialogEventKind;
  NameEntryDialogNames& names = GetNameEntryDialogNames();
  switch (event.kind) {
    // Init shows the stored names and puts the focus on the surname edit.
    case DialogEventKind::Init:
      SetEditText(dialog, kNameEditSurname, names.last);
      SetEditText(dialog, kNameEditGiven, names.first);
      Focus(dialog, kNameEditSurname);
      return true;
    // Closing from the window and pressing Cancel both leave the stored names unchanged.
    case DialogEventKind::Close:
      CloseDialog(dialog);
      return true;
    case DialogEventKind::Command:
      if (event.item == IDC_CANCEL && event.code == BN_CLICKED) {
        CloseDialog(dialog);
        return true;
      }
      if (event.item == IDC_OK && event.code == BN_CLICKED) {
        // Both names are first cut to whole characters within kNameReadBytes and then measured
        // against the shorter kNameMaxBytes limit.
        const std::string given = CutNameText(EditText(dialog, kNameEditGiven), kNameReadBytes);
        const std::string surname = CutNameText(EditText(dialog, kNameEditSurname), kNameReadBytes);
        bool close = true;
        int32_t fault = 0;  // the edit that gets the focus back after a refusal
        char message[128];
        // A name over the limit is told, its edit is cut back to whole characters within
        // kNameMaxBytes, and the dialog stays open; the surname's fault takes the focus ahead of
        // the given name's.
        if (surname.size() > kNameMaxBytes) {
          std::snprintf(message, sizeof(message), kSurnameLength, 3);
          platform::ShowMessageBox(dialog, message, kLengthCaption, kBoxType);
          SetEditText(dialog, kNameEditSurname, CutNameText(surname, kNameMaxBytes));
          close = false;
          fault = kNameEditSurname;
        }
        if (given.size() > kNameMaxBytes) {
          std::snprintf(message, sizeof(message), kGivenLength, 3);
          platform::ShowMessageBox(dialog, message, kLengthCaption, kBoxType);
          SetEditText(dialog, kNameEditGiven, CutNameText(given, kNameMaxBytes));
          close = false;
          if (fault == 0) fault = kNameEditGiven;
        }
        // These checks run on the names cut only to kNameReadBytes; a refusal restores both edits
        // to the stored names, undoing any length cut above, and focuses the edit that CheckNames
        // named.
        if (!CheckNames(dialog, given.c_str(), surname.c_str(), &fault)) {
          SetEditText(dialog, kNameEditSurname, names.last);
          SetEditText(dialog, kNameEditGiven, names.first);
          Focus(dialog, fault);
        } else if (!close) {
          Focus(dialog, fault);
        } else {
          // Every check passed, so the stored names take the new text before the dialog closes.
          names.first = given;
          names.last = surname;
          CloseDialog(dialog);
        }
        return true;
      }
      return false;
    default:
      return false;
  }
}

// ---- the entry points ---------------------------------------------------------

NameEntryDialogNames& GetNameEntryDialogNames() {
  // One function-local instance, built on first use, shared by the dialog handler and by the
  // callers that set or read the names.
  static NameEntryDialogNames names;
  return names;
}

void SetNameEntryDialogNames(const char* first, const char* last) {
  // A null argument stores an empty name.
  GetNameEntryDialogNames().first = first != nullptr ? first : "";
  GetNameEntryDialogNames().last = last != nullptr ? last : "";
}

HWND OpenNameEntryDialog() {
  using platform::DialogItemDesc;
  using platform::DialogItemKind;
  platform::DialogDesc desc;
  desc.title = kDialogCaption;
  auto item = [](DialogItemKind kind, int32_t id, const char* text) {
    DialogItemDesc d;
    d.kind = kind;
    d.id = id;
    d.text = text;
    return d;
  };
  // Item order matters: indexes 1 and 3 are the two edits and index 4 is the OK button, as the
  // next lines assume.
  desc.items = {item(DialogItemKind::Label, 0, kSurnameLabel), item(DialogItemKind::Edit, kNameEditSurname, ""),
                item(DialogItemKind::Label, 0, kGivenLabel),   item(DialogItemKind::Edit, kNameEditGiven, ""),
                item(DialogItemKind::Button, IDC_OK, "OK"),    item(DialogItemKind::Button, IDC_CANCEL, kCancel)};
  desc.items[1].purpose = platform::DialogInputPurpose::PersonName;
  desc.items[3].purpose = platform::DialogInputPurpose::PersonName;
  desc.items[4].defaultButton = true;
  HWND dialog = platform::CreateDialog(GetMainWindowHandle(), desc, NameEntryDialogProc);
  // On failure g_dialog keeps its earlier value.
  if (dialog == 0) return 0;
  g_dialog = dialog;
  platform::SetDialogTitle(dialog, kDialogCaption);
  // Opens the input method for the dialog; CloseDialog and WaitNameEntryDialog close it again.
  platform::SetInputMethodOpen(dialog, true);
  return dialog;
}

void WaitNameEntryDialog() {
  // Each pass enables OK only while both edits hold text, pumps the dialog messages and lets a
  // frame pass; the loop ends once g_dialog is cleared or no longer names a dialog.
  while (g_dialog != 0 && platform::IsDialog(g_dialog)) {
    const bool filled = !EditText(g_dialog, kNameEditSurname).empty() && !EditText(g_dialog, kNameEditGiven).empty();
    platform::EnableDialogItem(platform::GetDialogItem(g_dialog, IDC_OK), filled);
    platform::PumpDialogs();
    GLibWaitFrame();
  }
  // Clears the handle even when the dialog vanished without CloseDialog, closes the input method
  // on the main window and lets three more frames pass before returning.
  g_dialog = 0;
  platform::SetInputMethodOpen(GetMainWindowHandle(), false);
  for (int i = 0; i < 3; ++i) GLibWaitFrame();
}
