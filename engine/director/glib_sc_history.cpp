/*
 * Runs the director's backlog screen. ShowHistory hides the director's windows and captures the
 * scene, attaches a HisotryTextJob and lifts it above a frozen copy of that scene, then waits
 * frame by frame until the job reports it is finished. The job loads history entries a few per
 * frame and keeps text sprites only for entries near the scroll path. It eases the list toward the
 * selected entry over kScrollMs and reads keys, buttons, the slider and mouse clicks to change the
 * selection. With screen_replay enabled, the director also redraws the selected page's planes
 * behind the list, with a cross fade, each time the list comes to rest on a new selection.
 */
#include "engine/director/glib_sc_history.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_mouse.h"
#include "engine/core/glib_wait_frame.h"
#include "engine/director/fades/sf_cross_fade.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_director.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/glib_sc_voice_mng.h"
#include "engine/director/glib_sc_window.h"
#include "engine/display/glib_bg_info.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sprite/glib_basic_slider.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/sprite/glib_scene_helpers.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_sprite_effector.h"
#include "engine/sprite/glib_text_sprite.h"
#include "engine/sprite/glib_ui_button.h"

namespace {

constexpr int32_t kKeyPageUp = 0x10000015;
constexpr int32_t kKeyPageDown = 0x10000016;
constexpr int32_t kKeyCancel = 0x10000020;
constexpr int32_t kKeyMouseLeft = 1;
// Length of each scroll animation; once the scroll timer reaches it the list snaps to the target
// and may replay the entry's voice.
constexpr int32_t kScrollMs = 400;

constexpr const char kBasePicture[] = "pic/parts/history/history_base.pgx";
constexpr const char kSelectPicture[] = "pic/parts/history/history_select.pgx";
constexpr const char kKnobPicture[] = "pic/parts/history/history_slider_pick.pgx";
constexpr const char* kButtonPictures[4] = {
    "pic/parts/history/history_btn_up.pgx", "pic/parts/history/history_btn_down.pgx",
    "pic/parts/history/history_btn_exit.pgx", "pic/parts/history/history_btn_play.pgx"};
// Layers of the base picture that place the four buttons, in the same order as kButtonPictures;
// that order makes them m_buttons 1 to 4.
constexpr const char* kButtonRegions[4] = {"%up", "%down", "%exit", "%play"};

// テストの名前
constexpr const char kTestName[] = "\x83" "e\x83X\x83g\x82\xCC\x96\xBC\x91O";
// ○ and ●
constexpr const char kWhiteCircle[] = "\x81\x9B";
constexpr const char kBlackCircle[] = "\x81\x9C";

// Smallest rectangle covering both; the constructor uses it to span the slider track from the top
// knob region to the bottom one.
RECT Union(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

}  // namespace

// ---- shared by both backlogs ---------------------------------------------------

IGCDBNode* GLibScHistoryEntry(IGCDBNode* history, int32_t index) {
  // Negative indices return null without touching the tree; the 32-byte path holds any int32
  // index.
  if (history == nullptr || index < 0) return nullptr;
  char path[32];
  std::snprintf(path, sizeof(path), "history/%d", index);
  return history->GetNode(path);
}

bool GLibScConfigEnabled(IGScPlayer* player, const char* key) {
  IGCDBNode* config = player != nullptr ? player->GetConfigCDB() : nullptr;
  // Only an exact "enable" counts; any other value reads as disabled.
  return std::strcmp(GLibScReadString(config, key), "enable") == 0;
}

bool GLibScKeyState(int32_t key, int32_t bits) {
  IGInput* input = GLibScInput();
  return input != nullptr && (input->GetKeyState(key) & bits) != 0;
}

int32_t GLibScKeyStep(int32_t key) {
  IGInput* input = GLibScInput();
  // With no input service the step is 1.
  return input != nullptr && input->GetKeyHoldTime(key) > 1000 ? 2 : 1;
}

void GLibScShowDirectorWindows(GLibScDirector* director, bool show) {
  // A window the director does not return is skipped.
  if (GLibScTextWindow* t = director->GetTextWindow()) t->SetVisible(show);
  if (GLibScMenuWindow* m = director->GetMenuWindow()) m->SetVisible(show);
}

void GLibScRunCrossFade(int32_t ms) {
  ref_ptr<IGFaderPlugin> fade(new SfCrossFade(4));
  GLibRunSceneFade(fade.Get(), ms);
}

namespace {

void BeginSceneFade() {
  if (IGSceneFader* fader = GLibScSceneFader()) fader->Begin();
}

}  // namespace

// The windows are hidden only after the capture, so the captured scene still shows them.
void GLibScHistoryEnter(GLibScDirector* director) {
  GLibWaitFrame();
  BeginSceneFade();
  GLibWaitFrame();
  GLibWaitFrame();
  GLibScShowDirectorWindows(director, false);
}

ref_ptr<GLibSpriteEffector> GLibScHistoryFreezeScene(GLibJob* root, GLibJob* job) {
  // The effector goes under the job at key 5, between the base picture (0) and the buttons and
  // texts (10 and 20).
  root->AddChild(job, 10001);
  ref_ptr<GLibSpriteEffector> effector(new GLibSpriteEffector());
  job->AddChild(effector.Get(), 5);
  effector->SetEnabled(true);
  effector->SetFreeze(true);
  return effector;
}

void GLibScHistoryLeave(GLibJob* root, GLibJob* job, GLibSpriteEffector* effector) {
  effector->SetFreeze(false);
  effector->SetEnabled(false);
  root->AddChild(job, 900);
  GLibWaitFrame();
  GLibWaitFrame();
  BeginSceneFade();
  GLibWaitFrame();
  job->Detach();
}

// ---- selection frame -----------------------------------------------------------

HistorySelectSpriteParts::HistorySelectSpriteParts() : m_image(new GLibSpriteBg()) {
  AddChild(m_image.Get(), 0);
}

HistorySelectSpriteParts::~HistorySelectSpriteParts() = default;

void HistorySelectSpriteParts::Update() {
  int w = 0, h = 0;
  GetSize(&w, &h);
  // Rebuilt only when the size differs from the last build; a failed load or a zero size still
  // records the size, so nothing is retried until the size changes again.
  if (w != m_builtWidth || h != m_builtHeight) {
    ref_ptr<IGBg> picture = GLibLoadBg(kSelectPicture, 5);
    if (picture && w > 0 && h > 0) {
      ref_ptr<IGBg> zoomed = GLibMakeZoomBgPtr(picture.Get(), nullptr, w, h);
      if (zoomed) m_image->SetImage(zoomed.Get());
    }
    m_builtWidth = w;
    m_builtHeight = h;
  }
  GLibSpriteParts::Update();
}

// ---- the list ---------------------------------------------------------------------

HisotryTextJob::HisotryTextJob(IGScPlayer* player, IGCDBNode* history)
    : m_history(history), m_player(player) {
  m_voice = ref_ptr<GLibScVoiceMng>(new GLibScVoiceMng(player));
  // m_entries is sized once from info/max, with a negative max giving none; later reads of
  // info/num are capped by this count.
  m_entryCount = history != nullptr ? std::max(0, GLibScReadLong(history, "info/max")) : 0;
  m_entries.resize(m_entryCount);

  m_base = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  ref_ptr<IGBg> base = GLibLoadBg(kBasePicture, 5);
  if (base) {
    m_base->SetImage(base.Get());
    // m_rect, the list area, comes from the %text layer; if the base fails to load it stays empty
    // and every entry sprite is zero wide.
    GLibGetBgLayerRect(base.Get(), "%text", 0, &m_rect);
  }
  AddChild(m_base.Get(), 0);

  m_selectFrame = ref_ptr<HistorySelectSpriteParts>(new HistorySelectSpriteParts());
  // Placeholder; Update sizes the frame to the list width and the selected entry's height.
  m_selectFrame->SetSize(100, 100);
  // The selection frame is button 0's look, clipped to the list area so it is cut off when
  // scrolled out.
  m_buttons[0] = ref_ptr<GLibBasicButton>(new GLibBasicButton(m_selectFrame.Get(), GLIB_BUTTON_PUSH, true));
  m_buttons[0]->SetClipRect(&m_rect);
  AddChild(m_buttons[0].Get(), 20);

  static const int kButtonStates[6] = {0, 1, 2, 3, 4, 5};
  for (int i = 0; i < 4; ++i) {
    ref_ptr<IGBg> picture = GLibLoadBg(kButtonPictures[i], 5);
    ref_ptr<GLibSpriteParts> look(new GLibSpritePattern(picture.Get(), 0, kButtonStates));
    m_buttons[i + 1] = ref_ptr<GLibBasicButton>(new GLibBasicButton(look.Get(), GLIB_BUTTON_PUSH, true));
    RECT at{0, 0, 0, 0};
    if (base) GLibGetBgLayerRect(base.Get(), kButtonRegions[i], 0, &at);
    m_buttons[i + 1]->SetPosition(at.left, at.top);
    AddChild(m_buttons[i + 1].Get(), 10);
  }

  static const int kKnobStates[6] = {0, 1, 2, 3, -1, -1};
  ref_ptr<IGBg> knobPicture = GLibLoadBg(kKnobPicture, 5);
  ref_ptr<GLibSpriteParts> knob(new GLibSpritePattern(knobPicture.Get(), 0, kKnobStates));
  m_slider = ref_ptr<GLibBasicSlider>(new GLibBasicSlider(nullptr, knob.Get(), false));
  RECT up{0, 0, 0, 0}, down{0, 0, 0, 0};
  if (base) {
    GLibGetBgLayerRect(base.Get(), "%pick_up", 0, &up);
    GLibGetBgLayerRect(base.Get(), "%pick_down", 0, &down);
  }
  const RECT track = Union(up, down);
  m_slider->SetPosition(track.left, track.top);
  m_slider->SetSize(track.right - track.left, track.bottom - track.top);
  AddChild(m_slider.Get(), 10);

  // Every entry is as high as a full test entry.
  Entry test;
  // A name line plus ten lines of ten two-byte circles; if no sprite is made, m_entryHeight stays
  // 0 and LoadEntries measures each entry itself.
  test.name = kTestName;
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 9; ++j) test.text += kWhiteCircle;
    test.text += kBlackCircle;
  }
  ref_ptr<GLibTextSprite> sprite = CreateEntrySprite(test);
  if (sprite) {
    int w = 0, h = 0;
    sprite->GetSize(&w, &h);
    m_entryHeight = h;
  }
}

