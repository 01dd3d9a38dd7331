// The title screen: animated picture parts, six buttons, the title music and
// a title voice; it returns the code of the chosen button.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/core/glib_counter.h"
#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_sprite.h"
#include "engine/sprite/glib_ui_button.h"

class IGBg;
class IGScPlayer;
class GLibSpriteBg;
class GLibSpriteBox;

// One animated part: drives its picture's visibility, position, opacity,
// scale and rotation from a clock whose caller state is the phase
// (0 waiting, 1 appearing, 2 shown).
class TitleParts : public GLibSprite {
 public:
  // A part without a picture when the path is null.
  explicit TitleParts(const char* picturePath);
  ~TitleParts() override;

  void Update() override;

  // Clock at -delay in phase 1.
  virtual void Start(int32_t duration, int32_t delay);
  virtual void SetHomeFromLayout(IGBg* layout, const char* name, int index);
  virtual void SetHome(int32_t x, int32_t y);
  virtual void ResetState();
  virtual void ApplyState();
  virtual void OnHide() {}
  virtual void Animate() {}
  virtual void OnShow() {}

  GLibSpriteBg* GetPicture() { return m_picture.Get(); }
  int32_t GetPhase() const { return m_phase; }

 protected:
  uint8_t m_visible = 0;
  int32_t m_x = 0, m_y = 0;
  uint8_t m_alpha = 255;
  float m_scaleX = 1.0f, m_scaleY = 1.0f;
  float m_rotation = 0.0f;
  ref_ptr<GLibSpriteBg> m_picture;
  int32_t m_homeX = 0, m_homeY = 0;
  GLibTimeCounter m_clock;
  int32_t m_duration = 0;
  int32_t m_elapsed = 0;
  int32_t m_phase = 0;
};

// Sinks (negative offset) or rises (positive) into place.
class TitleMoveObject : public TitleParts {
 public:
  TitleMoveObject(const char* picturePath, int32_t slideOffset);
  void Animate() override;

 private:
  int32_t m_slideOffset;
};

// The character picture with a second one beneath it that glides in later.
class TitleStand : public TitleParts {
 public:
  TitleStand(int32_t slideOffset, IGBg* layout);
  void OnHide() override;
  void Animate() override;
  void OnShow() override;
  GLibSpriteBg* GetSecond() { return m_second.Get(); }

 private:
  int32_t m_slideOffset;
  ref_ptr<GLibSpriteBg> m_second;
  int32_t m_secondX = 0, m_secondY = 0;
};

// The title picture under a pale cover that fades away.
class TitleBg : public TitleParts {
 public:
  TitleBg();
  void Update() override;
  GLibSpriteBox* GetCover() { return m_cover.Get(); }

 private:
  ref_ptr<GLibSpriteBox> m_cover;
};

// The logo shrinks from three times its size onto its place.
class TitleLogo : public TitleParts {
 public:
  TitleLogo();
  void Update() override;
};

class AvgTitleButton : public GLibBasicButton {
 public:
  AvgTitleButton(int index, IGBg* buttons, IGBg* layout);
  ~AvgTitleButton() override;

  void Update() override;
  void OnStateChanged() override;

  GLibTimeCounter& AppearClock() { return m_appearClock; }
  GLibSpriteBg* GetCursor() { return m_cursor.Get(); }
  int GetIndex() const { return m_index; }

 private:
  int m_index;
  GLibTimeCounter m_appearClock;
  ref_ptr<GLibSpriteBg> m_cursor;
  GLibTimeCounter m_cursorClock;
  uint8_t m_cursorAlpha = 0;
  int32_t m_cursorX = -40;
};

class TitleButtonManager : public TitleParts {
 public:
  explicit TitleButtonManager(IGBg* layout);
  ~TitleButtonManager() override;

  void Update() override;

  // The first button (index order) that is on, or -1.
  int FindPressed();
  void SetAllOn(bool on);
  void SetButtonEnabled(unsigned index, bool enabled);
  AvgTitleButton* GetButton(int i) { return m_buttons[i].Get(); }

 private:
  void PlaceButtons();

  ref_ptr<AvgTitleButton> m_buttons[6];
  int32_t m_firstX = 0, m_firstY = 0;
  int32_t m_dx = 0, m_dy = 0;
};

// Title codes of the buttons 0-5 (the settings button has none).
int32_t TitleCodeOfButton(int index);

// The buttons of the title standing open, or null (for scripted input).
TitleButtonManager* RunningTitleButtons();

// Runs the title until a button with a code is chosen. previousCode 0 is
// the first entry after the brand logo; openSettings runs the settings
// dialog for button 4; shown, if given, runs once, in the first frame after
// the title's pictures are made and its fade in has ended.
int32_t RunTitleScreen(IGScPlayer* player, int32_t previousCode, int32_t exitCount,
                       const std::function<void()>& openSettings, const std::function<void()>& shown = {});
