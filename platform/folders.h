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

// What keeps a folder from being used.
enum class FolderFault {
  kNone,
  kCannotMake,          // missing and could not be made, or could not be opened (`error`)
  kNotAFolder,          // a file, or a link to one
  kLinkLeadsNowhere,    // a link to nothing that exists
  kLinkNotYours,        // a link another user made
  kTargetNotYours,      // a link to a folder another user owns
  kTargetOpenToOthers,  // a link to a folder others may write in
};
struct FolderProblem {
  FolderFault fault = FolderFault::kNone;
  std::string where;   // the component at fault (engine text)
  std::string target;  // where that link leads, when it is one and that is known (engine text)
  int error = 0;       // errno, for kCannotMake
};

// Makes a folder and its missing parents (engine path), and tells whether it
// is a folder. The last `ownComponents` components are the game's own: a link
// found there is followed only when it and the folder it leads to belong to
// the user (or to root) and nobody else may write in that folder; a link
// anyone else could have planted is refused. A component this call makes is
// never entered through a link. Links in the components above the game's own,
// which the user chose, are followed. With `create` false nothing is made and
// a missing component fails. On failure `problem` (when given) says where and
// why.
bool MakeOwnFolder(const char* enginePath, int ownComponents, bool create = true, FolderProblem* problem = nullptr);

// Absolute form of an engine path relative to the working directory; the
// path itself when it is already absolute or the working directory is unknown.
std::string FullPath(const char* enginePath);

// Text conversions at the platform edge.
std::string Utf8ToCp932(const std::string& utf8, bool* ok = nullptr);

}  // namespace platform
