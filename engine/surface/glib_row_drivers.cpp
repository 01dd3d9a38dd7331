// Row drivers: GLibStretchBlendRows, GLibBlendRows, GLibCopyRows, the stretch
// row loops, GLibSetupBlt / GLibSetupStretchBlt, GLibAlphaBlendBlt, GLibAddBlt.
#include "engine/surface/glib_row_drivers.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "engine/surface/glib_alpha_blt_row.h"
#include "engine/surface/kernels/blend_row_kernels.h"

namespace {

// The pitch is counted in bytes, so the row step is added to a byte pointer; widening y to
// ptrdiff_t first keeps y * pitch in pointer-width arithmetic instead of int.
inline uint32_t* RowOf(const GLibSurfaceDesc& d, int y) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(d.bits) + static_cast<ptrdiff_t>(y) * d.pitch);
}

// Clipping shared by GLibBlendRows and GLibCopyRows.
bool ClipRows(const GLibSurfaceDesc& dst, const GLibSurfaceDesc& src, int& x, int& y, int& l, int& t, int& r,
              int& b) {
  // The source is clipped before the destination. A negative source left edge moves the
  // destination right by the same amount, e.g. l = -3, x = 10 gives l = 0, x = 13.
  if (l < 0) {
    x -= l;
    l = 0;
  }
  if (r > src.width) r = src.width;
  if (l >= r) return false;
  if (t < 0) {
    y -= t;
    t = 0;
  }
  if (b > src.height) b = src.height;
  if (t >= b) return false;
  // Trims the run so that it ends at dst.width. The 64-bit sum keeps x plus the width from
  // overflowing int when x is near the top of its range.
  if (int64_t(x) + (r - l) > dst.width) r -= static_cast<int>(int64_t(x) + (r - l) - dst.width);
  // A negative destination x moves the source start right instead, e.g. x = -5, l = 2 gives x = 0,
  // l = 7. This can empty the run, which the next test catches.
  if (x < 0) {
    l -= x;
    x = 0;
  }
  if (l >= r) return false;
  // Rows are clipped the same way as the columns above. On true, x, y, l, t, r and b describe a
  // non-empty run of r - l columns and b - t rows that lies inside both surfaces.
  if (int64_t(y) + (b - t) > dst.height) b -= static_cast<int>(int64_t(y) + (b - t) - dst.height);
  if (y < 0) {
    t -= y;
    y = 0;
  }
  return t < b;
}

// Kernel pair of a mode: one with opacity, one opaque.
struct ModeChoice {
  GLibRowKernelOp op = nullptr;
  // For mode 0 without destination alpha this is nullptr. GLibBlendRows never calls it there,
  // because an opaque mode-0 blend onto such a destination is sent to GLibCopyRows first.
  GLibRowKernel opaque = nullptr;
};

// Four-kernel modes pick A and C when the destination has alpha, and B and D when it does not.
// Two-kernel modes ignore alpha. Mode 15 pairs its own opacity kernel with mode 1's opaque one.
// Mode 13 and modes above 31 give an empty choice, which callers take as nothing to draw.
ModeChoice ChooseMode(const GLibPixelKernels& k, uint32_t mode, bool alpha) {
  auto four = [alpha](const GLibModeKernels4& m) { return ModeChoice{alpha ? m.A : m.B, alpha ? m.C : m.D}; };
  auto two = [](const GLibModeKernels2& m) { return ModeChoice{m.Opacity, m.Opaque}; };
  switch (mode) {
    case 0: return ModeChoice{alpha ? k.Mode0.A : k.Mode0.B, alpha ? k.Mode0.C : nullptr};
    case 1: return two(k.Mode1);
    case 2: return four(k.Mode2);
    case 3: return two(k.Mode3);
    case 4: return four(k.Mode4);
    case 5: return four(k.Mode5);
    case 6: return four(k.Mode6);
    case 7: return four(k.Mode7);
    case 8: return four(k.Mode8);
    case 9: return four(k.Mode9);
    case 10: return four(k.Mode10);
    case 11: return four(k.Mode11);
    case 12: return two(k.Mode12);
    case 14: return two(k.Mode14);
    case 15: return ModeChoice{k.Mode15Opacity, k.Mode1.Opaque};
    default:
      if (mode >= 16 && mode <= 31) return four(k.Mode16To31[mode - 16]);
      return ModeChoice{};
  }
}

// ---- Stretch row loops.

struct StretchSetup {
  int x0, y0;          // 16.16 source positions of the first drawn pixel
  int xstep, ystep;    // signed 16.16 steps
  // startCol and startRow are the first destination pixel left after clipping. width and rows are
  // the counts from there.
  int startCol, startRow, width, rows;
  RECT S;              // normalised source rectangle
  int sw, sh, dw, dh;  // normalised sizes
};

// Edge colour e written over d by the smoothed loops.
uint32_t EdgePixel(uint32_t d, uint32_t e, uint32_t mode, int opacity) {
  // Mode 0 is a straight per-byte lerp of all four bytes by opacity / 256. Other modes scale e by
  // opacity, then add d weighted by the scaled alpha's complement, saturating the colour bytes and
  // taking alpha from e. Example, with ea = 128: an e byte of 64 over a d byte of 200 gives 64 +
  // (200 * 127 >> 8) = 64 + 99 = 163.
  if (mode == 0) {
    if (opacity >= 255) return e;
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
      const int dv = GLibByteOf(d, i);
      // Example, with opacity 128: d = 100 and e = 200 give 100 + (100 * 128 >> 8) = 150.
      out |= static_cast<uint32_t>(dv + (((GLibByteOf(e, i) - dv) * opacity) >> 8)) << (8 * i);
    }
    return out;
  }
  // ea below is read after this scaling, so the weight given to d follows the scaled alpha.
  if (opacity < 255) e = GLibScaleAll(e, static_cast<uint32_t>(opacity));
  const int ea = static_cast<int>(e >> 24);
  uint32_t out = e & 0xFF000000u;
  for (int i = 0; i < 3; ++i) {
    const int v = GLibByteOf(e, i) + ((GLibByteOf(d, i) * (255 - ea)) >> 8);
    out |= static_cast<uint32_t>(v > 255 ? 255 : v) << (8 * i);
  }
  return out;
}

// Vertical interpolation of two source pixels, all four bytes, by w / 256. Example, with w = 64: 0
// and 255 give 0 + (255 * 64 >> 8) = 63.
uint32_t MixRows(uint32_t p0, uint32_t p1, int w) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    const int a = GLibByteOf(p0, i);
    out |= static_cast<uint32_t>(a + (((GLibByteOf(p1, i) - a) * w) >> 8)) << (8 * i);
  }
  return out;
}

