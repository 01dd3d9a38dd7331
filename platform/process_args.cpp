/*
 * Copies the arguments after the program name into a function-local vector, which each call
 * replaces.
 */
#include "platform/process_args.h"

namespace platform {
namespace {
std::vector<std::string>& Args() {
  static std::vector<std::string> args;
  return args;
}
}  // namespace

void SetProcessArguments(int argc, const char* const* argv) {
  Args().clear();
  for (int i = 1; i < argc; ++i) {
    // Null entries are skipped.
    if (argv[i] != nullptr) Args().emplace_back(argv[i]);
  }
}

const std::vector<std::string>& GetProcessArguments() { return Args(); }

}  // namespace platform
