/*
 * Runs a per-frame press state machine for buttons. HandleInput rebuilds the state word every
 * frame. A press starts on a left-button down over the button or on the decide key, but only while
 * the button has focus, and it holds the root's focus lock until EndPress ends it. Activate then
 * turns push and one-shot buttons on and flips toggles, either when the press starts or when it is
 * released. The ON, PRESSED, RELEASED, ACTIVATED and focus-edge bits are derived by comparing with
 * the previous frame. GLibBasicButton turns the resulting state into part names on its parts
 * sprite.
 */
#include "engine/sprite/glib_ui_button.h"

#include "engine/core/glib_input.h"
#include "engine/core/glib_log.h"
#include "engine/core/glib_mouse.h"
#include "engine/sprite/glib_root_job.h"

namespace {

// "Bad button type".
constexpr const char* kBadButtonType = "\x83\x7B\x83\x5E\x83\x93\x83\x5E\x83\x43\x83\x76\x82\xAA\x88\xD9\x8F\xED";

// Reached from Activate and HandleInput whenever m_type is none of the three button types.
void ReportBadType() { GLibDefaultErrorBox.Printf("%s", kBadButtonType); }

}  // namespace

// The type is not checked here; a bad value is reported later, by Activate or HandleInput.
GLibUIButton::GLibUIButton(int type, bool activateOnRelease)
    : m_type(type), m_activateOnRelease(activateOnRelease ? 1 : 0) {}

GLibUIButton::~GLibUIButton() = default;

// Clears the press and the state so a re-attached button starts idle; m_on is kept.
void GLibUIButton::OnAttach() {
  GLibUISprite::OnAttach();
  m_press.Reset();
  m_pressing = 0;
  m_prevState = m_state = 0;
}

void GLibUIButton::OnDetach() {
  // Releases the focus lock before the base class detaches the sprite, so a press cut short by
  // detaching does not leave the root locked on this button.
  if (m_pressing) LockFocus(false);
  m_press.Reset();
  m_pressing = 0;
  m_prevState = m_state = 0;
  GLibUISprite::OnDetach();
}

// Takes effect from the next frame; it leaves m_on and any press in progress untouched.
HRESULT GLibUIButton::SetButtonType(int type, bool activateOnRelease) {
  m_type = type;
  m_activateOnRelease = activateOnRelease ? 1 : 0;
  return S_OK;
}

HRESULT GLibUIButton::GetButtonType(int* type, bool* activateOnRelease) {
  if (type != nullptr) *type = m_type;
  if (activateOnRelease != nullptr) *activateOnRelease = m_activateOnRelease != 0;
  return S_OK;
}

void GLibUIButton::OnStateChanged() {}
void GLibUIButton::OnFocus() {}
void GLibUIButton::OnFocusLost() {}
void GLibUIButton::OnPress() {}
void GLibUIButton::OnRelease(bool) {}
void GLibUIButton::OnActivate() {}

HRESULT GLibUIButton::SetOn(bool on) {
  // Does nothing when the value is unchanged. Turning on calls OnActivate for every type, but
  // turning off calls it only for toggles. The ACTIVATED bit itself comes from the ON edge in the
  // next HandleInput.
  if ((m_on != 0) == on) return S_OK;
  m_on = on ? 1 : 0;
  if (on || m_type == GLIB_BUTTON_TOGGLE) OnActivate();
  return S_OK;
}

void GLibUIButton::Activate() {
  switch (m_type) {
    case GLIB_BUTTON_PUSH:
    case GLIB_BUTTON_ONESHOT:
      // A push or one-shot button that is already on stays on without a second OnActivate.
      if (!m_on) {
        m_on = 1;
        OnActivate();
      }
      break;
    case GLIB_BUTTON_TOGGLE:
      m_on = m_on ? 0 : 1;
      OnActivate();
      break;
    default:
      ReportBadType();
      break;
  }
}

void GLibUIButton::LockFocus(bool on) {
  GLibRootJob* root = GetRoot();
  if (root == nullptr) return;
  if (on) {
    root->SetFocusLock(this);
  } else if (root->GetFocusLock() == this) {
    root->SetFocusLock(nullptr);
  }
}

void GLibUIButton::EndPress(bool cancelled) {
  // OnRelease runs before Activate, so hooks see "release" and then "activate". A cancelled press
  // never activates.
  OnRelease(cancelled);
  m_pressing = 0;
  if (!cancelled && m_activateOnRelease) Activate();
  LockFocus(false);
  m_state |= cancelled ? (GLIB_BUTTON_RELEASED | GLIB_BUTTON_CANCELLED) : GLIB_BUTTON_RELEASED;
}

