// The director's key job: system keys become requests, the skip-to-menu
// switch, and the music lowered while a voice speaks.
#include <cstring>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_input.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_director.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/glib_sc_voice_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/sprite/glib_tween.h"

namespace {

// Amount subtracted from the music volume that was saved when ducking began; it is applied at full
// depth while the phase is kLowered.
constexpr int32_t kDuckDepth = 1000;
// Length of each ramp, both lowering and raising, measured on m_duck's counter, which restarts at
// every phase change.
constexpr int32_t kDuckMs = 700;
// The history key is ignored until m_historyGuard has counted past this many milliseconds since
// page-down last reset it.
constexpr int32_t kHistoryGuardMs = 300;

// Stored as m_duck's state. The cycle runs kNormal, kLowering, kLowered, kRaising and back to
// kNormal. Neither ramp is cut short: a voice that stops mid-lowering still leads to kLowered
// first, and one that starts mid-raising waits for kNormal.
enum DuckPhase : int32_t { kNormal = 0, kLowered = 1, kLowering = 2, kRaising = 3 };

}  // namespace

GLibScDirector::ManagerJob::ManagerJob(GLibScDirector* director) : m_director(director) {
  m_duck.Set(0, kNormal);
  m_historyGuard.Set(0, 0);
}

GLibScDirector::ManagerJob::~ManagerJob() = default;

// Keys are read only while no request is running, so a press cannot post a second request while
// one is being handled. Ducking advances every frame.
void GLibScDirector::ManagerJob::Update() {
  GLibJob::Update();
  IGScPlayer* player = m_director != nullptr ? m_director->GetPlayer() : nullptr;
  if (player == nullptr) return;
  if (!player->IsRequestRunning()) UpdateKeys(player);
  UpdateDuck(player);
}

void GLibScDirector::ManagerJob::UpdateKeys(IGScPlayer* player) {
  IGInput* input = GLibScInput();
  if (input == nullptr) return;
  auto pressed = [&](int32_t key) { return (input->GetKeyState(key) & GLIB_KEY_PRESSED) != 0; };
  IGCDBNode* system = player->GetSystemCDB();
  const bool enabled = GLibScReadLong(system, "avg/skip_to_menu/enable") != 0;
  // A state of 0 means skip-to-menu is idle, and the key starts it. While the state is nonzero,
  // any key resets it to 0. Both paths need the enable flag.
  if (GLibScReadLong(system, "avg/skip_to_menu/state") == 0) {
    if (pressed(GLIB_SC_KEY_SKIP_TO_MENU) && enabled) player->PostRequest("skip_to_menu", "start");
  } else if (input->IsAnyKeyPressed() && enabled && system != nullptr) {
    system->GetLong("avg/skip_to_menu/state")->SetValue(0);
  }

  // At most one request is posted per frame, and the earlier key in the chain wins. For example,
  // with system-menu and mute both pressed, only "system"/"free" is posted.
  if (pressed(GLIB_SC_KEY_SYSTEM_MENU)) {
    player->PostRequest("system", "free");
  } else if (pressed(GLIB_SC_KEY_SYSTEM)) {
    player->PostRequest("system", "fix");
  } else if (pressed(GLIB_SC_KEY_WINDOW_HIDE)) {
    player->PostRequest("win_hide", nullptr);
  } else if (pressed(GLIB_SC_KEY_HISTORY)) {
    if (m_historyGuard.Get() > kHistoryGuardMs) player->PostRequest("history", nullptr);
  } else if (pressed(GLIB_SC_KEY_PAGE_DOWN)) {
    // Page-down posts nothing. It only restarts the guard, so a history press within the next 300
    // ms does nothing, while page-up opens history with no guard.
    m_historyGuard.Set(0, 0);
  } else if (pressed(GLIB_SC_KEY_PAGE_UP)) {
    player->PostRequest("history", nullptr);
  } else if (pressed(GLIB_SC_KEY_AUTOPLAY)) {
    player->PostRequest("autoplay", nullptr);
  } else if (pressed(GLIB_SC_KEY_MUTE)) {
    player->PostRequest("mute", nullptr);
  } else if (pressed(GLIB_SC_KEY_QUICK_SAVE)) {
    player->PostRequest("qsave", nullptr);
  } else if (pressed(GLIB_SC_KEY_QUICK_LOAD)) {
    player->PostRequest("qload", nullptr);
  }
}

void GLibScDirector::ManagerJob::UpdateDuck(IGScPlayer* player) {
  const char* mode = GLibScReadString(player->GetConfigCDB(), "sound/music_over_voice");
  GLibScVoiceMng* voices = m_director->GetVoiceMng();
  // The "down" and "down_more" modes duck by the same depth here. Any other mode, or a silent
  // voice manager, leaves the music as it is.
  const bool wanted = (std::strcmp(mode, "down_more") == 0 || std::strcmp(mode, "down") == 0) &&
                      voices != nullptr && voices->IsPlaying();
  IGMusicMngEx* music = GLibScMusic();
  if (music == nullptr) return;
  const int32_t t = m_duck.Get();
  switch (m_duck.GetState()) {
    case kNormal:
      if (wanted) {
        // The volume is saved once, at the start, so both ramps and the lowered level are all
        // measured from it.
        m_savedVolume = music->GetVolume();
        m_duck.Set(0, kLowering);
      }
      break;
    case kLowering:
      if (t < kDuckMs) {
        // The subtraction tweens from 0 to kDuckDepth. For example, at t = 350 it is the tween's
        // value halfway between 0 and 1000.
        music->SetVolume(m_savedVolume - GLibTween<int32_t>(0, kDuckMs, t, 0, kDuckDepth));
      } else {
        m_duck.Set(0, kLowered);
        music->SetVolume(m_savedVolume - kDuckDepth);
      }
      break;
    case kLowered:
      // The lowered volume is reapplied every frame, and raising starts only once no voice wants
      // the duck.
      music->SetVolume(m_savedVolume - kDuckDepth);
      if (!wanted) m_duck.Set(0, kRaising);
      break;
    case kRaising:
      if (t < kDuckMs) {
        music->SetVolume(m_savedVolume - GLibTween<int32_t>(0, kDuckMs, t, kDuckDepth, 0));
      } else {
        m_duck.Set(0, kNormal);
        // The exact saved volume is restored, which overwrites any change made to the music volume
        // during the duck.
        music->SetVolume(m_savedVolume);
      }
      break;
    default:
      break;
  }
}
