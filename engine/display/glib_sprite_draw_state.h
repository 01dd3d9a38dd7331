// The drawing state of a sprite as the frame computes it: what the job tree,
// the root job and the dirty-rectangle set read of a sprite. Sprites keep
// three of them (local, current, previous).
#pragma once

#include <cstdint>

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
};
