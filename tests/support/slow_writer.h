// PETALLAMP_TEST_SLOW_WRITER_MS: the save writer of a test's game waits this
// long before each file (a capture, a save, "gsave.dat", "config.cfg"), as a
// slow or busy disk would. A test that passes with it waits for what the
// writer makes instead of taking the input that asked for it as the file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace test_support {

// The delay asked for (0 when unset), never below `atLeast`.
inline int32_t SlowWriterMs(int32_t atLeast = 0) {
  const char* text = std::getenv("PETALLAMP_TEST_SLOW_WRITER_MS");
  const int32_t ms = text != nullptr ? static_cast<int32_t>(std::atoi(text)) : 0;
  return std::max(ms, atLeast);
}

}  // namespace test_support
