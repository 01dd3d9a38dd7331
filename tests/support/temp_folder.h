// A folder of the test's own: made empty and unique inside the process's
// test home (tests/support/test_home.cpp), removed with its files, read-only
// ones too, when it goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"

namespace test_support {

// The home folder this test process was given.
std::string TestHome();

class TempFolder {
 public:
  explicit TempFolder(const std::string& name = "tmp") {
    std::error_code ec;
    std::filesystem::create_directories(TestHome(), ec);
    std::string tmpl = TestHome() + "/" + name + "_XXXXXX";
    if (mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~TempFolder() {
    if (path.empty()) return;
    platform::FlushFileWrites();  // saves still being written
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string File(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// A TempFolder that is the working folder while it lives, with the user's
// folders (XDG config, data and runtime, where the instance lock goes) at
// <folder>/xdg and <folder>. The working folder and the variables come back
// as they were when it goes.
class WorkingFolder : public TempFolder {
 public:
  explicit WorkingFolder(const std::string& name) : TempFolder(name) {
    if (path.empty()) return;
    std::error_code ec;
    m_old = std::filesystem::current_path(ec);
    std::filesystem::current_path(path, ec);
    Set("XDG_CONFIG_HOME", path + "/xdg");
    Set("XDG_DATA_HOME", path + "/xdg");
    Set("XDG_RUNTIME_DIR", path);
  }
  ~WorkingFolder() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
    std::error_code ec;
    if (!m_old.empty()) std::filesystem::current_path(m_old, ec);
  }

 private:
  void Set(const char* name, const std::string& value) {
    const char* was = getenv(name);
    m_saved.emplace_back(name, was != nullptr ? std::optional<std::string>(was) : std::nullopt);
    setenv(name, value.c_str(), 1);
  }
  std::filesystem::path m_old;
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace test_support
