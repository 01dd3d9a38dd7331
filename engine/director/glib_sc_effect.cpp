/*
 * Runs timed scenario effects driven by page data nodes: a sound effect with fade-in and fade-out,
 * a fader that lowers another effect's sound while a named speaker is on the page, and a shake of
 * layers or the whole screen view. Each effect's Start reads its parameters from the node and sets
 * a clock state; a null node asks the effect to end. Update, called once per tick, advances that
 * state by the clock's time. A sound effect writes its play id to "usr/ctrl_id" under the page's
 * "effect/continual" node, and the fader finds that sound by reading the id back.
 */
#include "engine/director/glib_sc_effect.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/glib_cdb.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_director.h"
#include "engine/director/glib_sc_ranges.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/glib_sc_voice_mng.h"
#include "engine/display/glib_display.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/sprite/glib_tween.h"

namespace {

// Volume used as silence: every fade starts or ends here, and the fades skip the tween once the
// level is already this value.
constexpr int32_t kSilence = -7000;
// "＠"
constexpr const char kAt[] = "\x81\x97";

IGSeMngEx* SeMng() { return GLibScFindService<IGSeMngEx>(OBJID_IGSeMng); }

// Up to three "%d,%d,%d" numbers; missing ones are 0, and reading stops at
// the first that is not a number. Beyond 32 bits a number saturates.
void ReadTriple(const char* text, int32_t* a, int32_t* b, int32_t* c) {
  int32_t* out[3] = {a, b, c};
  *a = *b = *c = 0;
  const char* p = text != nullptr ? text : "";
  for (int i = 0; i < 3; ++i) {
    const char* q = p;
    while (*q == ' ' || (*q >= '\t' && *q <= '\r')) ++q;
    if (*q == '+' || *q == '-') ++q;
    // Sign and leading whitespace are skipped only to check that a digit follows; Number still
    // receives p. For example, "10,-3" gives 10, -3, 0, and "10,x" gives 10, 0, 0.
    if (*q < '0' || *q > '9') return;
    *out[i] = glib_sc_range::Number(p);
    while (*q >= '0' && *q <= '9') ++q;
    // No space is allowed before a comma: "10 ,20" gives 10, 0, 0.
    if (*q != ',') return;
    p = q + 1;
  }
}

}  // namespace

// ---- GLibScEffect ------------------------------------------------------------------

HRESULT GLibScEffect::SetCommand(const char* command, GLibScDirector* director) {
  // A null command is stored as an empty string, so later reads of m_command never see null.
  m_command = command != nullptr ? command : "";
  m_director = director;
  return S_OK;
}

// Follows director, player, page and "effect/continual" to the child named id. It returns null if
// any step is missing.
IGCDBNode* GLibScEffect::PageEffectNode(const std::string& id) {
  IGScPlayer* player = m_director != nullptr ? m_director->GetPlayer() : nullptr;
  IGCDBNode* page = player != nullptr ? player->GetPageCDB() : nullptr;
  if (page == nullptr) return nullptr;
  IGCDBNode* continual = page->GetNode("effect/continual");
  return continual != nullptr ? continual->GetChild(id.c_str()) : nullptr;
}

// ---- Effect_Se ---------------------------------------------------------------------

void Effect_Se::OnAttach() {
  // A play id of -1 means nothing is playing, so OnDetach stops nothing.
  GLibScEffect::OnAttach();
  m_playId = -1;
  m_stopRequested = false;
}

void Effect_Se::OnDetach() {
  if (m_playId != -1) {
    if (IGSeMngEx* se = SeMng()) se->Stop(m_playId);
  }
  GLibScEffect::OnDetach();
}

