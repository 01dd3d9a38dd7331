/*
 * Implements a two-axis slider sprite: the sprite takes the track part's size, and a thumb part's
 * pixel place follows a normalised position per axis in 0..1, mapped onto that axis's value range
 * and snapped to its step. HandleInput runs once a frame. It can start a drag from a press inside
 * the sprite or from the decide key, and moves the position by pointer or arrow keys. UpdateThumb
 * then clamps, snaps and places the thumb, and the frame's event word drives the virtual hooks.
 * Update copies the thumb rectangle and focus state onto the parts, and a drag holds the root
 * job's focus lock until it ends.
 */
#include "engine/sprite/glib_basic_slider.h"

#include <algorithm>
#include <cmath>

#include "engine/core/glib_input.h"
#include "engine/core/glib_mouse.h"
#include "engine/sprite/glib_root_job.h"

namespace {

// Logical keys of the mouse buttons and of Shift.
constexpr int32_t kMouseKeys[3] = {1, 2, 4};
constexpr int32_t kShiftKey = 0x10;

// Nearest integer, halves away from zero.
int32_t Nearest(float v) { return static_cast<int32_t>(v > 0 ? v + 0.5f : v - 0.5f); }

// Values strictly inside the bounds truncate toward zero, and the check keeps the cast defined;
// NaN fails every comparison and gives 0; anything else saturates to INT32_MAX or INT32_MIN.
int32_t TruncToInt(float v) {
  if (v > -2147483648.0f && v < 2147483520.0f) return static_cast<int32_t>(v);
  if (!(v == v)) return 0;
  return v > 0 ? INT32_MAX : INT32_MIN;
}

}  // namespace

// A zero step returns v unchanged, without even clamping. Otherwise snapping counts from the lower
// end, so reversed ranges work too. For example, with range 0..10 and step 6, v = 9 gives d = 9
// and r = 3; r is not below 3, so d becomes 12, and the final clamp brings it back to 10.
float GLibSliderSnap(float v, const GLibBasicSlider::Range& range) {
  const float s = range.step;
  if (s == 0) return v;
  const float lo = std::min(range.minimum, range.maximum);
  const float hi = std::max(range.minimum, range.maximum);
  if (v <= lo) return lo;
  if (v >= hi) return hi;
  float d = v - lo;
  const float r = std::fmod(d, s);
  d = r < s / 2 ? d - r : d + (s - r);
  return std::clamp(lo + d, lo, hi);
}

GLibBasicSlider::GLibBasicSlider(GLibSpriteParts* track, GLibSpriteParts* thumb, bool pageKeys) {
  SetParts(track, thumb, pageKeys);
}

GLibBasicSlider::~GLibBasicSlider() = default;

// Old parts are detached only when they still have a parent. After this call a thumb always
// exists, falling back to a 1x1 part. The track extent is reset to the full sprite size.
HRESULT GLibBasicSlider::SetParts(GLibSpriteParts* track, GLibSpriteParts* thumb, bool pageKeys) {
  for (ref_ptr<GLibSpriteParts>* old : {&m_track, &m_thumb}) {
    if (old->IsValid() && (*old)->GetParent() != nullptr) (*old)->Detach();
    old->Reset();
  }
  m_pageKeys = pageKeys ? 1 : 0;
  if (track != nullptr) {
    m_track = ref_ptr<GLibSpriteParts>(track);
    AddChild(track, 0);
    const int32_t* size = track->GetSizeV();
    // The base SetSize is called because the override ignores sizes once m_track is set.
    GLibSprite::SetSize(size[0], size[1]);
  }
  if (thumb != nullptr) {
    m_thumb = ref_ptr<GLibSpriteParts>(thumb);
  } else {
    m_thumb = ref_ptr<GLibSpriteParts>(new GLibSpriteParts());
    m_thumb->SetSize(1, 1);
  }
  AddChild(m_thumb.Get(), 1);
  m_thumb->GetSize(&m_thumbSize.cx, &m_thumbSize.cy);
  m_thumbExtent[0] = m_thumbSize.cx;
  m_thumbExtent[1] = m_thumbSize.cy;
  int w = 0, h = 0;
  GetSize(&w, &h);
  m_trackStart[0] = m_trackStart[1] = 0;
  m_trackEnd[0] = w;
  m_trackEnd[1] = h;
  UpdateThumb();
  return S_OK;
}

