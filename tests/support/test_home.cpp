// Every test process gets a home of its own: whatever a test leaves in the
// user folders ("gsave.dat", saves, logs, config) neither reaches the real
// home nor the test running beside it. Tests that need particular folders
// still set their own.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace {

struct TestHome {
  std::string dir;
  TestHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "petallamp_home_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return;
    dir = tmpl;
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  ~TestHome() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
};

TestHome home;

}  // namespace

std::string test_support::TestHome() {
  return home.dir.empty() ? std::filesystem::temp_directory_path().string() : home.dir;
}
