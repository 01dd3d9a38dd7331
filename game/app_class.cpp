/*
 * Runs the game on top of the engine's GLibApp. Init sets the picture cache and publishes the
 * popup manager. Main calls StartUp to make and configure the scenario player, shows the brand
 * logo, then loops over the title screen, passing each title code to DoTitleCode until the exit
 * code. RunGame drives one playthrough and loops while the player leaves a stream to go on from.
 * The live instance sits in a file-level pointer so that static accessors and menubar hooks reach
 * its player. A first start's save-folder choice is written to the settings only at the logo's
 * second frame, or at Term.
 */
#include "game/app_class.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_counter.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_job.h"
#include "engine/core/glib_log.h"
#include "engine/core/glib_wait_frame.h"
#include "engine/director/fades/sf_cross_fade.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/sprite/glib_font.h"
#include "engine/sprite/glib_font_style.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/sprite/glib_scene_helpers.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_seal_stream.h"
#include "engine/storage/glib_stream.h"
#include "engine/storage/glib_stream_mng.h"
#include "engine/surface/glib_bg.h"
#include "game/app/avg_director.h"
#include "game/app/avg_menubar.h"
#include "game/app/avg_popup.h"
#include "game/app/avg_styles.h"
#include "game/app/avg_texts.h"
#include "game/app/game_services.h"
#include "game/assets/game_assets.h"
#include "game/screens/avg_config_dlg.h"
#include "game/screens/avg_memory_screen.h"
#include "game/screens/avg_save_load_screen.h"
#include "game/screens/save_preview.h"
#include "game/assets/window_icons.h"
#include "game/screens/staff_roll.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/instance_lock.h"
#include "platform/window.h"