// The thumb rectangle is not recomputed here; it follows at the next UpdateThumb.
void GLibBasicSlider::SetSize(int width, int height) {
  if (m_track.IsValid()) return;
  GLibSprite::SetSize(width, height);
  m_trackStart[0] = m_trackStart[1] = 0;
  m_trackEnd[0] = width;
  m_trackEnd[1] = height;
}

void GLibBasicSlider::SetSizeV(const int32_t* size) { SetSize(size[0], size[1]); }

// The axis counts as active only when its ends differ, and the thumb of an inactive axis stays at
// pixel 0. The page amount and the current position are left unchanged.
HRESULT GLibBasicSlider::SetRangeY(float minimum, float maximum, float step) {
  m_range[1].minimum = minimum;
  m_range[1].maximum = maximum;
  m_range[1].step = step;
  m_axisActive[1] = minimum != maximum ? 1 : 0;
  return S_OK;
}

// For a reversed range 10..0 with no step, value 3 gives (3 - 10) / (0 - 10) = 0.7.
HRESULT GLibBasicSlider::SetValueX(float value) {
  const Range& r = m_range[0];
  m_pos[0] = r.minimum != r.maximum ? (GLibSliderSnap(value, r) - r.minimum) / (r.maximum - r.minimum) : 0.0f;
  UpdateThumb();
  return S_OK;
}

HRESULT GLibBasicSlider::SetValueY(float value) {
  const Range& r = m_range[1];
  m_pos[1] = r.minimum != r.maximum ? (GLibSliderSnap(value, r) - r.minimum) / (r.maximum - r.minimum) : 0.0f;
  UpdateThumb();
  return S_OK;
}

float GLibBasicSlider::GetValueY() const {
  const Range& r = m_range[1];
  return r.minimum + (r.maximum - r.minimum) * m_pos[1];
}

// For range 0..100 with step 5, direction 6 and one step gives subtract false, so the value rises
// by 5. For a descending range the test flips, so left and up always move toward position 0.
// Unknown directions change nothing.
HRESULT GLibBasicSlider::MoveBy(int direction, int steps, int pages) {
  const int axis = (direction == 4 || direction == 6) ? 0 : (direction == 8 || direction == 2) ? 1 : -1;
  if (axis < 0) return S_OK;
  const Range& r = m_range[axis];
  const float amount = float(steps) * r.step + float(pages) * r.page;
  const bool towardStart = direction == 4 || direction == 8;
  const bool subtract = towardStart == (r.maximum > r.minimum);
  const float current = r.minimum + (r.maximum - r.minimum) * m_pos[axis];
  const float value = subtract ? current - amount : current + amount;
  return axis == 0 ? SetValueX(value) : SetValueY(value);
}

void GLibBasicSlider::UpdateThumb() {
  for (int a = 0; a < 2; ++a) {
    m_pos[a] = std::clamp(m_pos[a], 0.0f, 1.0f);
    const Range& r = m_range[a];
    if (r.minimum != r.maximum) {
      // The position is resnapped through the value, so a pixel-derived position lands on a step.
      m_pos[a] = (GLibSliderSnap(r.minimum + m_pos[a] * (r.maximum - r.minimum), r) - r.minimum) /
                 (r.maximum - r.minimum);
    } else {
      m_pos[a] = 0;
    }
  }
  const int32_t thumb[2] = {m_thumbSize.cx, m_thumbSize.cy};
  int32_t at[2];
  for (int a = 0; a < 2; ++a) {
    // With a track of 0..200, a thumb of 20 and position 0.5, the thumb lands at round(0.5 * 180)
    // = 90.
    at[a] = m_axisActive[a]
                ? m_trackStart[a] + Nearest(m_pos[a] * float(m_trackEnd[a] - m_trackStart[a] - thumb[a]))
                : 0;
  }
  m_thumbRect = RECT{at[0], at[1], at[0] + m_thumbExtent[0], at[1] + m_thumbExtent[1]};
  for (int a = 0; a < 2; ++a) m_value[a] = m_range[a].minimum + m_pos[a] * (m_range[a].maximum - m_range[a].minimum);
}

