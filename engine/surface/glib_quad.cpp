// Quad and parallelogram mapping: a scanline walk over at most three bands
// of rows, edges stepped in 13.19 fixed point, nearest source sampling.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_surface_view.h"
#include "engine/surface/kernels/blend_row_kernels.h"
#include "engine/surface/kernels/quad_gather_kernels.h"

namespace {

constexpr int kFrac = 19;

struct SortRecord {
  int k, x, y;
};

constexpr int kNeighbours[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 3, 1}, {1, 2, 0}};

bool Greater(const SortRecord& a, const SortRecord& b) { return a.y != b.y ? a.y > b.y : a.x > b.x; }

struct Edge {
  int64_t x = 0, u = 0, v = 0;
  int64_t dx = 0, du = 0, dv = 0;
};

struct SourceAccess {
  uint32_t* const* lines = nullptr;
  int width = 0, height = 0;
  // Rows pitch pixels apart from lines[0].
  int pitch = 0;
};

// One row of a source blit: the source pixel of each destination pixel,
// stepped from (u, v) by (du, dv); pixels whose source lies outside the
// surface are left alone.
struct SourceRow {
  const SourceAccess& src;
  int64_t u, v, du, dv;

  bool Inside(int i) const {
    const int64_t su = (u + du * i) >> kFrac, sv = (v + dv * i) >> kFrac;
    return su >= 0 && su < src.width && sv >= 0 && sv < src.height;
  }
  // The pixels with a source: one run, as both coordinates move monotonically.
  void Run(int n, int* first, int* end) const {
    int a = 0, b = n;
    while (a < b && !Inside(a)) ++a;
    while (b > a && !Inside(b - 1)) --b;
    *first = a;
    *end = b;
  }
  // The source pixels of count pixels from the row's pixel from, when they
  // are count neighbours along one source row (a row drawn at its own size
  // without a turn); else nullptr.
  const uint32_t* Straight(int from, int count) const {
    if (dv != 0 || count <= 0) return nullptr;
    const int64_t su = u + du * from;
    // (su + du * i) >> kFrac == (su >> kFrac) + i for every i < count: the
    // step's excess over one pixel, added up, stays within the first
    // pixel's fraction (the ends suffice, it grows linearly).
    const int64_t last = (su & ((int64_t(1) << kFrac) - 1)) + (du - (int64_t(1) << kFrac)) * (count - 1);
    if (last < 0 || last >= (int64_t(1) << kFrac)) return nullptr;
    return src.lines[v >> kFrac] + (su >> kFrac);
  }
  void Gather(uint32_t* out, int from, int count) const {
    if (count <= 0) return;
    if (const uint32_t* line = Straight(from, count)) {
      std::memcpy(out, line, size_t(count) * 4u);
      return;
    }
    GLibGatherQuadRow(out, src.lines[0], src.pitch, u + du * from, v + dv * from, du, dv, count);
  }
};

// The pixel operation over every pixel with a source, one by one.
template <class Op>
void EachPixel(uint32_t* out, int n, const SourceRow& r, Op op) {
  int64_t u = r.u, v = r.v;
  for (int i = 0; i < n; ++i, u += r.du, v += r.dv) {
    const int64_t su = u >> kFrac, sv = v >> kFrac;
    if (su >= 0 && su < r.src.width && sv >= 0 && sv < r.src.height) op(out[i], r.src.lines[sv][su]);
  }
}

// The row operation over the run of pixels with a source, the source pixels
// gathered a block at a time: rowOp(destination, source pixels, count).
template <class RowOp>
void EachBlock(uint32_t* out, int n, const SourceRow& r, RowOp rowOp) {
  constexpr int kBlock = 256;
  uint32_t gathered[kBlock];
  int a, b;
  r.Run(n, &a, &b);
  if (const uint32_t* line = r.Straight(a, b - a)) {
    rowOp(out + a, line, b - a);
    return;
  }
  for (int i = a; i < b; i += kBlock) {
    const int count = std::min(kBlock, b - i);
    r.Gather(gathered, i, count);
    rowOp(out + i, gathered, count);
  }
}

