// The generated demo game set up in a working folder of its own, so that a
// run writes its "config.cfg", saves and logs there and never beside the
// build's data.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace game_runner {

// Links every archive of the demo folder into the working folder and copies
// its "config.cfg" (the game writes that one back). The archives named in
// `copies` are copied instead, for a test that changes them. False when the
// demo folder lacks its config or an archive could not be placed.
bool PlaceDemoData(const std::string& demoDir, const std::string& workDir,
                   const std::vector<std::string>& copies = {});

// Writes the archive `name` in the working folder again from the demo's loose
// copy of `group` (its "loose" folder), after `edit` has changed its members
// (bytes by their path in the group): damaged data for a test. False when the
// loose copy is missing or the archive could not be written.
using DemoFiles = std::map<std::string, std::string>;
bool RewriteDemoArchive(const std::string& demoDir, const std::string& workDir, const std::string& name,
                        const std::string& group, const std::function<void(DemoFiles&)>& edit);

}  // namespace game_runner
