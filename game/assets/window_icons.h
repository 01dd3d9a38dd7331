// The window icons the program carries (compiled in at build time).
#pragma once

#include <cstdint>

#include "game/assets/window_icon_art.h"

namespace game_assets {

struct WindowIcon {
  int size;              // square
  const uint32_t* argb;  // size x size pixels, 0xAARRGGBB, rows from the top
};

WindowIcon WindowIconBig();
WindowIcon WindowIconSmall();

}  // namespace game_assets
