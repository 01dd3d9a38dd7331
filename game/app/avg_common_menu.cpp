/*
 * A popup list menu built on a script window, plus a function that shows it as a system menu.
 * AvgCommonMenu keeps item requests (id and label) from AddItem. Layout turns each request into a
 * text-surface push button and sizes a stretched frame around the list, so items must be added
 * before Layout runs. Each frame OnCommand runs the "open" and "close" fades, reads cancel input,
 * records the pressed or focused item, and has UpdateHighlight place a stretched select picture
 * behind the focused button. RunSystemMenu attaches and positions the menu, waits frame by frame
 * until an item is chosen or the menu is cancelled, closes it, and turns the choice into a request
 * posted to the scenario player.
 */
#include "game/app/avg_common_menu.h"

#include <algorithm>
#include <cmath>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_wait_frame.h"
#include "engine/core/glib_window.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_bg_info.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_sprite_matrix.h"
#include "engine/sprite/glib_sprite_parts.h"
#include "engine/sprite/glib_text_sprite.h"
#include "engine/sprite/glib_tween.h"
#include "engine/surface/glib_bg_helpers.h"
#include "game/app/avg_director.h"
#include "game/app/avg_styles.h"
#include "platform/window.h"
#include "platform/window_messages.h"

namespace {

constexpr const char* kFramePicture = "pic/parts/common/cmn_window.pgx";
constexpr const char* kSelectPicture = "pic/parts/common/cmn_select.pgx";

// These byte strings are passed unchanged as item labels to AddItem and as questions to askYesNo
// below.
constexpr const char* kAbortLabel = "\x83\x51\x81\x5B\x83\x80\x92\x86\x92\x66";
constexpr const char* kEndReplayLabel = "\x83\x56\x81\x5B\x83\x93\x8D\xC4\x90\xB6\x92\x86\x92\x66";
constexpr const char* kWindowHideLabel = "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x8F\xC1\x8B\x8E";
constexpr const char* kSkipLabel = "\x83\x58\x83\x4C\x83\x62\x83\x76\x8A\x4A\x8E\x6E";
constexpr const char* kSaveLabel = "\x83\x5A\x81\x5B\x83\x75";
constexpr const char* kLoadLabel = "\x83\x8D\x81\x5B\x83\x68";
constexpr const char* kConfigLabel = "\x90\xDD\x92\xE8";
constexpr const char* kExitLabel = "\x83\x51\x81\x5B\x83\x80\x8F\x49\x97\xB9";
constexpr const char* kCloseLabel = "\x95\xC2\x82\xB6\x82\xE9";
constexpr const char* kAskAbort = "\x8C\xBB\x8D\xDD\x82\xCC\x83\x51\x81\x5B\x83\x80\x82\xF0\x92\x86\x92\x66\x82\xB5\x82\xC4\x83\x5E\x83\x43\x83\x67\x83\x8B\x89\xE6\x96\xCA\x82\xD6\x96\xDF\x82\xE8\x82\xDC\x82\xB7\x81\x42\n\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5\x82\xB7\x82\xA9\x81\x48";
constexpr const char* kAskEndReplay = "\x89\xF1\x91\x7A\x82\xF0\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81\x42\n\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5\x82\xB7\x82\xA9\x81\x48";

// A null picture gives the zero rect, so the size arithmetic in Layout and UpdateHighlight treats
// a missing layer as zero width and height.
RECT LayerRect(IGBg* picture, const char* layer) {
  RECT r{0, 0, 0, 0};
  if (picture != nullptr) GLibGetBgLayerRect(picture, layer, 0, &r);
  return r;
}

int32_t W(const RECT& r) { return r.right - r.left; }
int32_t H(const RECT& r) { return r.bottom - r.top; }

// Rectangle of pattern 0, or the zero rect for a null picture. It serves as both the stretch
// source and the minimum size of the frame and the highlight.
RECT Pattern0(IGBg* picture) {
  RECT r{0, 0, 0, 0};
  if (picture != nullptr) {
    GLibBgInfo info(picture);
    info.GetPatternRect(0, &r);
  }
  return r;
}

// Can be null; every caller checks before use.
IGInput* Input() { return GLibScFindService<IGInput>(OBJID_IGInput); }

}  // namespace