HisotryTextJob::~HisotryTextJob() = default;

ref_ptr<GLibTextSprite> HisotryTextJob::CreateEntrySprite(const Entry& entry) {
  ref_ptr<GLibTextSprite> sprite(new GLibTextSprite());
  sprite->SetAutoSize(false, true);
  // Width is the list area's; the sprite's height after Layout is what callers read as the entry
  // height.
  sprite->SetSize(m_rect.right - m_rect.left, 0);
  sprite->SetMargins(10, 10, 5, 5);
  // An entry without a name gets no name line.
  if (!entry.name.empty()) {
    sprite->AppendText(entry.name.c_str(), nullptr);
    sprite->AppendNewLine();
  }
  sprite->AddText(entry.text.c_str());
  sprite->Layout();
  return sprite;
}

void HisotryTextJob::OnAttach() {
  GLibJob::OnAttach();
  // -1 makes the next Update scroll to the current selection even if it has not changed.
  m_handled = -1;
}

void HisotryTextJob::OnDetach() {
  // A voice still playing stops when the backlog closes.
  if (m_voice) m_voice->StopAll(0);
  GLibJob::OnDetach();
}

void HisotryTextJob::LoadEntries() {
  const int32_t num = m_history ? GLibScReadLong(m_history.Get(), "info/num") : 0;
  const int32_t limit = std::min(m_entryCount, num);
  // The slider's range and value are reset only while entries remain to load; once all are loaded
  // this returns before them.
  if (m_loadedCount >= limit) return;
  m_slider->SetRangeY(static_cast<float>(num - 1), 0.0f, 1.0f);
  m_slider->SetValueY(static_cast<float>(m_selected));
  int32_t loadedNow = 0;
  for (int32_t i = m_loadedCount; i < limit; ++i) {
    Entry& e = m_entries[i];
    if (e.loaded) continue;
    char path[32];
    std::snprintf(path, sizeof(path), "history/%d", i);
    IGCDBNode* page = m_history->CreateNode(path);
    e.index = i;
    e.name = GLibScReadString(page, "text/name");
    e.text = GLibScReadString(page, "text/text");
    e.voice = GLibScReadString(page, "text/voice");
    e.volume = GLibScReadLong(page, "page_setting/voice_setting/volume");
    if (m_entryHeight != 0) {
      e.height = m_entryHeight;
    } else {
      int w = 0, h = 0;
      if (ref_ptr<GLibTextSprite> s = CreateEntrySprite(e)) s->GetSize(&w, &h);
      e.height = h;
    }
    // Entries stack upward from 0: with height 60, entry 0 gets y = -60 and entry 1 gets y = -120.
    e.y = (i == 0 ? 0 : m_entries[i - 1].y) - e.height;
    e.loaded = 1;
    m_loadedCount = std::max(m_loadedCount, i + 1);
    ++loadedNow;
    // From an empty list, entries 0 to 11 load in the first frame; after that each frame loads
    // three, so ShowHistory sees the list grow over several frames.
    if (i > 10 && loadedNow >= 3) break;
  }
}

