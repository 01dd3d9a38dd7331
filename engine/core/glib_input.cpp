/*
 * Polls logical keys once per frame. FillKeyTable limits which virtual-key codes can be read at
 * all. Bindings give each logical key a list of codes, and m_keysOfCode indexes the keys by code.
 * Update reads either every key or only those that may have changed, and UpdateKey turns each
 * key's combined reading into pressed, held, released and trigger bits, with auto-repeat. Each
 * code is read at most once per pass. Suspend marks keys that were pressed for a command, so
 * ReadCode reports them up until they are released.
 */
#include "engine/core/glib_input.h"

#include <algorithm>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_mouse.h"
#include "platform/window.h"

namespace {

// Codes the keyboard may read; every other code never counts as down.
void FillKeyTable(uint8_t (&table)[256]) {
  // Both bounds are inclusive.
  auto range = [&table](int from, int to) {
    for (int c = from; c <= to; ++c) table[c] = 1;
  };
  range(0x01, 0x04);
  range(0x08, 0x09);
  range(0x0C, 0x0D);
  range(0x10, 0x14);
  range(0x1B, 0x1B);
  range(0x20, 0x29);
  range(0x2B, 0x2F);
  range(0x30, 0x39);
  range(0x41, 0x5A);
  range(0x60, 0x6F);
  range(0x70, 0x87);
  range(0x88, 0x89);
  table[0x92] = table[0x95] = table[0x96] = 1;
  range(0xBA, 0xC0);
  range(0xDB, 0xDF);
  table[0xE2] = 1;
  // The key that types '-' in the current layout (0xFF when there is none).
  table[static_cast<uint8_t>(platform::VkKeyScan('-') & 0xFF)] = 1;
}

}  // namespace

GLibInput::GLibInput() {
  // The table must be filled before the default bindings, because AddKeyBinding indexes only codes
  // that IsReadable accepts.
  FillKeyTable(m_keyTable);
  SetDefaultKeys();
}

GLibInput::~GLibInput() = default;

int32_t GLibInput::Attach(IGWindow*) { return 0; }

int32_t GLibInput::RemoveAllKeys() {
  // The pointer lists point into m_keys, so they are emptied together with it.
  m_keys.clear();
  m_live.clear();
  m_bound.clear();
  for (std::vector<KeyEntry*>& keys : m_keysOfCode) keys.clear();
  return 0;
}

int32_t GLibInput::RemoveKey(int32_t code) {
  KeyEntry* key = Find(code);
  if (key == nullptr) return 0;
  // Erase-remove drops every copy of the pointer, since m_bound can hold the same key more than
  // once.
  auto drop = [key](std::vector<KeyEntry*>& keys) { keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end()); };
  drop(m_live);
  drop(m_bound);
  // Only readable codes were indexed by AddKeyBinding, so only those lists are scrubbed.
  for (int32_t vk : key->codes) {
    if (IsReadable(vk)) drop(m_keysOfCode[vk]);
  }
  m_keys.erase(code);
  return 0;
}

int32_t GLibInput::SetDefaultKeys() {
  // Each raw code 0..255 becomes a logical key bound to itself. Each GLIB_KEY_* key is then bound
  // to one or two codes, so for example GLIB_KEY_UP is down when VK_UP or VK_NUMPAD8 is down.
  for (int32_t c = 0; c < 256; ++c) {
    SetKeyRepeat(c, 1);
    AddKeyBinding(c, c);
  }
  static constexpr struct {
    int32_t key;
    int32_t codes[2];
    int count;
  } kDefaults[] = {
      {GLIB_KEY_UP, {VK_UP, VK_NUMPAD8}, 2},       {GLIB_KEY_DOWN, {VK_DOWN, VK_NUMPAD2}, 2},
      {GLIB_KEY_LEFT, {VK_LEFT, VK_NUMPAD4}, 2},   {GLIB_KEY_RIGHT, {VK_RIGHT, VK_NUMPAD6}, 2},
      {GLIB_KEY_DECIDE, {VK_RETURN, 0}, 1},        {GLIB_KEY_CANCEL, {VK_ESCAPE, 0}, 1},
  };
  for (const auto& d : kDefaults) {
    SetKeyRepeat(d.key, 1);
    // count limits the loop to the used slots, so the 0 filler is never bound.
    for (int i = 0; i < d.count; ++i) AddKeyBinding(d.key, d.codes[i]);
  }
  return 0;
}

