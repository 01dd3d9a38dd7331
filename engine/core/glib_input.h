// Keyboard input: logical keys polled once per frame. A logical key is bound
// to a list of virtual-key codes and is down when any of them is down.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/core/glib_counter.h"  // OBJID_InputCounter
#include "engine/core/glib_object.h"
#include "platform/types.h"

class IGMouse;
class IGWindow;

constexpr GUID CLSID_GLibInput = GuidFromText("{4A9DE709-7E6C-40C8-92AA-F0871A0BA6C7}");
constexpr GUID OBJID_IGInput = GuidFromText("{6F821835-6A1B-4256-9CAA-422DAB6C12E5}");

// Virtual-key codes (the values stored in key bindings and read by widgets).
constexpr int32_t VK_LBUTTON = 0x01;
constexpr int32_t VK_RBUTTON = 0x02;
constexpr int32_t VK_CANCEL = 0x03;
constexpr int32_t VK_MBUTTON = 0x04;
constexpr int32_t VK_BACK = 0x08;
constexpr int32_t VK_TAB = 0x09;
constexpr int32_t VK_CLEAR = 0x0C;
constexpr int32_t VK_RETURN = 0x0D;
constexpr int32_t VK_SHIFT = 0x10;
constexpr int32_t VK_CONTROL = 0x11;
constexpr int32_t VK_MENU = 0x12;
constexpr int32_t VK_PAUSE = 0x13;
constexpr int32_t VK_CAPITAL = 0x14;
constexpr int32_t VK_ESCAPE = 0x1B;
constexpr int32_t VK_SPACE = 0x20;
constexpr int32_t VK_PRIOR = 0x21;
constexpr int32_t VK_NEXT = 0x22;
constexpr int32_t VK_END = 0x23;
constexpr int32_t VK_HOME = 0x24;
constexpr int32_t VK_LEFT = 0x25;
constexpr int32_t VK_UP = 0x26;
constexpr int32_t VK_RIGHT = 0x27;
constexpr int32_t VK_DOWN = 0x28;
constexpr int32_t VK_SELECT = 0x29;
constexpr int32_t VK_EXECUTE = 0x2B;
constexpr int32_t VK_SNAPSHOT = 0x2C;
constexpr int32_t VK_INSERT = 0x2D;
constexpr int32_t VK_DELETE = 0x2E;
constexpr int32_t VK_HELP = 0x2F;
// Digits are '0'..'9' (0x30..0x39), letters 'A'..'Z' (0x41..0x5A).
constexpr int32_t VK_NUMPAD0 = 0x60;
constexpr int32_t VK_NUMPAD2 = 0x62;
constexpr int32_t VK_NUMPAD4 = 0x64;
constexpr int32_t VK_NUMPAD6 = 0x66;
constexpr int32_t VK_NUMPAD8 = 0x68;
constexpr int32_t VK_NUMPAD9 = 0x69;
constexpr int32_t VK_MULTIPLY = 0x6A;
constexpr int32_t VK_ADD = 0x6B;
constexpr int32_t VK_SEPARATOR = 0x6C;
constexpr int32_t VK_SUBTRACT = 0x6D;
constexpr int32_t VK_DECIMAL = 0x6E;
constexpr int32_t VK_DIVIDE = 0x6F;
constexpr int32_t VK_F1 = 0x70;
constexpr int32_t VK_F10 = 0x79;
constexpr int32_t VK_F12 = 0x7B;
constexpr int32_t VK_F24 = 0x87;
// Wheel turned forward / backward in this frame (no physical key has these).
constexpr int32_t GLIB_VK_WHEEL_FORWARD = 0x88;
constexpr int32_t GLIB_VK_WHEEL_BACKWARD = 0x89;
constexpr int32_t VK_LSHIFT = 0xA0;
constexpr int32_t VK_RSHIFT = 0xA1;
constexpr int32_t VK_LCONTROL = 0xA2;
constexpr int32_t VK_RCONTROL = 0xA3;
constexpr int32_t VK_LMENU = 0xA4;
constexpr int32_t VK_RMENU = 0xA5;
constexpr int32_t VK_OEM_1 = 0xBA;
constexpr int32_t VK_OEM_PLUS = 0xBB;
constexpr int32_t VK_OEM_COMMA = 0xBC;
constexpr int32_t VK_OEM_MINUS = 0xBD;
constexpr int32_t VK_OEM_PERIOD = 0xBE;
constexpr int32_t VK_OEM_2 = 0xBF;
constexpr int32_t VK_OEM_3 = 0xC0;
constexpr int32_t VK_OEM_4 = 0xDB;
constexpr int32_t VK_OEM_5 = 0xDC;
constexpr int32_t VK_OEM_6 = 0xDD;
constexpr int32_t VK_OEM_7 = 0xDE;
constexpr int32_t VK_OEM_8 = 0xDF;
constexpr int32_t VK_OEM_102 = 0xE2;

// Logical keys above the raw codes 0..255.
constexpr int32_t GLIB_KEY_UP = 0x1000;
constexpr int32_t GLIB_KEY_DOWN = 0x1001;
constexpr int32_t GLIB_KEY_LEFT = 0x1002;
constexpr int32_t GLIB_KEY_RIGHT = 0x1003;
constexpr int32_t GLIB_KEY_DECIDE = 0x1005;
constexpr int32_t GLIB_KEY_CANCEL = 0x1006;