// The result is p over the usable travel, left unclamped; UpdateThumb limits it later. When the
// thumb exactly fills the track, m_trackStart is returned instead of dividing by zero.
float GLibBasicSlider::PixelToPosition(int p, int axis) const {
  const int32_t divisor = m_trackEnd[axis] - m_thumbExtent[axis] - m_trackStart[axis];
  if (divisor == 0) return float(m_trackStart[axis]);
  return float(p) / float(divisor);
}

// Only flags are set here; HandleInput raises the hooks from them. A cancel restores the position
// held when the drag began.
void GLibBasicSlider::EndDrag(bool cancelled) {
  if (GLibRootJob* root = GetRoot()) {
    if (root->GetFocusLock() == this) root->SetFocusLock(nullptr);
  }
  m_dragging = 0;
  if (cancelled) {
    m_events |= GLIB_SLIDER_DRAG_END | GLIB_SLIDER_DRAG_CANCEL;
    m_pos[0] = m_dragStart[0];
    m_pos[1] = m_dragStart[1];
  } else {
    m_events |= GLIB_SLIDER_DRAG_END;
  }
}

bool GLibBasicSlider::HandleInput(uint32_t, IGMouse* mouse, IGInput* keys) {
  // The previous word is kept for focus edge detection, and the start positions are kept for
  // change detection.
  m_prevEvents = m_events;
  const float before[2] = {m_pos[0], m_pos[1]};
  m_events = 0;
  const bool focused = HasFocus();
  int w = 0, h = 0;
  GetSize(&w, &h);
  const auto localPoint = [&](int32_t* x, int32_t* y) {
    const POINT* p = mouse->GetPos();
    const float in[3] = {p != nullptr ? float(p->x) : 0.0f, p != nullptr ? float(p->y) : 0.0f, 0.0f};
    float out[3];
    ScreenToLocal(out, in);
    *x = TruncToInt(out[0]);
    *y = TruncToInt(out[1]);
  };
  const uint32_t button = m_press.Read(mouse);
  if (focused) {
    m_events |= GLIB_SLIDER_FOCUS;
    if (!m_dragging) {
      bool byMouse = false, start = false;
      if (mouse != nullptr) {
        int32_t x, y;
        localPoint(&x, &y);
        if (x >= 0 && x < w && y >= 0 && y < h && (button & GLIB_MOUSE_DOWN)) start = byMouse = true;
      }
      if (!start && keys != nullptr && (keys->GetKeyState(GLIB_KEY_DECIDE) & GLIB_KEY_PRESSED)) start = true;
      if (start) {
        m_dragStart[0] = m_pos[0];
        m_dragStart[1] = m_pos[1];
        m_dragging = 1;
        m_byMouse = byMouse ? 1 : 0;
        if (GLibRootJob* root = GetRoot()) root->SetFocusLock(this);
        m_events |= byMouse ? (GLIB_SLIDER_DRAG_START | GLIB_SLIDER_MOUSE_DRAG) : GLIB_SLIDER_DRAG_START;
      }
    } else if (m_byMouse) {
      m_events |= GLIB_SLIDER_FOCUS | GLIB_SLIDER_DRAGGING | GLIB_SLIDER_MOUSE_DRAG;
      // A missing mouse or lost capture cancels the drag and restores its start position.
      if (mouse == nullptr || (button & GLIB_MOUSE_CAPTURE_LOST)) {
        EndDrag(true);
      } else {
        int32_t x, y;
        localPoint(&x, &y);
        // A release still applies this frame's pointer, because the position lines run after
        // EndDrag.
        if (button & GLIB_MOUSE_UP) EndDrag(false);
        // The pointer is taken as the thumb's centre: with a thumb of 20 and the pointer at 100, p
        // = 90 gives 0.5 on a 200-pixel track.
        m_pos[0] = PixelToPosition(x - m_thumbSize.cx / 2 - m_trackStart[0], 0);
        m_pos[1] = PixelToPosition(y - m_thumbSize.cy / 2 - m_trackStart[1], 1);
      }
    } else {
      m_events |= GLIB_SLIDER_FOCUS | GLIB_SLIDER_DRAGGING;
      if (keys == nullptr) {
        EndDrag(true);
      } else if (keys->GetKeyState(GLIB_KEY_DECIDE) & GLIB_KEY_PRESSED) {
        EndDrag(false);
      } else {
        // Any nonzero state of the cancel key counts, while mouse keys count only when pressed.
        bool cancel = keys->GetKeyState(GLIB_KEY_CANCEL) != 0;
        for (int32_t k : kMouseKeys) cancel = cancel || (keys->GetKeyState(k) & GLIB_KEY_PRESSED);
        if (cancel) {
          EndDrag(true);
        } else {
          int steps = 1, pages = 0;
          // Shift moves one page when page keys are on, and five steps otherwise.
          if (keys->GetKeyState(kShiftKey) & GLIB_KEY_HELD) {
            if (m_pageKeys) {
              steps = 0;
              pages = 1;
            } else {
              steps = 5;
            }
          }
          const struct {
            int32_t key;
            int direction;
          } arrows[] = {{GLIB_KEY_LEFT, 4}, {GLIB_KEY_RIGHT, 6}, {GLIB_KEY_UP, 8}, {GLIB_KEY_DOWN, 2}};
          for (const auto& a : arrows) {
            if (keys->IsKeyTriggered(a.key)) MoveBy(a.direction, steps, pages);
          }
        }
      }
    }
  }
  // The comparison below runs after snapping, so a key move that snaps back to the same position
  // raises no change event.
  UpdateThumb();
  if ((m_events & GLIB_SLIDER_FOCUS) && !(m_prevEvents & GLIB_SLIDER_FOCUS)) {
    m_events |= GLIB_SLIDER_GOT_FOCUS;
    OnFocus();
  } else if (!(m_events & GLIB_SLIDER_FOCUS) && (m_prevEvents & GLIB_SLIDER_FOCUS)) {
    m_events |= GLIB_SLIDER_LOST_FOCUS;
    OnFocusLost();
  }
  if (m_pos[0] != before[0] || m_pos[1] != before[1]) {
    m_events |= GLIB_SLIDER_CHANGED;
    OnValueChanged();
  }
  if (m_events & GLIB_SLIDER_DRAG_START) OnDragStart();
  // A cancel sets both the end and cancel bits, so the else makes OnDragEnd run only for an
  // ordinary end.
  if (m_events & GLIB_SLIDER_DRAG_CANCEL) {
    OnDragCancel();
  } else if (m_events & GLIB_SLIDER_DRAG_END) {
    OnDragEnd();
  }
  // This is the focus state read at the start of the frame.
  return focused;
}

