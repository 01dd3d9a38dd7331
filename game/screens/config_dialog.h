// The settings sheet: four pages ("表示", "操作", "システム", "サウンド")
// over the game window while the game runs on. Most controls edit the
// player's settings tree at once (a cancel rolls them back through the
// player's snapshot); the save-folder controls edit "config.cfg".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ref_ptr.h"
#include "game/screens/config_controls.h"

class IGScPlayer;
class GLibScVoiceMng;
class GLibUISprite;

class AVGConfigDlg {
 public:
  // A null player means the running game's (AppClass::GetPlayer).
  explicit AVGConfigDlg(IGScPlayer* player = nullptr);
  virtual ~AVGConfigDlg();
  AVGConfigDlg(const AVGConfigDlg&) = delete;
  AVGConfigDlg& operator=(const AVGConfigDlg&) = delete;

  // Makes a dialog, runs it to its end and destroys it: start page "view",
  // "control", "system", "sound", or anything else for the first.
  static void DoModal(const char* startPage);
  // Runs this dialog until the sheet has closed.
  void Run(const char* startPage);
  bool OnControl(HWND pageWindow, AVGCCBase* control, unsigned long action);

  HWND GetSheet() const { return m_sheet; }
  // The four pages as the sheet shows them.
  static std::vector<platform::DialogDesc> PageDescs();

 private:
  bool OnSaveFolder(AVGConfigPropPage* page, AVGCCBase* control, unsigned long action);
  void PlayTestVoice(const char* voice, const char* speaker);

  std::unique_ptr<GLibScVoiceMng> m_voice;
  HWND m_sheet = 0;
  IGScPlayer* m_player;
};

// Where a dialog without a player finds one instead of the game's (tests).
using ConfigPlayerSource = IGScPlayer* (*)();
void SetConfigDialogPlayerSource(ConfigPlayerSource source);

// The folder chooser's check: false (OK off) when the folder has a problem.
bool SaveFolderBrowseProc(const std::string& path);
