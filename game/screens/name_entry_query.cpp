/*
 * Shows the in-game question as a window built from a frame picture, with the question text drawn
 * into it and three answer buttons beneath. AskNameEntryQuery attaches the window hidden to the
 * root job, lets a frame pass, places it and runs the "open" fade. It then waits until OnCommand
 * records a pressed button, runs the "close" fade and detaches the window. OnCommand drives the
 * fades from the elapsed time and blocks input while closing or once an answer is taken.
 */
#include "game/screens/name_entry_query.h"

#include <algorithm>

#include "engine/core/glib_wait_frame.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_bg_info.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_text_sprite.h"
#include "engine/sprite/glib_tween.h"
#include "engine/sprite/glib_ui_button.h"
#include "engine/surface/glib_bg.h"
#include "game/app/avg_styles.h"
#include "game/screens/name_entry.h"
#include "game/app/screen_pictures.h"

namespace {

constexpr const char kWindowPicture[] = "pic/parts/common/cmn_window_yesno.pgx";
constexpr const char kButtonsPicture[] = "pic/parts/common/cmn_buttons.pgx";
// Maps each of the six button states to a pattern of the same number.
constexpr int kStates[6] = {0, 1, 2, 3, 4, 5};

// Gives a zero rectangle when there is no picture.
RECT Layer(IGBg* picture, const char* name) {
  RECT r{0, 0, 0, 0};
  if (picture != nullptr) GLibGetBgLayerRect(picture, name, 0, &r);
  return r;
}

}  // namespace

AvgPatternSprite::AvgPatternSprite(IGBg* picture, int region, bool noZoom)
    : GLibSpritePatternEx(picture, region, kStates, noZoom) {}
AvgPatternSprite::~AvgPatternSprite() = default;

NameEnteryQueryWindow::NameEnteryQueryWindow() {
  SetFlags(0x7001);
  m_style.Set(STYLEID_Outline20, STYLEID_DefaultRuby, 0, 10);
}

NameEnteryQueryWindow::~NameEnteryQueryWindow() = default;

// The frame and buttons are built on the first attach only; a later attach finds m_frame set and
// keeps them.
void NameEnteryQueryWindow::OnAttach() {
  GLibScWindow::OnAttach();
  if (m_frame) return;
  ref_ptr<IGBg> picture = LoadScreenPicture(kWindowPicture);
  int pw = 0, ph = 0;
  if (picture) picture->GetSize(&pw, &ph);

  ref_ptr<GLibTextSprite> text(new GLibTextSprite());
  text->SetFont(&m_style);
  text->SetMargins(5, 5, 5, 5);
  text->SetAutoSize(true, true);
  text->AddText(m_question.c_str());
  text->Layout();
  ref_ptr<IGBg> rendered;
  text->RenderToBg(rendered.PutRef());
  int tw = 0, th = 0;
  if (rendered) rendered->GetSize(&tw, &th);

  // The three answers stand in one centred row where the picture puts its
  // yes and no, as far apart as those two; the window widens for the row
  // with the text's margins on either side.
  const RECT r = Layer(picture.Get(), "%text");
  const RECT yes = Layer(picture.Get(), "%yes"), no = Layer(picture.Get(), "%no");
  const int32_t bw = no.right - no.left;
  const int32_t gap = std::max<int32_t>(no.left - yes.right, 0);
  const int32_t row = 3 * bw + 2 * gap;
  const int32_t rw = r.right - r.left, rh = r.bottom - r.top;
  // Example: pw 400, rw 300, tw 360, bw 100, gap 20 and r.left 50 give row 340 and w = max(400,
  // 460, 440) = 460; the height grows by however much taller the text is than the %text layer.
  const int32_t w = std::max({pw, pw - rw + tw, row + 2 * r.left});
  const int32_t h = ph - rh + th;
  m_frame = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  if (picture) {
    // The picture is zoomed to the new size and the rendered text is drawn at the %text layer's
    // corner; without a picture the frame sprite stays empty.
    ref_ptr<IGBg> frame = GLibMakeZoomBgPtr(picture.Get(), nullptr, w, h);
    if (frame) {
      if (rendered) frame->Blt(rendered.Get(), r.left, r.top, 255, nullptr, nullptr, nullptr, 0);
      m_frame->SetImage(frame.Get());
    }
  }
  AddChild(m_frame.Get(), 0);
  SetSize(w, h);

  ref_ptr<IGBg> buttons = LoadScreenPicture(kButtonsPicture);
  // With the example above, left is (460 - 340) / 2 = 60, and top moves the %no row down by the
  // height the window gained.
  const int32_t left = (w - row) / 2, top = no.top + h - ph;
  for (int i = 0; i < 3; ++i) {
    ref_ptr<GLibSpriteParts> look(new AvgPatternSprite(buttons.Get(), m_regions[i], true));
    m_buttons[i] = ref_ptr<GLibBasicButton>(new GLibBasicButton(look.Get(), 0, false));
    GLibUISprite::KeyNavigation nav;
    nav.left = nav.right = nav.up = nav.down = -1;
    nav.flag = 0;
    m_buttons[i]->SetKeyNavigation(&nav);
    m_buttons[i]->SetPosition(left + i * (bw + gap), top);
    AddChild(m_buttons[i].Get(), 1);
  }
}

