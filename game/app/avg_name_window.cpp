/*
 * Runs the speaker-name plate as a window whose open and close commands fade the plate and an
 * optional text sprite. The plate fades toward the target alpha stored by SetAlpha, and the text
 * toward full opacity. Open and Close start a command only when the state would change, and
 * OnCommand, given the elapsed milliseconds, flips m_open on the command's first frame.
 */
#include "game/app/avg_name_window.h"

#include <string>

#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_text_sprite.h"
#include "engine/sprite/glib_tween.h"

AVG_NameWindow::AVG_NameWindow() {
  m_plate = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
  AddChild(m_plate.Get(), 0);
}

AVG_NameWindow::~AVG_NameWindow() = default;

void AVG_NameWindow::SetVisible(bool visible) { m_plate->SetVisible(visible); }

void AVG_NameWindow::SetAlpha(uint8_t alpha) { m_targetAlpha = alpha; }

void AVG_NameWindow::Start(const char* command) {
  if (IsCommandRunning()) ResetCommand();
  SetCommand(command);
}

void AVG_NameWindow::Open() {
  if (!m_open) Start("open");
}

void AVG_NameWindow::Close() {
  if (m_open) Start("close");
}

void AVG_NameWindow::SetFrameImage(IGBg* picture, int pattern) {
  if (picture == nullptr) return;
  m_plate->SetImage(picture);
  m_plate->SelectPattern(pattern);
  // The window takes the size of the selected pattern, and the plate and any text are clipped to
  // it.
  const int32_t* size = m_plate->GetSizeV();
  GLibScWindow::SetSize(size[0], size[1]);
  const RECT clip{0, 0, size[0], size[1]};
  m_plate->SetClipRect(&clip);
  if (m_text.IsValid()) m_text->SetClipRect(&clip);
}

void AVG_NameWindow::SetTextSprite(GLibTextSprite* text, int x, int y) {
  if (m_text.IsValid() && m_text->GetParent() == this) m_text->Detach();
  m_text = ref_ptr<GLibTextSprite>(text);
  m_textX = x;
  m_textY = y;
  // A null text leaves the window without one. Otherwise the text is clipped to the current window
  // size, so the clip follows a frame image set earlier.
  if (text == nullptr) return;
  text->SetPosition(x, y);
  const int32_t* size = GetSizeV();
  const RECT clip{0, 0, size[0], size[1]};
  text->SetClipRect(&clip);
  AddChild(text, 0);
}

void AVG_NameWindow::OnCommand(int32_t t) {
  const std::string command = GetCommand();
  // With no command running, an open plate is reapplied each frame, so a SetAlpha made since then
  // takes effect.
  if (command.empty()) {
    if (m_open) {
      m_plate->SetVisible(true);
      m_plate->SetAlpha(m_targetAlpha);
    }
    return;
  }
  if (command == "open") {
    m_open = true;
    m_plate->SetVisible(true);
    if (m_text.IsValid()) {
      m_text->SetPosition(m_textX, m_textY);
      m_text->SetVisible(true);
    }
    // A stop request or passing 400 ms snaps to the end state and ends the command.
    if (t > 400 || IsStopRequested()) {
      m_plate->SetPosition(0, 0, 0);
      m_plate->SetAlpha(m_targetAlpha);
      if (m_text.IsValid()) m_text->SetAlpha(255);
      ResetCommand();
      return;
    }
    m_plate->SetAlpha(GLibTween<uint8_t>(0, 400, t, 0, m_targetAlpha));
    if (m_text.IsValid()) m_text->SetAlpha(static_cast<uint8_t>(GLibTween<int32_t>(0, 400, t, 0, 255)));
    return;
  }
  if (command == "close") {
    m_open = false;
    if (t > 100 || IsStopRequested()) {
      m_plate->SetVisible(false);
      m_plate->SetAlpha(0);
      if (m_text.IsValid()) m_text->SetVisible(false);
      ResetCommand();
      return;
    }
    m_plate->SetVisible(true);
    m_plate->SetAlpha(GLibTween<uint8_t>(0, 100, t, m_targetAlpha, 0));
    if (m_text.IsValid()) {
      m_text->SetVisible(true);
      m_text->SetAlpha(static_cast<uint8_t>(GLibTween<int32_t>(0, 100, t, 255, 0)));
    }
    return;
  }
  // Any other command ends at once.
  ResetCommand();
}
