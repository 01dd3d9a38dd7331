// Shorthands for making surfaces through the interface manager.
#pragma once

#include "engine/core/ref_ptr.h"
#include "engine/surface/glib_bg.h"

// A new surface without pixels; no object when the class is not registered.
ref_ptr<IGBg> GLibNewBg();
// A new surface on which Create ran with these arguments; a size Create
// refuses leaves a surface without pixels.
ref_ptr<IGBg> GLibCreateBg(int32_t width, int32_t height, bool alpha, bool dib);
