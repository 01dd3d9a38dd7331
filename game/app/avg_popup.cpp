/*
 * Provides the game's popups: stacked notes that fade in at the top right and leave in order, a
 * blocking message box and a blocking yes/no question. Each window sizes a frame picture around
 * text rendered by MakeText, with FramePicture reading the picture's %text and %zoom layers to
 * find its border. AvgPopupMng drives each AvgPopupWindow through numbered phases and restacks the
 * notes. ShowMsgBox and AskYesNo attach their window to the root job, then wait frame by frame
 * through its open command, its answer and its close command, and detach it even when an exception
 * escapes.
 */
#include "game/app/avg_popup.h"

#include <algorithm>

#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_wait_frame.h"
#include "engine/display/glib_bg_info.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_sprite_parts.h"
#include "engine/sprite/glib_text_sprite.h"
#include "engine/sprite/glib_text_style.h"
#include "engine/sprite/glib_tween.h"
#include "engine/sprite/glib_ui_button.h"
#include "game/app/avg_styles.h"
#include "game/app/game_services.h"
#include "game/app_class.h"
#include "game/app/screen_pictures.h"

namespace {

constexpr const char kWindowPic[] = "pic/parts/common/cmn_window.pgx";
constexpr const char kWindow2Pic[] = "pic/parts/common/cmn_window2.pgx";
constexpr const char kYesNoPic[] = "pic/parts/common/cmn_window_yesno.pgx";
constexpr const char kButtonsPic[] = "pic/parts/common/cmn_buttons.pgx";

constexpr uint32_t kBarrierFlags = 0x7001;

int32_t Width(const RECT& r) { return r.right - r.left; }
int32_t Height(const RECT& r) { return r.bottom - r.top; }

// A picture with its size and the border around its "%text" area.
struct FramePicture {
  ref_ptr<IGBg> bg;
  int32_t width = 0, height = 0;
  int32_t bw = 0, bh = 0;
  RECT text{0, 0, 0, 0};
  RECT zoom{0, 0, 0, 0};
  bool hasZoom = false;

  // When the picture fails to load, every size stays 0. A missing %text layer makes the whole
  // picture the text area (border 0), and a missing %zoom layer zooms the whole picture. A 200x100
  // picture with a 180x70 text area gives bw 20 and bh 30.
  explicit FramePicture(const char* path) {
    bg = LoadScreenPicture(path);
    if (!bg) return;
    bg->GetSize(&width, &height);
    if (FAILED(GLibGetBgLayerRect(bg.Get(), "%text", 0, &text))) text = RECT{0, 0, width, height};
    hasZoom = SUCCEEDED(GLibGetBgLayerRect(bg.Get(), "%zoom", 0, &zoom));
    if (!hasZoom) zoom = RECT{0, 0, width, height};
    bw = width - Width(text);
    bh = height - Height(text);
  }
  // Top-left corner of a named layer, or (0, 0) when the layer or the picture is missing.
  POINT Layer(const char* name) const {
    RECT r{0, 0, 0, 0};
    if (bg) GLibGetBgLayerRect(bg.Get(), name, 0, &r);
    return POINT{r.left, r.top};
  }
};

ref_ptr<GLibBasicButton> MakeButton(int partsIndex) {
  ref_ptr<IGBg> buttons = LoadScreenPicture(kButtonsPic);
  const int states[GLIB_PATTERN_COUNT] = {0, 1, 2, 1, -1, -1};
  ref_ptr<GLibSpritePatternEx> parts(new GLibSpritePatternEx(buttons.Get(), partsIndex, states, true));
  return ref_ptr<GLibBasicButton>(new GLibBasicButton(parts.Get(), GLIB_BUTTON_PUSH, false));
}

// The text laid out in the popups' style (its tag markup applies) and drawn
// into a sprite of its size. wrapWidth 0: the width follows the text.
ref_ptr<GLibSpriteBg> MakeText(const char* text, int32_t left, int32_t top, int32_t right, int32_t bottom,
                               int32_t wrapWidth) {
  ref_ptr<GLibTextSprite> layout(new GLibTextSprite());
  GLibTextStyle style;
  style.Set(STYLEID_Outline20, STYLEID_DefaultRuby, 0, 10);
  layout->SetFont(&style);
  layout->SetMargins(left, top, right, bottom);
  if (wrapWidth > 0) {
    layout->SetAutoSize(false, true);
    layout->SetSize(wrapWidth, 0);
  } else {
    layout->SetAutoSize(true, true);
  }
  layout->AddText(text != nullptr ? text : "");
  layout->Layout();
  IGBg* rendered = nullptr;
  layout->RenderToBg(&rendered);
  ref_ptr<GLibSpriteBg> sprite(new GLibSpriteBg());
  int32_t w = 0, h = 0;
  layout->GetSize(&w, &h);
  if (rendered != nullptr) {
    sprite->SetImage(rendered);
    rendered->Release();
  }
  sprite->SetSize(w, h);
  return sprite;
}

ref_ptr<GLibSpriteBg> MakeFrame(IGBg* picture) {
  ref_ptr<GLibSpriteBg> sprite(new GLibSpriteBg());
  if (picture != nullptr) sprite->SetImage(picture);
  return sprite;
}

// The question AskYesNo is waiting on, or null; nested questions save and restore the outer one.
AvgCommonYesNo* g_openQuestion = nullptr;

}  // namespace

