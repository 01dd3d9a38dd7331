// The font-file reader's checks, shared by the libFuzzer program and the
// ordinary robustness test.
#pragma once

#include <cstddef>
#include <cstdint>

// Loads the bytes as a font file. A load that succeeds must give, for every
// code, either a failure or a glyph of exactly advance x height bytes; a
// load that fails must leave the font reset. Needs an interface manager with
// the buffer, surface and font classes.
void FuzzFontFile(const uint8_t* data, size_t size);
