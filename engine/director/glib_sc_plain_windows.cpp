#include "engine/director/glib_sc_plain_windows.h"

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_text_scanner.h"
#include "engine/director/glib_sc_services.h"
#include "engine/scenario/ig_sc_player.h"

void GLibScPlainTextWindow::SetName(const char* name, const char*) { m_name = name != nullptr ? name : ""; }

void GLibScPlainTextWindow::SetText(const char* text) {
  m_text = text != nullptr ? text : "";
  if (onText) onText(m_name + ": " + m_text);
}

void GLibScPlainTextWindow::ClearText() {
  m_text.clear();
  m_name.clear();
}

void GLibScPlainTextWindow::OnCommand(int32_t elapsed) {
  const std::string command = GetCommand();
  if (command.empty()) return;
  if (command == "text_effect" && !IsStopRequested() && m_msPerChar > 0) {
    int32_t chars = 0;
    for (GLibTextScanner scan(m_text.c_str()); !scan.IsEnd(); scan.Next()) ++chars;
    if (elapsed / m_msPerChar < chars) return;
  }
  ResetCommand();
}

void GLibScPlainMenuWindow::SetMenu(IGCDBNode* menu) { m_menu = ref_ptr<IGCDBNode>(menu); }

bool GLibScPlainMenuWindow::IsDecided() {
  IGInput* input = GLibScInput();
  if (input == nullptr || (input->GetKeyState(GLIB_SC_KEY_DECIDE) & GLIB_KEY_PRESSED) == 0) return false;
  if (m_menu) m_menu->GetLong("result/id")->SetValue(0);
  return true;
}

void GLibScPlainMenuWindow::OnCommand(int32_t) {
  if (IsCommandRunning()) ResetCommand();
}
