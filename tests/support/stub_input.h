// A key input that the test sets by hand: key states kept per code, a still
// pointer, every other call a no-op. Fakes override what their tests watch.
#pragma once

#include <map>

#include "engine/core/glib_input.h"

namespace test_support {

class StubInput : public IGInput {
  GLIB_IUNKNOWN_IMPL
 public:
  int32_t Attach(IGWindow*) override { return 0; }
  int32_t RemoveAllKeys() override { return 0; }
  int32_t RemoveKey(int32_t) override { return 0; }
  int32_t SetDefaultKeys() override { return 0; }
  int32_t SetKeyRepeat(int32_t, int32_t) override { return 0; }
  int32_t AddKeyBinding(int32_t, int32_t) override { return 0; }
  int32_t SetRepeatTiming(int32_t, int32_t) override { return 0; }
  int32_t GetKeyState(int32_t code) override {
    auto it = states.find(code);
    return it == states.end() ? 0 : it->second;
  }
  bool IsKeyTriggered(int32_t) override { return false; }
  int32_t GetKeyHoldTime(int32_t) override { return 0; }
  bool IsAnyKeyPressed() override { return false; }
  bool IsAnyKeyActive() override { return false; }
  int32_t SetKeyState(int32_t code, int32_t state) override {
    states[code] = state;
    return 0;
  }
  const POINT* GetMousePos() override { return &pos; }
  bool HasMouseMoved() override { return false; }
  void Suspend() override {}
  bool IsSuspended() override { return false; }
  int32_t Update(bool) override { return 0; }

  std::map<int32_t, int32_t> states;
  POINT pos{0, 0};
};

}  // namespace test_support