void GLibBasicSlider::Update() {
  GLibUISprite::Update();
  const bool focused = HasFocus();
  if (m_thumb.IsValid()) {
    // The thumb is moved to the rectangle's top-left every frame, so position changes show up only
    // after Update.
    m_thumb->SetPosition(m_thumbRect.left, m_thumbRect.top, 0);
    m_thumb->SetParts(!focused ? "off" : m_dragging ? "focus|on" : "focus|off");
  }
  if (m_track.IsValid()) m_track->SetParts(focused ? "off|focus" : "off");
}

void GLibBasicSlider::OnDetach() {
  // A drag ending by detachment restores the start position and frees the lock without raising
  // events or hooks.
  if (m_dragging) {
    if (GLibRootJob* root = GetRoot()) {
      if (root->GetFocusLock() == this) root->SetFocusLock(nullptr);
    }
    m_pos[0] = m_dragStart[0];
    m_pos[1] = m_dragStart[1];
    m_dragging = 0;
  }
  m_press.Reset();
  GLibUISprite::OnDetach();
}

// Empty defaults, so a subclass overrides only the hooks it needs.
void GLibBasicSlider::OnValueChanged() {}
void GLibBasicSlider::OnFocus() {}
void GLibBasicSlider::OnFocusLost() {}
void GLibBasicSlider::OnDragStart() {}
void GLibBasicSlider::OnDragEnd() {}
void GLibBasicSlider::OnDragCancel() {}