// Two-row smoothed stretch. Each destination row interpolates between source rows j and j + 1 by
// the 8-bit fraction w. Columns whose position falls outside the bound get the row's edge colour
// through EdgePixel, and the rest go to the kernel in one call.
void SmoothRows(const GLibSurfaceDesc& dst, const GLibSurfaceDesc& src, StretchSetup st, const RECT& bound,
                uint32_t mode, int opacity, GLibStretchSmoothKernel opaqueKernel, GLibStretchSmoothKernelOp opKernel) {
  // Shifts the first sample so that the samples are centred on the source. Example: s = 2, d = 4
  // and step 32768 give pos + (131072 - 98304 - 65536) / 2 = pos - 16384. The samples then fall at
  // -0.25, 0.25, 0.75 and 1.25 pixels, symmetric about the middle of pixels 0 and 1.
  auto centre = [](int64_t pos, int64_t step, int64_t s, int64_t d) -> int64_t {
    if (step >= 0) return pos + ((s << 16) - step * (d - 1) - 65536) / 2;
    return pos + step - (step * (d - 1) + (s << 16) - 65536) / 2;
  };
  int64_t x0 = centre(st.x0, st.xstep, st.sw, st.dw);
  int64_t y = centre(st.y0, st.ystep, st.sh, st.dh);
  // L and R are the bound's first and last columns in 16.16. A position left of L, or at or past
  // R, has no interpolation partner inside the bound, so it takes the clamped edge colour instead.
  const int64_t L = int64_t(bound.left) << 16, R = int64_t(bound.right - 1) << 16;
  for (int r = 0; r < st.rows; ++r, y += st.ystep) {
    // j is the integer source row and w is the top eight bits of its fraction, e.g. y = 0x18000
    // gives j = 1 and w = 128.
    const int j = static_cast<int>(y >> 16);
    const int w = static_cast<int>((y >> 8) & 255);
    // Both rows are clamped to the bound, so rows above or below it repeat the bound's first or
    // last row and p0 and p1 never leave it.
    const int row0 = std::clamp(j, int(bound.top), int(bound.bottom - 1));
    const int row1 = std::clamp(j + 1, int(bound.top), int(bound.bottom - 1));
    const uint32_t* p0 = RowOf(src, row0);
    const uint32_t* p1 = RowOf(src, row1);
    // The two edge colours are mixed vertically once per row and then reused for every edge pixel
    // of that row.
    const uint32_t el = MixRows(p0[bound.left], p1[bound.left], w);
    const uint32_t er = MixRows(p0[bound.right - 1], p1[bound.right - 1], w);
    uint32_t* out = RowOf(dst, st.startRow + r) + st.startCol;
    // Positions move monotonically along the row, so edge pixels can only sit at its two ends.
    // Each end is trimmed while edge() reports and writes an edge pixel, and the kernel gets the
    // middle run [first, last].
    int first = 0, last = st.width - 1;
    auto edge = [&](int i) -> bool {
      const int64_t x = x0 + int64_t(st.xstep) * i;
      if (x < L) {
        out[i] = EdgePixel(out[i], el, mode, opacity);
        return true;
      }
      if (x >= R) {
        out[i] = EdgePixel(out[i], er, mode, opacity);
        return true;
      }
      return false;
    };
    while (last >= first && edge(last)) --last;
    while (first <= last && edge(first)) ++first;
    const int count = last - first + 1;
    if (count <= 0) continue;
    // Narrowing to 32 bits is possible because StretchStart refuses sources beyond 32767 pixels,
    // so every 16.16 position fits.
    const int32_t xf = static_cast<int32_t>(x0 + int64_t(st.xstep) * first);
    if (opacity >= 255) {
      opaqueKernel(out + first, count, p0, p1, w, xf, st.xstep);
    } else {
      opKernel(out + first, count, p0, p1, w, xf, st.xstep, opacity);
    }
  }
}

// Normalises the rectangles and computes the 16.16 start of a scaled blit
// (shared by the stretch driver and the bilinear set-up). clip is already
// clamped to the destination.
bool StretchStart(const RECT& clip, RECT D, RECT S, StretchSetup& st) {
  // xf and yf stay true for a forward walk. A negative destination or source size swaps that
  // axis's edges and flips the direction, so mirroring both cancels out.
  bool xf = true, yf = true;
  int dw = D.right - D.left, dh = D.bottom - D.top, sw = S.right - S.left, sh = S.bottom - S.top;
  if (dw < 0) {
    std::swap(D.left, D.right);
    dw = -dw;
    xf = false;
  }
  if (dh < 0) {
    std::swap(D.top, D.bottom);
    dh = -dh;
    yf = false;
  }
  if (sw < 0) {
    std::swap(S.left, S.right);
    sw = -sw;
    xf = !xf;
  }
  if (sh < 0) {
    std::swap(S.top, S.bottom);
    sh = -sh;
    yf = !yf;
  }
  // A zero size on any side has nothing to step.
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0) return false;
  // 16.16 positions: sources beyond 32767 pixels cannot be stepped.
  if (S.left < 0 || S.top < 0 || S.right > 32767 || S.bottom > 32767) return false;
  // Source pixels per destination pixel in 16.16, e.g. sw = 3 and dw = 2 give 98304 (1.5).
  const int xstep = static_cast<int>((int64_t(sw) << 16) / dw);
  const int ystep = static_cast<int>((int64_t(sh) << 16) / dh);
  // Forward: the first drawn column is the clip's left edge when it cuts into the destination,
  // with pos advanced by one step per skipped column. Example: dLo = 10, cLo = 14, sLo = 0 and
  // step 98304 give col 14 and pos 393216 (6.0). Backward: pos starts just below sHi, e.g. sHi = 8
  // gives 524287 (row 7), and walks down by step.
  auto start = [](bool forward, int dLo, int dHi, int cLo, int cHi, int sLo, int sHi, int step, int& col,
                  int& pos, int& stepOut, int& count) {
    if (forward) {
      if (dLo < cLo) {
        col = cLo;
        pos = static_cast<int>((int64_t(sLo) << 16) + int64_t(step) * (cLo - dLo));
      } else {
        col = dLo;
        pos = sLo << 16;
      }
      stepOut = step;
    } else {
      col = std::max(dLo, cLo);
      pos = dLo < cLo ? static_cast<int>((int64_t(sHi) << 16) - 1 - int64_t(step) * (cLo - dLo)) : (sHi << 16) - 1;
      stepOut = -step;
    }
    // count can come out zero or negative when the clip misses the destination; the callers below
    // turn that into false.
    count = std::min(dHi, cHi) - col;
  };
  start(xf, D.left, D.right, clip.left, clip.right, S.left, S.right, xstep, st.startCol, st.x0, st.xstep, st.width);
  if (st.width <= 0) return false;
  start(yf, D.top, D.bottom, clip.top, clip.bottom, S.top, S.bottom, ystep, st.startRow, st.y0, st.ystep, st.rows);
  if (st.rows <= 0) return false;
  // The normalised rectangle and sizes are stored for the smoothed loop's centring and for the
  // bound check against the source surface.
  st.S = S;
  st.sw = sw;
  st.sh = sh;
  st.dw = dw;
  st.dh = dh;
  return true;
}

}  // namespace

// type 1 copies through the mode-0 C kernel, type 2 through GLibCopyAlphaRow, and type 3 as raw
// bytes. Any other type clips, draws nothing and still returns true.
bool GLibCopyRows(const GLibSurfaceDesc& dst, int x, int y, const GLibSurfaceDesc* src, int l, int t, int r,
                  int b, int type) {
  if (src == nullptr || !ClipRows(dst, *src, x, y, l, t, r, b)) return false;
  const int count = r - l, rows = b - t;
  GLibRowKernel kernel = nullptr;
  if (type == 1) {
    kernel = GLibKernelTable.Mode0.C;
  } else if (type == 2) {
    kernel = GLibKernelTable.GLibCopyAlphaRow;
  } else if (type != 3) {
    return true;
  }
  // On one surface with the destination below the source, a top-down copy would read rows it had
  // already overwritten. Rows are then copied bottom to top instead, e.g. when scrolling down by
  // one, row t + 1 is written after row t + 2 has read it.
  const bool upward = src->bits == dst.bits && y > t;
  for (int i = 0; i < rows; ++i) {
    const int k = upward ? rows - 1 - i : i;
    uint32_t* d = RowOf(dst, y + k) + x;
    const uint32_t* s = RowOf(*src, t + k) + l;
    if (kernel != nullptr) {
      kernel(d, s, count);
    } else if (src->bits != dst.bits) {
      std::memcpy(d, s, size_t(count) * 4u);  // the sanitizers' memmove goes a byte at a time
    } else {
      // Within one surface the source and destination spans of a row can overlap, which memmove
      // allows.
      std::memmove(d, s, size_t(count) * 4u);
    }
  }
  return true;
}

