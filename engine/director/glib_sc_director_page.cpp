// Page playback: how a page may end, its planes, music, voice and text, the
// wait until it ends, and the choice wait.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_cdb.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_log.h"
#include "engine/core/glib_string.h"
#include "engine/core/glib_text_scanner.h"
#include "engine/core/glib_wait_frame.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_director.h"
#include "engine/director/glib_sc_music_mng.h"
#include "engine/director/glib_sc_ranges.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/glib_sc_voice_mng.h"
#include "engine/director/glib_sc_window.h"
#include "engine/director/glib_stand_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sprite/glib_root_job.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/sprite/glib_scene_helpers.h"

namespace {

// Scope guard that resets the planes-ahead holder when PlayPage leaves, by return or by exception.
// Work prepared ahead therefore cannot reach the next page.
struct DropAhead {
  std::unique_ptr<GLibScPlanesAhead>* ahead;
  ~DropAhead() { ahead->reset(); }
};

// "ウインドウのオーダーを一時的に引き上げる"
constexpr const char kRaiseTrace[] =
    "\x83" "E\x83" "C\x83\x93\x83h\x83" "E\x82\xCC\x83I\x81[\x83_\x81[\x82\xF0\x88\xEA\x8E\x9E\x93I\x82\xC9\x88\xF8\x82"
    "\xAB\x8F\xE3\x82\xB0\x82\xE9";

// The fields of a page flag: a word and up to ten arguments, each at most
// 127 bytes (whole characters); an empty field ends the list.
std::vector<std::string> SplitPageFlag(const char* text) {
  // Overlong fields are cut at whole characters: once a character does not fit, `full` rejects the
  // rest of that field up to the next comma. A twelfth field, or an empty field such as the middle
  // of "page,,9", stops parsing and returns what was collected. For example, "page,,9" gives just
  // ["page"].
  std::vector<std::string> fields;
  GLibTextScanner scan(text);
  std::string field;
  bool full = false;
  auto push = [&]() -> bool {
    if (field.empty() || fields.size() >= 11) return false;
    fields.push_back(field);
    field.clear();
    full = false;
    return true;
  };
  while (!scan.IsEnd()) {
    // Commas are tested on the raw byte at the scanner's position, and every other character is
    // appended through the scanner as a whole.
    if (*scan.GetPos() == ',') {
      if (!push()) return fields;
      scan.Next();
      continue;
    }
    const std::string ch = scan.GetCharString();
    if (!full && field.size() + ch.size() <= 127) {
      field += ch;
    } else {
      full = true;
    }
    scan.Next();
  }
  // The last field is pushed with its result ignored, so an empty trailing field is simply
  // dropped.
  push();
  return fields;
}

// ASCII letters compared without regard to case.
bool SameWord(const std::string& a, const char* b) {
  // For example, "Stop" matches "stop". Bytes outside A to Z must match exactly.
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Quadratic ease-out weight h(t) = 1 - (t - T)^2 / T^2, t clamped to 0..T.
double EaseOut(int32_t t, int32_t total) {
  // Worked example with total 700 and t 350: c = 350, d = -350, giving 1 - 122500/490000 = 0.75. A
  // t of 0 or less gives 0, and a t of total or more gives 1.
  if (total <= 0) return 1.0;
  const double c = std::min<double>(std::max<int32_t>(t, 0), total);
  const double d = c - total;
  return 1.0 - d * d / (double(total) * total);
}

}  // namespace

// Starts from default PageEndSettings and overrides them from the config, the page flag and
// autoplay. The result replaces m_pageEnd, which PlayPage and GetPageEndMode read.
HRESULT GLibScDirector::SetupPageEnd(IGCDBNode* page) {
  PageEndSettings s;
  IGScPlayer* player = m_player.Get();
  IGCDBNode* config = player != nullptr ? player->GetConfigCDB() : nullptr;
  IGCDBNode* system = player != nullptr ? player->GetSystemCDB() : nullptr;
  // In read-only skip mode, a page not yet read caps the skip level at 2. Later limit() calls only
  // take the minimum, so the cap survives. For example, "page" then gives min(2, 6) = 2.
  if (std::strcmp(GLibScReadString(config, "control/message_skip"), "readonly") == 0 &&
      GLibScReadLong(page, "page_setting/page_skip/readflag") == 0) {
    s.skipLimit = 2;
  }
  const bool autoPlay = GLibScReadLong(system, "avg/auto_play/state") != 0;

  if (GLibScHasString(page, "page_setting/page_skip/pageflag")) {
    const std::vector<std::string> f = SplitPageFlag(GLibScReadString(page, "page_setting/page_skip/pageflag"));
    auto arg = [&](size_t i) -> const std::string* { return i < f.size() ? &f[i] : nullptr; };
    // A time argument of "auto" (any case) turns on auto timing with time 0. Any other value
    // becomes the fixed wait in milliseconds.
    auto timeArg = [&](size_t i) {
      const std::string* a = arg(i);
      if (a == nullptr) return;
      if (SameWord(*a, "auto")) {
        s.autoWait = true;
        s.waitTime = 0;
      } else {
        s.waitTime = glib_sc_range::Number(*a);  // saturates beyond 32 bits
      }
    };
    auto limit = [&](int32_t n) { s.skipLimit = std::min(s.skipLimit, n); };
    const std::string word = f.empty() ? std::string() : f[0];
    if (SameWord(word, "page")) {
      s.skippable = true;
      limit(6);
      s.autoWait = false;
      timeArg(1);
      s.clearText = true;
      s.acceptInput = true;
    } else if (SameWord(word, "s") || SameWord(word, "stop")) {
      s.skippable = true;
      limit(1);
      s.autoWait = false;
      timeArg(1);
      s.clearText = true;
      s.acceptInput = true;
    } else if (SameWord(word, "p") || SameWord(word, "pause")) {
      if (arg(1) != nullptr && *arg(1) == "false") {
        s.skippable = false;
        limit(1);
      } else {
        s.skippable = true;
        limit(6);
      }
      s.autoWait = false;
      timeArg(2);
      s.clearText = false;
      s.acceptInput = true;
    } else if (SameWord(word, "w") || SameWord(word, "wait")) {
      s.skippable = false;
      limit(0);
      s.autoWait = false;
      s.acceptInput = false;
      s.waitTime = 700;
      timeArg(1);
    } else if (SameWord(word, "a") || SameWord(word, "auto")) {
      if (arg(1) != nullptr && *arg(1) == "true") {
        s.skippable = true;
        limit(6);
      } else {
        s.skippable = false;
        limit(0);
      }
      s.autoWait = true;
      s.waitTime = 0;
      s.acceptInput = false;
      s.clearText = true;
    }
  }
  // With autoplay on, a page that waits for input with no fixed time becomes auto-timed. PlayPage
  // then derives the time from the text.
  if (autoPlay && s.acceptInput && s.waitTime == 0) s.autoWait = true;
  m_pageEnd = s;
  return S_OK;
}

// This is the effective skip level PlayPage compares with 1, 2 and 3. For example, skip mode 6
// with a limit of 2 gives 2, and no player gives 0.
int32_t GLibScDirector::GetPageEndMode() {
  const int32_t skip = m_player ? m_player->GetSkipMode() : 0;
  return std::min(m_pageEnd.skipLimit, skip);
}

// The autoplay speed is clamped to -5..5 and scaled into each character's cost, with the bands
// chosen by the scanner's character code. Worked example with speed 0 and the text "AB": each
// character below 0x00FF costs 40 + 50 = 90, so 180 plus the base 1700 gives 1880 ms.
int32_t GLibScDirector::GetAutoPlayWait(const char* text) {
  IGCDBNode* config = m_player ? m_player->GetConfigCDB() : nullptr;
  const int32_t a = std::min(5, std::max(-5, GLibScReadLong(config, "control/autoplay_speed")));
  int64_t sum = 0;
  for (GLibTextScanner scan(text != nullptr ? text : ""); !scan.IsEnd(); scan.Next()) {
    const uint32_t c = scan.GetChar();
    if (c < 0x00FF) {
      sum += (5 * a + 40) + (5 * a + 50);
    } else if (c < 0x824F) {
      sum += 5 * a + 50;
    } else if (c < 0x829E) {
      sum += 5 * a + 40;
    } else if (c < 0x939E) {
      sum += 10 * a + 70;
    } else {
      sum += 10 * a + 140;
    }
  }
  sum += 300 * a + 1700;
  // The 64-bit sum is capped so that a very long text cannot overflow the returned wait.
  return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

// Nothing happens when the window is absent or already in the wanted state. A time of 0 switches
// at once. Otherwise the call blocks frame by frame; at t = 350 of 700 the alpha is 255*0.75 = 191
// when showing, or 63 when hiding.
HRESULT GLibScDirector::FadeWindows(bool hide, int32_t ms) {
  GLibScTextWindow* w = m_textWindow.Get();
  if (w == nullptr) return S_OK;
  if (hide) {
    if (!w->IsVisible()) return S_OK;
    if (ms != 0) {
      GLibWaitFrame();
      GLibTimeCounter watch;
      watch.Set(0, 0);
      for (int32_t t = watch.Get(); t < ms; t = watch.Get()) {
        w->SetVisible(true);
        w->SetAlpha(static_cast<uint8_t>(255.0 * (1.0 - EaseOut(t, ms))));
        GLibWaitFrame();
      }
      w->SetAlpha(0);
      GLibWaitFrame();
    }
    // A hidden window keeps alpha 0, and the next show ends by setting it back to 255.
    w->SetVisible(false);
    return S_OK;
  }
  if (w->IsVisible()) return S_OK;
  if (ms != 0) {
    GLibWaitFrame();
    GLibTimeCounter watch;
    watch.Set(0, 0);
    for (int32_t t = watch.Get(); t < ms; t = watch.Get()) {
      w->SetVisible(true);
      w->SetAlpha(static_cast<uint8_t>(255.0 * EaseOut(t, ms)));
      GLibWaitFrame();
    }
    GLibWaitFrame();
  }
  w->SetVisible(true);
  w->SetAlpha(255);
  return S_OK;
}

GLIB_SC_SEQ_RESULT GLibScDirector::PlayPage() {
  IGScPlayer* player = m_player.Get();
  if (player == nullptr) return GLIB_SC_SEQ_ERROR;
  IGScDirector* self = this;
  GLibScTextWindow* tw = m_textWindow.Get();
  GLibStandMng* stands = m_standMng.Get();
  IGCDBNode* config = player->GetConfigCDB();

  // 1, 2. How the page ends; its effect column.
  if (stands != nullptr) stands->ResetMode();
  IGCDBNode* page = player->GetPageCDB();
  SetupPageEnd(page);
  self->UpdateContinualEffects(page);
  IGCDBNode* prev = player->GetPrevPageCDB();
  page = player->GetPageCDB();
  SetupPageEnd(page);

  // 3. Backlog.
  const std::string text = GLibScReadString(page, "text/text");
  if (!text.empty()) player->AddHistory(page, m_pageEnd.clearText);

  // 4, 5.
  const bool hide = GLibScReadLong(page, "page_setting/window/hide") != 0;
  // The flag is written into the page only when it is absent, so pages that do not set it take the
  // non-waiting branch below.
  if (page != nullptr && !GLibScHasLong(page, "page_setting/scene_fade/nonwait")) {
    page->GetLong("page_setting/scene_fade/nonwait")->SetValue(1);
  }
  if (stands != nullptr) stands->CheckSceneChange(prev, page);

  // 6, 7. Planes.
  auto startMoves = [&]() {
    if (stands != nullptr) stands->StartMoves();
  };
  auto completeMoves = [&](int32_t level) {
    if (stands != nullptr) stands->CompleteMoves(level);
  };
  // Each way sets the planes up from what was made ready over the frames
  // before; nothing made ahead outlives the set-up, however the page goes on.
  const DropAhead dropAhead{&m_planesAhead};
  // Each way of drawing runs this exactly once, so the ahead work is awaited before the set-up and
  // dropped right after it.
  auto drawPlanes = [&](int32_t ms) {
    AwaitPlanesAhead(page);
    DrawPlanesBody(page, prev, ms);
    m_planesAhead.reset();
  };
  bool waitMoves = false;
  // Skipping at level 2 or above draws everything instantly and completes stand moves with no
  // fades.
  if (m_pageEnd.skippable && player->GetSkipMode() >= 2) {
    StartPlanesAhead(page, prev);
    drawPlanes(0);
    FadeWindows(hide, 0);
    startMoves();
    completeMoves(2);
  } else if (GLibScReadLong(page, "page_setting/scene_fade/dynamic") != 0) {
    // The layers cross-fade from the pictures as they are ready.
    StartPlanesAhead(page, prev);
    drawPlanes(700);
    FadeWindows(hide, 700);
  } else if (const int32_t mask = SetupPlanes(page, prev); mask != 0) {
    StartPlanesAhead(page, prev);
    if (GLibScReadLong(page, "page_setting/scene_fade/nonwait") == 0) {
      GLibFreezeScene();
      GLibWaitFrame();
      drawPlanes(0);
      FadeWindows(hide, 0);
      startMoves();
      completeMoves(3);
      GLibWaitFrame();
      self->SceneFade(page, mask);
      self->ZoomPlanes(page, prev);
    } else {
      FadeWindows(hide, 700);
      GLibDefaultDebugTrace.Printf("%s", kRaiseTrace);
      // The window is lifted to order 10001 on the root job so it stays above the frozen scene.
      // m_textWindowRaised marks it to be returned under the base sprite at 100.
      if (tw != nullptr) {
        if (GLibJob* root = GLibScRootJob()) root->AddChild(tw, 10001);
        m_textWindowRaised = true;
      }
      GLibWaitFrame();
      GLibFreezeScene();
      GLibWaitFrame();
      drawPlanes(0);
      GLibWaitFrame();
      self->SceneFade(page, mask);
      self->ZoomPlanes(page, prev);
    }
    waitMoves = true;
  } else {
    // The planes may still make standing pictures (one that only moves).
    StartPlanesAhead(page, prev);
    GLibFreezeScene();
    drawPlanes(0);
    ref_ptr<IGFaderPlugin> plain = MakePlainFade();
    GLibRunSceneFade(plain.Get(), 0);
    waitMoves = true;
  }
  if (waitMoves) {
    startMoves();
    // Waits only while a move wait is set, moves are active, and the skip level is below that
    // wait. For example, a wait of 2 with skip mode 2 is not waited. The wait is then cleared for
    // the next page.
    while (stands != nullptr && stands->GetMoveWait() > 0 && stands->HasActiveMoves() &&
           player->GetSkipMode() < stands->GetMoveWait()) {
      GLibWaitFrame();
    }
    if (stands != nullptr) stands->SetMoveWait(0);
    GLibWaitFrame();
  }

  // 8, 9. Music and voice.
  PlayMusic(page, prev);
  // A page that clears its text ends at skip level 3, and one that keeps it ends at 2. Voice is
  // played only below that level, so a skip that will end the page plays no voice.
  const int32_t endLevel = m_pageEnd.clearText ? 3 : 2;
  if (GetPageEndMode() < endLevel && m_voiceMng) {
    const char* voice = GLibScReadString(page, "text/voice");
    if (voice[0] != '\0') {
      m_voiceMng->Play(voice, GLibScReadString(page, "text/true_name"),
                       GLibScReadLong(page, "page_setting/voice_setting/volume"));
      m_voiceMng->PlayVoiceList();
    }
  }

  // 10, 11. Text.
  m_pageTimer.Set(0, 0);
  if (!text.empty() && tw != nullptr) {
    FadeWindows(false, 700);
    tw->SetName(GLibScReadString(page, "text/name"), GLibScReadString(page, "text/true_name"));
    tw->SetText(text.c_str());
    tw->SetCommand("text_effect");
    if (m_pageEnd.skippable && std::strcmp(GLibScReadString(config, "view/text_speed"), "high") == 0) {
      tw->StopCommand(3);
    }
    if (m_pageEnd.autoWait) m_pageEnd.waitTime = GetAutoPlayWait(text.c_str());
  }

  // 12. Wait.
  GLIB_SC_SEQ_RESULT result = GLIB_SC_SEQ_CONTINUE;
  IGSceneFader* fader = GLibScSceneFader();
  static const int32_t kAdvanceKeys[] = {GLIB_SC_KEY_DECIDE, GLIB_SC_KEY_PAGE_DOWN, GLIB_SC_KEY_SKIP,
                                         GLIB_SC_KEY_SKIP_TO_MENU};
  // One frame per pass. m_breakWait is cleared at the top, so only a set made during this pass
  // ends the wait.
  for (;;) {
    m_breakWait = false;
    GLibWaitFrame();
    const bool fadesDone = !IsAnyLayerFading() && !(fader != nullptr && fader->IsRunning());
    if (m_pageEnd.skippable && player->GetSkipMode() >= 1) {
      if (tw != nullptr) tw->StopCommand(3);
      completeMoves(1);
    }
    // With no text there is no input wait: the page ends as soon as the fades finish.
    if (text.empty() || tw == nullptr) {
      if (fadesDone) break;
      continue;
    }
    // While the text effect runs, input is not read, and only a skip level of 1 or more cuts the
    // effect short.
    if (tw->IsCommandRunning()) {
      if (GetPageEndMode() >= 1) {
        tw->StopCommand(3);
        completeMoves(1);
      }
      continue;
    }
    if (m_pageEnd.acceptInput) {
      // A pending request hides the wait mark, returns a raised window under the base sprite, and
      // zeroes the wait, so the timer cannot end the page during the request.
      if (player->GetPendingRequest() != nullptr) {
        tw->SetWaitMark(false);
        if (m_textWindowRaised && m_baseSprite) {
          m_baseSprite->AddChild(tw, 100);
          m_textWindowRaised = false;
        }
        m_pageEnd.waitTime = 0;
      }
      const GLIB_SC_SEQ_RESULT r = player->ProcessRequest();
      // When autoplay is on (state 1) and no time is set, as after a request that just turned it
      // on, timing restarts from now with the auto time.
      if (m_pageEnd.waitTime == 0 && GLibScReadLong(player->GetSystemCDB(), "avg/auto_play/state") == 1) {
        m_pageTimer.Set(0, 0);
        m_pageEnd.waitTime = GetAutoPlayWait(text.c_str());
      }
      if (r == GLIB_SC_SEQ_EXIT) {
        result = GLIB_SC_SEQ_EXIT;
        break;
      }
      tw->SetWaitMark(true);
      if (m_breakWait) break;
      GLibRootJob* root = GLibScRoot();
      IGInput* input = GLibScInput();
      // Advance keys count only when no sprite holds the root's focus.
      if ((root == nullptr || root->GetFocus() == nullptr) && input != nullptr) {
        bool advance = false;
        for (int32_t key : kAdvanceKeys) advance = advance || (input->GetKeyState(key) & GLIB_KEY_PRESSED) != 0;
        if (advance) break;
      }
    }
    if (GetPageEndMode() >= endLevel) break;
    if (m_breakWait) break;
    // A timed end needs a nonzero wait, no voice playing and every fade done. A wait of 0 waits
    // for input or skip only.
    if (m_pageEnd.waitTime != 0 && !(m_voiceMng && m_voiceMng->IsPlaying()) && fadesDone &&
        m_pageTimer.Get() > m_pageEnd.waitTime) {
      break;
    }
  }

  // 13. Page end.
  if (tw != nullptr) tw->SetWaitMark(false);
  // A scene fade still running at the page end is finished before the page is torn down.
  if (fader != nullptr && fader->IsRunning()) {
    GLibWaitFrame();
    fader->End();
    GLibWaitFrame();
  }
  if (tw != nullptr) tw->StopCommand(3);
  completeMoves(1);
  FinishLayerFades();
  GLibWaitFrame();
  // Voices fade out over 300 ms, and the text is cleared only for pages whose end setting says so.
  if (m_voiceMng) m_voiceMng->StopAll(300);
  if (m_musicMng) m_musicMng->StopFade();
  if (m_pageEnd.clearText && tw != nullptr) tw->ClearText();
  if (m_textWindowRaised && tw != nullptr && m_baseSprite) {
    m_baseSprite->AddChild(tw, 100);
    m_textWindowRaised = false;
  }
  GLibWaitFrame();
  return result;
}

// Blocks until a choice is decided or a request asks to exit. Both the open and close commands run
// to completion. A quit exception detaches the window, tries one more frame while ignoring a
// second quit, and rethrows.
GLIB_SC_SEQ_RESULT GLibScDirector::SelectMenu(IGCDBNode* menu) {
  ref_ptr<GLibScMenuWindow> window = m_menuWindow;
  if (!window || !m_player) return GLIB_SC_SEQ_ERROR;
  auto runToEnd = [&](const char* command) {
    window->SetCommand(command);
    while (window->IsCommandRunning()) GLibWaitFrame();
  };
  GLIB_SC_SEQ_RESULT result = GLIB_SC_SEQ_CONTINUE;
  try {
    window->SetMenu(menu);
    if (m_baseSprite) m_baseSprite->AddChild(window.Get(), 110);
    runToEnd("open");
    for (;;) {
      if (window->IsDecided()) {
        // Only whether the menu was decided is reported here; the choice itself stays with the
        // window.
        result = GLIB_SC_SEQ_CONTINUE;
        break;
      }
      if (m_player->ProcessRequest() == GLIB_SC_SEQ_EXIT) {
        result = GLIB_SC_SEQ_EXIT;
        break;
      }
      GLibWaitFrame();
    }
    runToEnd("close");
  } catch (const GLibAppQuitException&) {
    window->Detach();
    try {
      GLibWaitFrame();
    } catch (const GLibAppQuitException&) {
    }
    throw;
  }
  window->Detach();
  GLibWaitFrame();
  return result;
}
