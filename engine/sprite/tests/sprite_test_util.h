// Test doubles of the sprite tests: an interface manager with the surface and
// draw-target factories, painting and input sprites that record their hooks,
// and a mouse and a keyboard driven by the test.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/glib_factory.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_mouse.h"
#include "engine/display/glib_draw_target.h"
#include "engine/sprite/glib_root_job.h"
#include "engine/sprite/glib_sprite.h"
#include "engine/sprite/glib_sprite_effector.h"
#include "engine/sprite/glib_ui_sprite.h"
#include "engine/surface/glib_bg.h"
#include "tests/support/stub_input.h"

namespace sprite_test {

// A sprite that paints and records its draw hooks.
class PaintSprite : public GLibSprite {
 public:
  PaintSprite(int x, int y, int w, int h) {
    SetFlags(GLIB_JOB_DRAWN | GLIB_JOB_DRAWS);
    SetPosition(x, y);
    SetSize(w, h);
  }
  bool UpdateDrawState(const DrawState* parent, IGDrawTarget* target) override {
    ++updates;
    return GLibSprite::UpdateDrawState(parent, target);
  }
  void BeginDraw() override { ++begins; }
  void Draw(IGBg*, const DrawState*, const RECT* r) override { draws.push_back(*r); }
  void EndDraw() override { ++ends; }
  void Update() override { ++frameUpdates; }

  int updates = 0, begins = 0, ends = 0, frameUpdates = 0;
  std::vector<RECT> draws;
};

// An input sprite reachable by keys (unless told otherwise).
class Button : public GLibUISprite {
 public:
  Button(int x, int y, int w, int h, bool keys = true) {
    SetPosition(x, y);
    SetSize(w, h);
    if (keys) {
      KeyNavigation nav;
      SetKeyNavigation(&nav);
    }
  }
  bool HandleInput(uint32_t flags, IGMouse* mouse, IGInput* keys) override {
    ++inputs;
    lastFlags = flags;
    gotKeys = keys != nullptr;
    (void)mouse;
    return false;
  }
  void OnSetFocus() override { ++setFocus; }
  void OnKillFocus() override { ++killFocus; }

  int inputs = 0, setFocus = 0, killFocus = 0;
  uint32_t lastFlags = 0;
  bool gotKeys = false;
};

class FakeMouse : public IGMouse {
  GLIB_IUNKNOWN_IMPL
 public:
  int32_t Attach(IGWindow*) override { return 0; }
  bool SetCursorBitmap(HBITMAP) override { return true; }
  void SetUserFlag(bool) override {}
  bool GetAuxFlag() override { return false; }
  bool GetUserFlag() override { return true; }
  void SetPos(int32_t x, int32_t y, bool) override { pos = POINT{x, y}; }
  void LockButtons() override {}
  uint32_t GetButtonState(uint32_t) override { return 0; }
  int32_t GetWheel() override { return 0; }
  const POINT* GetPos() override { return &pos; }
  bool HasMoved() override { return moved; }
  void ForceMoved() override { moved = true; }
  void SetCursorHideDelay(int32_t) override {}
  void WakeCursor() override { ++wakes; }
  void Update(bool) override {}
  void ClearScreenMapping() override {}
  void SetScreenMapping(const RECT* c, const RECT* l) override {
    if (c != nullptr) client = *c;
    if (l != nullptr) logical = *l;
  }
  // Puts the cursor somewhere; moved or not.
  void Move(int x, int y, bool hasMoved = true) {
    pos = POINT{x, y};
    moved = hasMoved;
  }

  POINT pos{-1000, -1000};
  bool moved = false;
  int wakes = 0;
  RECT client{0, 0, 0, 0};
  RECT logical{0, 0, 0, 0};
};

class FakeInput : public test_support::StubInput {
 public:
  bool IsKeyTriggered(int32_t code) override { return (GetKeyState(code) & GLIB_KEY_TRIGGER) != 0; }

  // One key triggered this frame; every other key up.
  void Press(int32_t code) {
    states.clear();
    states[code] = GLIB_KEY_PRESSED | GLIB_KEY_TRIGGER | GLIB_KEY_HELD;
  }
  void ReleaseAll() { states.clear(); }
};

// A process interface manager with what the root job and effectors create.
class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
    mng->RegisterFactory(CLSID_GLibDrawTarget2D, new GLibFactory<GLibDrawTarget2D>());
  }
  void TearDown() override { GLibReleaseInterfaceMng(); }
};

}  // namespace sprite_test
