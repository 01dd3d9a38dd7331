// The headless window driver: no display; it records what the window service
// asked of it so that tests can read it back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/window_driver.h"

namespace platform {

struct HeadlessWindowInfo {
  bool exists = false;
  std::string titleUtf8;
  std::string className;
  RECT client{0, 0, 0, 0};
  bool visible = false;
  bool fullscreen = false;
  bool minimized = false;
  bool pointerVisible = true;
  int32_t presentCount = 0;
  // The last presented image, as given (width x height ARGB).
  int32_t frameWidth = 0;
  int32_t frameHeight = 0;
  std::vector<uint32_t> frame;
  // Presents whose image was showable pixels of the window (shown as they are).
  int32_t shownAsIs = 0;
  int32_t settles = 0;
};

WindowDriver* HeadlessWindowDriver();
HeadlessWindowInfo GetHeadlessWindowInfo(HWND hwnd);
// Monitors of the headless screen (default: one of 1920 x 1080 at 0, 0).
void SetHeadlessScreens(const std::vector<RECT>& screens);
// Frame insets of captioned windows (default 3, 22, 3, 3).
void SetHeadlessFrameInsets(const RECT& insets);
// Pointer warps asked for so far.
std::vector<POINT> HeadlessPointerWarps();
void ResetHeadlessWindowDriver();
// Whether windows hand out showable pixels (default: no, as before the
// window system could show them); and how many are out.
void SetHeadlessShowablePixels(bool on);
size_t HeadlessShowablePixelsInUse();

}  // namespace platform
