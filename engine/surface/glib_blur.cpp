// Box blur driver: column sums move down one row per area row, the running
// sum one column per pixel; results wait in a small ring of rows until no
// later window reads the rows they replace.
#include "engine/surface/glib_blur.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

template <class T>
using ColumnKernel = void (*)(T* sums, const uint32_t* enter, const uint32_t* leave, int count);
template <class T>
using RowKernel = void (*)(uint32_t* out, T* running, const T* enter, const T* leave, int n, int count);

inline uint32_t* Row(const GLibSurfaceDesc& d, int y) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(d.bits) + static_cast<ptrdiff_t>(y) * d.pitch);
}

template <class T, bool kSmall, bool kPremul>
class BlurRun {
 public:
  BlurRun(const GLibSurfaceDesc& d, int ax0, int ay0, int ax1, int ay1, int wl, int wt, int wr, int wb,
          ColumnKernel<T> columns, RowKernel<T> row)
      : m_d(d), m_ax0(ax0), m_ay0(ay0), m_ax1(ax1), m_ay1(ay1), m_wl(wl), m_wt(wt), m_wr(wr), m_wb(wb),
        m_columnKernel(columns), m_rowKernel(row) {}

  void Run() {
    const int W = m_d.width, H = m_d.height;
    // A zero column after the sums lets the row kernel slide past the last
    // column its pixels need.
    m_c0 = std::max(0, m_ax0 + m_wl);
    const int c1 = std::min(W - 1, m_ax1 - 1 + m_wr);
    m_nc = std::max(0, c1 - m_c0 + 1);
    m_sums.assign(static_cast<size_t>(m_nc) * 4 + 8, 0);

    int vcount = 0;
    for (int r = std::max(0, m_ay0 + m_wt); r <= std::min(H - 1, m_ay0 + m_wb); ++r) {
      AddRow(r, +1);
      ++vcount;
    }

    const int K = std::max(-m_wt, 0) + 1;
    const int aw = m_ax1 - m_ax0;
    std::vector<uint32_t> ring(static_cast<size_t>(K) * aw);

    for (int y = m_ay0; y < m_ay1; ++y) {
      const int idx = y - m_ay0;
      uint32_t* slot = ring.data() + static_cast<size_t>(idx % K) * aw;
      if (idx >= K) std::memcpy(Row(m_d, y - K) + m_ax0, slot, sizeof(uint32_t) * aw);
      OutputRow(slot, vcount);
      if (y + 1 < m_ay1) {
        const int enter = y + m_wb + 1, leave = y + m_wt;
        const bool in = enter >= 0 && enter < H, out = leave >= 0 && leave < H;
        if (in && out) {
          if (m_nc > 0) m_columnKernel(m_sums.data(), Row(m_d, enter) + m_c0, Row(m_d, leave) + m_c0, m_nc);
        } else if (in) {
          AddRow(enter, +1);
          ++vcount;
        } else if (out) {
          AddRow(leave, -1);
          --vcount;
        }
      }
    }
    for (int y = std::max(m_ay0, m_ay1 - K); y < m_ay1; ++y) {
      std::memcpy(Row(m_d, y) + m_ax0, ring.data() + static_cast<size_t>((y - m_ay0) % K) * aw,
                  sizeof(uint32_t) * aw);
    }
  }

 private:
  // A row enters or leaves alone: the column kernel against a row of zeros.
  void AddRow(int r, int sign) {
    if (m_nc <= 0) return;
    if (m_zeroRow.empty()) m_zeroRow.assign(static_cast<size_t>(m_nc), 0u);
    const uint32_t* p = Row(m_d, r) + m_c0;
    if (sign > 0) {
      m_columnKernel(m_sums.data(), p, m_zeroRow.data(), m_nc);
    } else {
      m_columnKernel(m_sums.data(), m_zeroRow.data(), p, m_nc);
    }
  }

  const T* Column(int x) const { return m_sums.data() + 4 * static_cast<size_t>(x - m_c0); }

  // The exact average of the variant; divisions go through cached
  // reciprocals (ceil(2^64 / n) is exact for 32-bit sums).
  uint32_t Average(const T* running, int cols, int vcount) {
    const int n = cols * vcount;
    uint32_t avg[4];
    const uint32_t h = static_cast<uint32_t>(n) / 2;
    if (n <= 0) {
      avg[0] = avg[1] = avg[2] = avg[3] = 0;
    } else if (kSmall) {
      const uint32_t r = 65536u / static_cast<uint32_t>(n);
      for (int c = 0; c < 4; ++c) avg[c] = ((running[c] + h) * r) >> 16;
    } else if (n == 1) {
      for (int c = 0; c < 4; ++c) avg[c] = running[c];
    } else {
      const uint64_t magic = Magic(cols, vcount);
      for (int c = 0; c < 4; ++c) {
        const uint64_t a = uint64_t(running[c]) + h;
        avg[c] = static_cast<uint32_t>((static_cast<unsigned __int128>(a) * magic) >> 64);
      }
    }
    return GLibBlurPack<kPremul>(avg);
  }

