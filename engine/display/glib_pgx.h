// PGX: the engine's own lossless picture file (a 32-byte header, an optional
// sealed block of named blobs, then the LZSS-coded surface memory).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/ref_ptr.h"
#include "engine/display/glib_bg_loader.h"

class IGBg;
class IGStream;

constexpr uint32_t kGLibPgxHeaderSize = 32;
constexpr uint32_t kGLibPgxFlagAlpha = 0x00000001u;
constexpr uint32_t kGLibPgxFlagData = 0x10000000u;

// The named-data block (also the payload of a JPEG APP15 segment): a sealed
// block whose plain content is a count and (name, data) pairs.
// Read: clears the surface's blobs first; E_FAIL when no sealed block could
// be read. Blobs whose lengths run past the content end the list.
HRESULT GLibReadNamedDataBlock(IGBg* image, IGStream* stream);
HRESULT GLibWriteNamedDataBlock(IGStream* stream, IGBg* image);

// A PGX picture read but not decoded yet: its surface made, its coded pixels
// in memory. Decode touches nothing else, so it may run on any thread.
struct GLibPgxPending {
  ref_ptr<IGBg> bg;
  std::vector<uint8_t> coded;
  uint8_t* bits = nullptr;  // the surface's pixels
  uint32_t pixelBytes = 0;
  uint32_t start = 0;   // the picture's position in its stream
  bool decode = false;  // false: no coded pixels, the surface is cleared
  // E_FAIL when the coded pixels end before the picture is complete.
  HRESULT Decode();
};

// What a PGX picture's header says, read without decoding anything.
struct GLibPgxPeek {
  int32_t width = 0;
  int32_t height = 0;
  uint64_t pixelBytes = 0;  // of its surface
  uint64_t codedBytes = 0;  // of its coded pixels, as Prepare holds them
};

class GLibPGXLoader : public GLibBgCodecBase<IGBgLoader> {
 public:
  // The picture at the stream's position as Prepare would take it, from its
  // header alone; the position is kept. False, quietly, when it is no PGX
  // picture or one Prepare would refuse (the load then reports it).
  static bool Peek(IGStream* stream, GLibPgxPeek* peek);
  // Everything of Load but the decoding of the pixels; the stream is left
  // after the picture.
  static HRESULT Prepare(IGStream* stream, bool dib, GLibPgxPending* pending);

  HRESULT CanLoad(IGStream* stream) override;
  HRESULT GetInfo(IGStream* stream, GLibImageInfo* info) override;
  HRESULT Load(IGStream* stream, IGBg** out, bool dib) override;

  HRESULT ReadDataBlock(IGBg* image, IGStream* stream) { return GLibReadNamedDataBlock(image, stream); }

 private:
  // Reads the header at the position and restores it; false when short or
  // the magic differs.
  static bool ReadHeader(IGStream* stream, uint8_t* header);
};

class GLibPGXSaver : public GLibBgSaverBase {
 public:
  HRESULT Save(IGStream* out, IGBg* picture) override;
  const char* GetDefaultOption() override { return ""; }

  HRESULT WriteDataBlock(IGStream* stream, IGBg* image) { return GLibWriteNamedDataBlock(stream, image); }
};
