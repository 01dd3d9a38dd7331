/*
 * Shows earlier pages of the history one at a time in the backlog's own message window, plays
 * their voices again and can redraw each page's scene behind it. HistoyScreenJob keeps an index
 * where 0 is the newest page, moves it from keys and from flags set under /system/history/input,
 * and publishes under /system/history/enable which moves and voice replay are possible.
 * HistoryVoiceJob, its child, plays queued voice pieces in turn. RunGameBacklog attaches the job
 * over a gray picture, swaps in a fresh stand manager, redraws pages while the job runs and
 * restores the director once it is finished.
 */
#include "game/screens/backlog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_wait_frame.h"
#include "engine/director/fades/sf_cross_fade.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_director.h"
#include "engine/director/glib_sc_history.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/glib_sc_voice_mng.h"
#include "engine/director/glib_sc_window.h"
#include "engine/director/glib_stand_mng.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/sprite/glib_scene_helpers.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_sprite_effector.h"
#include "game/app/avg_director.h"
#include "game/app/avg_text_window.h"
#include "game/app/game_services.h"

namespace {

constexpr int32_t kKeyPageUp = 0x10000015;
constexpr int32_t kKeyPageDown = 0x10000016;
constexpr int32_t kKeyCancel = 0x10000020;
constexpr const char kGrayPicture[] = "pic/parts/frame/his_gray.pgx";

IGCDBNode* Local(IGScPlayer* player) { return player != nullptr ? player->GetLocalCDB() : nullptr; }

void SetLocal(IGScPlayer* player, const char* key, int32_t value) {
  if (IGCDBNode* local = Local(player)) local->GetLong(key)->SetValue(value);
}

// Reads an input flag of the tool bar and clears it.
bool TakeInput(IGCDBNode* input, const char* name) {
  // A flag counts only when it is exactly 1; it is reset to 0 so that each press acts once.
  if (input == nullptr || GLibScReadLong(input, name) != 1) return false;
  input->GetLong(name)->SetValue(0);
  return true;
}

}  // namespace

// ---- voices -------------------------------------------------------------------------

HistoryVoiceJob::HistoryVoiceJob(IGScPlayer* player) : m_voice(std::make_unique<GLibScVoiceMng>(player)) {}
HistoryVoiceJob::~HistoryVoiceJob() = default;

void HistoryVoiceJob::StopVoice() {
  if (m_voice) m_voice->StopAll(0);
}