namespace {

// Set by the constructor and cleared by the destructor only if it still points at that object, so
// a newer instance keeps its entry.
AppClass* g_instance = nullptr;
AppClass::DialogMessageProc g_dialogProc = nullptr;
// Function-local statics are built on first use, so the hooks can be set before any AppClass
// exists without depending on the order in which globals are initialized.
AppClass::PlayerFactory& PlayerFactoryHook() {
  static AppClass::PlayerFactory factory;
  return factory;
}
std::function<void()>& FrameHook() {
  static std::function<void()> hook;
  return hook;
}
// Frames since the logo began (-1 before it): its first frame is on the
// screen when the second begins.
int g_logoFrames = -1;

// Cap for the global "exitcount"; IncrementExitCount never writes past it.
constexpr int32_t kMaxExitCount = 9999;

// The icon resources the program carries: pictures compiled in at build time.
void RegisterProgramIcons() {
  // The lambda runs once per process, on the first call; the small icon is registered only if the
  // big one succeeded, because of the short-circuiting &&.
  static const bool registered = [] {
    const game_assets::WindowIcon big = game_assets::WindowIconBig();
    const game_assets::WindowIcon small = game_assets::WindowIconSmall();
    return platform::RegisterIconResource(game_assets::kWindowIconBigId, big.size, big.size, big.argb) &&
           platform::RegisterIconResource(game_assets::kWindowIconSmallId, small.size, small.size, small.argb);
  }();
  (void)registered;
}

IGMusicMngEx* Music() { return GLibScMusic(); }

void StopMusic(int32_t ms) {
  AvgTrace("music", "stop " + std::to_string(ms));
  // No music service means nothing to stop; the trace is written either way.
  if (IGMusicMngEx* music = Music()) music->Stop(ms);
}

void SetString(IGCDBNode* node, const char* path, const std::string& value) {
  // A null node is skipped so callers can pass a CDB that may be missing without checking it
  // first.
  if (node != nullptr) node->GetString(path)->SetString(value.c_str());
}

void SetLong(IGCDBNode* node, const char* path, int32_t value) {
  if (node != nullptr) node->GetLong(path)->SetValue(value);
}

// An alias file's text without the line end and blanks that editors leave.
std::string TrimAliasText(std::string text) {
  // Cuts at the first NUL, which also drops the zero padding the buffer read in StartUp leaves
  // when the stream returned fewer bytes than its size; then trailing CR, LF, blanks and tabs go,
  // so "base\r\n" becomes "base".
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

IGStreamMng* StreamMng() { return GLibIfSingleton<IGStreamMng>::Get(GUID_IGStreamMng, GUID_IGStreamMng); }

}  // namespace

// The newest constructed instance becomes the one GetInstance and GetPlayer return.
AppClass::AppClass() { g_instance = this; }

AppClass::~AppClass() {
  // The player's write callback captures this, so it is cleared before the player can outlive the
  // object through another reference.
  if (m_player) m_player->OnGlobalDataWritten(nullptr);
  m_player.Reset();
  m_popupMng.Reset();
  if (g_instance == this) g_instance = nullptr;
}

AppClass* AppClass::GetInstance() { return g_instance; }

void AppClass::SetDialogMessageProc(DialogMessageProc proc) { g_dialogProc = proc; }
AppClass::DialogMessageProc AppClass::GetDialogMessageProc() { return g_dialogProc; }

void AppClass::SetPlayerFactory(PlayerFactory factory) { PlayerFactoryHook() = std::move(factory); }

void AppClass::SetFrameHook(std::function<void()> hook) { FrameHook() = std::move(hook); }

void AppClass::WaitFrame() {
  // The test hook runs before the logo bookkeeping and the engine's own frame wait.
  if (FrameHook()) FrameHook()();
  // What was left for later at start is done once the logo shows: the sound
  // output opens (on a helper), the first start's save folder is written.
  if (g_logoFrames >= 0 && ++g_logoFrames == 2) {
    platform::audio::StartDeferredOutput();
    SettleSaveFolder();
  }
  GLibApp::WaitFrame();
}

// Works without an instance, such as before construction or after destruction, by returning null.
IGScPlayer* AppClass::GetPlayer() { return g_instance != nullptr ? g_instance->m_player.Get() : nullptr; }

int32_t AppClass::Init() {
  const int32_t result = GLibApp::Init();
  // A negative base result stops Init before anything of the game is made.
  if (result < 0) return result;
  // Pictures nothing shows stay cached up to two of the game's screen-sized
  // ones: five (the engine's limit) held 8.6 MiB at a playthrough's peak and,
  // their memory taken from the reusable blocks, made more fresh pages fault
  // in than the decodings they saved.
  if (IGBgMng* bgMng = GLibIfSingleton<IGBgMng>::Get(OBJID_IGBgMng)) bgMng->SetCacheLimit(kPictureCacheLimit);
  CreatePopupMng();
  // Added as a child of the root job, the popup manager is driven with the engine's jobs;
  // publishing it then lets other code find it through GLibIfSingleton.
  if (GLibJob* root = GetRootJobAsJob()) root->AddChild(m_popupMng.Get(), 0);
  GLibIfSingleton<AvgPopupMng>::Publish(OBJID_AvgPopupMng, m_popupMng.Get());
  // Success is judged by reading the published manager back, not by the creation itself.
  return GLibIfSingleton<AvgPopupMng>::Get(OBJID_AvgPopupMng) != nullptr ? S_OK : E_FAIL;
}

int32_t AppClass::Term() {
  // SettleSaveFolder does nothing once the choice has been written, so calling it here after it
  // already ran at the logo is harmless.
  SettleSaveFolder();  // a run that ended before the logo showed
  // The player's last writes are done and heard of while the application
  // still stands, so that whoever ends the run can tell what was not written.
  ReleasePlayer();
  // The player is gone before the base Term runs; the popup manager is detached and unpublished
  // after it, so lookups return null from here on.
  const int32_t result = GLibApp::Term();
  if (m_popupMng) m_popupMng->Detach();
  m_popupMng.Reset();
  GLibIfSingleton<AvgPopupMng>::Publish(OBJID_AvgPopupMng, nullptr);
  m_screenPictureStandIns.clear();
  return result;
}

void AppClass::CreatePopupMng() { m_popupMng = ref_ptr<AvgPopupMng>(new AvgPopupMng()); }

void AppClass::ProcessMessage(MSG* msg) {
  // A modeless native dialog of the game takes its keyboard messages first.
  if (m_player) {
    IGCDBNode* system = m_player->GetSystemCDB();
    // The dialog handle is read back from the system CDB as a long and cast to HWND; the dialog
    // gets the message only when it is marked active and the handle is nonzero.
    const int32_t hwnd = GLibScReadLong(system, "win_dialog/hwnd");
    if (GLibScReadLong(system, "win_dialog/active") != 0 && hwnd != 0 && msg != nullptr) {
      const DialogMessageProc proc = GetDialogMessageProc();
      // When the dialog's proc reports the message as taken, the engine's own handling is skipped.
      if (proc != nullptr && proc(static_cast<HWND>(hwnd), msg)) return;
    }
  }
  GLibApp::ProcessMessage(msg);
}

ref_ptr<IGScPlayer> AppClass::CreatePlayer() {
  // A set factory replaces the interface manager entirely.
  if (PlayerFactoryHook()) return PlayerFactoryHook()();
  ref_ptr<IGScPlayer> player;
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  IUnknown* made = nullptr;
  if (mng != nullptr && SUCCEEDED(mng->CreateInstance(CLSID_GLibScenario, &made)) && made != nullptr) {
    // The reference CreateInstance handed back is released once the ref_ptr holds the cast player.
    // A failed creation or cast leaves the result empty, and StartUp fails with E_FAIL.
    player = ref_ptr<IGScPlayer>(GLibCastInterface<IGScPlayer>(made));
    made->Release();
  }
  return player;
}

void AppClass::SelectSaveFolder(bool settle) {
  GLibSpecialFolder* folders = GetSpecialFolder();
  if (folders == nullptr) return;
  const std::string savedest = GetConfig().GetString("config/savedest");
  // Modes pair with the keys: 1 for "<mygame>", 2 for "<savedgame>" when that folder exists (1
  // otherwise), 3 with any other value taken as an explicit folder path.
  int32_t mode = 3;
  const char* chosen = nullptr;
  // An empty key means a first start: the Saved Games folder is chosen if present. With settle
  // false the choice waits in m_unsettledSaveDest, so no settings write happens before the first
  // frame.
  if (savedest.empty()) {
    const bool savedGames = folders->IsSavedGamesAvailable();
    mode = savedGames ? 2 : 1;
    const char* choice = savedGames ? "<savedgame>" : "<mygame>";
    if (settle) {
      m_config.SetString("config/savedest", choice);
    } else {
      m_unsettledSaveDest = choice;
    }
  } else if (savedest == "<mygame>") {
    mode = 1;
  } else if (savedest == "<savedgame>") {
    mode = folders->IsSavedGamesAvailable() ? 2 : 1;
  } else {
    // Points into savedest, which lives to the end of this method, past SetMode and the checks
    // below.
    chosen = savedest.c_str();
  }
  folders->SetMode(mode, chosen);
  // A folder that cannot be used is told once, and the saves of this run
  // are made (and found) in the working folder rather than lost from view.
  if (folders->GetMode() != mode || (chosen != nullptr && folders->GetExplicitFolder() != chosen)) {
    folders->UseWorkingFolderFor(mode, chosen);
  }
  // Temporaries a run that died while saving left behind; only the holder of
  // the instance lock knows no other run is writing them.
  if (!platform::InstanceLock::AnyHeld()) return;
  const std::string saves = folders->GetPath("");
  platform::RemoveStaleTemporaries(saves.c_str());
  const std::string shots = saves + "screenshot";
  // Through a link at the capture folder only when it is the player's.
  if (platform::MakeOwnFolder(shots.c_str(), 1, false)) platform::RemoveStaleTemporaries(shots.c_str());
}

void AppClass::SettleSaveFolder() {
  if (m_unsettledSaveDest.empty()) return;
  m_config.SetString("config/savedest", m_unsettledSaveDest);
  m_unsettledSaveDest.clear();
}

int32_t AppClass::StartUp() {
  m_player = CreatePlayer();
  if (!m_player) return E_FAIL;
  // Read marks, endings and the gallery that the disk does not take are lost
  // with the run: the player hears it once in play.
  m_player->OnGlobalDataWritten([this](const std::string& path, HRESULT hr) {
    if (SUCCEEDED(hr)) {
      m_recordsNotWritten.clear();
      return;
    }
    m_recordsNotWritten = path;
    if (m_releasingPlayer || m_recordsFailureTold) return;
    m_recordsFailureTold = true;
    AvgTellRecordsSaveFailure();
  });

  const ConfigInfo& config = GetConfig();
  const std::string data = config.GetString("archive/data");
  // A non-empty "archive/data" overrides every per-kind folder key. With data "d", pictures come
  // from "d" and parts from "d/parts/".
  auto folderOf = [&](const char* key) { return data.empty() ? config.GetString(key) : data; };

  if (IGStreamMng* streams = StreamMng()) {
    const std::string pic = folderOf("archive/pic");
    streams->SetPath("pic", pic.c_str());
    // "parts" is registered as the "pic" folder plus "/parts/", matching "folder/parts" in the
    // tree below.
    streams->SetPath("parts", (pic + "/parts/").c_str());
  }

  SetupFonts();

  // Where the settings and logs go; a folder that cannot be used is told.
  if (GLibSpecialFolder* folders = GetSpecialFolder()) folders->CheckAppDataFolder();

  // A first start's choice is written once the logo shows: the settings
  // file is written and synced to the disk, which need not delay the first
  // frame.
  SelectSaveFolder(false);
  GLibSpecialFolder* folders = GetSpecialFolder();

  // Window icons: the big picture and the small one.
  RegisterProgramIcons();
  // Icons are sent only to a window that already has a native handle; RegisterProgramIcons must
  // run first so LoadIcon finds the two ids.
  if (IGWindow* window = GetWindow(); window != nullptr && window->GetHandle() != 0) {
    const HWND hwnd = window->GetHandle();
    platform::SendMessage(hwnd, WM_SETICON, platform::ICON_BIG,
                          static_cast<LPARAM>(platform::LoadIcon(game_assets::kWindowIconBigId)));
    platform::SendMessage(hwnd, WM_SETICON, platform::ICON_SMALL,
                          static_cast<LPARAM>(platform::LoadIcon(game_assets::kWindowIconSmallId)));
  }

  GLibRegisterScenarioFactory();

  ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
  SetString(tree.Get(), "app/name", "Petal Lamp - a visual novel");
  SetString(tree.Get(), "app/productname", kTextProductName);
  SetString(tree.Get(), "app/productname_a", "Petal Lamp");
  SetString(tree.Get(), "app/manufacture", "Corvid Hall");
  SetString(tree.Get(), "app/manufactureURL", "https://corvidhall.example/");
  SetString(tree.Get(), "app/copyright", "(C) Corvid Hall");
  SetLong(tree.Get(), "savedata/thumbnail", 1);
  // The thumbnail size is the game's 800 x 600 screen.
  SetLong(tree.Get(), "savedata/thumbnail_size_cx", 800);
  SetLong(tree.Get(), "savedata/thumbnail_size_cy", 600);
  SetLong(tree.Get(), "savedata/history/autosave", 10);
  SetLong(tree.Get(), "savedata/history/abort", 1);
  // Without a special-folder object, the global save falls back to a bare file name.
  SetString(tree.Get(), "global_savedata/filename", folders != nullptr ? folders->GetPath("gsave.dat") : "gsave.dat");
  SetString(tree.Get(), "folder/scenario", folderOf("archive/scenario"));
  SetString(tree.Get(), "folder/pic", folderOf("archive/pic"));
  SetString(tree.Get(), "folder/se", folderOf("archive/se"));
  SetString(tree.Get(), "folder/voice", folderOf("archive/voice"));
  SetString(tree.Get(), "folder/music", folderOf("archive/music"));
  SetString(tree.Get(), "folder/parts", folderOf("archive/pic") + "/parts/");

  // The Initialize result is what StartUp returns, even though the remaining steps still run after
  // a failure.
  const int32_t result = m_player->Initialize(tree.Get(), true);
  m_player->ResetGame(nullptr);

  // More folders or archives, each naming in its "alias" file the alias it extends.
  std::string list = config.GetString("archive/add");
  // Comma-separated entries: "a,,b" yields "a", an empty entry that is skipped, and "b". A
  // trailing comma ends the loop with an empty list.
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string entry = list.substr(0, comma);
    list = comma == std::string::npos ? std::string() : list.substr(comma + 1);
    if (entry.empty()) continue;
    // An entry without a readable "alias" file is skipped silently.
    ref_ptr<IGStream> stream = GLibOpenStream((entry + "/alias").c_str());
    if (!stream) continue;
    std::string text(stream->GetSize(), '\0');
    // The buffer is trimmed to the byte count Read reports before the text is cleaned.
    if (!text.empty()) text.resize(stream->Read(text.data(), static_cast<uint32_t>(text.size())));
    text = TrimAliasText(text);
    if (IGStreamMng* streams = StreamMng()) streams->AddPath(text.c_str(), entry.c_str());
  }

