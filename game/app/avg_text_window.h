// The game's message window: the frame, the speaker-name plate, the page
// text revealed glyph by glyph, the wait cursor at the end of the text, the
// four function buttons and the two slide-in tool bars.
#pragma once

#include <vector>

#include <cstdint>
#include <string>

#include "engine/core/ref_ptr.h"
#include "engine/director/glib_sc_window.h"

class AVG_NameWindow;
class AVG_TextWindowMenuBtn;
class AVG_TextwinToolbar;
class AvgWaitCursor;
class GLibScDirector;
class GLibSpriteBg;
class GLibTextSprite;
class IGCDBNode;
class IGScPlayer;

class AVG_TextWindow : public GLibScTextWindow {
 public:
  // The owner is the game director (its player serves the trees and requests).
  // The pictures the window reads when made, for decoding ahead.
  static std::vector<const char*> PictureNames();
  explicit AVG_TextWindow(GLibScDirector* owner);
  ~AVG_TextWindow() override;

  void OnCommand(int32_t elapsedMs) override;
  void SetName(const char* name, const char* trueName) override;
  void SetText(const char* text) override;
  void ClearText() override;
  void SetWaitMark(bool show) override;
  bool GetWaitMark() override { return m_waitMark; }
  bool TextFits() override;
  bool NameFits() override;

  void ApplyWindowAlpha();
  // Follows the settings: the window density at once, and a new font or
  // size by showing the current text again (nothing when none was shown).
  void ApplyTextFont();
  void SelectSpeakerStyle(const std::string& trueName);

  GLibTextSprite* GetMessageText() { return m_text.Get(); }
  GLibTextSprite* GetNameText() { return m_nameText.Get(); }
  AVG_NameWindow* GetNameWindow() { return m_nameWindow.Get(); }
  GLibSpriteBg* GetFrame() { return m_frame.Get(); }
  AVG_TextWindowMenuBtn* GetMenuButton(int i) { return m_buttons[i].Get(); }
  AVG_TextwinToolbar* GetAutoBar() { return m_autoBar.Get(); }
  AVG_TextwinToolbar* GetLogBar() { return m_logBar.Get(); }
  AvgWaitCursor* GetWaitCursor() { return m_cursor.Get(); }
  int32_t GetFrameType() const { return m_frameType; }

 private:
  IGScPlayer* Player();

  GLibScDirector* m_owner;
  ref_ptr<GLibTextSprite> m_nameText;
  ref_ptr<GLibTextSprite> m_text;
  ref_ptr<AVG_NameWindow> m_nameWindow;
  ref_ptr<GLibSpriteBg> m_frame;
  int32_t m_frameType = 0;
  ref_ptr<AVG_TextWindowMenuBtn> m_buttons[4];
  ref_ptr<AVG_TextwinToolbar> m_autoBar;
  ref_ptr<AVG_TextwinToolbar> m_logBar;
  ref_ptr<AvgWaitCursor> m_cursor;
  bool m_waitMark = false;
  ref_ptr<GLibSpriteBg> m_parts;
  std::string m_textFont;
  int32_t m_textSizeAdj = 0;
  std::string m_lastText;
  std::string m_lastTrueName;
  std::string m_lastName;
  bool m_named = false;  // SetName has run: a text is on show
};