AvgCommonMenu::AvgCommonMenu() : m_textStyle(STYLEID_Outline20), m_rubyStyle(STYLEID_DefaultRuby) {
  SetFlags(GLIB_JOB_DRAWN | GLIB_JOB_INPUT | GLIB_JOB_INPUT_BARRIER | GLIB_JOB_HIT_STOP);
  m_framePicture = GLibLoadBg(kFramePicture, 5);
  m_selectPicture = GLibLoadBg(kSelectPicture, 5);
  // Stopwatch state 0 makes UpdateHighlight pulse the highlight; OnCommand switches it to state 1
  // once an item is pressed, which makes the highlight blink instead.
  m_stopwatch.Set(0, 0);
}

AvgCommonMenu::~AvgCommonMenu() = default;

// Only read when Layout builds the text sprites, so new styles show after the next Layout.
HRESULT AvgCommonMenu::SetItemStyles(const GUID& text, const GUID& ruby) {
  m_textStyle = text;
  m_rubyStyle = ruby;
  return S_OK;
}

// Only the requests are cleared; the buttons already built stay until the next Layout rebuilds
// them.
HRESULT AvgCommonMenu::ClearItems() {
  m_requests.clear();
  return S_OK;
}

HRESULT AvgCommonMenu::AddItem(int32_t id, const char* label) {
  // A null label becomes an empty one. Duplicate ids each get a button, but m_itemMap ends up
  // pointing at the last of them.
  m_requests.emplace_back(id, label != nullptr ? label : "");
  return S_OK;
}

HRESULT AvgCommonMenu::SetInitialFocus(int32_t id) {
  // Held until OnCommand applies it after the open fade; -1 means none.
  m_initialFocus = id;
  return S_OK;
}

// An unknown id, such as -1, is not an error: it removes the focus from every button and still
// returns S_OK.
HRESULT AvgCommonMenu::SetFocusItem(int32_t id) {
  const auto it = m_itemMap.find(id);
  if (it != m_itemMap.end()) return it->second->button->SetFocus();
  for (Item& item : m_items) item.button->KillFocus();
  return S_OK;
}

void AvgCommonMenu::OnAttach() {
  GLibScWindow::OnAttach();
  m_openCounter = 0;
  Layout();
}