// The run of pixels with a source in one pass: rowOp(destination, source
// pixels, count) for a row read straight from one source row, else
// gatherOp(destination, count, u, v) gathering and blending together.
template <class RowOp, class GatherOp>
void EachRun(uint32_t* out, int n, const SourceRow& r, RowOp rowOp, GatherOp gatherOp) {
  int a, b;
  r.Run(n, &a, &b);
  if (a >= b) return;
  if (const uint32_t* line = r.Straight(a, b - a)) {
    rowOp(out + a, line, b - a);
  } else {
    gatherOp(out + a, b - a, r.u + r.du * a, r.v + r.dv * a);
  }
}

// Row walk shared by the blits, the fill and the coverage: op(y, x, n, u, v,
// du, dv) with the source position of the row's first pixel and its step
// (kSource), or op(y, x, n), for every clipped row of the quad.
template <bool kSource, class Op>
void QuadRows(const RECT& clip, const POINT* dp, const POINT* sp, bool span, Op op) {
  SortRecord rec[4];
  for (int k = 0; k < 4; ++k) rec[k] = SortRecord{k, dp[k].x, dp[k].y};
  for (int last = 3; last > 0; --last) {
    int g = 0;
    for (int i = 1; i <= last; ++i) {
      if (Greater(rec[i], rec[g])) g = i;
    }
    std::swap(rec[g], rec[last]);
  }
  const int T = rec[0].k;
  const int a = kNeighbours[T][0], b = kNeighbours[T][1], O = kNeighbours[T][2];
  const int64_t cross = int64_t(dp[a].y - dp[T].y) * (dp[b].x - dp[T].x) -
                        int64_t(dp[b].y - dp[T].y) * (dp[a].x - dp[T].x);
  const int R = cross < 0 ? a : b;
  const int L = cross < 0 ? b : a;
  const int S1 = rec[1].k, S2 = rec[2].k;
  if (S1 == O) return;

  auto load = [&](Edge& e, int upper, int lower) {
    const int64_t h = dp[lower].y - dp[upper].y;
    if (h == 0) return;
    e.dx = ((int64_t(dp[lower].x) - dp[upper].x) << kFrac) / h;
    if (kSource) {
      e.u = int64_t(sp[upper].x) << kFrac;
      e.v = int64_t(sp[upper].y) << kFrac;
      e.du = ((int64_t(sp[lower].x) - sp[upper].x) << kFrac) / h;
      e.dv = ((int64_t(sp[lower].y) - sp[upper].y) << kFrac) / h;
    }
  };

  Edge left, right;
  left.x = int64_t(dp[T].x) << kFrac;
  right.x = (rec[1].y == rec[0].y ? int64_t(dp[R].x) : int64_t(dp[T].x)) << kFrac;
  load(left, T, L);
  load(right, T, R);

  int64_t du = 0, dv = 0;  // kept from row to row
  auto row = [&](int y) {
    left.x += left.dx;
    right.x += right.dx;
    if (kSource) {
      left.u += left.du;
      left.v += left.dv;
      right.u += right.du;
      right.v += right.dv;
    }
    int n = static_cast<int>((right.x >> kFrac) - (left.x >> kFrac));
    if (n <= 0 || y < clip.top || y >= clip.bottom) return;
    int x0 = static_cast<int>(left.x >> kFrac);
    if (kSource && n > 1) {
      // (a << kFrac) / (m << kFrac) truncates as a / m does; most rows fit
      // the quicker 32-bit division.
      const int64_t m = span ? n : n - 1;
      auto quotient = [m](int64_t a) -> int64_t {
        return a >= INT32_MIN && a <= INT32_MAX && m <= INT32_MAX ? int32_t(a) / int32_t(m) : a / m;
      };
      du = static_cast<int32_t>(quotient(right.u - left.u));
      dv = static_cast<int32_t>(quotient(right.v - left.v));
    }
    if (int64_t(x0) + n > clip.right) n = clip.right - x0;
    if (n <= 0) return;
    int64_t u = left.u, v = left.v;
    if (x0 < clip.left) {
      const int skip = std::min(n, clip.left - x0);
      u += du * skip;
      v += dv * skip;
      x0 += skip;
      n -= skip;
    }
    if (n <= 0) return;
    if constexpr (kSource) {
      op(y, x0, n, u, v, du, dv);
    } else {
      op(y, x0, n);
    }
  };

  const int ys[4] = {rec[0].y, rec[1].y, rec[2].y, rec[3].y};
  for (int y = ys[0]; y < ys[1]; ++y) row(y);
  if (S1 == L) {
    load(left, L, O);
  } else {
    load(right, R, O);
  }
  for (int y = ys[1]; y < ys[2]; ++y) row(y);
  if (S2 == O) {
    if (S1 == L) {
      load(left, O, R);
    } else {
      load(right, O, L);
    }
  } else if (S2 == L) {
    load(left, L, O);
  } else {
    load(right, R, O);
  }
  for (int y = ys[2]; y < ys[3]; ++y) row(y);
}

