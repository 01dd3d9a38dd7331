/*
 * Plain script windows. The text window keeps the name and message, reports them through onText
 * and, only when built to show them, lays them out on a dark band. Its text effect holds until
 * enough time has passed to reveal every character. The menu window answers with the first listed
 * item marked as shown when the decide key is pressed.
 */
#include "engine/director/glib_sc_plain_windows.h"

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_string.h"
#include "engine/core/glib_text_scanner.h"
#include "engine/sprite/glib_sprite_box.h"
#include "engine/sprite/glib_text_sprite.h"
#include "engine/director/glib_sc_services.h"
#include "engine/scenario/ig_sc_player.h"

namespace {

// The band spans 720 of the 800-pixel width and sits 20 pixels above the bottom of the 600-pixel
// screen.
constexpr int32_t kBandX = 40, kBandY = 440, kBandW = 720, kBandH = 140;

}  // namespace

GLibScPlainTextWindow::GLibScPlainTextWindow(int32_t msPerChar, bool show) : m_msPerChar(msPerChar) {
  SetSize(800, 600);
  // Without show, m_band and m_sprite stay null, and the text methods only keep strings and call
  // onText.
  if (!show) return;
  m_band = ref_ptr<GLibSpriteBox>(new GLibSpriteBox());
  m_band->SetPosition(kBandX, kBandY);
  m_band->SetSize(kBandW, kBandH);
  m_band->SetColor(0xB0000000u);
  AddChild(m_band.Get(), 0);
  m_sprite = ref_ptr<GLibTextSprite>(new GLibTextSprite());
  m_sprite->SetPosition(kBandX + 16, kBandY + 12);
  m_sprite->SetSize(kBandW - 32, kBandH - 24);
  m_sprite->SetRevealInterval(msPerChar);
  AddChild(m_sprite.Get(), 1);
}

GLibScPlainTextWindow::~GLibScPlainTextWindow() = default;

void GLibScPlainTextWindow::SetName(const char* name, const char*) { m_name = name != nullptr ? name : ""; }

void GLibScPlainTextWindow::SetText(const char* text) {
  m_text = text != nullptr ? text : "";
  // An empty name still yields ": text".
  if (onText) onText(m_name + ": " + m_text);
  if (m_sprite) {
    m_sprite->Clear();
    if (!m_name.empty()) {
      m_sprite->AppendText(m_name.c_str(), nullptr);
      m_sprite->AppendNewLine();
    }
    m_sprite->AppendText(m_text.c_str(), nullptr);
    m_sprite->Layout();
  }
}

void GLibScPlainTextWindow::ClearText() {
  m_text.clear();
  m_name.clear();
  if (m_sprite) m_sprite->Clear();
}

void GLibScPlainTextWindow::OnCommand(int32_t elapsed) {
  // Every command other than text_effect is reset on its first call.
  const std::string command = GetCommand();
  if (command.empty()) return;
  // The effect lasts one interval per character. At 50 ms and 10 characters, elapsed 499 gives 9
  // and keeps waiting, while 500 gives 10 and ends it. A stop request or an interval of 0 ends it
  // at once.
  if (command == "text_effect" && !IsStopRequested() && m_msPerChar > 0) {
    int32_t chars = 0;
    for (GLibTextScanner scan(m_text.c_str()); !scan.IsEnd(); scan.Next()) ++chars;
    if (elapsed / m_msPerChar < chars) return;
  }
  if (command == "text_effect" && m_sprite) m_sprite->RevealAll();
  ResetCommand();
}

void GLibScPlainMenuWindow::SetMenu(IGCDBNode* menu) { m_menu = ref_ptr<IGCDBNode>(menu); }

bool GLibScPlainMenuWindow::IsDecided() {
  IGInput* input = GLibScInput();
  // Only a press of the decide key counts; without input nothing is decided.
  if (input == nullptr || (input->GetKeyState(GLIB_SC_KEY_DECIDE) & GLIB_KEY_PRESSED) == 0) return false;
  if (m_menu) {
    // The answer is an item's own number: the first of the list order that
    // is shown and not disabled.
    int32_t id = 0;
    // An item counts only when its show datum is a long equal to 1. When none does, or the order
    // list is absent or of another type, the answer is 0.
    IGCDBData* order = m_menu->GetData("menu_info/order");
    if (order != nullptr && order->GetType() == GLIB_CDB_LONGARRAY) {
      auto* numbers = static_cast<IGCDBDataLongArray*>(order);
      for (int32_t i = 0; i < numbers->GetCount(); ++i) {
        const int32_t number = numbers->GetValue(i);
        IGCDBData* show = m_menu->GetData(GLibFormatString("menu_item/%d/show", number).c_str());
        if (show != nullptr && show->GetType() == GLIB_CDB_LONG && static_cast<IGCDBDataLong*>(show)->GetValue() == 1) {
          id = number;
          break;
        }
      }
    }
    m_menu->GetLong("result/id")->SetValue(id);
  }
  // Decides even with no menu set, writing no result.
  return true;
}

void GLibScPlainMenuWindow::OnCommand(int32_t) {
  // Menu commands finish on the frame they are seen.
  if (IsCommandRunning()) ResetCommand();
}