bool GLibUIButton::HandleInput(uint32_t inputFlags, IGMouse* mouse, IGInput* keys) {
  // The event bits live for one frame only, because the state is rebuilt from zero after being
  // saved as the previous state.
  m_prevState = m_state;
  m_state = 0;
  if (inputFlags & GLIB_INPUT_DISABLED) m_state |= GLIB_BUTTON_DISABLED;
  if (inputFlags & GLIB_INPUT_BLOCKED) m_state |= GLIB_BUTTON_BLOCKED;
  const bool focused = HasFocus();
  // Read in every frame, so that the release of a click shorter than a frame
  // comes in the very next one.
  const uint32_t button = m_press.Read(mouse);
  if (focused) {
    m_state |= GLIB_BUTTON_FOCUS;
    // A null mouse counts as being off the button.
    const auto overMe = [&] { return mouse != nullptr && HitTest(mouse->GetPos()); };
    if (!m_pressing) {
      bool start = false;
      // In the same frame a mouse press over the button wins over the decide key, and m_byMouse
      // records which device must end the press.
      if (mouse != nullptr && overMe() && (button & GLIB_MOUSE_DOWN)) {
        start = true;
        m_byMouse = 1;
      } else if (keys != nullptr && (keys->GetKeyState(GLIB_KEY_DECIDE) & GLIB_KEY_PRESSED)) {
        start = true;
        m_byMouse = 0;
      }
      if (start) {
        LockFocus(true);
        m_pressing = 1;
        OnPress();
        // Buttons that activate at press do so at once; the others wait for EndPress.
        if (!m_activateOnRelease) Activate();
        m_state |= GLIB_BUTTON_PRESSED;
      }
    } else if (m_byMouse) {
      // A one-shot mouse press ends one frame after it started, whatever the mouse does. A release
      // off the button cancels the press.
      if (m_type == GLIB_BUTTON_ONESHOT || (button & GLIB_MOUSE_UP)) {
        EndPress(!overMe());
      } else if (button & GLIB_MOUSE_CAPTURE_LOST) {
        EndPress(true);
      }
    } else {
      // A keyboard press ends normally when the decide key is released, for a one-shot, or when no
      // key device is given. The cancel key is checked only after those.
      if (keys == nullptr || m_type == GLIB_BUTTON_ONESHOT ||
          (keys->GetKeyState(GLIB_KEY_DECIDE) & GLIB_KEY_RELEASED)) {
        EndPress(false);
      } else if (keys->GetKeyState(GLIB_KEY_CANCEL) & (GLIB_KEY_PRESSED | GLIB_KEY_TRIGGER)) {
        EndPress(true);
      }
    }
  }
  // Set after the press handling, so a press that ended this frame shows RELEASED without
  // PRESSING.
  if (m_pressing) m_state |= GLIB_BUTTON_PRESSING;
  // A one-shot that showed ON in the previous frame turns off now. This gives exactly one frame of
  // ON: set at activation, cleared on the next frame.
  if (m_type == GLIB_BUTTON_ONESHOT && (m_prevState & GLIB_BUTTON_ON)) m_on = 0;
  if (m_on) m_state |= GLIB_BUTTON_ON;
  switch (m_type) {
    case GLIB_BUTTON_PUSH:
    case GLIB_BUTTON_ONESHOT:
      // Push and one-shot buttons report only the off-to-on edge. Toggles report any change of ON,
      // including one made by SetOn between frames.
      if (!(m_prevState & GLIB_BUTTON_ON) && (m_state & GLIB_BUTTON_ON)) m_state |= GLIB_BUTTON_ACTIVATED;
      break;
    case GLIB_BUTTON_TOGGLE:
      if ((m_prevState ^ m_state) & GLIB_BUTTON_ON) m_state |= GLIB_BUTTON_ACTIVATED;
      break;
    default:
      ReportBadType();
      break;
  }
  // The focus edges compare against the previous frame's FOCUS bit, so focus given between frames
  // shows GOT_FOCUS on the next frame.
  if ((m_state & GLIB_BUTTON_FOCUS) && !(m_prevState & GLIB_BUTTON_FOCUS)) {
    m_state |= GLIB_BUTTON_GOT_FOCUS;
    OnFocus();
  } else if (!(m_state & GLIB_BUTTON_FOCUS) && (m_prevState & GLIB_BUTTON_FOCUS)) {
    m_state |= GLIB_BUTTON_LOST_FOCUS;
    OnFocusLost();
  }
  // Called every frame, whether or not anything changed.
  OnStateChanged();
  // Reports whether the button had focus at the start of this frame, not whether it was pressed.
  return focused;
}

GLibBasicButton::GLibBasicButton(GLibSpriteParts* parts, int type, bool activateOnRelease)
    : GLibUIButton(type, activateOnRelease) {
  SetParts(parts);
}

GLibBasicButton::~GLibBasicButton() = default;

HRESULT GLibBasicButton::SetParts(GLibSpriteParts* parts) {
  if (m_parts.IsValid()) {
    // The old parts are detached only while they still have a parent.
    if (m_parts->GetParent() != nullptr) m_parts->Detach();
    m_parts.Reset();
  }
  // With null the button is left with no parts, and its size is unchanged.
  if (parts == nullptr) return S_OK;
  m_parts = ref_ptr<GLibSpriteParts>(parts);
  // New parts start out showing "off", and the button takes on their size.
  parts->SetParts("off");
  AddChild(parts, 0);
  SetSizeV(parts->GetSizeV());
  return S_OK;
}

void GLibBasicButton::OnStateChanged() {
  if (!m_parts.IsValid()) return;
  const uint32_t s = GetState();
  // PRESSING also gives the "on" look, so a release-activated button looks pressed during its
  // press. A disabled button never shows focus. For example, a focused, on button asks for
  // "on|focus".
  std::string name = (s & (GLIB_BUTTON_ON | GLIB_BUTTON_PRESSING)) ? "on" : "off";
  if (s & GLIB_BUTTON_DISABLED) {
    name += "|disable";
  } else if (s & GLIB_BUTTON_FOCUS) {
    name += "|focus";
  }
  m_parts->SetParts(name.c_str());
}
