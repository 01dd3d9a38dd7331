// The player's per-frame observer (skip level, volumes, cursor), the logical
// key bindings, and the settings dialog's begin and end.
#include <string>

#include "engine/core/glib_app.h"
#include "engine/core/glib_app_services.h"
#include "engine/core/glib_config.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_mouse.h"
#include "engine/display/glib_display.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/sound/ig_pcm.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/sprite/glib_root_job.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/sprite/glib_ui_sprite.h"

namespace {

// A published service as T, borrowed, or null (looked up afresh each time:
// services come and go with the application and with tests).
template <class T>
T* Service(const GUID& objid) {
  // No manager, a failed lookup or a null object all give null.
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  if (mng == nullptr) return nullptr;
  IUnknown* found = nullptr;
  if (FAILED(mng->GetObject(objid, &found)) || found == nullptr) return nullptr;
  T* typed = GLibCastInterface<T>(found);
  // This drops the hold GetObject gave, so the pointer returned is borrowed and lasts only while
  // its publisher keeps the object.
  found->Release();  // its publisher keeps it
  return typed;
}

// Setting step v (-10 .. 0) to hundredths of a decibel.
int32_t Attenuation(int32_t v) {
  // Out-of-range steps are clamped first, so the curve is quadratic: 0 gives 0, -2 gives -200, and
  // -10 gives -5000 (-50 dB); any positive step acts as 0.
  if (v > 0) v = 0;
  if (v < -10) v = -10;
  return -50 * v * v;
}

// A missing config or entry reads as 0, which Attenuation turns into full volume.
int32_t ConfigLong(IGCDBNode* config, const char* path) {
  IGCDBDataLong* d = config != nullptr ? GLibFindCDBLong(config, path) : nullptr;
  return d != nullptr ? d->GetValue() : 0;
}

// The logical key a mouse-button setting names, 0 for none.
int32_t ButtonKey(const std::string& value) {
  // Only exact matches count; any other text, empty included, binds nothing.
  if (value == "system_menu") return GLIB_SC_KEY_SYSTEM_MENU;
  if (value == "window_hide") return GLIB_SC_KEY_WINDOW_HIDE;
  if (value == "message_skip") return GLIB_SC_KEY_SKIP;
  if (value == "skip_to_menu") return GLIB_SC_KEY_SKIP_TO_MENU;
  if (value == "autoplay") return GLIB_SC_KEY_AUTOPLAY;
  if (value == "mute_switch") return GLIB_SC_KEY_MUTE;
  return 0;
}

// Unknown or empty values leave the delay as it was; "disable" sets 0.
void ApplyHideDelay(IGMouse* mouse, const std::string& value) {
  if (mouse == nullptr) return;
  if (value == "2sec") mouse->SetCursorHideDelay(2000);
  if (value == "5sec") mouse->SetCursorHideDelay(5000);
  if (value == "10sec") mouse->SetCursorHideDelay(10000);
  if (value == "disable") mouse->SetCursorHideDelay(0);
}

}  // namespace

// Rebuilds the logical key bindings: it removes both groups of codes, sets their repeat, adds the
// fixed bindings, then adds the mouse-button keys named in the config. Without an input service
// nothing changes and the result is still S_OK.
HRESULT GLibScenario::InitInputConfig() {
  IGInput* input = Service<IGInput>(OBJID_IGInput);
  if (input == nullptr) return S_OK;
  const int32_t codes[] = {0x10000011, 0x10000010, 0x10000020, 0x10000014, 0x10000015, 0x10000016, 0x10000020,
                           0x10000018, 0x10000019, 0x10000013, 0x10000012, 0x10000017, 0x1000001A};
  // The keys of the second group are cleared too, so that bindings do not
  // pile up each time the settings close.
  for (int32_t code : {0x1000001B, 0x1000001C, 0x1000001D, 0x1000001E}) input->RemoveKey(code);
  // Removing before adding lets EndConfig call this on every close without growing the bindings.
  for (int32_t code : codes) input->RemoveKey(code);
  for (int32_t code : codes) {
    // Only the three codes named here repeat; every other code in the list has repeat turned off.
    input->SetKeyRepeat(code, code == 0x10000010 || code == 0x10000015 || code == 0x10000016 ? 1 : 0);
  }
  const std::pair<int32_t, int32_t> bindings[] = {
      {0x10000010, 0x0D}, {0x10000010, 0x01}, {0x10000020, 0x1B}, {0x10000020, 0x02}, {0x10000011, 0x10},
      {0x10000014, 0x22}, {0x10000014, 0x21}, {0x10000014, 0x88}, {0x10000015, 0x21}, {0x10000015, 0x88},
      {0x10000016, 0x22}, {0x10000016, 0x89}, {0x10000020, 0x02}, {0x10000020, 0x1B}, {0x10000018, 0x09},
      {0x10000019, 0x50}, {0x1000001B, 0x1B}, {0x1000001B, 0x6D}, {0x1000001B, 0x6B}, {0x10000012, 0x11},
      {0x10000012, 0x60}, {0x10000017, 0x20}, {0x10000017, 0x6B}, {0x10000018, 0x09}, {0x1000001C, 0x2C},
      {0x1000001D, 0x70}, {0x1000001E, 0x74},
  };
  for (const auto& [code, vk] : bindings) input->AddKeyBinding(code, vk);
  IGCDBNode* config = GetConfigCDB();
  // Without a config tree, only the fixed bindings are set.
  if (config == nullptr) return S_OK;
  // ButtonKey gives 0 for an unknown setting, and 0 adds no binding.
  if (const int32_t key = ButtonKey(GLibScFindString(config, "control/right_button"))) input->AddKeyBinding(key, 0x02);
  if (const int32_t key = ButtonKey(GLibScFindString(config, "control/middle_button"))) {
    input->AddKeyBinding(key, 0x04);
  }
  return S_OK;
}