// Splits at '|': "a|b" queues "a" then "b"; a null or empty list queues one empty piece, and a
// trailing bar adds an empty last piece. Whatever was queued or playing is dropped first.
void HistoryVoiceJob::QueueVoices(const char* voices, const char* speaker, int32_t volume) {
  m_queue.clear();
  StopVoice();
  const std::string list = voices != nullptr ? voices : "";
  size_t start = 0;
  for (;;) {
    const size_t bar = list.find('|', start);
    m_queue.push_back({list.substr(start, bar == std::string::npos ? std::string::npos : bar - start),
                       speaker != nullptr ? speaker : "", volume});
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
}

void HistoryVoiceJob::Update() {
  // At most one piece starts per frame, and only once the manager has stopped playing, so pieces
  // follow one another.
  if (!m_queue.empty() && m_voice && !m_voice->IsPlaying()) {
    const HistoryVoiceEntry e = m_queue.front();
    m_queue.pop_front();
    m_voice->Play(e.voice.c_str(), e.speaker.c_str(), e.volume);
    m_voice->PlayVoiceList();
  }
  GLibJob::Update();
}

// Stops the voice so that it does not go on after the backlog is taken down.
void HistoryVoiceJob::OnDetach() {
  StopVoice();
  GLibJob::OnDetach();
}

// ---- the screen job ------------------------------------------------------------------

HistoyScreenJob::HistoyScreenJob(IGScPlayer* player, IGCDBNode* history, GLibScTextWindow* window)
    : m_player(player), m_history(history), m_window(window) {
  m_max = GLibScReadLong(history, "info/max");
  m_count = GLibScReadLong(history, "info/num");
  // Starts one page back from the newest: 5 pages give index 1, one page gives 0, none gives -1.
  m_current = std::min(m_count - 1, 1);
  // Initial flags: voice off, no newer page, older allowed; ShowEntry then sets the voice flag for
  // the page shown.
  SetLocal(player, "/system/history/enable/voice", 0);
  SetLocal(player, "/system/history/enable/next", 0);
  SetLocal(player, "/system/history/enable/prev", 1);
  m_voiceJob = ref_ptr<HistoryVoiceJob>(new HistoryVoiceJob(player));
  if (m_window) {
    m_window->SetWaitMark(false);
    AddChild(m_window.Get(), 10);
  }
  ShowEntry(m_current);
}

HistoyScreenJob::~HistoyScreenJob() = default;

void HistoyScreenJob::OnAttach() {
  GLibJob::OnAttach();
  // The voice job is added on each attach and removed on detach, so the pair can repeat.
  AddChild(m_voiceJob.Get(), 0);
}

void HistoyScreenJob::OnDetach() {
  if (m_voiceJob->HasParent()) m_voiceJob->Detach();
  GLibJob::OnDetach();
}

IGCDBNode* HistoyScreenJob::GetCurrentPage() { return GLibScHistoryEntry(m_history.Get(), m_current); }

void HistoyScreenJob::ShowEntry(int32_t index) {
  IGCDBNode* node = GLibScHistoryEntry(m_history.Get(), index);
  if (node == nullptr) return;
  const char* name = GLibScReadString(node, "text/name");
  const char* trueName = GLibScReadString(node, "text/true_name");
  const char* voice = GLibScReadString(node, "text/voice");
  const int32_t volume = GLibScReadLong(node, "page_setting/voice_setting/volume");
  if (m_window) {
    m_window->ClearText();
    m_window->SetName(name, trueName);
    m_window->SetText(GLibScReadString(node, "text/text"));
  }
  // Auto replay needs the config switch and a non-empty voice field; the voice flag depends on the
  // field alone.
  if (GLibScConfigEnabled(m_player, "control/voice_auto_replay") && *voice != '\0') {
    m_voiceJob->StopVoice();
    m_voiceJob->QueueVoices(voice, trueName, volume);
  }
  SetLocal(m_player, "/system/history/enable/voice", *voice != '\0' ? 1 : 0);
}

void HistoyScreenJob::Update() {
  if (!m_input) {
    // The input node is made on the first frame that has a local database, and then kept.
    if (IGCDBNode* local = Local(m_player)) m_input = ref_ptr<IGCDBNode>(local->CreateNode("/system/history/input"));
  }
  IGCDBNode* input = m_input.Get();
  const int32_t atStart = m_current;
  // The oldest index, clamped to 0 for an empty history; the index itself becomes -1 further down.
  const int32_t last = std::max(0, m_count - 1);

  // Newer pages; Page Down at the second page or the first closes instead.
  if (GLibScKeyState(GLIB_KEY_DOWN, GLIB_KEY_TRIGGER)) {
    m_current = std::max(0, m_current - GLibScKeyStep(GLIB_KEY_DOWN));
  } else if (GLibScKeyState(GLIB_KEY_RIGHT, GLIB_KEY_TRIGGER)) {
    m_current = std::max(0, m_current - GLibScKeyStep(GLIB_KEY_RIGHT));
  } else if (GLibScKeyState(kKeyPageDown, GLIB_KEY_TRIGGER)) {
    if (m_current <= 1) {
      if (input != nullptr) input->GetLong("stop")->SetValue(0);
      m_finished = 1;
    } else {
      m_current = std::max(0, m_current - GLibScKeyStep(kKeyPageDown));
    }
  }
  // Older pages.
  if (GLibScKeyState(GLIB_KEY_UP, GLIB_KEY_TRIGGER))
    m_current = std::min(last, m_current + GLibScKeyStep(GLIB_KEY_UP));
  else if (GLibScKeyState(GLIB_KEY_LEFT, GLIB_KEY_TRIGGER))
    m_current = std::min(last, m_current + GLibScKeyStep(GLIB_KEY_LEFT));
  else if (GLibScKeyState(kKeyPageUp, GLIB_KEY_TRIGGER))
    m_current = std::min(last, m_current + GLibScKeyStep(kKeyPageUp));
  // The tool bar's prev and next each step one page, clamped like the keys; keys and flags can all
  // move the index in the same frame.
  if (TakeInput(input, "prev")) m_current = std::min(last, m_current + 1);
  if (TakeInput(input, "next")) m_current = std::max(0, m_current - 1);
  if (m_count <= 0) m_current = -1;

  // Flags and window change only when the index moved. Example with 5 pages: at 4, next is 1 and
  // prev 0 because 5 == 4+1; at 0, next is 0.
  if (m_current != atStart) {
    SetLocal(m_player, "/system/history/enable/next", m_current != 0 ? 1 : 0);
    SetLocal(m_player, "/system/history/enable/prev", m_count != m_current + 1 ? 1 : 0);
    ShowEntry(m_current);
  }
  // Cancel counts while held, not only on the press, and so does a stop flag.
  if (GLibScKeyState(kKeyCancel, GLIB_KEY_PRESSED) || TakeInput(input, "stop")) m_finished = 1;
  if (TakeInput(input, "play")) {
    if (IGCDBNode* node = GetCurrentPage()) {
      m_voiceJob->StopVoice();
      AvgTrace("backlog", std::string("voice ") + GLibScReadString(node, "text/voice"));
      m_voiceJob->QueueVoices(GLibScReadString(node, "text/voice"), GLibScReadString(node, "text/true_name"),
                              GLibScReadLong(node, "page_setting/voice_setting/volume"));
    }
  }
  GLibJob::Update();
}

// ---- the modal run ---------------------------------------------------------------------

int32_t RunGameBacklog(GLibScDirector* director, IGCDBNode* history, GLibScTextWindow* window) {
  IGScPlayer* player = director->GetPlayer();
  GLibJob* root = GLibScRootJob();
  // Without a root job nothing is shown and the history is not entered.
  if (root == nullptr) return 0;
  IGSceneFader* fader = GLibScSceneFader();
  auto begin = [&] {
    if (fader != nullptr) fader->Begin();
  };

  GLibScHistoryEnter(director);
  SetLocal(player, "/system/history/active", 1);
  AvgTrace("backlog", "open");

  ref_ptr<HistoyScreenJob> job(new HistoyScreenJob(player, history, window));
  root->AddChild(job.Get(), 900);
  ref_ptr<GLibSpriteBg> gray(new GLibSpriteBg());
  if (ref_ptr<IGBg> picture = GLibLoadBg(kGrayPicture, 5)) gray->SetImage(picture.Get());
  root->AddChild(gray.Get(), 890);
  GLibScRunCrossFade(300);
  ref_ptr<GLibSpriteEffector> effector = GLibScHistoryFreezeScene(root, job.Get());

  // The director's stand manager is set aside for a fresh one during the backlog and put back at
  // the end.
  ref_ptr<GLibStandMng> saved(director->GetStandMng());
  ref_ptr<GLibStandMng> stands(new GLibStandMng(player));
  director->SetStandMng(stands.Get());

  const bool replay = GLibScConfigEnabled(player, "control/screen_replay");
  IGCDBNode* previous = job->GetCurrentPage();
  bool first = true;
  if (replay) {
    GLibWaitFrame();
    begin();
    GLibWaitFrame();
    if (saved) saved->ShowStands(true);
  }
  for (;;) {
    IGCDBNode* page = job->GetCurrentPage();
    if (replay && page != nullptr) {
      const int32_t line = GLibScReadLong(page, "exec_ptr/line");
      stands->ResetMode();
      stands->SetMode("history");
      bool redraw = true;
      // The current page is checked every frame; the first page is always drawn, and a page at the
      // same script line as the one before is redrawn only when SetupPlanes says so.
      if (!first && previous != nullptr && GLibScReadLong(previous, "exec_ptr/line") == line)
        redraw = director->SetupPlanes(page, previous) != 0;
      if (redraw) {
        first = false;
        // The effector is unfrozen while the page's planes are drawn and cross faded in over 200
        // ms, then frozen again.
        effector->SetFreeze(false);
        GLibWaitFrame();
        GLibWaitFrame();
        begin();
        GLibWaitFrame();
        director->DrawPlanes(page);
        stands->StartMoves();
        GLibWaitFrame();
        ref_ptr<IGFaderPlugin> fade(new SfCrossFade(4));
        GLibWaitFrame();
        if (fader != nullptr) fader->Start(fade.Get(), 200);
        GLibWaitFrame();
        while (fader != nullptr && fader->IsRunning()) {
          GLibWaitFrame();
          // A backlog closed in mid-fade ends the fade at once instead of waiting it out.
          if (job->IsFinished()) {
            GLibWaitFrame();
            fader->End();
            GLibWaitFrame();
            GLibWaitFrame();
            effector->SetFreeze(true);
            GLibWaitFrame();
            GLibWaitFrame();
            break;
          }
        }
        effector->SetFreeze(true);
        GLibWaitFrame();
      }
      previous = page;
    }
    if (job->IsFinished()) break;
    GLibWaitFrame();
  }

  GLibWaitFrame();
  GLibScHistoryLeave(root, job.Get(), effector.Get());
  gray->Detach();
  // On leaving, the planes of the live page are redrawn before the game's windows come back.
  if (player != nullptr) director->DrawPlanes(player->GetPageCDB());
  GLibScShowDirectorWindows(director, true);
  if (saved) saved->ShowStands(false);
  director->SetStandMng(saved.Get());
  SetLocal(player, "/system/history/active", 0);
  GLibScRunCrossFade(300);
  AvgTrace("backlog", "close");
  return 0;
}

HRESULT AvgDirector::ShowHistory(IGCDBNode* history, int32_t) {
  // The second argument is unused; each call gives the backlog a new message window of the game's
  // kind.
  return RunGameBacklog(this, history, new AVG_TextWindow(this));
}