  // First run: no readable global save. The scenario player knows whether it
  // took one (a damaged file is moved aside and its kept generation taken).
  if (auto* scenario = dynamic_cast<GLibScenario*>(m_player.Get())) {
    if (!scenario->IsGlobalDataLoaded()) {
      IGCDBNode* global = m_player->GetGlobalCDB();
      SetString(global, "namemod/last_enter/first", "");
      SetString(global, "namemod/last_enter/last", "");
    }
  } else {
    const char* path = GLibScReadString(m_player->GetSystemCDB(), "global_savedata/filename");
    ref_ptr<GLibSealStream> seal(new GLibSealStream());
    bool loaded = false;
    if (path != nullptr && path[0] != '\0' && seal->Open(path, true)) {
      ref_ptr<IGCDBNode> probe = GLibNewCDBNode();
      // Load's result counts as loaded only when nonzero; an empty path or a failed open also
      // counts as not loaded.
      loaded = probe->Load(seal.Get()) != 0;
    }
    if (!loaded) {
      IGCDBNode* global = m_player->GetGlobalCDB();
      SetString(global, "namemod/last_enter/first", "");
      SetString(global, "namemod/last_enter/last", "");
    }
  }

  RegisterSystemSe();
  // Zeroed at start-up; the memory flow relies on this variable and it must not carry over.
  m_player->SetVariable("%memory%", 0);
  // Made last, so its player hook finds a fully set-up player.
  CreateMenubar();
  return result;
}

