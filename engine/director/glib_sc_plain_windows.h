// Plain script windows: a text window that reveals its message a character
// per interval and reports each page's name and text (shown as plain text
// on a dark band when asked to), and a menu window that takes the first
// item when the decide key goes down. The headless page runner plays pages
// with them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/ref_ptr.h"
#include "engine/director/glib_sc_window.h"

class GLibTextSprite;
class GLibSpriteBox;

class GLibScPlainTextWindow : public GLibScTextWindow {
 public:
  // show: the name and text appear in the lower part of the screen.
  explicit GLibScPlainTextWindow(int32_t msPerChar = 50, bool show = false);
  ~GLibScPlainTextWindow() override;

  void SetName(const char* name, const char* trueName) override;
  void SetText(const char* text) override;
  void ClearText() override;
  void SetWaitMark(bool show) override { m_waitMark = show; }
  bool GetWaitMark() override { return m_waitMark; }
  bool TextFits() override { return true; }
  bool NameFits() override { return true; }
  void OnCommand(int32_t elapsed) override;

  // Called with "<name>: <text>" whenever a message is set.
  std::function<void(const std::string&)> onText;

 private:
  int32_t m_msPerChar;
  std::string m_name;
  std::string m_text;
  bool m_waitMark = false;
  ref_ptr<GLibSpriteBox> m_band;
  ref_ptr<GLibTextSprite> m_sprite;
};

class GLibScPlainMenuWindow : public GLibScMenuWindow {
 public:
  void SetMenu(IGCDBNode* menu) override;
  bool IsDecided() override;
  void OnCommand(int32_t elapsed) override;
};