HRESULT Effect_Se::Start(IGCDBNode* node, IGCDBNode*) {
  // A null node ends the effect. It detaches at once if still idle; otherwise it sets a flag that
  // Update turns into a fade-out.
  if (node == nullptr) {
    if (m_clock.GetState() == kIdle) {
      Detach();
    } else {
      m_stopRequested = true;
    }
    return S_OK;
  }
  const std::string word = GLibScReadString(node, "command");
  // When "sys/lifetime" is nonzero, a repeated "se" command, or an "se_loop" whose sound is still
  // playing, only updates the name. The sound is not restarted.
  if (GLibScReadLong(node, "sys/lifetime") != 0) {
    IGSeMngEx* se = SeMng();
    if (word == "se") {
      m_name = node->GetName();
      return S_OK;
    }
    if (word == "se_loop" && se != nullptr && se->IsPlaying(m_playId)) {
      m_name = node->GetName();
      return S_OK;
    }
  }
  // Every other case loads new settings and rewinds the clock to kStart, so the next Update starts
  // playback.
  m_file = std::string("se/") + GLibScReadString(node, "param/file");
  // A volume between silence and full level, fade times of 0 .. one hour.
  m_volume = glib_sc_range::Volume(glib_sc_range::Number(GLibScReadString(node, "param/vol")));
  m_fadeIn = glib_sc_range::Ms(glib_sc_range::Number(GLibScReadString(node, "param/fadein")));
  m_fadeOut = glib_sc_range::Ms(glib_sc_range::Number(GLibScReadString(node, "param/fadeout")));
  m_loop = word == "se_loop";
  m_clock.Set(0, kStart);
  m_name = node->GetName();
  return S_OK;
}

// Writes the play id that SEAutoFader reads from "usr/ctrl_id" to find this sound.
void Effect_Se::WriteCtrlId(int32_t id) {
  // Once asked to end, the page node is gone or belongs to the effect that
  // replaced this one under the same id.
  if (m_stopRequested) return;
  if (IGCDBNode* n = PageEffectNode(m_name)) n->GetLong("usr/ctrl_id")->SetValue(id);
}

// States run kStart, kFadeIn, kPlaying, kStopAsked, kFadeOut, then kIdle. A stop request is
// checked only in kFadeIn and kPlaying, so a sound asked to stop before it starts still plays,
// then fades out.
void Effect_Se::Update() {
  GLibScEffect::Update();
  IGSeMngEx* se = SeMng();
  const int32_t t = m_clock.Get();
  switch (m_clock.GetState()) {
    case kIdle:
      WriteCtrlId(-1);
      break;
    // The sound starts silent, so the fade-in begins at kSilence. The id is written after
    // PlayFile, which fills m_playId.
    case kStart:
      if (se != nullptr) {
        se->PlayFile(m_file.c_str(), m_loop, &m_playId);
        se->SetPlayVolume(m_playId, kSilence);
      }
      m_currentVolume = kSilence;
      m_clock.Set(0, kFadeIn);
      WriteCtrlId(m_playId);
      break;
    case kFadeIn:
      if (m_stopRequested) {
        m_clock.Set(0, kStopAsked);
        break;
      }
      // With a fade-in of 0 the first tick jumps straight to m_volume. Otherwise, for example,
      // fadein 500 with t 250 gives a type-3 tween halfway between -7000 and m_volume.
      if (t < m_fadeIn) {
        m_currentVolume =
            m_volume == kSilence ? kSilence : GLibTween<int32_t>(3, m_fadeIn, t, kSilence, m_volume);
      } else {
        m_currentVolume = m_volume;
        m_clock.Set(0, kPlaying);
      }
      if (se != nullptr) se->SetPlayVolume(m_playId, m_currentVolume);
      break;
    case kPlaying:
      if (m_stopRequested) m_clock.Set(0, kStopAsked);
      break;
    // Resetting the clock here makes the fade-out's time start at 0.
    case kStopAsked:
      m_clock.Set(0, kFadeOut);
      break;
    case kFadeOut:
      if (t < m_fadeOut) {
        // m_currentVolume is not changed during the fade, so each tick tweens from the level that
        // held when the fade began.
        const int32_t v = m_currentVolume == kSilence
                              ? kSilence
                              : GLibTween<int32_t>(3, m_fadeOut, t, m_currentVolume, kSilence);
        if (se != nullptr) se->SetPlayVolume(m_playId, v);
      } else {
        m_currentVolume = kSilence;
        if (se != nullptr) se->SetPlayVolume(m_playId, kSilence);
        m_clock.Set(0, kIdle);
        Detach();
        WriteCtrlId(-1);
      }
      break;
    default:
      break;
  }
}