// An empty command lets input through. "open" raises alpha from 0 to 255 over the first 300 ms.
// "close" blocks input, holds for 200 ms, fades to 0 over 400 ms and ends after 599 ms. Any other
// command blocks input and is dropped at once.
void NameEnteryQueryWindow::OnCommand(int32_t t) {
  const std::string command = GetCommand();
  if (command.empty()) {
    SetInputBlocked(false);
  } else if (command == "open") {
    if (t <= 299) {
      SetAlpha(GLibTween<uint8_t>(1, 300, t, 0, 255));
    } else {
      SetAlpha(255);
      ResetCommand();
    }
  } else if (command == "close") {
    SetInputBlocked(true);
    if (t >= 200 && t <= 599) SetAlpha(GLibTween<uint8_t>(1, 400, t - 200, 255, 0));
    if (t > 599) {
      SetAlpha(0);
      ResetCommand();
    }
  } else {
    SetInputBlocked(true);
    ResetCommand();
  }
  // A button that is on sets the answer to its index, the highest index winning if several are on;
  // once there is an answer, input stays blocked.
  for (int i = 0; i < 3; ++i)
    if (m_buttons[i] && m_buttons[i]->IsOn()) m_answer = i;
  if (m_answer != 3) SetInputBlocked(true);
}

int32_t AskNameEntryQuery(const char* text, int32_t layer, const int32_t* position) {
  DecodeScreenPicturesAhead({kWindowPicture, kButtonsPicture});
  ref_ptr<NameEnteryQueryWindow> window(new NameEnteryQueryWindow());
  window->SetQuestion(text);
  GLibJob* root = GLibScRootJob();
  // Without a root job the window is never shown and 0 is returned, the same value as the first
  // answer.
  if (root == nullptr) return 0;
  root->AddChild(window.Get(), layer);
  window->SetVisible(false);
  // If a wait throws, the window is detached before the exception goes on, so it is not left on
  // the root job.
  try {
    GLibWaitFrame();
  } catch (...) {
    window->Detach();
    throw;
  }
  int w = 0, h = 0;
  window->GetSize(&w, &h);
  // A given position is read as x then y; without one, the window is centred on an 800 by 600
  // area.
  if (position != nullptr)
    window->SetPosition(position[0], position[1]);
  else
    window->SetPosition((800 - w) / 2, (600 - h) / 2);
  window->SetVisible(true);
  try {
    window->SetCommand("open");
    while (window->IsCommandRunning()) GLibWaitFrame();
    while (window->GetAnswer() == 3) GLibWaitFrame();
    window->SetCommand("close");
    while (window->IsCommandRunning()) GLibWaitFrame();
  } catch (...) {
    window->Detach();
    throw;
  }
  const int32_t answer = window->GetAnswer();
  window->Detach();
  return answer;
}
