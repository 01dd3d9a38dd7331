/*
 * Keeps a sprite's local drawing state, which the setters fill. Once per frame, UpdateDrawState
 * combines it with the parent's current state, as the inherit flags choose, into m_current:
 * visibility, alpha, position or matrix, input flags and clip, plus four transformed corners.
 * m_previous keeps the previous frame's state, so the call can say whether anything changed, and
 * Invalidate queues the current area as dirty. HitTest and ScreenToLocal read m_current, while the
 * pivot methods read m_local. The row-vector matrix helpers serve both the composition and the
 * inverse mapping.
 */
#include "engine/sprite/glib_sprite.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstring>
#include <limits>

#include "engine/display/glib_draw_target.h"
#include "engine/display/glib_multi_rects.h"

namespace {

// Identity with the translation in the last row, which applies last to a row vector.
void Translation(float* m, float x, float y, float z) {
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(m, kIdentity, sizeof(kIdentity));
  m[12] = x;
  m[13] = y;
  m[14] = z;
}

inline int32_t TruncToInt(float v) {
  // 2147483520 is the largest float below 2^31, so the cast cannot overflow. Example: 3.9 gives 3,
  // -3.9 gives -3, 3e9 gives INT32_MAX, and NaN fails every comparison and gives 0.
  if (v > -2147483648.0f && v < 2147483520.0f) return static_cast<int32_t>(v);
  if (!(v == v)) return 0;
  return v > 0 ? INT32_MAX : INT32_MIN;
}

}  // namespace


void GLibMatrixMultiply(float* out, const float* a, const float* b) {
  // Works in a temporary, so out may be a or b.
  float r[16];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
                     a[i * 4 + 3] * b[3 * 4 + j];
    }
  }
  std::memcpy(out, r, sizeof(r));
}

void GLibMatrixTransform(float* out, const float* m, float x, float y, float z) {
  const float rx = x * m[0] + y * m[4] + z * m[8] + m[12];
  const float ry = x * m[1] + y * m[5] + z * m[9] + m[13];
  const float rz = x * m[2] + y * m[6] + z * m[10] + m[14];
  const float rw = x * m[3] + y * m[7] + z * m[11] + m[15];
  // A w of 0 skips the divide instead of producing infinities.
  const float inv = rw != 0.0f ? 1.0f / rw : 1.0f;
  out[0] = rx * inv;
  out[1] = ry * inv;
  out[2] = rz * inv;
}

GLibSprite::GLibSprite() {
  m_local.Reset();
  m_current.Reset();
  m_previous.Reset();
  // Both states start marked as computed.
  m_current.computed = 1;
  m_previous.computed = 1;
  SetFlags(GLIB_JOB_DRAWN);
}

GLibSprite::~GLibSprite() = default;

void GLibSprite::SetVisible(bool visible) { m_local.visible = visible ? 1 : 0; }
bool GLibSprite::IsVisible() { return m_local.visible != 0; }

void GLibSprite::SetPositionV(const float* p) {
  m_local.x = p[0];
  m_local.y = p[1];
  m_local.z = p[2];
}
void GLibSprite::SetPosition(int x, int y, int z) {
  m_local.x = float(x);
  m_local.y = float(y);
  m_local.z = float(z);
}
const float* GLibSprite::GetPositionV() { return &m_local.x; }

void GLibSprite::SetOriginV(const float* p) {
  m_local.originX = p[0];
  m_local.originY = p[1];
  m_local.originZ = p[2];
}
void GLibSprite::SetOrigin(int x, int y) {
  m_local.originX = float(x);
  m_local.originY = float(y);
  m_local.originZ = 0;
}
const float* GLibSprite::GetOriginV() { return &m_local.originX; }
void GLibSprite::GetOrigin(int* x, int* y) {
  if (x != nullptr) *x = TruncToInt(m_local.originX);
  if (y != nullptr) *y = TruncToInt(m_local.originY);
}

void GLibSprite::SetSize(int width, int height) {
  m_local.width = width;
  m_local.height = height;
}
void GLibSprite::SetSizeV(const int32_t* size) { SetSize(size[0], size[1]); }
void GLibSprite::GetSize(int* width, int* height) {
  if (width != nullptr) *width = m_local.width;
  if (height != nullptr) *height = m_local.height;
}
const int32_t* GLibSprite::GetSizeV() { return &m_local.width; }

