// Until the real screen lands: closes at once without a choice.
#include "engine/core/glib_wait_frame.h"
#include "game/screens/avg_save_load_screen.h"

AVGSaveLoadScreen::AVGSaveLoadScreen() = default;
AVGSaveLoadScreen::~AVGSaveLoadScreen() = default;

bool AVGSaveLoadScreen::Run(int32_t) {
  m_path.clear();
  GLibWaitFrame();
  return true;
}
