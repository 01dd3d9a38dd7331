// User folders on XDG: application data, documents and "Saved Games". The
// paths are engine text (CP932); empty when a folder cannot be named.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// $XDG_CONFIG_HOME (or ~/.config): where application data lives.
std::string AppDataFolder();
// The XDG documents folder (user-dirs.dirs, else ~/Documents).
std::string DocumentsFolder();
// "Saved Games" under $XDG_DATA_HOME (or ~/.local/share).
std::string SavedGamesFolder();
// The system version the engine compares against (major * 10 + minor); the
// folders above are all available, so this answers 60.
int32_t SystemVersion();

// Makes a folder and its missing parents (engine path), and tells whether it
// is a folder. The last `ownComponents` components are the game's own: a
// link there is never followed (a planted one makes this fail), and neither
// is one at any component this call creates. Links in the components above
// them, which the user chose, are followed. With `create` false nothing is
// made and a missing component fails.
bool MakeOwnFolder(const char* enginePath, int ownComponents, bool create = true);

// Absolute form of an engine path relative to the working directory; the
// path itself when it is already absolute or the working directory is unknown.
std::string FullPath(const char* enginePath);

// Text conversions at the platform edge.
std::string Utf8ToCp932(const std::string& utf8, bool* ok = nullptr);

}  // namespace platform
