/*
 * Draws a transition on a progress of 0..255 that Step derives from elapsed time, together with a
 * wave phase. Draw shifts each row of the old picture sideways along a sine wave of growing
 * amplitude, blends the new picture over it with a shrinking wave and rising opacity, then adds
 * the flash from GetFlash.
 */
#include "engine/director/fades/sf_raster_fade.h"

#include <cmath>

namespace {

constexpr double kPi = 3.141592;

}  // namespace

SfRasterFade::SfRasterFade(int t, int l, int as, int ad)
    : m_period(float(t)), m_wavelength(float(l)), m_as(as), m_ad(ad) {}

void SfRasterFade::Step(int32_t ms, int32_t elapsed, IGBg*) {
  if (elapsed >= ms) {
    m_progress = 255;
  } else if (elapsed < 0) {
    m_progress = 0;
  } else {
    // Linear in time: ms = 1000 and elapsed = 250 give 63.75.
    m_progress = float(255.0 * double(elapsed) / double(ms));
  }
  // A period of 0 would make the phase infinite: the waves stand still.
  m_phase = m_period != 0 ? float(double(uint32_t(elapsed)) / double(m_period) * kPi * 2) : 0.0f;
}

int SfRasterFade::GetFlash() const {
  const double p = m_progress;
  if (p < 0) return 0;
  // Rises as 1 - cos to m_flashPeak at p = 128, then falls as cos back to 0 at p = 192; r is p/128
  // (then (p-128)/64) truncated to thousandths.
  if (p < 128) {
    const double r = std::trunc(p * 1000) / 128000;
    return int(m_flashPeak * (1 - std::cos(kPi / 2 * r)));
  }
  if (p < 192) {
    const double r = std::trunc((p - 128) * 2000) / 128000;
    return int(m_flashPeak * std::cos(kPi / 2 * r));
  }
  return 0;
}

void SfRasterFade::Draw(IGBg* target, const RECT* clip, IGBg* newPicture) {
  RECT r;
  IGBg* old = m_old.Get();
  if (target == nullptr || !SfClip(&r, clip, target) || !SfHasPixels(old)) return;
  const SIZE s = *old->GetSizeV();
  const int W = s.cx, H = s.cy;
  const double p = m_progress;
  const double q = std::trunc(p * 1000) / 255000;  // p / 255 in thousandths
  double a, b;
  int newOpacity;
  if (p >= 255) {
    a = m_as;
    b = 0;
    newOpacity = 255;
  } else if (p < 0) {
    a = 0;
    b = m_ad;
    newOpacity = 0;
  } else {
    a = m_as * (1 - std::cos(kPi / 2 * q));
    b = m_ad * (1 - std::sin(kPi / 2 * q));
    // At p = 127.5, q = 0.5: both amplitudes are about 0.29 of their limits and newOpacity is 127.
    newOpacity = int(255 * (1 - std::cos(kPi * q)) / 2);
  }
  const bool drawNew = SfHasPixels(newPicture) && newOpacity != 0;
  for (int i = 0; i < H; ++i) {
    const int y = H - 1 - i;
    if (y < r.top || y >= r.bottom) continue;
    // i counts from the bottom row, so the amplitude scales from 0.1 there to nearly 1 at the top.
    const double k = 0.1 + 0.9 * i / H;
    double theta = m_phase + (m_wavelength != 0 ? i / double(m_wavelength) * kPi * 2 : 0.0);
    // Odd rows are half a wave out of step, so neighbouring rows move opposite ways.
    if ((i & 1) != 0) theta += kPi;
    const double sine = std::sin(theta);
    const RECT row{0, y, W, y + 1};
    const int xo = int(a * sine * k);
    target->Blt(old, xo, y, 255, &row, nullptr, &r, GLIB_BLT_ALPHA);
    const RECT gap = xo <= 0 ? RECT{W + xo, y, W, y + 1} : RECT{0, y, xo, y + 1};
    target->FillRect(0, 255, &gap, &r, 0);
    if (drawNew) {
      const int xn = int(b * sine * k);
      target->Blt(newPicture, xn, y, newOpacity, &row, nullptr, &r, GLIB_BLT_ALPHA);
    }
  }
  const int flash = GetFlash();
  if (flash > 0) target->FillRect(0xFFFFFF, flash, nullptr, &r, 1);
}
