/*
 * Builds and drives the game's message window. The constructor reads named layer rectangles from a
 * layout picture and uses them to place the frame, name plate, text, four function buttons and two
 * tool bars, all under one parent sprite. SetName chooses the text and name styles from the
 * speaker or from the viewpoint settings in the system tree, and SetText adds the page text. The
 * last name, true name and text are kept so that ApplyTextFont can show them again. OnCommand runs
 * with each command call and, in a fixed order, ends the text effect, shows or hides the tool
 * bars, tracks the frame type, moves the wait cursor and forwards one button press as a player
 * request.
 */
#include "game/app/avg_text_window.h"

#include <cstdio>
#include <cstring>

#include "engine/core/glib_cdb.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_director.h"
#include "engine/display/glib_bg_info.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_text_sprite.h"
#include "game/app/avg_message_markup.h"
#include "game/app/avg_name_window.h"
#include "game/app/avg_styles.h"
#include "game/app/avg_text_window_controls.h"
#include "game/app/screen_pictures.h"

namespace {

// The layout picture is never shown; it only supplies layer rectangles such as %name, %text,
// %menubtn and %log_win.
constexpr const char* kLayout = "pic/parts/frame/textframe.pgx";
constexpr const char* kFramePicture = "pic/parts/frame/textwin.pgx";
constexpr const char* kNamePicture = "pic/parts/frame/namewin.pgx";
constexpr const char* kButtonPictures[4] = {"pic/parts/frame/btn_menu.pgx", "pic/parts/frame/btn_auto.pgx",
                                            "pic/parts/frame/btn_skip.pgx", "pic/parts/frame/btn_log.pgx"};
constexpr const char* kAutoBarPicture = "pic/parts/frame/auto_win.pgx";
constexpr const char* kLogBarPicture = "pic/parts/frame/log_win.pgx";

// Fixed speaker names stored as raw bytes. SelectSpeakerStyle compares the true name against them,
// so the scenario must pass exactly these bytes.
constexpr const char* kAt = "\x81\x97";
constexpr const char* kHero = "\x8E\xE5\x90\x6C\x8C\xF6";
constexpr const char* kHeroine1 = "\x83\x47\x83\x69";
constexpr const char* kHeroine2 = "\x83\x7E\x83\x69";

// The requests of the function buttons: name and parameter.
constexpr const char* kButtonRequests[4][2] = {
    {"system", nullptr}, {"autoplay", nullptr}, {"skip_to_menu", "start"}, {"history", nullptr}};

// The third Set argument is always 0 here. Only the text style, the ruby style and the spacing
// vary.
GLibTextStyle Style(const GUID& text, const GUID& ruby, int32_t spacing) {
  GLibTextStyle s;
  s.Set(text, ruby, 0, spacing);
  return s;
}

// r starts zeroed, so a layout that failed to load places the part at 0,0 with size 0×0.
RECT Layer(IGBg* layout, const char* name, int index = 0) {
  RECT r{0, 0, 0, 0};
  if (layout != nullptr) GLibGetBgLayerRect(layout, name, index, &r);
  return r;
}

}  // namespace

// Lists every picture constant of this file that the constructor loads. A picture newly loaded
// there belongs here too, or it is not decoded ahead.
std::vector<const char*> AVG_TextWindow::PictureNames() {
  return {kLayout,           kNamePicture,       kFramePicture,      kButtonPictures[0], kButtonPictures[1],
          kButtonPictures[2], kButtonPictures[3], kAutoBarPicture, kLogBarPicture};
}

