// The name dialog's rules and its handler, beside the entry points in
// name_entry.h.
#pragma once

#include <string>

#include "platform/native_dialog.h"

constexpr int32_t kNameEditSurname = 1001;
constexpr int32_t kNameEditGiven = 1002;

// Every character double-byte, none of the refused symbols, no reserved
// entry (of `count`, none when null) anywhere in the text; a message box owned by `owner` tells the first
// problem.
bool ValidateNameEntryText(HWND owner, const char* text, const char* const* reserved, size_t count);
bool CheckNameEntryNames(HWND owner, const char* given, const char* surname);
// The name dialog's handler.
bool NameEntryDialogProc(HWND dialog, const platform::DialogEvent& event);
// The open name dialog, or 0.
HWND GetNameEntryDialog();
// Whole characters of the text within `max` bytes.
std::string CutNameText(const std::string& text, size_t max);
