#include "engine/director/fades/sf_block_fade.h"

#include <algorithm>
#include <cmath>

#include "engine/surface/glib_alpha_blt_row.h"
#include "platform/random.h"

namespace {

constexpr double kPi = 3.141592;

int32_t DirectionOf(const char* dir) {
  if (dir == nullptr) return SfBlockFade::kNone;
  static const struct {
    const char* word;
    int32_t direction;
  } kWords[] = {{"up", SfBlockFade::kUp},
                {"down", SfBlockFade::kDown},
                {"left", SfBlockFade::kLeft},
                {"right", SfBlockFade::kRight}};
  for (const auto& w : kWords) {
    if (SfSameWord(dir, w.word)) return w.direction;
  }
  return SfBlockFade::kNone;
}

}  // namespace

namespace {

constexpr size_t kAhead = 2;

// The drift angle is one of a thousand: its sine and cosine, taken once.
struct DriftWay {
  double sin, cos;
};

const DriftWay* DriftWays() {
  static const std::vector<DriftWay> ways = [] {
    std::vector<DriftWay> w(1000);
    for (int i = 0; i < 1000; ++i) {
      const float angle = float(double(i) / 1000.0 * 6.283184);
      w[size_t(i)] = DriftWay{std::sin(double(angle)), std::cos(double(angle))};
    }
    return w;
  }();
  return ways.data();
}
// Blocks narrower than this are drawn row by row without a blit each: the
// blit's set-up costs more than their pixels.
constexpr int kDirectBelow = 8;

}  // namespace

// The rows a block reads from the old picture and the target rows it lands
// on, asked of memory a few blocks ahead: block by block, its 22 rows each
// a few bytes from another page, the walk waits on memory more than it
// blends.
void SfBlockFade::Fetch(const Block& b, const uint32_t* const* srcLines, const RECT& whole, uint32_t* const* dstLines,
                        const RECT& clip) const {
  if (b.opacity == 0) return;
  const int sx0 = std::max<int>(b.x0, whole.left), sx1 = std::min<int>(b.x0 + m_width, whole.right);
  const int sy0 = std::max<int>(b.y0 - 1, whole.top), sy1 = std::min<int>(b.y0 + m_height, whole.bottom);
  if (sx0 < sx1) {
    for (int y = sy0; y < sy1; ++y) {
      for (int x = sx0; x < sx1 + 15; x += 16) __builtin_prefetch(srcLines[y] + std::min(x, sx1 - 1));
    }
  }
  int dx0 = b.dst[0].x, dx1 = b.dst[0].x + m_width, dy0 = b.dst[0].y, dy1 = b.dst[0].y + m_height;
  if (m_spin) {
    dx0 = dx1 = b.dst[0].x;
    dy0 = dy1 = b.dst[0].y;
    for (const POINT& p : b.dst) {
      dx0 = std::min<int>(dx0, p.x), dx1 = std::max<int>(dx1, p.x);
      dy0 = std::min<int>(dy0, p.y), dy1 = std::max<int>(dy1, p.y);
    }
  }
  dx0 = std::max<int>(dx0, clip.left), dx1 = std::min<int>(dx1, clip.right);
  dy0 = std::max<int>(dy0, clip.top), dy1 = std::min<int>(dy1, clip.bottom);
  if (dx0 >= dx1) return;
  for (int y = dy0; y < dy1; ++y) {
    for (int x = dx0; x < dx1 + 15; x += 16) __builtin_prefetch(dstLines[y] + std::min(x, dx1 - 1), 1);
  }
}

// Block sizes of 1 pixel (or the grid would have no end) to 16384 (one
// picture side), travel and drift within 16384 pixels either way, a time
// share of 0..1 (NaN as 0): block corners, offsets and drift * 100 then fit
// in 32 bits.
constexpr int kMaxBlockPixels = 16384;

