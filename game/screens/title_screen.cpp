/*
 * Builds and runs the animated title screen. RunTitleScreen starts the music and freezes the
 * scene, then decodes every title picture ahead while LoadPacer lets frames go. It builds the
 * background, frame, logo, stand, four petals, branch, ripple and button group from the layer
 * rectangles of title.pgx. Each TitleParts drives its sprite from its own clock, whose state is
 * the phase: Start sets the clock to -delay in phase 1, Update snapshots it with ResetState, fills
 * the state fields for the phase, and ApplyState writes them out and moves to phase 2 once the
 * duration has passed. The screen loop polls the button group every frame until a button with a
 * nonzero code is on, and g_runningButtons exposes the group while that loop runs.
 */
#include "game/screens/title_screen.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/director/fades/sf_block_fade.h"
#include "engine/director/fades/sf_cross_fade.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_bg_ahead.h"
#include "engine/display/glib_bg_info.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/sprite/glib_scene_helpers.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_sprite_box.h"
#include "engine/sprite/glib_sprite_parts.h"
#include "engine/sprite/glib_tween.h"
#include "game/app/screen_pictures.h"
#include "game/app_class.h"
#include "game/screens/avg_config_dlg.h"
#include "game/screens/screen_util.h"
#include "platform/clock.h"

namespace {

// Both the background picture and the source of every layout rectangle below.
constexpr char kTitlePicture[] = "pic/parts/title/title.pgx";
// Every picture the title reads, for decoding ahead.
constexpr const char* kTitlePictures[] = {
    kTitlePicture,           "pic/parts/title/frame.pgx", "pic/parts/title/logo.pgx",   "pic/parts/title/st.pgx",
    "pic/parts/title/sts.pgx", "pic/parts/title/hana1.pgx", "pic/parts/title/hana2.pgx", "pic/parts/title/hana3.pgx",
    "pic/parts/title/hana4.pgx", "pic/parts/title/sakura.pgx", "pic/parts/title/hamon.pgx", "pic/parts/title/btn.pgx",
    "pic/parts/title/focus.pgx"};

// r starts at zero, so a null layout puts the point at (0, 0); the result is the layer's top-left
// corner.
POINT LayoutPoint(IGBg* layout, const char* name, int index) {
  RECT r{0, 0, 0, 0};
  if (layout != nullptr) GLibGetBgLayerRect(layout, name, index, &r);
  return POINT{r.left, r.top};
}

// Always returns a sprite; it has no image when the path is null or nothing loads.
ref_ptr<GLibSpriteBg> NewPicture(const char* path) {
  ref_ptr<GLibSpriteBg> sprite(new GLibSpriteBg());
  if (path != nullptr) {
    // The screen's layout is also its background: a stand-in keeps both.
    ref_ptr<IGBg> bg = std::string(path) == kTitlePicture ? LoadScreenPicture(path) : GLibLoadBg(path, 5);
    if (bg) sprite->SetImage(bg.Get());
  }
  return sprite;
}

// Resets the sprite's transform to the scale and rotation given.
void ComposeScale(GLibSprite* sprite, float sx, float sy, float rotation) {
  // The matrix is rebuilt from identity on every call, so scale and rotation set each frame
  // replace the previous ones instead of compounding.
  GLibSpriteMatrix& m = sprite->GetSpriteMatrix();
  m = GLibSpriteMatrix();
  m.SetScale(sx, sy);
  m.SetRotation(rotation, 0, 0);
  m.Compose(sprite);
}

// The title's pictures are read and decoded behind the frozen scene: a
// frame is let go whenever that work has taken a few milliseconds, so that
// no frame carries all of it.
class LoadPacer {
 public:
  // The budget counts from construction, so the first Step may already let a frame go.
  LoadPacer() : m_since(platform::ClockMilliseconds()) {}
  // Lets frames go while pictures decoded ahead are not ready, then puts
  // them in the cache. On the real clock only: a run on the virtual clock
  // waits for them within its frame and keeps its frame count.
  void Await(std::vector<std::unique_ptr<GLibBgAhead>>* ahead) {
    auto ready = [ahead] {
      return std::all_of(ahead->begin(), ahead->end(), [](const auto& a) { return a->IsReady(); });
    };
    // m_since restarts after every frame let go, so the following Step measures its budget from
    // that frame.
    while (!platform::IsVirtualClock() && !ready()) {
      GLibWaitFrame();
      m_since = platform::ClockMilliseconds();
    }
    // Caching can itself be slow, hence the Step after it.
    for (auto& a : *ahead) a->Cache();
    Step();
  }
  void Step() {
    // A frame is let go only once 6 ms or more have passed since the last one: at 4 ms it returns,
    // at 7 ms it waits a frame and restarts the count.
    if (platform::ClockMilliseconds() - m_since < kBudgetMs) return;
    GLibWaitFrame();
    m_since = platform::ClockMilliseconds();
  }

