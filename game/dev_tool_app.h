// The game started with a development switch: after the application's
// start-up it runs the chosen tool on the project instead of the title.
#pragma once

#include "engine/scenario/glib_sc_dev_switch.h"
#include "game/app_class.h"

class DevToolApp : public AppClass {
 public:
  explicit DevToolApp(const GLibScDevSwitch& tool) : m_tool(tool) {}
  ~DevToolApp() override = default;

  int32_t Main() override;
  int32_t GetExitCode() const { return m_exitCode; }

 private:
  // Main's work; `made` holds the player while it lives.
  int32_t RunTool(ref_ptr<IGScPlayer>& made);

  GLibScDevSwitch m_tool;
  int32_t m_exitCode = 1;
};
