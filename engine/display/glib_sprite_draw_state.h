// The drawing state of a sprite as the frame computes it: what the job tree,
// the root job and the dirty-rectangle set read of a sprite. Sprites keep
// three of them (local, current, previous).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/types.h"

class IGDrawTarget;

struct GLibSpriteDrawState {
  struct Point3 {
    float x;
    float y;
    float z;
  };

  IGDrawTarget* target = nullptr;  // not counted
  uint8_t computed = 0;
  uint8_t changed = 0;
  uint8_t visible = 1;
  uint8_t alpha = 255;
  float x = 0, y = 0, z = 0;
  float originX = 0, originY = 0, originZ = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t clipEnabled = 0;
  RECT clip{0, 0, 0, 0};
  uint8_t matrixEnabled = 0;
  uint32_t inputFlags = 0;
  int32_t pivotMode = 0x22;
  float pivotX = 0, pivotY = 0, pivotZ = 0;
  // Kept last: only significant while the matrix is on, and copied only then.
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Top-left, top-right, bottom-left, bottom-right; filled while the matrix is on.
  Point3 corners[4] = {};

  // Back to the defaults; the matrix and the corners are left alone.
  void Reset();
  // Copies another state; its matrix and corners only while its matrix is on.
  void CopyFrom(const GLibSpriteDrawState& other);
  // The change test: whether this state draws the same as `other`.
  bool Equals(const GLibSpriteDrawState& other) const;
  // Whether this state holds, byte for byte, what CopyFrom(other) would
  // leave in it.
  bool HoldsCopyOf(const GLibSpriteDrawState& other) const;
};

// Both run for every sprite in every frame.
inline void GLibSpriteDrawState::CopyFrom(const GLibSpriteDrawState& o) {
  if (o.matrixEnabled) {
    *this = o;
  } else {
    std::memcpy(static_cast<void*>(this), &o, offsetof(GLibSpriteDrawState, matrix));
  }
}

inline bool GLibSpriteDrawState::Equals(const GLibSpriteDrawState& o) const {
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

namespace glib_detail {
// Byte equality of n bytes, n a multiple of 8; inline and without branches.
inline bool SameBytes(const void* a, const void* b, size_t n) {
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  uint64_t diff = 0;
  for (size_t i = 0; i < n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, p + i, 8);
    std::memcpy(&y, q + i, 8);
    diff |= x ^ y;
  }
  return diff == 0;
}
}  // namespace glib_detail

inline bool GLibSpriteDrawState::HoldsCopyOf(const GLibSpriteDrawState& o) const {
  constexpr size_t kHead = offsetof(GLibSpriteDrawState, matrix);
  constexpr size_t kTail = sizeof(GLibSpriteDrawState) - kHead;
  static_assert(kHead % 8 == 0 && kTail % 8 == 0);
  if (!glib_detail::SameBytes(this, &o, kHead)) return false;
  return !o.matrixEnabled ||
         glib_detail::SameBytes(reinterpret_cast<const char*>(this) + kHead, reinterpret_cast<const char*>(&o) + kHead,
                                kTail);
}
