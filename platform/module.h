// Plug-in modules (shared libraries), loadable only from the configured
// module folder.
#pragma once

#include <string>

namespace platform {

struct ModuleHandle;

// The folder modules may be loaded from (engine path; "./module/" until set).
void SetModuleFolder(const char* enginePath);
std::string GetModuleFolder();

// Loads the library at the engine path, which must lie inside the module
// folder once resolved. Loading a library that is already loaded returns the
// same handle and counts one more load. Null on any failure.
ModuleHandle* ModuleLoad(const char* enginePath);
void* ModuleSymbol(ModuleHandle* module, const char* name);
// Undoes one ModuleLoad.
void ModuleFree(ModuleHandle* module);

}  // namespace platform
