// IGBg::Blt: dispatch by destination alpha, blit type, source kind and opacity.
#include <algorithm>
#include <type_traits>

#include "engine/core/glib_log.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_bilinear_blit.h"
#include "engine/surface/glib_pixel_kernels.h"
#include "engine/surface/glib_row_drivers.h"

namespace {

// "GLibBg::Blt ソース画像が指定されていません"
constexpr char kNoSource[] =
    "\x47\x4c\x69\x62\x42\x67\x3a\x3a\x42\x6c\x74\x20\x83\x5c\x81\x5b\x83\x58\x89\xe6\x91\x9c\x82\xaa\x8e\x77\x92"
    "\xe8\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1";

// Unscaled or nearest templates onto a destination with alpha.
template <class SrcPixel>
void BltToArgb(IGBg* dstBg, IGBg* srcBg, int x, int y, int o, const RECT* srcRect, const SIZE* size,
               const RECT* clip) {
  Surface<PixelARGB> dst(dstBg);
  Surface<SrcPixel> src(srcBg);
  GLibBltGeometry g{};
  if (!GLibSetupBlt(dst, g, src, x, y, srcRect, size, clip)) return;
  uint32_t* const* dl = dstBg->GetLines();
  uint32_t* const* sl = srcBg->GetLines();
  if constexpr (std::is_same_v<SrcPixel, PixelARGB>) {
    if (o == 255) {
      GLibWalkBlt(g, dl, sl, [](uint32_t& d, uint32_t s) { GLibBlendPixelOverOpaque(d, s); });
    } else {
      GLibWalkBlt(g, dl, sl, [o](uint32_t& d, uint32_t s) { GLibBlendPixelOver(d, s, o); });
    }
  } else {
    if (o == 255) {
      GLibWalkBlt(g, dl, sl, [](uint32_t& d, uint32_t s) { GLibSetPixelOpaque(d, s); });
    } else {
      GLibWalkBlt(g, dl, sl, [o](uint32_t& d, uint32_t s) { GLibBlendColorOver(d, s, o); });
    }
  }
}

}  // namespace

HRESULT GLibBg::Blt(IGBg* source, int x, int y, int opacity, const RECT* srcRect, const SIZE* size,
                    const RECT* clip, int type) {
  if (source == nullptr) GLibFatalError("%s", kNoSource);
  const int o = opacity & 0xFF;
  if (o == 0) return S_OK;
  if (m_bits == nullptr || source->GetBitsConst() == nullptr) return S_OK;

  const SIZE ss = *source->GetSizeV();
  // Rectangles outside their surfaces would be read or written out of bounds:
  // a clip is cut to this surface, and a source rectangle beyond the source
  // surface draws only its part inside (unscaled) or nothing (scaled). The
  // arithmetic is done in 64 bits: any int may arrive here.
  RECT clipCut{};
  if (clip != nullptr) {
    if (!GLibIntersectRect(&clipCut, clip, &m_rect)) return S_OK;
    clip = &clipCut;
  }
  // Types 14 and 2 (without destination alpha) take this surface's size for a null size.
  const bool ownSize = type == GLIB_BLT_OVERLAY || (type == GLIB_BLT_BILINEAR && m_alpha != 1);
  const int64_t sl = srcRect ? srcRect->left : 0, st = srcRect ? srcRect->top : 0;
  const int64_t sr = srcRect ? srcRect->right : ss.cx, sb = srcRect ? srcRect->bottom : ss.cy;
  const SIZE* eff = size != nullptr ? size : ownSize ? &m_size : nullptr;
  const bool scaled = eff != nullptr && (eff->cx != sr - sl || eff->cy != sb - st);
  if (sl >= sr || st >= sb) return S_OK;
  RECT srcCut{};
  SIZE sizeCut{};
  int64_t dx = x, dy = y;
  if (!scaled) {
    // Unscaled: cut the source rectangle to the source, then the destination
    // to the clip, moving the other side along; what remains lies inside both.
    int64_t l = sl, t = st, r = sr, b = sb;
    if (l < 0) dx -= l, l = 0;
    if (t < 0) dy -= t, t = 0;
    r = std::min<int64_t>(r, ss.cx);
    b = std::min<int64_t>(b, ss.cy);
    const RECT& c = clip != nullptr ? *clip : m_rect;
    if (dx < c.left) l += c.left - dx, dx = c.left;
    if (dy < c.top) t += c.top - dy, dy = c.top;
    r = std::min<int64_t>(r, l + (int64_t(c.right) - dx));
    b = std::min<int64_t>(b, t + (int64_t(c.bottom) - dy));
    if (l >= r || t >= b) return S_OK;
    srcCut = RECT{int32_t(l), int32_t(t), int32_t(r), int32_t(b)};
    sizeCut = SIZE{srcCut.right - srcCut.left, srcCut.bottom - srcCut.top};
    srcRect = &srcCut;
    size = &sizeCut;
    x = int32_t(dx);
    y = int32_t(dy);
  } else {
    if (sl < 0 || st < 0 || sr > ss.cx || sb > ss.cy) return S_OK;
    // A scaled destination far outside any surface is never visible; keeping
    // it within a safe range keeps the stepping arithmetic in 32 bits.
    constexpr int64_t kFar = int64_t(1) << 28;
    auto far = [](int64_t v) { return v < -kFar || v > kFar; };
    // (Negative sizes mirror; they stay allowed.)
    if (far(dx) || far(dy) || far(dx + eff->cx) || far(dy + eff->cy)) return S_OK;
  }
  if (type == GLIB_BLT_OVERLAY) {
    const GLibSurfaceDesc d = GLibDescOf(this);
    const GLibSurfaceDesc s = GLibDescOf(source);
    const RECT c = clip ? *clip : m_rect;
    const RECT sr = srcRect ? *srcRect : RECT{0, 0, ss.cx, ss.cy};
    const int w = size ? size->cx : m_size.cx, h = size ? size->cy : m_size.cy;
    GLibStretchBlendRows(d, c, RECT{x, y, x + w, y + h}, &s, sr, 21, o, m_alpha, 0);
    return S_OK;
  }
  if (m_alpha == 1) {
    if (source->HasAlpha()) {
      BltToArgb<PixelARGB>(this, source, x, y, o, srcRect, size, clip);
    } else {
      BltToArgb<PixelXRGB>(this, source, x, y, o, srcRect, size, clip);
    }
    return S_OK;
  }
  switch (type) {
    case GLIB_BLT_ALPHA: {
      Surface<PixelXRGB> dst(this);
      if (source->HasAlpha()) {
        Surface<PixelARGB> src(source);
        GLibAlphaBlendBlt(dst, src, x, y, o, srcRect, size, clip);
      } else {
        Surface<PixelXRGB> src(source);
        GLibAlphaBlendBlt(dst, src, x, y, o, srcRect, size, clip);
      }
      break;
    }
    case GLIB_BLT_ADD:
      GLibAddBlt(this, source, x, y, 0xFFFFFFu, uint32_t(o) * 0x010101u, srcRect, size, clip);
      break;
    case GLIB_BLT_BILINEAR:
      if (source->HasAlpha()) {
        GLibBltBilinear<PixelARGB>(this, source, x, y, o, srcRect, size, clip);
      } else {
        GLibBltBilinear<PixelXRGB>(this, source, x, y, o, srcRect, size, clip);
      }
      break;
    default:
      break;
  }
  return S_OK;
}