 private:
  static constexpr uint32_t kBudgetMs = 6;
  uint32_t m_since;
};

}  // namespace

// ---- TitleParts ----------------------------------------------------------------

TitleParts::TitleParts(const char* picturePath) {
  // A null path, as the button group passes, gives a part with no picture, and ApplyState then
  // touches nothing.
  if (picturePath != nullptr) {
    m_picture = NewPicture(picturePath);
    // Hidden until an Update in a visible phase shows it.
    m_picture->SetVisible(false);
    AddChild(m_picture.Get(), 0);
  }
}

TitleParts::~TitleParts() = default;

void TitleParts::Start(int32_t duration, int32_t delay) {
  // elapsed runs up from -delay, and ApplyState ends phase 1 once the clock passes duration, so
  // the part reaches phase 2 after delay + duration ms (the stand's first entry {2000, 400}: 2400
  // ms).
  m_clock.Set(-delay, 1);
  m_duration = duration;
}

void TitleParts::SetHomeFromLayout(IGBg* layout, const char* name, int index) {
  const POINT p = LayoutPoint(layout, name, index);
  SetHome(p.x, p.y);
}

void TitleParts::SetHome(int32_t x, int32_t y) {
  m_homeX = x;
  m_homeY = y;
}

// Called at the start of each Update: it snapshots the clock into m_elapsed and m_phase and resets
// every field to hidden, opaque, unscaled, unrotated and at home, so each phase sets only what it
// changes.
void TitleParts::ResetState() {
  m_elapsed = m_clock.Get();
  m_phase = m_clock.GetState();
  m_visible = 0;
  m_alpha = 255;
  m_scaleX = m_scaleY = 1.0f;
  m_rotation = 0.0f;
  m_x = m_homeX;
  m_y = m_homeY;
}

void TitleParts::ApplyState() {
  if (m_picture) {
    m_picture->SetVisible(m_visible != 0);
    m_picture->SetPosition(m_x, m_y, 0);
    m_picture->SetAlpha(m_alpha);
    ComposeScale(m_picture.Get(), m_scaleX, m_scaleY, m_rotation);
  }
  // Checked after the state is applied, so the first frame past the duration still draws phase 1
  // values and the next frame draws phase 2.
  if (m_phase == 1 && m_clock.Get() > m_duration) m_clock.Set(0, 2);
}

// Phase 0 stays hidden and calls OnHide; phase 1 fades in over the duration and lets Animate
// override fields; any later phase is shown at home through OnShow.
void TitleParts::Update() {
  GLibSprite::Update();
  ResetState();
  switch (m_phase) {
    case 0:
      OnHide();
      break;
    case 1:
      m_visible = 1;
      m_alpha = GLibTween<uint8_t>(GLIB_TWEEN_LINEAR, m_duration, m_elapsed, 0, 255);
      Animate();
      break;
    default:
      m_visible = 1;
      OnShow();
      break;
  }
  ApplyState();
}

// ---- TitleMoveObject -------------------------------------------------------------

TitleMoveObject::TitleMoveObject(const char* picturePath, int32_t slideOffset)
    : TitleParts(picturePath), m_slideOffset(slideOffset) {}

