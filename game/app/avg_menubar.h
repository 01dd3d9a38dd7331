// The game's menu bar: its items by game phase, their handlers (mostly the
// same named requests as the keys and the system menu), the quick save and
// quick load lists with their file times, and the manager that follows the
// phase between idle and busy.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "engine/core/glib_menubar.h"
#include "engine/core/glib_menubar_mng.h"

class IGScPlayer;

constexpr int32_t QuickSlotAbortKey = 10000;
constexpr int32_t QuickSlotAutosaveKey = 20000;

// The path of the first save titled "abort" and its file time; empty when none.
std::string FindAbortSave(IGScPlayer* player, int64_t* fileTime);
// The latest automatic save of this playthrough (same "game/uid"); empty when none.
std::string FindLastAutosave(IGScPlayer* player, int64_t* fileTime);

class AVGMenubar : public GLibMenubar {
 public:
  // What the bar needs from the game around it. Unset hooks do nothing
  // (a question then answers no).
  struct Hooks {
    std::function<IGScPlayer*()> player;
    // A modal yes/no question over the game (CP932 text); true for yes.
    std::function<bool(const char* question)> askYesNo;
    // The settings dialog at once, on a page ("sound") or the first (null).
    std::function<void(const char* page)> configDialog;
    // The save folder's path of a file name.
    std::function<std::string(const char* fileName)> savePath;
  };

  explicit AVGMenubar(Hooks hooks);
  ~AVGMenubar() override;

  void Build() override;
  void SetMode(int32_t mode) override;
  void Attach(IGWindow* window) override;
  bool Show(bool show, HWND hwnd) override;

  void BuildItems();
  // Refreshes the quick-slot submenus when a file time changed; true when rebuilt.
  bool BuildQuickSlots();

  void SetItemEnabled(const char* path, bool enable);
  void SetItemTicked(const char* path, bool tick);

  // Handlers.
  void OnNewGame(uint32_t, IGCDBNode*);
  void OnAbortGame(uint32_t, IGCDBNode*);
  void OnSave(uint32_t, IGCDBNode*);
  void OnLoad(uint32_t, IGCDBNode*);
  void OnConfig(uint32_t, IGCDBNode*);
  void OnCapture(uint32_t, IGCDBNode*);
  void OnExit(uint32_t, IGCDBNode*);
  void OnAutoPlay(uint32_t, IGCDBNode*);
  void OnSkip(uint32_t, IGCDBNode*);
  void OnLastAutosave(uint32_t, IGCDBNode*);
  void OnTextLog(uint32_t, IGCDBNode*);
  void OnScreenMode(uint32_t param, IGCDBNode*);
  void OnActualSize(uint32_t, IGCDBNode*);
  void OnWindowHide(uint32_t, IGCDBNode*);
  void OnMute(uint32_t, IGCDBNode*);
  void OnVolume(uint32_t, IGCDBNode*);
  void OnAbout(uint32_t, IGCDBNode*);
  void OnProductSite(uint32_t, IGCDBNode*);
  void OnQuickSave(uint32_t slot, IGCDBNode*);
  void OnQuickLoad(uint32_t slot, IGCDBNode*);
  void OnQuickLoadSpecial(uint32_t key, IGCDBNode*);

  // Slot key -> the local file time last shown for it.
  std::map<int32_t, int64_t> SlotTimes;
  // How many times the quick-slot submenus were rebuilt (for the tests).
  int32_t GetQuickSlotBuilds() const { return m_quickSlotBuilds; }

 private:
  IGScPlayer* Player();
  void Post(const char* name, const char* param = nullptr);
  void AddCommand(const char* menu, const char* item, int32_t type,
                  void (AVGMenubar::*handler)(uint32_t, IGCDBNode*), int32_t param = 0);
  void AddSeparator(const char* menu);

  Hooks m_hooks;
  std::map<int32_t, bool> m_slotUnusable;
  int32_t m_quickSlotBuilds = 0;
};

class AVGMenubarMng : public GLibMenubarMng {
 public:
  explicit AVGMenubarMng(std::function<IGScPlayer*()> player);
  ~AVGMenubarMng() override;
  void Update() override;

 private:
  std::function<IGScPlayer*()> m_player;
};

// The product's web page, opened by the help menu.
extern const char* const kAvgProductSiteUri;
