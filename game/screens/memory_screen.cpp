/*
 * Runs the gallery screen as a blocking loop. Create builds the background, window, six page
 * buttons, a close button and six list pages: three CG pages (0 to 2) and three scene pages (3 to
 * 5), one per category key. Run then polls each frame until cancel or the close button. A pressed,
 * seen item on the current page leads to RunViewer or RunReplay, which take the screen down with
 * ShowScreen(false) and hang it again with ShowScreen(true). SwitchPage swaps the visible list
 * under a cross-fade, and Destroy detaches and drops everything.
 */
#include "game/screens/memory_screen.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_job.h"
#include "engine/director/fades/sf_cross_fade.h"
#include "engine/director/glib_sc_director.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_bg_info.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/sprite/glib_root_job.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/sprite/glib_scene_helpers.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_sprite_parts.h"
#include "engine/sprite/glib_tween.h"
#include "engine/surface/glib_bg.h"
#include "game/app/avg_director.h"
#include "game/app/game_services.h"
#include "game/assets/game_assets.h"
#include "game/screens/memory_cg.h"
#include "game/screens/memory_event.h"
#include "game/screens/screen_util.h"

namespace {

constexpr int kPagePatterns[6] = {0, 1, 2, 1, 0, 1};

// A function-local static shared by every screen; it stays empty until SetDirectorMaker, and
// RunReplay falls back when it is empty.
std::function<ref_ptr<IGScDirector>()>& DirectorMaker() {
  static std::function<ref_ptr<IGScDirector>()> maker;
  return maker;
}

void CrossFade(int32_t ms) {
  ref_ptr<SfCrossFade> fade(new SfCrossFade(4));
  GLibRunSceneFade(fade.Get(), ms);
}

RECT LayerRect(IGBg* picture, const char* name, int index = 0) {
  RECT r{0, 0, 0, 0};
  if (picture != nullptr) GLibGetBgLayerRect(picture, name, index, &r);
  return r;
}

IGInput* Input() { return GLibScInput(); }

bool Triggered(int32_t code) {
  IGInput* input = Input();
  return input != nullptr && input->IsKeyTriggered(code);
}

bool AnyKey() {
  IGInput* input = Input();
  return input != nullptr && input->IsAnyKeyPressed();
}

// Only jobs with a parent are detached, so ShowScreen(false) and Destroy can run on parts already
// taken down.
void DetachIfHung(GLibJob* job) {
  if (job != nullptr && job->HasParent()) job->Detach();
}

}  // namespace

// ---- AVGMemoryButton -------------------------------------------------------------

AVGMemoryButton::AVGMemoryButton(GLibSpriteParts* parts)
    : GLibBasicButton(parts, GLIB_BUTTON_PUSH, true), m_light(new GLibSpriteBg()) {
  if (ref_ptr<IGBg> light = GLibLoadBg("pic/parts/memory/btn_light.pgx", 5)) m_light->SetImage(light.Get());
  m_light->SetBlendMode(1);
  m_light->SetAlpha(0);
  AddChild(m_light.Get(), 0);
  m_clock.Set(0, 0);
}

AVGMemoryButton::~AVGMemoryButton() = default;

// While on, alpha = 40 + 30 * sin(2π t / 1300) swings between 10 and 70: t = 325 gives 70 and t =
// 975 gives 10. When off, the light is hidden by alpha 0.
void AVGMemoryButton::Update() {
  GLibBasicButton::Update();
  if (IsOn()) {
    const int32_t t = m_clock.Get();
    m_light->SetAlpha(static_cast<uint8_t>(40 + static_cast<int32_t>(30.0 * std::sin(t * 6.283184 / 1300.0))));
  } else {
    m_light->SetAlpha(0);
  }
}

// ---- AVGMemoryScreen -------------------------------------------------------------

AVGMemoryScreen::AVGMemoryScreen() = default;

AVGMemoryScreen::~AVGMemoryScreen() { Destroy(); }

void AVGMemoryScreen::SetDirectorMaker(std::function<ref_ptr<IGScDirector>()> maker) {
  DirectorMaker() = std::move(maker);
}

// Pages 0 to 2 map to CG lists and 3 to 5 to scene lists; any other page, or one whose list is not
// built yet, gives null.
GLibScWindow* AVGMemoryScreen::ListOfPage(uint32_t page) {
  if (page < 3 && page < m_cgLists.size()) return m_cgLists[page].Get();
  if (page >= 3 && page - 3 < m_eventLists.size()) return m_eventLists[page - 3].Get();
  return nullptr;
}

