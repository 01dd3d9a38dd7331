/*
 * Keeps a clamped 64-bit value and mirrors it into one DigitSprite per decimal place, ones digit
 * first at index 0, each made on demand through the digit factory and attached as a child.
 * SetValue clamps the value, updates digit states and records how many digits show. Update then
 * lays the shown digits out right to left by pitch and group gap, places separators after every
 * third digit, and drives the step-by-step count that AddValue queues in m_pending. Count clock
 * state 1 takes one step, state 2 waits, and state 0 is idle. Position and size changes renew the
 * clip rectangle.
 */
#include "game/screens/number_sprite.h"

#include <algorithm>

#include "engine/display/glib_bg_mng.h"
#include "engine/surface/glib_bg.h"

namespace {

// Counts digits by repeated division; 0 gives 1, and a negative value counts its magnitude, e.g.
// -305 gives 3.
int DecimalDigits(int64_t v) {
  int n = 0;
  while (v != 0) {
    v /= 10;
    ++n;
  }
  return std::max(n, 1);
}

}  // namespace

NumberSprite::NumberSprite(IGFactory* digitFactory, const char* digitPicture, int cellWidth, int cellHeight)
    : m_factory(digitFactory) {
  SetDigitImage(digitPicture, cellWidth, cellHeight);
  // The count clock starts idle in state 0, so Update takes no step until AddValue sets state 1.
  m_countClock.Set(0, 0);
  // A new number shows a single 0.
  SetValue(0, false);
}

NumberSprite::~NumberSprite() = default;

void NumberSprite::SetDigitCount(int n) {
  // The maximum becomes n nines, e.g. n = 2 gives 9 + 90 = 99; an n of 0 or less leaves a maximum
  // of 0.
  if (n > kMaxDigits) n = kMaxDigits;
  m_digitCount = n;
  int64_t maximum = 0;
  int64_t place = 1;
  for (int i = 0; i < n; ++i) {
    maximum += 9 * place;
    // Multiplying only while another digit follows keeps place at most 10^17 for 18 digits.
    if (i + 1 < n) place *= 10;
  }
  SetMaximum(maximum);
}

void NumberSprite::SetMinimum(int64_t m) {
  m_minimum = m;
  // The current value is re-clamped at once, without animation.
  SetValue(std::max(m_value, m_minimum), false);
}

void NumberSprite::SetMaximum(int64_t m) {
  m_maximum = m;
  SetValue(std::min(m_value, m_maximum), false);
}

void NumberSprite::SetDigitImage(const char* picture, int cellWidth, int cellHeight) {
  m_picture = picture != nullptr ? picture : "";
  if (cellWidth != 0 && cellHeight != 0) {
    m_cellWidth = cellWidth;
    m_cellHeight = cellHeight;
  } else {
    int w = 0, h = 0;
    // With no cell size given, the picture is split into ten equal cells side by side: a 200x30
    // picture gives 20x30 cells.
    ref_ptr<IGBg> bg = GLibLoadBg(m_picture.c_str(), 5);
    if (bg.IsValid()) bg->GetSize(&w, &h);
    m_cellWidth = w / 10;
    m_cellHeight = h;
  }
  // Digits already made take the new picture; digits made later get it in SetValue.
  for (auto& d : m_digits) {
    if (d.IsValid()) d->SetImage(m_picture.c_str(), m_cellWidth, m_cellHeight);
  }
}

// A picture fills every separator slot with that same picture; a null picture detaches and
// releases them all. The offset is stored in both cases and added to each separator's x and y in
// Update.
void NumberSprite::SetSeparator(IGBg* picture, int x, int y) {
  if (picture != nullptr) {
    for (auto& s : m_separators) {
      if (!s.IsValid()) s = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
      s->SetImage(picture);
      // An attached number adds them at its next attach.
      if (!HasParent() && !s->HasParent()) AddChild(s.Get(), 0);
    }
  } else {
    for (auto& s : m_separators) {
      if (s.IsValid() && s->HasParent()) s->Detach();
      s.Reset();
    }
  }
  m_separatorX = x;
  m_separatorY = y;
}

void NumberSprite::SetAlign(int align) { m_align = align; }

void NumberSprite::SetPitch(int pitch, int groupGap) {
  m_pitch = pitch;
  m_groupGap = groupGap;
}

