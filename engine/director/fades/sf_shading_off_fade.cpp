#include "engine/director/fades/sf_shading_off_fade.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include "engine/director/fades/glib_pcount.h"
#include "engine/sprite/glib_tween.h"
#include "engine/surface/glib_pixel_blocks.h"
#include "engine/surface/kernels/shading_blur_kernels.h"
#include "platform/clock.h"

namespace {

// "バッファ作成"
constexpr const char kBuildLabel[] = "\x83\x6F\x83\x62\x83\x74\x83\x40\x8D\xEC\x90\xAC";
constexpr double kPi = 3.141592;

constexpr int kAt = -SfShadingOffFade::kMargin;

// A picture without alpha drawn whole at (0, 0) replaces every pixel of r.
bool Covers(IGBg* picture, const RECT& r) {
  if (picture == nullptr || picture->HasAlpha() || picture->GetBitsConst() == nullptr) return false;
  const SIZE* s = picture->GetSizeV();
  return r.left >= 0 && r.top >= 0 && r.right <= s->cx && r.bottom <= s->cy;
}

// Left uncleared: a blur writes all of its content, and the margins are
// extended before anything reads them (a level shows only its content).
ref_ptr<IGBg> NewLike(IGBg* model) {
  auto* made = new GLibBg();
  ref_ptr<IGBg> bg(made);
  const SIZE* s = model->GetSizeV();
  made->CreateUncleared(s->cx, s->cy, false, false);
  return bg;
}

}  // namespace

SfShadingOffFade::SfShadingOffFade(int mode, int) : m_mode(mode) {}

SfShadingOffFade::~SfShadingOffFade() { JoinWarmer(); }

void SfShadingOffFade::JoinWarmer() {
  if (m_warmer.joinable()) m_warmer.join();
}

void SfShadingOffFade::SetImage(int32_t, IGBg* oldPicture) {
  if (!SfHasPixels(oldPicture)) return;
  // The old picture's ladder (mode 0) is set up now, frames before Prepare.
  const bool setUp = m_mode == 0 && m_ladderOf.Get() != oldPicture;
  if (setUp) {
    ReleaseImage();
    m_ladderOf = ref_ptr<IGBg>(oldPicture);
    m_ladderWaits = true;
  }
  if (!m_warmer.joinable() && !m_warmed.load(std::memory_order_acquire)) {
    const SIZE s = *oldPicture->GetSizeV();
    // A margined picture of this size.
    const size_t bytes = GLibBgBlockBytes(s.cx + kWindow, s.cy + kWindow);
    try {
      m_warmer = std::thread([this, bytes] {
        GLibWarmPixelBlocks(bytes, kPictures);
        m_warmed.store(true, std::memory_order_release);
      });
    } catch (const std::system_error&) {
      // No thread to spare: the pictures take fresh memory as they come.
    }
  }
  // Its first blur now, or on the real clock in the first Step after the
  // helper is done; on the virtual clock every run's frames do the same work.
  if (setUp && StartWaitingLadder(false, platform::IsVirtualClock())) BuildOne();
}

bool SfShadingOffFade::StartWaitingLadder(bool wait, bool now) {
  if (!m_ladderWaits) return m_phase != kIdle;
  const bool warm = !m_warmer.joinable() || m_warmed.load(std::memory_order_acquire);
  if (!warm && !now) {
    if (!wait) return false;
    // Waiting costs the frame less than faulting fresh memory beside the
    // helper that is faulting it in.
    JoinWarmer();
  }
  m_ladderWaits = false;
  StartLadder(m_ladderOf.Get());
  return m_phase != kIdle;
}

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

namespace {

// Blurs of each ladder stage and of each chain stage; a ladder stage of odd
// index ends on a level.
constexpr int kLadderBlurs[6] = {1, 2, 4, 4, 4, 4};
constexpr int kChainBlurs[3] = {1, 2, 6};

}  // namespace

void SfShadingOffFade::StartLadder(IGBg* picture) {
  m_phase = kIdle;
  if (!SfHasPixels(picture)) return;
  m_cur = MakeMargined(picture);
  m_curIsLevel = false;
  m_buildStage = 0;
  m_blursDone = 0;
  m_phase = kLadder;
}

void SfShadingOffFade::StartChain() {
  m_phase = kIdle;
  if (m_next.size() != 3 || !SfHasPixels(m_old.Get())) return;
  m_cur = MakeMargined(m_old.Get());
  m_curIsLevel = false;
  m_buildStage = 0;
  m_blursDone = 0;
  m_phase = kChain;
}