void AppClass::SetupFonts() {
  struct FontDef {
    int32_t size;
    const char* heart;
  };
  const char* outline = "<font color=F2F8F9FF><edge size=1 color=1D3663FF>";
  auto makeFont = [](int32_t size, const char* heart) {
    ref_ptr<IGFont> font = GLibNewFont();
    if (!font) return font;
    // Every font uses the same face; each size differs only in whether a picture replaces one
    // glyph.
    font->CreateFromFace(size, kFaceMsGothic, 4);
    if (heart != nullptr) {
      ref_ptr<IGBg> picture = GLibLoadBg(heart, 5);
      // A heart picture that fails to load leaves the font's ordinary glyph in place.
      if (picture) font->SetGlyph(0x81A5, picture.Get(), nullptr);
    }
    return font;
  };
  ref_ptr<IGFont> f10 = makeFont(10, nullptr);
  ref_ptr<IGFont> f12 = makeFont(12, game_assets::kGaijiHeart12);
  ref_ptr<IGFont> f16 = makeFont(16, game_assets::kGaijiHeart16);
  ref_ptr<IGFont> f20 = makeFont(20, nullptr);
  // Each style is registered only when its font was made; the preview styles are registered
  // whatever the outcome.
  if (f10) GLibRegisterTextStyle(&STYLEID_Outline10, f10.Get(), outline);
  RegisterPreviewStyles(kFaceMsGothic, outline);
  if (f12) GLibRegisterTextStyle(&STYLEID_Outline12, f12.Get(), outline);
  if (f16) {
    GLibRegisterTextStyle(&STYLEID_Outline16, f16.Get(), outline);
    GLibRegisterTextStyle(&STYLEID_Preview16, f16.Get(), outline);
    GLibRegisterTextStyle(&STYLEID_Gradient16, f16.Get(),
                          "<font color=FFFFFFFF color2=A5AAC5FF><edge size=1 color=969BB77F>"
                          "<shadow dx=1 dy=1 color=62769B7F>");
  }
  if (f20) GLibRegisterTextStyle(&STYLEID_Outline20, f20.Get(), outline);
}