// Each clipped source row is blended onto the matching destination row by the mode's kernel: the
// opaque kernel at opacity 255, otherwise the opacity kernel.
bool GLibBlendRows(const GLibSurfaceDesc& dst, int x, int y, const GLibSurfaceDesc* src, int l, int t, int r, int b,
                   uint32_t mode, int opacity, uint8_t dstAlpha) {
  // Opacity 0 draws nothing and reports false.
  if (opacity != 255 && opacity == 0) return false;
  // An opaque mode-0 blend onto a destination without alpha is a plain row copy, which also
  // handles rows that overlap on one surface.
  if (opacity == 255 && mode == 0 && dstAlpha == 0) return GLibCopyRows(dst, x, y, src, l, t, r, b, 3);
  if (src == nullptr || !ClipRows(dst, *src, x, y, l, t, r, b)) return false;
  const ModeChoice m = ChooseMode(GLibKernelTable, mode, dstAlpha != 0);
  if (m.op == nullptr) return true;  // mode 13 and modes above 31
  const int count = r - l;
  for (int yy = t; yy < b; ++yy) {
    uint32_t* d = RowOf(dst, y + (yy - t)) + x;
    const uint32_t* s = RowOf(*src, yy) + l;
    if (opacity == 255) {
      m.opaque(d, s, count);
    } else {
      m.op(d, s, count, opacity);
    }
  }
  return true;
}

// An equal-size blit turns the clip into source trims and goes through GLibBlendRows. A scaled one
// is normalised by StretchStart and then walks either the smoothed loop (modes 0 and 11 without
// destination alpha) or a nearest-sample row kernel per destination row.
bool GLibStretchBlendRows(const GLibSurfaceDesc& dst, const RECT& clipIn, const RECT& D, const GLibSurfaceDesc* src,
                          const RECT& Sin, uint32_t mode, int opacity, uint8_t dstAlpha, int flags) {
  if (src == nullptr) return false;
  const int dw = D.right - D.left, dh = D.bottom - D.top;
  const int sw = Sin.right - Sin.left, sh = Sin.bottom - Sin.top;
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return false;
  if (dw == sw && dh == sh) {
    RECT S = Sin;
    int x = D.left, y = D.top;
    // Only the clip's left and top are applied here, by moving both rectangles. The rest of the
    // clipping is left to ClipRows inside GLibBlendRows.
    if (clipIn.left > D.left) {
      S.left += clipIn.left - D.left;
      x = clipIn.left;
    }
    if (clipIn.top > D.top) {
      S.top += clipIn.top - D.top;
      y = clipIn.top;
    }
    if (D.right > clipIn.right) S.right -= D.right - clipIn.right;
    if (D.bottom > clipIn.bottom) S.bottom -= D.bottom - clipIn.bottom;
    return GLibBlendRows(dst, x, y, src, S.left, S.top, S.right, S.bottom, mode, opacity, dstAlpha);
  }
  // StretchStart expects a clip already limited to the destination, so the clip is intersected
  // with the surface first.
  const RECT clip{std::max(0, int(clipIn.left)), std::max(0, int(clipIn.top)), std::min(dst.width, int(clipIn.right)),
                  std::min(dst.height, int(clipIn.bottom))};
  StretchSetup st{};
  if (!StretchStart(clip, D, Sin, st)) return false;
  // The scaled path reads inside the source rectangle without clipping it;
  // a rectangle beyond the source surface is refused instead of read.
  if (st.S.right > src->width || st.S.bottom > src->height) return false;

  const GLibPixelKernels& k = GLibKernelTable;
  const bool alpha = dstAlpha != 0;
  const bool opaque = opacity >= 255;
  // Smoothing is taken only when the destination has no alpha; otherwise those modes fall to
  // nearest sampling.
  const bool smooth = (flags & GLIB_STRETCH_SMOOTH_MASK) != 0 && !alpha;
  GLibStretchKernel nearest = nullptr;
  GLibStretchKernelOp nearestOp = nullptr;
  switch (mode) {
    case 0:
    case 11: {
      if (smooth) {
        // The bound limits both the interpolation partners and the edge colours: the whole
        // surface, or only the source rectangle.
        const RECT bound = (flags & GLIB_STRETCH_SMOOTH_WHOLE) ? RECT{0, 0, src->width, src->height} : st.S;
        if (mode == 0) {
          SmoothRows(dst, *src, st, bound, mode, opacity, k.Stretch0DSmooth, k.Stretch0BSmooth);
        } else {
          SmoothRows(dst, *src, st, bound, mode, opacity, k.Stretch11DSmooth, k.Stretch11BSmooth);
        }
        return true;
      }
      if (mode == 0) {
        nearest = alpha ? k.Stretch0C : k.Stretch0D;
        nearestOp = alpha ? k.Stretch0A : k.Stretch0B;
      } else {
        nearest = alpha ? k.Stretch11C : k.Stretch11D;
        nearestOp = alpha ? k.Stretch11A : k.Stretch11B;
      }
      break;
    }
    case 1: nearest = k.Stretch1Opaque; nearestOp = k.Stretch1Opacity; break;
    case 2:
      nearest = alpha ? k.Stretch2C : k.Stretch2D;
      nearestOp = alpha ? k.Stretch2A : k.Stretch2B;
      break;
    case 3: nearest = k.Stretch3Opaque; nearestOp = k.Stretch3Opacity; break;
    case 12: nearest = k.Stretch12Opaque; nearestOp = k.Stretch12Opacity; break;
    case 14: nearest = k.Stretch14Opaque; nearestOp = k.Stretch14Opacity; break;
    case 15: nearest = k.Stretch1Opaque; nearestOp = k.Stretch15Opacity; break;
    default: return true;  // no scaled form of this mode
  }
  // y is the 16.16 source row and steps by ystep, which is negative for a mirrored blit. Each
  // kernel gets the source row's base pointer plus x0 and xstep, and steps the columns itself.
  int y = st.y0;
  for (int r = 0; r < st.rows; ++r, y += st.ystep) {
    uint32_t* d = RowOf(dst, st.startRow + r) + st.startCol;
    const uint32_t* s = RowOf(*src, y >> 16);
    if (opaque) {
      nearest(d, st.width, s, st.x0, st.xstep);
    } else {
      nearestOp(d, st.width, s, st.x0, st.xstep, opacity);
    }
  }
  return true;
}

// ---- GLibSetupBlt.

