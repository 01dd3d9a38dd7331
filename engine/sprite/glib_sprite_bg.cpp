/*
 * Implements the image sprite, which shows a rectangle of a picture: the whole picture, one
 * pattern cell read from the picture's info node, or a named layer rectangle. Each of these
 * choices also sizes the sprite to that rectangle. Once per frame, UpdateDrawState copies the
 * chosen picture, source and blend into the m_drawn* fields and reports whether anything visible
 * changed. Draw and the occlusion queries read only those drawn copies, so a setter called between
 * frames takes effect at the next state update. The info node and the opaque core are cached: the
 * info node is dropped when a different picture is put, and the core is forgotten when the drawn
 * picture or source changes.
 */
#include "engine/sprite/glib_sprite_bg.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_helpers.h"
#include "engine/core/glib_string.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_opaque.h"

namespace {

// Opaque cores smaller than this hide too little beneath them to pay for
// finding and checking them.
constexpr int64_t kMinCorePixels = 16 * 1024;

// Float to int toward zero; out-of-range values saturate, NaN gives 0.
int32_t Trunc(float v) {
  // Inside these float bounds the cast to int32 is defined and drops the fraction, e.g. -1.7f
  // gives -1; NaN fails both comparisons and falls through.
  if (v > -2147483648.0f && v < 2147483520.0f) return static_cast<int32_t>(v);
  // Only NaN compares unequal to itself.
  if (!(v == v)) return 0;
  // e.g. 3e9f gives INT32_MAX and -infinity gives INT32_MIN.
  return v > 0 ? INT32_MAX : INT32_MIN;
}

// z is dropped; each coordinate saturates as Trunc does.
POINT TruncPoint(const GLibSpriteDrawState::Point3& p) { return POINT{Trunc(p.x), Trunc(p.y)}; }

// A long of the info node, 0 when missing; reading creates nothing.
int32_t ReadLong(IGCDBNode* node, const char* path) {
  // A value the cast does not turn into a long reads as 0, the same as a missing one.
  auto* value = GLibCastInterface<IGCDBDataLong>(node->GetData(path));
  return value != nullptr ? value->GetValue() : 0;
}

}  // namespace

