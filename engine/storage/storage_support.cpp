/*
 * Creates an empty buffer through CLSID_GLibBuffer; the result stays empty when creation fails.
 */
#include "engine/storage/storage_support.h"

ref_ptr<IGBuffer> GLibNewBuffer() {
  ref_ptr<IGBuffer> buffer;
  GLibCreateInstance(CLSID_GLibBuffer, buffer);
  return buffer;
}