void GLibSprite::SetAlpha(uint8_t alpha) { m_local.alpha = alpha; }
uint8_t GLibSprite::GetAlpha() { return m_local.alpha; }

void GLibSprite::SetMatrix(const float* matrix) {
  if (matrix == nullptr) {
    m_local.matrixEnabled = 0;
    return;
  }
  std::memcpy(m_local.matrix, matrix, sizeof(m_local.matrix));
  m_local.matrixEnabled = 1;
}
const float* GLibSprite::GetMatrix() { return m_local.matrixEnabled ? m_local.matrix : nullptr; }

void GLibSprite::SetClipRect(const RECT* clip) {
  if (clip == nullptr) {
    m_local.clipEnabled = 0;
    return;
  }
  m_local.clip = *clip;
  m_local.clipEnabled = 1;
}
const RECT* GLibSprite::GetClipRect() { return m_local.clipEnabled ? &m_local.clip : nullptr; }

void GLibSprite::SetInheritFlags(int32_t flags) { m_inheritFlags = flags; }
int32_t GLibSprite::GetInheritFlags() { return m_inheritFlags; }

void GLibSprite::SetChanged() { m_local.changed = 1; }

void GLibSprite::BeginDraw() {}
void GLibSprite::Draw(IGBg*, const DrawState*, const RECT*) {}
void GLibSprite::EndDraw() {}

const GLibSprite::DrawState* GLibSprite::GetDrawState() { return &m_current; }

bool GLibSprite::PaintsOver(const DrawState*, const RECT&) { return false; }
bool GLibSprite::OpaqueWithin(const DrawState*, const RECT&, RECT*) { return false; }
bool GLibSprite::DrawsLocally(const DrawState*, const IGBg*) { return false; }
bool GLibSprite::GetPlainPicture(const DrawState*, const IGBg*, PlainPicture*) { return false; }
const GLibSprite::DrawState* GLibSprite::GetPrevDrawState() { return &m_previous; }

