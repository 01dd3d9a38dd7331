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

// Absolute form of an engine path relative to the working directory; the
// path itself when it is already absolute or the working directory is unknown.
std::string FullPath(const char* enginePath);

// Text conversions at the platform edge.
std::string Utf8ToCp932(const std::string& utf8, bool* ok = nullptr);

}  // namespace platform
