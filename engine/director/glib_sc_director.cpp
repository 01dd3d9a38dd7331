/*
 * Runs the stage for a scenario player. Initialize puts a base sprite in the root job with a
 * manager job and the bg, cg and ov layers under it; Begin makes the voice, music and stand
 * managers for a player and registers its request handlers; End and Terminate take these down
 * again. Layers live in a table by name, except names starting with "st", which go to the stand
 * manager. The request handlers switch values in the player's system and config trees and then
 * rebuild the menu bar, and OnRequestWinHide blocks frame by frame until its fades and a key press
 * are done.
 */
#include "engine/director/glib_sc_director.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_menubar.h"
#include "engine/core/glib_string.h"
#include "engine/core/glib_wait_frame.h"
#include "engine/core/glib_window.h"
#include "engine/director/glib_sc_layer.h"
#include "engine/director/glib_sc_music_mng.h"
#include "engine/director/glib_sc_ranges.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/glib_sc_voice_mng.h"
#include "engine/director/glib_sc_window.h"
#include "engine/director/glib_stand_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sprite/glib_sprite.h"

namespace {

// The menu bar's ticks follow the state a request changed.
void RebuildMenubar() {
  // Without a window service or a menu bar, nothing is rebuilt.
  if (auto* window = GLibScFindService<IGWindow>(OBJID_IGWindow)) {
    if (GLibMenubar* bar = window->GetMenubar()) bar->Build();
  }
}

// Null when there is no player, no system tree or no entry at the path; ReadSystem then reads 0
// and WriteSystem does nothing.
IGCDBDataLong* SystemValue(IGScPlayer* player, const char* path) {
  IGCDBNode* system = player != nullptr ? player->GetSystemCDB() : nullptr;
  return system != nullptr ? system->GetLong(path) : nullptr;
}

int32_t ReadSystem(IGScPlayer* player, const char* path) {
  IGCDBDataLong* v = SystemValue(player, path);
  return v != nullptr ? v->GetValue() : 0;
}

void WriteSystem(IGScPlayer* player, const char* path, int32_t value) {
  if (IGCDBDataLong* v = SystemValue(player, path)) v->SetValue(value);
}

// The cosine ease-in-out weight of the window fades, t clamped to 0..100.
double HideWeight(int32_t t) {
  // t 0 gives 0, t 50 gives 0.5 and t 100 gives 1, with the curve flat at both ends.
  const double pi = 3.141592;
  const double c = t < 0 ? 0 : (t > 100 ? 100 : t);
  return (std::cos(pi - pi * c / 100.0) + 1.0) / 2.0;
}

}  // namespace

GLibScDirector::GLibScDirector() = default;

GLibScDirector::~GLibScDirector() {
  // A stage still on show (no Terminate) keeps its jobs: they must not reach
  // back into this director once it is gone.
  if (m_baseSprite) {
    // Effects get their command set again with a null second argument and manager jobs forget the
    // director before the base sprite leaves the root job.
    GLibJobEnumHandle* it = m_baseSprite->EnumChildrenBegin();
    for (GLibJob* child = m_baseSprite->EnumChildrenNext(it); child != nullptr;
         child = m_baseSprite->EnumChildrenNext(it)) {
      if (auto* effect = dynamic_cast<GLibScEffect*>(child)) effect->SetCommand(effect->GetCommand(), nullptr);
      if (auto* job = dynamic_cast<ManagerJob*>(child)) job->ForgetDirector();
    }
    m_baseSprite->EnumChildrenEnd(it);
    m_baseSprite->Detach();
  }
  // The references are dropped only after the jobs have been cut loose.
  m_managerJob.Reset();
  m_menuWindow.Reset();
  m_textWindow.Reset();
  m_layers.clear();
  m_player.Reset();
  m_baseSprite.Reset();
  m_effects.clear();
  m_standMng.Reset();
  m_musicMng.Reset();
  m_voiceMng.Reset();
}

// ---- Lifecycle -----------------------------------------------------------------

HRESULT GLibScDirector::Initialize() {
  GLibWaitFrame();
  m_baseSprite = ref_ptr<GLibSprite>(new GLibSprite());
  if (GLibJob* root = GLibScRootJob()) root->AddChild(m_baseSprite.Get(), 0);
  m_managerJob = ref_ptr<ManagerJob>(new ManagerJob(this));
  m_baseSprite->AddChild(m_managerJob.Get(), 0);
  GLibWaitFrame();
  // Called through IGScDirector, like the other layer calls here, so an override there takes part.
  static_cast<IGScDirector*>(this)->CreatePlanes();
  m_initialized = true;
  return S_OK;
}

