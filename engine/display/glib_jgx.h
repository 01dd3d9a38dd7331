// JGX: a JPEG whose APP3 segments carry the PGX of the full picture while
// its image is a half-size preview.
#pragma once

#include "engine/display/glib_jpeg.h"

class GLibJGXLoader : public GLibJPEGLoader {
 public:
  HRESULT CanLoad(IGStream* stream) override { return CanLoadPayload(stream); }
  HRESULT GetInfo(IGStream* stream, GLibImageInfo* info) override;
  HRESULT Load(IGStream* stream, IGBg** out, bool dib) override { return LoadPayload(stream, out, dib); }

  // The PGX loader run over the APP3 payload; the stream position is kept.
  static HRESULT CanLoadPayload(IGStream* stream);
  static HRESULT LoadPayload(IGStream* stream, IGBg** out, bool dib);
};

class GLibJGXSaver : public GLibJPEGSaver {
 public:
  static constexpr uint32_t kPieceSize = 65533;
  // 1 on success; E_FAIL when the option has no tag or the preview would be empty.
  HRESULT Save(IGStream* out, IGBg* picture) override;
};