SfBlockFade::SfBlockFade(int size, int move, int drift, float timeRatio, bool spin, const char* dir)
    : m_width(std::clamp(size, 1, kMaxBlockPixels)),
      m_height(std::clamp(size, 1, kMaxBlockPixels)),
      m_move(std::clamp(move, -kMaxBlockPixels, kMaxBlockPixels)),
      m_drift(std::clamp(drift, -kMaxBlockPixels, kMaxBlockPixels)),
      m_spin(spin),
      m_ratio(std::isnan(timeRatio) ? 0.0f : std::clamp(timeRatio, 0.0f, 1.0f)),
      m_direction(DirectionOf(dir)) {}

namespace {

// The records' memory of the last block fade that ended on this thread, up
// to a few megabytes, for the next one: a screen of one-pixel blocks would
// otherwise take fresh pages each time.
constexpr size_t kSpareBytes = size_t(8) << 20;

std::vector<SfBlockFade::Block>& SpareBlocks() {
  thread_local std::vector<SfBlockFade::Block> spare;
  return spare;
}

}  // namespace

SfBlockFade::~SfBlockFade() {
  std::vector<Block>& spare = SpareBlocks();
  if (m_blocks.capacity() > spare.capacity() && m_blocks.capacity() * sizeof(Block) <= kSpareBytes) {
    m_blocks.clear();
    spare.swap(m_blocks);
  }
}

void SfBlockFade::SetImage(int32_t ms, IGBg* oldPicture) {
  SfFaderBase::SetImage(ms, oldPicture);
  if (!SfHasPixels(oldPicture)) return;
  const SIZE s = *oldPicture->GetSizeV();
  const size_t blocks = size_t((s.cx + m_width - 1) / m_width) * size_t((s.cy + m_height - 1) / m_height);
  m_blocks.clear();
  if (m_blocks.capacity() >= blocks) return;
  std::vector<Block>& spare = SpareBlocks();
  if (spare.capacity() >= blocks) {
    m_blocks.swap(spare);
    return;
  }
  // Made and dropped: the capacity stays, its pages written.
  m_blocks.resize(blocks);
  m_blocks.clear();
}

void SfBlockFade::Prepare(int32_t ms, IGBg* oldPicture, IGBg*) {
  m_blocks.clear();
  if (!SfHasPixels(m_old.Get()) && SfHasPixels(oldPicture)) m_old = ref_ptr<IGBg>(oldPicture);
  if (!SfHasPixels(m_old.Get())) return;
  const SIZE s = *m_old->GetSizeV();
  // 0 .. one hour: the block time * 100 and the starts stay in 32 bits.
  ms = std::clamp<int32_t>(ms, 0, 3600000);
  m_duration = int32_t(m_ratio * float(ms));
  m_columns = (s.cx + m_width - 1) / m_width;
  m_rows = (s.cy + m_height - 1) / m_height;
  const uint32_t rest = uint32_t(std::max(ms - m_duration, 0));
  const uint32_t early = uint32_t(m_duration / 20);
  m_blocks.reserve(size_t(m_columns) * size_t(m_rows));
  for (int i = 0; i < m_rows; ++i) {
    for (int j = 0; j < m_columns; ++j) {
      Block b{};
      b.x0 = j * m_width;
      b.y0 = i * m_height;
      int32_t t = 0;
      switch (m_direction) {
        case kUp:
          t = int32_t(rest / uint32_t(m_rows) * uint32_t(m_rows - i - 1));
          break;
        case kDown:
          t = int32_t(uint32_t(i) * (rest / uint32_t(m_rows)));
          break;
        case kLeft:
          t = int32_t(rest / uint32_t(m_columns) * uint32_t(m_columns - j - 1));
          break;
        case kRight:
          t = int32_t(uint32_t(j) * (rest / uint32_t(m_columns)));
          break;
        default:
          break;
      }
      // The draws keep their order whatever is used of them; a block time
      // under 20 ms leaves no room for an early start.
      const int32_t r0 = platform::Random();
      b.start = t - (early != 0 ? int32_t(uint32_t(r0) % early) : 0);
      b.duration = m_duration * 100 / (platform::Random() % 20 + 100);
      const DriftWay& way = DriftWays()[platform::Random() % 1000];
      b.drift = m_drift * 100 / (platform::Random() % 20 + 100);
      b.driftSin = way.sin;
      b.driftCos = way.cos;
      b.spinAngle = float(double(platform::Random() % 100) / 100.0 * kPi * 2);
      b.dst[0] = POINT{b.x0, b.y0};
      b.opacity = 255;
      m_blocks.push_back(b);
    }
  }
}

