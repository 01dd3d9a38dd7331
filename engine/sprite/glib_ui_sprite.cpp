/*
 * Lets a sprite take part in input through its root job. Focus lives in the root, so SetFocus,
 * KillFocus and HasFocus each ask the root and do nothing without one. Enabled and blocked are
 * bits in the local input flags. The key-navigation record is copied into the sprite, and tips are
 * handed out by asker level.
 */
#include "engine/sprite/glib_ui_sprite.h"

#include "engine/sprite/glib_root_job.h"

GLibUISprite::GLibUISprite() { SetFlags(GLIB_JOB_DRAWN | GLIB_JOB_INPUT); }

GLibUISprite::~GLibUISprite() = default;

void GLibUISprite::Invalidate(bool reset) {
  // A resetting invalidation first gives up the focus if this sprite holds it.
  if (reset && HasFocus()) KillFocus();
  GLibSprite::Invalidate(reset);
}

HRESULT GLibUISprite::SetFocus() {
  // Returns S_OK even when the sprite has no root and nothing happens.
  if (GLibRootJob* root = GetRoot()) root->SetFocus(this);
  return S_OK;
}

HRESULT GLibUISprite::KillFocus() {
  GLibRootJob* root = GetRoot();
  // Clears the root's focus only when this sprite holds it.
  if (root != nullptr && root->GetFocus() == this) root->SetFocus(nullptr);
  return S_OK;
}

bool GLibUISprite::HasFocus() {
  GLibRootJob* root = GetRoot();
  return root != nullptr && root->GetFocus() == this;
}

HRESULT GLibUISprite::SetEnabled(bool enabled) {
  if (enabled) {
    // The button reads these bits as GLIB_INPUT_DISABLED in HandleInput and shows them as its
    // DISABLED state.
    LocalState().inputFlags &= ~GLIB_INPUT_DISABLED;
  } else {
    LocalState().inputFlags |= GLIB_INPUT_DISABLED;
  }
  return S_OK;
}

bool GLibUISprite::IsEnabled() { return (LocalState().inputFlags & GLIB_INPUT_DISABLED) == 0; }

HRESULT GLibUISprite::SetInputBlocked(bool blocked) {
  if (blocked) {
    LocalState().inputFlags |= GLIB_INPUT_BLOCKED;
  } else {
    LocalState().inputFlags &= ~GLIB_INPUT_BLOCKED;
  }
  return S_OK;
}

bool GLibUISprite::IsInputBlocked() { return (LocalState().inputFlags & GLIB_INPUT_BLOCKED) != 0; }

HRESULT GLibUISprite::SetKeyNavigation(const KeyNavigation* record) {
  if (record == nullptr) {
    m_keyNavigation = nullptr;
    return S_OK;
  }
  // The copy lets the caller pass a temporary record, as the tests do with a local one. Null only
  // drops the pointer; the old copy stays but is no longer returned.
  m_keyNavigationRecord = *record;
  m_keyNavigation = &m_keyNavigationRecord;
  return S_OK;
}

const GLibUISprite::KeyNavigation* GLibUISprite::GetKeyNavigation() { return m_keyNavigation; }

bool GLibUISprite::HandleInput(uint32_t, IGMouse*, IGInput*) { return false; }

void GLibUISprite::OnSetFocus() {}

void GLibUISprite::OnKillFocus() {}

const std::string* GLibUISprite::GetTipText(int level) {
  // Null unless text was set and level <= m_tipLevel. With tip level 2, askers at levels 1 and 2
  // get the text, and an asker at 3 gets null.
  return m_tipSet && level <= m_tipLevel ? &m_tipText : nullptr;
}

HRESULT GLibUISprite::SetTipText(const char* text) {
  m_tipSet = text != nullptr ? 1 : 0;
  // Null clears both the flag and the stored text.
  m_tipText = text != nullptr ? text : "";
  return S_OK;
}

// Gated by level only; with no object set it returns null.
IUnknown* GLibUISprite::GetTipObject(int level) { return level <= m_tipLevel ? m_tipObject.Get() : nullptr; }

HRESULT GLibUISprite::SetTipObject(IUnknown* object) {
  m_tipObject = ref_ptr<IUnknown>(object);
  return S_OK;
}

HRESULT GLibUISprite::SetTipLevel(int level) {
  m_tipLevel = level;
  return S_OK;
}

int GLibUISprite::GetTipLevel() { return m_tipLevel; }
