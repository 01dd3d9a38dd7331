// The bilinear blit (type 2) onto a surface without alpha, and the zoom
// fade's pair of bilinear pictures drawn in one pass.
#pragma once

#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_surface_view.h"

// IGBg::Blt of type 2 onto dst (no alpha); SrcPixel says whether the
// source's alpha byte blends.
template <class SrcPixel>
void GLibBltBilinear(IGBg* dst, IGBg* src, int x, int y, int o, const RECT* srcRect, const SIZE* size,
                     const RECT* clip);

// Two whole pictures stretched to the same rectangle (x, y, size): the same
// bytes as dst->Fill(0, &clip), then dst->Blt(under, x, y, 255, nullptr,
// &size, &clip, GLIB_BLT_BILINEAR), then the same of over at opacity o, in
// one pass and without reading dst. Either picture may be null. False, with
// nothing drawn, where it does not apply (a surface with alpha, a picture
// drawn at its own size, clip not inside dst, dst one of the pictures).
bool GLibBltBilinearPair(IGBg* dst, const RECT& clip, IGBg* under, IGBg* over, int x, int y, const SIZE& size,
                         int o);
