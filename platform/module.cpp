/*
 * Loads plug-in shared libraries only from inside the configured module folder. ModuleLoad
 * converts both the folder and the requested engine path to native form and resolves each with
 * std::filesystem::canonical. It then requires the file to lie strictly below the folder and to be
 * a regular file before opening it with dlopen. ModuleSymbol and ModuleFree pass straight on to
 * dlsym and dlclose, and the folder string is shared under a mutex, so it may change between
 * loads.
 */
#include "platform/module.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/file.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

struct ModuleState {
  std::mutex lock;
  std::string folder = "./module/";
};

ModuleState& State() {
  static ModuleState* state = new ModuleState();
  return *state;
}

// Resolved absolute form of a native path (symbolic links followed), or empty.
fs::path Resolve(const std::string& native) {
  std::error_code ec;
  fs::path p = fs::canonical(fs::path(native), ec);
  if (ec) return {};
  return p;
}

// Compares path components pairwise: every non-empty component of the folder must match the
// file's, and the file must still have at least one component left, so the folder itself is
// rejected. For example /m/a.so inside /m/ passes, while /m and /mx/a.so fail.
bool IsInside(const fs::path& file, const fs::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (d->empty()) continue;  // trailing separator
    if (f == file.end() || *f != *d) return false;
  }
  return f != file.end();
}

}  // namespace

void SetModuleFolder(const char* enginePath) {
  ModuleState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.folder = enginePath != nullptr ? enginePath : "";
}

std::string GetModuleFolder() {
  ModuleState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.folder;
}

ModuleHandle* ModuleLoad(const char* enginePath) {
  if (enginePath == nullptr || *enginePath == '\0') return nullptr;
  const fs::path folder = Resolve(ToNativePath(GetModuleFolder().c_str()));
  if (folder.empty()) return nullptr;
  const fs::path file = Resolve(ToNativePath(enginePath));
  if (file.empty() || !IsInside(file, folder)) return nullptr;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return nullptr;
  // An absolute path, so the loader searches nowhere else.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  return static_cast<ModuleHandle*>(handle);
}

void* ModuleSymbol(ModuleHandle* module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(static_cast<void*>(module), name);
}

void ModuleFree(ModuleHandle* module) {
  if (module != nullptr) dlclose(static_cast<void*>(module));
}

}  // namespace platform
