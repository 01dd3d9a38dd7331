// Name entry: the in-game question and the native name dialog.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

// The names the dialog starts from and leaves (given name, surname).
struct NameEntryDialogNames {
  std::string first;
  std::string last;
};
NameEntryDialogNames& GetNameEntryDialogNames();
void SetNameEntryDialogNames(const char* first, const char* last);

// 0 decide, 1 enter a name, 2 the default name.
int32_t AskNameEntryQuery(const char* text, int32_t layer, const int32_t* position);
// The new modeless dialog's window, or 0.
HWND OpenNameEntryDialog();
// Frames until the dialog is gone.
void WaitNameEntryDialog();
