#include "platform/environment.h"

#include <stdlib.h>

#include <filesystem>
#include <vector>

namespace platform {

void SetEnvironmentVariable(const char* name, const char* value) {
  if (name == nullptr) return;
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
}

std::string MakeTemporaryFolder(const char* prefix) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return "";
  std::string pattern = (base / (std::string(prefix != nullptr ? prefix : "tmp") + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  return mkdtemp(buffer.data()) != nullptr ? std::string(buffer.data()) : "";
}

}  // namespace platform