// ---- SEAutoFader -------------------------------------------------------------------

HRESULT SEAutoFader::Start(IGCDBNode* node, IGCDBNode* page) {
  // A null node detaches at once; this fader has no fade-out of its own.
  if (node == nullptr) {
    Detach();
    return S_OK;
  }
  m_trueName = GLibScReadString(node, "param/true_name");
  m_targetId = GLibScReadString(node, "param/target_id");
  m_startVolume = GLibScReadLong(node, "usr/start_vol");
  // When "sys/lifetime" is 0, the stored start volume is reset to 0 in both the member and the
  // node.
  if (GLibScReadLong(node, "sys/lifetime") == 0) {
    m_startVolume = 0;
    node->GetLong("usr/start_vol")->SetValue(0);
    m_fromVolume = 0;
  }
  bool match = false;
  // Splits the page's "text/true_name" at kAt. It matches when any non-empty piece equals
  // m_trueName.
  for (const std::string& who : GLibSplitString(GLibScReadString(page, "text/true_name"), kAt)) {
    match = match || (!who.empty() && who == m_trueName);
  }
  const int32_t phase = m_clock.GetState();
  // m_pending queues a state change for Update: 1 to fade down, 0 to fade back, 2 for none. A
  // change is queued only when the match disagrees with the current state.
  if (match && phase == 0) m_pending = 1;
  if (!match && phase == 1) m_pending = 0;
  return S_OK;
}

void SEAutoFader::Update() {
  GLibScEffect::Update();
  IGScPlayer* player = m_director != nullptr ? m_director->GetPlayer() : nullptr;
  if (player == nullptr || player->GetPageCDB() == nullptr) return;
  IGCDBNode* target = PageEffectNode(m_targetId);
  // The target is found again on every tick through its page node. A missing node gives -1, and
  // nothing is done unless the sound is playing.
  m_playId = target != nullptr ? GLibScReadLong(target, "usr/ctrl_id") : -1;
  IGSeMngEx* se = SeMng();
  if (se == nullptr || !se->IsPlaying(m_playId)) return;
  const int32_t t = m_clock.Get();
  int32_t volume;
  // State 1 tweens from m_fromVolume to kSilence over 1000 ms. State 0 tweens back to
  // m_startVolume, for example from -7000 to 0, reaching it at t 1000.
  if (m_clock.GetState() == 1) {
    volume = (m_fromVolume == kSilence || t > 999) ? kSilence : GLibTween<int32_t>(4, 1000, t, m_fromVolume, kSilence);
  } else {
    volume = (t > 999 || m_fromVolume == m_startVolume) ? m_startVolume
                                                         : GLibTween<int32_t>(4, 1000, t, m_fromVolume, m_startVolume);
  }
  se->SetPlayVolume(m_playId, volume);
  // A queued change rewinds the clock and starts the next tween from the volume just applied, so a
  // reversal mid-fade does not jump.
  if (m_pending != 2) {
    m_clock.Set(0, m_pending);
    m_pending = 2;
    m_fromVolume = volume;
  }
}

// Leaves a still-playing target sound at volume 0 instead of at the faded level.
void SEAutoFader::OnDetach() {
  if (m_director != nullptr) {
    IGSeMngEx* se = SeMng();
    if (se != nullptr && se->IsPlaying(m_playId)) se->SetPlayVolume(m_playId, 0);
  }
  GLibScEffect::OnDetach();
}

// ---- Effect_ShakeLayer -------------------------------------------------------------