// Page button i sits at the i-th "%btn_common" rectangle of the layout and the close button at
// "%btn_close"; all buttons get the same default key navigation.
void AVGMemoryScreen::Create(uint32_t startPage) {
  IGScPlayer* player = ScreenPlayer();
  m_background = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  if (ref_ptr<IGBg> bg = GLibLoadBg(game_assets::kMemoryBlack, 5)) m_background->SetImage(bg.Get());

  ref_ptr<IGBg> layout = GLibLoadBg("pic/parts/memory/memory.pgx", 5);
  m_window = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  const RECT win = LayerRect(layout.Get(), "win");
  if (layout) m_window->SetImageRect(layout.Get(), &win);
  m_window->SetPosition(win.left, win.top, 0);

  const GLibUISprite::KeyNavigation nav;
  ref_ptr<IGBg> pageButtons = GLibLoadBg("pic/parts/memory/btn_memories.pgx", 5);
  for (int i = 0; i < 6; ++i) {
    auto* parts = new GLibSpritePatternEx(pageButtons.Get(), i, kPagePatterns, true);
    ref_ptr<AVGMemoryButton> button(new AVGMemoryButton(parts));
    const RECT r = LayerRect(layout.Get(), "%btn_common", i);
    button->SetPosition(r.left, r.top, 0);
    button->SetKeyNavigation(&nav);
    m_pageButtons.push_back(button);
  }
  ref_ptr<IGBg> closePicture = GLibLoadBg("pic/parts/memory/btn_memory_return.pgx", 5);
  m_closeButton = ref_ptr<GLibBasicButton>(new GLibBasicButton(
      new GLibSpritePatternEx(closePicture.Get(), 0, kPagePatterns, true), GLIB_BUTTON_PUSH, true));
  const RECT close = LayerRect(layout.Get(), "%btn_close");
  m_closeButton->SetPosition(close.left, close.top, 0);
  m_closeButton->SetKeyNavigation(&nav);

  // List k and list k + 3 are built from the same category key.
  for (unsigned k = 0; k < 3; ++k) {
    ref_ptr<MemoryCgWin> cg(new MemoryCgWin());
    cg->BuildList(MemoryCategoryKey(k), player);
    m_cgLists.push_back(cg);
  }
  for (unsigned k = 0; k < 3; ++k) {
    ref_ptr<MemoryEventWin> ev(new MemoryEventWin());
    ev->BuildList(MemoryCategoryKey(k), player);
    m_eventLists.push_back(ev);
  }

  // A start page past 5 is clamped, so 9 becomes 5; the button's on flag is what ShowScreen reads
  // to pick the visible list.
  m_currentPage = std::min<uint32_t>(startPage, 5);
  m_pageButtons[m_currentPage]->SetOn(true);
  // Freeze, change what is hung, then CrossFade: this is the order used at each screen change in
  // this file.
  GLibFreezeScene();
  ShowScreen(true);
  CrossFade(700);
}

// Layer keys are background 0, window 1, close button 2, lists 100, page buttons 102, and the
// viewer uses 200. Every list is hung hidden, then the lists of on buttons are shown. Hiding
// detaches all of these but leaves the viewer.
void AVGMemoryScreen::ShowScreen(bool show) {
  GLibJob* root = GLibScRootJob();
  if (root == nullptr) return;
  if (show) {
    root->AddChild(m_background.Get(), 0);
    root->AddChild(m_window.Get(), 1);
    for (int i = 0; i < 6; ++i) {
      GLibScWindow* list = ListOfPage(static_cast<uint32_t>(i));
      list->SetVisible(false);
      root->AddChild(list, 100);
    }
    for (auto& b : m_pageButtons) root->AddChild(b.Get(), 102);
    root->AddChild(m_closeButton.Get(), 2);
    for (int i = 0; i < 6; ++i) {
      if (m_pageButtons[i]->IsOn()) ListOfPage(static_cast<uint32_t>(i))->SetVisible(true);
    }
  } else {
    DetachIfHung(m_background.Get());
    DetachIfHung(m_window.Get());
    for (int i = 0; i < 6; ++i) DetachIfHung(ListOfPage(static_cast<uint32_t>(i)));
    for (auto& b : m_pageButtons) DetachIfHung(b.Get());
    DetachIfHung(m_closeButton.Get());
  }
}

// m_hiding and m_showing point at lists released here, so they are cleared too.
void AVGMemoryScreen::Destroy() {
  DetachIfHung(m_closeButton.Get());
  for (auto& b : m_pageButtons) DetachIfHung(b.Get());
  for (auto& l : m_cgLists) DetachIfHung(l.Get());
  for (auto& l : m_eventLists) DetachIfHung(l.Get());
  DetachIfHung(m_window.Get());
  DetachIfHung(m_background.Get());
  DetachIfHung(m_viewer.Get());
  m_closeButton.Reset();
  m_pageButtons.clear();
  m_cgLists.clear();
  m_eventLists.clear();
  m_window.Reset();
  m_background.Reset();
  m_viewer.Reset();
  m_hiding = m_showing = nullptr;
}