AvgCommonYesNo* AvgOpenQuestion() { return g_openQuestion; }

// ---- Notes --------------------------------------------------------------------

void PostPopupNote(const AvgPopupNote& note) {
  AvgTrace("note", note.text);
  if (AvgPopupMng* mng = GLibIfSingleton<AvgPopupMng>::Get(OBJID_AvgPopupMng)) mng->AddNote(note);
}

// The label has a 20-pixel right margin, and the frame grows to the label plus the border. m_width
// leaves half the border past the right edge of the screen: fw 220 and bw 20 give m_width 210, so
// Update puts the left edge at 590 and the right edge at 810.
AvgPopupWindow::AvgPopupWindow(const char* text, int32_t durationMs) : m_durationMs(durationMs) {
  ref_ptr<GLibSpriteBg> label = MakeText(text, 0, 0, 20, 0, 0);
  int32_t w = 0, h = 0;
  label->GetSize(&w, &h);
  FramePicture picture(kWindowPic);
  m_bw = picture.bw;
  ref_ptr<IGBg> frame = picture.bg ? GLibMakeZoomBgPtr(picture.bg.Get(), nullptr, w + picture.bw, h + picture.bh)
                                   : ref_ptr<IGBg>();
  m_frame = MakeFrame(frame.Get());
  int32_t fw = w + picture.bw;
  m_height = h + picture.bh;
  m_frame->SetSize(fw, m_height);
  AddChild(m_frame.Get(), 0);
  label->SetPosition(picture.bw / 2, picture.bh / 2);
  m_text = label;
  AddChild(m_text.Get(), 0);
  SetSize(fw, m_height);
  m_width = fw - picture.bw / 2;
  // Phases: 0 is a new, unplaced, hidden note; 1 fades in, 2 holds, 3 slides off the top, 4 has
  // left, and 5 slides to a new slot.
  m_phase.Set(0, 0);
  SetVisible(false);
}

AvgPopupWindow::~AvgPopupWindow() = default;

void AvgPopupWindow::StartLeaving() {
  m_startY = m_y;
  // The target lies the note's height plus 10 pixels above the top, so the note moves fully out of
  // view.
  m_targetY = -m_height - 10;
  m_phase.Set(0, 3);
}

// A new note (phase 0) jumps to its slot and starts fading in. A holding note (phase 2) whose slot
// changed slides there from its current y. Notes that are fading in, leaving or already sliding
// keep their course.
void AvgPopupWindow::Relay(int32_t y) {
  const int32_t phase = m_phase.GetState();
  if (m_y != y || phase == 0) {
    if (phase == 0) {
      m_targetY = y;
      m_y = y;
    } else if (phase == 2) {
      m_startY = m_y;
      m_targetY = y;
      m_phase.Set(0, 5);
    }
  }
  if (phase == 0) m_phase.Set(0, 1);
}

void AvgPopupWindow::Update() {
  GLibSprite::Update();
  const int32_t phase = m_phase.GetState();
  const int32_t t = m_phase.Get();
  int32_t y = m_targetY;
  int32_t alpha = 255;
  switch (phase) {
    case 1:
      if (t < 0) {
        alpha = 0;
      } else if (t <= 299) {
        // The fade follows 255 × (1 − ((t − 300)/300)²): t = 0 gives 0 and t = 150 gives 191. From
        // 300 on, the alpha is 255 and the note holds.
        alpha = static_cast<int32_t>(255.0 * (1.0 - (t - 300.0) * (t - 300.0) / (300.0 * 300.0)));
      }
      if (t >= 300) m_phase.Set(0, 2);
      break;
    case 2:
      if (t > m_durationMs) m_done = true;
      break;
    case 3:
      y = GLibTween<int32_t>(0, 600, t, m_startY, m_targetY);
      if (t >= 600) m_phase.Set(0, 4);
      break;
    case 5:
      y = GLibTween<int32_t>(2, 200, t, m_startY, m_targetY);
      if (t >= 200) m_phase.Set(0, 2);
      break;
    default:
      break;
  }
  SetVisible(phase == 1 || phase == 2 || phase == 3 || phase == 5);
  m_y = y;
  SetPosition(800 - m_width, y, 0);
  SetAlpha(static_cast<uint8_t>(std::clamp(alpha, 0, 255)));
}

