// The window icons' pictures, drawn by our own code: a paper lantern with a
// petal on it. The build draws them once and compiles the pixels into the
// program (window_icon_gen); the game never looks them up in its data.
#pragma once

#include <cstdint>
#include <vector>

namespace game_assets {

// Resource numbers of the big and the small icon.
inline constexpr int32_t kWindowIconBigId = 101;
inline constexpr int32_t kWindowIconSmallId = 102;
// Their sizes in pixels (square).
inline constexpr int kWindowIconBigSize = 48;
inline constexpr int kWindowIconSmallSize = 16;

// A size x size picture, 0xAARRGGBB, rows from the top.
std::vector<uint32_t> DrawWindowIcon(int size);

}  // namespace game_assets
