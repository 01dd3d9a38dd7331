// Small pictures the game layer loads, drawn here so that the runner and
// the tests play over a complete set without the demo data: the common
// popup frames and buttons, the gaiji, the logo, the title set and the
// staff roll.
#pragma once

#include <string>

namespace game_runner {

// Writes the pictures below the data folder ("parts/..."); false when one
// could not be written.
bool WriteGameFixtures(const std::string& dataDir);

}  // namespace game_runner
