/*
 * Builds a sprite's 4x4 transform from the fields of stage[0] and hands it to the sprite. Compose
 * starts from identity and appends, in order, scale, shear, the three rotations, zoom and the
 * origin perspective, each only when its values differ from the neutral ones. It then wraps that
 * block about the sprite's pivot and, for screen projection, adds a perspective centred on a fixed
 * 400 by 300 point. The setters only write stage[0], so a change shows after the next Compose. The
 * result is also kept in m_composed, so GetComposed works even when no sprite was given.
 */
#include "engine/sprite/glib_sprite_matrix.h"

#include <cmath>
#include <cstring>

#include "engine/sprite/glib_sprite.h"

namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// w = 1 + k * z: depth 1000 halves the size.
constexpr float kPerspective = 0.001f;
constexpr float kScreenCentreX = 400.0f;
constexpr float kScreenCentreY = 300.0f;

void Identity(float* m) { std::memcpy(m, kIdentity, sizeof(kIdentity)); }

void Scale(float* m, float sx, float sy) {
  Identity(m);
  m[0] = sx;
  m[5] = sy;
}

void Translate(float* m, float x, float y, float z) {
  Identity(m);
  m[12] = x;
  m[13] = y;
  m[14] = z;
}

void Perspective(float* m) {
  Identity(m);
  // Element 11 feeds z into w. A point at depth 500 gets w = 1.5 and is drawn at two thirds of its
  // size.
  m[11] = kPerspective;
}

// MulRight appends b after the steps already in m. The pivot wrap in Compose depends on this
// order, because it multiplies the negative pivot translation on the other side.
void MulRight(float* m, const float* b) { GLibMatrixMultiply(m, m, b); }

}  // namespace

GLibSpriteMatrix::GLibSpriteMatrix() { Identity(m_composed); }

void GLibSpriteMatrix::SetScale(float x, float y) {
  stage[0].scaleX = x;
  stage[0].scaleY = y;
}

void GLibSpriteMatrix::SetZoom(float x, float y) {
  stage[0].zoomX = x;
  stage[0].zoomY = y;
}

void GLibSpriteMatrix::SetRotation(float z, float x, float y) {
  stage[0].angle[0] = x;
  stage[0].angle[1] = y;
  stage[0].angle[2] = z;
}

HRESULT GLibSpriteMatrix::Compose(GLibSprite* sprite) {
  const Stage& s = stage[0];
  float m[16];
  float t[16];
  Identity(m);
  // Stays true only while every step is skipped. Compose then leaves out the pivot wrap, since
  // moving to the pivot and back around an identity changes nothing.
  bool identity = true;
  // The comparisons are exact, so a scale of 0.9999 still adds a step.
  if (s.scaleX != 1.0f || s.scaleY != 1.0f) {
    Scale(t, s.scaleX, s.scaleY);
    MulRight(m, t);
    identity = false;
  }
  if (s.shearA != 0 || s.shearB != 0) {
    Identity(t);
    // With a = shearA and b = shearB, (x, y) becomes (x + a·y, b·x + (1 + a·b)·y): first an x
    // shear, then a y shear that uses the new x. The determinant is 1, so area is kept; with a =
    // 0.5 and b = 0, the point (0, 2) moves to (1, 2).
    t[1] = s.shearB;
    t[4] = s.shearA;
    t[5] = 1.0f + s.shearA * s.shearB;
    MulRight(m, t);
    identity = false;
  }
  if (s.angle[0] != 0 || s.angle[1] != 0 || s.angle[2] != 0) {
    float rz[16], rx[16], ry[16];
    Identity(rz);
    const float cz = std::cos(s.angle[2]), sz = std::sin(s.angle[2]);
    rz[0] = cz;
    rz[1] = sz;
    rz[4] = -sz;
    rz[5] = cz;
    Identity(rx);
    const float cx = std::cos(s.angle[0]), sx = std::sin(s.angle[0]);
    rx[5] = cx;
    rx[6] = sx;
    rx[9] = -sx;
    rx[10] = cx;
    Identity(ry);
    const float cy = std::cos(s.angle[1]), sy = std::sin(s.angle[1]);
    ry[0] = cy;
    ry[2] = -sy;
    ry[8] = sy;
    ry[10] = cy;
    // The angles are applied z first, then x, then y. SetRotation already stores its (z, x, y)
    // arguments in angle[0..2] as x, y, z.
    GLibMatrixMultiply(t, rz, rx);
    MulRight(t, ry);
    MulRight(m, t);
    identity = false;
  }
  if (s.zoomX != 1.0f || s.zoomY != 1.0f) {
    Scale(t, s.zoomX, s.zoomY);
    MulRight(m, t);
    identity = false;
  }
  // This perspective sits inside the pivot wrap, so depth is measured from the pivot.
  if (s.projection == GLIB_PROJECTION_ORIGIN) {
    Perspective(t);
    MulRight(m, t);
    identity = false;
  }
  if (sprite != nullptr) {
    const float* p = sprite->CalcPivot();
    if (!identity && (p[0] != 0 || p[1] != 0 || p[2] != 0)) {
      // Turn and scale about the pivot.
      Translate(t, -p[0], -p[1], -p[2]);
      GLibMatrixMultiply(m, t, m);
      Translate(t, p[0], p[1], p[2]);
      MulRight(m, t);
    }
    // The sprite's frame is shifted so that the screen centre becomes the origin, with the
    // sprite's own depth q[2] added. The perspective is applied there and the frame is shifted
    // back, so the sprite shrinks toward the screen centre. This happens even when every stage
    // value is neutral.
    if (s.projection == GLIB_PROJECTION_SCREEN) {
      const float* q = sprite->GetPositionV();
      Translate(t, q[0] - kScreenCentreX, q[1] - kScreenCentreY, q[2]);
      MulRight(m, t);
      Perspective(t);
      MulRight(m, t);
      Translate(t, kScreenCentreX - q[0], kScreenCentreY - q[1], -q[2]);
      MulRight(m, t);
    }
  }
  // Stored before the hand-over, so GetComposed matches what the sprite received. With a null
  // sprite, the pivot and screen steps are left out.
  std::memcpy(m_composed, m, sizeof(m));
  if (sprite != nullptr) sprite->SetMatrix(m_composed);
  return S_OK;
}
