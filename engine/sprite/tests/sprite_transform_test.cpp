// Sprite state combination, hit tests, pivots, the transform matrix and the
// inverse used by ScreenToLocal.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_sprite.h"
#include "engine/sprite/glib_sprite_matrix.h"

namespace {

// Applies matrix m to (x, y, z) and writes the result to out.
void Apply(const float* m, float x, float y, float z, float* out) { GLibMatrixTransform(out, m, x, y, z); }

ref_ptr<GLibSprite> NewSprite() { return ref_ptr<GLibSprite>(new GLibSprite()); }

// The child still gets a full state under a hidden parent: visible reads 0, the alpha is the
// parent's 128 scaled by the child's own 255, and its own clip is enabled.
TEST(SpriteState, ChildOfHiddenParentStillComputesFromOwnVisibility) {
  auto parent = NewSprite(), child = NewSprite();
  parent->SetVisible(false);
  parent->SetAlpha(128);
  parent->UpdateDrawState(nullptr, nullptr);
  child->SetAlpha(255);
  const RECT clip{0, 0, 10, 10};
  child->SetClipRect(&clip);
  child->UpdateDrawState(parent->GetDrawState(), nullptr);
  const auto* s = child->GetDrawState();
  EXPECT_EQ(s->visible, 0);
  EXPECT_EQ(s->alpha, 128);
  EXPECT_EQ(s->clipEnabled, 1);
}

TEST(SpriteState, AlphaProduct) {
  // Alpha scales on a 0..255 range: 255 leaves the other factor unchanged, and 0 gives 0.
  EXPECT_EQ(GLibScaleAlpha(128, 255), 128);
  EXPECT_EQ(GLibScaleAlpha(255, 128), 128);
  EXPECT_EQ(GLibScaleAlpha(0, 255), 0);
  EXPECT_EQ(GLibScaleAlpha(255, 255), 255);
}

TEST(SpriteState, InheritFlagsForPosition) {
  auto parent = NewSprite(), child = NewSprite();
  parent->SetPosition(100, 50, 7);
  parent->UpdateDrawState(nullptr, nullptr);
  child->SetPosition(1, 2, 3);
  child->SetInheritFlags(GLIB_SPRITE_INHERIT_TRANSFORM);
  child->UpdateDrawState(parent->GetDrawState(), nullptr);
  EXPECT_EQ(child->GetDrawState()->x, 1.0f);  // transform alone moves nothing without matrices
  child->SetInheritFlags(GLIB_SPRITE_INHERIT_POSITION);
  child->UpdateDrawState(parent->GetDrawState(), nullptr);
  // With position inherited, x and y add up: 100 + 1 and 50 + 2.
  EXPECT_EQ(child->GetDrawState()->x, 101.0f);
  EXPECT_EQ(child->GetDrawState()->y, 52.0f);
  EXPECT_EQ(child->GetDrawState()->z, 3.0f);  // z is not added

  // A parent matrix moves the child by the parent's whole transform.
  const float scale2[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  parent->SetMatrix(scale2);
  parent->UpdateDrawState(nullptr, nullptr);
  child->SetSize(4, 4);
  // The child's corners run from (1, 2) to (5, 6). The parent's matrix doubles them, and the
  // parent's position then shifts them by (100, 50).
  child->UpdateDrawState(parent->GetDrawState(), nullptr);
  const auto* s = child->GetDrawState();
  ASSERT_EQ(s->matrixEnabled, 1);
  // (1, 2) scaled by 2, then the parent's position.
  EXPECT_FLOAT_EQ(s->corners[0].x, 2 * 1 + 100);
  EXPECT_FLOAT_EQ(s->corners[0].y, 2 * 2 + 50);
  EXPECT_FLOAT_EQ(s->corners[3].x, 2 * 5 + 100);
  EXPECT_FLOAT_EQ(s->corners[3].y, 2 * 6 + 50);
}

TEST(SpriteState, ClipIntersectsParentClipMovedByParentPosition) {
  auto parent = NewSprite(), child = NewSprite();
  const RECT pclip{0, 0, 100, 100};
  parent->SetClipRect(&pclip);
  parent->SetPosition(10, 10);
  parent->UpdateDrawState(nullptr, nullptr);
  const RECT local{50, 50, 200, 200};
  child->SetClipRect(&local);
  child->UpdateDrawState(parent->GetDrawState(), nullptr);
  // The child's clip 50..200, shifted by the parent's 10, becomes 60..210, which is then cut to
  // the parent's clip ending at 100.
  EXPECT_EQ(child->GetDrawState()->clip, (RECT{60, 60, 100, 100}));

  const RECT apart{500, 500, 600, 600};
  child->SetClipRect(&apart);
  child->UpdateDrawState(parent->GetDrawState(), nullptr);
  // A clip that misses the parent's stays enabled and becomes empty, so no point hits.
  EXPECT_EQ(child->GetDrawState()->clipEnabled, 1);
  EXPECT_EQ(child->GetDrawState()->clip, (RECT{0, 0, 0, 0}));
  const POINT p{0, 0};
  EXPECT_FALSE(child->HitTest(&p));

  child->SetInheritFlags(-1 & ~GLIB_SPRITE_INHERIT_CLIP);
  child->SetClipRect(&local);
  child->UpdateDrawState(parent->GetDrawState(), nullptr);
  // Without clip inheritance the shift still applies, but the cut does not.
  EXPECT_EQ(child->GetDrawState()->clip, (RECT{60, 60, 210, 210}));
}

TEST(SpriteState, ChangeTest) {
  auto s = NewSprite();
  s->SetSize(10, 10);
  EXPECT_TRUE(s->UpdateDrawState(nullptr, nullptr));
  EXPECT_FALSE(s->UpdateDrawState(nullptr, nullptr));
  s->SetPosition(0, 0, 5);  // z only
  EXPECT_FALSE(s->UpdateDrawState(nullptr, nullptr));
  s->SetPivotMode(0x11);
  // The pivot mode alone changes nothing either.
  EXPECT_FALSE(s->UpdateDrawState(nullptr, nullptr));
  // SetChanged forces the next update to report a change.
  s->SetChanged();
  EXPECT_TRUE(s->UpdateDrawState(nullptr, nullptr));
  EXPECT_FALSE(s->UpdateDrawState(nullptr, nullptr));
  s->SetVisible(false);
  // Hiding the sprite is reported as a change once.
  EXPECT_TRUE(s->UpdateDrawState(nullptr, nullptr));
  s->SetChanged();
  EXPECT_FALSE(s->UpdateDrawState(nullptr, nullptr));  // hidden in both frames
}

TEST(SpriteHitTest, WithoutMatrixTruncatesPositionAndIgnoresOrigin) {
  auto s = NewSprite();
  const float pos[3] = {10.9f, 20.2f, 0};
  // Without a matrix the position is truncated to (10, 20).
  s->SetPositionV(pos);
  s->SetSize(5, 5);
  for (int withOrigin = 0; withOrigin < 2; ++withOrigin) {
    if (withOrigin) s->SetOrigin(2, 2);
    s->UpdateDrawState(nullptr, nullptr);
    // The 5 x 5 area covers x 10..14, so 15 is outside; with no matrix the origin moves nothing.
    const POINT in{10, 20}, out{15, 20};
    EXPECT_TRUE(s->HitTest(&in));
    EXPECT_FALSE(s->HitTest(&out));
  }
}

TEST(SpriteHitTest, RotatedMatrixAcceptsEdgePoint) {
  auto s = NewSprite();
  s->SetSize(10, 10);
  s->GetSpriteMatrix().SetRotation(std::numbers::pi_v<float> / 2, 0, 0);
  s->SetPivotMode(0x11);
  s->GetSpriteMatrix().Compose(s.Get());
  s->SetPosition(100, 100);
  s->UpdateDrawState(nullptr, nullptr);
  // Turned a quarter about its top-left: covers x 90..100, y 100..110.
  const POINT inside{95, 105}, edge{100, 105}, outside{101, 105};
  EXPECT_TRUE(s->HitTest(&inside));
  // A point on the turned right edge still counts as a hit.
  EXPECT_TRUE(s->HitTest(&edge));
  EXPECT_FALSE(s->HitTest(&outside));
}

TEST(SpriteScreenToLocal, InvertsTheCurrentTransform) {
  auto s = NewSprite();
  s->SetPosition(30, 40, 1);
  s->UpdateDrawState(nullptr, nullptr);
  const float in[3] = {35, 45, 1};
  float out[3];
  // ScreenToLocal returns its out pointer.
  EXPECT_EQ(s->ScreenToLocal(out, in), out);
  EXPECT_EQ(out[0], 5.0f);
  EXPECT_EQ(out[1], 5.0f);
  // z is 1 - 1 = 0 once the position is removed.
  EXPECT_EQ(out[2], 0.0f);

  s->GetSpriteMatrix().SetScale(2, 4);
  s->GetSpriteMatrix().SetRotation(0.3f, 0, 0);
  s->SetPivotMode(0x11);
  s->GetSpriteMatrix().Compose(s.Get());
  s->UpdateDrawState(nullptr, nullptr);
  float screen[3];
  // Sends (3, -2) through the draw matrix and back, checking that the inverse undoes the scale,
  // the turn and the position.
  Apply(s->GetDrawState()->matrix, 3, -2, 0, screen);
  s->ScreenToLocal(out, screen);
  EXPECT_NEAR(out[0], 3, 1e-4);
  EXPECT_NEAR(out[1], -2, 1e-4);

  // Singular: large but finite.
  const float flat[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float inv[16];
  GLibMatrixInverse(inv, flat);
  for (float v : inv) EXPECT_TRUE(std::isfinite(v));
}

TEST(SpritePivot, ModesAndCustomPoint) {
  auto s = NewSprite();
  s->SetSize(40, 20);
  const float* p = s->CalcPivot();
  EXPECT_EQ(p[0], 20.0f);  // 0x22: centre
  EXPECT_EQ(p[1], 10.0f);
  // A custom pivot is kept as given, fractions included.
  s->SetPivotF(3.7f, -4.2f, 5.0f);
  p = s->CalcPivot();
  EXPECT_EQ(p[0], 3.7f);
  EXPECT_EQ(p[1], -4.2f);
  EXPECT_EQ(p[2], 5.0f);
  int x, y, z;
  // The integer getter truncates toward zero, so -4.2 gives -4.
  s->GetPivot3(&x, &y, &z);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, -4);
  EXPECT_EQ(z, 5);
  s->SetPivotMode(0x07 | 0x40);  // left wins over the other horizontal bits
  p = s->CalcPivot();
  EXPECT_EQ(p[0], 0.0f);
  // y becomes 20, the full height, and z keeps its custom 5.
  EXPECT_EQ(p[1], 20.0f);
  EXPECT_EQ(p[2], 5.0f);
  s->SetPivotMode(0x04);
  p = s->CalcPivot();
  EXPECT_EQ(p[0], 40.0f);
  // Under this mode x moves to the full width of 40, while y keeps -4.2.
  EXPECT_EQ(p[1], -4.2f);
}

TEST(SpriteMatrix, Compose) {
  auto s = NewSprite();
  s->SetSize(50, 50);
  GLibSpriteMatrix& m = s->GetSpriteMatrix();
  m.Compose(s.Get());
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_NE(s->GetMatrix(), nullptr);
  // With no stage set, Compose gives the identity.
  EXPECT_EQ(0, std::memcmp(s->GetMatrix(), identity, sizeof(identity)));

  float out[3];
  s->SetPivot(0, 0, 0);
  m.SetRotation(std::numbers::pi_v<float> / 2, 0, 0);
  m.Compose(s.Get());
  // A quarter turn about (0, 0) takes (1, 0) to (0, 1).
  Apply(s->GetMatrix(), 1, 0, 0, out);
  EXPECT_NEAR(out[0], 0, 1e-6);
  EXPECT_NEAR(out[1], 1, 1e-6);
  s->SetPivot(10, 0, 0);
  m.Compose(s.Get());
  // The point at the pivot stays where it is.
  Apply(s->GetMatrix(), 10, 0, 0, out);
  EXPECT_NEAR(out[0], 10, 1e-5);
  EXPECT_NEAR(out[1], 0, 1e-5);

  s->SetPivot(0, 0, 0);
  m.SetRotation(0, 0, 0);
  m.SetScale(2, 1);
  m.SetZoom(1, 3);
  m.Compose(s.Get());
  // Scale and zoom multiply per axis: x by 2 x 1 and y by 1 x 3.
  Apply(s->GetMatrix(), 1, 1, 0, out);
  EXPECT_FLOAT_EQ(out[0], 2);
  EXPECT_FLOAT_EQ(out[1], 3);

  m.SetScale(1, 1);
  m.SetZoom(1, 1);
  m.stage[0].shearA = 0.5f;
  m.Compose(s.Get());
  // The shear adds 0.5 of y to x: 0 + 0.5 x 2 = 1.
  Apply(s->GetMatrix(), 0, 2, 0, out);
  EXPECT_FLOAT_EQ(out[0], 1);
  EXPECT_FLOAT_EQ(out[1], 2);

  m.stage[0].shearA = 0;
  m.stage[0].projection = GLIB_PROJECTION_ORIGIN;
  m.Compose(s.Get());
  Apply(s->GetMatrix(), 100, 0, 1000, out);
  // At depth 1000 this projection halves both x, from 100 to 50, and z.
  EXPECT_NEAR(out[0], 50, 1e-3);
  EXPECT_NEAR(out[2], 500, 1e-2);

  // About the screen centre: a point at the centre stays, others move in.
  m.stage[0].projection = GLIB_PROJECTION_SCREEN;
  s->SetPosition(0, 0, 0);
  m.Compose(s.Get());
  // (400, 300) stays put, while (0, 0) at the same depth moves halfway toward it, to (200, 150).
  Apply(s->GetMatrix(), 400, 300, 1000, out);
  EXPECT_NEAR(out[0], 400, 1e-3);
  EXPECT_NEAR(out[1], 300, 1e-3);
  Apply(s->GetMatrix(), 0, 0, 1000, out);
  EXPECT_NEAR(out[0], 200, 1e-3);
  EXPECT_NEAR(out[1], 150, 1e-3);
}

TEST(SpriteMatrix, TransformDividesByW) {
  const float half[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
  float out[3];
  Apply(half, 8, -6, 4, out);
  // A w of 2 halves x, y and z alike.
  EXPECT_EQ(out[0], 4.0f);
  EXPECT_EQ(out[1], -3.0f);
  EXPECT_EQ(out[2], 2.0f);
  // out may alias an input of the product
  float a[16] = {1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
  float expect[16];
  GLibMatrixMultiply(expect, a, a);
  // The in-place product must match the one written to a separate array.
  GLibMatrixMultiply(a, a, a);
  EXPECT_EQ(0, std::memcmp(a, expect, sizeof(a)));
}

}  // namespace
