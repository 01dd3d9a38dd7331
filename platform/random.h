// The engine's 15-bit pseudo-random generator: draws 0 to 32,767, seedable.
// Every place of the engine that wants the C runtime's rand uses this one, so
// sequences are the same on every machine.
#pragma once

#include <cstdint>

namespace platform {

constexpr int32_t kRandMax = 0x7FFF;

void SeedRandom(uint32_t seed);
int32_t Random();  // 0 .. kRandMax

}  // namespace platform