bool GLibSprite::UpdateDrawState(const DrawState* parent, IGDrawTarget* target) {
  // The new state is worked out aside. Most sprites keep their state frame
  // after frame: then neither m_current nor m_previous (when it holds the
  // same already) is written, which spares their memory.
  union Scratch {
    // The empty constructor leaves state unconstructed; CopyFrom fills it before anything reads
    // it.
    Scratch() {}
    DrawState state;
  } scratch;
  DrawState& next = scratch.state;
  next.CopyFrom(m_local);
  // next already carries the flag for this frame; it is cleared only when set, so an unchanged
  // sprite writes nothing.
  if (m_local.changed) m_local.changed = 0;
  // Without a parent f is 0, so no branch below reads parent; the default of -1 inherits
  // everything.
  const int32_t f = parent != nullptr ? m_inheritFlags : 0;
  next.target = target;
  if (f & GLIB_SPRITE_INHERIT_VISIBLE) next.visible = (next.visible && parent->visible) ? 1 : 0;
  if (m_local.visible) {
    // Example: a local alpha of 128 under a parent of 255 gives (129 * 255) >> 8 = 128.
    if (f & GLIB_SPRITE_INHERIT_ALPHA) next.alpha = GLibScaleAlpha(m_local.alpha, parent->alpha);
    if (f & (GLIB_SPRITE_INHERIT_POSITION | GLIB_SPRITE_INHERIT_TRANSFORM)) {
      if (!parent->matrixEnabled && !m_local.matrixEnabled) {
        if (f & GLIB_SPRITE_INHERIT_POSITION) {
          // Example: parent at (10, 20) and local at (5, 5) give (15, 25).
          next.x += parent->x;
          next.y += parent->y;
        }
      } else {
        float p[16];
        if (parent->matrixEnabled) {
          std::memcpy(p, parent->matrix, sizeof(p));
        } else {
          // A parent without a matrix counts as a translation by its position.
          Translation(p, parent->x, parent->y, parent->z);
        }
        float t[16];
        Translation(t, m_local.x, m_local.y, m_local.z);
        float tp[16];
        // t x p: the local position applies first, then the parent's transform; the local matrix
        // goes before both.
        GLibMatrixMultiply(tp, t, p);
        if (m_local.matrixEnabled) {
          GLibMatrixMultiply(next.matrix, m_local.matrix, tp);
        } else {
          std::memcpy(next.matrix, tp, sizeof(tp));
        }
        next.matrixEnabled = 1;
      }
    } else if (m_local.matrixEnabled) {
      float t[16];
      // Without inheritance, an own matrix is followed by the own position.
      Translation(t, next.x, next.y, next.z);
      GLibMatrixMultiply(next.matrix, m_local.matrix, t);
    }
  }
  // Zero input flags take the parent's.
  if (parent != nullptr && next.inputFlags == 0) next.inputFlags = parent->inputFlags;
  if (next.matrixEnabled) {
    const float ox = next.originX, oy = next.originY, oz = next.originZ;
    const float w = float(next.width), h = float(next.height);
    // The box corners relative to the origin, in the order top-left, top-right, bottom-left,
    // bottom-right. Example: a 100x50 box with origin (50, 25) under a translation by (200, 100)
    // gives (150, 75) first and (250, 125) last.
    const float pts[4][2] = {{-ox, -oy}, {w - ox, -oy}, {-ox, h - oy}, {w - ox, h - oy}};
    for (int k = 0; k < 4; ++k) {
      float out[3];
      GLibMatrixTransform(out, next.matrix, pts[k][0], pts[k][1], -oz);
      next.corners[k] = {out[0], out[1], out[2]};
    }
  }
  if (m_local.visible && (m_local.clipEnabled || ((f & GLIB_SPRITE_INHERIT_CLIP) && parent->clipEnabled))) {
    // The local clip, moved to the parent's place.
    RECT moved{0, 0, 0, 0};
    if (m_local.clipEnabled) {
      // The offset is the parent's first corner when it has a matrix, else its position, both
      // truncated. Example: clip (0, 0, 64, 32) under a parent at (100.7, 40) becomes (100, 40,
      // 164, 72).
      int32_t px = 0, py = 0;
      if (parent != nullptr) {
        if (parent->matrixEnabled) {
          px = TruncToInt(parent->corners[0].x);
          py = TruncToInt(parent->corners[0].y);
        } else {
          px = TruncToInt(parent->x);
          py = TruncToInt(parent->y);
        }
      }
      moved = RECT{m_local.clip.left + px, m_local.clip.top + py, m_local.clip.right + px, m_local.clip.bottom + py};
    }
    if ((f & GLIB_SPRITE_INHERIT_CLIP) && parent->clipEnabled) {
      next.clipEnabled = 1;
      if (!m_local.clipEnabled) {
        next.clip = parent->clip;
      } else {
        const RECT& pc = parent->clip;
        // Example: (100, 40, 164, 72) within a parent clip of (150, 0, 300, 300) gives (150, 40,
        // 164, 72).
        RECT r{std::max(moved.left, pc.left), std::max(moved.top, pc.top), std::min(moved.right, pc.right),
               std::min(moved.bottom, pc.bottom)};
        // An empty intersection becomes the all-zero rectangle.
        if (r.left >= r.right || r.top >= r.bottom) r = RECT{0, 0, 0, 0};
        next.clip = r;
      }
    } else if (m_local.clipEnabled) {
      next.clip = moved;
    }
  }
  next.computed = 1;
  // The state of the last frame becomes the previous one.
  if (!m_previousIsCurrent) m_previous.CopyFrom(m_current);
  if (m_current.HoldsCopyOf(next)) {
    // m_previous was just copied from m_current, which stays as it is, so the next call can skip
    // that copy.
    m_previousIsCurrent = 1;
    // Equals on a byte-for-byte copy: equal when hidden, else different only
    // when marked changed or when a compared coordinate is NaN.
    const DrawState& c = m_current;
    return c.visible && (c.changed || c.x != c.x || c.y != c.y || c.originX != c.originX || c.originY != c.originY);
  }
  m_current.CopyFrom(next);
  // m_current now differs from what m_previous would copy, so the next call copies again.
  m_previousIsCurrent = 0;
  return !m_current.Equals(m_previous);
}

