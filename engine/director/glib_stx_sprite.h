// The sprite of a standing picture: one pose of a character's STX file.
#pragma once

#include "engine/sprite/glib_sprite_bg.h"

class GLibStxSprite : public GLibSpriteBg {
 public:
  GLibStxSprite() = default;
  ~GLibStxSprite() override = default;
};
