/*
 * Reset restores the same defaults as the member initialisers and leaves matrix and corners alone;
 * the static_assert keeps the header's offsetof, memcpy and byte comparisons valid on this type.
 */
#include "engine/display/glib_sprite_draw_state.h"

#include <type_traits>

static_assert(std::is_standard_layout_v<GLibSpriteDrawState> && std::is_trivially_copyable_v<GLibSpriteDrawState>);

void GLibSpriteDrawState::Reset() {
  target = nullptr;
  computed = 0;
  changed = 0;
  visible = 1;
  alpha = 255;
  x = y = z = 0;
  originX = originY = originZ = 0;
  width = height = 0;
  clipEnabled = 0;
  clip = RECT{0, 0, 0, 0};
  matrixEnabled = 0;
  inputFlags = 0;
  pivotMode = 0x22;
  pivotX = pivotY = pivotZ = 0;
}
