// The game's application: the engine application plus the popup manager,
// the scenario player it owns for the whole run, the game's start-up and the
// game flow from the brand logo through the title loop to playthroughs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "engine/core/glib_app.h"
#include "engine/core/ref_ptr.h"

class AvgPopupMng;
class IGBg;
class IGScPlayer;

// Title codes of RunTitle.
enum : int32_t {
  TITLE_NEWGAME = 1,
  TITLE_CONTINUE = 2,
  TITLE_LOAD = 3,
  TITLE_CONFIG = 5,
  TITLE_VOLUME = 6,
  TITLE_MEMORY = 8,
  TITLE_RESET_REQUESTS = 10,
  TITLE_EXIT = 14,
  TITLE_FILECHECK = 15,
  TITLE_FILECHECK_NOFILE = 16,
  TITLE_NAMEENTRY = 17,
  TITLE_NAMEENTRY_PROMPT = 18,
};

// Bytes of pictures the picture cache keeps beyond those shown: two of the
// game's screen-sized ones (800 x 600, 32-bit).
constexpr uint32_t kPictureCacheLimit = 4000000;

class AppClass : public GLibApp {
 public:
  AppClass();
  ~AppClass() override;

  int32_t Init() override;
  int32_t Term() override;
  int32_t Main() override;
  void WaitFrame() override;
  void ProcessMessage(MSG* msg) override;

  // Game start-up; the result of the player's Initialize (negative: failure).
  int32_t StartUp();
  // The save folder that "config/savedest" chooses; `settle` writes the
  // choice back when the key is empty (the game's first start), else it is
  // kept for SettleSaveFolder.
  void SelectSaveFolder(bool settle);
  // Writes the first start's choice kept by SelectSaveFolder, if any.
  void SettleSaveFolder();
  void SetupFonts();
  void RegisterSystemSe();
  void CreateMenubar();

  // The screens around the game (their own files).
  virtual void RunBrandLogo();
  virtual int32_t RunTitle(int32_t previousCode);

  // One playthrough from a new game (null) or a save file.
  int32_t RunGame(const char* savePath);
  void InitNewGameVariables();
  void RunFileCheck(bool noFileTest);
  [[noreturn]] void RunNameEntry(bool fromPrompt);

  // The running application's player (borrowed; null without one).
  static IGScPlayer* GetPlayer();
  static AppClass* GetInstance();
  int32_t GetExitCount();
  void IncrementExitCount();
  int32_t ReleasePlayer();
  // The global save file whose last write failed (engine path); empty when
  // the last one was written or none was made. The first failure of a run is
  // told in play; one left at the end is told by the entry routine's box.
  const std::string& GetRecordsNotWritten() const { return m_recordsNotWritten; }
  // Whether the save of the game the quit interrupted could not be written
  // (told by the entry routine's box: no frame is left to note it in).
  bool IsAbortSaveNotWritten() const { return m_abortNotWritten; }

  AvgPopupMng* GetPopupMng() { return m_popupMng.Get(); }
  // The stand-ins for screen pictures that did not load, kept for this
  // application's run (app/screen_pictures.cpp).
  std::map<std::string, ref_ptr<IGBg>>& ScreenPictureStandIns() { return m_screenPictureStandIns; }

  // The native dialogs' own message handling (keyboard navigation in a
  // modeless dialog): true when the dialog took the message.
  using DialogMessageProc = bool (*)(HWND dialog, MSG* msg);
  static void SetDialogMessageProc(DialogMessageProc proc);
  static DialogMessageProc GetDialogMessageProc();

  // For the game runner and tests: what makes the player (default: the
  // scenario player's factory) and a step run before every frame.
  using PlayerFactory = std::function<ref_ptr<IGScPlayer>()>;
  static void SetPlayerFactory(PlayerFactory factory);
  static void SetFrameHook(std::function<void()> hook);

 protected:
  // Makes the player object; tests put a fake in its place.
  virtual ref_ptr<IGScPlayer> CreatePlayer();
  // The scenario label a new game starts at.
  virtual const char* GetStartLabel() { return "t01_petallamp_entry_"; }

 private:
  void CreatePopupMng();
  // Runs one row of the title-code table; false after the exit code.
  bool DoTitleCode(int32_t code);
  void SetMenubarMode(int32_t mode);
  void FadeScreen(int32_t ms);

  ref_ptr<AvgPopupMng> m_popupMng;
  ref_ptr<IGScPlayer> m_player;
  std::map<std::string, ref_ptr<IGBg>> m_screenPictureStandIns;
  std::string m_unsettledSaveDest;  // see SelectSaveFolder
  std::string m_recordsNotWritten;
  bool m_recordsFailureTold = false;
  bool m_releasingPlayer = false;
  bool m_quitInGame = false;
  bool m_abortNotWritten = false;
};