int32_t GLibInput::SetKeyRepeat(int32_t code, int32_t repeat) {
  Obtain(code).repeat = repeat;
  return 0;
}

int32_t GLibInput::AddKeyBinding(int32_t code, int32_t vk) {
  KeyEntry& key = Obtain(code);
  // An unreadable code is stored but never indexed, and UpdateKey skips it, so it never makes the
  // key down.
  key.codes.push_back(vk);
  if (IsReadable(vk)) m_keysOfCode[vk].push_back(&key);
  // Queued so the next incremental Update reads this key.
  m_bound.push_back(&key);
  return 0;
}

int32_t GLibInput::SetRepeatTiming(int32_t delayMs, int32_t intervalMs) {
  m_repeatDelay = delayMs;
  // The interval divides the hold time; a non-positive one would stop the
  // repeat ticks from ever catching up, so it is kept at 1 ms or more.
  m_repeatInterval = intervalMs > 0 ? intervalMs : 1;
  return 0;
}

int32_t GLibInput::GetKeyState(int32_t code) {
  if (m_suspended) return 0;
  KeyEntry* k = Find(code);
  return k != nullptr ? k->state : 0;
}

bool GLibInput::IsKeyTriggered(int32_t code) { return (GetKeyState(code) & GLIB_KEY_TRIGGER) != 0; }

int32_t GLibInput::GetKeyHoldTime(int32_t code) {
  if (m_suspended) return 0;
  KeyEntry* k = Find(code);
  if (k == nullptr || k->state == 0) return 0;
  // The hold time is measured from pressTime: a key pressed at 1000 and read at 1250 gives 250.
  return m_currentTime - k->pressTime;
}

bool GLibInput::IsAnyKeyPressed() { return !m_suspended && m_anyKeyPressed; }
bool GLibInput::IsAnyKeyActive() { return !m_suspended && m_anyKeyActive; }

int32_t GLibInput::SetKeyState(int32_t code, int32_t state) {
  if (KeyEntry* k = Find(code)) {
    k->state = state;
    // The state set here lasts until the next Update recomputes it from a reading, which the
    // m_bound entry forces.
    m_bound.push_back(k);
  }
  return 0;
}

namespace {
// Codes read from the keyboard itself (the buttons and the wheel come from the mouse).
bool IsKeyboardKey(int32_t vk) {
  return vk != VK_LBUTTON && vk != VK_RBUTTON && vk != VK_MBUTTON && vk != GLIB_VK_WHEEL_FORWARD &&
         vk != GLIB_VK_WHEEL_BACKWARD;
}
}  // namespace

// A command comes from a key press the game has not read yet (Alt+Enter, a
// menu shortcut): that press is the command's, not the game's too, and the
// key counts as up until it is let go. Keys the game already saw held stay held.
void GLibInput::Suspend() {
  m_suspended = true;
  for (auto& [code, key] : m_keys) {
    // Only keys that were up at the last update are checked.
    if (key.prevDown != 0) continue;
    for (int32_t vk : key.codes) {
      if (!IsReadable(vk) || !IsKeyboardKey(vk) || m_heldByCommand[vk] != 0) continue;
      // The 0x8000 bit of a reading is taken as down.
      if (platform::GetAsyncKeyState(vk) & 0x8000) m_heldByCommand[vk] = 1;
    }
  }
  // Forces the next Update to read every key, so the marks take effect.
  m_readAll = true;
}

