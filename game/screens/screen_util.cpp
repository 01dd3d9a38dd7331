/*
 * Helpers the game's screens share. ScreenParts keeps a reference to each job it hangs under the
 * root job and detaches them all on Clear or destruction. SystemVoices drives two voice managers
 * built on one player. ScreenPlayer prefers a player set with SetScreenPlayer over the
 * application's.
 */
#include "game/screens/screen_util.h"

#include "engine/core/glib_job.h"
#include "engine/core/glib_menubar.h"
#include "engine/core/glib_window.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/glib_sc_voice_mng.h"
#include "game/app_class.h"
#include "platform/clock.h"

ScreenParts::~ScreenParts() { Clear(); }

void ScreenParts::Add(GLibJob* job, int32_t key) {
  if (job == nullptr) return;
  // Kept even when there is no root job, so Clear still releases it.
  m_parts.emplace_back(job);
  if (GLibJob* root = GLibScRootJob()) root->AddChild(job, key);
}

void ScreenParts::Clear() {
  for (auto& part : m_parts) {
    if (part->HasParent()) part->Detach();
  }
  m_parts.clear();
}

// Changes value every 57 ms. At 1000 ms, 1000 / 57 = 17 and 17 mod 3 = 2, so both voices play.
uint32_t SystemVoiceChoice() { return (platform::ClockMilliseconds() / 57u) % 3u; }

SystemVoices::SystemVoices(IGScPlayer* player)
    : m_first(new GLibScVoiceMng(player)), m_second(new GLibScVoiceMng(player)) {}

SystemVoices::~SystemVoices() = default;

void SystemVoices::Play(uint32_t choice, const char* first, const char* second) {
  switch (choice) {
    case 0:
      m_first->Play(first, "", 0);
      m_first->PlayVoiceList();
      break;
    case 1:
      m_second->Play(second, "", 0);
      m_second->PlayVoiceList();
      break;
    default:
      // Both voices are queued before either list plays, so the two start together.
      m_first->Play(first, "", -800);
      m_second->Play(second, "", -800);
      m_first->PlayVoiceList();
      m_second->PlayVoiceList();
      break;
  }
}

bool SystemVoices::IsPlaying() { return m_first->IsPlaying() || m_second->IsPlaying(); }

namespace {
IGScPlayer* g_screenPlayer = nullptr;
}  // namespace

// The application's player unless a test put its own in place.
IGScPlayer* ScreenPlayer() { return g_screenPlayer != nullptr ? g_screenPlayer : AppClass::GetPlayer(); }
void SetScreenPlayer(IGScPlayer* player) { g_screenPlayer = player; }

void SetScreenMenubarMode(int32_t mode) {
  IGWindow* window = GLibScFindService<IGWindow>(OBJID_IGWindow);
  if (GLibMenubar* bar = window != nullptr ? window->GetMenubar() : nullptr) bar->SetMode(mode);
}