// Rebuilds everything from m_requests; only the frame sprite and the highlight survive between
// runs. Old buttons are detached first so they do not stay on as children once their items are
// cleared.
void AvgCommonMenu::Layout() {
  for (Item& item : m_items) {
    if (item.button->GetParent() != nullptr) item.button->Detach();
  }
  m_itemMap.clear();
  m_items.clear();

  // Pattern 0 of the select picture gives each row its minimum height and the list its minimum
  // width.
  const RECT selPattern = Pattern0(m_selectPicture.Get());
  const int32_t selW = W(selPattern), selH = H(selPattern);
  int32_t listW = 0, listH = 0;
  // Pairs each rendered label with a pointer into m_requests; these pointers stay valid only while
  // m_requests is not changed during Layout.
  std::list<std::pair<ref_ptr<IGBg>, const std::pair<int32_t, std::string>*>> labels;
  for (const auto& request : m_requests) {
    ref_ptr<GLibTextSprite> text(new GLibTextSprite());
    GLibTextStyle style;
    style.Set(m_textStyle, m_rubyStyle, 0, 10);
    text->SetFont(&style);
    text->SetAutoSize(true, true);
    text->SetMargins(5, 3, 5, 3);
    text->AddText(request.second.c_str());
    text->Layout();
    IGBg* rendered = nullptr;
    text->RenderToBg(&rendered);
    ref_ptr<IGBg> label(rendered);
    if (rendered != nullptr) rendered->Release();
    int32_t w = 0, h = 0;
    // A failed render counts as 0 x 0. Rows use max(h, selH): labels 20 and 30 high with selH 24
    // give listH = 24 + 30 = 54.
    if (label.IsValid()) label->GetSize(&w, &h);
    listW = std::max(listW, w);
    listH += std::max(h, selH);
    labels.emplace_back(label, &request);
  }
  listW = std::max(listW, selW);

  IGBg* picture = m_framePicture.Get();
  const RECT t = LayerRect(picture, "%text");
  const RECT z = LayerRect(picture, "%zoom");
  const RECT p = Pattern0(picture);
  int32_t picW = 0, picH = 0;
  if (picture != nullptr) picture->GetSize(&picW, &picH);
  // The frame keeps pattern 0's border around the %text area and replaces that area with the list.
  // Pattern 200 wide, text 160, list 60 gives frameW = 200 - 160 + 60 = 100.
  int32_t frameW = W(p) - W(t) + listW;
  int32_t frameH = H(p) - H(t) + listH;
  int32_t extraX = 0, extraY = 0;
  // The picture minus its %zoom layer is the smallest frame. With picture 300 and zoom 180 the
  // minimum is 120, so extraX = 20, frameW becomes 120, and the buttons move right by 10 to stay
  // centred.
  if (frameW < picW - W(z)) {
    extraX = picW - W(z) - frameW;
    frameW = picW - W(z);
  }
  if (frameH < picH - H(z)) {
    extraY = picH - H(z) - frameH;
    frameH = picH - H(z);
  }
  // Created once and reused by later Layouts. AddChild gets 0 for the frame, 1 for the highlight
  // and 2 for the buttons.
  if (!m_frame.IsValid()) {
    m_frame = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
    AddChild(m_frame.Get(), 0);
  }
  if (picture != nullptr) {
    ref_ptr<IGBg> stretched = GLibMakeZoomBgPtr(picture, &p, frameW, frameH);
    // If stretching fails, the frame keeps whatever image it had before.
    if (stretched.IsValid()) m_frame->SetImage(stretched.Get());
  }
  SetSize(frameW, frameH);

  static const int kPatterns[6] = {0, 0, 0, 0, 0, 0};
  // Rows start at the top of the %text layer plus half the vertical slack.
  int32_t y = t.top + extraY / 2;
  for (const auto& [label, request] : labels) {
    int32_t w = 0, h = 0;
    if (label.IsValid()) label->GetSize(&w, &h);
    // Every surface is listW wide so all buttons share one width, and at least one pixel high so
    // an empty label still gets a button. It is cleared to 0 before the label is drawn on it.
    ref_ptr<IGBg> surface = GLibCreateBg(listW, std::max(h, 1), true, false);
    // A skipped request gets no button, no map entry and no row space.
    if (!surface.IsValid()) continue;
    surface->Fill(0, nullptr);
    if (label.IsValid()) surface->Blt(label.Get(), 0, 0, 255, nullptr, nullptr, nullptr, 0);
    ref_ptr<GLibSpritePattern> look(new GLibSpritePattern(surface.Get(), 0, kPatterns));
    ref_ptr<GLibBasicButton> button(new GLibBasicButton(look.Get(), GLIB_BUTTON_PUSH, true));
    button->SetSize(listW, std::max(h, 1));
    // The arrow keys move along the list, so the focus also holds without the mouse.
    GLibUISprite::KeyNavigation nav;
    button->SetKeyNavigation(&nav);
    button->SetPosition(t.left + extraX / 2, y);
    AddChild(button.Get(), 2);
    m_items.push_back(Item{button, label, request->second, request->first});
    m_itemMap[request->first] = &m_items.back();
    // Advances by the same max(h, selH) that was summed into listH, so the rows fill exactly the
    // height the frame was sized for.
    y += std::max(h, selH);
  }
}