bool GLibSetupBlt(GLibBltGeometry& g, int dstWidth, int dstHeight, int srcWidth, int srcHeight, int x, int y,
                  const RECT* srcRect, const SIZE* size, const RECT* clipIn) {
  // Rectangles and positions may come from anywhere in the 32-bit range, so
  // everything is worked out in 64 bits and only results that lie inside the
  // two surfaces go back into the 32-bit record.
  struct Box {
    int64_t l, t, r, b;
  };
  // A null source rectangle means the whole source, and a null clip means the whole destination.
  // The clip is then limited to the destination in any case.
  const Box S0 = srcRect ? Box{srcRect->left, srcRect->top, srcRect->right, srcRect->bottom}
                         : Box{0, 0, srcWidth, srcHeight};
  Box C = clipIn ? Box{clipIn->left, clipIn->top, clipIn->right, clipIn->bottom} : Box{0, 0, dstWidth, dstHeight};
  C = Box{std::max<int64_t>(C.l, 0), std::max<int64_t>(C.t, 0), std::min<int64_t>(C.r, dstWidth),
          std::min<int64_t>(C.b, dstHeight)};
  const int64_t sw = S0.r - S0.l, sh = S0.b - S0.t;
  // A null size, or one equal to the source rectangle's size, takes the unscaled path.
  if (size == nullptr || (size->cx == sw && size->cy == sh)) {
    Box S = S0;
    Box D{x, y, int64_t(x) + sw, int64_t(y) + sh};
    g.unscaled = 1;
    // Only the part of the source rectangle inside the source is drawn.
    if (S.l < 0) D.l -= S.l, S.l = 0;
    if (S.t < 0) D.t -= S.t, S.t = 0;
    if (S.r > srcWidth) D.r -= S.r - srcWidth, S.r = srcWidth;
    if (S.b > srcHeight) D.b -= S.b - srcHeight, S.b = srcHeight;
    // The clip trims the destination and moves the source by the same amount, e.g. x = -5 with S.l
    // = 0 gives D.l = 0 and S.l = 5.
    if (C.l > D.l) S.l += C.l - D.l, D.l = C.l;
    if (C.t > D.t) S.t += C.t - D.t, D.t = C.t;
    if (D.r > C.r) S.r -= D.r - C.r, D.r = C.r;
    if (D.b > C.b) S.b -= D.b - C.b, D.b = C.b;
    // The unscaled record steps one source pixel per destination pixel, with no remainder, so the
    // error never reaches 0.
    g.xStep = g.yStep = 1;
    g.xRemainder = g.yRemainder = 0;
    g.xError = g.yError = -1;
    g.xDenominator = g.yDenominator = 1;
    // An empty result zeroes the rectangles, so a record written by a failed setup describes
    // nothing.
    if (S.l >= S.r || S.t >= S.b || D.l >= D.r || D.t >= D.b) {
      g.srcLeft = g.srcRight = g.srcTop = g.srcBottom = 0;
      g.dst = RECT{0, 0, 0, 0};
      return false;
    }
    g.srcLeft = int32_t(S.l);
    g.srcTop = int32_t(S.t);
    g.srcRight = int32_t(S.r);
    g.srcBottom = int32_t(S.b);
    g.dst = RECT{int32_t(D.l), int32_t(D.t), int32_t(D.r), int32_t(D.b)};
    return true;
  }
  const int64_t dw = size->cx, dh = size->cy;
  g.unscaled = 0;
  // Non-positive sizes, and any mirroring, are refused on the scaled path.
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return false;
  // A scaled source must lie inside the source surface.
  if (S0.l < 0 || S0.t < 0 || S0.r > srcWidth || S0.b > srcHeight) return false;
  Box S = S0;
  Box D{x, y, int64_t(x) + dw, int64_t(y) + dh};
  // The denominators are the destination sizes; the error terms below are kept relative to them.
  g.xDenominator = static_cast<int32_t>(dw);
  g.yDenominator = static_cast<int32_t>(dh);
  // The walks start from an error of -dw - 1 (-dh - 1); each column steps
  // sw / dw source pixels, and one more each time the error, growing by
  // sw % dw, reaches 0 (rows alike). Positions past the clip are stepped to
  // the source pixel and error the walk would have there, so that a clipped
  // blit samples the pixels the whole one does; the error terms stay below 0.
  int64_t xe = -dw - 1, ye = -dh - 1;
  if (C.l > D.l) {
    const int64_t skip = C.l - D.l;
    // A clip that starts at or past the destination's far edge leaves nothing to draw.
    if (skip >= dw) return false;
    // e is the error after skip columns. When it is 0 or more, e / dw + 1 extra source pixels were
    // carried and the error drops back into [-dw, -1]. Example: sw = 5, dw = 3 and skip = 2 give e
    // = -4 + 4 = 0, so S.l += 2 + 1 = 3 and xe = -3, exactly as the column walk reaches after two
    // steps.
    const int64_t e = -dw - 1 + (sw % dw) * skip;
    S.l += (sw / dw) * skip;
    if (e >= 0) {
      xe = e - dw * (e / dw + 1);
      S.l += e / dw + 1;
    } else {
      xe = e;
    }
    D.l = C.l;
  }
  if (C.t > D.t) {
    const int64_t skip = C.t - D.t;
    if (skip >= dh) return false;
    const int64_t e = -dh - 1 + (sh % dh) * skip;
    S.t += (sh / dh) * skip;
    if (e >= 0) {
      ye = e - dh * (e / dh + 1);
      S.t += e / dh + 1;
    } else {
      ye = e;
    }
    D.t = C.t;
  }
  // Right and bottom are trimmed on the destination only. The walk stops there, so the source's
  // far edges can stay as they are.
  if (D.r > C.r) D.r = C.r;
  if (D.b > C.b) D.b = C.b;
  if (S.l >= S.r || S.t >= S.b || D.l >= D.r || D.t >= D.b) return false;
  g.srcLeft = int32_t(S.l);
  g.srcTop = int32_t(S.t);
  g.srcRight = int32_t(S.r);
  g.srcBottom = int32_t(S.b);
  g.dst = RECT{int32_t(D.l), int32_t(D.t), int32_t(D.r), int32_t(D.b)};
  // Whole step and remainder per axis, e.g. sw = 5 and dw = 3 give step 1 and remainder 2.
  g.xStep = static_cast<int32_t>(sw / dw);
  g.xRemainder = static_cast<uint32_t>(sw % dw);
  g.yStep = static_cast<int32_t>(sh / dh);
  g.yRemainder = static_cast<uint32_t>(sh % dh);
  g.xError = static_cast<int32_t>(xe);
  g.yError = static_cast<int32_t>(ye);
  return true;
}

bool GLibSetupBlt(const SurfaceBase& dst, GLibBltGeometry& g, const SurfaceBase& src, int x, int y,
                  const RECT* srcRect, const SIZE* size, const RECT* clip) {
  return GLibSetupBlt(g, dst.Width(), dst.Height(), src.Width(), src.Height(), x, y, srcRect, size, clip);
}

// The IGBg form reports a setup with nothing to draw as E_FAIL.
HRESULT GLibSetupBlt(GLibBg* dst, GLibBltGeometry& g, IGBg* src, int x, int y, const RECT* srcRect,
                     const SIZE* size, const RECT* clip) {
  const SIZE* ds = dst->GetSizeV();
  const SIZE* ss = src->GetSizeV();
  return GLibSetupBlt(g, ds->cx, ds->cy, ss->cx, ss->cy, x, y, srcRect, size, clip) ? S_OK : E_FAIL;
}

bool GLibSetupStretchBlt(const SurfaceBase& dst, GLibBltGeometry& g, const SurfaceBase& src, int x, int y,
                         const RECT* srcRect, const SIZE* size, const RECT* clipIn) {
  const RECT C0 = clipIn ? *clipIn : RECT{0, 0, dst.Width(), dst.Height()};
  const RECT S = srcRect ? *srcRect : RECT{0, 0, src.Width(), src.Height()};
  // A null size draws to the destination's full size.
  const int w = size ? size->cx : dst.Width(), h = size ? size->cy : dst.Height();
  const RECT D{x, y, x + w, y + h};
  const int dw = D.right - D.left, dh = D.bottom - D.top, sw = S.right - S.left, sh = S.bottom - S.top;
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return false;
  // For an equal-size blit only unscaled is set; the other fields of g are left as they were.
  if (dw == sw && dh == sh) {
    g.unscaled = 1;
    return true;
  }
  g.unscaled = 0;
  const RECT C{std::max(0, int(C0.left)), std::max(0, int(C0.top)), std::min(dst.Width(), int(C0.right)),
               std::min(dst.Height(), int(C0.bottom))};
  StretchSetup st{};
  if (!StretchStart(C, D, S, st)) return false;
  // Turns a 16.16 start and step into the error-walk record. lo is the first source pixel and hi
  // one past the last pixel reached. The error is the start's fraction minus 65536, and the
  // remainder is the step's fraction over a denominator of 65536. Example: pos 0x18000, step
  // 0x18000 and n = 2 give lo 1, hi 5, err -32768, rem 0x8000 and whole 1.
  auto axis = [](int pos, int step, int n, int32_t& lo, int32_t& hi, int32_t& err, uint32_t& rem, int32_t& whole,
                 int32_t& den) {
    lo = pos >> 16;
    hi = (pos >> 16) + static_cast<int32_t>((int64_t(n) * step) >> 16) + 1;
    err = step > 0 ? (pos & 0xFFFF) - 65536 : ((-pos) & 0xFFFF) - 65536;
    rem = static_cast<uint32_t>(std::abs(step)) & 0xFFFFu;
    whole = step >> 16;
    den = 65536;
  };
  axis(st.x0, st.xstep, st.width, g.srcLeft, g.srcRight, g.xError, g.xRemainder, g.xStep, g.xDenominator);
  axis(st.y0, st.ystep, st.rows, g.srcTop, g.srcBottom, g.yError, g.yRemainder, g.yStep, g.yDenominator);
  g.dst = RECT{st.startCol, st.startRow, st.startCol + st.width, st.startRow + st.rows};
  return true;
}

