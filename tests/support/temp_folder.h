// A folder of the test's own: made empty and unique inside the process's
// test home (tests/support/test_home.cpp), removed with its files, read-only
// ones too, when it goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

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
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string File(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

}  // namespace test_support
