// The look of the demo game: one calm theme (night blue panels, lantern
// amber, cream text, petal pink) for every picture the game loads by a
// fixed name, and the scenery of the story.
#pragma once

#include <string>

#include "game/assets/game_assets.h"
#include "tools/demo_data/images.h"

namespace demo_data {

// The theme's colours.
namespace palette {
inline constexpr Argb kNight = Rgba(18, 22, 42);
inline constexpr Argb kPanelTop = Rgba(38, 46, 80, 232);
inline constexpr Argb kPanelBottom = Rgba(20, 26, 50, 240);
inline constexpr Argb kGold = Rgba(228, 192, 124);
inline constexpr Argb kCream = Rgba(248, 240, 222);
inline constexpr Argb kInk = Rgba(34, 28, 48);
inline constexpr Argb kAmberTop = Rgba(255, 216, 146);
inline constexpr Argb kAmberBottom = Rgba(234, 150, 76);
inline constexpr Argb kPetal = Rgba(240, 170, 190);
inline constexpr Argb kGrey = Rgba(150, 152, 164);
}  // namespace palette

// Draws a fixed-name picture of the shared table (its size and cells as the
// table gives them).
void DrawThemedPicture(Canvas& c, const game_assets::PictureDef& pic);

}  // namespace demo_data
