// One decimal digit of a number sprite, made through a factory so that a
// screen can choose how its digits look.
#pragma once

#include "engine/core/glib_factory.h"
#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_sprite.h"
#include "engine/sprite/glib_sprite_bg.h"

class DigitSprite : public GLibSprite {
 public:
  DigitSprite() = default;
  ~DigitSprite() override = default;

  virtual void SetImage(const char* picture, int cellWidth, int cellHeight) {
    (void)picture;
    (void)cellWidth;
    (void)cellHeight;
  }
  virtual void SetShown(int shown) { m_shown = shown; }
  virtual int IsShown() { return m_shown; }
  virtual void SetDigit(int digit) { m_digit = digit; }
  virtual int GetDigit() { return m_digit; }
  virtual void SetState(int digit, bool countingUp, int shown) {
    (void)digit;
    (void)countingUp;
    (void)shown;
  }
  virtual bool IsAnimating() { return false; }

 protected:
  int m_shown = 0;
  int m_digit = 0;
};

// A digit shown as one pattern of a ten-cell picture (cells 0 to 9).
class SimpleDigitSprite : public DigitSprite {
 public:
  SimpleDigitSprite();
  ~SimpleDigitSprite() override;

  void Update() override;
  void SetImage(const char* picture, int cellWidth, int cellHeight) override;
  void SetDigit(int digit) override;
  void SetState(int digit, bool countingUp, int shown) override;

  GLibSpriteBg* GetPicture() { return m_picture.Get(); }

 private:
  ref_ptr<GLibSpriteBg> m_picture;
};

using DigitFactory = GLibFactory2<DigitSprite, SimpleDigitSprite>;
