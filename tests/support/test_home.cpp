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

// The address sanitizer's guess at the size of a thread's dynamic TLS block
// (a library loaded later, the GL driver's) reads the 16 bytes before the
// block as a header of an older C library; where the block lands 16 bytes
// into a page, those are the allocator's own chunk header, and the leak check
// at exit scans a range made of them and dies in its tracer. The blocks come
// from the loader, whose allocations the leak check holds reachable anyway.
// GCC names the sanitizer by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define PETALLAMP_HOME_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PETALLAMP_HOME_ASAN 1
#endif
#endif
#ifdef PETALLAMP_HOME_ASAN
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

std::string test_support::TestHome() {
  return home.dir.empty() ? std::filesystem::temp_directory_path().string() : home.dir;
}