// The same over a surface's rows: op(row, n, ...) from the row's first pixel.
template <bool kSource, class Op>
void QuadWalk(uint32_t* const* dstLines, const RECT& clip, const POINT* dp, const POINT* sp, bool span, Op op) {
  QuadRows<kSource>(clip, dp, sp, span, [&](int y, int x, int n, auto... step) { op(dstLines[y] + x, n, step...); });
}

// Coordinates beyond this range would overflow the 13.19 stepping.
bool InRange(const POINT* p, int n) {
  for (int i = 0; i < n; ++i) {
    if (p[i].x < -4096 || p[i].x > 4095 || p[i].y < -4096 || p[i].y > 4095) return false;
  }
  return true;
}

}  // namespace

HRESULT GLibBg::BltQuad(IGBg* source, const POINT* srcPoints, const POINT* dstPoints, int opacity,
                        const RECT* clip, bool span, int type) {
  const int o = opacity & 0xFF;
  if (o == 0) return S_OK;
  const bool dstAlpha = m_alpha == 1;
  if (!dstAlpha && type != 0 && type != 1 && type != 2) return E_FAIL;
  if (source == nullptr || srcPoints == nullptr || dstPoints == nullptr) return S_OK;
  if (m_bits == nullptr || source->GetBitsConst() == nullptr) return S_OK;
  if (!InRange(srcPoints, 4) || !InRange(dstPoints, 4)) return S_OK;
  RECT c = m_rect;
  if (clip != nullptr && !GLibIntersectRect(&c, clip, &m_rect)) return S_OK;
  const SourceAccess src{source->GetLines(), source->GetSizeV()->cx, source->GetSizeV()->cy, source->GetPitch() / 4};
  const bool srcAlpha = source->HasAlpha();
  uint32_t* const* dl = m_lines.data();
  // Without SSE2, or when a surface draws onto itself (each pixel must read
  // what the ones before it wrote), every pixel goes through its one-pixel
  // operation; otherwise a row's source pixels are gathered and blended a
  // block at a time.
  const bool rows = (GLibCpuFeatures & GLIB_CPU_SSE2) != 0 && source != static_cast<IGBg*>(this);
  auto walk = [&](auto op) {
    QuadWalk<true>(dl, c, dstPoints, srcPoints, span,
                   [&](uint32_t* out, int n, int64_t u, int64_t v, int64_t du, int64_t dv) {
                     const SourceRow r{src, u, v, du, dv};
                     if (rows) {
                       EachBlock(out, n, r, [&op](uint32_t* d, const uint32_t* s, int count) {
                         for (int i = 0; i < count; ++i) op(d[i], s[i]);
                       });
                     } else {
                       EachPixel(out, n, r, op);
                     }
                   });
  };
  // The same with a row kernel in the vector case; with AVX2 a turned row's
  // pixels are gathered and blended in one pass, gatherRow(destination,
  // count, u, v, du, dv).
  const bool avx2 = rows && (GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2) != 0;
  auto walkRows = [&](auto op, auto rowOp, auto gatherRow) {
    if (!rows) {
      walk(op);
      return;
    }
    QuadWalk<true>(dl, c, dstPoints, srcPoints, span,
                   [&](uint32_t* out, int n, int64_t u, int64_t v, int64_t du, int64_t dv) {
                     const SourceRow r{src, u, v, du, dv};
                     if (avx2) {
                       EachRun(out, n, r, rowOp,
                               [&](uint32_t* d, int count, int64_t su, int64_t sv) { gatherRow(d, count, su, sv, du, dv); });
                     } else {
                       EachBlock(out, n, r, rowOp);
                     }
                   });
  };
  const uint32_t* srcBase = src.lines[0];
  const int srcPitch = src.pitch;
  if (dstAlpha) {
    if (srcAlpha && o < 255) {
      walk([o](uint32_t& d, uint32_t s) { GLibBlendPixelOver(d, s, o); });
    } else if (srcAlpha) {
      walk([](uint32_t& d, uint32_t s) { GLibBlendPixelOverOpaque(d, s); });
    } else if (o < 255) {
      walk([o](uint32_t& d, uint32_t s) { GLibBlendColorOver(d, s, o); });
    } else {
      walk([](uint32_t& d, uint32_t s) { GLibSetPixelOpaque(d, s); });
    }
  } else if (type == 1) {
    if (srcAlpha) {
      walk([o](uint32_t& d, uint32_t s) { GLibAddPixel(d, s, o); });
    } else {
      walk([o](uint32_t& d, uint32_t s) { GLibAddColor(d, s, o); });
    }
  } else if (srcAlpha && o == 255) {
    walkRows([](uint32_t& d, uint32_t s) { d = GLibLerp2(d, s, int(s >> 24)); },
             [](uint32_t* d, const uint32_t* s, int n) { GLibLerp2AlphaRow(d, s, n); },
             [&](uint32_t* d, int n, int64_t u, int64_t v, int64_t du, int64_t dv) {
               GLibGatherLerp2AlphaRowAvx2(d, srcBase, srcPitch, u, v, du, dv, n);
             });
  } else if (srcAlpha || o < 255) {
    walkRows(
        [o, srcAlpha](uint32_t& d, uint32_t s) {
          const int w = srcAlpha ? GLibP(int(s >> 24), o) : o;
          uint32_t out = d & 0xFF000000u;
          for (int i = 0; i < 3; ++i) {
            out |= uint32_t(GLibP(w, GLibByteOf(s, i)) + GLibQ(w, GLibByteOf(d, i))) << (8 * i);
          }
          d = out;
        },
        [o, srcAlpha](uint32_t* d, const uint32_t* s, int n) { GLibOverXrgbRow(d, s, n, o, srcAlpha); },
        [&](uint32_t* d, int n, int64_t u, int64_t v, int64_t du, int64_t dv) {
          GLibGatherOverXrgbRowAvx2(d, srcBase, srcPitch, u, v, du, dv, n, o, srcAlpha);
        });
  } else if (rows) {
    // A plain copy. A row that samples what the row above sampled (an
    // enlarged quad without a turn) is a copy of that row.
    struct Last {
      uint32_t* out = nullptr;
      int64_t v = -1, u = 0, du = 0;
      int n = 0, a = 0, b = 0;
    } last;
    QuadWalk<true>(dl, c, dstPoints, srcPoints, span,
                   [&](uint32_t* out, int n, int64_t u, int64_t v, int64_t du, int64_t dv) {
                     const SourceRow r{src, u, v, du, dv};
                     if (dv == 0 && last.out != nullptr && (v >> kFrac) == (last.v >> kFrac) &&
                         u == last.u && du == last.du && n == last.n && out - last.out == m_size.cx) {
                       std::memcpy(out + last.a, last.out + last.a, size_t(last.b - last.a) * 4u);
                       last.out = out;
                       return;
                     }
                     int a, b;
                     r.Run(n, &a, &b);
                     r.Gather(out + a, a, b - a);
                     last = dv == 0 ? Last{out, v, u, du, n, a, b} : Last{};
                   });
  } else {
    walk([](uint32_t& d, uint32_t s) { d = s; });
  }
  return S_OK;
}

