// The in-game question before the name dialog: the current name and three
// answers (take it, enter a new one, go back to the default).
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/ref_ptr.h"
#include "engine/director/glib_sc_window.h"
#include "engine/sprite/glib_sprite_parts.h"
#include "engine/sprite/glib_text_style.h"

class GLibBasicButton;
class GLibSpriteBg;

// A button look showing one "%parts" region of a picture per state.
class AvgPatternSprite : public GLibSpritePatternEx {
 public:
  AvgPatternSprite(IGBg* picture, int region, bool noZoom);
  ~AvgPatternSprite() override;
};

class NameEnteryQueryWindow : public GLibScWindow {
 public:
  NameEnteryQueryWindow();
  ~NameEnteryQueryWindow() override;
  void OnAttach() override;
  void OnCommand(int32_t elapsedMs) override;

  void SetQuestion(const char* text) { m_question = text != nullptr ? text : ""; }
  // 3 until a button is chosen, then 0, 1 or 2.
  int32_t GetAnswer() const { return m_answer; }
  GLibBasicButton* GetButton(int i) { return m_buttons[i].Get(); }

 private:
  int32_t m_answer = 3;
  ref_ptr<GLibSpriteBg> m_frame;
  ref_ptr<GLibBasicButton> m_buttons[3];
  int32_t m_regions[3] = {2, 8, 6};
  std::string m_question;
  GLibTextStyle m_style;
};
