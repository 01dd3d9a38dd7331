// Until the real message window lands: it keeps the name and text, shows
// nothing, and every command ends at once.
#include "game/app/avg_text_window.h"

AVG_TextWindow::AVG_TextWindow(AvgDirector* owner) : m_owner(owner) {}
AVG_TextWindow::~AVG_TextWindow() = default;

void AVG_TextWindow::SetName(const char* name, const char*) { m_name = name != nullptr ? name : ""; }
void AVG_TextWindow::SetText(const char* text) { m_text = text != nullptr ? text : ""; }
void AVG_TextWindow::ClearText() {
  m_name.clear();
  m_text.clear();
}
void AVG_TextWindow::SetWaitMark(bool show) { m_waitMark = show; }
bool AVG_TextWindow::GetWaitMark() { return m_waitMark; }
bool AVG_TextWindow::TextFits() { return true; }
bool AVG_TextWindow::NameFits() { return true; }
void AVG_TextWindow::OnCommand(int32_t) {
  if (GetCommand()[0] != '\0') ResetCommand();
}
void AVG_TextWindow::ApplyTextFont() {}