// ---- GLibAlphaBlendBlt and GLibAddBlt.

namespace {

// floor(s * ws / 256) + floor(d * wd / 256) per colour byte, saturated; alpha 0.
inline uint32_t WeightedSum(uint32_t s, uint32_t d, uint32_t ws, uint32_t wd) {
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    // Example: a source byte of 200 with ws 128 and a destination byte of 100 with wd 128 give 100
    // + 50 = 150.
    const uint32_t v = ((((s >> (8 * i)) & 0xFF) * ws) >> 8) + ((((d >> (8 * i)) & 0xFF) * wd) >> 8);
    out |= (v > 255 ? 255 : v) << (8 * i);
  }
  return out;
}

// Per-channel form (weights packed B, G, R in the low three bytes).
inline uint32_t WeightedSum3(uint32_t s, uint32_t d, uint32_t ws, uint32_t wd) {
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    // Each colour byte uses its own pair of weights, taken from the same byte position of ws and
    // wd.
    const uint32_t a = (((s >> (8 * i)) & 0xFF) * ((ws >> (8 * i)) & 0xFF)) >> 8;
    const uint32_t b = (((d >> (8 * i)) & 0xFF) * ((wd >> (8 * i)) & 0xFF)) >> 8;
    out |= (a + b > 255 ? 255 : a + b) << (8 * i);
  }
  return out;
}

struct AlphaBlendTables {
  // 0xFFFFFFFF never equals an opacity spread over three bytes, so the first call always builds
  // the tables.
  uint32_t key = 0xFFFFFFFFu;  // no opacity matches
  uint32_t ws[256];
  uint32_t wd[256];
  // Counts the rebuilds; GLibAlphaBlendTableBuilds reports it, showing whether one opacity kept
  // reusing the cache.
  int builds = 0;
};
AlphaBlendTables g_alphaTables;

struct AddTables {
  uint32_t color = 0;
  uint32_t opacity = 0;
  uint32_t ws[256];
  uint32_t wd[256];
  int builds = 0;
};
AddTables g_addTables;

// One cache serves one opacity at a time and is rebuilt whenever the opacity changes. ws[a] is a *
// o / 256 below 255 and o at 255, wd[a] is 255 - ws, and both are copied into the three colour
// bytes. Example: o = 128 and a = 128 give ws 64 and wd 191.
const AlphaBlendTables& AlphaTablesFor(int o) {
  const uint32_t key = uint32_t(o) * 0x010101u;
  if (g_alphaTables.key != key) {
    for (int a = 0; a < 256; ++a) {
      const uint32_t ws = a < 255 ? uint32_t(a * o / 256) : uint32_t(o);
      g_alphaTables.ws[a] = ws * 0x010101u;
      g_alphaTables.wd[a] = (255 - ws) * 0x010101u;
    }
    g_alphaTables.key = key;
    ++g_alphaTables.builds;
  }
  return g_alphaTables;
}

// Per channel, ws = a * o >> 8 and wd = 255 - (a * (255 - c) >> 8), with o and c themselves at a =
// 255. At a = 0 the destination keeps weight 255. Example: c = 128, o = 200 and a = 128 give ws
// 100 and wd 255 - 63 = 192.
const AddTables& AddTablesFor(uint32_t color, uint32_t opacity3) {
  if (g_addTables.color != color || g_addTables.opacity != opacity3) {
    for (int a = 0; a < 256; ++a) {
      uint32_t ws = 0, wd = 0;
      for (int i = 0; i < 3; ++i) {
        const uint32_t c = (color >> (8 * i)) & 0xFF, o = (opacity3 >> (8 * i)) & 0xFF;
        const uint32_t s = a < 255 ? (uint32_t(a) * o) >> 8 : o;
        const uint32_t w = a < 255 ? 255 - ((uint32_t(a) * (255 - c)) >> 8) : c;
        ws |= s << (8 * i);
        wd |= w << (8 * i);
      }
      g_addTables.ws[a] = ws;
      g_addTables.wd[a] = wd;
    }
    g_addTables.color = color;
    g_addTables.opacity = opacity3;
    ++g_addTables.builds;
  }
  return g_addTables;
}

// Fast unscaled rows of the straight-alpha blend (same bytes as WeightedSum).
// With kUnder the pixels beneath come from u and every pixel of d is
// written: d gets what blending s over a copy of u leaves; else u is d.
template <bool kUnder>
void AlphaBlendRowSse2(uint32_t* d, const uint32_t* u, const uint32_t* s, int n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c256 = _mm_set1_epi16(256);
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i a32 = _mm_srli_epi32(sp, 24);
    // 0xFFFF means all four source alphas are 0.
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi32(a32, zero));
    if (mask == 0xFFFF) {  // four transparent pixels
      if constexpr (kUnder) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i)));
      }
      continue;
    }
    // Four opaque pixels are stored as they are, alpha byte included; blended pixels below get
    // alpha 0.
    const __m128i full = _mm_cmpeq_epi32(a32, _mm_set1_epi32(255));
    if (_mm_movemask_epi8(full) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), sp);
      continue;
    }
    const __m128i dp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
    // alpha spread to the four 16-bit lanes of each pixel
    __m128i a16 = _mm_packs_epi32(a32, a32);           // a0 a1 a2 a3 a0 a1 a2 a3
    a16 = _mm_unpacklo_epi16(a16, a16);                 // a0 a0 a1 a1 a2 a2 a3 a3
    const __m128i aLo = _mm_unpacklo_epi32(a16, a16);  // a0 x4, a1 x4
    const __m128i aHi = _mm_unpackhi_epi32(a16, a16);  // a2 x4, a3 x4
    auto half = [&](__m128i s8, __m128i d8, __m128i a) {
      // The destination weight here is 256 - a, not the tables' 255 - ws. Neither product exceeds
      // 65280, so the 16-bit low multiply loses nothing.
      const __m128i sw = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s8, zero), a), 8);
      const __m128i dw = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d8, zero), _mm_sub_epi16(c256, a)), 8);
      return _mm_adds_epu16(sw, dw);
    };
    const __m128i lo = half(sp, dp, aLo);
    // Shifting by eight bytes brings pixels 2 and 3 down to the low half for the same step.
    const __m128i hi = half(_mm_srli_si128(sp, 8), _mm_srli_si128(dp, 8), aHi);
    __m128i mixed = _mm_andnot_si128(alphaMask, _mm_packus_epi16(lo, hi));
    // a = 0 keeps the destination, a = 255 copies the source
    const __m128i keep = _mm_cmpeq_epi32(a32, zero);
    mixed = _mm_or_si128(_mm_and_si128(full, sp), _mm_andnot_si128(full, mixed));
    mixed = _mm_or_si128(_mm_and_si128(keep, dp), _mm_andnot_si128(keep, mixed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), mixed);
  }
  // The last zero to three pixels follow the same rules through WeightedSum.
  for (; i < n; ++i) {
    const uint32_t a = s[i] >> 24;
    if (a == 0) {
      if constexpr (kUnder) d[i] = u[i];
      continue;
    }
    d[i] = a == 255 ? s[i] : WeightedSum(s[i], u[i], a, 256 - a);
  }
}

