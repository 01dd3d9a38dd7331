#include "engine/director/fades/sf_shading_off_fade.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/director/fades/glib_pcount.h"
#include "engine/sprite/glib_tween.h"
#include "engine/surface/kernels/shading_blur_kernels.h"

namespace {

// "バッファ作成"
constexpr const char kBuildLabel[] = "\x83\x6F\x83\x62\x83\x74\x83\x40\x8D\xEC\x90\xAC";
constexpr double kPi = 3.141592;

ref_ptr<IGBg> NewLike(IGBg* model) {
  ref_ptr<IGBg> bg(new GLibBg());
  const SIZE* s = model->GetSizeV();
  bg->Create(s->cx, s->cy, false, false);
  return bg;
}

}  // namespace

SfShadingOffFade::SfShadingOffFade(int mode, int) : m_mode(mode) {}

ref_ptr<IGBg> SfShadingOffFade::MakeMargined(IGBg* picture) {
  const SIZE s = *picture->GetSizeV();
  ref_ptr<IGBg> bg(new GLibBg());
  bg->Create(s.cx + kWindow, s.cy + kWindow, false, false);
  bg->Blt(picture, kMargin, kMargin, 255, nullptr, nullptr, nullptr, GLIB_BLT_ALPHA);
  return bg;
}

void SfShadingOffFade::ExtendEdges(IGBg* bg) {
  const SIZE s = *bg->GetSizeV();
  const int w = s.cx - kWindow, h = s.cy - kWindow;
  if (w <= 0 || h <= 0 || bg->GetBits() == nullptr) return;
  uint32_t* const* lines = bg->GetLines();
  const int left = kMargin, top = kMargin, right = kMargin + w, bottom = kMargin + h;
  // Left and right columns (corners follow from the rows below).
  for (int y = top; y < bottom; ++y) {
    uint32_t* row = lines[y];
    std::fill(row, row + left, row[left]);
    std::fill(row + right, row + s.cx, row[right - 1]);
  }
  for (int y = 0; y < top; ++y) std::memcpy(lines[y], lines[top], size_t(s.cx) * 4);
  for (int y = bottom; y < s.cy; ++y) std::memcpy(lines[y], lines[bottom - 1], size_t(s.cx) * 4);
}

void SfShadingOffFade::BoxBlur(IGBg* src, IGBg* dst) {
  const SIZE s = *src->GetSizeV();
  const int w = s.cx - kWindow, h = s.cy - kWindow;
  const SIZE* ds = dst->GetSizeV();
  if (w <= 0 || h <= 0 || ds->cx != s.cx || ds->cy != s.cy || src->GetBits() == nullptr ||
      dst->GetBits() == nullptr) {
    return;
  }
  GLibShadingBlur(src->GetLinesConst(), dst->GetLines(), w, h);
}

ref_ptr<IGBg> SfShadingOffFade::BlurTimes(ref_ptr<IGBg> cur, int count, bool curIsLevel) {
  for (int k = 0; k < count; ++k) {
    ExtendEdges(cur.Get());
    ref_ptr<IGBg> dst = m_spare;
    m_spare.Reset();
    if (!dst) dst = NewLike(cur.Get());
    BoxBlur(cur.Get(), dst.Get());
    // A level stays as it is; any other intermediate becomes the spare.
    if (!curIsLevel) m_spare = cur;
    curIsLevel = false;
    cur = dst;
  }
  return cur;
}

void SfShadingOffFade::BuildLadder(IGBg* picture) {
  if (!SfHasPixels(picture)) return;
  ref_ptr<IGBg> cur = MakeMargined(picture);
  bool isLevel = false;
  for (int i = 0; i < 6; ++i) {
    cur = BlurTimes(cur, i == 0 ? 1 : i == 1 ? 2 : 4, isLevel);
    isLevel = (i % 2) == 1;
    if (isLevel) m_levels.push_back(cur);
  }
}

void SfShadingOffFade::BuildChain(IGBg* oldPicture, IGBg* newPicture) {
  BuildLadder(newPicture);
  std::vector<ref_ptr<IGBg>> next;
  next.swap(m_levels);
  if (next.size() != 3 || !SfHasPixels(oldPicture)) return;
  ref_ptr<IGBg> cur = MakeMargined(oldPicture);
  bool isLevel = false;
  for (int e = 0; e < 3; ++e) {
    cur = BlurTimes(cur, e == 0 ? 1 : e == 1 ? 2 : 6, isLevel);
    cur->Blt(next[size_t(2 - e)].Get(), 0, 0, (e + 1) * 255 / 4, nullptr, nullptr, nullptr, GLIB_BLT_ALPHA);
    m_levels.push_back(cur);
    isLevel = true;
  }
}