void NumberSprite::GetPitch(int* pitch, int* groupGap) {
  if (pitch != nullptr) *pitch = m_pitch;
  if (groupGap != nullptr) *groupGap = m_groupGap;
}

void NumberSprite::SetValue(int64_t value, bool animate) {
  // Equal non-zero values return at once; 0 falls through, so the check below can tell whether any
  // digit exists yet.
  if (value == m_value && value != 0) return;
  int64_t v = value;
  if (v > m_maximum) v = m_maximum;
  if (v < m_minimum) v = m_minimum;  // the minimum wins when the bounds cross
  const int64_t previous = m_value;
  m_value = v;
  const bool up = v > previous;
  // The first showing of 0 must still build its digit.
  if (v == previous && !m_digits.empty()) return;
  // The loop covers the larger of the new and old digit counts, so places the value no longer uses
  // are hidden: going from 1234 to 56 visits four places and hides places 2 and 3.
  m_shownDigits = DecimalDigits(v);
  const int m = DecimalDigits(previous);
  const int count = std::max(m_shownDigits, m);
  int64_t rest = v;
  for (int i = 0; i < count; ++i) {
    const int digit = static_cast<int>(rest % 10);
    rest /= 10;
    // Places beyond m_digitCount are neither made nor updated, but the division still runs.
    if (i >= m_digitCount) continue;
    // Sprites are made one place at a time in order; if the factory is missing or makes nothing,
    // the vector shrinks back and the rest of the update is dropped.
    if (static_cast<int>(m_digits.size()) < i + 1) {
      m_digits.resize(i + 1);
      IUnknown* made = m_factory.IsValid() ? m_factory->CreateInstance() : nullptr;
      if (made == nullptr) {
        m_digits.resize(i);
        return;
      }
      m_digits[i] = ref_ptr<DigitSprite>(static_cast<DigitSprite*>(static_cast<GLibJob*>(made)));
      m_digits[i]->SetImage(m_picture.c_str(), m_cellWidth, m_cellHeight);
      AddChild(m_digits[i].Get(), 0);
    }
    DigitSprite* d = m_digits[i].Get();
    const bool shown = i < m_shownDigits;
    // Animated updates pass SetState the direction, up when the value grew; otherwise the digit is
    // set directly.
    if (animate) {
      d->SetShown(shown);
      d->SetState(digit, up, shown);
    } else {
      d->SetDigit(digit);
      d->SetShown(shown);
    }
  }
}

// A delta that is not counted is applied at once. A counted delta joins m_pending, and the pending
// sum is cut so that value plus pending stays within the bounds, e.g. value 95, maximum 99 and
// delta 10 leave 4 pending.
void NumberSprite::AddValue(int64_t delta, bool count) {
  if (!count) {
    SetValue(m_value + delta, false);
    return;
  }
  m_countClock.Set(0, 1);
  m_pending += delta;
  if (m_pending > 0) {
    m_pending = std::min(m_pending, m_maximum - m_value);
  } else {
    m_pending = std::max(m_pending, m_minimum - m_value);
  }
}

int64_t NumberSprite::GetValue() { return m_value; }

SIZE* NumberSprite::GetExtent(SIZE* out, int n) {
  // One group gap per full group of three after the first: n = 7, pitch 20, cell 24, gap 6 gives
  // 24 + 120 + 12 = 156.
  const int gaps = ((n - 1) / 3) * m_groupGap;
  if (m_cellWidth < m_pitch) {
    out->cx = n * m_pitch + gaps;
  } else {
    out->cx = m_cellWidth + (n - 1) * m_pitch + gaps;
  }
  out->cy = m_cellHeight;
  return out;
}

void NumberSprite::SetClipping(bool on) { m_clipping = on; }

bool NumberSprite::IsAnimating() {
  for (auto& d : m_digits) {
    if (d.IsValid() && d->IsAnimating()) return true;
  }
  return false;
}

void NumberSprite::SetPositionV(const float* xyz) { SetPositionF(xyz[0], xyz[1], xyz[2]); }

void NumberSprite::SetPositionF(float x, float y, float z) {
  GLibSprite::SetPosition(static_cast<int>(x), static_cast<int>(y), static_cast<int>(z));
  RenewClip();
}

void NumberSprite::SetSize(int width, int height) {
  GLibSprite::SetSize(width, height);
  RenewClip();
}

