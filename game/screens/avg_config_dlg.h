// The settings dialog.
#pragma once

class AVGConfigDlg {
 public:
  // Runs the sheet until it closes; page "view", "control", "system",
  // "sound", or null for the first.
  static void DoModal(const char* startPage);
};
