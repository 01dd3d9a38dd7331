// A signed 64-bit value drawn with one digit sprite per decimal digit,
// aligned, optionally grouped by threes, optionally counted step by step to
// a new value. Also the small easing curve the screens share.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/ref_ptr.h"
#include "engine/director/glib_stand_mng.h"
#include "engine/sprite/glib_sprite.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "game/screens/digit_sprite.h"

class IGBg;

class NumberSprite : public GLibSprite {
 public:
  static constexpr int kMaxDigits = 18;
  static constexpr int kSeparators = 5;

  NumberSprite(IGFactory* digitFactory, const char* digitPicture, int cellWidth, int cellHeight);
  ~NumberSprite() override;

  void OnAttach() override;
  void Update() override;
  void SetPositionV(const float* xyz) override;
  void SetSize(int width, int height) override;

  virtual void SetDigitCount(int n);
  virtual void SetMinimum(int64_t m);
  virtual void SetMaximum(int64_t m);
  virtual void SetDigitImage(const char* picture, int cellWidth, int cellHeight);
  virtual void SetSeparator(IGBg* picture, int x, int y);
  virtual void SetAlign(int align);
  virtual void SetPitch(int pitch, int groupGap);
  virtual void GetPitch(int* pitch, int* groupGap);
  virtual void SetValue(int64_t value, bool animate);
  virtual void AddValue(int64_t delta, bool count);
  virtual int64_t GetValue();
  virtual SIZE* GetExtent(SIZE* out, int digits);
  virtual void SetClipping(bool on);
  virtual bool IsAnimating();
  virtual void SetPositionF(float x, float y, float z);

  // The digit sprites made so far, ones digit first.
  const std::vector<ref_ptr<DigitSprite>>& GetDigits() const { return m_digits; }
  int GetShownDigits() const { return m_shownDigits; }
  int64_t GetPending() const { return m_pending; }

 private:
  void RenewClip();

  int m_align = 0;
  int m_pitch = 0;
  int m_groupGap = 0;
  int m_separatorX = 0;
  int m_separatorY = 0;
  int m_digitCount = kMaxDigits;
  ref_ptr<IGFactory> m_factory;
  std::string m_picture;
  int m_cellWidth = 0;
  int m_cellHeight = 0;
  int64_t m_value = 0;
  int64_t m_maximum = 999999999999999999LL;
  int64_t m_minimum = 0;
  int m_shownDigits = 1;
  std::vector<ref_ptr<DigitSprite>> m_digits;
  ref_ptr<GLibSpriteBg> m_separators[kSeparators];
  bool m_clipping = true;
  GLibTimeCounter m_countClock;
  int64_t m_pending = 0;
};

// The quadratic ease-out curve: 1 - (1 - x)^2.
class mv_ip : public mv_base {
 public:
  float Evaluate(float x) override;
};

// from..to along the curve at t of duration, truncated toward zero.
int mv_interpolate(mv_base* curve, int duration, int t, int from, int to);
