// PNG pictures through libpng, read over our streams. Private ancillary
// chunks become named blobs on the surface.
#pragma once

#include "engine/display/glib_bg_loader.h"

class GLibPNGLoader : public GLibBgCodecBase<IGBgLoader> {
 public:
  HRESULT CanLoad(IGStream* stream) override;
  HRESULT GetInfo(IGStream* stream, GLibImageInfo* info) override;
  // Reads the option tag "png" with "alpha" = "enable" / "disable".
  HRESULT Load(IGStream* stream, IGBg** out, bool dib) override;
};
