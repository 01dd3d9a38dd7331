// Script windows: sprites that run one named command ("open", "close",
// "text_effect", ...) at a time as an animation over frames. The caller
// starts a command and steps frames until it has ended, or asks it to
// finish at once.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/glib_counter.h"
#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_ui_sprite.h"

class IGCDBNode;

class GLibScWindow : public GLibUISprite {
 public:
  GLibScWindow();
  ~GLibScWindow() override;

  // A command still running is an error shown in a box; the new one then
  // replaces it and starts its own time.
  virtual HRESULT SetCommand(const char* command);
  virtual const char* GetCommand();
  virtual bool IsCommandRunning();
  virtual HRESULT StopCommand(int32_t mode);
  // Advances the running command to the elapsed time; called every frame
  // (with 0 while none runs). The base ends any command at once.
  virtual void OnCommand(int32_t elapsedMs);

  void Update() override;

  bool IsStopRequested() const { return m_stop; }

 protected:
  // Ends the running command.
  void ResetCommand();

 private:
  bool m_stop = false;
  std::string m_command;
  GLibTimeCounter m_timer;
};

class GLibScTextWindow : public GLibScWindow {
 public:
  GLibScTextWindow() = default;
  ~GLibScTextWindow() override = default;

  virtual void SetName(const char* name, const char* trueName) = 0;
  // The message the next "text_effect" reveals.
  virtual void SetText(const char* text) = 0;
  virtual void ClearText() = 0;
  virtual void SetWaitMark(bool show) = 0;
  virtual bool GetWaitMark() = 0;
  virtual bool TextFits() = 0;
  virtual bool NameFits() = 0;
};

class GLibScMenuWindow : public GLibScWindow {
 public:
  GLibScMenuWindow() = default;
  ~GLibScMenuWindow() override;

  virtual void SetMenu(IGCDBNode* menu) = 0;
  virtual bool IsDecided() = 0;

 protected:
  ref_ptr<IGCDBNode> m_menu;
};
