// Shared set-up of the application-shell tests: a fresh interface manager
// with the shell's factories, the headless window system and a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/glib_app.h"
#include "engine/core/glib_interface_mng.h"
#include "platform/clock.h"
#include "platform/headless/headless_window.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "tests/support/app_standins.h"

class AppShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetVirtualClock(true);
    platform::SetClockTime(100000);
    platform::ResetWindowSystem();
    platform::ResetHeadlessWindowDriver();
    platform::ClearHeadlessMessageBoxes();
    platform::SetHeadlessMessageBoxAnswer(0);
    platform::SetHeadlessMessageBoxEcho(false);
    m_manager = std::make_unique<GLibInterfaceMng>();
    BeforeStandIns();
    GLibRegisterAppStandIns();
  }

  void TearDown() override {
    m_manager.reset();
    platform::ResetWindowSystem();
    platform::ResetHeadlessWindowDriver();
    platform::SetHeadlessMessageBoxAnswer(0);
    platform::SetHeadlessMessageBoxEcho(true);
    platform::SetVirtualClock(false);
  }

  // Factories registered here win over the stand-ins.
  virtual void BeforeStandIns() {}

  // Frame steps until the quit exception; false when none came.
  static bool FrameThrowsQuit(GLibApp& app) {
    try {
      app.WaitFrame();
    } catch (const GLibAppQuitException&) {
      return true;
    }
    return false;
  }

  std::unique_ptr<GLibInterfaceMng> m_manager;
};
