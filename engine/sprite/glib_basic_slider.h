// A slider: a track and a thumb (parts sprites), a normalised position per
// axis mapped to a value range with an optional step, moved by mouse drag
// or by the arrow keys, with per-frame events and hooks.
#pragma once

#include <cstdint>

#include "engine/core/glib_mouse.h"
#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_sprite_parts.h"
#include "engine/sprite/glib_ui_sprite.h"

// Event word bits.
constexpr uint32_t GLIB_SLIDER_MOUSE_DRAG = 0x1;
constexpr uint32_t GLIB_SLIDER_DRAG_START = 0x10;
constexpr uint32_t GLIB_SLIDER_DRAGGING = 0x20;
constexpr uint32_t GLIB_SLIDER_DRAG_END = 0x40;
constexpr uint32_t GLIB_SLIDER_DRAG_CANCEL = 0x80;
constexpr uint32_t GLIB_SLIDER_FOCUS = 0x100;
constexpr uint32_t GLIB_SLIDER_GOT_FOCUS = 0x1000;
constexpr uint32_t GLIB_SLIDER_LOST_FOCUS = 0x2000;
constexpr uint32_t GLIB_SLIDER_CHANGED = 0x10000;

class GLibBasicSlider : public GLibUISprite {
 public:
  struct Range {
    float minimum = 0, maximum = 0, step = 0, page = 0;
  };

  GLibBasicSlider(GLibSpriteParts* track, GLibSpriteParts* thumb, bool pageKeys);
  ~GLibBasicSlider() override;

  void Update() override;
  void OnDetach() override;
  // Ignored while a track decides the size.
  void SetSize(int width, int height) override;
  void SetSizeV(const int32_t* size) override;
  bool HandleInput(uint32_t inputFlags, IGMouse* mouse, IGInput* keys) override;

  virtual void OnValueChanged();
  virtual void OnFocus();
  virtual void OnFocusLost();
  virtual void OnDragStart();
  virtual void OnDragEnd();
  virtual void OnDragCancel();

  HRESULT SetParts(GLibSpriteParts* track, GLibSpriteParts* thumb, bool pageKeys);
  HRESULT SetRangeY(float minimum, float maximum, float step);
  HRESULT SetValueX(float value);
  HRESULT SetValueY(float value);
  float GetValueY() const;
  // Directions as on a numeric keypad: 4 left, 6 right, 8 up, 2 down.
  HRESULT MoveBy(int direction, int steps, int pages);
  uint32_t GetEventFlags() const { return m_events; }
  const RECT& GetThumbRect() const { return m_thumbRect; }
  GLibSpriteParts* GetTrack() { return m_track.Get(); }
  GLibSpriteParts* GetThumb() { return m_thumb.Get(); }

 private:
  void UpdateThumb();
  void EndDrag(bool cancelled);
  float PixelToPosition(int p, int axis) const;

  ref_ptr<GLibSpriteParts> m_track;
  ref_ptr<GLibSpriteParts> m_thumb;
  uint8_t m_pageKeys = 0;
  SIZE m_thumbSize{0, 0};
  RECT m_thumbRect{0, 0, 0, 0};
  uint32_t m_events = 0;
  uint32_t m_prevEvents = 0;
  float m_pos[2] = {0, 0};
  float m_dragStart[2] = {0, 0};
  int32_t m_trackStart[2] = {0, 0};
  int32_t m_trackEnd[2] = {0, 0};
  int32_t m_thumbExtent[2] = {0, 0};
  uint8_t m_axisActive[2] = {0, 0};
  Range m_range[2];
  float m_value[2] = {0, 0};
  uint8_t m_dragging = 0;
  uint8_t m_byMouse = 0;
  GLibPressReader m_press;
};

// A value snapped to the range's step and limited to the range.
float GLibSliderSnap(float v, const GLibBasicSlider::Range& range);