void SfShadingOffFade::Prepare(int32_t, IGBg* oldPicture, IGBg* newPicture) {
  m_old = ref_ptr<IGBg>(oldPicture);
  m_levels.clear();
  {
    GLibPCount timer(kBuildLabel);
    switch (m_mode) {
      case 0:
        BuildLadder(oldPicture);
        break;
      case 1:
        BuildLadder(newPicture);
        break;
      case 2:
        BuildChain(oldPicture, newPicture);
        break;
      default:
        break;
    }
  }
  m_spare.Reset();
}

void SfShadingOffFade::Step(int32_t ms, int32_t elapsed, IGBg*) {
  const int curve = m_mode == 0 ? GLIB_TWEEN_SINE_IN : m_mode == 1 ? GLIB_TWEEN_QUAD_OUT : GLIB_TWEEN_SINE_INOUT;
  const uint32_t stages = m_mode == 2 ? 4 : 3;
  const uint32_t d = uint32_t(std::max(ms, 0)) / stages;
  if (d == 0) {
    // Shorter than its stages: the change happens at once.
    m_stage = stages;
    m_fraction = 0;
    if (m_mode != 2) m_fade = 255;
    return;
  }
  const uint32_t p = uint32_t(GLibTween<int32_t>(curve, ms, elapsed, 0, ms));
  m_stage = p / d;
  m_fraction = (p % d) * 255 / d;
  if (m_mode == 2) return;
  if (elapsed >= ms) {
    m_fade = 255;
  } else if (elapsed < 0) {
    m_fade = 0;
  } else {
    const double t = double(elapsed) / double(ms);
    const double f = m_mode == 0 ? (1.0 - std::cos(kPi * t)) / 2 : 1.0 - (1.0 - t) * (1.0 - t);
    m_fade = uint32_t(255 * f);
  }
}

void SfShadingOffFade::ReleaseImage() {
  m_old.Reset();
  m_levels.clear();
}

void SfShadingOffFade::Draw(IGBg* target, const RECT* clip, IGBg* newPicture) {
  if (target == nullptr) return;
  RECT r;
  if (!SfClip(&r, clip, target)) return;
  auto put = [&](IGBg* bg, int at, uint32_t opacity) {
    if (bg != nullptr && opacity != 0) target->Blt(bg, at, at, int(opacity), nullptr, nullptr, &r, GLIB_BLT_ALPHA);
  };
  auto level = [&](size_t k) -> IGBg* { return k < m_levels.size() ? m_levels[k].Get() : nullptr; };
  constexpr int kAt = -kMargin;
  IGBg* old = m_old.Get();
  switch (m_mode) {
    case 0:
      switch (m_stage) {
        case 0:
          put(old, 0, 255);
          put(level(0), kAt, m_fraction);
          break;
        case 1:
          put(level(0), kAt, 255);
          put(level(1), kAt, m_fraction);
          break;
        case 2:
          put(level(1), kAt, 255);
          put(level(2), kAt, m_fraction);
          break;
        default:
          // The last step only fades: the frozen old screen lies beneath.
          put(old, 0, 255);
          break;
      }
      put(newPicture, 0, m_fade);
      break;
    case 1:
      switch (m_stage) {
        case 0:
          put(level(2), kAt, 255);
          put(level(1), kAt, m_fraction);
          break;
        case 1:
          put(level(1), kAt, 255);
          put(level(0), kAt, m_fraction);
          break;
        case 2:
          put(level(0), kAt, 255);
          put(newPicture, 0, m_fraction);
          break;
        default:
          put(newPicture, 0, 255);
          break;
      }
      put(old, 0, 255 - m_fade);
      break;
    case 2:
      switch (m_stage) {
        case 0:
          put(old, 0, 255);
          put(level(0), kAt, m_fraction);
          break;
        case 1:
          put(level(0), kAt, 255);
          put(level(1), kAt, m_fraction);
          break;
        case 2:
          put(level(1), kAt, 255);
          put(level(2), kAt, m_fraction);
          break;
        case 3:
          put(level(2), kAt, 255);
          put(newPicture, 0, m_fraction);
          break;
        default:
          put(newPicture, 0, 255);
          break;
      }
      break;
    default:
      break;
  }
}
