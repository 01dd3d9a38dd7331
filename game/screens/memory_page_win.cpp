#include "game/screens/memory_page_win.h"

#include <string>

#include "engine/sprite/glib_tween.h"

MemoryPageWin::PageStep MemoryPageWin::RunPageCommand(int32_t elapsed) {
  const std::string command = GetCommand() != nullptr ? GetCommand() : "";
  if (command.empty()) {
    SetInputBlocked(false);
  } else if (command == "open") {
    if (elapsed < 300) {
      SetAlpha(GLibTween<uint8_t>(GLIB_TWEEN_QUAD_OUT, 300, elapsed, 0, 255));
    } else {
      SetAlpha(255);
      ResetCommand();
      return PageStep::Opened;
    }
  } else if (command == "close") {
    SetInputBlocked(true);
    if (elapsed >= 600) {
      SetAlpha(0);
      ResetCommand();
      return PageStep::Closed;
    }
    if (elapsed >= 200) SetAlpha(GLibTween<uint8_t>(GLIB_TWEEN_QUAD_OUT, 400, elapsed - 200, 255, 0));
  } else {
    SetInputBlocked(true);
    ResetCommand();
  }
  return PageStep::None;
}