// The loop leaves while the cancel key is held or the close button is on. Only the current page's
// list is asked for a press, and only a group with a seen CG or a seen scene starts the viewer or
// replay; SwitchPage runs every frame.
void AVGMemoryScreen::Run() {
  if (IGMusicMngEx* music = GLibScMusic()) music->PlayFile(game_assets::kMemoryMusic, true, 300, 300, 0);
  AvgTrace("gallery", "open");
  GLibWaitFrame();
  for (;;) {
    IGInput* input = Input();
    const bool cancel = input != nullptr && (input->GetKeyState(GLIB_SC_KEY_CANCEL) & GLIB_KEY_PRESSED) != 0;
    if (cancel || m_closeButton->IsOn()) break;
    if (m_currentPage < 3) {
      MemoryCgGroup group;
      if (m_cgLists[m_currentPage]->FindPressed(&group) && group.seen != 0) RunViewer(group);
    } else {
      MemoryEventEntry entry;
      if (m_eventLists[m_currentPage - 3]->FindPressed(&entry) && entry.seen) RunReplay(entry.event);
    }
    SwitchPage();
    GLibWaitFrame();
  }
  m_closeButton->SetOn(false);
  GLibFreezeScene();
  Destroy();
  CrossFade(700);
  AvgTrace("gallery", "close");
}

// Scans the buttons pressed this frame. For each, the list to show is its page and the list to
// hide is that of another button still on; the scan stops at the first pair of two different
// lists. For example, on page 1, pressing button 4 shows scene list 1 and hides CG list 1. A press
// on the current page changes nothing.
void AVGMemoryScreen::SwitchPage() {
  const uint32_t before = m_currentPage;
  for (uint32_t i = 0; i < 6; ++i) {
    if ((m_pageButtons[i]->GetState() & GLIB_BUTTON_PRESSED) == 0) continue;
    m_currentPage = i;
    m_showing = ListOfPage(i);
    m_hiding = nullptr;
    for (uint32_t j = 0; j < 6; ++j) {
      if (j != i && m_pageButtons[j]->IsOn()) m_hiding = ListOfPage(j);
    }
    if (m_showing != nullptr && m_hiding != nullptr && m_showing != m_hiding) break;
  }
  if (m_currentPage == before) return;
  GLibRootJob* root = GLibScRoot();
  // Focus is taken before the buttons are blocked for the fade and set back a frame after they are
  // unblocked.
  GLibJob* focus = root != nullptr ? root->GetFocus() : nullptr;
  for (uint32_t i = 0; i < 6; ++i) {
    m_pageButtons[i]->SetInputBlocked(true);
    if (i != m_currentPage) m_pageButtons[i]->SetOn(false);
  }
  GLibFreezeScene();
  if (m_showing != nullptr) m_showing->SetVisible(true);
  if (m_hiding != nullptr) m_hiding->SetVisible(false);
  CrossFade(700);
  for (auto& b : m_pageButtons) b->SetInputBlocked(false);
  GLibWaitFrame();
  if (root != nullptr) root->SetFocus(focus);
}

