// A stage layer of the director: a sprite that holds one content sprite and
// cross-fades to a new one. The planes "bg", "cg", "ov" and every standing
// picture are layers.
#pragma once

#include <cstdint>

#include "engine/sprite/glib_sprite.h"

// Placement of a page picture: offset, opacity and zoom in 1/4096.
struct GLibScPlaneInfo {
  int32_t x = 0;
  int32_t y = 0;
  uint8_t alpha = 255;
  int32_t zoomX = 4096;
  int32_t zoomY = 4096;

  bool operator==(const GLibScPlaneInfo& o) const {
    return x == o.x && y == o.y && alpha == o.alpha && zoomX == o.zoomX && zoomY == o.zoomY;
  }
  bool operator!=(const GLibScPlaneInfo& o) const { return !(*this == o); }
};

class IGScLayer : public GLibSprite {
 public:
  // Cross-fades to the sprite (null: to nothing) over the time; 0 swaps.
  virtual HRESULT SetContent(GLibSprite* sprite, int32_t fadeMs) = 0;
  virtual HRESULT FinishFade() = 0;
  virtual bool IsFading() = 0;
  virtual HRESULT SetPlaneInfo(const GLibScPlaneInfo& info) = 0;
  // The sprite shown (borrowed; null when none).
  virtual GLibSprite* GetContent() = 0;
  ~IGScLayer() override = default;
};