// With the destination as its own underlay, transparent source pixels leave d untouched.
void AlphaBlendRowOpaqueSse2(uint32_t* d, const uint32_t* s, int n) { AlphaBlendRowSse2<false>(d, d, s, n); }

// The same row eight pixels at a time. Per 16-bit lane: floor(s * a / 256) +
// floor(d * (256 - a) / 256), saturated; a = 255 copies the source pixel and
// a = 0 keeps the destination, as above.
template <bool kUnder>
__attribute__((target("avx2"))) void AlphaBlendRowAvx2(uint32_t* d, const uint32_t* u, const uint32_t* s, int n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i c256 = _mm256_set1_epi16(256);
  const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i all255 = _mm256_set1_epi32(255);
  // Spreads each pixel's alpha (bits 24..31 of its 32-bit lane) over its four 16-bit lanes.
  const __m256i spread = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1, 3, -1, 3, -1, 3,
                                          -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
  // Same lane arithmetic as the SSE2 half, but the input is already widened to 16 bits.
  auto half = [&](__m256i s16, __m256i d16, __m256i a) __attribute__((target("avx2"))) {
    const __m256i sw = _mm256_srli_epi16(_mm256_mullo_epi16(s16, a), 8);
    const __m256i dw = _mm256_srli_epi16(_mm256_mullo_epi16(d16, _mm256_sub_epi16(c256, a)), 8);
    return _mm256_adds_epu16(sw, dw);
  };
  // Eight source pixels over eight beneath.
  auto mix = [&](__m256i sp, __m256i dp, __m256i full, __m256i keep) __attribute__((target("avx2"))) {
    const __m256i sLo = _mm256_unpacklo_epi8(sp, zero), sHi = _mm256_unpackhi_epi8(sp, zero);
    const __m256i dLo = _mm256_unpacklo_epi8(dp, zero), dHi = _mm256_unpackhi_epi8(dp, zero);
    // Pixels 0, 1 (and 4, 5) are in the low unpack, 2, 3 (and 6, 7) in the high one.
    const __m256i aLo = _mm256_shuffle_epi8(sp, spread);
    const __m256i aHi = _mm256_shuffle_epi8(_mm256_srli_si256(sp, 8), spread);
    __m256i mixed = _mm256_andnot_si256(alphaMask, _mm256_packus_epi16(half(sLo, dLo, aLo), half(sHi, dHi, aHi)));
    // Opaque pixels take the source whole and transparent ones the pixel beneath, overriding the
    // mixed value.
    mixed = _mm256_blendv_epi8(mixed, sp, full);
    return _mm256_blendv_epi8(mixed, dp, keep);
  };
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i a32 = _mm256_srli_epi32(sp, 24);
    const __m256i keep = _mm256_cmpeq_epi32(a32, zero);
    // -1 means all 32 mask bits are set, i.e. all eight alphas are 0.
    if (_mm256_movemask_epi8(keep) == -1) {  // eight transparent pixels
      if constexpr (kUnder) {
        const __m256i up = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), up);
      }
      continue;
    }
    const __m256i full = _mm256_cmpeq_epi32(a32, all255);
    if (_mm256_movemask_epi8(full) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), sp);
      continue;
    }
    const __m256i dp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), mix(sp, dp, full, keep));
  }
  if (i < n) {
    // The last one to seven pixels as one step of eight, the lanes past the
    // row neither read nor written (a row cut into many short pieces would
    // otherwise spend its time in a pixel-by-pixel tail).
    const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i sp = _mm256_maskload_epi32(reinterpret_cast<const int*>(s + i), lanes);
    const __m256i dp = _mm256_maskload_epi32(reinterpret_cast<const int*>(u + i), lanes);
    const __m256i a32 = _mm256_srli_epi32(sp, 24);
    const __m256i mixed = mix(sp, dp, _mm256_cmpeq_epi32(a32, all255), _mm256_cmpeq_epi32(a32, zero));
    _mm256_maskstore_epi32(reinterpret_cast<int*>(d + i), lanes, mixed);
  }
}

__attribute__((target("avx2"))) void AlphaBlendRowOpaqueAvx2(uint32_t* d, const uint32_t* s, int n) {
  AlphaBlendRowAvx2<false>(d, d, s, n);
}

// Weighted sums of two pixels in 16-bit lanes: sat(s * ws >> 8 + d * wd >> 8).
inline __m128i WeightedPair(__m128i s16, __m128i d16, __m128i ws, __m128i wd) {
  // Weights are at most 256 and bytes at most 255, so each product fits the unsigned 16-bit lane
  // before the shift.
  return _mm_adds_epu16(_mm_srli_epi16(_mm_mullo_epi16(s16, ws), 8), _mm_srli_epi16(_mm_mullo_epi16(d16, wd), 8));
}

// Rows of the weighted blends with one weight pair for every pixel (colour
// lanes; the alpha byte becomes 0).
void ConstWeightRowSse2(uint32_t* d, const uint32_t* s, int n, uint32_t ws3, uint32_t wd3) {
  const __m128i zero = _mm_setzero_si128();
  // Widening the packed weights gives B, G, R, 0 twice, one set per pixel of the 16-bit half. The
  // alpha weight of 0 is what makes the alpha byte 0.
  const __m128i ws = _mm_unpacklo_epi8(_mm_set1_epi32(int(ws3 & 0x00FFFFFFu)), zero);
  const __m128i wd = _mm_unpacklo_epi8(_mm_set1_epi32(int(wd3 & 0x00FFFFFFu)), zero);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i lo = WeightedPair(_mm_unpacklo_epi8(sp, zero), _mm_unpacklo_epi8(dp, zero), ws, wd);
    const __m128i hi = WeightedPair(_mm_unpackhi_epi8(sp, zero), _mm_unpackhi_epi8(dp, zero), ws, wd);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < n; ++i) d[i] = WeightedSum3(s[i], d[i], ws3, wd3);
}

// Rows whose weights follow each source pixel's alpha a: a = 0 keeps the
// destination; below 255 ws = a * o >> 8 and wd = 255 - (a * k >> 8); at 255
// ws = o and wd = w255 (all per colour lane).
void AlphaWeightRowSse2(uint32_t* d, const uint32_t* s, int n, uint32_t o3, uint32_t k3, uint32_t w3,
                        const uint32_t* wsTable, const uint32_t* wdTable) {
  const __m128i zero = _mm_setzero_si128();
  // 16-bit lanes 0 to 2 and 4 to 6 are colour; lanes 3 and 7 are the two pixels' alpha.
  const __m128i colour = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const __m128i o = _mm_unpacklo_epi8(_mm_set1_epi32(int(o3 & 0x00FFFFFFu)), zero);
  const __m128i k = _mm_unpacklo_epi8(_mm_set1_epi32(int(k3 & 0x00FFFFFFu)), zero);
  const __m128i w255 = _mm_unpacklo_epi8(_mm_set1_epi32(int(w3 & 0x00FFFFFFu)), zero);
  const __m128i c255 = _mm_and_si128(_mm_set1_epi16(255), colour);
  auto pair = [&](__m128i s16, __m128i d16) {
    // Copies each pixel's alpha lane (lane 3 of its group of four) over all four of its lanes.
    __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
    const __m128i full = _mm_cmpeq_epi16(a, _mm_set1_epi16(255));
    const __m128i ws = _mm_srli_epi16(_mm_mullo_epi16(a, o), 8);
    const __m128i wd = _mm_sub_epi16(c255, _mm_srli_epi16(_mm_mullo_epi16(a, k), 8));
    // At a = 255 the weights become o and w255 instead of the formula's values.
    const __m128i wsF = _mm_or_si128(_mm_and_si128(full, o), _mm_andnot_si128(full, ws));
    const __m128i wdF = _mm_or_si128(_mm_and_si128(full, w255), _mm_andnot_si128(full, wd));
    return WeightedPair(s16, d16, _mm_and_si128(wsF, colour), _mm_and_si128(wdF, colour));
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i dp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i keep = _mm_cmpeq_epi32(_mm_srli_epi32(sp, 24), zero);
    // Four transparent pixels leave the destination untouched.
    if (_mm_movemask_epi8(keep) == 0xFFFF) continue;
    const __m128i lo = pair(_mm_unpacklo_epi8(sp, zero), _mm_unpacklo_epi8(dp, zero));
    const __m128i hi = pair(_mm_unpackhi_epi8(sp, zero), _mm_unpackhi_epi8(dp, zero));
    const __m128i mixed = _mm_packus_epi16(lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(_mm_and_si128(keep, dp), _mm_andnot_si128(keep, mixed)));
  }
  for (; i < n; ++i) {
    const uint32_t a = s[i] >> 24;
    // The scalar tail reads the tables. Both callers build them with the same formulas as the
    // vector path: AlphaTablesFor with k3 = o3 and w3 = 255 - o, and AddTablesFor with k3 = 255 -
    // colour and w3 = colour. So the tail and the vector steps write the same bytes.
    if (a != 0) d[i] = WeightedSum3(s[i], d[i], wsTable[a], wdTable[a]);
  }
}

