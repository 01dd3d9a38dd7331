// The process environment and scratch folders, for tools that start the
// game in a prepared place (the headless game runner).
#pragma once

#include <string>

namespace platform {

// Sets (or with null removes) an environment variable of this process.
void SetEnvironmentVariable(const char* name, const char* value);
// Makes a new empty folder under the system's temporary folder whose name
// starts with the prefix; its native path, or empty on failure.
std::string MakeTemporaryFolder(const char* prefix);

}  // namespace platform