int32_t GLibInput::ReadCode(int32_t vk) {
  // The code is still read, and every key reads up during this time.
  if (!m_allowed) {
    platform::GetAsyncKeyState(vk);  // clears the pressed-since bit
    return 0;
  }
  // The key reads up while still down. The first reading without the down bit clears the mark and
  // is passed on.
  if (m_heldByCommand[vk] != 0) {
    const int32_t r = static_cast<int32_t>(platform::GetAsyncKeyState(vk));
    if (r & 0x8000) return 0;
    m_heldByCommand[vk] = 0;
    return r;
  }
  IGMouse* mouse = m_mouse;
  // The sign of the wheel value picks the direction: positive counts as forward.
  if (vk == GLIB_VK_WHEEL_FORWARD) return mouse != nullptr && mouse->GetWheel() > 0 ? 0x8000 : 0;
  if (vk == GLIB_VK_WHEEL_BACKWARD) return mouse != nullptr && mouse->GetWheel() < 0 ? 0x8000 : 0;
  if (vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON) {
    if (mouse == nullptr) return 0;
    // Button index 0 is left, 1 is right and 2 is middle.
    const uint32_t button = vk == VK_LBUTTON ? 0 : (vk == VK_RBUTTON ? 1 : 2);
    const uint32_t bits = mouse->GetButtonState(button);
    int32_t r = 0;
    if (bits & (GLIB_MOUSE_DOWN | GLIB_MOUSE_HELD)) r = 0x8000;
    // Because UP overrides the down bits, a click that is pressed and released within one frame
    // still registers as down.
    if (bits & GLIB_MOUSE_UP) r = 1;  // a release in this frame counts as a last down reading
    return r;
  }
  return static_cast<int32_t>(platform::GetAsyncKeyState(vk));
}

void GLibInput::UpdateKey(KeyEntry& key) {
  key.pass = m_pass;
  bool down = false;
  for (int32_t vk : key.codes) {
    if (!IsReadable(vk)) continue;
    // The per-pass cache means a code shared by several keys, such as VK_UP for raw key 0x26 and
    // for GLIB_KEY_UP, is read once per pass.
    if (m_readPass[vk] != m_pass) {
      m_readings[vk] = ReadCode(vk);
      m_readPass[vk] = m_pass;
    }
    if (m_readings[vk] & 0x8001) down = true;
  }
  if (down) m_anyKeyActive = true;

  const int32_t prev = key.prevDown;
  if (prev == 0 && !down) {
    key.state = 0;
  } else if (prev == 0 && down) {
    key.state = GLIB_KEY_PRESSED | GLIB_KEY_TRIGGER | GLIB_KEY_HELD;
    key.pressTime = m_currentTime;
    key.repeatCount = 0;
    m_anyKeyPressed = true;
  } else if (down) {
    key.state = GLIB_KEY_HELD;
    if (key.repeat == 1) {
      // Worked example with a delay of 400 and an interval of 150, pressed at 0: at 410 the key
      // triggers and the count becomes 1. The next trigger needs more than 550; at 1000 it
      // triggers once, the count becomes 600/150+1=5 and the next threshold is 1150, so missed
      // ticks are skipped rather than queued.
      const int32_t elapsed = m_currentTime - key.pressTime;
      if (key.repeatCount <= 0) {
        if (elapsed > m_repeatDelay) {
          key.state |= GLIB_KEY_TRIGGER;
          key.repeatCount = 1;
        }
      } else if (elapsed > m_repeatDelay + m_repeatInterval * key.repeatCount) {
        key.state |= GLIB_KEY_TRIGGER;
        key.repeatCount = (elapsed - m_repeatDelay) / m_repeatInterval + 1;
      }
    }
  } else {
    key.state = GLIB_KEY_RELEASED;
    key.repeatCount = 0;
    m_anyKeyActive = true;
  }
  key.prevDown = down ? 1 : 0;
  // Keys that are down or carry a state are re-read by the next incremental update.
  if (key.prevDown != 0 || key.state != 0) m_live.push_back(&key);
}