void AppClass::RegisterSystemSe() {
  IGSeMngEx* se = GLibScFindService<IGSeMngEx>(OBJID_IGSeMng);
  if (se == nullptr) return;
  // Ids 0 and 1 are the select and confirm sounds; without the SE service none are registered.
  se->Register(0, "se/se_select01.wav", 1);
  se->Register(1, "se/se_confirm01.wav", 1);
}

void AppClass::CreateMenubar() {
  IGWindow* window = GetWindow();
  if (window == nullptr || window->GetHandle() == 0) return;
  AVGMenubar::Hooks hooks;
  // The hooks go through the static accessors, not a captured this, so they see whichever instance
  // and player is current when the menu acts.
  hooks.player = [] { return AppClass::GetPlayer(); };
  hooks.askYesNo = [](const char* question) { return AskYesNo(question, 0, 100000, nullptr); };
  hooks.configDialog = [](const char* page) { AVGConfigDlg::DoModal(page); };
  hooks.savePath = [](const char* fileName) {
    AppClass* app = AppClass::GetInstance();
    // Falls back to the bare file name when there is no instance or no special-folder object.
    return app != nullptr && app->GetSpecialFolder() != nullptr ? app->GetSpecialFolder()->GetPath(fileName)
                                                                : std::string(fileName);
  };
  AVGMenubar* menubar = new AVGMenubar(hooks);
  ref_ptr<AVGMenubarMng> manager(new AVGMenubarMng([] { return AppClass::GetPlayer(); }));
  menubar->Attach(window);
  window->SetMenubar(menubar, manager.Get());
}