void TitleMoveObject::Animate() {
  // Eases from home + offset to home over the duration; a petal with offset -300 starts 300 pixels
  // above its place.
  m_y = m_homeY + GLibTween<int32_t>(GLIB_TWEEN_QUAD_OUT, m_duration, m_elapsed, m_slideOffset, 0);
}

// ---- TitleStand ------------------------------------------------------------------

TitleStand::TitleStand(int32_t slideOffset, IGBg* layout)
    : TitleParts("pic/parts/title/st.pgx"), m_slideOffset(slideOffset), m_second(NewPicture("pic/parts/title/sts.pgx")) {
  // The second picture's place comes from the %sts rectangle, independent of the stand's own home.
  const POINT p = LayoutPoint(layout, "%sts", 0);
  m_secondX = p.x;
  m_secondY = p.y;
  m_second->SetVisible(false);
  // st gets order 1 and sts order 0.
  AddChild(m_picture.Get(), 1);
  AddChild(m_second.Get(), 0);
  SetHomeFromLayout(layout, "%st", 0);
}

void TitleStand::OnHide() { m_second->SetVisible(false); }

void TitleStand::Animate() {
  // Opacity is full at 60% of the duration (1200 ms of 2000), while the slide uses the whole
  // duration.
  m_alpha = GLibTween<uint8_t>(GLIB_TWEEN_SINE_IN, static_cast<int32_t>(m_duration * 0.6), m_elapsed, 0, 255);
  m_y = m_homeY + GLibTween<int32_t>(GLIB_TWEEN_QUAD_OUT, m_duration, m_elapsed, m_slideOffset, 0);
  // The second picture starts 500 ms later and ends with the stand: with duration 2000 it glides
  // over 1500 ms from 40 right and 70 down of its place.
  const int32_t d = m_duration - 500;
  const int32_t t = m_elapsed - 500;
  m_second->SetVisible(true);
  // Written straight to the sprite, since ApplyState only handles m_picture.
  m_second->SetAlpha(GLibTween<uint8_t>(GLIB_TWEEN_SINE_IN, d, t, 0, 255));
  m_second->SetPosition(m_secondX + GLibTween<int32_t>(GLIB_TWEEN_QUAD_OUT, d, t, 40, 0),
                        m_secondY + GLibTween<int32_t>(GLIB_TWEEN_QUAD_OUT, d, t, 70, 0), 0);
}

void TitleStand::OnShow() {
  m_second->SetVisible(true);
  m_second->SetAlpha(255);
}

// ---- TitleBg ---------------------------------------------------------------------

TitleBg::TitleBg() : TitleParts(kTitlePicture), m_cover(new GLibSpriteBox()) {
  // An 800 x 600 box at order 100, over the picture added at 0.
  m_cover->SetSize(800, 600);
  m_cover->SetColor(GLibBoxColor(255, 230, 240, 255));
  AddChild(m_cover.Get(), 100);
}

// The picture itself is always shown and opaque; only the cover follows the phase.
void TitleBg::Update() {
  GLibSprite::Update();
  ResetState();
  m_visible = 1;
  m_alpha = 255;
  switch (m_phase) {
    // Opaque cover while waiting, a linear fade from 255 to 0 while appearing, then hidden.
    case 0:
      m_cover->SetVisible(true);
      m_cover->SetAlpha(255);
      break;
    case 1:
      m_cover->SetVisible(true);
      m_cover->SetAlpha(GLibTween<uint8_t>(GLIB_TWEEN_LINEAR, m_duration, m_elapsed, 255, 0));
      break;
    default:
      m_cover->SetVisible(false);
      break;
  }
  ApplyState();
}

// ---- TitleLogo -------------------------------------------------------------------

TitleLogo::TitleLogo() : TitleParts("pic/parts/title/logo.pgx") {
  // The picture was already added at order 0 by TitleParts; this gives it order 1.
  AddChild(m_picture.Get(), 1);
  // Scaled about its centre, so that it shrinks onto its place.
  m_picture->SetPivotMode(GLIB_PIVOT_CENTER | GLIB_PIVOT_MIDDLE);
}

