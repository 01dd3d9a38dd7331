/*
 * Builds the game window's menu bar and keeps its items in step with the game. Attach adds the
 * fixed items once. Build then sets their enabled and ticked flags from the menubar mode and from
 * values in the player's system, local and config data. The quick save and quick load submenus are
 * refilled from the slot files' timestamps whenever Show opens the bar and a slot changed. Most
 * handlers post a named request to the scenario player reached through the Hooks. FindAbortSave
 * and FindLastAutosave locate the special saves that the quick load list and the Game menu offer.
 * AVGMenubarMng moves the mode between its busy odd value and its idle even value while a player
 * request runs, and each SetMode rebuilds the items.
 */
#include "game/app/avg_menubar.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "engine/core/glib_app.h"
#include "engine/core/glib_app_services.h"
#include "engine/core/glib_cdb.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_window.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_display.h"
#include "engine/scenario/ig_sc_player.h"
#include "game/app/avg_director.h"
#include "platform/file_times.h"
#include "platform/message_box.h"
#include "platform/open_uri.h"
#include "platform/window.h"
#include "platform/window_messages.h"

// Opened by OnProductSite.
const char* const kAvgProductSiteUri = "https://petallamp.example/";

namespace {

constexpr const char* kFile = "\x83\x74\x83\x40\x83\x43\x83\x8B(&F)";
constexpr const char* kGame = "\x83\x51\x81\x5B\x83\x80(&G)";
constexpr const char* kView = "\x95\x5C\x8E\xA6(&V)";
constexpr const char* kSound = "\x83\x54\x83\x45\x83\x93\x83\x68(&S)";
constexpr const char* kHelp = "\x83\x77\x83\x8B\x83\x76(&H)";
constexpr const char* kScreenModeMenu = "\x95\x5C\x8E\xA6(&V)\\\x89\xE6\x96\xCA\x83\x82\x81\x5B\x83\x68(&M)";
constexpr const char* kQuickSave = "\x83\x4E\x83\x43\x83\x62\x83\x4E\x83\x5A\x81\x5B\x83\x75(&Q)";
constexpr const char* kQuickLoad = "\x83\x4E\x83\x43\x83\x62\x83\x4E\x83\x8D\x81\x5B\x83\x68(&O)";

constexpr const char* kNewGame = "\x90\x56\x8B\x4B\x83\x51\x81\x5B\x83\x80(&N)";
constexpr const char* kAbortGame = "\x83\x51\x81\x5B\x83\x80\x92\x86\x92\x66(&B)";
constexpr const char* kSave = "\x83\x5A\x81\x5B\x83\x75(&S)...";
constexpr const char* kLoad = "\x83\x8D\x81\x5B\x83\x68(&L)...";
constexpr const char* kConfig = "\x90\xDD\x92\xE8(&C)...";
constexpr const char* kCapture = "\x83\x58\x83\x4E\x83\x8A\x81\x5B\x83\x93\x83\x4C\x83\x83\x83\x76\x83\x60\x83\x83(&P)\tPrintScreen";
constexpr const char* kExit = "\x8F\x49\x97\xB9(&X)";
constexpr const char* kAutoPlay = "\x83\x49\x81\x5B\x83\x67\x83\x76\x83\x8C\x83\x43(&A)\tP";
constexpr const char* kSkip = "\x83\x58\x83\x4C\x83\x62\x83\x76\x8A\x4A\x8E\x6E(&S)\tTab";
constexpr const char* kLastAutosave = "\x8D\xC5\x8C\xE3\x82\xCC\x83\x49\x81\x5B\x83\x67\x83\x5A\x81\x5B\x83\x75\x82\xDC\x82\xC5\x96\xDF\x82\xE9(&B)";
constexpr const char* kTextLog = "\x83\x65\x83\x4C\x83\x58\x83\x67\x83\x8D\x83\x4F\x95\x5C\x8E\xA6(&L)";
constexpr const char* kWindowed = "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45(&W)";
constexpr const char* kFullScreen = "\x83\x74\x83\x8B\x83\x4E\x83\x58\x83\x8A\x81\x5B\x83\x93(&F)";
constexpr const char* kActualSize = "\x89\xE6\x96\xCA\x93\x99\x94\x7B";
constexpr const char* kWindowHide = "\x83\x65\x83\x4C\x83\x58\x83\x67\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x8F\xC1\x8B\x8E(&H)\tSPACE";
constexpr const char* kMute = "\x8F\xC1\x89\xB9(&M)";
constexpr const char* kVolume = "\x89\xB9\x97\xCA\x92\xB2\x90\xDF(&C)...";
constexpr const char* kAbout = "\x83\x6F\x81\x5B\x83\x57\x83\x87\x83\x93\x8F\xEE\x95\xF1(&A)...";
constexpr const char* kProductSite = "\x90\xBB\x95\x69\x83\x54\x83\x43\x83\x67\x82\xD6(&S)";

// The slot formats take the slot number first and then six time fields. The abort and autosave
// formats take only the six time fields.
constexpr const char* kSlotEmpty = "no.%2d    [\x83\x66\x81\x5B\x83\x5E\x82\xC8\x82\xB5]";
constexpr const char* kSlotUnusable = "no.%2d    [\x8E\x67\x97\x70\x95\x73\x89\xC2]";
constexpr const char* kSlotTime = "no.%2d    [%04d/%02d/%02d %02d:%02d:%02d]";
constexpr const char* kAbortTime = "<\x92\x86\x92\x66\x82\xB5\x82\xBD\x83\x51\x81\x5B\x83\x80(&A)>    [%04d/%02d/%02d %02d:%02d:%02d]";
constexpr const char* kAbortEmpty = "<\x92\x86\x92\x66\x82\xB5\x82\xBD\x83\x51\x81\x5B\x83\x80(&A)>    [\x83\x66\x81\x5B\x83\x5E\x82\xC8\x82\xB5]";
constexpr const char* kAutoTime = "<\x8D\xC5\x90\x56\x82\xCC\x83\x49\x81\x5B\x83\x67\x83\x5A\x81\x5B\x83\x75(&B)>    [%04d/%02d/%02d %02d:%02d:%02d]";
constexpr const char* kAutoEmpty = "<\x8D\xC5\x90\x56\x82\xCC\x83\x49\x81\x5B\x83\x67\x83\x5A\x81\x5B\x83\x75(&B)>    [\x83\x66\x81\x5B\x83\x5E\x82\xC8\x82\xB5]";

constexpr const char* kAskNewGame = "\x8C\xBB\x8D\xDD\x82\xCC\x83\x51\x81\x5B\x83\x80\x82\xF0\x92\x86\x92\x66\x82\xB5\x82\xC4\x90\x56\x82\xBD\x82\xC9\x83\x51\x81\x5B\x83\x80\x82\xF0\x8A\x4A\x8E\x6E\x82\xB5\x82\xDC\x82\xB7\x81\x42\n\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5\x82\xB7\x82\xA9\x81\x48";
constexpr const char* kAskAbort = "\x8C\xBB\x8D\xDD\x82\xCC\x83\x51\x81\x5B\x83\x80\x82\xF0\x92\x86\x92\x66\x82\xB5\x82\xC4\x83\x5E\x83\x43\x83\x67\x83\x8B\x89\xE6\x96\xCA\x82\xD6\x96\xDF\x82\xE8\x82\xDC\x82\xB7\x81\x42\n\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5\x82\xB7\x82\xA9\x81\x48";
constexpr const char* kAskEndReplay = "\x89\xF1\x91\x7A\x82\xF0\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81\x42\n\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5\x82\xB7\x82\xA9\x81\x48";
constexpr const char* kAboutCaption = "\x89\xD4\x93\x94\x8F\x97 \x82\xC9\x82\xC2\x82\xA2\x82\xC4";
constexpr const char* kAboutText = "\x89\xD4\x93\x94\x8F\x97\nversion 1.01\nCopyright (C) Corvid Hall. All rights reserved.";

// A backslash joins a menu and an item into the path used by AddItem, FindItem and AddSubmenu.
std::string Path(const char* menu, const char* item) { return std::string(menu) + "\\" + item; }

int64_t FindTime(const SaveFindData& d) {
  // The two 32-bit halves from the save search are joined into a single 64-bit file time.
  return static_cast<int64_t>((uint64_t(d.lastWriteHigh) << 32) | d.lastWriteLow);
}

GLibApp* App() { return dynamic_cast<GLibApp*>(GLibGetApp()); }

HWND MainWindow() {
  IGWindow* window = GLibIfSingleton<IGWindow>::Get(OBJID_IGWindow);
  return window != nullptr ? window->GetHandle() : HWND{};
}

IGDisplayDevice* Display() { return GLibScFindService<IGDisplayDevice>(OBJID_IGDisplay); }

// With no time only n is passed, so it suits just the empty and unusable formats. The output is
// cut at 255 characters.
std::string Format(const char* format, int32_t n, const platform::TimeFields* t) {
  char text[256];
  if (t == nullptr) {
    std::snprintf(text, sizeof text, format, n);
  } else {
    std::snprintf(text, sizeof text, format, n, t->year, t->month, t->day, t->hour, t->minute, t->second);
  }
  return text;
}

std::string FormatSpecial(const char* format, int64_t localTime) {
  const platform::TimeFields t = platform::FileTimeToFields(localTime);
  char text[256];
  std::snprintf(text, sizeof text, format, t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

}  // namespace

// ---- save search -------------------------------------------------------------------

std::string FindAbortSave(IGScPlayer* player, int64_t* fileTime) {
  // Both an empty result and a null player leave *fileTime untouched.
  if (player == nullptr) return {};
  // The newest, should there be more than one.
  const std::vector<GLibScSaveEntry> saves = GLibScListSaves(player, "abort");
  if (saves.empty()) return {};
  if (fileTime != nullptr) *fileTime = static_cast<int64_t>(saves.back().lastWrite);
  return saves.back().path;
}

std::string FindLastAutosave(IGScPlayer* player, int64_t* fileTime) {
  if (player == nullptr) return {};
  std::map<std::string, int64_t> saves;
  player->SetFindFilter("autosave");
  SaveFindData d{};
  while (player->FindNextSave(&d)) saves[std::string(d.path, strnlen(d.path, sizeof d.path))] = FindTime(d);
  player->FindSaveClose();
  IGCDBNode* local = player->GetLocalCDB();
  // Without a recorded last-autosave name in the local data there is nothing to offer.
  if (local == nullptr || !GLibScHasString(local, "game/lastautosave/filename")) return {};
  const std::string uid = GLibScReadString(local, "game/uid");
  GLibApp* app = App();
  const char* name = GLibScReadString(local, "game/lastautosave/filename");
  // The recorded name goes through the special folder so it matches the full paths the save search
  // returned.
  const std::string target = app != nullptr && app->GetSpecialFolder() != nullptr
                                 ? app->GetSpecialFolder()->GetPath(name)
                                 : std::string(name);
  const auto it = saves.find(target);
  if (it == saves.end()) return {};
  SaveFileHeader header{};
  IGCDBNode* info = nullptr;
  // On failure the info node is still released if the read produced one.
  if (FAILED(player->ReadSaveInfoFile(it->first.c_str(), &header, nullptr, &info)) || info == nullptr) {
    if (info != nullptr) info->Release();
    return {};
  }
  // The autosave is accepted only when its "game/uid" equals the current local data's uid.
  const bool same = uid == GLibScReadString(info, "game/uid");
  info->Release();
  if (!same) return {};
  if (fileTime != nullptr) *fileTime = it->second;
  return it->first;
}

// ---- AVGMenubar --------------------------------------------------------------------

AVGMenubar::AVGMenubar(Hooks hooks) : m_hooks(std::move(hooks)) {}

AVGMenubar::~AVGMenubar() = default;

// This returns null when no player hook is set, which makes every Post a no-op.
IGScPlayer* AVGMenubar::Player() { return m_hooks.player ? m_hooks.player() : nullptr; }

void AVGMenubar::Post(const char* name, const char* param) {
  if (IGScPlayer* player = Player()) player->PostRequest(name, param);
}

void AVGMenubar::AddCommand(const char* menu, const char* item, int32_t type,
                            void (AVGMenubar::*handler)(uint32_t, IGCDBNode*), int32_t param) {
  // Each command starts enabled and unticked, and Build sets the real state later. param reaches
  // the handler as its uint32 argument.
  AddItem(nullptr, Path(menu, item).c_str(), type, GLIB_MENU_ENABLED | GLIB_MENU_UNTICKED,
          GLibMakeCallback(handler, this).Get(), param);
}

void AVGMenubar::AddSeparator(const char* menu) {
  AddItem(nullptr, Path(menu, "--------").c_str(), GLIB_MENU_SEPARATOR, GLIB_MENU_ENABLED | GLIB_MENU_UNTICKED,
          nullptr, 0);
}

void AVGMenubar::Attach(IGWindow* window) {
  GLibMenubar::Attach(window);
  // Items are added once per Attach. Show and SetMode only change their flags and the quick
  // submenus.
  BuildItems();
}

bool AVGMenubar::Show(bool show, HWND hwnd) {
  const bool done = GLibMenubar::Show(show, hwnd);
  // The quick slots and flags are refreshed only when the bar was actually shown.
  if (done && show) {
    BuildQuickSlots();
    Build();
  }
  return done;
}

void AVGMenubar::SetMode(int32_t mode) {
  GLibMenubar::SetMode(mode);
  // Clearing the cache forces the next BuildQuickSlots to refill the submenus.
  SlotTimes.clear();
  Build();
}

void AVGMenubar::BuildItems() {
  AddCommand(kFile, kNewGame, 1, &AVGMenubar::OnNewGame);
  AddCommand(kFile, kAbortGame, 1, &AVGMenubar::OnAbortGame);
  AddSeparator(kFile);
  AddCommand(kFile, kSave, 1, &AVGMenubar::OnSave);
  AddCommand(kFile, kLoad, 1, &AVGMenubar::OnLoad);
  AddSeparator(kFile);
  // These add the empty quick submenus, which BuildQuickSlots fills in.
  AddSubmenu(nullptr, Path(kFile, kQuickSave).c_str());
  AddSubmenu(nullptr, Path(kFile, kQuickLoad).c_str());
  AddSeparator(kFile);
  AddCommand(kFile, kConfig, 1, &AVGMenubar::OnConfig);
  AddSeparator(kFile);
  AddCommand(kFile, kCapture, 1, &AVGMenubar::OnCapture);
  AddSeparator(kFile);
  AddCommand(kFile, kExit, 1, &AVGMenubar::OnExit);

  AddCommand(kGame, kAutoPlay, 1, &AVGMenubar::OnAutoPlay);
  AddSeparator(kGame);
  AddCommand(kGame, kSkip, 1, &AVGMenubar::OnSkip);
  AddCommand(kGame, kLastAutosave, 1, &AVGMenubar::OnLastAutosave);
  AddSeparator(kGame);
  AddCommand(kGame, kTextLog, 1, &AVGMenubar::OnTextLog);

  // The two screen mode items share one handler. Param 0 asks for a window and 1 for full screen.
  AddCommand(kScreenModeMenu, kWindowed, 7, &AVGMenubar::OnScreenMode, 0);
  AddCommand(kScreenModeMenu, kFullScreen, 0xb, &AVGMenubar::OnScreenMode, 1);
  AddSeparator(kScreenModeMenu);
  AddCommand(kScreenModeMenu, kActualSize, 0xb, &AVGMenubar::OnActualSize);
  AddSeparator(kView);
  AddCommand(kView, kWindowHide, 1, &AVGMenubar::OnWindowHide);

  AddCommand(kSound, kMute, 1, &AVGMenubar::OnMute);
  AddCommand(kSound, kVolume, 1, &AVGMenubar::OnVolume);

  AddCommand(kHelp, kAbout, 1, &AVGMenubar::OnAbout);
  AddCommand(kHelp, kProductSite, 1, &AVGMenubar::OnProductSite);
}

void AVGMenubar::SetItemEnabled(const char* path, bool enable) {
  IGCDBNode* item = FindItem(nullptr, path);
  if (item == nullptr) return;
  const int32_t status = GetItemStatus(item);
  // The item is written only when the flags would change, and only the single enable or disable
  // flag is passed. For example, an item already enabled is left alone by SetItemEnabled(path,
  // true).
  const int32_t want = enable ? (status | GLIB_MENU_ENABLED) & ~GLIB_MENU_DISABLED
                              : (status | GLIB_MENU_DISABLED) & ~GLIB_MENU_ENABLED;
  if (want != status) SetItemStatus(item, enable ? GLIB_MENU_ENABLED : GLIB_MENU_DISABLED);
}

void AVGMenubar::SetItemTicked(const char* path, bool tick) {
  IGCDBNode* item = FindItem(nullptr, path);
  if (item == nullptr) return;
  const int32_t status = GetItemStatus(item);
  const int32_t want = tick ? (status | GLIB_MENU_TICKED) & ~GLIB_MENU_UNTICKED
                            : (status | GLIB_MENU_UNTICKED) & ~GLIB_MENU_TICKED;
  if (want != status) SetItemStatus(item, (tick ? GLIB_MENU_TICKED : GLIB_MENU_UNTICKED) | (status & 0xC));
}

void AVGMenubar::Build() {
  // Mode 0 has no game. Modes 1, 3 and 5 are busy, 3 to 6 are in game, and 5 and 6 are replay. For
  // example, in mode 4 save and load are enabled. In mode 6 they are disabled, while abort stays
  // enabled.
  const int32_t mode = GetMode();
  const bool none = mode == 0;
  const bool busy = mode == 1 || mode == 3 || mode == 5;
  const bool game = mode >= 3 && mode <= 6;
  const bool replay = mode == 5 || mode == 6;
  IGScPlayer* player = Player();
  IGCDBNode* system = player != nullptr ? player->GetSystemCDB() : nullptr;
  IGCDBNode* local = player != nullptr ? player->GetLocalCDB() : nullptr;
  IGCDBNode* config = player != nullptr ? player->GetConfigCDB() : nullptr;

  const bool saveLoad = game && !busy && !replay;
  SetItemEnabled(Path(kFile, kNewGame).c_str(), saveLoad);
  SetItemEnabled(Path(kFile, kAbortGame).c_str(), game && !busy);
  SetItemEnabled(Path(kFile, kSave).c_str(), saveLoad);
  SetItemEnabled(Path(kFile, kLoad).c_str(), saveLoad);
  SetItemEnabled(Path(kFile, kQuickSave).c_str(), saveLoad);
  SetItemEnabled(Path(kFile, kQuickLoad).c_str(), saveLoad);
  SetItemEnabled(Path(kFile, kConfig).c_str(), !none && !busy);
  SetItemEnabled(Path(kFile, kCapture).c_str(), !none);
  SetItemEnabled(Path(kFile, kExit).c_str(), !none);

  // This enables or disables the whole Game menu through its top-level path.
  SetItemEnabled(kGame, game && !busy);
  SetItemTicked(Path(kGame, kAutoPlay).c_str(), GLibScReadLong(system, "avg/auto_play/state") == 1);
  SetItemTicked(Path(kGame, kSkip).c_str(), GLibScReadLong(system, "avg/skip_to_menu/state") == 1);
  // The autosave search runs on every Build, so the item follows files that appear or vanish.
  SetItemEnabled(Path(kGame, kLastAutosave).c_str(), !FindLastAutosave(player, nullptr).empty());
  SetItemTicked(Path(kGame, kTextLog).c_str(), GLibScReadLong(local, "system/history/active") == 1);

  int32_t viewW = 0, viewH = 0, bpp = 0;
  bool full = false;
  if (IGDisplayDevice* display = Display()) display->GetScreenMode(&viewW, &viewH, &bpp, &full);
  RECT client{0, 0, 0, 0};
  platform::GetClientRect(MainWindow(), &client);
  SetItemEnabled(kScreenModeMenu, !none);
  SetItemTicked(Path(kScreenModeMenu, kWindowed).c_str(), !full);
  SetItemTicked(Path(kScreenModeMenu, kFullScreen).c_str(), full);
  // Actual size is offered only in a window whose client width differs from the screen mode width.
  SetItemEnabled(Path(kScreenModeMenu, kActualSize).c_str(), !full && client.right - client.left != viewW);
  SetItemEnabled(Path(kView, kWindowHide).c_str(), game && !busy && !none);
  SetItemTicked(Path(kView, kWindowHide).c_str(), GLibScReadLong(system, "avg/window_hide/state") == 1);

  SetItemEnabled(Path(kSound, kMute).c_str(), !none);
  SetItemTicked(Path(kSound, kMute).c_str(), GLibScReadLong(config, "sound/mute") == 1);
  SetItemEnabled(Path(kSound, kVolume).c_str(), !none && !busy);
  SetItemEnabled(Path(kHelp, kAbout).c_str(), !none);
  SetItemEnabled(Path(kHelp, kProductSite).c_str(), !none);
}

bool AVGMenubar::BuildQuickSlots() {
  // An empty cache, as on the first call or after SetMode, always counts as changed.
  bool dirty = SlotTimes.empty();
  IGScPlayer* player = Player();
  for (int32_t n = 1; n <= 10; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "qsave%02d.sav", n);
    const std::string path = m_hooks.savePath ? m_hooks.savePath(name) : std::string(name);
    const platform::FileStamp stamp = platform::GetFileStamp(path.c_str());
    // A file that exists but cannot be opened gets time 0, which marks it unusable.
    const int64_t time = stamp.openable ? platform::FileTimeToLocal(stamp.lastWrite) : 0;
    // A slot whose file appeared, went or became unusable counts as a change too.
    const bool unusable = stamp.exists && (stamp.unusable || time == 0);
    // -1 marks a missing slot file. The submenus below treat it as empty.
    const int64_t shown = stamp.exists ? time : -1;
    const auto it = SlotTimes.find(n);
    if (it == SlotTimes.end() || it->second != shown || m_slotUnusable[n] != unusable) dirty = true;
    SlotTimes[n] = shown;
    m_slotUnusable[n] = unusable;
  }
  int64_t abortTime = 0, autoTime = 0;
  const bool hasAbort = !FindAbortSave(player, &abortTime).empty();
  const bool hasAuto = !FindLastAutosave(player, &autoTime).empty();
  const int64_t abortShown = hasAbort ? platform::FileTimeToLocal(abortTime) : -1;
  const int64_t autoShown = hasAuto ? platform::FileTimeToLocal(autoTime) : -1;
  // The abort save and last autosave are tracked in the same map under their own keys, so a change
  // to them also triggers a refill.
  for (const auto& [key, value] : {std::pair<int32_t, int64_t>{QuickSlotAbortKey, abortShown},
                                   std::pair<int32_t, int64_t>{QuickSlotAutosaveKey, autoShown}}) {
    const auto it = SlotTimes.find(key);
    if (it == SlotTimes.end() || it->second != value) dirty = true;
    SlotTimes[key] = value;
  }
  // When nothing changed, the submenus are left exactly as they were.
  if (!dirty) return false;
  ++m_quickSlotBuilds;

  IGCDBNode* save = AddSubmenu(nullptr, Path(kFile, kQuickSave).c_str());
  IGCDBNode* load = AddSubmenu(nullptr, Path(kFile, kQuickLoad).c_str());
  ClearItems(save);
  ClearItems(load);
  constexpr int32_t kOn = GLIB_MENU_ENABLED | GLIB_MENU_UNTICKED;
  constexpr int32_t kOff = GLIB_MENU_DISABLED | GLIB_MENU_UNTICKED;
  // A missing slot can be saved to but not loaded. An unusable slot is disabled in both menus. Any
  // other slot shows its time in both. Only slot 1 carries the F1 and F5 key text.
  for (int32_t n = 1; n <= 10; ++n) {
    const int64_t shown = SlotTimes[n];
    const char* saveKey = n == 1 ? "\tF1" : "";
    const char* loadKey = n == 1 ? "\tF5" : "";
    auto onSave = GLibMakeCallback(&AVGMenubar::OnQuickSave, this);
    auto onLoad = GLibMakeCallback(&AVGMenubar::OnQuickLoad, this);
    if (shown < 0) {
      AddItem(save, (Format(kSlotEmpty, n, nullptr) + saveKey).c_str(), 1, kOn, onSave.Get(), n);
      AddItem(load, Format(kSlotEmpty, n, nullptr).c_str(), 1, kOff, nullptr, 0);
    } else if (m_slotUnusable[n]) {
      AddItem(save, Format(kSlotUnusable, n, nullptr).c_str(), 1, kOff, nullptr, 0);
      AddItem(load, Format(kSlotUnusable, n, nullptr).c_str(), 1, kOff, nullptr, 0);
    } else {
      const platform::TimeFields t = platform::FileTimeToFields(shown);
      AddItem(save, (Format(kSlotTime, n, &t) + saveKey).c_str(), 1, kOn, onSave.Get(), n);
      AddItem(load, (Format(kSlotTime, n, &t) + loadKey).c_str(), 1, kOn, onLoad.Get(), n);
    }
  }
  // The special load entries pass their key as the parameter, and OnQuickLoadSpecial searches
  // again with it.
  auto special = GLibMakeCallback(&AVGMenubar::OnQuickLoadSpecial, this);
  if (hasAbort) {
    AddItem(load, FormatSpecial(kAbortTime, abortShown).c_str(), 1, kOn, special.Get(), QuickSlotAbortKey);
  } else {
    AddItem(load, kAbortEmpty, 1, kOff, nullptr, 0);
  }
  if (hasAuto) {
    AddItem(load, FormatSpecial(kAutoTime, autoShown).c_str(), 1, kOn, special.Get(), QuickSlotAutosaveKey);
  } else {
    AddItem(load, kAutoEmpty, 1, kOff, nullptr, 0);
  }
  return true;
}

// ---- handlers ----------------------------------------------------------------------

void AVGMenubar::OnNewGame(uint32_t, IGCDBNode*) {
  // Without a confirmation hook, or if the player answers no, nothing happens.
  if (!m_hooks.askYesNo || !m_hooks.askYesNo(kAskNewGame)) return;
  IGScPlayer* player = Player();
  if (player == nullptr) return;
  // The game is aborted and the failure notice is given before the exit code is set and the return
  // request is posted.
  player->Abort();
  AvgTellAbortSaveFailure(player);
  if (IGCDBNode* system = player->GetSystemCDB()) {
    system->GetString("exit/code")->SetString("@@_Abort_for_Newgame_");
  }
  Post("return", "newgame");
}

void AVGMenubar::OnAbortGame(uint32_t, IGCDBNode*) {
  IGScPlayer* player = Player();
  // A "%memory%" value of 1 is treated as a replay. A replay gets its own question and skips the
  // abort.
  const bool replay = player != nullptr && player->GetVariable("%memory%") == 1;
  if (!m_hooks.askYesNo || !m_hooks.askYesNo(replay ? kAskEndReplay : kAskAbort)) return;
  if (player == nullptr) return;
  if (!replay) {
    player->Abort();
    AvgTellAbortSaveFailure(player);
  }
  Post("return", "abort");
}

void AVGMenubar::OnSave(uint32_t, IGCDBNode*) { Post("save"); }
void AVGMenubar::OnLoad(uint32_t, IGCDBNode*) { Post("load"); }

void AVGMenubar::OnConfig(uint32_t, IGCDBNode*) {
  // In modes 4 and 6 the request goes to the player. In any other mode the config dialog hook
  // opens with no page.
  if (GetMode() == 4 || GetMode() == 6) {
    Post("config");
  } else if (m_hooks.configDialog) {
    m_hooks.configDialog(nullptr);
  }
}

void AVGMenubar::OnCapture(uint32_t, IGCDBNode*) {
  if (IGScPlayer* player = Player()) player->SaveScreenShot();
}

// Exit is a close message to the main window, so the window's own close handling runs.
void AVGMenubar::OnExit(uint32_t, IGCDBNode*) { platform::SendMessage(MainWindow(), WM_CLOSE, 0, 0); }

void AVGMenubar::OnAutoPlay(uint32_t, IGCDBNode*) { Post("autoplay"); }

void AVGMenubar::OnSkip(uint32_t, IGCDBNode*) {
  IGScPlayer* player = Player();
  IGCDBNode* system = player != nullptr ? player->GetSystemCDB() : nullptr;
  // Posts "stop" while the skip state is nonzero and "start" otherwise, so the item toggles.
  Post("skip_to_menu", GLibScReadLong(system, "avg/skip_to_menu/state") != 0 ? "stop" : "start");
}

void AVGMenubar::OnLastAutosave(uint32_t, IGCDBNode*) {
  const std::string path = FindLastAutosave(Player(), nullptr);
  if (!path.empty()) Post("qloadex", path.c_str());
}

void AVGMenubar::OnTextLog(uint32_t, IGCDBNode*) {
  IGScPlayer* player = Player();
  IGCDBNode* local = player != nullptr ? player->GetLocalCDB() : nullptr;
  // While the log is active, this sets its stop input instead of opening it again.
  if (local != nullptr && GLibScReadLong(local, "/system/history/active") != 0) {
    local->GetLong("system/history/input/stop")->SetValue(1);
  } else {
    Post("history");
  }
}

void AVGMenubar::OnScreenMode(uint32_t param, IGCDBNode*) {
  IGDisplayDevice* display = Display();
  if (display == nullptr) return;
  int32_t w = 0, h = 0, bpp = 0;
  bool full = false;
  display->GetScreenMode(&w, &h, &bpp, &full);
  int32_t viewW = w, viewH = h, viewBpp = 0;
  display->GetViewSize(&viewW, &viewH, &viewBpp);
  // Full screen is set at the view size with 32 bpp, and only from a window. Windowed mode hides
  // the menu bar before switching back.
  if (param == 1) {
    if (!full) display->SetScreenMode(viewW, viewH, 32, true);
  } else if (full) {
    SetVisible(false);
    display->SetScreenMode(viewW, viewH, 0, false);
  }
}

void AVGMenubar::OnActualSize(uint32_t, IGCDBNode*) {
  IGDisplayDevice* display = Display();
  const HWND hwnd = MainWindow();
  if (display == nullptr) return;
  SetVisible(false);
  int32_t w = 0, h = 0, bpp = 0;
  display->GetViewSize(&w, &h, &bpp);
  RECT outer{0, 0, 0, 0}, client{0, 0, 0, 0};
  platform::GetWindowRect(hwnd, &outer);
  platform::GetClientRect(hwnd, &client);
  // The frame size is added to the view size. For example, view 800×600, outer 816×639 and client
  // 800×600 give a window of 816×639.
  w += (outer.right - outer.left) - (client.right - client.left);
  h += (outer.bottom - outer.top) - (client.bottom - client.top);
  platform::SetWindowPos(hwnd, HWND{}, 0, 0, w, h, SWP_NOZORDER | SWP_NOMOVE);
}

void AVGMenubar::OnWindowHide(uint32_t, IGCDBNode*) { Post("win_hide"); }

void AVGMenubar::OnMute(uint32_t, IGCDBNode*) {
  IGScPlayer* player = Player();
  IGCDBNode* config = player != nullptr ? player->GetConfigCDB() : nullptr;
  if (config == nullptr) return;
  IGCDBDataLong* mute = config->GetLong("sound/mute");
  // The mute value is flipped, then Build updates the tick.
  mute->SetValue(mute->GetValue() != 0 ? 0 : 1);
  Build();
}

void AVGMenubar::OnVolume(uint32_t, IGCDBNode*) {
  if (GetMode() == 4 || GetMode() == 6) {
    Post("volume");
  } else if (m_hooks.configDialog) {
    m_hooks.configDialog("sound");
  }
}

void AVGMenubar::OnAbout(uint32_t, IGCDBNode*) {
  platform::ShowMessageBox(MainWindow(), kAboutText, kAboutCaption, platform::MB_OK);
}

void AVGMenubar::OnProductSite(uint32_t, IGCDBNode*) { platform::OpenUri(kAvgProductSiteUri); }

void AVGMenubar::OnQuickSave(uint32_t slot, IGCDBNode*) {
  char text[16];
  // The slot number is posted as decimal text.
  std::snprintf(text, sizeof text, "%d", static_cast<int>(slot));
  Post("qsave", text);
}

void AVGMenubar::OnQuickLoad(uint32_t slot, IGCDBNode*) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(slot));
  Post("qload", text);
}