// The list's close fade is waited out before the screen comes down; then each seen CG of the group
// is shown in slot order in the viewer, hung at key 200.
void AVGMemoryScreen::RunViewer(const MemoryCgGroup& group) {
  MemoryCgWin* list = m_cgLists[m_currentPage].Get();
  list->SetCommand("close");
  while (list->IsCommandRunning()) GLibWaitFrame();

  m_viewer = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  GLibFreezeScene();
  ShowScreen(false);
  m_viewer->SetVisible(false);
  if (GLibJob* root = GLibScRootJob()) root->AddChild(m_viewer.Get(), 200);

  IGScPlayer* player = ScreenPlayer();
  IGCDBNode* table = player != nullptr ? player->GetTableCDB() : nullptr;
  bool leave = false;
  for (int i = 0; i < 10 && !leave; ++i) {
    if (((group.seen >> i) & 1u) == 0) continue;
    char key[32];
    snprintf(key, sizeof key, "cg/%d/filename", group.cg[i]);
    const std::string path = "pic//" + MemoryReadString(table, key);
    AvgTrace("viewer", std::to_string(group.cg[i]));
    GLibFreezeScene();
    // A picture that fails to load leaves the previous image in the viewer.
    if (ref_ptr<IGBg> picture = GLibLoadBg(path.c_str(), 5)) m_viewer->SetImage(picture.Get());
    int w = 0, h = 0;
    m_viewer->GetSize(&w, &h);
    // Centred for an 800-wide screen: w = 1200 gives x = -200 and w = 600 gives 100.
    const int32_t x = (800 - w) / 2;
    m_viewer->SetPosition(x, 0, 0);
    m_viewer->SetVisible(true);
    CrossFade(700);
    // A press made during the fade is not taken.
    while (AnyKey()) GLibWaitFrame();

    // Only a picture wider than the screen pans; a narrower one stays centred.
    const bool pans = w > 800;
    // Each step moves the target by w / 20 within [800 - w, 0]. For w = 1200 that is 60 pixels
    // between -400 and 0, so from -200 either edge is reached in four steps. A new step starts its
    // tween from the current position.
    int32_t from = x, target = x;
    GLibTimeCounter pan;
    pan.Set(0, 0);
    for (;;) {
      const bool panning = pan.GetState() == 1;
      const int32_t now = panning ? GLibTween<int32_t>(GLIB_TWEEN_QUAD_OUT, 300, pan.Get(), from, target) : from;
      if (Triggered(GLIB_VK_WHEEL_BACKWARD) || Triggered(VK_RIGHT) || Triggered(VK_DOWN)) {
        if (pans) {
          from = now;
          target = std::max(target - w / 20, 800 - w);
          pan.Set(0, 1);
        }
      } else if (Triggered(GLIB_VK_WHEEL_FORWARD) || Triggered(VK_LEFT) || Triggered(VK_UP)) {
        if (pans) {
          from = now;
          target = std::min(target + w / 20, 0);
          pan.Set(0, 1);
        }
      } else if (Triggered(GLIB_KEY_CANCEL) || Triggered(GLIB_KEY_RIGHT)) {
        // Cancel or GLIB_KEY_RIGHT leaves the whole group; any other key goes on to the next seen
        // CG, and after the last one the viewer closes as well.
        leave = true;
        break;
      } else if (AnyKey()) {
        break;
      }
      if (pan.GetState() == 1) {
        const int32_t t = pan.Get();
        m_viewer->SetPosition(GLibTween<int32_t>(GLIB_TWEEN_QUAD_OUT, 300, t, from, target), 0, 0);
        // From 300 on, the position rests on the target and the pan stops.
        if (t >= 300) {
          from = target;
          pan.Set(0, 0);
        }
      }
      GLibWaitFrame();
    }
  }

  // The viewer is detached only after the fader has begun; then the screen and the list's open
  // fade come back, and the viewer is released last.
  GLibWaitFrame();
  if (IGSceneFader* fader = GLibScSceneFader()) fader->Begin();
  GLibWaitFrame();
  m_viewer->Detach();
  ShowScreen(true);
  CrossFade(700);
  list->SetCommand("open");
  while (list->IsCommandRunning()) GLibWaitFrame();
  m_viewer.Reset();
}

// The screen comes down and the music fades out over 700 before a director plays the scene named
// by "/event/<n>/label" after ResetGame.
void AVGMemoryScreen::RunReplay(int32_t event) {
  IGScPlayer* player = ScreenPlayer();
  GLibFreezeScene();
  ShowScreen(false);
  IGMusicMngEx* music = GLibScMusic();
  if (music != nullptr && music->IsPlaying()) music->Stop(700);
  CrossFade(700);

  ref_ptr<IGScDirector> director;
  if (DirectorMaker()) director = DirectorMaker()();
  // AvgDirector(1) is used when no maker was set or the maker returned null.
  if (!director) director = ref_ptr<IGScDirector>(new AvgDirector(1));
  director->Initialize();
  SetScreenMenubarMode(6);
  if (player != nullptr) {
    player->ResetGame(nullptr);
    IGCDBNode* system = player->GetSystemCDB();
    // The "avg/memory/ismemory" flag is 1 only while PlayMemory runs and is set back to 0 when it
    // returns.
    if (system != nullptr) system->GetLong("avg/memory/ismemory")->SetValue(1);
    char key[32];
    snprintf(key, sizeof key, "/event/%d/label", event);
    const std::string label = MemoryReadString(player->GetTableCDB(), key);
    AvgTrace("replay", label);
    player->PlayMemory(director.Get(), label.c_str(), true);
    if (system != nullptr) system->GetLong("avg/memory/ismemory")->SetValue(0);
  }

  // The scene fades to white.
  GLibFreezeScene();
  {
    // The white sprite and the ScreenParts live only inside this block, across the 1200 fade.
    ref_ptr<GLibSpriteBg> white(new GLibSpriteBg());
    if (ref_ptr<IGBg> bg = GLibLoadBg(game_assets::kMemoryWhite, 5)) white->SetImage(bg.Get());
    ScreenParts parts;
    parts.Add(white.Get(), 100);
    CrossFade(1200);
    GLibFreezeScene();
  }
  director->Terminate();
  SetScreenMenubarMode(2);
  ShowScreen(true);
  GLibWaitFrame();
  CrossFade(700);
  if (music != nullptr) music->PlayFile(game_assets::kMemoryMusic, true, 700, 700, 0);
}
