#include "engine/director/fades/sf_zoom_fade.h"

#include <algorithm>
#include <cmath>

#include "engine/director/glib_sc_ranges.h"
#include "engine/surface/glib_bilinear_blit.h"

namespace {

constexpr double kPi = 3.141592;
// The planes' placements are offsets from the centre of the 800 x 600 screen.
constexpr int32_t kCentreX = 400;
constexpr int32_t kCentreY = 300;

float Mix(float a, float b, double j) { return a == b ? a : float(a * (1 - j) + b * j); }

// A placement held to the director's ranges (offsets within one picture
// side, zooms within 16 times either way; no number is 1.0), so that the
// sizes and positions drawn fit 32 bits.
SfZoomPlane Ranged(const SfZoomPlane& p) {
  SfZoomPlane r = p;
  r.x = glib_sc_range::Pixels(p.x);
  r.y = glib_sc_range::Pixels(p.y);
  const float most = float(glib_sc_range::kMaxZoom) / 4096;
  r.zoomX = std::isnan(p.zoomX) ? 1.0f : std::clamp(p.zoomX, -most, most);
  r.zoomY = std::isnan(p.zoomY) ? 1.0f : std::clamp(p.zoomY, -most, most);
  return r;
}

}  // namespace

SfZoomFade::SfZoomFade(const SfZoomPlane* from, const SfZoomPlane* to, int) {
  if (from != nullptr) m_from = Ranged(*from);
  if (to != nullptr) m_to = Ranged(*to);
}

void SfZoomFade::Step(int32_t ms, int32_t elapsed, IGBg*) {
  if (elapsed >= ms) {
    m_progress = 1;
  } else if (elapsed < 0) {
    m_progress = 0;
  } else {
    m_progress = float((1 - std::cos(kPi * double(elapsed) / double(ms))) / 2);
  }
}

void SfZoomFade::Draw(IGBg* target, const RECT* clip, IGBg* newPicture) {
  RECT r;
  if (target == nullptr || !SfClip(&r, clip, target)) return;
  if (!SfHasPixels(newPicture)) {
    target->Fill(0, &r);
    return;
  }
  const SIZE s = *newPicture->GetSizeV();
  const double j = std::clamp(int32_t(m_progress * 10000), 0, 10000) / 10000.0;
  const float zx = Mix(m_from.zoomX, m_to.zoomX, j);
  const float zy = Mix(m_from.zoomY, m_to.zoomY, j);
  const SIZE size{int32_t(s.cx * zx), int32_t(s.cy * zy)};
  int32_t x = m_from.x == m_to.x ? m_from.x : int32_t(m_from.x * (1 - j) + m_to.x * j);
  int32_t y = m_from.y == m_to.y ? m_from.y : int32_t(m_from.y * (1 - j) + m_to.y * j);
  x += kCentreX - size.cx / 2;
  y += kCentreY - size.cy / 2;
  if (size.cx <= 0 || size.cy <= 0) {
    target->Fill(0, &r);
    return;
  }
  // Without a picture for the current page the screen stays black.
  const int opacity = j >= 1 ? 255 : int(255 * j);
  // Black, the old plane and the new one over it in one pass where it can;
  // else one after the other.
  if (GLibBltBilinearPair(target, r, m_from.image.Get(), m_to.image.Get(), x, y, size, opacity)) return;
  target->Fill(0, &r);
  if (m_from.image) target->Blt(m_from.image.Get(), x, y, 255, nullptr, &size, &r, GLIB_BLT_BILINEAR);
  if (m_to.image) target->Blt(m_to.image.Get(), x, y, opacity, nullptr, &size, &r, GLIB_BLT_BILINEAR);
}
