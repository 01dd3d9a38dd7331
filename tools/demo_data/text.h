// Captions drawn into the demo pictures with the engine's own fonts on the
// IPA Gothic face (the face the data names as "ＭＳ ゴシック").
#pragma once

#include <string>

#include "tools/demo_data/images.h"

namespace demo_data {

// False with the cause when the font service or the IPA Gothic face is missing.
bool CheckFonts(std::string* error);

// Draws UTF-8 text (converted to CP932) with its top-left at (x, y), `size`
// pixels high, blending `colour` by the glyph coverage. Answers the width drawn.
int DrawText(Canvas& canvas, int x, int y, int size, const std::string& utf8, Argb colour);
// Centred in a box.
void DrawTextCentred(Canvas& canvas, int left, int top, int right, int bottom, int size, const std::string& utf8,
                     Argb colour);
int TextWidth(int size, const std::string& utf8);

}  // namespace demo_data
