// Shared set-up of the application-shell tests: a fresh interface manager
// with the shell's factories, the headless window system and a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/glib_app.h"
#include "engine/core/glib_interface_mng.h"
#include "tests/support/app_standins.h"
#include "tests/support/headless.h"

class AppShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::StartHeadless();
    m_manager = std::make_unique<GLibInterfaceMng>();
    BeforeStandIns();
    GLibRegisterAppStandIns();
  }

  void TearDown() override {
    m_manager.reset();
    test_support::EndHeadless();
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
