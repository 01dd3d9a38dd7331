// The game's message window.
#pragma once

#include <string>

#include "engine/director/glib_sc_window.h"

class AvgDirector;

class AVG_TextWindow : public GLibScTextWindow {
 public:
  explicit AVG_TextWindow(AvgDirector* owner);
  ~AVG_TextWindow() override;

  void SetName(const char* name, const char* trueName) override;
  void SetText(const char* text) override;
  void ClearText() override;
  void SetWaitMark(bool show) override;
  bool GetWaitMark() override;
  bool TextFits() override;
  bool NameFits() override;
  void OnCommand(int32_t elapsedMs) override;

  // Takes a change of the message font.
  void ApplyTextFont();

  const std::string& GetName() const { return m_name; }
  const std::string& GetText() const { return m_text; }

 private:
  AvgDirector* m_owner;
  std::string m_name;
  std::string m_text;
  bool m_waitMark = false;
};
