/*
 * Thin wrappers over POSIX calls for the process environment, temporary folders and clock
 * readings. StartMark reads its target file name from the environment once, then appends timing
 * lines through AppendClockMark; with that variable unset, marks cost only a check.
 */
#include "platform/environment.h"

#include <stdlib.h>
#include <time.h>

#include <cstdio>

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
  // mkdtemp replaces the six trailing X characters: the prefix "run" gives a pattern such as
  // "/tmp/runXXXXXX".
  std::string pattern = (base / (std::string(prefix != nullptr ? prefix : "tmp") + "XXXXXX")).string();
  // mkdtemp rewrites its argument in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  return mkdtemp(buffer.data()) != nullptr ? std::string(buffer.data()) : "";
}

std::string GetEnvironmentVariable(const char* name) {
  const char* value = name != nullptr ? getenv(name) : nullptr;
  return value != nullptr ? std::string(value) : std::string();
}

void AppendClockMark(const std::string& nativePath, const char* what) {
  timespec now{}, cpu{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  if (FILE* f = std::fopen(nativePath.c_str(), "a")) {
    // Seconds and nanoseconds fold into one count: 2 s and 5 ns print as 2000000005.
    std::fprintf(f, "%s %lld %lld\n", what, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                 static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec);
    std::fclose(f);
  }
}

void StartMark(const char* what) {
  // Read only on the first call; later changes to the variable are not seen.
  static const std::string file = GetEnvironmentVariable("PETALLAMP_START_MARKS");
  if (!file.empty() && what != nullptr) AppendClockMark(file, what);
}

}  // namespace platform
