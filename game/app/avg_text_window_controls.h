// The message window's controls: the four function buttons that enable
// themselves from the game state, the slide-in tool bars that queue the
// names of their clicked buttons, and the coin-turning wait cursor.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "engine/core/glib_counter.h"
#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_sprite.h"
#include "engine/sprite/glib_sprite_parts.h"
#include "engine/sprite/glib_ui_button.h"

class GLibScDirector;
class GLibSpriteBg;
class IGBg;
class IGScPlayer;

// The state patterns of every message-window button.
extern const int kAvgTextWindowButtonPatterns[6];

// A button of type 0, activated on release, over a pattern sprite of the picture.
ref_ptr<GLibBasicButton> AvgMakeTextWindowButton(IGBg* picture);

class AVG_TextWindowMenuBtn : public GLibBasicButton {
 public:
  enum { kSystemMenu = 0, kAutoPlay = 1, kSkip = 2, kBacklog = 3 };
  AVG_TextWindowMenuBtn(int index, IGBg* picture, GLibScDirector* owner);
  ~AVG_TextWindowMenuBtn() override;

  void SetVisible(bool visible) override;
  void SetAlpha(uint8_t alpha) override;
  void OnStateChanged() override;

  int GetIndex() const { return m_index; }
  // Whether the game state allows the button now.
  bool ShouldBeEnabled();

 private:
  int m_index;
  GLibScDirector* m_owner;
  ref_ptr<GLibSpritePatternEx> m_pattern;
};

class AVG_TextwinToolbar : public GLibSprite {
 public:
  AVG_TextwinToolbar(IGBg* barPicture, int buttonCount);
  ~AVG_TextwinToolbar() override;

  void Update() override;
  void Show(bool animate);
  void Hide();
  void EnableButton(unsigned index, bool enable);
  // The oldest clicked button's name, removed; "" when none.
  std::string PopClicked();

  bool IsShown() const { return m_slide.GetState() == 0; }
  const std::vector<std::string>& GetButtonNames() const { return m_names; }
  GLibBasicButton* GetButton(size_t i) { return i < m_buttons.size() ? m_buttons[i].Get() : nullptr; }
  GLibSpriteBg* GetBar() { return m_bar.Get(); }

 private:
  ref_ptr<GLibSpriteBg> m_bar;
  std::vector<ref_ptr<GLibBasicButton>> m_buttons;
  std::vector<std::string> m_names;
  std::list<std::string> m_clicked;
  GLibTimeCounter m_slide;
  int32_t m_startX = 0;
  int32_t m_endX = 0;
  bool m_animate = false;
};

class AvgWaitCursor : public GLibSprite {
 public:
  AvgWaitCursor();
  ~AvgWaitCursor() override;
  void Update() override;

  int32_t GetPeriod() const { return m_period; }
  int32_t GetPhaseState() const { return m_phase.GetState(); }
  GLibSpriteBg* GetGlow() { return m_glow.Get(); }

 private:
  ref_ptr<GLibSpriteBg> m_base;
  ref_ptr<GLibSpriteBg> m_glow;
  GLibTimeCounter m_phase;
  GLibTimeCounter m_free;
  int32_t m_period = -1;
};
