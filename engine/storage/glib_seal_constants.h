// Constants of the sealed image. Every stored "gsave.dat", table string pool
// and picture side block depends on them: never change them.
#pragma once

#include <cstdint>

namespace glib_seal {

// Written into the first header word; readers ignore it.
constexpr uint32_t kTag = 0x4C414553u;  // bytes "SEAL"

// The checksum adds (index mod kChecksumModulus) to every byte.
constexpr uint32_t kChecksumModulus = 251;

// Header byte pairs exchanged after building the header and before reading
// it. Each pair joins a byte of the random word (8..11) with a byte of the
// checksum (4..7) or of the plain size (12..15).
struct SwapPair {
  uint8_t a;
  uint8_t b;
};
constexpr SwapPair kSwapPairs[4] = {{8, 5}, {9, 14}, {10, 7}, {11, 12}};

// The body transformation, its own inverse: every bit inverted.
constexpr uint8_t TransformByte(uint8_t b) { return static_cast<uint8_t>(~b); }

}  // namespace glib_seal
