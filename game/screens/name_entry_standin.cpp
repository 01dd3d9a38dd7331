// Until the real name entry lands: the question decides at once and no
// dialog opens.
#include "engine/core/glib_wait_frame.h"
#include "game/screens/name_entry.h"

NameEntryDialogNames& GetNameEntryDialogNames() {
  static NameEntryDialogNames names;
  return names;
}

void SetNameEntryDialogNames(const char* first, const char* last) {
  GetNameEntryDialogNames().first = first != nullptr ? first : "";
  GetNameEntryDialogNames().last = last != nullptr ? last : "";
}

int32_t AskNameEntryQuery(const char*, int32_t, const int32_t*) {
  GLibWaitFrame();
  return 0;
}

HWND OpenNameEntryDialog() { return 0; }

void WaitNameEntryDialog() {}