// Runs once per frame; t is the time of the current command, and in the idle branch it is not
// used.
void AvgCommonMenu::OnCommand(int32_t t) {
  // 1. The command.
  const std::string command = GetCommand();
  // Idle branch after a command ends. m_openCounter is 0 when the open fade ends, so the initial
  // focus is applied on the second idle frame, when the counter reads 1, and only once.
  if (command.empty()) {
    SetInputBlocked(false);
    if (m_openCounter == 1 && m_initialFocus != -1) {
      SetFocusItem(m_initialFocus);
      m_initialFocus = -1;
    }
    ++m_openCounter;
  } else if (command == "open") {
    SetInputBlocked(true);
    // Fades alpha from 0 to 255 over t 0 to 99; at t >= 100, or on a stop request, the alpha is
    // set to 255 and the command ends. Input stays blocked throughout.
    if (t < 100 && !IsStopRequested()) {
      SetAlpha(static_cast<uint8_t>(GLibTween<int32_t>(1, 100, t, 0, 255)));
    } else {
      SetAlpha(255);
      m_openCounter = 0;
      ResetCommand();
    }
  } else if (command == "close") {
    SetInputBlocked(true);
    // Alpha is held at 255 until t reaches 100, fades to 0 over the next 50, and at 150 the
    // command ends with alpha 0.
    if (t >= 150 || IsStopRequested()) {
      SetAlpha(0);
      ResetCommand();
    } else {
      SetAlpha(t < 100 ? 255 : static_cast<uint8_t>(GLibTween<int32_t>(1, 50, t - 100, 255, 0)));
    }
  } else {
    // An unknown command ends at once with input blocked.
    SetInputBlocked(true);
    ResetCommand();
  }

  // 2. Cancel.
  m_cancelled = false;
  if (IGInput* input = Input()) {
    const POINT* mouse = input->GetMousePos();
    // Recomputed every frame, so it is true only on frames with the cancel key or right button
    // down, or the left button down outside the menu.
    m_cancelled = (input->GetKeyState(GLIB_KEY_CANCEL) & GLIB_KEY_PRESSED) != 0 ||
                  (input->GetKeyState(VK_RBUTTON) & GLIB_KEY_PRESSED) != 0 ||
                  ((input->GetKeyState(VK_LBUTTON) & GLIB_KEY_PRESSED) != 0 && mouse != nullptr &&
                   !HitTest(mouse));
  }

  // 3. Items.
  m_focused = -1;
  // The first pressed button sets m_chosen and m_focused, starts the blinking stopwatch state once
  // and stops the scan. Otherwise the last button that has focus wins.
  for (Item& item : m_items) {
    if (item.button->IsOn()) {
      m_chosen = m_focused = item.id;
      if (m_stopwatch.GetState() != 1) m_stopwatch.Set(0, 1);
      break;
    }
    if (item.button->HasFocus()) m_focused = item.id;
  }
  // m_chosen is not reset here, so once an item is pressed input stays blocked on every later
  // frame.
  if (m_chosen != -1) SetInputBlocked(true);

  // 4 and 5. The highlight.
  UpdateHighlight(m_stopwatch.Get());
}

// t is the stopwatch time. With nothing focused the highlight is only hidden; an id missing from
// the map, or no select picture, leaves it as it was.
void AvgCommonMenu::UpdateHighlight(int32_t t) {
  if (m_focused == -1) {
    if (m_highlight.IsValid()) m_highlight->SetVisible(false);
    return;
  }
  const auto it = m_itemMap.find(m_focused);
  if (it == m_itemMap.end() || !m_selectPicture.IsValid()) return;
  if (!m_highlight.IsValid()) {
    m_highlight = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
    AddChild(m_highlight.Get(), 1);
  }
  GLibBasicButton* button = it->second->button.Get();
  IGBg* sel = m_selectPicture.Get();
  const RECT st = LayerRect(sel, "%text");
  const RECT p0 = Pattern0(sel);
  int32_t selW = 0, selH = 0;
  sel->GetSize(&selW, &selH);
  // Button size plus the select picture's margin around its %text layer, at least pattern 0's
  // size.
  const int32_t w = std::max(button->GetSizeV()[0] + (selW - W(st)), W(p0));
  const int32_t h = std::max(button->GetSizeV()[1] + (selH - H(st)), H(p0));
  // Restretching happens only when the size changes; m_highlightW and m_highlightH cache the last
  // size.
  if (w != m_highlightW || h != m_highlightH) {
    ref_ptr<IGBg> stretched = GLibMakeZoomBgPtr(sel, &p0, w, h);
    if (stretched.IsValid()) m_highlight->SetImage(stretched.Get());
    m_highlightW = w;
    m_highlightH = h;
  }
  const float* at = button->GetPositionV();
  // Offsets by the %text layer's corner so that layer lines up with the button.
  m_highlight->SetPosition(static_cast<int>(at[0]) - st.left, static_cast<int>(at[1]) - st.top);
  m_highlight->SetBlendMode(0);
  GLibSpriteMatrix& m = m_highlight->GetSpriteMatrix();
  // Reset every frame so scale from the previous frame does not build up.
  m = GLibSpriteMatrix();
  if (m_stopwatch.GetState() == 1) {
    // Blinks every 150: hidden for t 0 to 149, shown for 150 to 299, and so on.
    m_highlight->SetVisible((t / 150) % 2 == 1);
  } else {
    m_highlight->SetVisible(true);
    // Horizontal scale swings between 1 and 1 + 20 / w with a period of 2000, widening by up to 20
    // pixels; for w = 200 it runs from 1.0 to 1.1.
    m.SetScale(static_cast<float>(1.0 + (std::sin(3.14159265 * t / 1000.0) + 1.0) * 10.0 / w), 1.0f);
  }
  m.Compose(m_highlight.Get());
}