void TitleLogo::Update() {
  GLibSprite::Update();
  ResetState();
  // Phase 1 fades in while scaling from 3 to 1; phase 2 shows it at the reset defaults; phase 0
  // keeps ResetState's hidden default.
  if (m_phase == 1) {
    m_visible = 1;
    m_alpha = GLibTween<uint8_t>(GLIB_TWEEN_LINEAR, m_duration, m_elapsed, 0, 255);
    m_scaleX = m_scaleY = GLibTween<float>(GLIB_TWEEN_QUAD_OUT, m_duration, m_elapsed, 3.0f, 1.0f);
  } else if (m_phase == 2) {
    m_visible = 1;
  }
  ApplyState();
}

// ---- AvgTitleButton --------------------------------------------------------------

namespace {

GLibSpriteParts* NewButtonParts(IGBg* buttons, int index) {
  // Buttons 4 and 5 use pattern 1 and the first four use pattern 0.
  static const int kPatterns[6] = {0, 0, 0, 0, 1, 1};
  auto* parts = new GLibSpritePatternEx(buttons, index, kPatterns, true);
  parts->SetPivotMode(GLIB_PIVOT_CENTER | GLIB_PIVOT_MIDDLE);
  return parts;
}

}  // namespace

AvgTitleButton::AvgTitleButton(int index, IGBg* buttons, IGBg* layout)
    : GLibBasicButton(NewButtonParts(buttons, index), GLIB_BUTTON_PUSH, false), m_index(index) {
  // State 2 falls into the default case of OnStateChanged, so the button stays hidden until the
  // group restarts this clock in state 0.
  m_appearClock.Set(0, 2);
  m_cursor = NewPicture("pic/parts/title/focus.pgx");
  m_cursor->SelectPattern(2);
  const POINT btn = LayoutPoint(layout, "%btn", 0);
  const POINT cur = LayoutPoint(layout, "%cursor", 0);
  // The offset between the first %btn and the %cursor rectangles; with the test layout, (300, 300)
  // minus (270, 300) gives (30, 0).
  m_cursor->SetOrigin(btn.x - cur.x, btn.y - cur.y);
  m_cursor->SetVisible(false);
  m_cursor->SetAlpha(0);
  // Starts hidden, transparent and at -40, which matches m_cursorX's initial -40 and the finished
  // hide tween.
  m_cursor->SetPosition(-40, 0, 0);
  AddChild(m_cursor.Get(), 0);
  // 450 in state 2 is the end of the hide tween, so the first Update keeps the cursor hidden.
  m_cursorClock.Set(450, 2);
}

AvgTitleButton::~AvgTitleButton() = default;

void AvgTitleButton::OnStateChanged() {
  GLibBasicButton::OnStateChanged();
  // While input is blocked the parts keep whatever they last showed.
  if (IsInputBlocked()) return;
  GLibSpriteParts* parts = GetParts();
  if (parts == nullptr) return;
  bool visible = false;
  uint8_t alpha = 0;
  float scale = 1.0f;
  const int32_t t = m_appearClock.Get();
  // State 0 waits hidden while t is negative (the group's stagger), then fades from 0 to 255 and
  // shrinks from 2 to 1 over 800 ms, then switches to state 1, which shows fully; state 2 shows
  // nothing.
  switch (m_appearClock.GetState()) {
    case 0:
      if (t < 0) {
        visible = false;
      } else if (t < 800) {
        visible = true;
        alpha = GLibTween<uint8_t>(GLIB_TWEEN_LINEAR, 800, t, 0, 255);
        scale = GLibTween<float>(GLIB_TWEEN_QUAD_OUT, 800, t, 2.0f, 1.0f);
      } else {
        m_appearClock.Set(0, 1);
        visible = true;
        alpha = 255;
      }
      break;
    case 1:
      visible = true;
      alpha = 255;
      break;
    default:
      break;
  }
  parts->SetVisible(visible);
  // Position and scale are reset on every call, so the tween alone decides the size.
  parts->SetPosition(0, 0, 0);
  parts->SetAlpha(alpha);
  ComposeScale(parts, scale, scale, 0.0f);
}

