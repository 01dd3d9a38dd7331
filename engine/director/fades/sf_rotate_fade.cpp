/*
 * Turns and/or zooms the old and new pictures about the screen centre according to the flags while
 * the new one fades in. Step eases progress to 0..1. Draw maps it to t = 0..1000 and draws the old
 * picture, then the new one, through DrawPicture. DrawPicture takes its angle and scale from Pose
 * and, for a turn, the destination quad from Corners.
 */
#include "engine/director/fades/sf_rotate_fade.h"

#include <cmath>

namespace {

constexpr double kPi = 3.141592;

}  // namespace

SfRotateFade::SfRotateFade(int flags, float turns) : m_flags(flags), m_turns(turns) {}

void SfRotateFade::Step(int32_t ms, int32_t elapsed, IGBg*) {
  if (elapsed >= ms) {
    m_progress = 1;
  } else if (elapsed < 0) {
    m_progress = 0;
  } else {
    // r runs from -1 to 0, so progress eases out: half the time gives 0.75.
    const double r = double(elapsed - ms) / double(ms);
    m_progress = float(1 - r * r);
  }
}

void SfRotateFade::Pose(bool newPicture, int t, double* angle, double* scale) const {
  const double R = double(m_turns) * 2 * kPi;
  const double back = (t - 1000) / 1000.0;
  // The new picture unwinds from R to 0 and shrinks from scale 2 to 1. The old one turns to about
  // 0.74 R at t = 1000 (1 - cos 75°) and grows from scale 1 to 2.
  if (newPicture) {
    *angle = R * back * back;
    *scale = 1 + back * back;
  } else {
    *angle = R == 0 ? 0 : R * (1 - std::cos(kPi / 2 * t / 1200.0));
    *scale = 2 - std::cos(kPi / 2 * t / 1000.0);
  }
  if ((m_flags & kReverse) != 0) *angle = -*angle;
}

void SfRotateFade::Corners(int W, int H, double angle, double scale, POINT out[4]) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double ox[4] = {-W / 2.0, W / 2.0, -W / 2.0, W / 2.0};
  const double oy[4] = {-H / 2.0, -H / 2.0, H / 2.0, H / 2.0};
  for (int k = 0; k < 4; ++k) {
    // Adding 0.5 before truncation rounds non-negative results; the corner order matches src in
    // DrawPicture.
    out[k].x = int32_t(scale * (c * ox[k] - s * oy[k]) + 0.5 + W / 2.0);
    out[k].y = int32_t(scale * (s * ox[k] + c * oy[k]) + 0.5 + H / 2.0);
  }
}

void SfRotateFade::DrawPicture(IGBg* target, const RECT& clip, IGBg* picture, bool isNew, int opacity, int t) {
  if (!SfHasPixels(picture) || opacity == 0) return;
  const SIZE ts = *target->GetSizeV();
  const int W = ts.cx, H = ts.cy;
  double angle, scale;
  Pose(isNew, t, &angle, &scale);
  // A turn flag takes precedence over the zoom flag; with neither, the picture is blitted flat at
  // full size.
  if ((m_flags & (isNew ? kTurnNew : kTurnOld)) != 0) {
    const POINT src[4] = {{0, 0}, {W, 0}, {0, H}, {W, H}};
    POINT dst[4];
    Corners(W, H, angle, scale, dst);
    target->BltQuad(picture, src, dst, opacity, &clip, false, 0);
  } else if ((m_flags & (isNew ? kZoomNew : kZoomOld)) != 0) {
    const SIZE size{int32_t(W * scale), int32_t(H * scale)};
    if (size.cx > 0 && size.cy > 0) {
      target->Blt(picture, W / 2 - size.cx / 2, H / 2 - size.cy / 2, opacity, nullptr, &size, &clip,
                  GLIB_BLT_ALPHA);
    }
  } else {
    target->Blt(picture, 0, 0, opacity, nullptr, nullptr, &clip, GLIB_BLT_ALPHA);
  }
}

void SfRotateFade::Draw(IGBg* target, const RECT* clip, IGBg* newPicture) {
  RECT r;
  if (target == nullptr || !SfClip(&r, clip, target)) return;
  const int t = int(m_progress * 1000);
  // A turning picture uncovers the corners: the frozen old screen lies beneath.
  if ((m_flags & kTurnOld) != 0 && m_old) target->Blt(m_old.Get(), 0, 0, 255, nullptr, nullptr, &r, GLIB_BLT_ALPHA);
  DrawPicture(target, r, m_old.Get(), false, 255, t);
  DrawPicture(target, r, newPicture, true, int(m_progress * 255), t);
}