int32_t GLibInput::Update(bool active) {
  int32_t now = 0;
  // The time is 0 when no counter service is published.
  if (IGCounter* clock = GLibIfSingleton<IGCounter>::Get(OBJID_InputCounter)) now = clock->GetTime();
  IGMouse* mouse = GLibIfSingleton<IGMouse>::Get(OBJID_IGMouse);

  m_anyKeyPressed = false;
  m_anyKeyActive = false;
  m_suspended = false;

  if (!active) m_lastInactiveTime = now;
  // Unsigned subtraction survives clock wrap. Inactive at 5000 gives no input at 5150 and input at
  // 5200.
  const bool allowed = static_cast<uint32_t>(now - m_lastInactiveTime) >= 200u;

  m_prevMousePos = m_mousePos;
  m_currentTime = now;
  if (mouse != nullptr) {
    if (const POINT* p = mouse->GetPos()) m_mousePos = *p;
  }
  m_mouseMoved = m_mousePos.x != m_prevMousePos.x || m_mousePos.y != m_prevMousePos.y;

  // The mouse is set only for this update and is cleared again before returning.
  m_mouse = mouse;
  m_allowed = allowed;
  // A new pass number invalidates the per-code reading cache and the keys' pass marks.
  ++m_pass;
  const uint32_t changes = platform::AsyncKeyChangeCount();
  int32_t changed[platform::kAsyncKeyChangeLog];
  // A negative count means the platform cannot tell which codes changed.
  const int32_t count = platform::AsyncKeysChangedSince(m_seenChanges, changed);
  m_seenChanges = changes;
  const bool readAll = m_readAll || count < 0 || !allowed || allowed != m_wasAllowed || m_anyHeldByCommand;
  m_readAll = false;
  m_wasAllowed = allowed;
  if (readAll) {
    m_live.clear();
    m_bound.clear();
    for (auto& [code, key] : m_keys) UpdateKey(key);
    m_anyHeldByCommand = false;
    // Any remaining command mark makes the next update read everything again.
    for (uint8_t held : m_heldByCommand) m_anyHeldByCommand = m_anyHeldByCommand || held != 0;
  } else {
    // Last update's live keys become this update's read list.
    m_reading.swap(m_live);
    auto add = [this](int32_t vk) {
      for (KeyEntry* key : m_keysOfCode[vk]) {
        if (key->pass != m_pass) {
          key->pass = m_pass;
          m_reading.push_back(key);
        }
      }
    };
    // These are marked first so that add does not append them a second time.
    for (KeyEntry* key : m_reading) key->pass = m_pass;
    // The platform change count does not cover the mouse codes, so they are always re-read.
    for (int32_t vk : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, GLIB_VK_WHEEL_FORWARD, GLIB_VK_WHEEL_BACKWARD}) add(vk);
    for (int32_t i = 0; i < count; ++i) add(changed[i]);
    for (KeyEntry* key : m_bound) {
      if (key->pass != m_pass) {
        key->pass = m_pass;
        m_reading.push_back(key);
      }
    }
    m_bound.clear();
    m_live.clear();
    for (KeyEntry* key : m_reading) UpdateKey(*key);
    m_reading.clear();
  }
  m_mouse = nullptr;
  return 0;
}

GLibInput::KeyEntry* GLibInput::Find(int32_t code) {
  auto it = m_keys.find(code);
  return it == m_keys.end() ? nullptr : &it->second;
}

// Pointers to unordered_map elements survive later insertions, which the pointer lists rely on.
// Only erasure invalidates them, which is why RemoveKey scrubs every list.
GLibInput::KeyEntry& GLibInput::Obtain(int32_t code) { return m_keys[code]; }