// AVX2 forms of the rows above: eight pixels per step, the same bytes.
__attribute__((target("avx2"))) inline __m256i WeightedPair256(__m256i s16, __m256i d16, __m256i ws, __m256i wd) {
  return _mm256_adds_epu16(_mm256_srli_epi16(_mm256_mullo_epi16(s16, ws), 8),
                           _mm256_srli_epi16(_mm256_mullo_epi16(d16, wd), 8));
}

__attribute__((target("avx2"))) void ConstWeightRowAvx2(uint32_t* d, const uint32_t* s, int n, uint32_t ws3,
                                                        uint32_t wd3) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ws = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(ws3 & 0x00FFFFFFu)), zero);
  const __m256i wd = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(wd3 & 0x00FFFFFFu)), zero);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i dp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i lo = WeightedPair256(_mm256_unpacklo_epi8(sp, zero), _mm256_unpacklo_epi8(dp, zero), ws, wd);
    const __m256i hi = WeightedPair256(_mm256_unpackhi_epi8(sp, zero), _mm256_unpackhi_epi8(dp, zero), ws, wd);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_packus_epi16(lo, hi));
  }
  // Clean upper halves before the SSE2 tail: dirty ones slow every SSE
  // instruction that follows.
  _mm256_zeroupper();
  // The last zero to seven pixels go through the SSE2 row.
  ConstWeightRowSse2(d + i, s + i, n - i, ws3, wd3);
}

__attribute__((target("avx2"))) void AlphaWeightRowAvx2(uint32_t* d, const uint32_t* s, int n, uint32_t o3,
                                                        uint32_t k3, uint32_t w3, const uint32_t* wsTable,
                                                        const uint32_t* wdTable) {
  const __m256i zero = _mm256_setzero_si256();
  // Each 64 bits hold one pixel's four 16-bit lanes; the mask keeps the three colour lanes and
  // clears alpha.
  const __m256i colour = _mm256_set1_epi64x(0x0000FFFFFFFFFFFFll);
  const __m256i o = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(o3 & 0x00FFFFFFu)), zero);
  const __m256i k = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(k3 & 0x00FFFFFFu)), zero);
  const __m256i w255 = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(w3 & 0x00FFFFFFu)), zero);
  const __m256i c255 = _mm256_and_si256(_mm256_set1_epi16(255), colour);
  auto pair = [&](__m256i s16, __m256i d16) __attribute__((target("avx2"))) {
    const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, 0xFF), 0xFF);
    const __m256i full = _mm256_cmpeq_epi16(a, _mm256_set1_epi16(255));
    const __m256i ws = _mm256_srli_epi16(_mm256_mullo_epi16(a, o), 8);
    const __m256i wd = _mm256_sub_epi16(c255, _mm256_srli_epi16(_mm256_mullo_epi16(a, k), 8));
    const __m256i wsF = _mm256_blendv_epi8(ws, o, full);
    const __m256i wdF = _mm256_blendv_epi8(wd, w255, full);
    return WeightedPair256(s16, d16, _mm256_and_si256(wsF, colour), _mm256_and_si256(wdF, colour));
  };
  // A translucent window is mostly one alpha: eight pixels of the alpha the
  // last uniform step had take its weights as they are (a = 0 never gets
  // there: those steps keep the destination).
  __m256i runAlpha = _mm256_set1_epi32(-1);
  __m256i runWs = zero, runWd = zero;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i alpha = _mm256_srli_epi32(sp, 24);
    // All eight alphas equal the remembered run alpha, so the cached weights apply unchanged.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, runAlpha)) == -1) {
      const __m256i dp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
      const __m256i lo = WeightedPair256(_mm256_unpacklo_epi8(sp, zero), _mm256_unpacklo_epi8(dp, zero), runWs, runWd);
      const __m256i hi = WeightedPair256(_mm256_unpackhi_epi8(sp, zero), _mm256_unpackhi_epi8(dp, zero), runWs, runWd);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_packus_epi16(lo, hi));
      continue;
    }
    const __m256i keep = _mm256_cmpeq_epi32(alpha, zero);
    if (_mm256_movemask_epi8(keep) == -1) continue;
    // Index 0 in every lane broadcasts pixel 0's alpha to all eight lanes.
    const __m256i first = _mm256_permutevar8x32_epi32(alpha, zero);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, first)) == -1) {
      // No pixel here is 0 (that is the step above): the weights of one
      // pixel, in both 16-bit halves, serve all eight.
      const __m256i a = _mm256_or_si256(first, _mm256_slli_epi32(first, 16));
      const __m256i full = _mm256_cmpeq_epi16(a, _mm256_set1_epi16(255));
      const __m256i ws = _mm256_srli_epi16(_mm256_mullo_epi16(a, o), 8);
      const __m256i wd = _mm256_sub_epi16(c255, _mm256_srli_epi16(_mm256_mullo_epi16(a, k), 8));
      runWs = _mm256_and_si256(_mm256_blendv_epi8(ws, o, full), colour);
      runWd = _mm256_and_si256(_mm256_blendv_epi8(wd, w255, full), colour);
      runAlpha = alpha;
      // The loop's i += 8 repeats this same step, which now matches runAlpha and takes the reuse
      // path.
      i -= 8;  // again, by the uniform step
      continue;
    }
    const __m256i dp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    const __m256i lo = pair(_mm256_unpacklo_epi8(sp, zero), _mm256_unpacklo_epi8(dp, zero));
    const __m256i hi = pair(_mm256_unpackhi_epi8(sp, zero), _mm256_unpackhi_epi8(dp, zero));
    // Mixed alphas get per-pixel weights, and transparent pixels are restored from dp. runAlpha
    // stays as it was.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_blendv_epi8(_mm256_packus_epi16(lo, hi), dp, keep));
  }
  _mm256_zeroupper();
  AlphaWeightRowSse2(d + i, s + i, n - i, o3, k3, w3, wsTable, wdTable);
}

// The feature flag is read on each call, not cached here.
inline bool HaveAvx2() { return (GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2) != 0; }

// Both weights 255 (the additive blit at full opacity): floor(x * 255 / 256)
// is x - 1 for every byte above 0, so the sum is two saturating byte steps.
void FullWeightRow(uint32_t* d, const uint32_t* s, int n) {
  const __m128i one = _mm_set1_epi8(1);
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sp = _mm_subs_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), one);
    const __m128i dp = _mm_subs_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)), one);
    // Example: 100 plus 200 gives 99 + 199, which saturates at 255. Masking clears the alpha byte,
    // as WeightedSum3 does.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_and_si128(_mm_adds_epu8(sp, dp), colour));
  }
  for (; i < n; ++i) d[i] = WeightedSum3(s[i], d[i], 0xFFFFFFu, 0xFFFFFFu);
}

