// A surface of the engine as a test picture.
#pragma once

#include "engine/surface/glib_bg.h"
#include "tests/support/picture.h"

namespace test_support {

inline Picture PictureOf(IGBg* bg, bool alpha) {
  const SIZE s = *bg->GetSizeV();
  Picture p(s.cx, s.cy, alpha);
  for (int y = 0; y < s.cy; ++y) {
    for (int x = 0; x < s.cx; ++x) p.at(x, y) = alpha ? bg->GetLines()[y][x] : (bg->GetLines()[y][x] | 0xFF000000u);
  }
  return p;
}

}  // namespace test_support