void HisotryTextJob::UpdateVisibleEntries() {
  const int32_t half = (m_rect.bottom - m_rect.top) / 2;
  const int32_t lo = std::min(m_scrollStart, m_scrollTarget) - half;
  const int32_t hi = std::max(m_scrollStart, m_scrollTarget) + half;
  // The band covers the whole path from scroll start to target plus half the list height on each
  // side, so every entry passed during the animation has a sprite. Example: start -300, target
  // -60, list height 400 gives [-500, 140).
  auto inBand = [&](int32_t y) { return y >= lo && y < hi; };
  for (Entry& e : m_entries) {
    // An entry counts if its top or bottom edge is in the band.
    const bool visible = e.loaded && (inBand(e.y) || inBand(e.y + e.height));
    if (visible && !e.sprite) {
      e.sprite = CreateEntrySprite(e);
      if (e.sprite) AddChild(e.sprite.Get(), 10);
    } else if (!visible && e.sprite) {
      // Sprites leaving the band are detached and released, so only nearby entries hold sprites.
      e.sprite->Detach();
      e.sprite = ref_ptr<GLibTextSprite>();
    }
  }
}

void HisotryTextJob::PlaySelectedVoice() {
  // Both callers check that m_selected is within the loaded entries.
  const Entry& e = m_entries[m_selected];
  m_voice->StopAll(0);
  m_voice->Play(e.voice.c_str(), e.name.c_str(), e.volume);
  m_voice->PlayVoiceList();
}

