/*
 * Implements the box sprite, which fills its area with one colour. SetColor and SetBlendMode store
 * pending values, and UpdateDrawState copies them into the drawn fields once per frame, reporting
 * a change when either differs. Draw uses only those drawn copies and, like the image sprite,
 * chooses a plain rectangle fill, an axis-aligned fill from corner 0 to corner 3, or a general
 * quad.
 */
#include "engine/sprite/glib_sprite_box.h"

#include <cstdint>

#include "engine/core/glib_helpers.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/surface/glib_bg.h"

namespace {

int32_t Trunc(float v) {
  if (v > -2147483648.0f && v < 2147483520.0f) return static_cast<int32_t>(v);
  if (!(v == v)) return 0;
  return v > 0 ? INT32_MAX : INT32_MIN;
}

}  // namespace

GLibSpriteBox::GLibSpriteBox() { SetFlags(GLIB_JOB_DRAWN | GLIB_JOB_DRAWS); }

GLibSpriteBox::~GLibSpriteBox() = default;

HRESULT GLibSpriteBox::SetColor(uint32_t rgba) {
  m_color = rgba;
  return S_OK;
}

HRESULT GLibSpriteBox::GetColor(uint32_t* out) {
  if (out != nullptr) *out = m_color;
  return S_OK;
}

HRESULT GLibSpriteBox::SetBlendMode(int mode) {
  m_blend = mode;
  return S_OK;
}
int GLibSpriteBox::GetBlendMode() { return m_blend; }

// A change counts when the base reports one or when the colour or blend differs from the last
// drawn values.
bool GLibSpriteBox::UpdateDrawState(const DrawState* parent, IGDrawTarget* target) {
  const int32_t oldBlend = m_drawnBlend;
  const uint32_t oldColor = m_drawnColor;
  m_drawnBlend = m_blend;
  m_drawnColor = m_color;
  if (GLibSprite::UpdateDrawState(parent, target)) return true;
  return oldBlend != m_drawnBlend || oldColor != m_drawnColor;
}

void GLibSpriteBox::Draw(IGBg* surface, const DrawState* state, const RECT* dirty) {
  if (surface == nullptr || state == nullptr) return;
  RECT clip;
  if (!GLibSpriteDrawClip(state, dirty, &clip)) return;
  // The stored colour has R in the low byte up to A in the high byte, so
  // GLibBoxColor(255,128,0,200) splits into r 255, g 128, b 0 and alpha byte 200.
  const uint8_t r = uint8_t(m_drawnColor), g = uint8_t(m_drawnColor >> 8), b = uint8_t(m_drawnColor >> 16);
  // The sprite's alpha and the colour's own alpha combine into one opacity.
  const int opacity = GLibScaleAlpha(state->alpha, uint8_t(m_drawnColor >> 24));
  // Repacked as 0xRRGGBB for the fills: 255,128,0 becomes 0xFF8000.
  const uint32_t color = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
  if (!state->matrixEnabled) {
    const int32_t x = Trunc(state->x - state->originX), y = Trunc(state->y - state->originY);
    // Right and bottom are summed in 64 bits before narrowing.
    const RECT rect{x, y, int32_t(int64_t(x) + state->width), int32_t(int64_t(y) + state->height)};
    surface->FillRect(color, opacity, &rect, &clip, m_drawnBlend);
    return;
  }
  const auto& c = state->corners;
  if (GLibSpriteIsAxisAligned(state)) {
    const RECT rect{Trunc(c[0].x), Trunc(c[0].y), Trunc(c[3].x), Trunc(c[3].y)};
    surface->FillRect(color, opacity, &rect, &clip, m_drawnBlend);
    return;
  }
  POINT pts[4];
  for (int k = 0; k < 4; ++k) pts[k] = POINT{Trunc(c[k].x), Trunc(c[k].y)};
  surface->FillQuad(pts, color, opacity, &clip, m_drawnBlend);
}

bool GLibSpriteBox::DrawsLocally(const DrawState* state, const IGBg*) {
  // A rectangle fill works pixel by pixel; quads are left out.
  return state != nullptr && (!state->matrixEnabled || GLibSpriteIsAxisAligned(state));
}

ref_ptr<GLibSpriteBox> GLibNewSpriteBox() {
  ref_ptr<GLibSpriteBox> sprite;
  GLibCreateInstance(CLSID_GLibSpriteBox, sprite);
  return sprite;
}