AVG_TextWindow::AVG_TextWindow(GLibScDirector* owner) : m_owner(owner) {
  // Every part is a child of m_parts, so moving or hiding the window carries all of them along.
  m_parts = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  AddChild(m_parts.Get(), 0);
  ref_ptr<IGBg> layout = LoadScreenPicture(kLayout);
  const RECT name = Layer(layout.Get(), "%name");
  const RECT text = Layer(layout.Get(), "%text");
  const RECT nameWin = Layer(layout.Get(), "%namewin_pos");
  const RECT textWin = Layer(layout.Get(), "%textwin_pos");
  const GLibTextStyle shadow = Style(STYLEID_MsgShadow, STYLEID_NameShadow, 6);

  m_nameText = ref_ptr<GLibTextSprite>(new GLibTextSprite());
  GLibTextStyle nameStyle = Style(STYLEID_NameOther, STYLEID_DefaultRuby, 10);
  m_nameText->SetFont(&nameStyle);
  m_nameText->SetMargins(0, 0, 0, 0);
  // The size comes from the layer rectangle: a %name layer from (20,10) to (220,40) gives 200×30.
  m_nameText->SetSize(name.right - name.left, name.bottom - name.top);
  m_nameText->SetUnderlayFont(&shadow);

  m_nameWindow = ref_ptr<AVG_NameWindow>(new AVG_NameWindow());
  ref_ptr<IGBg> plate = GLibLoadBg(kNamePicture, 5);
  m_nameWindow->SetFrameImage(plate.Get(), 0);
  m_nameWindow->SetVisible(false);

  m_text = ref_ptr<GLibTextSprite>(new GLibTextSprite());
  GLibTextStyle textStyle = Style(STYLEID_MsgNarration, STYLEID_RubyNarration, 6);
  m_text->SetFont(&textStyle);
  m_text->SetMargins(0, 10, 0, 0);
  m_text->SetSize(text.right - text.left, text.bottom - text.top);
  m_text->SetJustify(false);
  m_text->SetUnderlayFont(&shadow);

  m_frame = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  ref_ptr<IGBg> frame = GLibLoadBg(kFramePicture, 5);
  if (frame.IsValid()) m_frame->SetImage(frame.Get());
  m_frame->SelectPattern(0);
  m_frame->SetVisible(false);
  // Draw order under m_parts: frame 0, name plate 2, text 5, buttons and tool bars 10. Buttons
  // therefore cover the text where they overlap.
  m_parts->AddChild(m_frame.Get(), 0);
  m_parts->AddChild(m_text.Get(), 5);
  m_parts->AddChild(m_nameWindow.Get(), 2);
  // The name text sits relative to its plate, at %name minus %namewin_pos. A name at (40,500) on a
  // plate at (30,490) gets offset (10,10).
  m_nameWindow->SetTextSprite(m_nameText.Get(), name.left - nameWin.left, name.top - nameWin.top);

  // The message text reveals at interval 50 with a 250 effect time; the name text uses interval 0.
  m_text->SetRevealInterval(50);
  m_text->SetRevealEffect(nullptr, 250);
  m_nameText->SetRevealInterval(0);
  // Defaults are stored after fonts, margins and reveal settings are set, so the stored attributes
  // include them.
  m_text->StoreDefaultAttrib();
  m_nameText->StoreDefaultAttrib();

  m_cursor = ref_ptr<AvgWaitCursor>(new AvgWaitCursor());
  // The cursor is a child of the text sprite, so the caret position copied in OnCommand is used in
  // the text's own coordinates.
  m_text->AddChild(m_cursor.Get(), 100);
  // SetWaitMark touches m_cursor, so it can only run after the cursor exists.
  SetWaitMark(false);

  for (int i = 0; i < 4; ++i) {
    ref_ptr<IGBg> picture = GLibLoadBg(kButtonPictures[i], 5);
    // Button i is also row i of kButtonRequests and the index that decides its enabling rules.
    m_buttons[i] = ref_ptr<AVG_TextWindowMenuBtn>(new AVG_TextWindowMenuBtn(i, picture.Get(), owner));
    m_buttons[i]->SetVisible(false);
    m_parts->AddChild(m_buttons[i].Get(), 10);
  }
  ref_ptr<IGBg> autoBar = GLibLoadBg(kAutoBarPicture, 5);
  ref_ptr<IGBg> logBar = GLibLoadBg(kLogBarPicture, 5);
  // The second argument is the button count: the auto bar gets one button and the log bar four.
  m_autoBar = ref_ptr<AVG_TextwinToolbar>(new AVG_TextwinToolbar(autoBar.Get(), 1));
  m_logBar = ref_ptr<AVG_TextwinToolbar>(new AVG_TextwinToolbar(logBar.Get(), 4));
  m_parts->AddChild(m_autoBar.Get(), 10);
  m_parts->AddChild(m_logBar.Get(), 10);

  // This needs both m_frame and m_nameWindow, so it runs only after both are built.
  ApplyWindowAlpha();
  SetPosition(0, 0, 0);
  m_text->SetPosition(text.left, text.top);
  m_frame->SetPosition(textWin.left, textWin.top);
  m_nameWindow->SetPosition(nameWin.left, nameWin.top);
  for (int i = 0; i < 4; ++i) {
    const RECT at = Layer(layout.Get(), "%menubtn", i);
    m_buttons[i]->SetPosition(at.left, at.top);
  }
  const RECT autoAt = Layer(layout.Get(), "%auto_win");
  const RECT logAt = Layer(layout.Get(), "%log_win");
  m_autoBar->SetPosition(autoAt.left, autoAt.top);
  m_logBar->SetPosition(logAt.left, logAt.top);

  // These readings become the baseline ApplyTextFont compares against. Only a later change of font
  // or size shows the text again.
  if (IGScPlayer* player = Player()) {
    m_textFont = GLibScReadString(player->GetConfigCDB(), "view/textfont");
    m_textSizeAdj = GLibScReadLong(player->GetConfigCDB(), "view/textsize_adj");
  }
}

