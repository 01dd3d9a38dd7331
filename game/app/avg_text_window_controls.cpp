/*
 * Controls of the message window: a push-button maker built on pattern sprites, function buttons
 * that enable themselves from the player's state, slide-in tool bars that queue the names of
 * clicked buttons, and a pulsing wait cursor. A tool bar's time-counter state chooses showing (0)
 * or hiding (1). Its Update animates position and fade, and while showing turns each pressed
 * button into a queued name for the text window to pop. The cursor alternates two patterns,
 * picking a new cycle length from a free-running counter at each cycle.
 */
#include "game/app/avg_text_window_controls.h"

#include <cmath>

#include "engine/core/glib_cdb.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_director.h"
#include "engine/display/glib_bg_info.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_sprite_matrix.h"
#include "engine/sprite/glib_tween.h"

// One picture pattern per entry, handed to every button's pattern sprite. Entries 1 and 3 share
// pattern 1, and entries 4 and 5 share pattern 3.
const int kAvgTextWindowButtonPatterns[6] = {0, 1, 2, 1, 3, 3};

namespace {

constexpr const char* kToolbarButtons[4] = {
    "pic/parts/frame/btn_stop.pgx", "pic/parts/frame/btn_left.pgx", "pic/parts/frame/btn_right.pgx",
    "pic/parts/frame/btn_play.pgx"};
constexpr const char* kCursorPicture = "parts/frame/waitcur.pgx";

ref_ptr<GLibSpritePatternEx> MakePattern(IGBg* picture) {
  return ref_ptr<GLibSpritePatternEx>(new GLibSpritePatternEx(picture, 0, kAvgTextWindowButtonPatterns, false));
}

}  // namespace

// The button takes the pattern sprite's size, so its click area matches the picture.
ref_ptr<GLibBasicButton> AvgMakeTextWindowButton(IGBg* picture) {
  ref_ptr<GLibSpritePatternEx> pattern = MakePattern(picture);
  ref_ptr<GLibBasicButton> button(new GLibBasicButton(pattern.Get(), GLIB_BUTTON_PUSH, true));
  const int32_t* size = pattern->GetSizeV();
  button->SetSize(size[0], size[1]);
  return button;
}

// ---- AVG_TextWindowMenuBtn -------------------------------------------------------

AVG_TextWindowMenuBtn::AVG_TextWindowMenuBtn(int index, IGBg* picture, GLibScDirector* owner)
    : GLibBasicButton(nullptr, GLIB_BUTTON_PUSH, true), m_index(index), m_owner(owner) {
  m_pattern = MakePattern(picture);
  SetParts(m_pattern.Get());
  const int32_t* size = m_pattern->GetSizeV();
  GLibBasicButton::SetSize(size[0], size[1]);
}

AVG_TextWindowMenuBtn::~AVG_TextWindowMenuBtn() = default;

// The look lives in the pattern sprite; the button itself hides too, so that a
// hidden button takes no click.
void AVG_TextWindowMenuBtn::SetVisible(bool visible) {
  m_pattern->SetVisible(visible);
  GLibBasicButton::SetVisible(visible);
}

void AVG_TextWindowMenuBtn::SetAlpha(uint8_t alpha) { m_pattern->SetAlpha(alpha); }

// With no player, only the system menu button is enabled. An active backlog, or a skip mode of 5
// or more, disables every button. Auto play is disabled while it runs. Skip is always enabled
// unless the skip setting starts with 'r'; then it needs the page's read flag at 1. Backlog needs
// more than one history entry.
bool AVG_TextWindowMenuBtn::ShouldBeEnabled() {
  IGScPlayer* player = m_owner != nullptr ? m_owner->GetPlayer() : nullptr;
  if (player == nullptr) return m_index == kSystemMenu;
  if (GLibScReadLong(player->GetLocalCDB(), "/system/history/active") != 0) return false;
  if (player->GetSkipMode() >= 5) return false;
  switch (m_index) {
    case kAutoPlay:
      return GLibScReadLong(player->GetSystemCDB(), "avg/auto_play/state") != 1;
    case kSkip: {
      const char* skip = GLibScReadString(player->GetConfigCDB(), "control/message_skip");
      if (skip[0] != 'r') return true;
      return GLibScReadLong(player->GetPageCDB(), "page_setting/page_skip/readflag") == 1;
    }
    case kBacklog:
      return player->GetHistoryCount() > 1;
    default:
      return true;
  }
}

void AVG_TextWindowMenuBtn::OnStateChanged() {
  GLibBasicButton::OnStateChanged();
  const bool enable = ShouldBeEnabled();
  // The rules are checked again after each state change, and SetEnabled is called only when the
  // result differs.
  if (enable != IsEnabled()) SetEnabled(enable);
}

// ---- AVG_TextwinToolbar ----------------------------------------------------------

AVG_TextwinToolbar::AVG_TextwinToolbar(IGBg* barPicture, int buttonCount) {
  m_bar = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  if (barPicture != nullptr) m_bar->SetImage(barPicture);
  AddChild(m_bar.Get(), 0);
  // Buttons are built only for a count of 1–4 with a bar picture. A missing button picture is
  // skipped. Because names and buttons are pushed together, they stay aligned, and an absent layer
  // option gives an empty name.
  if (buttonCount >= 1 && buttonCount <= 4 && barPicture != nullptr) {
    GLibBgInfo info(barPicture);
    for (int i = 0; i < buttonCount; ++i) {
      ref_ptr<IGBg> picture = GLibLoadBg(kToolbarButtons[i], 5);
      if (!picture.IsValid()) continue;
      ref_ptr<GLibBasicButton> button = AvgMakeTextWindowButton(picture.Get());
      RECT at{0, 0, 0, 0};
      info.GetLayerRect("%btn", i, &at);
      button->SetPosition(at.left, at.top);
      const char* option = info.GetLayerOption("%btn", i);
      AddChild(button.Get(), 0);
      m_buttons.push_back(button);
      m_names.emplace_back(option != nullptr ? option : "");
    }
  }
  // The bar starts at its own width, with the counter in state 1 and the bar invisible, so it
  // begins hidden off to the right.
  const int32_t width = m_bar->GetSizeV()[0];
  m_startX = m_endX = width;
  m_slide.Set(0, 1);
  SetVisible(false);
}