AvgPopupMng::AvgPopupMng() = default;
AvgPopupMng::~AvgPopupMng() = default;

void AvgPopupMng::AddNote(const AvgPopupNote& note) {
  ref_ptr<AvgPopupWindow> window(new AvgPopupWindow(note.text.c_str(), note.durationMs));
  if (GLibJob* root = AvgRootJob()) root->AddChild(window.Get(), note.layer);
  m_notes.push_back(window);
}

void AvgPopupMng::Update() {
  GLibJob::Update();
  bool relay = false;
  if (!m_notes.empty()) {
    AvgPopupWindow* oldest = m_notes.front().Get();
    // Only the oldest note leaves, so a later note whose time is up waits in phase 2 until the
    // notes before it have gone.
    if (oldest->IsDone() && oldest->GetPhase() == 2) {
      oldest->StartLeaving();
    } else if (oldest->GetPhase() == 4) {
      oldest->Detach();
      m_notes.pop_front();
      relay = true;
    }
  }
  // Restacking happens after a note leaves, or while any note is still unplaced.
  for (const auto& note : m_notes) relay = relay || note->GetPhase() == 0;
  if (relay) Relay();
}

void AvgPopupMng::Relay() {
  // Notes stack from y 20 with 10-pixel gaps: heights 40 and 50 put them at 20 and 70.
  int32_t y = 20;
  for (const auto& note : m_notes) {
    note->Relay(y);
    y += note->GetHeight() + 10;
  }
}

// ---- Message box --------------------------------------------------------------

AvgCommonMsgBox::AvgCommonMsgBox() { SetFlags(kBarrierFlags); }
AvgCommonMsgBox::~AvgCommonMsgBox() = default;

// The text is first laid out unwrapped with 5-pixel margins. SetText precedes SetButtonMode in
// ShowMsgBox because the layout reads this size.
void AvgCommonMsgBox::SetText(const char* text) {
  m_text = MakeText(text, 5, 5, 5, 5, 0);
  int32_t w = 0, h = 0;
  m_text->GetSize(&w, &h);
  // A long text wraps at 700 pixels and grows downwards.
  if (w > 700) m_text = MakeText(text, 5, 5, 5, 5, 700);
}

void AvgCommonMsgBox::SetButtonMode(int32_t mode) {
  m_mode = mode;
  if (m_ok) m_ok->Detach();
  m_ok.Reset();
  // Mode 1 adds an OK button from part 2 of the buttons picture. Other modes have no button and
  // end on any key.
  if (mode == 1) m_ok = MakeButton(2);
  LayoutBox();
}

void AvgCommonMsgBox::LayoutBox() {
  int32_t w = 0, h = 0;
  if (m_text) m_text->GetSize(&w, &h);
  m_picture = m_mode == 1 ? kYesNoPic : kWindowPic;
  FramePicture picture(m_picture);
  // When the text plus the border is smaller than the picture's fixed, unzoomed part in either
  // direction, kWindow2Pic is used instead.
  if (w + picture.bw < picture.width - Width(picture.zoom) || h + picture.bh < picture.height - Height(picture.zoom)) {
    m_picture = kWindow2Pic;
    picture = FramePicture(m_picture);
  }
  ref_ptr<IGBg> frame = picture.bg ? GLibMakeZoomBgPtr(picture.bg.Get(), nullptr, w + picture.bw, h + picture.bh)
                                   : ref_ptr<IGBg>();
  if (m_frame) m_frame->Detach();
  m_frame = MakeFrame(frame.Get());
  m_width = w + picture.bw;
  m_height = h + picture.bh;
  m_frame->SetSize(m_width, m_height);
  SetSize(m_width, m_height);
  if (m_text) m_text->SetPosition(picture.text.left, picture.text.top);
  if (m_ok) {
    const POINT no = picture.Layer("%no");
    // The button keeps its offset from the bottom-right corner: a 300x150 picture with %no at
    // (200, 100), grown to 400x180, places it at (300, 130).
    m_ok->SetPosition(no.x + m_width - picture.width, no.y + m_height - picture.height);
  }
}