  // ceil(2^64 / n) for n = cols * vcount >= 2, remembered per column count
  // while the row count stays.
  uint64_t Magic(int cols, int vcount) {
    if (vcount != m_magicRows) {
      m_magicRows = vcount;
      m_magics.assign(static_cast<size_t>(m_wr - m_wl + 2), 0);
    }
    uint64_t& m = m_magics[static_cast<size_t>(cols)];
    if (m == 0) m = UINT64_MAX / (uint64_t(cols) * uint64_t(vcount)) + 1;
    return m;
  }

  // Window columns of pixel x, cut to the surface.
  int Cols(int x) const { return std::max(0, std::min(m_d.width - 1, x + m_wr) - std::max(0, x + m_wl) + 1); }

  // The driver's own pixel: average, then slide by whatever columns exist.
  void DriverPixel(uint32_t* out, T* running, int x, int vcount) {
    *out = Average(running, Cols(x), vcount);
    const int enter = x + m_wr + 1, leave = x + m_wl;
    if (enter >= 0 && enter < m_d.width && enter >= m_c0 && enter - m_c0 < m_nc) {
      for (int c = 0; c < 4; ++c) running[c] = static_cast<T>(running[c] + Column(enter)[c]);
    }
    if (leave >= 0 && leave < m_d.width && leave >= m_c0 && leave - m_c0 < m_nc) {
      for (int c = 0; c < 4; ++c) running[c] = static_cast<T>(running[c] - Column(leave)[c]);
    }
  }

  void OutputRow(uint32_t* out, int vcount) {
    alignas(16) T running[4] = {0, 0, 0, 0};
    for (int x = std::max(0, m_ax0 + m_wl); x <= std::min(m_d.width - 1, m_ax0 + m_wr); ++x) {
      for (int c = 0; c < 4; ++c) running[c] = static_cast<T>(running[c] + Column(x)[c]);
    }
    // Pixels whose horizontal window lies inside the surface go to the kernel;
    // the last of them slides into the zero column kept after the sums.
    const int xs = std::min(m_ax1, std::max(m_ax0, -m_wl));
    const int xe = std::max(xs, std::min(m_ax1, m_d.width - m_wr));
    int x = m_ax0;
    for (; x < xs; ++x) DriverPixel(out + (x - m_ax0), running, x, vcount);
    if (xe > xs) {
      m_rowKernel(out + (xs - m_ax0), running, Column(xs + m_wr + 1), Column(xs + m_wl),
                  (m_wr - m_wl + 1) * vcount, xe - xs);
      x = xe;
    }
    for (; x < m_ax1; ++x) DriverPixel(out + (x - m_ax0), running, x, vcount);
  }

  const GLibSurfaceDesc& m_d;
  const int m_ax0, m_ay0, m_ax1, m_ay1;
  const int m_wl, m_wt, m_wr, m_wb;
  ColumnKernel<T> m_columnKernel;
  RowKernel<T> m_rowKernel;
  int m_c0 = 0;
  int m_nc = 0;
  std::vector<T> m_sums;
  std::vector<uint32_t> m_zeroRow;
  std::vector<uint64_t> m_magics;
  int m_magicRows = -1;
};

}  // namespace

bool GLibBoxBlur(const GLibSurfaceDesc& desc, const RECT& area, const RECT& window, bool alpha) {
  if (desc.bits == nullptr) return false;
  const int ax0 = std::max(0, area.left), ay0 = std::max(0, area.top);
  const int ax1 = std::min(desc.width, area.right), ay1 = std::min(desc.height, area.bottom);
  if (ax0 >= ax1 || ay0 >= ay1) return false;

  int64_t wl = window.left, wr = window.right, wt = window.top, wb = window.bottom;
  if (wl > wr) std::swap(wl, wr);
  if (wt > wb) std::swap(wt, wb);
  if (wl == 0 && wr == 0 && wt == 0 && wb == 0) return false;
  const int64_t a = (wr - wl + 1) * (wb - wt + 1);
  if (a >= (int64_t(1) << 24)) return true;
  // Every extent is now below 2^24, so the int arithmetic below cannot overflow.

  const GLibPixelKernels& k = GLibKernelTable;
  const int l = int(wl), t = int(wt), r = int(wr), b = int(wb);
  if (a < 256) {
    if (alpha) {
      BlurRun<uint16_t, true, true>(desc, ax0, ay0, ax1, ay1, l, t, r, b, k.BlurColumns16Premul,
                                    k.BlurRowSmallPremul)
          .Run();
    } else {
      BlurRun<uint16_t, true, false>(desc, ax0, ay0, ax1, ay1, l, t, r, b, k.BlurColumns16, k.BlurRowSmall).Run();
    }
  } else if (alpha) {
    BlurRun<uint32_t, false, true>(desc, ax0, ay0, ax1, ay1, l, t, r, b, k.BlurColumns32Premul,
                                   k.BlurRowBigPremul)
        .Run();
  } else {
    BlurRun<uint32_t, false, false>(desc, ax0, ay0, ax1, ay1, l, t, r, b, k.BlurColumns32, k.BlurRowBig).Run();
  }
  return true;
}