void HisotryTextJob::Update() {
  LoadEntries();
  // An empty history shows nothing but still closes.
  const bool any = m_loadedCount > 0 && m_selected >= 0 && m_selected < m_loadedCount;
  // A new selection, or the first frame after attach, restarts the scroll from the current
  // position toward the entry's center.
  if (any && m_handled != m_selected) {
    const Entry& e = m_entries[m_selected];
    // State 0 marks the scroll as running; state 1, set when it ends, is what GetSettleTime and
    // ShowHistory wait for.
    m_scrollTimer.Set(0, 0);
    m_scrollStart = m_scrollPos;
    m_scrollTarget = e.y + e.height / 2;
    const int32_t far = m_entryHeight != 0 ? 5 * m_entryHeight : 200;
    // Long jumps start 30 pixels short of the target instead of animating the whole distance.
    // Example: entry height 60 gives far = 300, so a jump from 0 to -900 starts at -870.
    if (std::abs(m_scrollTarget - m_scrollStart) > far)
      m_scrollStart = m_scrollTarget < m_scrollStart ? m_scrollTarget + 30 : m_scrollTarget - 30;
    UpdateVisibleEntries();
    m_selectFrame->SetSize(m_rect.right - m_rect.left, e.height);
  }
  // Runs only while scrolling, and it restarts the settle timer each time, so the settle time
  // counts from the frame the scroll ended.
  if (any && m_scrollTimer.GetState() == 0) {
    const int32_t t = m_scrollTimer.Get();
    if (t >= kScrollMs) {
      m_scrollPos = m_scrollStart = m_scrollTarget;
      // Keeps the elapsed time and moves to state 1, so this block stops running and GetSettleTime
      // turns non-negative.
      m_scrollTimer.Set(t, 1);
      const bool voice = !m_entries[m_selected].voice.empty();
      if (voice && GLibScConfigEnabled(m_player, "control/voice_auto_replay")) PlaySelectedVoice();
      // The play button follows the entry's voice only when a scroll ends.
      m_buttons[4]->SetEnabled(voice);
    } else {
      // r runs from -1 to 0 and d = 1 - r² eases out. Example: t = 200 gives r = -0.5 and d =
      // 0.75, three quarters of the way.
      const double r = (std::clamp(t, 0, kScrollMs) - kScrollMs) / static_cast<double>(kScrollMs);
      const double d = 1.0 - r * r;
      m_scrollPos = m_scrollTarget == m_scrollStart
                        ? m_scrollTarget
                        : static_cast<int32_t>((1.0 - d) * m_scrollStart + d * m_scrollTarget);
    }
    const int32_t middle = (m_rect.top + m_rect.bottom) / 2;
    for (Entry& e : m_entries) {
      if (!e.sprite) continue;
      int w = 0, h = 0;
      e.sprite->GetSize(&w, &h);
      // With h equal to e.height, this puts the entry's top at the list middle + y - m_scrollPos,
      // the same place the selection frame gets below.
      e.sprite->SetPosition(m_rect.left, middle + e.height / 2 + e.y - h / 2 - m_scrollPos);
      e.sprite->SetClipRect(&m_rect);
    }
    m_settleTimer.Set(0, 0);
  }
  if (any) {
    m_buttons[0]->SetPosition(m_rect.left,
                              (m_rect.top + m_rect.bottom) / 2 + m_entries[m_selected].y - m_scrollPos);
  }
  m_handled = m_selected;

  // Input; what it changes shows from the next frame.
  const int32_t before = m_selected;
  // 0 when nothing is loaded, so every upward step clamps to 0.
  const int32_t last = std::max(0, m_loadedCount - 1);
  // A slider change overrides the keys; its float value is truncated to an index.
  if ((m_slider->GetEventFlags() & GLIB_SLIDER_CHANGED) != 0) {
    m_selected = static_cast<int32_t>(m_slider->GetValueY());
  } else {
    // Only one key of each pair applies per frame; a key held over a second steps by 2.
    if (GLibScKeyState(GLIB_KEY_DOWN, GLIB_KEY_TRIGGER))
      m_selected = std::max(0, m_selected - GLibScKeyStep(GLIB_KEY_DOWN));
    else if (GLibScKeyState(kKeyPageDown, GLIB_KEY_TRIGGER))
      m_selected = std::max(0, m_selected - GLibScKeyStep(kKeyPageDown));
    if (GLibScKeyState(GLIB_KEY_UP, GLIB_KEY_TRIGGER))
      m_selected = std::min(last, m_selected + GLibScKeyStep(GLIB_KEY_UP));
    else if (GLibScKeyState(kKeyPageUp, GLIB_KEY_TRIGGER))
      m_selected = std::min(last, m_selected + GLibScKeyStep(kKeyPageUp));
  }
  // Button 1 raises the index and button 2 lowers it; otherwise a mouse press inside the list
  // selects the entry whose sprite is hit.
  if (m_buttons[1]->IsOn()) {
    m_selected = std::min(last, m_selected + 1);
  } else if (m_buttons[2]->IsOn()) {
    m_selected = std::max(0, m_selected - 1);
  } else if (GLibScKeyState(kKeyMouseLeft, GLIB_KEY_PRESSED)) {
    IGMouse* mouse = GLibScFindService<IGMouse>(OBJID_IGMouse);
    const POINT* at = mouse != nullptr ? mouse->GetPos() : nullptr;
    if (at != nullptr && at->x >= m_rect.left && at->x < m_rect.right && at->y >= m_rect.top &&
        at->y < m_rect.bottom) {
      POINT p = *at;
      for (Entry& e : m_entries) {
        if (e.sprite && e.sprite->HitTest(&p)) {
          m_selected = e.index;
          break;
        }
      }
    }
  }
  // Any change, one read from the slider included, is written back, so the knob sits on a whole
  // index.
  if (m_selected != before) m_slider->SetValueY(static_cast<float>(m_selected));
  // Holding cancel, triggering left or right, or pressing exit ends the backlog; ShowHistory polls
  // IsFinished.
  if (GLibScKeyState(kKeyCancel, GLIB_KEY_PRESSED) || GLibScKeyState(GLIB_KEY_LEFT, GLIB_KEY_TRIGGER) ||
      GLibScKeyState(GLIB_KEY_RIGHT, GLIB_KEY_TRIGGER) || m_buttons[3]->IsOn())
    m_finished = 1;
  if (m_buttons[4]->IsOn() && any && !m_entries[m_selected].voice.empty()) PlaySelectedVoice();
  // A click counts once: the buttons do not stay on.
  for (int i = 1; i < 5; ++i)
    if (m_buttons[i]->IsOn()) m_buttons[i]->SetOn(false);
  GLibJob::Update();
}