void NumberSprite::RenewClip() {
  // The clip is the sprite's own rectangle, built from its position and size, so SetPositionF and
  // SetSize renew it after each change.
  if (!m_clipping) {
    SetClipRect(nullptr);
    return;
  }
  const float* p = GetPositionV();
  int w = 0, h = 0;
  GetSize(&w, &h);
  const int x = static_cast<int>(p[0]), y = static_cast<int>(p[1]);
  const RECT r{x, y, x + w, y + h};
  SetClipRect(&r);
}

void NumberSprite::OnAttach() {
  GLibSprite::OnAttach();
  // Only separators without a parent are added, so repeated attaches never add one twice.
  for (auto& s : m_separators) {
    if (s.IsValid() && !s->HasParent()) AddChild(s.Get(), 0);
  }
}

void NumberSprite::Update() {
  GLibSprite::Update();
  const int n = m_shownDigits;
  int w = 0, h = 0;
  GetSize(&w, &h);
  int x = 0;
  // m_align picks the ones digit's x. 0 puts it at the right edge, 1 puts the highest shown digit
  // at x 0, and 2 centres the run in the width; other values leave x at 0. With align 1, 5 digits,
  // pitch 20 and gap 6, x is 80 + 6 = 86.
  switch (m_align) {
    case 0:
      x = w - m_cellWidth;
      break;
    case 1:
      x = (n - 1) * m_pitch + ((n - 1) / 3) * m_groupGap;
      break;
    case 2:
      x = w / 2 + (((n - 1) / 3) * m_groupGap + n * m_pitch) / 2 - m_pitch;
      break;
    default:
      break;
  }
  for (int i = 0; i < static_cast<int>(m_digits.size()); ++i) {
    DigitSprite* d = m_digits[i].Get();
    if (d == nullptr) continue;
    if (i < n) {
      // Place 3 at pitch 20 and gap 6 sits 3*20 + 6 = 66 left of the ones digit.
      d->SetPosition(x - (i / 3) * m_groupGap - i * m_pitch, 0);
      d->SetShown(1);
    } else {
      d->SetShown(0);
    }
  }
  for (int k = 0; k < kSeparators; ++k) {
    GLibSpriteBg* s = m_separators[k].Get();
    if (s == nullptr) continue;
    // Separator k shows only when more than 3(k+1) digits do, and each further k moves one group
    // of three pitches plus a gap to the left; 7 digits show separators 0 and 1.
    if (n > 3 * (k + 1)) {
      s->SetVisible(true);
      s->SetPosition(m_separatorX + x - k * (3 * m_pitch + m_groupGap), m_separatorY);
    } else {
      s->SetVisible(false);
    }
  }
  const int32_t t = m_countClock.Get();
  switch (m_countClock.GetState()) {
    case 1: {
      if (m_pending == 0) {
        m_countClock.Set(0, 0);
        break;
      }
      // One unit of the lowest non-zero digit of what is still pending.
      int64_t step = m_pending > 0 ? 1 : -1;
      while (step > -1000000000000000000LL && step < 1000000000000000000LL && m_pending % (step * 10) == 0) step *= 10;
      // The step is a signed power of ten, grown while pending divides by the next power. Pending
      // 300 steps by 100, while pending 120 takes two steps of 10 and then one of 100. The 10^18
      // limit keeps step*10 within int64.
      SetValue(m_value + step, true);
      m_pending -= step;
      m_countClock.Set(0, 2);
      break;
    }
    case 2:
      // After 40 ticks of waiting, the clock returns to state 1 for the next step.
      if (t > 40) m_countClock.Set(0, 1);
      break;
    default:
      break;
  }
}

// At x = 0.5, r = 0.5 and the result is 0.75: the curve rises steeply and flattens to 1 at x = 1.
float mv_ip::Evaluate(float x) {
  const float r = 1.0f - x;
  return 1.0f - r * r;
}

int mv_interpolate(mv_base* curve, int duration, int t, int from, int to) {
  // Equal ends, t at or past duration, and negative t all return an end without calling the curve,
  // so a duration of 0 never divides. At t = 50 of 100, from 0 to 200 along mv_ip, the result is
  // 150.
  if (from == to) return to;
  if (t >= duration) return to;
  if (t < 0) return from;
  const float f = curve->Evaluate(static_cast<float>(t) / static_cast<float>(duration));
  return static_cast<int>(f * static_cast<float>(to - from) + static_cast<float>(from));
}