bool GLibSprite::HitTest(const POINT* point) {
  if (point == nullptr) return false;
  const DrawState& s = m_current;
  // The clip is half-open: left and top belong to it, right and bottom do not.
  if (s.clipEnabled && !(point->x >= s.clip.left && point->x < s.clip.right && point->y >= s.clip.top &&
                         point->y < s.clip.bottom))
    return false;
  if (!s.matrixEnabled) {
    // 64-bit, so adding the size cannot overflow.
    const int64_t bx = TruncToInt(s.x), by = TruncToInt(s.y);
    return bx <= point->x && point->x < bx + s.width && by <= point->y && point->y < by + s.height;
  }
  // Corners in the order top-left, top-right, bottom-right, bottom-left.
  const GLibSpriteDrawState::Point3* c[4] = {&s.corners[0], &s.corners[1], &s.corners[3], &s.corners[2]};
  const float px = float(point->x), py = float(point->y);
  int negative = 0;
  for (int k = 0; k < 4; ++k) {
    const auto* a = c[k];
    const auto* b = c[(k + 1) % 4];
    // The sign says on which side of edge a-b the point lies; a point on an edge counts as
    // neither.
    const float cross = (b->x - a->x) * (py - a->y) - (b->y - a->y) * (px - a->x);
    if (cross < 0) ++negative;
  }
  // All four on one side means inside, whichever way the matrix winds the quad, mirrored matrices
  // included.
  return negative == 0 || negative == 4;
}

void GLibSprite::Invalidate(bool reset) {
  // Only a visible sprite in a tree marks its area dirty.
  if (!m_current.visible || GetRootJob() == nullptr) return;
  if (m_current.target != nullptr) {
    if (IGMultiRects* rects = m_current.target->GetDirtyRects()) rects->AddSprite(&m_current);
  }
  // Resetting both states makes the next UpdateDrawState compare against reset states.
  if (reset) {
    m_previous.Reset();
    m_current.Reset();
    m_previousIsCurrent = 0;
  }
}