// ---- the director's screen ----------------------------------------------------

HRESULT GLibScDirector::ShowHistory(IGCDBNode* history, int32_t) {
  IGScPlayer* player = GetPlayer();
  GLibJob* root = GLibScRootJob();
  // Without a root job the history is not shown.
  if (root == nullptr) return S_OK;
  IGSceneFader* fader = GLibScSceneFader();
  auto begin = [&] {
    if (fader != nullptr) fader->Begin();
  };

  GLibScHistoryEnter(this);

  ref_ptr<HisotryTextJob> job(new HisotryTextJob(player, history));
  // The job is attached at 900 and cross faded in over the captured scene, then lifted to 10001
  // with the frozen scene under it.
  root->AddChild(job.Get(), 900);
  GLibScRunCrossFade(700);
  ref_ptr<GLibSpriteEffector> effector = GLibScHistoryFreezeScene(root, job.Get());

  if (!GLibScConfigEnabled(player, "control/screen_replay")) {
    while (!job->IsFinished()) GLibWaitFrame();
    GLibWaitFrame();
  } else {
    int32_t last = -1;
    // last is the selection already handled and previous the page drawn last; previous starts
    // null, so the first selection always redraws.
    IGCDBNode* previous = nullptr;
    for (;;) {
      // A redraw waits until the list rests on a selection different from the one last handled.
      if (job->GetSettleTime() > 0 && job->GetSelected() != last) {
        IGCDBNode* page = GLibScHistoryEntry(history, job->GetSelected());
        if (page != nullptr) {
          // A return of 0 from SetupPlanes skips the redraw, but this page still becomes the
          // previous one.
          if (previous == nullptr || SetupPlanes(page, previous) != 0) {
            // The scene is unfrozen so that begin captures the live scene; the page's planes are
            // drawn and the fader then crosses from the capture to them over 500 ms.
            effector->SetFreeze(false);
            GLibWaitFrame();
            GLibWaitFrame();
            begin();
            GLibWaitFrame();
            DrawPlanes(page);
            GLibWaitFrame();
            ref_ptr<IGFaderPlugin> fade(new SfCrossFade(4));
            GLibWaitFrame();
            if (fader != nullptr) fader->Start(fade.Get(), 500);
            GLibWaitFrame();
            while (fader != nullptr && fader->IsRunning()) {
              GLibWaitFrame();
              // Closing the backlog during the fade ends it early and refreezes the scene before
              // leaving the wait.
              if (job->IsFinished()) {
                GLibEndSceneFade();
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
        // Updated even when the entry is missing, so a missing entry is not tried again until the
        // selection changes.
        last = job->GetSelected();
      }
      if (job->IsFinished()) break;
      GLibWaitFrame();
    }
    GLibWaitFrame();
  }

  GLibScHistoryLeave(root, job.Get(), effector.Get());
  // The player's current page is drawn again so the scene behind the closed backlog returns to it
  // before the windows come back and fade in.
  if (player != nullptr) DrawPlanes(player->GetPageCDB());
  GLibScShowDirectorWindows(this, true);
  GLibScRunCrossFade(500);
  return S_OK;
}