AVG_TextWindow::~AVG_TextWindow() = default;

IGScPlayer* AVG_TextWindow::Player() { return m_owner != nullptr ? m_owner->GetPlayer() : nullptr; }

// The order of tests matters. An empty name means narration. A name containing kAt wins over the
// exact matches. Anything else keeps the "other" styles.
void AVG_TextWindow::SelectSpeakerStyle(const std::string& trueName) {
  GUID msg = STYLEID_MsgNarration, msgRuby = STYLEID_RubyOther, nameStyle = STYLEID_NameOther;
  if (trueName.empty()) {
    msgRuby = STYLEID_RubyNarration;
  } else if (trueName.find(kAt) != std::string::npos) {  // names are compared byte for byte
    msg = STYLEID_MsgAt, msgRuby = STYLEID_RubyAt, nameStyle = STYLEID_NameAt;
  } else if (trueName == kHero) {
    msg = STYLEID_MsgHero, msgRuby = STYLEID_RubyHero, nameStyle = STYLEID_NameHero;
  } else if (trueName == kHeroine1) {
    msg = STYLEID_MsgHeroine1, msgRuby = STYLEID_RubyHeroine1, nameStyle = STYLEID_NameHeroine1;
  } else if (trueName == kHeroine2) {
    msg = STYLEID_MsgHeroine2, msgRuby = STYLEID_RubyHeroine2, nameStyle = STYLEID_NameHeroine2;
  }
  // The name style reuses the message's ruby style.
  const GLibTextStyle text = Style(msg, msgRuby, 6);
  const GLibTextStyle name = Style(nameStyle, msgRuby, 6);
  m_text->SetFont(&text);
  m_nameText->SetFont(&name);
}

void AVG_TextWindow::SetName(const char* name, const char* trueName) {
  const std::string n = name != nullptr ? name : "";
  const std::string t = trueName != nullptr ? trueName : "";
  IGScPlayer* player = Player();
  IGCDBNode* system = player != nullptr ? player->GetSystemCDB() : nullptr;
  // Both viewpoint values are read on every call but used only when the name is empty.
  const int32_t frameType = GLibScReadLong(system, "avg/viewpoint/frametype");
  int32_t person = GLibScReadLong(system, "avg/viewpoint/person");
  m_nameText->Clear();
  // Any SetName call, even with an empty name, makes the frame and all four buttons visible.
  m_frame->SetVisible(true);
  for (auto& b : m_buttons) b->SetVisible(true);
  if (!n.empty()) {
    if (!m_nameWindow->IsOpen()) m_nameWindow->Open();
    // The true name picks the style when given; otherwise the shown name does.
    SelectSpeakerStyle(t.empty() ? n : t);
    AddMessageText(m_nameText.Get(), n.c_str(), player);
  } else {
    if (m_nameWindow->IsOpen()) m_nameWindow->Close();
    // With no name and a frame type other than 0, the viewpoint person picks the style for both
    // sprites. A person outside 0–4, such as 7, falls back to row 0, which is narration.
    if (frameType != 0) {
      static const GUID* const kPerson[5][2] = {{&STYLEID_MsgNarration, &STYLEID_RubyNarration},
                                                {&STYLEID_MsgHeroine1, &STYLEID_RubyHeroine1},
                                                {&STYLEID_MsgHeroine2, &STYLEID_RubyHeroine2},
                                                {&STYLEID_MsgPerson3, &STYLEID_RubyPerson3},
                                                {&STYLEID_MsgPerson4, &STYLEID_RubyPerson4}};
      if (person < 0 || person >= 5) person = 0;
      const GLibTextStyle s = Style(*kPerson[person][0], *kPerson[person][1], 6);
      m_text->SetFont(&s);
      m_nameText->SetFont(&s);
    } else {
      // Frame type 0 styles by the true name alone, so an empty true name gives narration.
      SelectSpeakerStyle(t);
    }
  }
  // Kept for ApplyTextFont's replay. m_named marks that some text has been shown.
  m_lastName = n;
  m_lastTrueName = t;
  m_named = true;
}

