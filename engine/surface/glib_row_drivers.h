// Row drivers: clipping, kernel choice and row walks between the blit
// operations of the surface and the kernel table.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_surface_view.h"

// Smoothing flags of GLibStretchBlendRows.
constexpr int GLIB_STRETCH_SMOOTH_MASK = 0x0F;    // level; 1+ smooths modes 0 and 11 without destination alpha
constexpr int GLIB_STRETCH_SMOOTH_WHOLE = 0x10;   // neighbours from the whole source, not only the rectangle

// General entry: a rectangle given reversed (right < left, bottom < top) mirrors.
bool GLibStretchBlendRows(const GLibSurfaceDesc& dst, const RECT& clip, const RECT& dstRect,
                          const GLibSurfaceDesc* src, const RECT& srcRect, uint32_t mode, int opacity,
                          uint8_t dstAlpha, int flags);
// Unscaled blend of the source rectangle at (x, y) in one of the 32 modes.
bool GLibBlendRows(const GLibSurfaceDesc& dst, int x, int y, const GLibSurfaceDesc* src, int left, int top,
                   int right, int bottom, uint32_t mode, int opacity, uint8_t dstAlpha);
// Unscaled row copy: type 1 colour keeping destination alpha, 2 alpha only, 3 whole pixels.
bool GLibCopyRows(const GLibSurfaceDesc& dst, int x, int y, const GLibSurfaceDesc* src, int left, int top,
                  int right, int bottom, int type);

// Clipping and whole-pixel stepping of a blit at (x, y) with an optional size.
bool GLibSetupBlt(GLibBltGeometry& g, int dstWidth, int dstHeight, int srcWidth, int srcHeight, int x, int y,
                  const RECT* srcRect, const SIZE* size, const RECT* clip);
bool GLibSetupBlt(const SurfaceBase& dst, GLibBltGeometry& g, const SurfaceBase& src, int x, int y,
                  const RECT* srcRect, const SIZE* size, const RECT* clip);
HRESULT GLibSetupBlt(GLibBg* dst, GLibBltGeometry& g, IGBg* src, int x, int y, const RECT* srcRect,
                     const SIZE* size, const RECT* clip);

// 16.16 set-up of the bilinear blit; unscaled flag set when the sizes agree.
bool GLibSetupStretchBlt(const SurfaceBase& dst, GLibBltGeometry& g, const SurfaceBase& src, int x, int y,
                         const RECT* srcRect, const SIZE* size, const RECT* clip);

// Walks the geometry of GLibSetupBlt: op(destination pixel&, source pixel).
template <class Op>
void GLibWalkBlt(const GLibBltGeometry& g, uint32_t* const* dstLines, uint32_t* const* srcLines, Op op) {
  const int w = g.dst.right - g.dst.left;
  if (g.unscaled) {
    for (int y = g.dst.top; y < g.dst.bottom; ++y) {
      uint32_t* d = dstLines[y] + g.dst.left;
      const uint32_t* s = srcLines[g.srcTop + (y - g.dst.top)] + g.srcLeft;
      for (int i = 0; i < w; ++i) op(d[i], s[i]);
    }
    return;
  }
  int sy = g.srcTop;
  int64_t ye = g.yError;
  for (int y = g.dst.top; y < g.dst.bottom; ++y) {
    uint32_t* d = dstLines[y] + g.dst.left;
    const uint32_t* s = srcLines[sy] + g.srcLeft;
    int64_t xe = g.xError;
    for (int i = 0; i < w; ++i) {
      op(d[i], *s);
      s += g.xStep;
      xe += g.xRemainder;
      if (xe >= 0) {
        xe -= g.xDenominator;
        ++s;
      }
    }
    sy += g.yStep;
    ye += g.yRemainder;
    if (ye >= 0) {
      ye -= g.yDenominator;
      ++sy;
    }
  }
}

// Source offsets of the destination columns of a scaled geometry: the same
// for every row, so found once per blit.
inline void GLibBltColumns(const GLibBltGeometry& g, int32_t* cols, int w) {
  int32_t at = 0;
  int64_t xe = g.xError;
  for (int i = 0; i < w; ++i) {
    cols[i] = at;
    at += g.xStep;
    xe += g.xRemainder;
    if (xe >= 0) {
      xe -= g.xDenominator;
      ++at;
    }
  }
}