void AppClass::SetMenubarMode(int32_t mode) {
  IGWindow* window = GetWindow();
  if (window == nullptr) return;
  // Ignored when the window has no menubar, such as when CreateMenubar skipped a window without a
  // native handle.
  if (GLibMenubar* menubar = window->GetMenubar()) menubar->SetMode(mode);
}

int32_t AppClass::GetExitCount() {
  // Zero without a player, the same as an exit count that was never written.
  return m_player ? GLibScReadLong(m_player->GetGlobalCDB(), "exitcount") : 0;
}

void AppClass::IncrementExitCount() {
  if (!m_player || m_player->GetGlobalCDB() == nullptr) return;
  IGCDBDataLong* count = m_player->GetGlobalCDB()->GetLong("exitcount");
  // Values at or above 9998 become 9999, so 9998 goes to 9999 and 9999 stays there; 5 goes to 6.
  const int32_t next = count->GetValue() >= kMaxExitCount - 1 ? kMaxExitCount : count->GetValue() + 1;
  count->SetValue(next);
}

int32_t AppClass::ReleasePlayer() {
  if (m_player) {
    // Its last global save is heard of here, and told at the end, not in play.
    m_releasingPlayer = true;
    m_player->Terminate();
    m_player->OnGlobalDataWritten(nullptr);
    m_releasingPlayer = false;
    // A quit in a game: its last save is the one the player made as it ended.
    if (m_quitInGame) m_player->WhenSaved([this](HRESULT hr) { m_abortNotWritten = FAILED(hr); });
  }
  m_player.Reset();
  return 0;
}

void AppClass::FadeScreen(int32_t ms) {
  AvgTrace("fade", std::to_string(ms));
  ref_ptr<SfCrossFade> fade(new SfCrossFade(4));
  GLibRunSceneFade(fade.Get(), ms);
}

int32_t AppClass::Main() {
  GLibTimeCounter started;
  // The counter starts before StartUp, so the wait below counts loading time as well as the logo.
  started.Set(0, 0);
  const int32_t status = StartUp();
  if (status < 0) return status;
  platform::StartMark("startup");
  AvgTrace("logo", "");
  g_logoFrames = 0;
  RunBrandLogo();
  // A logo of fewer than two frames.
  platform::audio::StartDeferredOutput();
  SettleSaveFolder();
  // Holds the screen after the logo until the counter reaches 1600 or any key is pressed, a frame
  // at a time.
  while (started.Get() < 1600) {
    IGInput* input = GetInput();
    if (input != nullptr && input->IsAnyKeyPressed()) break;
    GLibWaitFrame();
  }
  int32_t code = 0;
  for (;;) {
    AvgTrace("title", std::to_string(code));
    // Each title run gets the previous code, 0 on the first pass.
    code = RunTitle(code);
    AvgTrace("code", std::to_string(code));
    // Only TITLE_EXIT returns false, so it alone ends Main, with 0.
    if (!DoTitleCode(code)) return 0;
  }
}

bool AppClass::DoTitleCode(int32_t code) {
  switch (code) {
    case TITLE_NEWGAME:
      FadeScreen(1200);
      RunGame(nullptr);
      return true;
    case TITLE_CONTINUE: {
      // The last game played: the newest abort save, should a process that
      // died while rotating them have left two.
      std::string path;
      if (m_player) {
        const std::vector<GLibScSaveEntry> saves = GLibScListSaves(m_player.Get(), "abort");
        // The last entry of the listed "abort" saves is taken. With none, the screen still fades
        // and control returns to the title.
        if (!saves.empty()) path = saves.back().path;
      }
      FadeScreen(1200);
      if (!path.empty()) RunGame(path.c_str());
      return true;
    }
    case TITLE_LOAD: {
      FadeScreen(1200);
      AVGSaveLoadScreen screen;
      // The game starts only when Run returns false, from the path the screen holds.
      if (!screen.Run(1)) RunGame(screen.GetPath().c_str());
      return true;
    }
    // Codes 4 and 9 return straight to the title without a fade; 7 only fades.
    case 4:
    case 9:
      return true;
    case TITLE_CONFIG:
      FadeScreen(600);
      AVGConfigDlg::DoModal(nullptr);
      return true;
    case TITLE_VOLUME:
      FadeScreen(600);
      AVGConfigDlg::DoModal("sound");
      return true;
    case 7:
      FadeScreen(600);
      return true;
    case TITLE_MEMORY: {
      FadeScreen(700);
      // The game state is reset before the gallery, so no playthrough's local data shows through.
      if (m_player) m_player->ResetGame(nullptr);
      ref_ptr<AVGMemoryScreen> screen(new AVGMemoryScreen());
      screen->Create(0);
      screen->Run();
      return true;
    }
    case TITLE_RESET_REQUESTS:
      if (m_player) {
        // Turning requests off and then on resets their state without leaving them disabled.
        m_player->EnableRequests(false);
        m_player->EnableRequests(true);
      }
      return true;
    case TITLE_EXIT:
      FadeScreen(1200);
      // The player is released here, while the window still runs, rather than waiting for Term.
      ReleasePlayer();
      return false;
    case TITLE_FILECHECK:
    case TITLE_FILECHECK_NOFILE:
      FadeScreen(700);
      RunFileCheck(code == TITLE_FILECHECK_NOFILE);
      return true;
    case TITLE_NAMEENTRY:
    case TITLE_NAMEENTRY_PROMPT:
      FadeScreen(700);
      RunNameEntry(code == TITLE_NAMEENTRY_PROMPT);
    default:
      // Two frames bracket the fader's Begin, so one frame is drawn on each side of it before the
      // cross fade; RunGame does the same after play.
      GLibWaitFrame();
      if (IGSceneFader* fader = GLibScSceneFader()) fader->Begin();
      GLibWaitFrame();
      FadeScreen(700);
      return true;
  }
}