void AVG_TextWindow::SetText(const char* text) {
  // A null text is stored and shown as an empty string.
  m_lastText = text != nullptr ? text : "";
  AddMessageText(m_text.Get(), m_lastText.c_str(), Player());
}

void AVG_TextWindow::ClearText() {
  m_text->Clear();
  m_nameText->Clear();
}

void AVG_TextWindow::SetWaitMark(bool show) {
  m_waitMark = show;
  m_cursor->SetVisible(show);
}

// Layout runs first so that the overflow check reflects the current content.
bool AVG_TextWindow::TextFits() {
  m_text->Layout();
  return !m_text->IsOverflowed();
}

bool AVG_TextWindow::NameFits() {
  m_nameText->Layout();
  return !m_nameText->IsOverflowed();
}

void AVG_TextWindow::ApplyWindowAlpha() {
  IGScPlayer* player = Player();
  IGCDBNode* config = player != nullptr ? player->GetConfigCDB() : nullptr;
  if (!GLibScHasLong(config, "view/textwindow_alpha")) return;
  const int32_t alpha = GLibScReadLong(config, "view/textwindow_alpha");
  // The setting is clamped to a byte: 300 becomes 255 and -5 becomes 0. Without the key, the
  // earlier alpha stays.
  const auto a = static_cast<uint8_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
  m_frame->SetAlpha(a);
  m_nameWindow->SetAlpha(a);
}

void AVG_TextWindow::ApplyTextFont() {
  // The alpha is applied on every call, even when the font is unchanged and the function returns
  // early.
  ApplyWindowAlpha();
  IGScPlayer* player = Player();
  IGCDBNode* config = player != nullptr ? player->GetConfigCDB() : nullptr;
  const std::string font = GLibScReadString(config, "view/textfont");
  const int32_t adj = GLibScReadLong(config, "view/textsize_adj");
  if (font == m_textFont && adj == m_textSizeAdj) return;
  m_textFont = font;
  m_textSizeAdj = adj;
  // Nothing shown yet: the first text takes the new styles as it comes.
  if (!m_named) return;
  ClearText();
  // The replay runs at interval 0 and ends with RevealAll, so the current page appears whole. The
  // saved interval is restored afterwards for later text.
  const int interval = m_text->GetRevealInterval();
  m_text->SetRevealInterval(0);
  // Copies are needed because SetText and SetName overwrite m_lastText, m_lastName and
  // m_lastTrueName.
  const std::string text = m_lastText, name = m_lastName, trueName = m_lastTrueName;
  SetText(text.c_str());
  SetName(name.c_str(), trueName.c_str());
  m_text->RevealAll();
  m_text->SetRevealInterval(interval);
}

