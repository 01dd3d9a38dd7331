// Where a picture is fully opaque: what the frame needs to know to leave
// out the pixels of the sprites beneath it.
#pragma once

#include <cstdint>

#include "platform/types.h"

class IGBg;

// The largest rectangle of src (in picture coordinates, src inside the
// picture) made of whole 8 x 8 blocks, counted from src's corner, whose
// pixels all have alpha 255; empty when it would be under minPixels. Reads
// every pixel of src once.
RECT GLibOpaqueCore(IGBg* picture, const RECT& src, int64_t minPixels);

// True when every pixel of r (inside the picture) has alpha 255.
bool GLibAllOpaque(IGBg* picture, const RECT& r);