void GLibScenario::ObserveJob::Update() {
  // A player that failed to start (or has shut down) has nothing to watch.
  if (m_owner == nullptr || !m_owner->IsInitialized()) return;
  // Saves are finished every frame before anything else, even when a missing tree ends the frame
  // below.
  m_owner->FinishSaves(false);
  GLibScenario* p = m_owner;
  IGCDBNode* s = p->GetSystemCDB();
  IGCDBNode* c = p->GetConfigCDB();
  // When either tree is missing, the skip level, volumes and cursor all stay as the last frame
  // left them.
  if (s == nullptr || c == nullptr) return;
  auto* root = dynamic_cast<GLibRootJob*>(GetRoot());
  GLibJob* focus = root != nullptr ? root->GetFocus() : nullptr;

  // The menu skip's state, looked up once a frame where it is first needed
  // (the entries are made in the order they were before).
  IGCDBDataLong* menuStateEntry = nullptr;
  // Only the first call does the lookup; later calls reuse the same entry pointer.
  auto menuState = [&]() {
    if (menuStateEntry == nullptr) menuStateEntry = s->GetLong("avg/skip_to_menu/state");
    return menuStateEntry;
  };
  // Skip level: 0 none; 1 decide or page-down pressed (bit 0x1) with no focus; 2 fast key held
  // (bit 0x100); 3 skip key held or a pending request; 5 skip-to-menu on. A later check overrides
  // an earlier one. While a request runs, the level stays 0 and auto play and menu skip are both
  // cleared.
  int32_t level = 0;
  if (p->IsRequestRunning()) {
    s->GetLong("avg/auto_play/state")->SetValue(0);
    menuState()->SetValue(0);
  } else {
    IGInput* input = Service<IGInput>(OBJID_IGInput);
    if (focus == nullptr && input != nullptr) {
      if ((input->GetKeyState(GLIB_SC_KEY_DECIDE) & 0x1) != 0 || (input->GetKeyState(GLIB_SC_KEY_PAGE_DOWN) & 0x1) != 0) {
        level = 1;
      }
      if ((input->GetKeyState(GLIB_SC_KEY_FAST) & 0x100) != 0) level = 2;
      if ((input->GetKeyState(GLIB_SC_KEY_SKIP) & 0x100) != 0) level = 3;
    }
    // A manual skip or a pending request cancels skip-to-menu, so level 5 comes only without them.
    // Example: skip key held while the menu state is 1 sets the state to 0 and keeps level 3.
    if (p->GetPendingRequest() != nullptr) {
      level = 3;
      menuState()->SetValue(0);
    } else if (level > 0) {
      menuState()->SetValue(0);
    }
    if (s->GetLong("avg/skip_to_menu/enable")->GetValue() != 0) {
      if (menuState()->GetValue() != 0) level = 5;
    } else {
      menuState()->SetValue(0);
    }
  }
  p->m_skipLevel = level;

  // This check also runs in the request branch; auto play is cleared when it is disabled or when
  // the menu state is exactly 1.
  if (s->GetLong("avg/auto_play/enable")->GetValue() == 0 || menuState()->GetValue() == 1) {
    s->GetLong("avg/auto_play/state")->SetValue(0);
  }

  if (auto* pcm = Service<IGPcmDeviceEx>(OBJID_IGPcmDevice)) {
    // Mute sets -10000 whatever the master step is. All three volumes are reapplied from the
    // config every frame, so a changed setting takes effect on the next frame.
    pcm->SetMasterVolume(ConfigLong(c, "sound/mute") != 0 ? -10000 : Attenuation(ConfigLong(c, "sound/master")));
  }
  if (auto* music = Service<IGMusicMngEx>(OBJID_IGMusicMng)) music->SetVolume(Attenuation(ConfigLong(c, "sound/bgm")));
  if (auto* se = Service<IGSeMngEx>(OBJID_IGSeMng)) se->SetVolume(Attenuation(ConfigLong(c, "sound/se")));

  IGMouse* mouse = Service<IGMouse>(OBJID_IGMouse);
  // The cursor jumps only when the focus has just changed, "mouse_move" is "enable", no scene fade
  // is running, the app is active or absent, and the focus is a UI sprite with key navigation.
  if (focus != nullptr && focus != m_lastFocus && mouse != nullptr &&
      GLibScFindString(c, "control/mouse_move") == "enable") {
    auto* display = Service<IGDisplayDevice>(OBJID_IGDisplay);
    IGSceneFader* fader = display != nullptr ? display->GetSceneFader() : nullptr;
    IGApp* app = GLibGetApp();
    auto* widget = dynamic_cast<GLibUISprite*>(focus);
    const bool fading = fader != nullptr && fader->IsRunning();
    if (!fading && (app == nullptr || app->IsActive()) && widget != nullptr && widget->GetKeyNavigation() != nullptr) {
      const GLibSpriteDrawState* state = widget->GetDrawState();
      int32_t x;
      int32_t y;
      // Without a matrix, the point is the top-left plus half the size, with integer halves: x 100
      // and width 51 give 125. With a matrix, it is the mean of the four corners, truncated.
      if (!state->matrixEnabled) {
        x = static_cast<int32_t>(state->x) + state->width / 2;
        y = static_cast<int32_t>(state->y) + state->height / 2;
      } else {
        float sx = 0;
        float sy = 0;
        for (const auto& corner : state->corners) {
          sx += corner.x;
          sy += corner.y;
        }
        x = static_cast<int32_t>(sx * 0.25f);
        y = static_cast<int32_t>(sy * 0.25f);
      }
      mouse->WakeCursor();
      mouse->SetPos(x, y, true);
    }
  }
  // The focus is recorded even when no move was made, so a refused move is not retried for the
  // same focus.
  m_lastFocus = focus;

  // The hide delay is reapplied every frame from the config.
  ApplyHideDelay(mouse, GLibScFindString(c, "control/mouse_hide"));

  IGInput* input = Service<IGInput>(OBJID_IGInput);
  // The key is read on its bit 0x1 and the screenshot's result is ignored.
  if (input != nullptr && (input->GetKeyState(GLIB_SC_KEY_SCREENSHOT) & 0x1) != 0) p->SaveScreenShot();
}