// Scratch of the scaled row walks (one blit at a time per thread).
inline std::vector<uint32_t>& GLibBltScratch() {
  thread_local std::vector<uint32_t> scratch;
  return scratch;
}

// Row form of GLibWalkBlt: op(destination row, source pixels, count). Scaled
// rows are gathered into a buffer first, so row operations see plain rows.
template <class Op>
void GLibWalkBltRows(const GLibBltGeometry& g, uint32_t* const* dstLines, uint32_t* const* srcLines, Op op) {
  const int w = g.dst.right - g.dst.left;
  if (g.unscaled) {
    for (int y = g.dst.top; y < g.dst.bottom; ++y) {
      op(dstLines[y] + g.dst.left, srcLines[g.srcTop + (y - g.dst.top)] + g.srcLeft, w);
    }
    return;
  }
  if (w <= 0) return;
  std::vector<uint32_t>& scratch = GLibBltScratch();
  if (scratch.size() < size_t(w) * 2) scratch.resize(size_t(w) * 2);
  auto* cols = reinterpret_cast<int32_t*>(scratch.data());
  uint32_t* gathered = scratch.data() + w;
  GLibBltColumns(g, cols, w);
  int sy = g.srcTop;
  int64_t ye = g.yError;
  for (int y = g.dst.top; y < g.dst.bottom; ++y) {
    const uint32_t* s = srcLines[sy] + g.srcLeft;
    for (int i = 0; i < w; ++i) gathered[i] = s[cols[i]];
    op(dstLines[y] + g.dst.left, gathered, w);
    sy += g.yStep;
    ye += g.yRemainder;
    if (ye >= 0) {
      ye -= g.yDenominator;
      ++sy;
    }
  }
}

// GLibWalkBltRows with a plain copy as the operation. Between two surfaces a
// scaled row is gathered straight into the destination, and a row that
// samples the same source row as the one above is a copy of it.
inline void GLibWalkBltCopy(const GLibBltGeometry& g, uint32_t* const* dstLines, uint32_t* const* srcLines) {
  const int w = g.dst.right - g.dst.left;
  auto copy = [](uint32_t* d, const uint32_t* s, int n) { std::memcpy(d, s, size_t(n) * 4u); };
  if (g.unscaled || dstLines == srcLines) {
    GLibWalkBltRows(g, dstLines, srcLines, copy);
    return;
  }
  if (w <= 0) return;
  std::vector<uint32_t>& scratch = GLibBltScratch();
  if (scratch.size() < size_t(w)) scratch.resize(size_t(w));
  auto* cols = reinterpret_cast<int32_t*>(scratch.data());
  GLibBltColumns(g, cols, w);
  int sy = g.srcTop, last = -1;
  int64_t ye = g.yError;
  for (int y = g.dst.top; y < g.dst.bottom; ++y) {
    uint32_t* d = dstLines[y] + g.dst.left;
    if (sy == last) {
      std::memcpy(d, dstLines[y - 1] + g.dst.left, size_t(w) * 4u);
    } else {
      const uint32_t* s = srcLines[sy] + g.srcLeft;
      for (int i = 0; i < w; ++i) d[i] = s[cols[i]];
      last = sy;
    }
    sy += g.yStep;
    ye += g.yRemainder;
    if (ye >= 0) {
      ye -= g.yDenominator;
      ++sy;
    }
  }
}

// Alpha-blended blit onto a destination without alpha (blit type 0).
template <class SrcPixel>
HRESULT GLibAlphaBlendBlt(Surface<PixelXRGB>& dst, Surface<SrcPixel>& src, int x, int y, int opacity,
                          const RECT* srcRect, const SIZE* size, const RECT* clip);
// Additive blit onto a destination without alpha (blit type 1).
HRESULT GLibAddBlt(GLibBg* dst, IGBg* src, int x, int y, uint32_t color, uint32_t opacity3, const RECT* srcRect,
                   const SIZE* size, const RECT* clip);

// Number of times the weight tables of the two blits were built (tests).
int GLibAlphaBlendTableBuilds();
int GLibAddTableBuilds();
