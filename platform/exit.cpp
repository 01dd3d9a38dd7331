/*
 * Flushes every open C output stream, then ends through std::exit.
 */
#include "platform/exit.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void ExitProcess(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace platform