// Writes the current screen mode into "view/screen": "window", "full16", or "full32" for any other
// full-screen depth. It then snapshots the whole config so that a cancel can restore it. If the
// new node cannot be made, there is no snapshot and a cancel restores nothing.
HRESULT GLibScenario::BeginConfig() {
  IGCDBNode* config = GetConfigCDB();
  if (config == nullptr) return S_OK;
  if (IGDisplay* display = Service<IGDisplay>(OBJID_IGDisplay)) {
    int32_t bpp = 0;
    bool full = false;
    display->GetScreenMode(nullptr, nullptr, &bpp, &full);
    config->GetString("view/screen")->SetString(!full ? "window" : bpp == 16 ? "full16" : "full32");
  }
  m_configSnapshot = GLibNewCDBNode();
  if (m_configSnapshot) m_configSnapshot->CopyFrom(config);
  return S_OK;
}

// A cancel restores the snapshot first. Then, either way, the key bindings, hide delay, CPU share,
// screen mode and director config are reapplied. Global data is saved only when the change is
// kept.
HRESULT GLibScenario::EndConfig(bool cancel) {
  IGCDBNode* config = GetConfigCDB();
  if (config == nullptr) return S_OK;
  if (cancel && m_configSnapshot) config->CopyFrom(m_configSnapshot.Get());
  InitInputConfig();
  ApplyHideDelay(Service<IGMouse>(OBJID_IGMouse), GLibScFindString(config, "control/mouse_hide"));

  if (auto* app = dynamic_cast<GLibApp*>(GLibGetApp())) {
    const std::string share = GLibScFindString(config, "system/cpu_share");
    // Each CPU-share value maps to a pair of frame delays: "-1" gives 15 and 50, "max" gives 0 and
    // 0. An unknown value leaves the delays as they were.
    const std::pair<const char*, std::pair<int32_t, int32_t>> delays[] = {
        {"-2", {50, 100}}, {"-1", {15, 50}}, {"0", {5, 20}}, {"1", {5, 10}}, {"2", {0, 5}}, {"max", {0, 0}}};
    for (const auto& [value, pair] : delays) {
      if (share == value) app->SetFrameDelays(pair.first, pair.second);
    }
    if (GLibSpecialFolder* folder = app->GetSpecialFolder()) m_saveFolder = folder->GetPath("");
  }

  if (IGDisplay* display = Service<IGDisplay>(OBJID_IGDisplay)) {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bpp = 0;
    bool full = false;
    display->GetScreenMode(&width, &height, &bpp, &full);
    const std::string screen = GLibScFindString(config, "view/screen");
    // The mode is switched only when the current one differs, keeping the current size. For
    // "full32", a 24-bit or 32-bit full screen already counts as matching.
    if (screen == "full16" && !(full && bpp == 16)) display->SetScreenMode(width, height, 16, true);
    if (screen == "full32" && !(full && (bpp == 32 || bpp == 24))) display->SetScreenMode(width, height, 32, true);
    if (screen == "window" && full) display->SetScreenMode(width, height, 0, false);
  }
  if (m_director) m_director->ApplyConfig();
  // Dropping the snapshot means a later cancel without a new BeginConfig restores nothing.
  m_configSnapshot.Reset();
  if (!cancel) SaveGlobalData();
  return S_OK;
}