template <class Fn>
void Effect_ShakeLayer::ForTargets(Fn fn) {
  if (m_director == nullptr) return;
  IGScDirector* director = m_director;
  // The target "st" stands for layers st0 to st9. The callback also gets null for layers that are
  // not found.
  if (m_target == "st") {
    for (int i = 0; i < 10; ++i) {
      const std::string name = "st" + std::to_string(i);
      fn(name, director->FindLayer(name.c_str()));
    }
  } else {
    fn(m_target, director->FindLayer(m_target.c_str()));
  }
}

HRESULT Effect_ShakeLayer::Start(IGCDBNode* node, IGCDBNode* page) {
  if (node == nullptr) {
    Detach();
    return S_OK;
  }
  // "param/time" holds total time, decay time and decay type. A nonzero decay caps the total. For
  // example, "3000,1000,2" gives a total of 1000; "0,1000" keeps a total of 0.
  ReadTriple(GLibScReadString(node, "param/time"), &m_totalTime, &m_decayTime, &m_decayType);
  // Times of 0 .. one hour.
  m_totalTime = glib_sc_range::Ms(m_totalTime);
  m_decayTime = glib_sc_range::Ms(m_decayTime);
  if (m_decayTime != 0) m_totalTime = std::min(m_totalTime, m_decayTime);
  // Parameters are read again only when "sys/lifetime" is 0, or when an endless shake has not yet
  // started.
  if (GLibScReadLong(node, "sys/lifetime") == 0 || (m_totalTime == 0 && m_clock.GetState() == 0)) {
    if (std::strcmp(GLibScReadString(node, "command"), "shake") == 0) {
      m_target = GLibScReadString(node, "param/target");
      ReadTriple(GLibScReadString(node, "param/x"), &m_ampX, &m_periodX, &m_phaseX);
      ReadTriple(GLibScReadString(node, "param/y"), &m_ampY, &m_periodY, &m_phaseY);
      // Amplitudes within one picture side; periods of 0 .. one hour and
      // phases of up to an hour either way, so that time + phase fits.
      for (int32_t* amp : {&m_ampX, &m_ampY}) *amp = glib_sc_range::Pixels(*amp);
      for (int32_t* period : {&m_periodX, &m_periodY}) *period = glib_sc_range::Ms(*period);
      for (int32_t* phase : {&m_phaseX, &m_phaseY}) {
        *phase = glib_sc_range::Clamp(*phase, -glib_sc_range::kMaxMs, glib_sc_range::kMaxMs);
      }
      m_edge = glib_sc_range::Number(GLibScReadString(node, "param/edge"));
      // Without "param/id", an endless shake is limited to 1000 ms.
      if (GLibScReadString(node, "param/id")[0] == '\0' && m_totalTime == 0) m_totalTime = 1000;
      if (m_target != "sc") {
        ForTargets([&](const std::string& name, IGScLayer* layer) {
          // A rest position is kept only the first time a name is seen. A repeated Start therefore
          // never stores a shaken position as the rest.
          if (layer == nullptr || m_restPositions.count(name) != 0) return;
          const float* p = layer->GetPositionV();
          m_restPositions[name] = Rest{p[0], 0.0f, p[2]};
        });
      }
    }
    m_clock.Set(0, 0);
  }
  if (page != nullptr && m_target != "sc" && HasParent()) {
    page->GetLong("page_setting/scene_fade/dynamic")->SetValue(1);
  }
  return S_OK;
}