void AppClass::InitNewGameVariables() {
  IGCDBNode* local = m_player ? m_player->GetLocalCDB() : nullptr;
  if (local == nullptr) return;
  const uint64_t now = platform::WallClockFileTime();
  char uid[32];
  // The 64-bit file time prints as the low 32 bits then the high 32 bits, eight hex digits each:
  // 0x0000000100000002 gives "0000000200000001". Sixteen characters and the NUL fit in 32 bytes.
  std::snprintf(uid, sizeof(uid), "%08X%08X", static_cast<uint32_t>(now & 0xFFFFFFFFu),
                static_cast<uint32_t>(now >> 32));
  SetString(local, "game/uid", uid);
  SetString(local, "game/chaptor/title", "");
  SetLong(local, "autosave/lastload_lineno", 0);
  SetLong(local, "namemod/enable", 0);
}

int32_t AppClass::RunGame(const char* savePath) {
  if (!m_player) return E_FAIL;
  // Fonts and styles are rebuilt for each playthrough, and the title music fades out over 2000.
  SetupFonts();
  StopMusic(2000);

  ref_ptr<IGStream> stream;
  if (savePath != nullptr) {
    // Save files live outside the data roots: opened as plain files.
    ref_ptr<GLibFileStream> file(new GLibFileStream());
    if (file->Open(savePath, "rb")) stream = ref_ptr<IGStream>(file.Get());
    else stream = ref_ptr<IGStream>(new GLibMemStream());  // fails to load below
  }

  // Each pass plays from a stream (a save or a return point) or from the start label. The loop
  // repeats only for a new-game request or when the player holds a return stream.
  for (;;) {
    if (stream) {
      m_player->ResetGame(nullptr);
      if (m_player->Load(stream.Get()) < 0) {
        ShowMsgBox(kTextLoadFailed, 0, 3000, 300);
        // Global data is saved even when the load fails, so read marks and the like made so far
        // are kept.
        m_player->SaveGlobalData();
        return E_FAIL;
      }
      if (IGCDBNode* page = m_player->GetPageCDB()) {
        IGCDBNode* initial = page->CreateNode("effect/initial");
        IGCDBNode* continual = page->CreateNode("effect/continual");
        // After a load, the page's initial effect takes the continuing one, so the restored page
        // opens with the effect that was running.
        if (initial != nullptr && continual != nullptr) initial->CopyFrom(continual);
      }
    } else {
      if (m_player->ResetGame(GetStartLabel()) < 0) {
        ShowMsgBox(kTextScenarioMismatch, 0, 3000, 300);
        return E_FAIL;
      }
      InitNewGameVariables();
    }
    // Cleared so that a later pass without a return stream starts a new game instead of reloading.
    stream.Reset();

    ref_ptr<AvgDirector> director(new AvgDirector(0));
    director->Initialize();
    AvgTrace("play", "");
    // Cleared before Run, so an exit code left by an earlier pass cannot be mistaken for this one.
    SetString(m_player->GetSystemCDB(), "exit/code", "");
    SetMenubarMode(4);
    try {
      m_player->Run(director.Get());
    } catch (...) {
      // The flag is set only on this path; ReleasePlayer reads it to wait for the abort save.
      m_quitInGame = true;  // the player saved the game as it ended
      throw;
    }
    SetMenubarMode(2);
    const std::string exitCode = GLibScReadString(m_player->GetSystemCDB(), "exit/code");
    AvgTrace("exit", exitCode);

    GLibWaitFrame();
    if (IGSceneFader* fader = GLibScSceneFader()) fader->Begin();
    GLibWaitFrame();
    director->Terminate();
    // Taken before the director is released, because the memory branch needs it as the return
    // point.
    ref_ptr<IGStream> resume = director->GetResumeStream();
    director.Reset();

    if (exitCode == "_AbortSubtitle_for_Memory_") {
      FadeScreen(700);
      m_player->ResetGame(nullptr);
      ref_ptr<AVGMemoryScreen> screen(new AVGMemoryScreen());
      screen->Create(0);
      screen->Run();
      screen.Reset();
      // An empty resume stream cannot be returned to: an error box is shown and the return stream
      // is left unset, so the title comes next.
      if (resume && resume->GetSize() > 0) {
        m_player->SetReturnStream(resume.Get());
      } else {
        GLibErrorBox box(true, kTextErrorCaption);
        box.Printf("%s", kTextSubtitleReturnFailed);
      }
    } else if (exitCode == "@@_Abort_for_Newgame_") {
      StopMusic(1000);
      FadeScreen(1000);
      m_player->EnableRequests(true);
      m_player->ClearReturnStream();
      // With the stream already reset, the next pass starts a new game from the start label.
      continue;
    } else if (exitCode.empty() || exitCode == "bad") {
      StopMusic(1000);
      FadeScreen(1000);
      m_player->EnableRequests(true);
    } else {
      // The count is read before incrementing, so the first ending ever reached counts as unseen.
      const bool seenBefore = GetExitCount() > 0;
      IncrementExitCount();
      AvgTrace("ending", exitCode + (seenBefore ? " seen" : " first"));
      RunStaffRoll(seenBefore, exitCode.c_str());
      StopMusic(1000);
      m_player->EnableRequests(true);
      m_player->SaveGlobalData();
      return S_OK;
    }

    // After the memory screen's return, or any return stream the player holds, play goes on from
    // it; otherwise the title follows.
    if (m_player->HasReturnStream()) {
      m_player->GetReturnStream(stream);
      m_player->ClearReturnStream();
      continue;
    }
    m_player->SaveGlobalData();
    return S_OK;
  }
}