// In state 0 the cursor eases over 250 ms from the stored x and alpha to 0 and 255; in state 2 it
// eases over 450 ms from them to -40 and 0 and hides after 450 ms.
void AvgTitleButton::Update() {
  GLibBasicButton::Update();
  const int32_t t = m_cursorClock.Get();
  int32_t x = 0;
  uint8_t alpha = 0;
  bool visible = true;
  if (m_cursorClock.GetState() == 0) {
    x = GLibTween<int32_t>(GLIB_TWEEN_QUAD_OUT, 250, t, m_cursorX, 0);
    alpha = GLibTween<uint8_t>(GLIB_TWEEN_LINEAR, 250, t, m_cursorAlpha, 255);
    if (!HasFocus()) {
      // The new phase starts from what shows now.
      m_cursorAlpha = alpha;
      m_cursorX = x;
      m_cursorClock.Set(std::max(0, 250 - t) / 250 * 450, 2);
    }
  } else {
    x = GLibTween<int32_t>(GLIB_TWEEN_QUAD_OUT, 450, t, m_cursorX, -40);
    alpha = GLibTween<uint8_t>(GLIB_TWEEN_LINEAR, 450, t, m_cursorAlpha, 0);
    visible = t <= 450;
    if (HasFocus()) {
      m_cursorAlpha = alpha;
      m_cursorX = x;
      m_cursorClock.Set(std::max(0, 450 - t) / 450 * 250, 0);
    }
  }
  m_cursor->SetVisible(visible);
  m_cursor->SetPosition(x, 0, 0);
  m_cursor->SetAlpha(alpha);
}

// ---- TitleButtonManager ----------------------------------------------------------

TitleButtonManager::TitleButtonManager(IGBg* layout) : TitleParts(nullptr) {
  // Spacing comes from the first two %btn rectangles: (300, 300) and (300, 340) give dx 0 and dy
  // 40, so button i sits at (300, 300 + 40i).
  const POINT first = LayoutPoint(layout, "%btn", 0);
  const POINT second = LayoutPoint(layout, "%btn", 1);
  m_firstX = first.x;
  m_firstY = first.y;
  m_dx = second.x - first.x;
  m_dy = second.y - first.y;
  // Without its picture the buttons would be neither seen nor clickable.
  ref_ptr<IGBg> buttons = LoadScreenPicture("pic/parts/title/btn.pgx");
  // The same default-built navigation is given to each of the six buttons.
  const GLibUISprite::KeyNavigation nav;
  for (int i = 0; i < 6; ++i) {
    m_buttons[i] = ref_ptr<AvgTitleButton>(new AvgTitleButton(i, buttons.Get(), layout));
    AddChild(m_buttons[i].Get(), 0);
    // Hidden until the group's phase 1 shows them.
    m_buttons[i]->SetVisible(false);
    m_buttons[i]->SetKeyNavigation(&nav);
  }
}

TitleButtonManager::~TitleButtonManager() = default;

void TitleButtonManager::PlaceButtons() {
  for (int i = 0; i < 6; ++i) m_buttons[i]->SetPosition(m_firstX + i * m_dx, m_firstY + i * m_dy, 0);
}

// No ResetState or ApplyState: the group reads its clock state directly and handles phase 1 in a
// single frame before moving to phase 2.
void TitleButtonManager::Update() {
  GLibSprite::Update();
  const int32_t phase = m_clock.GetState();
  if (phase == 1) {
    // Staggered over the group's duration, whatever the clock reads.
    for (int i = 0; i < 6; ++i) {
      // Duration 1000 gives appear clocks at 0, -166, -333, -500, -666 and -833, so the buttons
      // come in one after another.
      m_buttons[i]->AppearClock().Set(-(m_duration * i / 6), 0);
      m_buttons[i]->SetVisible(true);
    }
    PlaceButtons();
    m_clock.Set(0, 2);
  } else if (phase == 2) {
    // Positions are reapplied every frame in phase 2.
    PlaceButtons();
  }
}