// Children are added only on attach, frame under text and button; LayoutBox only builds and places
// them.
void AvgCommonMsgBox::OnAttach() {
  GLibScWindow::OnAttach();
  if (m_frame) AddChild(m_frame.Get(), 0);
  if (m_text) AddChild(m_text.Get(), 1);
  if (m_ok) AddChild(m_ok.Get(), 1);
}

void AvgCommonMsgBox::OnCommand(int32_t t) {
  const std::string command = GetCommand();
  if (command == "open") {
    if (t < 300) {
      SetInputBlocked(true);
      SetAlpha(GLibTween<uint8_t>(0, 300, t, 0, 255));
      return;
    }
    // The duration timer starts once the box is fully open, and input stays blocked during the 300
    // ms fade.
    m_timer.Set(0, 1);
    SetInputBlocked(false);
    SetAlpha(255);
    ResetCommand();
  } else if (command == "close") {
    if (t < 200) {
      SetInputBlocked(true);
      SetAlpha(GLibTween<uint8_t>(0, 200, t, 255, 0));
      return;
    }
    SetAlpha(0);
    ResetCommand();
  } else if (!command.empty()) {
    ResetCommand();
  }
}

bool AvgCommonMsgBox::IsDone() {
  // A nonzero duration ends the box once it has elapsed since opening, whatever the mode.
  // Otherwise mode 1 waits for the OK button and other modes wait for any key.
  if (m_timer.GetState() == 1 && m_duration != 0 && m_timer.Get() > m_duration) return true;
  if (m_mode == 1 && m_ok) return m_ok->IsOn();
  if (m_mode == 1) return false;
  IGInput* input = AvgInput();
  return input != nullptr && input->IsAnyKeyPressed();
}

void ShowMsgBox(const char* text, int32_t buttonMode, int32_t durationMs, int32_t layer) {
  AvgTrace("box", text != nullptr ? text : "");
  ref_ptr<AvgCommonMsgBox> box(new AvgCommonMsgBox());
  box->SetText(text);
  box->SetButtonMode(buttonMode);
  box->SetDuration(durationMs);
  box->SetPosition(400 - box->GetWidth() / 2, 260 - box->GetHeight() / 2, 0);
  if (GLibJob* root = AvgRootJob()) root->AddChild(box.Get(), layer);
  try {
    box->SetCommand("open");
    while (box->IsCommandRunning()) GLibWaitFrame();
    // While waiting, the player's requests are still processed every frame.
    while (!box->IsDone()) {
      if (IGScPlayer* player = AppClass::GetPlayer()) player->ProcessRequest();
      GLibWaitFrame();
    }
    box->SetCommand("close");
    while (box->IsCommandRunning()) GLibWaitFrame();
  } catch (...) {
    box->Detach();
    throw;
  }
  box->Detach();
}

// ---- Question -----------------------------------------------------------------

AvgCommonYesNo::AvgCommonYesNo(const char* question, int32_t initialFocus)
    : m_initialFocus(initialFocus), m_question(question != nullptr ? question : "") {
  SetFlags(kBarrierFlags);
}

AvgCommonYesNo::~AvgCommonYesNo() = default;

void AvgCommonYesNo::OnAttach() {
  GLibScWindow::OnAttach();
  // The window is built only once, so attaching it again does not add second copies of its
  // children.
  if (m_built) return;
  m_built = true;
  m_text = MakeText(m_question.c_str(), 5, 5, 5, 5, 0);
  int32_t w = 0, h = 0;
  m_text->GetSize(&w, &h);
  FramePicture picture(kYesNoPic);
  // The frame is at least as wide as the picture. It is nine-sliced with corners from the %zoom
  // rectangle: left and top from its origin, right and bottom from the picture's edges.
  const int32_t width = std::max(picture.width, w + picture.bw);
  const int32_t height = h + picture.bh;
  ref_ptr<IGBg> frame;
  if (picture.bg) {
    IGBg* made = nullptr;
    if (SUCCEEDED(GLibMakeNineSliceBg(picture.bg.Get(), nullptr, width, height, picture.zoom.left, picture.zoom.top,
                                      picture.width - picture.zoom.right, picture.height - picture.zoom.bottom,
                                      true, true, &made))) {
      frame = ref_ptr<IGBg>(made);
      made->Release();
    }
  }
  m_frame = MakeFrame(frame.Get());
  m_frame->SetSize(width, height);
  AddChild(m_frame.Get(), 0);
  // The text lies over the frame where the picture's text area starts.
  m_text->SetPosition(picture.text.left, picture.text.top);
  AddChild(m_text.Get(), 0);
  SetSize(width, height);
  const GLibUISprite::KeyNavigation nav{-1, -1, -1, -1, 0};
  m_yes = MakeButton(0);
  m_no = MakeButton(1);
  const POINT yes = picture.Layer("%yes");
  const POINT no = picture.Layer("%no");
  // Both buttons keep their offsets from the bottom-right corner as the frame grows, as in the
  // message box.
  m_yes->SetPosition(yes.x + width - picture.width, yes.y + height - picture.height);
  m_no->SetPosition(no.x + width - picture.width, no.y + height - picture.height);
  m_yes->SetKeyNavigation(&nav);
  m_no->SetKeyNavigation(&nav);
  AddChild(m_yes.Get(), 1);
  AddChild(m_no.Get(), 1);
}