// The dirty rectangle is intersected with the state's clip only when clipEnabled; a null dirty
// starts from the full int32 range. Example: dirty (0,0,100,100) and clip (50,-10,200,60) give
// (50,0,100,60).
bool GLibSpriteDrawClip(const GLibSpriteDrawState* state, const RECT* dirty, RECT* out) {
  RECT r = dirty != nullptr ? *dirty : RECT{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  if (state->clipEnabled) {
    r.left = std::max(r.left, state->clip.left);
    r.top = std::max(r.top, state->clip.top);
    r.right = std::min(r.right, state->clip.right);
    r.bottom = std::min(r.bottom, state->clip.bottom);
  }
  // An empty or inverted result, such as a clip wholly outside dirty, leaves out untouched.
  if (r.left >= r.right || r.top >= r.bottom) return false;
  *out = r;
  return true;
}

// The tests fix the corner roles as 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right. The
// last two comparisons reject mirrored placements, while a zero width or height still passes.
bool GLibSpriteIsAxisAligned(const GLibSpriteDrawState* s) {
  const auto& c = s->corners;
  return c[0].x == c[2].x && c[0].y == c[1].y && c[1].x == c[3].x && c[2].y == c[3].y && c[1].x >= c[0].x &&
         c[2].y >= c[0].y;
}

GLibSpriteBg::GLibSpriteBg() { SetFlags(GLIB_JOB_DRAWN | GLIB_JOB_DRAWS); }

GLibSpriteBg::~GLibSpriteBg() = default;

// A different picture is referenced, the old one released, and the cached info node dropped so
// Info reads the new picture's. Putting the picture already held changes nothing. Null drops
// picture and mask but leaves m_source as it was.
bool GLibSpriteBg::PutImage(IGBg* image) {
  if (image == nullptr) {
    m_image.Reset();
    m_mask.Reset();
    return false;
  }
  if (image == m_image.Get()) return true;
  // The reference taken here is the one m_image keeps once Reset has emptied it.
  image->AddRef();
  m_image.Reset();
  *m_image.PutRef() = image;
  m_info.Reset();
  return true;
}

// Fetched lazily and kept with a reference. The result is null without a picture or when the
// picture has no info, and it is asked for again on each call until one is found.
IGCDBNode* GLibSpriteBg::Info() {
  if (!m_info.IsValid() && m_image.IsValid()) {
    if (IGCDBNode* info = m_image->GetInfo()) {
      info->AddRef();
      *m_info.PutRef() = info;
    }
  }
  return m_info.Get();
}

HRESULT GLibSpriteBg::SetImageLayer(IGBg* image, const char* layer, int index) {
  // A null picture clears the sprite and still reports success, selecting nothing.
  if (!PutImage(image)) return S_OK;
  return SelectLayer(layer, index);
}

HRESULT GLibSpriteBg::SetImageRect(IGBg* image, const RECT* rect) {
  if (!PutImage(image)) return S_OK;
  return SetSourceRect(rect);
}

HRESULT GLibSpriteBg::SetImage(IGBg* image) {
  if (!PutImage(image)) return S_OK;
  return SelectPattern(0);
}

// Reports the most recently set source, which can differ from what the last frame drew.
HRESULT GLibSpriteBg::GetImage(IGBg** image, RECT* rect) {
  if (!m_image.IsValid()) return E_FAIL;
  if (image != nullptr) m_image.CopyTo(image);
  if (rect != nullptr) *rect = m_source;
  return S_OK;
}

// Looks up LayerInfo/<layer>/<index>, using an empty segment for a null layer. With a node, its
// rect array becomes the source through SetSourceRect, e.g. [0,0,64,32] gives a 64×32 sprite and
// [10,20] gives (10,20,0,0). A node without a rect gives an empty source.
HRESULT GLibSpriteBg::SelectLayer(const char* layer, int index) {
  IGCDBNode* info = Info();
  IGCDBNode* node = nullptr;
  if (info != nullptr) {
    const std::string path = GLibFormatString("LayerInfo/%s/%d", layer != nullptr ? layer : "", index);
    node = info->GetNode(path.c_str());
  }
  RECT r{0, 0, 0, 0};
  if (node != nullptr) {
    // Elements past the end read as 0; the array is not grown by reading.
    if (auto* a = GLibCastInterface<IGCDBDataLongArray>(node->GetData("rect"))) {
      const int32_t n = a->GetCount();
      int32_t v[4] = {0, 0, 0, 0};
      for (int32_t i = 0; i < 4 && i < n; ++i) v[i] = a->GetValue(i);
      r = RECT{v[0], v[1], v[2], v[3]};
    }
    return SetSourceRect(&r);
  }
  // With no info or no matching node, the source is set directly rather than through
  // SetSourceRect, so this also works without a picture, and the sprite collapses to 0×0.
  m_source = r;
  SetSize(0, 0);
  return S_OK;
}

// The rectangle is kept as given, without checking it against the picture; the occlusion queries
// check bounds themselves. Example: (32,0,64,48) makes the sprite 32×48.
HRESULT GLibSpriteBg::SetSourceRect(const RECT* rect) {
  if (!m_image.IsValid()) return E_FAIL;
  if (rect == nullptr) rect = m_image->GetRect();
  m_source = *rect;
  // Widths of hostile rectangles wrap rather than overflow.
  SetSize(int32_t(uint32_t(m_source.right) - uint32_t(m_source.left)),
          int32_t(uint32_t(m_source.bottom) - uint32_t(m_source.top)));
  return S_OK;
}

// Treats the picture as a horizontal strip of num cells, each width×height, where cell n starts at
// width*n. Without info or with num ≤ 1 the whole picture is shown. Example: width 32, height 48,
// num 4 and n 6 clamp to cell 3, giving (96,0,128,48).
HRESULT GLibSpriteBg::SelectPattern(int n) {
  IGCDBNode* info = Info();
  if (info == nullptr) return SetSourceRect(nullptr);
  const int32_t width = ReadLong(info, "PgxInfo/width");
  const int32_t height = ReadLong(info, "PgxInfo/height");
  const int32_t num = ReadLong(info, "PgxInfo/num");
  if (num <= 1) return SetSourceRect(nullptr);
  n = std::min(n, num - 1);
  // The product is formed in 64 bits before narrowing.
  const int64_t left = int64_t(width) * n;
  const RECT r{int32_t(left), 0, int32_t(left + width), height};
  return SetSourceRect(&r);
}

HRESULT GLibSpriteBg::GetSourceRect(RECT* out) {
  if (!m_image.IsValid()) return E_FAIL;
  if (out != nullptr) *out = m_source;
  return S_OK;
}

// The new reference is taken before the old mask is released, so setting the mask already held
// keeps it alive; null just removes the mask.
HRESULT GLibSpriteBg::SetMask(IGImage* mask) {
  if (mask != nullptr) mask->AddRef();
  m_mask.Reset();
  if (mask != nullptr) *m_mask.PutRef() = mask;
  return S_OK;
}

IGImage* GLibSpriteBg::GetMask() { return m_mask.Get(); }

HRESULT GLibSpriteBg::SetBlendMode(int mode) {
  m_blend = mode;
  return S_OK;
}
int GLibSpriteBg::GetBlendMode() { return m_blend; }

HRESULT GLibSpriteBg::SetHitByImage(bool on) {
  m_hitByImage = on ? 1 : 0;
  return S_OK;
}
bool GLibSpriteBg::GetHitByImage() { return m_hitByImage != 0; }

bool GLibSpriteBg::HitTest(const POINT* screen) { return GLibSprite::HitTest(screen); }

// Copies the picture, source and blend set since the last frame into the drawn fields that Draw
// reads, and lets the mask see the sprite before the base state is combined. It returns true when
// the base reports a change, when the blend or picture changed, or when a picture is present and
// its source moved.
bool GLibSpriteBg::UpdateDrawState(const DrawState* parent, IGDrawTarget* target) {
  const IGBg* oldImage = m_drawnImage.Get();
  const RECT oldSource = m_drawnSource;
  const int32_t oldBlend = m_drawnBlend;
  if (m_drawnImage.Get() != m_image.Get()) m_drawnImage = m_image;
  m_drawnSource = m_source;
  m_drawnBlend = m_blend;
  if (m_mask.IsValid()) m_mask->UpdateSprite(this);
  // Compared against the values saved above, so a new picture or source makes OpaqueWithin search
  // the core again.
  if (oldImage != m_drawnImage.Get() || !(oldSource == m_drawnSource)) m_coreState = kCoreUnknown;
  if (GLibSprite::UpdateDrawState(parent, target)) return true;
  if (oldBlend != m_drawnBlend || oldImage != m_drawnImage.Get()) return true;
  // With no picture nothing is drawn, so a source change alone counts only when a picture is
  // present.
  return m_drawnImage.IsValid() && !(oldSource == m_drawnSource);
}

// Picks a path by transform. Without a matrix, the source is blitted scaled to width×height at
// position minus origin. An axis-aligned matrix blits from corner 0 to corner 3. Anything else is
// drawn as a parallelogram or a general quad.
void GLibSpriteBg::Draw(IGBg* surface, const DrawState* state, const RECT* dirty) {
  IGBg* image = m_drawnImage.Get();
  if (image == nullptr || surface == nullptr || state == nullptr) return;
  RECT clip;
  if (!GLibSpriteDrawClip(state, dirty, &clip)) return;
  const RECT& src = m_drawnSource;
  if (!state->matrixEnabled) {
    const SIZE size{state->width, state->height};
    // e.g. x 10.9 and originX 3 place the left edge at 7.
    surface->Blt(image, Trunc(state->x - state->originX), Trunc(state->y - state->originY), state->alpha, &src,
                 &size, &clip, m_drawnBlend);
    return;
  }
  const auto& c = state->corners;
  if (GLibSpriteIsAxisAligned(state)) {
    const int32_t x = Trunc(c[0].x), y = Trunc(c[0].y);
    // Differences are taken in 64 bits; corners (10,20) to (110,70) give a 100×50 blit.
    const SIZE size{int32_t(int64_t(Trunc(c[3].x)) - x), int32_t(int64_t(Trunc(c[3].y)) - y)};
    surface->Blt(image, x, y, state->alpha, &src, &size, &clip, m_drawnBlend);
    return;
  }
  // Only the x extents of the top and bottom edges are compared; when they differ by under one
  // pixel, the fourth corner is rebuilt as c1 + c2 − c0. Example: c0 (0,0), c1 (100,10) and c2
  // (20,50) give (120,60).
  if (std::abs(int64_t(Trunc((c[3].x - c[2].x) - (c[1].x - c[0].x)))) < 1) {
    const GLibSpriteDrawState::Point3 fourth{c[1].x + c[2].x - c[0].x, c[1].y + c[2].y - c[0].y, 0};
    const POINT pts[4] = {TruncPoint(c[0]), TruncPoint(c[1]), TruncPoint(c[2]), TruncPoint(fourth)};
    surface->BltParallelogram(image, &src, pts, state->alpha, &clip, m_drawnBlend);
    return;
  }
  // Source corners follow the destination order: top-left, top-right, bottom-left, bottom-right.
  const POINT srcPts[4] = {{src.left, src.top}, {src.right, src.top}, {src.left, src.bottom}, {src.right, src.bottom}};
  const POINT dstPts[4] = {TruncPoint(c[0]), TruncPoint(c[1]), TruncPoint(c[2]), TruncPoint(c[3])};
  surface->BltQuad(image, srcPts, dstPts, state->alpha, &clip, false, m_drawnBlend);
}

bool GLibSpriteBg::PaintsOver(const DrawState* state, const RECT& r) {
  // A plain blit (type 0) of a picture without alpha at full opacity copies
  // its pixels (every destination pixel of its rectangle, scaled or not) as
  // long as its source rectangle lies inside the picture.
  IGBg* image = m_drawnImage.Get();
  if (image == nullptr || state == nullptr || !state->visible || state->matrixEnabled || state->alpha != 255 ||
      m_drawnBlend != 0 || image->HasAlpha() || image->GetBitsConst() == nullptr) {
    return false;
  }
  RECT clip;
  if (!GLibSpriteDrawClip(state, &r, &clip) || !(clip == r)) return false;  // its own clip cuts r
  int32_t w = 0, h = 0;
  image->GetSize(&w, &h);
  const RECT& src = m_drawnSource;
  if (src.left < 0 || src.top < 0 || src.right > w || src.bottom > h || src.left >= src.right ||
      src.top >= src.bottom || state->width <= 0 || state->height <= 0) {
    return false;
  }
  // Kept in 64 bits so x + width cannot overflow; position (0,0) with size 100×100 covers r
  // (10,10,90,90).
  const int64_t x = Trunc(state->x - state->originX), y = Trunc(state->y - state->originY);
  return x <= r.left && y <= r.top && x + state->width >= r.right && y + state->height >= r.bottom;
}

namespace {

// A source rectangle inside the picture, drawn at its own size.
bool UnscaledInside(const GLibSprite::DrawState* state, IGBg* image, const RECT& src) {
  // One source pixel then maps to one screen pixel at a fixed offset, which OpaqueWithin and
  // GetPlainPicture rely on.
  int32_t w = 0, h = 0;
  image->GetSize(&w, &h);
  return src.left >= 0 && src.top >= 0 && src.right <= w && src.bottom <= h && src.left < src.right &&
         src.top < src.bottom && state->width == src.right - src.left && state->height == src.bottom - src.top;
}

}  // namespace

// Yields the part of r that this sprite surely covers with opaque pixels. The core is searched
// once and cached in m_core, ignored below kMinCorePixels. It is then shifted to the screen,
// limited to r and the sprite's clip, and rechecked pixel by pixel.
bool GLibSpriteBg::OpaqueWithin(const DrawState* state, const RECT& r, RECT* out) {
  // An unscaled plain blit at full opacity copies each source pixel of alpha
  // 255 (and every pixel of a picture without alpha) whatever lies under it.
  IGBg* image = m_drawnImage.Get();
  // Once kCoreNone is set, no search runs until UpdateDrawState sees a new picture or source.
  if (image == nullptr || state == nullptr || !state->visible || state->matrixEnabled || state->alpha != 255 ||
      m_drawnBlend != GLIB_BLT_ALPHA || m_coreState == kCoreNone || image->GetBitsConst() == nullptr) {
    return false;
  }
  const RECT& src = m_drawnSource;
  if (!UnscaledInside(state, image, src)) return false;
  RECT clip;
  if (!GLibSpriteDrawClip(state, &r, &clip)) return false;
  if (m_coreState == kCoreUnknown) {
    m_core = GLibOpaqueCore(image, src, kMinCorePixels);
    // An empty rectangle from GLibOpaqueCore means no core.
    m_coreState = m_core.left < m_core.right ? kCoreFound : kCoreNone;
    if (m_coreState == kCoreNone) return false;
  }
  // dx and dy map picture coordinates to the screen: drawing at x 100 from source left 32 gives dx
  // 68, so core column 40 lands at 108.
  const int64_t dx = int64_t(Trunc(state->x - state->originX)) - src.left;
  const int64_t dy = int64_t(Trunc(state->y - state->originY)) - src.top;
  const int64_t l = std::max<int64_t>(m_core.left + dx, clip.left), t = std::max<int64_t>(m_core.top + dy, clip.top);
  const int64_t rr = std::min<int64_t>(m_core.right + dx, clip.right);
  const int64_t b = std::min<int64_t>(m_core.bottom + dy, clip.bottom);
  // The core can lie wholly outside r or the clip.
  if (l >= rr || t >= b) return false;
  // The pixels may have been written since the core was found.
  if (!GLibAllOpaque(image, RECT{int32_t(l - dx), int32_t(t - dy), int32_t(rr - dx), int32_t(b - dy)})) {
    // A failed recheck disables the core until the picture or source changes.
    m_coreState = kCoreNone;
    return false;
  }
  *out = RECT{int32_t(l), int32_t(t), int32_t(rr), int32_t(b)};
  return true;
}

bool GLibSpriteBg::DrawsLocally(const DrawState* state, const IGBg* surface) {
  // A blit steps its source from the picture's own corner whatever the
  // clip; quads are left out, and so is a picture that is the surface
  // itself, whose pixels the bands before would already have changed.
  return state != nullptr && m_drawnImage.Get() != surface &&
         (!state->matrixEnabled || GLibSpriteIsAxisAligned(state));
}

bool GLibSpriteBg::GetPlainPicture(const DrawState* state, const IGBg* surface, PlainPicture* out) {
  // An unscaled blit (type 0) at full opacity and without a clip of the
  // sprite's own, of a source rectangle inside a picture that is not the
  // surface itself.
  IGBg* image = m_drawnImage.Get();
  if (image == nullptr || image == surface || state == nullptr || !state->visible || state->matrixEnabled ||
      state->clipEnabled || state->alpha != 255 || m_drawnBlend != GLIB_BLT_ALPHA || image->GetBitsConst() == nullptr) {
    return false;
  }
  const RECT& src = m_drawnSource;
  if (!UnscaledInside(state, image, src)) return false;
  const int64_t x = Trunc(state->x - state->originX), y = Trunc(state->y - state->originY);
  // Refuses destinations whose right or bottom edge would not fit in int32.
  if (x + state->width > INT32_MAX || y + state->height > INT32_MAX) return false;
  out->image = image;
  out->dest = RECT{int32_t(x), int32_t(y), int32_t(x + state->width), int32_t(y + state->height)};
  // Only the source corner is given; the destination size equals the source size by
  // UnscaledInside.
  out->src = POINT{src.left, src.top};
  // blend is true exactly when the picture has alpha.
  out->blend = image->HasAlpha();
  return true;
}

ref_ptr<GLibSpriteBg> GLibNewSpriteBg() {
  ref_ptr<GLibSpriteBg> sprite;
  GLibCreateInstance(CLSID_GLibSpriteBg, sprite);
  return sprite;
}
