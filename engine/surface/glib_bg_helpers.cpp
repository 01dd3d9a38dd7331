/*
 * Makes surfaces of the registered surface class, running Create when a size is given.
 */
#include "engine/surface/glib_bg_helpers.h"

#include "engine/core/glib_helpers.h"

ref_ptr<IGBg> GLibNewBg() {
  ref_ptr<IGBg> bg;
  GLibCreateInstance(CLSID_GLibBg, bg);
  return bg;
}

ref_ptr<IGBg> GLibCreateBg(int32_t width, int32_t height, bool alpha, bool dib) {
  ref_ptr<IGBg> bg;
  GLibCreateInstance(CLSID_GLibBg, bg);
  // Create's result is ignored.
  if (bg.IsValid()) bg->Create(width, height, alpha, dib);
  return bg;
}