void GLibQuadCoverage(const SIZE& sourceSize, const POINT* srcPoints, const POINT* dstPoints, const RECT& clip,
                      bool span, const std::function<void(int, int, int)>& run) {
  if (srcPoints == nullptr || dstPoints == nullptr || !InRange(srcPoints, 4) || !InRange(dstPoints, 4)) return;
  const SourceAccess src{nullptr, sourceSize.cx, sourceSize.cy, 0};
  QuadRows<true>(clip, dstPoints, srcPoints, span,
                 [&](int y, int x, int n, int64_t u, int64_t v, int64_t du, int64_t dv) {
                   int a, b;
                   SourceRow{src, u, v, du, dv}.Run(n, &a, &b);
                   if (a < b) run(y, x + a, x + b);
                 });
}

HRESULT GLibBg::BltParallelogram(IGBg* source, const RECT* srcRect, const POINT* dstPoints, int opacity,
                                 const RECT* clip, int type) {
  if (source == nullptr || dstPoints == nullptr) return S_OK;
  const SIZE* ss = source->GetSizeV();
  const RECT r = srcRect ? *srcRect : RECT{0, 0, ss->cx, ss->cy};
  const POINT sp[4] = {{r.left, r.top}, {r.right, r.top}, {r.left, r.bottom}, {r.right, r.bottom}};
  const POINT dp[4] = {dstPoints[0], dstPoints[1], dstPoints[2],
                       {dstPoints[1].x + dstPoints[2].x - dstPoints[0].x, dstPoints[1].y + dstPoints[2].y - dstPoints[0].y}};
  return BltQuad(source, sp, dp, opacity, clip, false, type);
}