// ---- RunSystemMenu ------------------------------------------------------------------

void RunSystemMenu(IGScPlayer* player, bool atCorner, const std::function<bool(const char*)>& askYesNo) {
  // A nonzero "%memory%" variable selects the replay menu, which changes item 0's label and has no
  // save (6) or load (7) items. The ids are matched by the switch below.
  const bool replay = player != nullptr && player->GetVariable("%memory%") != 0;
  ref_ptr<AvgCommonMenu> menu(new AvgCommonMenu());
  menu->AddItem(0, replay ? kEndReplayLabel : kAbortLabel);
  menu->AddItem(3, kWindowHideLabel);
  menu->AddItem(4, kSkipLabel);
  if (!replay) {
    menu->AddItem(6, kSaveLabel);
    menu->AddItem(7, kLoadLabel);
  }
  menu->AddItem(1, kConfigLabel);
  menu->AddItem(5, kExitLabel);
  menu->AddItem(99, kCloseLabel);

  GLibJob* root = GLibScRootJob();
  // Without a root job the menu is never shown and nothing is posted.
  if (root == nullptr) return;
  root->AddChild(menu.Get(), 1000);
  // Called after attaching, so the size read next is the laid-out one.
  menu->Layout();

  const int32_t w = menu->GetSizeV()[0], h = menu->GetSizeV()[1];
  // Corner placement puts the right and bottom edges at 790 and 590.
  int32_t x = 790 - w, y = 590 - h;
  if (!atCorner) {
    IGInput* input = Input();
    const POINT* mouse = input != nullptr ? input->GetMousePos() : nullptr;
    x = mouse != nullptr ? mouse->x : 0;
    y = mouse != nullptr ? mouse->y : 0;
    // Clamps so the menu fits inside 0 to 800 - w and 0 to 600 - h. A menu wider than 800 makes
    // min negative, and max then pins it to 0. With no mouse it opens at 0, 0.
    x = std::max(0, std::min(x, 800 - w));
    y = std::max(0, std::min(y, 600 - h));
  }
  menu->SetPosition(x, y);

  menu->SetCommand("open");
  while (menu->IsCommandRunning()) GLibWaitFrame();
  while (menu->GetChosenItem() == -1 && !menu->IsCancelled()) GLibWaitFrame();

  menu->SetCommand("close");
  // Read before any close frame runs, so it reflects the frame on which the wait loop ended; a
  // cancel gives -1.
  const int32_t chosen = menu->IsCancelled() ? -1 : menu->GetChosenItem();
  auto post = [player](const char* name, const char* param = nullptr) {
    if (player != nullptr) player->PostRequest(name, param);
  };
  switch (chosen) {
    case 0:
      // Asks for confirmation first. Only outside a replay is the player aborted; "return" is
      // posted in both cases after a yes.
      if (askYesNo && askYesNo(replay ? kAskEndReplay : kAskAbort)) {
        if (!replay && player != nullptr) {
          player->Abort();
          AvgTellAbortSaveFailure(player);
        }
        post("return");
      }
      break;
    case 3:
      post("win_hide");
      break;
    case 4:
      post("skip_to_menu", "start");
      break;
    case 6:
      post("save");
      break;
    case 7:
      post("load");
      break;
    case 1:
      post("config");
      break;
    case 5:
      // Exit sends WM_CLOSE to the main window instead of posting to the player.
      if (IGWindow* window = GLibIfSingleton<IGWindow>::Get(OBJID_IGWindow)) {
        platform::SendMessage(window->GetHandle(), WM_CLOSE, 0, 0);
      }
      break;
    // Close (99) and a cancel post nothing.
    default:
      break;
  }
  while (menu->IsCommandRunning()) GLibWaitFrame();
  // Detached only after the close fade has finished.
  menu->Detach();
}
