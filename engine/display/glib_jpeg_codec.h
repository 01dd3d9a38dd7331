// The JPEG library plumbing shared by the JPEG and JGX savers.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "engine/display/glib_jpeg.h"

class IGBg;
class IGStream;

// The library's error manager with the recovery point its exit jumps to.
struct GLibJpegErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
  int warnings;  // corrupt-data warnings seen while decoding
  bool quiet;    // no log lines: a load on the calling thread reports instead
};

struct GLibJpegMarker {
  int code;
  std::vector<uint8_t> payload;
};

// Writes the picture rows as a JPEG of width x height with the markers after
// the start of the file; false when the library refused (the output may hold
// a partial file then). rowBuffer holds at least width x 3 bytes.
bool GLibJpegEncode(IGStream* out, IGBg* rows, int width, int height, const GLibJpegSettings& settings,
                    const std::vector<GLibJpegMarker>& markers, uint8_t* rowBuffer);