void SfBlockFade::Step(int32_t, int32_t elapsed, IGBg*) {
  int32_t dx = 0, dy = 0;
  switch (m_direction) {
    case kUp:
      dy = -m_move;
      break;
    case kDown:
      dy = m_move;
      break;
    case kLeft:
      dx = -m_move;
      break;
    case kRight:
      dx = m_move;
      break;
    default:
      break;
  }
  for (Block& b : m_blocks) {
    const int32_t e = elapsed - b.start;
    const int32_t d = b.duration;
    const bool before = e < 0, after = e >= d;
    const int32_t u = std::clamp(e, 0, std::max(d, 0));
    // Quadratic ease-out; only used strictly inside the block's time.
    double q = 0;
    if (!before && !after) {
      const double r = double(u - d) / double(d);
      q = 1.0 - r * r;
    }
    double driftNow = 0;
    if (b.drift != 0 && !before) driftNow = after ? double(b.drift) : double(b.drift) * q;
    // No drift (a block before its start) needs no sine: the product is 0.
    int32_t offx = driftNow != 0 ? int32_t(b.driftSin * driftNow) : 0;
    int32_t offy = driftNow != 0 ? int32_t(b.driftCos * driftNow) : 0;
    auto travel = [&](int32_t v) -> int32_t {
      if (v == 0 || before) return 0;
      return after ? v : int32_t(double(v) * q);
    };
    offx += travel(dx);
    offy += travel(dy);
    if (m_spin && m_width == 1) {
      // Every corner of a one-pixel block is its centre, whatever the turn.
      const POINT centre{b.x0 + offx, b.y0 + offy};
      for (POINT& p : b.dst) p = centre;
    } else if (m_spin) {
      double phi = 0;
      if (b.spinAngle != 0 && !before) phi = after ? double(b.spinAngle) : double(b.spinAngle) * u / d;
      const double c = phi != 0 ? std::cos(phi) : 1.0, s = phi != 0 ? std::sin(phi) : 0.0;
      const int32_t cx = m_width / 2 + b.x0, cy = m_height / 2 + b.y0;
      const int32_t hw = m_width / 2, hh = m_height / 2;
      const int32_t ox[4] = {-hw, hw, -hw, hw};
      const int32_t oy[4] = {-hh, -hh, hh, hh};
      for (int k = 0; k < 4; ++k) {
        b.dst[k].x = int32_t(cx + c * ox[k] - s * oy[k] + offx);
        b.dst[k].y = int32_t(s * ox[k] + c * oy[k] + cy + offy);
      }
    } else {
      b.dst[0] = POINT{b.x0 + offx, b.y0 + offy};
    }
    if (after) {
      b.opacity = 0;
    } else if (before) {
      b.opacity = 255;
    } else {
      b.opacity = uint8_t(255 * std::cos(kPi / 2 * double(u) / double(d)));
    }
  }
}

