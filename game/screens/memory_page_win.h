// A page of the memory screen (the CG list, the scene list): the open and
// close fades that both pages run.
#pragma once

#include <cstdint>

#include "engine/director/glib_sc_window.h"

class MemoryPageWin : public GLibScWindow {
 protected:
  enum class PageStep { None, Opened, Closed };
  // Runs the "open" (300 ms) and "close" (200 ms hold, 400 ms fade)
  // commands; tells when one has just ended, so the page can open or shut
  // its items.
  PageStep RunPageCommand(int32_t elapsed);
};
