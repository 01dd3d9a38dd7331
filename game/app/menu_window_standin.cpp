// Until the real choice window lands: keys 1 to 9 choose the shown item of
// that place, the decide key the first one; commands end at once.
#include <string>
#include <vector>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_input.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/scenario/ig_sc_player.h"
#include "game/app/avg_menu_window.h"
#include "game/app/game_services.h"

namespace {

// Ids of the items that are shown and selectable, in display order.
std::vector<int32_t> ChoosableIds(IGCDBNode* menu) {
  std::vector<int32_t> ids;
  IGCDBData* data = menu != nullptr ? menu->GetData("menu_info/order") : nullptr;
  if (data == nullptr || data->GetType() != GLIB_CDB_LONGARRAY) return ids;
  IGCDBDataLongArray* order = menu->GetLongArray("menu_info/order");
  for (int32_t i = 0; i < order->GetCount(); ++i) {
    const int32_t id = order->GetValue(i);
    const std::string path = "menu_item/" + std::to_string(id) + "/show";
    const int32_t show = GLibScHasLong(menu, path.c_str()) ? GLibScReadLong(menu, path.c_str()) : 1;
    if (show != 0 && show != 2) ids.push_back(id);
  }
  return ids;
}

}  // namespace

AVG_MenuWindow::AVG_MenuWindow(AvgDirector* owner) : m_owner(owner) {}
AVG_MenuWindow::~AVG_MenuWindow() = default;

void AVG_MenuWindow::SetMenu(IGCDBNode* menu) {
  m_menu = ref_ptr<IGCDBNode>(menu);
  m_decided = false;
}

bool AVG_MenuWindow::IsDecided() { return m_decided; }

void AVG_MenuWindow::OnCommand(int32_t) {
  if (GetCommand()[0] != '\0') {
    ResetCommand();
    return;
  }
  if (m_decided || !m_menu) return;
  const std::vector<int32_t> ids = ChoosableIds(m_menu.Get());
  int32_t pick = -1;
  for (int32_t i = 0; i < 9 && i < static_cast<int32_t>(ids.size()); ++i) {
    if (AvgKeyPressed('1' + i)) pick = i;
  }
  if (pick < 0 && !ids.empty() && AvgKeyPressed(GLIB_SC_KEY_DECIDE)) pick = 0;
  if (pick < 0) return;
  m_menu->GetLong("result/id")->SetValue(ids[static_cast<size_t>(pick)]);
  m_decided = true;
}
