// One entry per decoder, shared by the libFuzzer programs and by the
// ordinary robustness test. Each checks what must hold for any input.
#pragma once

#include <cstddef>
#include <cstdint>

// Runs every LZSS decoder over the bytes.
void FuzzLzss(const uint8_t* data, size_t size);
// Loads the bytes as a sealed image; a success must survive a save and reload.
void FuzzSealStream(const uint8_t* data, size_t size);
// Loads the bytes as a CDBD image; a success must save and reload to the same length.
void FuzzCdb(const uint8_t* data, size_t size);
