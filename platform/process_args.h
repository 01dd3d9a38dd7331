// The process arguments, recorded by the entry routine for later parsers.
#pragma once

#include <string>
#include <vector>

namespace platform {

void SetProcessArguments(int argc, const char* const* argv);
// Every argument after the program name.
const std::vector<std::string>& GetProcessArguments();

}  // namespace platform