HRESULT GLibScDirector::Terminate() {
  // The manager job goes first, then the layers; the base sprite leaves the root job last but
  // stays held until destruction.
  if (m_managerJob) m_managerJob->Detach();
  m_managerJob.Reset();
  m_initialized = false;
  static_cast<IGScDirector*>(this)->DestroyPlanes();
  if (m_baseSprite) m_baseSprite->Detach();
  return S_OK;
}

HRESULT GLibScDirector::Begin(IGScPlayer* player) {
  // The player is held for the length of the scenario; the voice manager is given it, the music
  // manager goes into the root job, and the stand manager goes under the base sprite and is
  // cleared.
  m_player = ref_ptr<IGScPlayer>(player);
  m_voiceMng = ref_ptr<GLibScVoiceMng>(new GLibScVoiceMng(player));
  m_musicMng = ref_ptr<GLibScMusicMng>(new GLibScMusicMng());
  if (GLibJob* root = GLibScRootJob()) root->AddChild(m_musicMng.Get(), 0);
  ref_ptr<GLibStandMng> stands(new GLibStandMng(player));
  SetStandMng(stands.Get());
  m_standMng->ClearAll();
  // Without a player the managers still exist, but no request is registered.
  if (player == nullptr) return S_OK;
  IGScDirector* self = this;
  struct Row {
    const char* name;
    GLIB_SC_SEQ_RESULT (IGScDirector::*fn)(const char*, const char*, IGScPlayer*);
  };
  static const Row kRows[] = {
      {"win_hide", &IGScDirector::OnRequestWinHide},
      {"quit", &IGScDirector::OnRequestQuit},
      {"skip_to_menu", &IGScDirector::OnRequestSkipToMenu},
      {"autoplay", &IGScDirector::OnRequestAutoPlay},
      {"autoplay_begin", &IGScDirector::OnRequestAutoPlayBegin},
      {"autoplay_end", &IGScDirector::OnRequestAutoPlayEnd},
      {"history", &IGScDirector::OnRequestHistory},
      {"mute", &IGScDirector::OnRequestMute},
  };
  // Each name is bound to its handler on this director, for the player to call when the script
  // makes that request.
  for (const Row& row : kRows) {
    auto callback = GLibMakeCallback(row.fn, self);
    player->RegisterRequest(row.name, callback.Get());
  }
  return S_OK;
}

HRESULT GLibScDirector::End() {
  // End takes down in reverse what Begin made, clearing the stands before detaching their manager.
  m_voiceMng.Reset();
  if (m_musicMng) m_musicMng->Detach();
  m_musicMng.Reset();
  if (m_standMng) {
    m_standMng->Clear();
    m_standMng->Detach();
  }
  m_standMng.Reset();
  m_player.Reset();
  return S_OK;
}

// ---- Windows and stand manager ---------------------------------------------------

HRESULT GLibScDirector::SetTextWindow(GLibScTextWindow* window) {
  if (window != nullptr) {
    m_textWindow = ref_ptr<GLibScTextWindow>(window);
    // The window goes at key 100 on the base sprite, above the layers; a null window detaches and
    // drops the current one, and both paths reset m_textWindowRaised.
    if (m_baseSprite) m_baseSprite->AddChild(window, 100);
  } else {
    if (m_textWindow) m_textWindow->Detach();
    m_textWindow.Reset();
  }
  m_textWindowRaised = false;
  return S_OK;
}

HRESULT GLibScDirector::SetMenuWindow(GLibScMenuWindow* window) {
  if (window != nullptr) {
    // The menu window is held but is not added to the base sprite here.
    m_menuWindow = ref_ptr<GLibScMenuWindow>(window);
  } else {
    if (m_menuWindow) m_menuWindow->Detach();
    m_menuWindow.Reset();
  }
  return S_OK;
}

HRESULT GLibScDirector::SetStandMng(GLibStandMng* mng) {
  m_standMng = ref_ptr<GLibStandMng>(mng);
  if (mng != nullptr && m_baseSprite) m_baseSprite->AddChild(mng, 0);
  return S_OK;
}

// ---- Layer table ---------------------------------------------------------------

HRESULT GLibScDirector::CreatePlanes() {
  IGScDirector* self = this;
  // The keys order the layers on the base sprite: bg at 0, cg at 12, ov at 15.
  self->CreateLayer("bg", 0);
  self->CreateLayer("cg", 12);
  self->CreateLayer("ov", 15);
  return S_OK;
}

HRESULT GLibScDirector::DestroyPlanes() {
  IGScDirector* self = this;
  self->RemoveLayer("bg");
  self->RemoveLayer("cg");
  self->RemoveLayer("ov");
  return S_OK;
}