void ConstWeightRow(uint32_t* d, const uint32_t* s, int n, uint32_t ws3, uint32_t wd3) {
  // The full-weight case is checked before the CPU dispatch, so it takes the byte-step row on any
  // CPU.
  if ((ws3 & 0xFFFFFFu) == 0xFFFFFFu && (wd3 & 0xFFFFFFu) == 0xFFFFFFu) {
    FullWeightRow(d, s, n);
  } else if (HaveAvx2()) {
    ConstWeightRowAvx2(d, s, n, ws3, wd3);
  } else {
    ConstWeightRowSse2(d, s, n, ws3, wd3);
  }
}

void AlphaWeightRow(uint32_t* d, const uint32_t* s, int n, uint32_t o3, uint32_t k3, uint32_t w3,
                    const uint32_t* wsTable, const uint32_t* wdTable) {
  if (HaveAvx2()) {
    AlphaWeightRowAvx2(d, s, n, o3, k3, w3, wsTable, wdTable);
  } else {
    AlphaWeightRowSse2(d, s, n, o3, k3, w3, wsTable, wdTable);
  }
}

}  // namespace

int GLibAlphaBlendTableBuilds() { return g_alphaTables.builds; }
int GLibAddTableBuilds() { return g_addTables.builds; }

// With an XRGB source the rows are copied at opacity 255 and lerped by opacity below it. With an
// ARGB source they are blended by straight alpha at 255, and by table weights below it. Example:
// opacity 128 gives o3 = 0x808080 and w3 = 0x7F7F7F.
template <class SrcPixel>
HRESULT GLibAlphaBlendBlt(Surface<PixelXRGB>& dst, Surface<SrcPixel>& src, int x, int y, int opacity,
                          const RECT* srcRect, const SIZE* size, const RECT* clip) {
  GLibBltGeometry g{};
  // A setup with nothing to draw is not an error here; it returns S_OK.
  if (!GLibSetupBlt(dst, g, src, x, y, srcRect, size, clip)) return S_OK;
  auto walk = [&](auto op) { GLibWalkBltRows(g, dst.Lines(), src.Lines(), op); };
  constexpr bool kSrcAlpha = std::is_same_v<SrcPixel, PixelARGB>;
  if (!kSrcAlpha && opacity >= 255) {
    GLibWalkBltCopy(g, dst.Lines(), src.Lines());
  } else if (!kSrcAlpha) {
    walk([opacity](uint32_t* d, const uint32_t* s, int n) { GLibLerp2Row(d, s, n, opacity); });
  } else if (opacity >= 255) {
    if (HaveAvx2()) {
      walk([](uint32_t* d, const uint32_t* s, int n) { AlphaBlendRowOpaqueAvx2(d, s, n); });
    } else {
      walk([](uint32_t* d, const uint32_t* s, int n) { AlphaBlendRowOpaqueSse2(d, s, n); });
    }
  } else {
    const AlphaBlendTables& t = AlphaTablesFor(opacity);
    const uint32_t o3 = uint32_t(opacity) * 0x010101u;
    walk([&t, o3](uint32_t* d, const uint32_t* s, int n) {
      AlphaWeightRow(d, s, n, o3, o3, 0xFFFFFFu - o3, t.ws, t.wd);
    });
  }
  return S_OK;
}

void GLibAlphaBltRow(uint32_t* d, const uint32_t* s, int n, int opacity, bool dstAlpha, bool srcAlpha) {
  // Only the low byte counts, so 256 behaves as 0 and draws nothing.
  const int o = opacity & 0xFF;
  if (o == 0 || n <= 0) return;
  if (dstAlpha) {
    // BltToArgb's pixel operations.
    if (srcAlpha && o == 255) {
      for (int i = 0; i < n; ++i) GLibBlendPixelOverOpaque(d[i], s[i]);
    } else if (srcAlpha) {
      for (int i = 0; i < n; ++i) GLibBlendPixelOver(d[i], s[i], o);
    } else if (o == 255) {
      for (int i = 0; i < n; ++i) GLibSetPixelOpaque(d[i], s[i]);
    } else {
      for (int i = 0; i < n; ++i) GLibBlendColorOver(d[i], s[i], o);
    }
  } else if (!srcAlpha && o == 255) {
    std::memcpy(d, s, size_t(n) * 4u);
  } else if (!srcAlpha) {
    GLibLerp2Row(d, s, n, o);
  } else if (o == 255) {
    if (HaveAvx2()) {
      AlphaBlendRowOpaqueAvx2(d, s, n);
    } else {
      AlphaBlendRowOpaqueSse2(d, s, n);
    }
  } else if (n < 4) {
    // The rows' scalar tail (all of a row this short) with the table's
    // weights worked out, not the table built for each opacity.
    for (int i = 0; i < n; ++i) {
      const uint32_t a = s[i] >> 24;
      if (a == 0) continue;
      // The weights equal AlphaTablesFor's entries, so short rows write the same bytes as long
      // ones.
      const uint32_t ws = a < 255 ? a * uint32_t(o) / 256 : uint32_t(o);
      d[i] = WeightedSum3(s[i], d[i], ws * 0x010101u, (255 - ws) * 0x010101u);
    }
  } else {
    const AlphaBlendTables& t = AlphaTablesFor(o);
    const uint32_t o3 = uint32_t(o) * 0x010101u;
    AlphaWeightRow(d, s, n, o3, o3, 0xFFFFFFu - o3, t.ws, t.wd);
  }
}

// Every pixel of d is written: from under where the source is transparent, otherwise with the
// blend or the source pixel.
void GLibAlphaBlendRowOver(uint32_t* d, const uint32_t* under, const uint32_t* s, int n) {
  if (n <= 0) return;
  if (HaveAvx2()) {
    AlphaBlendRowAvx2<true>(d, under, s, n);
  } else {
    AlphaBlendRowSse2<true>(d, under, s, n);
  }
}

// The two source pixel types used are instantiated here.
template HRESULT GLibAlphaBlendBlt<PixelARGB>(Surface<PixelXRGB>&, Surface<PixelARGB>&, int, int, int, const RECT*,
                                              const SIZE*, const RECT*);
template HRESULT GLibAlphaBlendBlt<PixelXRGB>(Surface<PixelXRGB>&, Surface<PixelXRGB>&, int, int, int, const RECT*,
                                              const SIZE*, const RECT*);

HRESULT GLibAddBlt(GLibBg* dst, IGBg* src, int x, int y, uint32_t color, uint32_t opacity3, const RECT* srcRect,
                   const SIZE* size, const RECT* clip) {
  // The geometry is written into the destination's own record, so each call overwrites what the
  // last one left there.
  GLibBltGeometry& g = dst->Geometry();
  if (FAILED(GLibSetupBlt(dst, g, src, x, y, srcRect, size, clip))) return S_OK;
  uint32_t* const* dl = dst->GetLines();
  uint32_t* const* sl = src->GetLines();
  // Without source alpha, each channel becomes s * opacity >> 8 + d * colour >> 8, saturated. Full
  // weights on both sides give the plain additive FullWeightRow.
  if (!src->HasAlpha()) {
    GLibWalkBltRows(g, dl, sl, [color, opacity3](uint32_t* d, const uint32_t* s, int n) {
      ConstWeightRow(d, s, n, opacity3, color);
    });
  } else {
    const AddTables& t = AddTablesFor(color, opacity3);
    // The complement of the colour makes the destination weight move from 255 at a = 0 toward the
    // colour's byte at a = 255.
    const uint32_t k3 = 0xFFFFFFu - (color & 0xFFFFFFu);
    GLibWalkBltRows(g, dl, sl, [&t, opacity3, k3, color](uint32_t* d, const uint32_t* s, int n) {
      AlphaWeightRow(d, s, n, opacity3, k3, color, t.ws, t.wd);
    });
  }
  return S_OK;
}
