// The consumers of a picture's layout info (pattern cells, layer rectangles,
// nine-slice, zoom and shrink, parts and pattern sprites) over untrusted
// trees; shared by the libFuzzer program and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>

class IGBg;

// Registers the factories the sprites need, once per process.
void FuzzLayoutEnvironment();
// Runs every consumer over the picture's layout info.
void FuzzLayoutOf(IGBg* picture);
// Byte 0 and byte 1 give the picture's width and height (1 to 256); the rest
// is the binary image of its "info" tree.
void FuzzLayout(const uint8_t* data, size_t size);
// A PGX file: when it loads, its layout info is run as above.
void FuzzLayoutPicture(const uint8_t* data, size_t size);