bool SfBlockFade::DrawUnturned(IGBg* target, IGBg* old, const RECT& clip) {
  auto* to = dynamic_cast<GLibBg*>(target);
  auto* from = dynamic_cast<GLibBg*>(old);
  if (to == nullptr || from == nullptr || to == from || to->GetBits() == nullptr) return false;
  const bool dstAlpha = to->HasAlpha(), srcAlpha = from->HasAlpha();
  RECT c;
  if (!GLibIntersectRect(&c, &clip, to->GetRect())) return true;
  const RECT whole = *from->GetRect();
  const uint32_t* const* srcLines = from->GetLinesConst();
  uint32_t* const* dstLines = to->GetLines();
  for (const Block& b : m_blocks) {
    if (b.opacity == 0) continue;
    // The cell within the old picture, then where it lands within the clip,
    // cut as the blit cuts them.
    const int64_t cl = std::max<int64_t>(b.x0, whole.left), ct = std::max<int64_t>(b.y0, whole.top);
    const int64_t cr = std::min<int64_t>(int64_t(b.x0) + m_width, whole.right);
    const int64_t cb = std::min<int64_t>(int64_t(b.y0) + m_height, whole.bottom);
    if (cl >= cr || ct >= cb) continue;
    const int64_t x = b.dst[0].x, y = b.dst[0].y;
    const int64_t x0 = std::max<int64_t>(x, c.left), y0 = std::max<int64_t>(y, c.top);
    const int64_t x1 = std::min<int64_t>(x + (cr - cl), c.right), y1 = std::min<int64_t>(y + (cb - ct), c.bottom);
    if (x0 >= x1 || y0 >= y1) continue;
    const int n = int(x1 - x0);
    const int64_t sx = cl + (x0 - x), sy = ct - y;
    for (int64_t row = y0; row < y1; ++row) {
      GLibAlphaBltRow(dstLines[row] + x0, srcLines[sy + row] + sx, n, b.opacity, dstAlpha, srcAlpha);
    }
  }
  return true;
}

void SfBlockFade::Draw(IGBg* target, const RECT* clip, IGBg* newPicture) {
  RECT r;
  if (target == nullptr || !SfClip(&r, clip, target)) return;
  if (newPicture != nullptr) target->Blt(newPicture, 0, 0, 255, nullptr, nullptr, &r, GLIB_BLT_ALPHA);
  IGBg* old = m_old.Get();
  if (!SfHasPixels(old)) return;
  if (!m_spin && m_width < kDirectBelow && DrawUnturned(target, old, r)) return;
  const RECT whole = *old->GetRect();
  const uint32_t* const* srcLines = old->GetLinesConst();
  uint32_t* const* dstLines = target->GetLines();
  const size_t count = m_blocks.size();
  // Small blocks lie a few pixels from the one before: nothing to ask ahead.
  const bool fetch = m_width >= kDirectBelow;
  for (size_t k = 0; k < count; ++k) {
    if (fetch && k + kAhead < count) Fetch(m_blocks[k + kAhead], srcLines, whole, dstLines, r);
    const Block& b = m_blocks[k];
    if (b.opacity == 0) continue;
    if (m_spin) {
      // The quad draws the rows from its top corner's to above its bottom
      // corner's, within the clip: none for corners on one row (every corner
      // of a one-pixel block is its centre) or beyond the clip's band, none
      // for corners on one column.
      const POINT* d = b.dst;
      const int32_t top = std::min(std::min(d[0].y, d[1].y), std::min(d[2].y, d[3].y));
      const int32_t bottom = std::max(std::max(d[0].y, d[1].y), std::max(d[2].y, d[3].y));
      if (top == bottom || bottom <= r.top || top >= r.bottom ||
          (d[0].x == d[1].x && d[0].x == d[2].x && d[0].x == d[3].x)) {
        continue;
      }
      const POINT src[4] = {{b.x0, b.y0 - 1},
                            {b.x0 + m_width, b.y0 - 1},
                            {b.x0, b.y0 + m_height - 1},
                            {b.x0 + m_width, b.y0 + m_height - 1}};
      target->BltQuad(old, src, b.dst, b.opacity, &r, false, 0);
    } else {
      RECT cell{b.x0, b.y0, b.x0 + m_width, b.y0 + m_height};
      if (!GLibIntersectRect(&cell, &cell, &whole)) continue;
      target->Blt(old, b.dst[0].x, b.dst[0].y, b.opacity, &cell, nullptr, &r, GLIB_BLT_ALPHA);
    }
  }
}
