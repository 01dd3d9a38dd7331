/*
 * Each draw advances a wrapping 32-bit state and answers bits 16 to 30 of it.
 */
#include "platform/random.h"

namespace platform {
namespace {
uint32_t g_state = 1;
}

void SeedRandom(uint32_t seed) { g_state = seed; }

int32_t Random() {
  // From seed 1 the state becomes 2745024, so the first draw is 41.
  g_state = g_state * 214013u + 2531011u;
  return static_cast<int32_t>((g_state >> 16) & 0x7FFF);
}

}  // namespace platform