int TitleButtonManager::FindPressed() {
  for (int i = 0; i < 6; ++i) {
    if (m_buttons[i]->IsOn()) return i;
  }
  return -1;
}

void TitleButtonManager::SetAllOn(bool on) {
  for (auto& b : m_buttons) b->SetOn(on);
}

void TitleButtonManager::SetButtonEnabled(unsigned index, bool enabled) {
  // The index is unsigned, so a negative int passed in wraps to a large value and is ignored as
  // well.
  if (index > 5) return;
  m_buttons[index]->SetEnabled(enabled);
}

// ---- The screen ------------------------------------------------------------------

int32_t TitleCodeOfButton(int index) {
  // Button 4 maps to 0, which RunTitleScreen's loop treats as no choice; indices out of range also
  // give 0.
  static const int32_t kCodes[6] = {1, 2, 3, 8, 0, 14};
  return index >= 0 && index < 6 ? kCodes[index] : 0;
}

namespace {
// Non-null only while RunTitleScreen's button loop runs; the Running guard below sets and clears
// it.
TitleButtonManager* g_runningButtons = nullptr;
}  // namespace

TitleButtonManager* RunningTitleButtons() { return g_runningButtons; }

int32_t RunTitleScreen(IGScPlayer* player, int32_t previousCode, int32_t exitCount,
                       const std::function<void()>& openSettings) {
  // Any nonzero previous code means a re-entry: a short cross fade, no slide for the stand, and
  // the again timings.
  const bool reentry = previousCode != 0;
  if (IGMusicMngEx* music = GLibScMusic()) music->PlayFile("music/bgm90.wav", true, 0, 0, 0);
  // Everything below is built behind the frozen picture until the scene fade.
  GLibFreezeScene();

  // Without its layout every button would sit in the corner, exit on top.
  LoadPacer pacer;
  {
    std::vector<std::unique_ptr<GLibBgAhead>> ahead;
    for (const char* name : kTitlePictures) {
      ahead.push_back(std::make_unique<GLibBgAhead>(name, 5));
      // Each GLibBgAhead is created between pacing steps.
      pacer.Step();  // their files are read here, a few a frame
    }
    // Returns only after every picture is cached, before the sprites below load them.
    pacer.Await(&ahead);
  }
  ref_ptr<IGBg> layout = LoadScreenPicture(kTitlePicture);
  pacer.Step();
  IGBg* l = layout.Get();
  ScreenParts parts;
  ref_ptr<TitleBg> bg(new TitleBg());
  parts.Add(bg.Get(), 100);
  pacer.Step();
  ref_ptr<TitleParts> frame(new TitleParts("pic/parts/title/frame.pgx"));
  frame->SetHomeFromLayout(l, "%frame", 0);
  parts.Add(frame.Get(), 110);
  pacer.Step();
  ref_ptr<TitleLogo> logo(new TitleLogo());
  logo->SetHomeFromLayout(l, "%logo", 0);
  parts.Add(logo.Get(), 400);
  pacer.Step();
  // Offset 300 makes the stand rise into place on first entry; on re-entry 0 leaves it still.
  ref_ptr<TitleStand> stand(new TitleStand(reentry ? 0 : 300, l));
  parts.Add(stand.Get(), 300);
  pacer.Step();
  // Negative offsets: the petals sink into place from above.
  static const int32_t kPetalOffsets[4] = {-300, -160, -80, -20};
  ref_ptr<TitleMoveObject> petals[4];
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i + 1);
    petals[i] = ref_ptr<TitleMoveObject>(
        new TitleMoveObject(("pic/parts/title/hana" + n + ".pgx").c_str(), kPetalOffsets[i]));
    petals[i]->SetHomeFromLayout(l, ("%hana" + n).c_str(), 0);
    parts.Add(petals[i].Get(), 150);
    pacer.Step();
  }
  ref_ptr<TitleParts> branch(new TitleParts("pic/parts/title/sakura.pgx"));
  branch->SetHomeFromLayout(l, "%sakura", 0);
  parts.Add(branch.Get(), 160);
  pacer.Step();
  ref_ptr<TitleMoveObject> ripple(new TitleMoveObject("pic/parts/title/hamon.pgx", 80));
  ripple->SetHomeFromLayout(l, "%hamon", 0);
  parts.Add(ripple.Get(), 150);
  pacer.Step();
  ref_ptr<TitleButtonManager> buttons(new TitleButtonManager(l));
  parts.Add(buttons.Get(), 500);
  pacer.Step();

  // Continue is enabled only when the player lists a save under the "abort" filter; a null player
  // leaves it off.
  bool canContinue = false;
  if (player != nullptr) {
    player->SetFindFilter("abort");
    SaveFindData found{};
    canContinue = player->FindNextSave(&found);
    player->FindSaveClose();
  }
  buttons->SetButtonEnabled(1, canContinue);
  // With an exit count of 0 button 3 is disabled.
  if (exitCount == 0) buttons->SetButtonEnabled(3, false);

  // A 600 ms cross fade on re-entry and an 1800 ms block fade otherwise; the cover starts fading
  // only after it returns.
  if (reentry) {
    ref_ptr<SfCrossFade> fade(new SfCrossFade(4));
    GLibRunSceneFade(fade.Get(), 600);
  } else {
    ref_ptr<SfBlockFade> fade(new SfBlockFade(22, 150, 60, 0.7f, true, "right"));
    GLibRunSceneFade(fade.Get(), 1800);
  }
  GLibWaitFrame();
  // The cover fades over 2000 ms with no delay.
  bg->Start(2000, 0);

  SystemVoices voices(player);
  voices.Play(SystemVoiceChoice(), "sys_ena_title.wav", "sys_mna_title.wav");

  // Each entry is {duration, delay} for the first entry and again for a re-entry; the first-entry
  // logo waits 1500 ms, then grows in over 1600 ms, and is fully in place 3100 ms after the parts
  // start.
  struct Timing {
    TitleParts* part;
    int32_t first[2];
    int32_t again[2];
  } timings[] = {
      {buttons.Get(), {1000, 0}, {0, 0}},     {stand.Get(), {2000, 400}, {200, 0}},
      {frame.Get(), {2500, 1000}, {500, 0}},  {petals[0].Get(), {1800, 1100}, {300, 0}},
      {petals[1].Get(), {1800, 1300}, {300, 0}}, {petals[2].Get(), {1800, 1500}, {400, 0}},
      {petals[3].Get(), {1800, 1700}, {400, 0}}, {branch.Get(), {800, 2000}, {300, 0}},
      {ripple.Get(), {3000, 200}, {200, 0}},  {logo.Get(), {1600, 1500}, {200, 0}},
  };
  for (const Timing& t : timings) {
    const int32_t* v = reentry ? t.again : t.first;
    t.part->Start(v[0], v[1]);
  }

  int32_t code = 0;
  // Cleared however the loop is left (a quit unwinds through it).
  struct Running {
    explicit Running(TitleButtonManager* b) { g_runningButtons = b; }
    ~Running() { g_runningButtons = nullptr; }
  } running(buttons.Get());
  while (code == 0) {
    const int pressed = buttons->FindPressed();
    // Clearing every button afterwards keeps the settings button from reopening the dialog on the
    // next frame.
    if (pressed == 4) {
      if (openSettings) openSettings();
      buttons->SetAllOn(false);
    } else if (pressed >= 0) {
      code = TitleCodeOfButton(pressed);
    }
    GLibWaitFrame();
  }

  // Freezes the title's last frame so the next step can fade from it.
  GLibFreezeScene();
  return code;
}

int32_t AppClass::RunTitle(int32_t previousCode) {
  // The settings button runs the modal config dialog.
  return RunTitleScreen(GetPlayer(), previousCode, GetExitCount(), [] { AVGConfigDlg::DoModal(nullptr); });
}