void AVG_TextWindow::OnCommand(int32_t) {
  IGScPlayer* player = Player();
  IGCDBNode* system = player != nullptr ? player->GetSystemCDB() : nullptr;
  IGCDBNode* local = player != nullptr ? player->GetLocalCDB() : nullptr;

  // 1. The window command.
  const std::string command = GetCommand();
  if (!command.empty()) {
    // The text_effect command ends either on a stop request, after revealing all text and stopping
    // the plate's command with 3, or once both texts finish revealing. Any other command is reset
    // at once.
    if (command == "text_effect") {
      if (IsStopRequested()) {
        m_text->RevealAll();
        if (m_nameWindow->IsCommandRunning()) m_nameWindow->StopCommand(3);
        ResetCommand();
      } else if (m_text->IsRevealComplete() && m_nameText->IsRevealComplete()) {
        ResetCommand();
      }
    } else {
      ResetCommand();
    }
  }

  // 2. Auto play.
  if (GLibScReadLong(system, "avg/auto_play/state") == 1) {
    if (!m_autoBar->IsShown()) m_autoBar->Show(true);
    if (m_autoBar->PopClicked() == "stop" && player != nullptr) player->PostRequest("autoplay_end", nullptr);
  } else if (m_autoBar->IsShown()) {
    m_autoBar->Hide();
  }

  // 3. The backlog.
  if (GLibScReadLong(local, "/system/history/active") != 0) {
    // While the backlog is active, both texts are forced to show in full.
    if (!m_text->IsRevealComplete() || !m_nameText->IsRevealComplete()) {
      m_text->RevealAll();
      if (m_nameWindow->IsCommandRunning()) m_nameWindow->StopCommand(3);
    }
    const std::string clicked = m_logBar->PopClicked();
    // Only these four names set an input flag: a "prev" click sets /system/history/input/prev to
    // 1.
    if (clicked == "stop" || clicked == "prev" || clicked == "next" || clicked == "play") {
      local->GetLong(("/system/history/input/" + clicked).c_str())->SetValue(1);
    }
    // The log bar appears without animation. Buttons 1 to 3 follow the tree's enable flags each
    // pass, while button 0 is left as it is.
    if (!m_logBar->IsShown()) m_logBar->Show(false);
    m_logBar->EnableButton(1, GLibScReadLong(local, "/system/history/enable/prev") == 1);
    m_logBar->EnableButton(2, GLibScReadLong(local, "/system/history/enable/next") == 1);
    m_logBar->EnableButton(3, GLibScReadLong(local, "/system/history/enable/voice") == 1);
  } else if (m_logBar->IsShown()) {
    m_logBar->Hide();
  }

  // 4. The frame type of the viewpoint.
  bool frameChanged = false;
  const int32_t frameType = GLibScReadLong(system, "avg/viewpoint/frametype");
  // Only frame types 0 and 1 are taken. Any other value keeps the previous frame type and triggers
  // no reload.
  if ((frameType == 0 || frameType == 1) && frameType != m_frameType) {
    m_frameType = frameType;
    frameChanged = true;
  }

  // 5. A page that hides the window.
  if (!IsVisible() && player != nullptr &&
      GLibScReadLong(player->GetPageCDB(), "page_setting/window/hide") != 0) {
    m_frame->SetVisible(true);
    if (m_nameWindow->IsOpen()) m_nameWindow->Close();
  }

  // 6. The wait cursor follows the caret.
  if (m_waitMark) {
    // With no caret position, the cursor stays where it was.
    if (const POINT* caret = m_text->GetCaretPos()) m_cursor->SetPosition(caret->x, caret->y);
  }

  // 7. The frame pictures of the new frame type.
  if (frameChanged) {
    // A frame type change reloads both pictures and selects the plate image and the frame pattern
    // by frame type.
    ref_ptr<IGBg> plate = GLibLoadBg(kNamePicture, 5);
    m_nameWindow->SetFrameImage(plate.Get(), m_frameType);
    ref_ptr<IGBg> frame = GLibLoadBg(kFramePicture, 5);
    if (frame.IsValid()) m_frame->SetImage(frame.Get());
    m_frame->SelectPattern(m_frameType);
  }

  // 8. At most one function button posts its request a frame.
  for (int i = 0; i < 4; ++i) {
    // Only the first button that is on gets cleared and posted. If buttons 1 and 3 are both on, 1
    // posts now and 3 on the next pass.
    if (!m_buttons[i]->IsOn()) continue;
    m_buttons[i]->SetOn(false);
    if (player != nullptr) player->PostRequest(kButtonRequests[i][0], kButtonRequests[i][1]);
    break;
  }
}
