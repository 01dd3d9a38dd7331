// libFuzzer entry point; built only with clang. "config.cfg" as the user or a
// damaged disk may leave it: reading never fails, and a value written is the
// value read back.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/core/glib_config.h"
#include "engine/storage/tests/fuzz/fuzz_env.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// One file per fuzzing process, rewritten for every input.
const std::string& ConfigPath() {
  static const std::string path = [] {
    std::string name = (std::filesystem::temp_directory_path() / "petallamp-fuzz-config-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd >= 0) close(fd);
    return name;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEnsureEnvironment();
  const std::string& path = ConfigPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  for (const char* name : {"display/mode", "sound/bgm", "config/v2.0", "x/"}) {
    const char* slash = std::strchr(name, '/');
    const std::string section(name, slash);
    GLibReadProfileString(section.c_str(), slash + 1, path.c_str());
  }
  if (GLibWriteProfileString("fuzz", "key", "value 1", path.c_str())) {
    Check(GLibReadProfileString("fuzz", "key", path.c_str()) == "value 1");
  }
  return 0;
}