AVG_TextwinToolbar::~AVG_TextwinToolbar() = default;

// Showing slides from the bar width to 0. The animate flag also governs the next Hide.
void AVG_TextwinToolbar::Show(bool animate) {
  m_startX = m_bar->GetSizeV()[0];
  m_endX = 0;
  m_slide.Set(0, 0);
  m_animate = animate;
}

void AVG_TextwinToolbar::Hide() {
  m_startX = 0;
  m_endX = m_bar->GetSizeV()[0];
  m_slide.Set(0, 1);
}

void AVG_TextwinToolbar::EnableButton(unsigned index, bool enable) {
  if (index >= m_buttons.size()) return;
  m_buttons[index]->SetEnabled(enable);
}

std::string AVG_TextwinToolbar::PopClicked() {
  if (m_clicked.empty()) return {};
  std::string name = m_clicked.front();
  m_clicked.pop_front();
  return name;
}

void AVG_TextwinToolbar::Update() {
  GLibSprite::Update();
  const int32_t t = m_slide.Get();
  auto fade = [this](int32_t alpha) {
    const auto a = static_cast<uint8_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
    m_bar->SetAlpha(a);
    for (auto& b : m_buttons) b->SetAlpha(a);
  };
  // Hiding fades 255 to 0 over 120 and turns the bar invisible once t reaches 120; without
  // animation it hides at once.
  if (m_slide.GetState() == 1) {
    if (m_animate) {
      m_bar->SetPosition(GLibTween<int32_t>(1, 120, t, m_startX, m_endX), 0);
      fade(GLibTween<int32_t>(0, 120, t, 255, 0));
      SetVisible(t < 120);
    } else {
      SetVisible(false);
    }
    return;
  }
  if (m_animate) {
    // Showing slides in over 160 and fades 0 to 255. Without animation the position and alpha are
    // left as they are.
    m_bar->SetPosition(GLibTween<int32_t>(1, 160, t, m_startX, m_endX), 0);
    fade(GLibTween<int32_t>(0, 160, t, 0, 255));
  }
  SetVisible(true);
  // Presses are queued only while showing, and each button is switched off so that one press
  // queues one name.
  for (size_t i = 0; i < m_buttons.size(); ++i) {
    if (!m_buttons[i]->IsOn()) continue;
    m_clicked.push_back(m_names[i]);
    m_buttons[i]->SetOn(false);
  }
}

// ---- AvgWaitCursor ----------------------------------------------------------------

AvgWaitCursor::AvgWaitCursor() {
  ref_ptr<IGBg> picture = GLibLoadBg(kCursorPicture, 5);
  m_base = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  m_glow = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  for (GLibSpriteBg* s : {m_base.Get(), m_glow.Get()}) {
    if (picture.IsValid()) s->SetImage(picture.Get());
    s->SelectPattern(0);
    s->SetPivotMode(0x22);
    s->SetPosition(4, 0, 0);
  }
  m_glow->SetBlendMode(1);
  AddChild(m_base.Get(), 0);
  AddChild(m_glow.Get(), 1);
  m_phase.Set(0, 0);
  m_free.Set(0, 0);
}

AvgWaitCursor::~AvgWaitCursor() = default;

void AvgWaitCursor::Update() {
  GLibSprite::Update();
  const int32_t t = m_phase.Get();
  const int32_t s = m_phase.GetState();
  // A new cycle length is drawn once per cycle as sin(f·3.28319/10000)·600+800, which lies between
  // 200 and 1400. For example, f=0 gives 800.
  if (m_period == -1) {
    const double f = m_free.Get();
    m_period = static_cast<int32_t>(std::sin(f * 3.28319 / 10000.0) * 600.0 + 800.0);
  }
  // The angle runs from 0 to π over the cycle, so the horizontal zoom sin(a) goes 0→1→0. State 0
  // shows pattern 0, and state 1 shows pattern 2.
  const double a = t * 3.14159 / m_period;
  const double z = std::sin(a);
  for (GLibSpriteBg* sprite : {m_base.Get(), m_glow.Get()}) {
    sprite->SelectPattern(s == 0 ? 0 : 2);
    GLibSpriteMatrix& m = sprite->GetSpriteMatrix();
    m = GLibSpriteMatrix();
    m.SetZoom(static_cast<float>(z), 1.0f);
    m.Compose(sprite);
  }
  // The glow rises as 1−cos(a) in the first half and falls as sin(a) in the second. Both equal 1
  // at half the cycle, and scaled by 100 the alpha peaks at 100.
  const double g = t < m_period / 2 ? std::cos(a + 3.14159) + 1.0 : z;
  m_glow->SetVisible(true);
  m_glow->SetAlpha(static_cast<uint8_t>(static_cast<int32_t>(g * 100.0) & 0xFF));
  // Past the cycle end, the next Update draws a new length and the state flips, so the two
  // patterns alternate.
  if (t > m_period) {
    m_period = -1;
    m_phase.Set(0, s == 0 ? 1 : 0);
  }
}