float Effect_ShakeLayer::Offset(int32_t t, float a, int32_t amplitude, int32_t period, int32_t phase,
                                int32_t edge) {
  // A period of 0 gives no motion on that axis.
  if (period == 0) return 0.0f;
  if (edge == 0) {
    // With edge 0 the motion is a plain sine with one cycle per period, scaled by the decay factor
    // a.
    return static_cast<float>(amplitude * a * std::sin((double(t) + phase) * 6.28318 / period));
  }
  const int32_t quarter = period / 4;
  // A period too short for four quarters does not move.
  if (quarter == 0) return 0.0f;
  // With a nonzero edge, each quarter of the period is a sine arc of angle w, divided by sin(w) so
  // that the peak equals the amplitude. For edge 1, w is about 0.314, and mid-quarter gives about
  // 0.51, close to a straight ramp.
  const double w = 1.570795 / (double(edge) * 5);
  const double c = std::sin(w);
  const int64_t u = int64_t(t) + phase;
  // The quarter index picks a rise, a fall, or a negated rise or fall. For example, period 1000
  // with u 375 gives q 1 and f 0.5.
  const int64_t q = (u / quarter) % 4;
  const double f = double(u % quarter) / quarter;
  double s = 0;
  switch (q) {
    case 0: s = std::sin(f * w); break;
    case 1: s = std::sin((1 - f) * w); break;
    case 2: s = -std::sin(f * w); break;
    case 3: s = -std::sin((1 - f) * w); break;
    default: s = 0; break;
  }
  return static_cast<float>(s * amplitude * a / c);
}

void Effect_ShakeLayer::Update() {
  GLibScEffect::Update();
  // The first tick after Start only moves to state 1 and rewinds the clock, so shaking time starts
  // at 0.
  if (m_clock.GetState() == 0) {
    m_clock.Set(0, 1);
    return;
  }
  const int32_t t = m_clock.Get();
  float a = 1.0f;
  // Decay tweens the amplitude factor from 1 to 0 over the decay time. Only types 0 to 4 are used;
  // any other type keeps the full amplitude.
  if (m_decayTime != 0) {
    a = (m_decayType >= 0 && m_decayType <= 4) ? GLibTween<float>(m_decayType, m_decayTime, t, 1.0f, 0.0f) : 1.0f;
  }
  float dx = Offset(t, a, m_ampX, m_periodX, m_phaseX, m_edge);
  float dy = Offset(t, a, m_ampY, m_periodY, m_phaseY, m_edge);
  IGScPlayer* player = m_director != nullptr ? m_director->GetPlayer() : nullptr;
  // While the player is running a request, the offset is 0 and targets are held at rest.
  if (player != nullptr && player->IsRequestRunning()) dx = dy = 0.0f;
  // For "sc", the display's view rectangle is moved by the offset, keeping the screen-mode size.
  // Other targets are moved from their stored rest positions.
  if (m_target == "sc") {
    if (auto* display = GLibScFindService<IGDisplayDevice>(OBJID_IGDisplay)) {
      int32_t w = 0, h = 0;
      display->GetScreenMode(&w, &h, nullptr, nullptr);
      const int32_t ix = static_cast<int32_t>(dx), iy = static_cast<int32_t>(dy);
      const RECT view{ix, iy, ix + w, iy + h};
      display->SetViewRect(&view);
    }
  } else {
    ForTargets([&](const std::string& name, IGScLayer* layer) {
      const auto it = m_restPositions.find(name);
      if (layer == nullptr || it == m_restPositions.end()) return;
      layer->SetPosition(static_cast<int32_t>(it->second.x + dx), static_cast<int32_t>(it->second.y + dy), 0);
      GLibSpriteMatrix plain;
      plain.Compose(layer);
    });
  }
  // A total time of 0 never ends on its own; it lasts until a null Start.
  if (m_totalTime != 0 && t > m_totalTime) Detach();
}

void Effect_ShakeLayer::OnDetach() {
  if (m_target == "sc") {
    if (auto* display = GLibScFindService<IGDisplayDevice>(OBJID_IGDisplay)) {
      int32_t w = 0, h = 0;
      display->GetScreenMode(&w, &h, nullptr, nullptr);
      const RECT view{0, 0, w, h};
      display->SetViewRect(&view);
    }
  } else {
    ForTargets([&](const std::string& name, IGScLayer* layer) {
      const auto it = m_restPositions.find(name);
      if (it == m_restPositions.end()) return;
      if (layer != nullptr) layer->SetPosition(static_cast<int32_t>(it->second.x), static_cast<int32_t>(it->second.y), 0);
      // Rest entries are erased after restoring, so a later Start records fresh positions.
      m_restPositions.erase(it);
    });
  }
  GLibScEffect::OnDetach();
}