void AVGMenubar::OnQuickLoadSpecial(uint32_t key, IGCDBNode*) {
  std::string path;
  // Each key re-runs its search, so the posted path is current at the time of the click.
  if (key == QuickSlotAbortKey) path = FindAbortSave(Player(), nullptr);
  if (key == QuickSlotAutosaveKey) path = FindLastAutosave(Player(), nullptr);
  if (!path.empty()) Post("qloadex", path.c_str());
}

// ---- AVGMenubarMng -----------------------------------------------------------------

AVGMenubarMng::AVGMenubarMng(std::function<IGScPlayer*()> player) : m_player(std::move(player)) {
  SetDelays(200, 400);
}

AVGMenubarMng::~AVGMenubarMng() = default;

void AVGMenubarMng::Update() {
  GLibMenubarMng::Update();
  IGWindow* window = GLibIfSingleton<IGWindow>::Get(OBJID_IGWindow);
  if (window == nullptr) return;
  GLibMenubar* menubar = window->GetMenubar();
  IGScPlayer* player = m_player ? m_player() : nullptr;
  if (menubar == nullptr || player == nullptr) return;
  // While a request runs, an idle even mode drops to the busy odd mode below it. Otherwise an odd
  // mode rises by one. For example, mode 4 with a request running becomes 3, and Build then
  // disables save.
  const bool busy = player->IsRequestRunning();
  const int32_t mode = menubar->GetMode();
  int32_t next = mode;
  if (busy) {
    if (mode == 2 || mode == 4 || mode == 6) next = mode - 1;
  } else if (mode == 1 || mode == 3 || mode == 5) {
    next = mode + 1;
  }
  // SetMode is called only on an actual change, because each call clears the slot cache and
  // rebuilds.
  if (next != mode) menubar->SetMode(next);
}
