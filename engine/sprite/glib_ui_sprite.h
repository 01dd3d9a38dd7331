// The sprite that takes part in input: it can hold the keyboard focus, be
// disabled or blocked, and carry a key-navigation record that tells the root
// job where the arrow keys move the focus from it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_sprite.h"

class IGInput;
class IGMouse;

// Key-navigation targets besides 0 (no move) and a job.
constexpr intptr_t GLIB_KEYNAV_ALONG_KEY = -1;
constexpr intptr_t GLIB_KEYNAV_SEARCH_LEFT = -2;
constexpr intptr_t GLIB_KEYNAV_SEARCH_RIGHT = -3;
constexpr intptr_t GLIB_KEYNAV_SEARCH_UP = -4;
constexpr intptr_t GLIB_KEYNAV_SEARCH_DOWN = -5;

class GLibUISprite : public GLibSprite {
 public:
  // Where the arrow keys lead from this sprite. A target that names a job
  // holds the job's address; the stored form keeps 32 bits per field.
  struct KeyNavigation {
    intptr_t left = GLIB_KEYNAV_ALONG_KEY;
    intptr_t right = GLIB_KEYNAV_ALONG_KEY;
    intptr_t up = GLIB_KEYNAV_ALONG_KEY;
    intptr_t down = GLIB_KEYNAV_ALONG_KEY;
    intptr_t flag = 0;
  };

  GLibUISprite();
  ~GLibUISprite() override;

  void Invalidate(bool reset) override;
  GLibUISprite* AsUISprite() override { return this; }

  virtual HRESULT SetFocus();
  virtual HRESULT KillFocus();
  virtual bool HasFocus();
  virtual HRESULT SetEnabled(bool enabled);
  virtual bool IsEnabled();
  virtual HRESULT SetInputBlocked(bool blocked);
  virtual bool IsInputBlocked();
  // Copies the record; null makes the sprite unreachable by keys.
  virtual HRESULT SetKeyNavigation(const KeyNavigation* record);
  virtual const KeyNavigation* GetKeyNavigation();
  // Tips are given to askers whose level does not exceed the tip level.
  virtual const std::string* GetTipText(int level);
  // Null clears the text.
  virtual HRESULT SetTipText(const char* text);
  virtual IUnknown* GetTipObject(int level);
  virtual HRESULT SetTipObject(IUnknown* object);
  virtual HRESULT SetTipLevel(int level);
  virtual int GetTipLevel();
  // Per-frame input; whether the sprite handled it.
  virtual bool HandleInput(uint32_t inputFlags, IGMouse* mouse, IGInput* keys);
  virtual void OnSetFocus();
  virtual void OnKillFocus();

 private:
  KeyNavigation* m_keyNavigation = nullptr;
  KeyNavigation m_keyNavigationRecord;
  int32_t m_tipLevel = 0;
  uint8_t m_tipSet = 0;
  std::string m_tipText;
  ref_ptr<IUnknown> m_tipObject;
};
