// "config.cfg" (an INI file addressed as "section/key"), the command-line
// options, and the user folders (application data, save folder, screenshots).
// All paths and texts are engine text (CP932).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/core/glib_object.h"

namespace platform {
struct FolderProblem;
}

// Adds a trailing separator (a backslash unless told otherwise) to a
// non-empty folder that ends in no separator.
void GLibNormalizeDirectory(std::string& folder, char separator = '\\');
// The path with "/" for every backslash separator (a 0x5C trail byte of a
// double-byte character stays), as paths are shown to the player.
std::string GLibSlashPath(const std::string& path);

// Reads one INI value; "" when the file, section or key is missing. Values
// are cut at 1023 bytes (never inside a double-byte character).
std::string GLibReadProfileString(const char* section, const char* key, const char* path);
// Writes one INI value, keeping the rest of the file; the file is replaced
// whole (temporary file, then rename). False when it could not be written.
bool GLibWriteProfileString(const char* section, const char* key, const char* value, const char* path);

class ConfigInfo {
 public:
  // The path is the file's full path when it exists in the working
  // directory, the name itself otherwise; no name leaves the path empty.
  explicit ConfigInfo(const char* fileName = nullptr);
  virtual ~ConfigInfo() = default;

  std::string GetString(const char* name) const;
  // 0 when written (or when the path is empty and nothing is written).
  int32_t SetString(const char* name, const std::string& value);

  const std::string& GetPath() const { return m_path; }
  void SetPath(const std::string& path) { m_path = path; }

 private:
  std::string m_path;
};

class GLibCommandLine {
 public:
  // Parses the process arguments.
  GLibCommandLine();
  explicit GLibCommandLine(const std::vector<std::string>& args);

  // Whether an option of that name exists (ASCII case ignored).
  bool HasOption(const std::string& name) const;
  const std::map<std::string, std::string>& GetOptions() const { return m_options; }

 private:
  void Parse(const std::vector<std::string>& args);
  std::map<std::string, std::string> m_options;
};

class GLibSpecialFolder : public GLibObject {
 public:
  GLibSpecialFolder();
  ~GLibSpecialFolder() override = default;

  void SetNames(const char* company, const char* product);
  // 0 working directory, 1 documents' "My Games", 2 Saved Games, 3 explicit folder.
  void SetMode(int32_t mode, const char* folder);
  int32_t GetMode() const { return m_mode; }
  const std::string& GetExplicitFolder() const { return m_folder; }
  bool IsSavedGamesAvailable() const { return m_systemVersion >= 60; }

  // A folder of the mode that cannot be used gives the bare file name (the
  // working folder), and the player is told once which folder and why.
  std::string GetPath(const char* fileName) const;
  std::string GetScreenshotPath(const char* fileName) const;
  // The same without a word: the logs find their folder with it.
  std::string GetAppDataPath(const char* fileName) const;
  // Whether the application-data folder can be used; when not, the player is
  // told once which folder and why, and whether the logs can be kept.
  bool CheckAppDataFolder() const;
  // The folder of `mode` (and `folder`) could not be taken: tells the player
  // once why, and takes the working folder (by its full path) as the chosen
  // folder for this run, so that every save, the automatic ones too, is made
  // and found there. A working folder that takes no file either is told as
  // such: this run's saves cannot be kept (each then fails, and says so).
  void UseWorkingFolderFor(int32_t mode, const char* folder);
  // The last `ownComponents` components are the game's own: a link there is
  // followed only when it is the user's (platform::MakeOwnFolder).
  static bool CreateFolder(const char* path, int ownComponents = 0, platform::FolderProblem* why = nullptr);

  // Tests set the version the folder choices compare against.
  void SetSystemVersion(int32_t version) { m_systemVersion = version; }

 private:
  // The folder of a mode and how many of its last components the game makes.
  std::string ModeFolder(int32_t mode, const std::string& folder, int* own) const;
  // What a folder holds, as the player is told what is lost with it.
  enum class Holds { kSaves, kLogs };
  // Tells once per folder (a box and the log) why it cannot be used, and
  // whether the working folder takes its place or cannot either.
  void Tell(const std::string& folder, const platform::FolderProblem& why, Holds holds = Holds::kSaves) const;

  std::string m_company;
  std::string m_product;
  int32_t m_mode = 0;
  std::string m_folder;
  int32_t m_systemVersion;
  mutable std::mutex m_toldLock;
  mutable std::set<std::string> m_told;
};
