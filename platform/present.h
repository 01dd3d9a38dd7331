// The GPU-style presentation of the display: the picture is scaled into the
// window sharply at whole ratios and smoothly otherwise. The choice is kept
// per window and handed to the backend, which applies it when it draws.
#pragma once

#include "platform/types.h"

namespace platform {

void SetPresentSmoothing(HWND hwnd, bool smooth);
// The last choice for the window (false when none was made).
bool GetPresentSmoothing(HWND hwnd);
// Whether a destination width (or height) shows a source of that size at a
// whole ratio, where nearest-neighbour scaling keeps pixels square.
bool IsWholeScale(int32_t destination, int32_t source);

}  // namespace platform
