// Buttons: a press-and-release state machine over a UI sprite, driven by the
// left mouse button or the decide and cancel keys, with a state word that
// carries per-frame event bits. The basic button shows its state through a
// parts sprite.
#pragma once

#include <cstdint>

#include "engine/core/glib_mouse.h"
#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_sprite_parts.h"
#include "engine/sprite/glib_ui_sprite.h"

// Button types.
constexpr int GLIB_BUTTON_PUSH = 0;
constexpr int GLIB_BUTTON_TOGGLE = 1;
constexpr int GLIB_BUTTON_ONESHOT = 2;

// State word bits.
constexpr uint32_t GLIB_BUTTON_ON = 0x1;
constexpr uint32_t GLIB_BUTTON_PRESSING = 0x2;
constexpr uint32_t GLIB_BUTTON_DISABLED = 0x4;
constexpr uint32_t GLIB_BUTTON_BLOCKED = 0x8;
constexpr uint32_t GLIB_BUTTON_FOCUS = 0x10;
constexpr uint32_t GLIB_BUTTON_PRESSED = 0x100;
constexpr uint32_t GLIB_BUTTON_RELEASED = 0x200;
constexpr uint32_t GLIB_BUTTON_CANCELLED = 0x400;
constexpr uint32_t GLIB_BUTTON_GOT_FOCUS = 0x1000;
constexpr uint32_t GLIB_BUTTON_LOST_FOCUS = 0x2000;
constexpr uint32_t GLIB_BUTTON_ACTIVATED = 0x4000;

class GLibUIButton : public GLibUISprite {
 public:
  GLibUIButton(int type = GLIB_BUTTON_PUSH, bool activateOnRelease = true);
  ~GLibUIButton() override;

  void OnAttach() override;
  void OnDetach() override;
  bool HandleInput(uint32_t inputFlags, IGMouse* mouse, IGInput* keys) override;

  virtual HRESULT SetButtonType(int type, bool activateOnRelease);
  virtual HRESULT GetButtonType(int* type, bool* activateOnRelease);
  virtual void OnStateChanged();
  virtual void OnFocus();
  virtual void OnFocusLost();
  virtual void OnPress();
  virtual void OnRelease(bool cancelled);
  virtual void OnActivate();

  bool IsOn() const { return m_on != 0; }
  HRESULT SetOn(bool on);
  void Activate();
  uint32_t GetState() const { return m_state; }
  uint32_t GetPrevState() const { return m_prevState; }

 private:
  void EndPress(bool cancelled);
  void LockFocus(bool on);

  uint8_t m_on = 0;
  uint8_t m_pressing = 0;
  uint8_t m_byMouse = 0;
  int32_t m_type;
  uint8_t m_activateOnRelease;
  uint32_t m_prevState = 0;
  uint32_t m_state = 0;
  GLibPressReader m_press;
};

class GLibBasicButton : public GLibUIButton {
 public:
  GLibBasicButton(GLibSpriteParts* parts, int type, bool activateOnRelease);
  ~GLibBasicButton() override;

  void OnStateChanged() override;
  HRESULT SetParts(GLibSpriteParts* parts);
  GLibSpriteParts* GetParts() { return m_parts.Get(); }

 private:
  ref_ptr<GLibSpriteParts> m_parts;
};