IGScLayer* GLibScDirector::CreateLayer(const char* name, int32_t key) {
  ref_ptr<IGScLayer> layer(new GLibScLayer());
  AddLayer(name, layer.Get(), key);
  // The new layer is reached through FindLayer; this call returns nullptr.
  return nullptr;
}

HRESULT GLibScDirector::AddLayer(const char* name, IGScLayer* layer, int32_t key) {
  if (name == nullptr) return E_FAIL;
  if (layer != nullptr) {
    // A layer that already has a parent stays where it is and is only entered in the table; a name
    // already in use is replaced.
    if (!layer->HasParent() && m_baseSprite) m_baseSprite->AddChild(layer, key);
    m_layers[name] = ref_ptr<IGScLayer>(layer);
    return S_OK;
  }
  // A null layer removes the name: the layer found is detached and its entry erased.
  if (IGScLayer* found = static_cast<IGScDirector*>(this)->FindLayer(name)) found->Detach();
  m_layers.erase(name);
  return S_OK;
}

HRESULT GLibScDirector::RemoveLayer(const char* name) {
  if (static_cast<IGScDirector*>(this)->FindLayer(name) != nullptr) AddLayer(name, nullptr, 0);
  return S_OK;
}

IGScLayer* GLibScDirector::FindLayer(const char* name) {
  if (name == nullptr) return nullptr;
  // Names made of "st" and a number are stands: "st3" finds stand 3, and no such stand or no stand
  // manager gives nullptr.
  if (name[0] == 's' && name[1] == 't') {
    const int32_t index = glib_sc_range::Number(name + 2);  // saturates beyond 32 bits
    return m_standMng ? m_standMng->FindStand(index) : nullptr;
  }
  const auto it = m_layers.find(name);
  return it != m_layers.end() ? it->second.Get() : nullptr;
}

const char* GLibScDirector::GetLayerName(int32_t index) {
  // The index counts in the table's iteration order, as it does in GetLayerAt.
  if (index < 0 || index >= GetLayerCount()) return nullptr;
  auto it = m_layers.begin();
  std::advance(it, index);
  return it->first.c_str();
}

IGScLayer* GLibScDirector::GetLayerAt(int32_t index) {
  if (index < 0 || index >= GetLayerCount()) return nullptr;
  auto it = m_layers.begin();
  std::advance(it, index);
  return it->second.Get();
}

bool GLibScDirector::IsAnyLayerFading() {
  for (auto& [name, layer] : m_layers) {
    if (layer && layer->IsFading()) return true;
  }
  return false;
}

HRESULT GLibScDirector::FinishLayerFades() {
  for (auto& [name, layer] : m_layers) {
    if (layer && layer->IsFading()) layer->FinishFade();
  }
  return S_OK;
}

// ---- Small page operations ---------------------------------------------------------

HRESULT GLibScDirector::ApplyConfig() {
  if (m_player) SetupPageEnd(m_player->GetPageCDB());
  return S_OK;
}

HRESULT GLibScDirector::BreakPageWait() {
  m_breakWait = true;
  return S_OK;
}

void GLibScDirector::ReportCheck(const char* format, ...) {
  // Without a player there is nowhere to write, so nothing is formatted.
  if (!m_player || format == nullptr) return;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures, and runs on a copy because each pass uses up its va_list; the
  // second writes n characters and the terminator into the string's own buffer, so "size %d" with
  // -5 measures 7 and writes "size -5".
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  m_player->WriteLog(text.c_str());
}

// ---- Requests --------------------------------------------------------------------

GLIB_SC_SEQ_RESULT GLibScDirector::OnRequestQuit(const char*, const char*, IGScPlayer*) { return GLIB_SC_SEQ_EXIT; }

GLIB_SC_SEQ_RESULT GLibScDirector::OnRequestSkipToMenu(const char*, const char* param, IGScPlayer* player) {
  if (player == nullptr) player = m_player.Get();
  // Only when skip to menu is enabled does "start" set the state to 1 and "stop" set it to 0; any
  // other param changes nothing, yet the menu bar is rebuilt in every case.
  if (ReadSystem(player, "avg/skip_to_menu/enable") != 0 && param != nullptr) {
    if (std::strcmp(param, "start") == 0) WriteSystem(player, "avg/skip_to_menu/state", 1);
    if (std::strcmp(param, "stop") == 0) WriteSystem(player, "avg/skip_to_menu/state", 0);
  }
  RebuildMenubar();
  return GLIB_SC_SEQ_CONTINUE;
}

GLIB_SC_SEQ_RESULT GLibScDirector::OnRequestAutoPlay(const char* name, const char* param, IGScPlayer* player) {
  IGScDirector* self = this;
  // Toggles: a set state ends auto play and a clear one begins it; the player is passed on as
  // given, and the called handler falls back to m_player.
  if (ReadSystem(player != nullptr ? player : m_player.Get(), "avg/auto_play/state") != 0) {
    return self->OnRequestAutoPlayEnd(name, param, player);
  }
  return self->OnRequestAutoPlayBegin(name, param, player);
}

