// Quad and parallelogram mapping: a scanline walk over at most three bands
// of rows, edges stepped in 13.19 fixed point, nearest source sampling.
#include <algorithm>
#include <cstdint>

#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_surface_view.h"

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
};

// Row walk shared by the blits (kSource) and the fill.
template <bool kSource, class Op>
void QuadWalk(uint32_t* const* dstLines, const RECT& clip, const POINT* dp, const POINT* sp, const SourceAccess& src,
              bool span, Op op) {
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
      const int64_t D = int64_t(span ? n : n - 1) << kFrac;
      du = static_cast<int32_t>(((right.u - left.u) << kFrac) / D);
      dv = static_cast<int32_t>(((right.v - left.v) << kFrac) / D);
    }
    if (int64_t(x0) + n > clip.right) n = clip.right - x0;
    if (n <= 0) return;
    int64_t u = left.u, v = left.v;
    while (x0 < clip.left && n > 0) {
      u += du;
      v += dv;
      ++x0;
      --n;
    }
    uint32_t* out = dstLines[y];
    for (; n > 0; --n, ++x0, u += du, v += dv) {
      if constexpr (kSource) {
        const int64_t su = u >> kFrac, sv = v >> kFrac;
        if (su >= 0 && su < src.width && sv >= 0 && sv < src.height) op(out[x0], src.lines[sv][su]);
      } else {
        op(out[x0], 0u);
      }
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
  const SourceAccess src{source->GetLines(), source->GetSizeV()->cx, source->GetSizeV()->cy};
  const bool srcAlpha = source->HasAlpha();
  uint32_t* const* dl = m_lines.data();
  auto walk = [&](auto op) { QuadWalk<true>(dl, c, dstPoints, srcPoints, src, span, op); };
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
    walk([](uint32_t& d, uint32_t s) { d = GLibLerp2(d, s, int(s >> 24)); });
  } else if (srcAlpha || o < 255) {
    walk([o, srcAlpha](uint32_t& d, uint32_t s) {
      const int w = srcAlpha ? GLibP(int(s >> 24), o) : o;
      uint32_t out = d & 0xFF000000u;
      for (int i = 0; i < 3; ++i) {
        out |= uint32_t(GLibP(w, GLibByteOf(s, i)) + GLibQ(w, GLibByteOf(d, i))) << (8 * i);
      }
      d = out;
    });
  } else {
    walk([](uint32_t& d, uint32_t s) { d = s; });
  }
  return S_OK;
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
  auto walk = [&](auto op) { QuadWalk<false>(dl, c, points, nullptr, SourceAccess{}, false, op); };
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