void AvgCommonYesNo::OnCommand(int32_t t) {
  const std::string command = GetCommand();
  if (command.empty()) {
    SetInputBlocked(false);
  } else if (command == "open") {
    if (t <= 299) {
      SetAlpha(GLibTween<uint8_t>(1, 300, t, 0, 255));
      // During the 300 ms fade, the initial focus is forced every frame: 0 focuses No, 1 focuses
      // Yes, and anything else neither. Afterwards focus is left alone.
      GLibBasicButton* focus = m_initialFocus == 0 ? m_no.Get() : m_initialFocus == 1 ? m_yes.Get() : nullptr;
      if (focus != nullptr && !focus->HasFocus()) focus->SetFocus();
    } else {
      m_initialFocus = -1;
      SetAlpha(255);
      ResetCommand();
    }
  } else if (command == "close") {
    SetInputBlocked(true);
    // Closing holds full alpha for 200 ms, fades over the next 400 ms and ends after 599 ms.
    if (t >= 200 && t <= 599) SetAlpha(GLibTween<uint8_t>(1, 400, t - 200, 255, 0));
    if (t > 599) {
      SetAlpha(0);
      ResetCommand();
    }
  } else {
    SetInputBlocked(true);
    ResetCommand();
  }
  // The buttons are read after every command frame, idle frames included. No is checked last, and
  // any answer blocks further input.
  if (m_yes && m_yes->IsOn()) m_answer = 1;
  if (m_no && m_no->IsOn()) m_answer = 0;
  if (m_answer != -1) SetInputBlocked(true);
}

bool AskYesNo(const char* question, int32_t initialFocus, int32_t layer, const int32_t* position) {
  AvgTrace("question", question != nullptr ? question : "");
  DecodeScreenPicturesAhead({kYesNoPic, kButtonsPic});
  ref_ptr<AvgCommonYesNo> window(new AvgCommonYesNo(question, initialFocus));
  if (GLibJob* root = AvgRootJob()) root->AddChild(window.Get(), layer);
  AvgCommonYesNo* const outer = g_openQuestion;
  g_openQuestion = window.Get();
  try {
    // The window stays hidden for one frame so OnAttach builds it and its size is known before it
    // is placed. Without a position it is centred on 800x600.
    window->SetVisible(false);
    GLibWaitFrame();
    int32_t width = 0, height = 0;
    window->GetSize(&width, &height);
    if (position != nullptr) {
      window->SetPosition(position[0], position[1], 0);
    } else {
      window->SetPosition((800 - width) / 2, (600 - height) / 2, 0);
    }
    window->SetVisible(true);
    window->SetCommand("open");
    while (window->IsCommandRunning()) GLibWaitFrame();
    while (window->GetAnswer() == -1) {
      IGInput* input = AvgInput();
      // Cancel turns No on, which the next OnCommand reads as answer 0.
      if (input != nullptr && input->GetKeyState(GLIB_SC_KEY_CANCEL) != 0) {
        if (window->GetYesButton() != nullptr) window->GetYesButton()->SetOn(false);
        if (window->GetNoButton() != nullptr) window->GetNoButton()->SetOn(true);
      }
      GLibWaitFrame();
    }
    window->SetCommand("close");
    while (window->IsCommandRunning()) GLibWaitFrame();
  } catch (...) {
    g_openQuestion = outer;
    window->Detach();
    throw;
  }
  g_openQuestion = outer;
  window->Detach();
  // The wait loop exits only with 0 or 1, so true means Yes.
  return window->GetAnswer() != 0;
}