bool SfShadingOffFade::BuildOne() {
  if (m_phase == kIdle) return false;
  // One blur of the current picture, edges extended first; an intermediate
  // that is no level becomes the spare.
  ExtendEdges(m_cur.Get());
  ref_ptr<IGBg> dst = m_spare;
  m_spare.Reset();
  if (!dst) dst = NewLike(m_cur.Get());
  BoxBlur(m_cur.Get(), dst.Get());
  if (!m_curIsLevel) m_spare = m_cur;
  m_curIsLevel = false;
  m_cur = dst;
  const int stages = m_phase == kLadder ? 6 : 3;
  const int blurs = m_phase == kLadder ? kLadderBlurs[m_buildStage] : kChainBlurs[m_buildStage];
  if (++m_blursDone < blurs) return true;
  // The stage is done.
  if (m_phase == kLadder) {
    if (m_buildStage % 2 == 1) {
      (m_mode == 2 ? m_next : m_levels).push_back(m_cur);
      m_curIsLevel = true;
    }
  } else {
    const int e = m_buildStage;
    m_cur->Blt(m_next[size_t(2 - e)].Get(), 0, 0, (e + 1) * 255 / 4, nullptr, nullptr, nullptr, GLIB_BLT_ALPHA);
    m_levels.push_back(m_cur);
    m_curIsLevel = true;
  }
  m_blursDone = 0;
  if (++m_buildStage < stages) return true;
  // The last stage: the chain goes on over the old picture, anything else ends.
  const bool chainNext = m_phase == kLadder && m_mode == 2;
  m_phase = kIdle;
  m_cur.Reset();
  if (chainNext) StartChain();
  if (m_phase == kIdle) {
    m_next.clear();
    m_spare.Reset();
  }
  return true;
}

IGBg* SfShadingOffFade::Level(size_t k) {
  if (m_levels.size() <= k) StartWaitingLadder(true, false);
  while (m_levels.size() <= k && BuildOne()) {
  }
  return k < m_levels.size() ? m_levels[k].Get() : nullptr;
}

const std::vector<ref_ptr<IGBg>>& SfShadingOffFade::GetLevels() {
  StartWaitingLadder(true, false);
  while (BuildOne()) {
  }
  return m_levels;
}

void SfShadingOffFade::Prepare(int32_t, IGBg* oldPicture, IGBg* newPicture) {
  m_old = ref_ptr<IGBg>(oldPicture);
  // Only the start of the build is timed here; the blurs follow in the Steps.
  GLibPCount timer(kBuildLabel);
  // The ladder SetImage started goes on when it is of this picture.
  if (m_mode == 0 && m_ladderOf && m_ladderOf.Get() == oldPicture) return;
  m_ladderOf.Reset();
  m_ladderWaits = false;
  m_levels.clear();
  m_next.clear();
  m_spare.Reset();
  m_cur.Reset();
  m_phase = kIdle;
  switch (m_mode) {
    case 0:
      StartLadder(oldPicture);
      break;
    case 1:
    case 2:
      StartLadder(newPicture);
      break;
    default:
      break;
  }
}

void SfShadingOffFade::Step(int32_t ms, int32_t elapsed, IGBg*) {
  // A ladder that starts here makes its first picture in this frame and
  // blurs from the next.
  const bool waited = m_ladderWaits;
  const bool started = StartWaitingLadder(false, false) && waited;
  for (int k = started ? 0 : BlursPerStep(); k > 0 && BuildOne(); --k) {
  }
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
  JoinWarmer();
  m_warmed.store(false, std::memory_order_relaxed);
  m_old.Reset();
  m_ladderOf.Reset();
  m_ladderWaits = false;
  m_levels.clear();
  m_next.clear();
  m_cur.Reset();
  m_spare.Reset();
  m_phase = kIdle;
}

void SfShadingOffFade::Draw(IGBg* target, const RECT* clip, IGBg* newPicture) {
  if (target == nullptr) return;
  RECT r;
  if (!SfClip(&r, clip, target)) return;
  auto put = [&](IGBg* bg, int at, uint32_t opacity) {
    if (bg != nullptr && opacity != 0) target->Blt(bg, at, at, int(opacity), nullptr, nullptr, &r, GLIB_BLT_ALPHA);
  };
  // A level is built (if need be) only when it shows.
  auto level = [&](size_t k, uint32_t opacity) {
    if (opacity != 0) put(Level(k), kAt, opacity);
  };
  IGBg* old = m_old.Get();
  switch (m_mode) {
    case 0:
      switch (m_stage) {
        case 0:
          put(old, 0, 255);
          level(0, m_fraction);
          break;
        case 1:
          level(0, 255);
          level(1, m_fraction);
          break;
        case 2:
          level(1, 255);
          level(2, m_fraction);
          break;
        default:
          // The last step only fades: the frozen old screen lies beneath.
          put(old, 0, 255);
          break;
      }
      put(newPicture, 0, m_fade);
      break;
    case 1:
      // Until the old picture starts to fade it hides everything beneath.
      if (m_fade == 0 && Covers(old, r)) {
        put(old, 0, 255);
        break;
      }
      switch (m_stage) {
        case 0:
          level(2, 255);
          level(1, m_fraction);
          break;
        case 1:
          level(1, 255);
          level(0, m_fraction);
          break;
        case 2:
          level(0, 255);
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
          level(0, m_fraction);
          break;
        case 1:
          level(0, 255);
          level(1, m_fraction);
          break;
        case 2:
          level(1, 255);
          level(2, m_fraction);
          break;
        case 3:
          level(2, 255);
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
