#include "engine/display/glib_sprite_draw_state.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

static_assert(std::is_standard_layout_v<GLibSpriteDrawState> && std::is_trivially_copyable_v<GLibSpriteDrawState>);

void GLibSpriteDrawState::CopyFrom(const GLibSpriteDrawState& o) {
  if (o.matrixEnabled) {
    *this = o;
  } else {
    std::memcpy(static_cast<void*>(this), &o, offsetof(GLibSpriteDrawState, matrix));
  }
}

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

bool GLibSpriteDrawState::Equals(const GLibSpriteDrawState& o) const {
  if (!visible && !o.visible) return true;
  if (changed) return false;
  if (target != o.target || visible != o.visible || x != o.x || y != o.y || originX != o.originX ||
      originY != o.originY || alpha != o.alpha || width != o.width || height != o.height ||
      clipEnabled != o.clipEnabled)
    return false;
  if (clipEnabled && !(clip == o.clip)) return false;
  if (matrixEnabled != o.matrixEnabled) return false;
  if (matrixEnabled && std::memcmp(matrix, o.matrix, sizeof(matrix)) != 0) return false;
  return true;
}
