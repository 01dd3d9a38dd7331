// The generated demo game set up in a working folder of its own, so that a
// run writes its "config.cfg", saves and logs there and never beside the
// build's data.
#pragma once

#include <string>
#include <vector>

namespace game_runner {

// Links every archive of the demo folder into the working folder and copies
// its "config.cfg" (the game writes that one back). The archives named in
// `copies` are copied instead, for a test that changes them. False when the
// demo folder lacks its config or an archive could not be placed.
bool PlaceDemoData(const std::string& demoDir, const std::string& workDir,
                   const std::vector<std::string>& copies = {});

}  // namespace game_runner