void GLibMatrixInverse(float* out, const float* m) {
  // Crout's method with implicit scaling and partial pivoting by rows.
  constexpr int N = 4;
  constexpr double kTiny = 1.0e-20;
  double a[N][N];
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) a[i][j] = m[i * N + j];
  int index[N];
  double scale[N];
  for (int i = 0; i < N; ++i) {
    double big = 0;
    for (int j = 0; j < N; ++j) big = std::max(big, std::fabs(a[i][j]));
    // Each row is weighed by its largest element, so pivots are chosen by relative size; an
    // all-zero row gets a scale of 1.
    scale[i] = big != 0 ? 1.0 / big : 1.0;
  }
  for (int j = 0; j < N; ++j) {
    for (int i = 0; i < j; ++i) {
      double sum = a[i][j];
      for (int k = 0; k < i; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
    }
    double big = 0;
    int imax = j;
    for (int i = j; i < N; ++i) {
      double sum = a[i][j];
      for (int k = 0; k < j; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
      const double merit = scale[i] * std::fabs(sum);
      // With >=, the last of equal candidates becomes the pivot.
      if (merit >= big) {
        big = merit;
        imax = i;
      }
    }
    // The rows are swapped and index records the swap for the solve below.
    if (j != imax) {
      for (int k = 0; k < N; ++k) std::swap(a[imax][k], a[j][k]);
      scale[imax] = scale[j];
    }
    index[j] = imax;
    // A zero pivot is replaced by kTiny, so the divisions go on and a singular matrix yields huge
    // values.
    if (a[j][j] == 0.0) a[j][j] = kTiny;
    if (j != N - 1) {
      const double d = 1.0 / a[j][j];
      for (int i = j + 1; i < N; ++i) a[i][j] *= d;
    }
  }
  for (int col = 0; col < N; ++col) {
    // Column col of the inverse solves A x = e_col: a forward pass with the recorded swaps, then
    // back substitution.
    double b[N] = {0, 0, 0, 0};
    b[col] = 1.0;
    int first = -1;
    for (int i = 0; i < N; ++i) {
      const int ip = index[i];
      double sum = b[ip];
      b[ip] = b[i];
      // The forward pass skips the leading zeros of b until the first nonzero entry.
      if (first >= 0) {
        for (int k = first; k < i; ++k) sum -= a[i][k] * b[k];
      } else if (sum != 0.0) {
        first = i;
      }
      b[i] = sum;
    }
    for (int i = N - 1; i >= 0; --i) {
      double sum = b[i];
      for (int k = i + 1; k < N; ++k) sum -= a[i][k] * b[k];
      b[i] = sum / a[i][i];
    }
    // Two tiny pivots can overflow a float; the inverse stays finite.
    constexpr double kMax = std::numeric_limits<float>::max();
    for (int i = 0; i < N; ++i) out[i * N + col] = static_cast<float>(std::clamp(b[i], -kMax, kMax));
  }
}

float* GLibSprite::ScreenToLocal(float* out, const float* in) {
  const DrawState& s = m_current;
  if (s.matrixEnabled) {
    float inv[16];
    // The inverse is recomputed on every call from the current matrix.
    GLibMatrixInverse(inv, s.matrix);
    GLibMatrixTransform(out, inv, in);
  } else {
    // Without a matrix, only the current position is subtracted.
    const float p[3] = {in[0] - s.x, in[1] - s.y, in[2] - s.z};
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
  }
  return out;
}

HRESULT GLibSprite::SetPivotV(const float* p) {
  m_local.pivotX = p[0];
  m_local.pivotY = p[1];
  m_local.pivotZ = p[2];
  // Mode 0 makes CalcPivot use this custom point.
  m_local.pivotMode = 0;
  return S_OK;
}

HRESULT GLibSprite::SetPivotF(float x, float y, float z) {
  const float p[3] = {x, y, z};
  return SetPivotV(p);
}

HRESULT GLibSprite::SetPivot(int x, int y, int z) {
  m_local.pivotX = float(x);
  m_local.pivotY = float(y);
  m_local.pivotZ = float(z);
  m_local.pivotMode = 0;
  return S_OK;
}

HRESULT GLibSprite::SetPivotMode(int mode) {
  m_local.pivotMode = mode;
  return S_OK;
}

const float* GLibSprite::CalcPivot() {
  const DrawState& s = m_local;
  const int32_t mode = s.pivotMode;
  // For each axis the first matching bit wins: LEFT before CENTER before RIGHT, and TOP before
  // MIDDLE before BOTTOM. Example: CENTER|BOTTOM on a 100x50 sprite gives (50, 50, pivotZ).
  if (mode & GLIB_PIVOT_LEFT) {
    m_pivot[0] = 0;
  } else if (mode & GLIB_PIVOT_CENTER) {
    m_pivot[0] = float(s.width) * 0.5f;
  } else if (mode & GLIB_PIVOT_RIGHT) {
    m_pivot[0] = float(s.width);
  } else {
    m_pivot[0] = s.pivotX;
  }
  if (mode & GLIB_PIVOT_TOP) {
    m_pivot[1] = 0;
  } else if (mode & GLIB_PIVOT_MIDDLE) {
    m_pivot[1] = float(s.height) * 0.5f;
  } else if (mode & GLIB_PIVOT_BOTTOM) {
    m_pivot[1] = float(s.height);
  } else {
    m_pivot[1] = s.pivotY;
  }
  m_pivot[2] = s.pivotZ;
  // Points into the sprite; the next call overwrites it.
  return m_pivot;
}

// Truncated custom pivot values, whatever the mode; CalcPivot gives the resolved point.
HRESULT GLibSprite::GetPivot3(int* x, int* y, int* z) {
  if (x != nullptr) *x = TruncToInt(m_local.pivotX);
  if (y != nullptr) *y = TruncToInt(m_local.pivotY);
  if (z != nullptr) *z = TruncToInt(m_local.pivotZ);
  return S_OK;
}

HRESULT GLibSprite::GetPivot(int* x, int* y) { return GetPivot3(x, y, nullptr); }