HRESULT GLibBg::FillQuad(const POINT* points, uint32_t color, int opacity, const RECT* clip, int type) {
  const int o = opacity & 0xFF;
  if (o == 0) return S_OK;
  const bool dstAlpha = m_alpha == 1;
  if (!dstAlpha && type != 0 && type != 1 && type != 2) return E_FAIL;
  if (points == nullptr || m_bits == nullptr || !InRange(points, 4)) return S_OK;
  RECT c = m_rect;
  if (clip != nullptr && !GLibIntersectRect(&c, clip, &m_rect)) return S_OK;
  const uint32_t col = color & 0x00FFFFFFu;
  uint32_t* const* dl = m_lines.data();
  auto walk = [&](auto op) { QuadWalk<false>(dl, c, points, nullptr, false, [&op](uint32_t* out, int n) {
      for (int i = 0; i < n; ++i) op(out[i], 0u);
    }); };
  if (dstAlpha) {
    walk([col, o](uint32_t& d, uint32_t) { GLibBlendColorOver(d, col, o); });
  } else if (type == 1 && o == 255) {
    walk([col](uint32_t& d, uint32_t) {
      d = (GLibSaturatingAdd(d & 0x00FFFFFFu, col) & 0x00FFFFFFu) | (d & 0xFF000000u);
    });
  } else if (type == 1) {
    walk([col, o](uint32_t& d, uint32_t) { GLibAddColor(d, col, o); });
  } else {
    walk([col, o](uint32_t& d, uint32_t) {
      uint32_t out = d & 0xFF000000u;
      for (int i = 0; i < 3; ++i) out |= uint32_t(GLibP(o, GLibByteOf(col, i)) + GLibQ(o, GLibByteOf(d, i))) << (8 * i);
      d = out;
    });
  }
  return S_OK;
}