void AppClass::RunFileCheck(bool noFileTest) {
  if (!m_player) return;
  ref_ptr<AvgDirector> director(new AvgDirector(1));
  director->Initialize();
  director->ApplyTextStyle();
  // noFileTest writes 0 to check_fileexist, so the script check runs without file-existence tests.
  SetLong(m_player->GetSystemCDB(), "check_avg/behavior/check_fileexist", noFileTest ? 0 : 1);
  m_player->CheckScript(director.Get());
  director->Terminate();
}

void AppClass::RunNameEntry(bool fromPrompt) {
  bool first = true;
  // The loop never exits, matching the [[noreturn]] declaration; each pass makes a fresh director.
  for (;;) {
    ref_ptr<AvgDirector> director(new AvgDirector(1));
    director->Initialize();
    SetMenubarMode(4);
    // The name defaults are cleared once only. From the prompt, the entry command runs; otherwise
    // the last names entered are cleared from the global CDB.
    if (first && m_player) {
      first = false;
      IGCDBNode* local = m_player->GetLocalCDB();
      SetString(local, "namemod/default/first", "");
      SetString(local, "namemod/default/last", "");
      if (fromPrompt) {
        ref_ptr<IGCDBNode> command = GLibNewCDBNode();
        SetString(command.Get(), "sequence/command", "$name_entry");
        director->ExecCommand(command.Get(), false);
      } else {
        SetString(m_player->GetGlobalCDB(), "namemod/last_enter/first", "");
        SetString(m_player->GetGlobalCDB(), "namemod/last_enter/last", "");
      }
      IGCDBNode* target = m_player->GetSystemCDB()->CreateNode("namemod");
      IGCDBNode* source = local->CreateNode("namemod");
      // The local namemod node is copied into the system CDB, so that the system namemod node
      // holds the local values.
      if (target != nullptr && source != nullptr) target->CopyFrom(source);
    }
    if (m_player) m_player->DebugWaitMode(director.Get());
    director->Terminate();
    SetMenubarMode(2);
  }
}
