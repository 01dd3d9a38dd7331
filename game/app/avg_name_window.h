// The speaker-name plate of the message window: a picture with the name
// text on it that fades in over 400 ms and out over 100 ms.
#pragma once

#include <cstdint>

#include "engine/core/ref_ptr.h"
#include "engine/director/glib_sc_window.h"

class GLibSpriteBg;
class GLibTextSprite;
class IGBg;

class AVG_NameWindow : public GLibScWindow {
 public:
  AVG_NameWindow();
  ~AVG_NameWindow() override;

  // Only the plate shows or hides; the alpha is the plate's target.
  void SetVisible(bool visible) override;
  void SetAlpha(uint8_t alpha) override;
  void OnCommand(int32_t elapsedMs) override;

  void Open();
  void Close();
  void SetFrameImage(IGBg* picture, int pattern);
  void SetTextSprite(GLibTextSprite* text, int x, int y);

  bool IsOpen() const { return m_open; }
  uint8_t GetTargetAlpha() const { return m_targetAlpha; }
  GLibSpriteBg* GetPlate() { return m_plate.Get(); }

 private:
  // A plate command still running is cut short rather than reported.
  void Start(const char* command);

  ref_ptr<GLibSpriteBg> m_plate;
  ref_ptr<GLibTextSprite> m_text;
  bool m_open = false;
  int32_t m_textX = 0;
  int32_t m_textY = 0;
  uint8_t m_targetAlpha = 255;
};