GLIB_SC_SEQ_RESULT GLibScDirector::OnRequestAutoPlayBegin(const char*, const char*, IGScPlayer* player) {
  if (player == nullptr) player = m_player.Get();
  // Begin sets the state only when auto play is enabled, while End always clears it.
  if (ReadSystem(player, "avg/auto_play/enable") != 0) WriteSystem(player, "avg/auto_play/state", 1);
  RebuildMenubar();
  return GLIB_SC_SEQ_CONTINUE;
}

GLIB_SC_SEQ_RESULT GLibScDirector::OnRequestAutoPlayEnd(const char*, const char*, IGScPlayer* player) {
  if (player == nullptr) player = m_player.Get();
  WriteSystem(player, "avg/auto_play/state", 0);
  RebuildMenubar();
  return GLIB_SC_SEQ_CONTINUE;
}

GLIB_SC_SEQ_RESULT GLibScDirector::OnRequestHistory(const char*, const char*, IGScPlayer* player) {
  if (player == nullptr) player = m_player.Get();
  if (player != nullptr) player->ShowHistory();
  RebuildMenubar();
  return GLIB_SC_SEQ_CONTINUE;
}

GLIB_SC_SEQ_RESULT GLibScDirector::OnRequestMute(const char*, const char*, IGScPlayer* player) {
  if (player == nullptr) player = m_player.Get();
  IGCDBNode* config = player != nullptr ? player->GetConfigCDB() : nullptr;
  if (config != nullptr) {
    IGCDBDataLong* mute = config->GetLong("sound/mute");
    // Flips sound/mute between 0 and 1; any nonzero value becomes 0.
    mute->SetValue(mute->GetValue() == 0 ? 1 : 0);
  }
  RebuildMenubar();
  return GLIB_SC_SEQ_CONTINUE;
}

GLIB_SC_SEQ_RESULT GLibScDirector::OnRequestWinHide(const char*, const char*, IGScPlayer* player) {
  if (player == nullptr) player = m_player.Get();
  // The whole hide and show runs inside this handler, waiting frame by frame, so the request
  // returns only when the windows are back.
  GLibScWindow* windows[2] = {m_textWindow.Get(), m_menuWindow.Get()};
  auto setAlpha = [&](int32_t alpha) {
    for (GLibScWindow* w : windows) {
      if (w != nullptr) w->SetAlpha(static_cast<uint8_t>(alpha));
    }
  };

  GLibTimeCounter counter;
  counter.Set(0, 0);
  GLibWaitFrame();
  counter.Set(0, 0);
  GLibWaitFrame();
  bool wasVisible[2] = {false, false};
  // Visibility is recorded so that only windows that were shown come back.
  for (int i = 0; i < 2; ++i) wasVisible[i] = windows[i] != nullptr && windows[i]->IsVisible();

  while (counter.Get() < 100) {
    // Fades out over 100 counter units: alpha 255 at 0, 127 at 50, 0 at 100.
    setAlpha(static_cast<int32_t>(255.0 * (1.0 - HideWeight(counter.Get()))));
    GLibWaitFrame();
  }
  for (GLibScWindow* w : windows) {
    if (w != nullptr) w->SetVisible(false);
  }
  // While the windows are hidden, window_hide state in the system tree is 1.
  WriteSystem(player, "avg/window_hide/state", 1);

  // Waits first for any held key to be released and then for a new press, so the key that hid the
  // windows does not bring them straight back.
  IGInput* input = GLibScInput();
  while (input != nullptr && input->IsAnyKeyPressed()) GLibWaitFrame();
  while (input != nullptr && !input->IsAnyKeyPressed()) GLibWaitFrame();

  // The windows are shown again at alpha 0 so that they fade in rather than appear at once.
  setAlpha(0);
  for (int i = 0; i < 2; ++i) {
    if (windows[i] != nullptr) windows[i]->SetVisible(wasVisible[i]);
  }
  GLibWaitFrame();
  counter.Set(0, 0);
  GLibWaitFrame();
  while (counter.Get() < 100) {
    setAlpha(static_cast<int32_t>(255.0 * HideWeight(counter.Get())));
    GLibWaitFrame();
  }
  setAlpha(255);

  WriteSystem(player, "avg/window_hide/state", 0);
  // The pending request is cleared only once the windows are back at full alpha.
  if (player != nullptr) player->ClearPendingRequest();
  return GLIB_SC_SEQ_CONTINUE;
}
