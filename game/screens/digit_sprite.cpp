/*
 * Shows one digit as a pattern of a child picture sprite: SetImage loads the picture and reselects
 * the stored digit, SetDigit and SetState pick the pattern, and Update hides the picture unless
 * m_shown is exactly 1.
 */
#include "game/screens/digit_sprite.h"

#include "engine/display/glib_bg_mng.h"

SimpleDigitSprite::SimpleDigitSprite() : m_picture(new GLibSpriteBg()) { AddChild(m_picture.Get(), 0); }

SimpleDigitSprite::~SimpleDigitSprite() = default;

void SimpleDigitSprite::Update() {
  GLibSprite::Update();
  m_picture->SetVisible(m_shown == 1);
}

void SimpleDigitSprite::SetImage(const char* picture, int, int) {
  // The picture's own cell layout cuts the digits; the cell size is not needed.
  ref_ptr<IGBg> bg = GLibLoadBg(picture, 5);
  m_picture->SetImage(bg.Get());
  m_picture->SelectPattern(m_digit);
}

void SimpleDigitSprite::SetDigit(int digit) {
  m_digit = digit;
  m_picture->SelectPattern(digit);
}

void SimpleDigitSprite::SetState(int digit, bool, int shown) {
  m_shown = shown;
  SetDigit(digit);
}