// State bits of a logical key.
constexpr int32_t GLIB_KEY_PRESSED = 0x1;    // went down at this update
constexpr int32_t GLIB_KEY_RELEASED = 0x2;   // went up at this update
constexpr int32_t GLIB_KEY_TRIGGER = 0x10;   // went down, or an auto-repeat tick
constexpr int32_t GLIB_KEY_HELD = 0x100;     // is down

class IGInput : public IUnknown {
 public:
  virtual int32_t Attach(IGWindow* window) = 0;
  virtual int32_t RemoveAllKeys() = 0;
  virtual int32_t RemoveKey(int32_t code) = 0;
  virtual int32_t SetDefaultKeys() = 0;
  virtual int32_t SetKeyRepeat(int32_t code, int32_t repeat) = 0;
  virtual int32_t AddKeyBinding(int32_t code, int32_t vk) = 0;
  virtual int32_t SetRepeatTiming(int32_t delayMs, int32_t intervalMs) = 0;
  virtual int32_t GetKeyState(int32_t code) = 0;
  virtual bool IsKeyTriggered(int32_t code) = 0;
  virtual int32_t GetKeyHoldTime(int32_t code) = 0;
  virtual bool IsAnyKeyPressed() = 0;
  virtual bool IsAnyKeyActive() = 0;
  virtual int32_t SetKeyState(int32_t code, int32_t state) = 0;
  // Mouse position copied at the last update; valid until the next update.
  virtual const POINT* GetMousePos() = 0;
  virtual bool HasMouseMoved() = 0;
  virtual void Suspend() = 0;
  virtual bool IsSuspended() = 0;
  virtual int32_t Update(bool active) = 0;
  ~IGInput() override = default;
};

class GLibInput : public IGInput {
  GLIB_IUNKNOWN_IMPL
 public:
  struct KeyEntry {
    std::vector<int32_t> codes;
    int32_t pressTime = 0;
    int32_t prevDown = 0;
    int32_t state = 0;
    int32_t repeat = 0;
    int32_t repeatCount = 0;
    uint32_t pass = 0;  // the last update that read it
  };

  GLibInput();
  ~GLibInput() override;

  int32_t Attach(IGWindow* window) override;
  int32_t RemoveAllKeys() override;
  int32_t RemoveKey(int32_t code) override;
  int32_t SetDefaultKeys() override;
  int32_t SetKeyRepeat(int32_t code, int32_t repeat) override;
  int32_t AddKeyBinding(int32_t code, int32_t vk) override;
  int32_t SetRepeatTiming(int32_t delayMs, int32_t intervalMs) override;
  int32_t GetKeyState(int32_t code) override;
  bool IsKeyTriggered(int32_t code) override;
  int32_t GetKeyHoldTime(int32_t code) override;
  bool IsAnyKeyPressed() override;
  bool IsAnyKeyActive() override;
  int32_t SetKeyState(int32_t code, int32_t state) override;
  const POINT* GetMousePos() override { return &m_mousePos; }
  bool HasMouseMoved() override { return m_mouseMoved; }
  void Suspend() override;
  bool IsSuspended() override { return m_suspended; }
  int32_t Update(bool active) override;
  // Whether this frame's reading took the keys and buttons: not in the
  // first moments after the application was inactive.
  bool TakesInput() const { return m_allowed; }

  // Whether the key table lets a virtual-key code be read.
  bool IsReadable(int32_t vk) const { return vk >= 0 && vk < 256 && m_keyTable[vk] != 0; }

 private:
  KeyEntry* Find(int32_t code);
  KeyEntry& Obtain(int32_t code);
  // Reads the codes of the key (each code once an update) and steps its state.
  void UpdateKey(KeyEntry& key);
  int32_t ReadCode(int32_t vk);

  std::unordered_map<int32_t, KeyEntry> m_keys;
  // An update reads only the keys that may have changed: those down or with
  // a state after the update before, those bound to a code whose key state
  // changed since (the platform counts such changes), to the mouse, or bound
  // or set from outside since. A key read up and left alone since reads up
  // again. Every key is read while keys are not read (inactive) or a command
  // holds a key, and when the platform cannot tell which codes changed.
  std::vector<KeyEntry*> m_live;
  std::vector<KeyEntry*> m_bound;
  std::vector<KeyEntry*> m_keysOfCode[256];
  std::vector<KeyEntry*> m_reading;
  bool m_readAll = true;
  bool m_wasAllowed = false;
  bool m_anyHeldByCommand = false;
  uint32_t m_seenChanges = 0;
  uint32_t m_pass = 0;
  // This update's readings of the codes (a reading clears the pressed bit).
  bool m_allowed = false;
  IGMouse* m_mouse = nullptr;
  int32_t m_readings[256] = {};
  uint32_t m_readPass[256] = {};
  int32_t m_repeatDelay = 400;
  int32_t m_repeatInterval = 150;
  uint8_t m_keyTable[256] = {};
  int32_t m_currentTime = 0;
  bool m_suspended = false;
  bool m_mouseMoved = false;
  POINT m_mousePos{0, 0};
  POINT m_prevMousePos{0, 0};
  bool m_anyKeyPressed = false;
  bool m_anyKeyActive = false;
  int32_t m_lastInactiveTime = 0;
  // Keys whose press gave a window command: up for the game until released.
  uint8_t m_heldByCommand[256] = {};
};
