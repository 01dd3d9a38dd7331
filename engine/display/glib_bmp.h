// Uncompressed Windows bitmaps of 16, 24 or 32 bits per pixel.
#pragma once

#include "engine/display/glib_bg_loader.h"

class GLibBMPLoader : public GLibBgCodecBase<IGBgLoader> {
 public:
  // Together the two headers are 14 + 40 = 54 bytes, which CanLoad and Load read in one go before
  // checking any field.
  static constexpr uint32_t kFileHeaderSize = 14;
  static constexpr uint32_t kInfoHeaderSize = 40;

  HRESULT CanLoad(IGStream* stream) override;
  HRESULT GetInfo(IGStream* stream, GLibImageInfo* info) override;
  HRESULT Load(IGStream* stream, IGBg** out, bool dib) override;
};
