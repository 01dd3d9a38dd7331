/*
 * Drives each picture reader over arbitrary bytes and aborts the process when a reader breaks a
 * rule that must hold for any input. The rules are that CanLoad and GetInfo leave the stream at
 * position 0, that a failed Load leaves its output null, and that a successful Load yields a
 * surface within the size policy. FuzzPictureEnvironment registers the buffer, CDB node and
 * background factories with the interface manager, and it does this once per process.
 * FuzzPictureReader maps a reader value to a loader run, and FuzzEveryPictureReader sends the same
 * bytes through every reader in enum order.
 */
#include "engine/display/tests/fuzz/picture_fuzz_targets.h"

#include <cstdlib>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_bmp.h"
#include "engine/display/glib_jgx.h"
#include "engine/display/glib_jpeg.h"
#include "engine/display/glib_pgx.h"
#include "engine/display/glib_png.h"
#include "engine/storage/glib_cdb_node.h"
#include "engine/storage/glib_stream.h"
#include "engine/surface/glib_alpha_map.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_picture_limits.h"

namespace {

// Aborts instead of returning, so libFuzzer and the replay test both see a crash at the exact
// failing check.
void Check(bool ok) {
  if (!ok) std::abort();
}

// Loaded pictures keep to the size policy.
void CheckSize(int w, int h) {
  const GLibPictureLimits& limits = GLibGetPictureLimits();
  // Both sides must be at least 1 and at most maxSide, so a zero or negative side from a header
  // never reaches a loaded surface.
  Check(w >= 1 && h >= 1 && w <= limits.maxSide && h <= limits.maxSide);
  // Widened to 64 bits before multiplying, so two sides near maxSide cannot wrap. At 4 bytes per
  // pixel, a 1000 x 1000 picture needs 4000000 bytes, which must not exceed maxPixelBytes.
  Check(uint64_t(w) * uint64_t(h) * 4u <= limits.maxPixelBytes);
}

template <class Loader>
void RunLoader(const uint8_t* data, size_t size) {
  // Wraps the caller's bytes in a memory stream; the ref_ptr keeps it alive while each loader call
  // takes it through Get().
  ref_ptr<GLibMemStream> s(new GLibMemStream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size)));
  ref_ptr<Loader> loader(new Loader());
  // The result is ignored because arbitrary bytes may rightly be refused; only the rewind to 0 is
  // checked.
  loader->CanLoad(s.Get());
  Check(s->GetPosition() == 0);
  GLibImageInfo info;
  // The contents of info are not checked: GetInfo runs for its effect on the stream position and
  // to exercise header parsing.
  loader->GetInfo(s.Get(), &info);
  Check(s->GetPosition() == 0);
  IGBg* out = nullptr;
  const HRESULT hr = loader->Load(s.Get(), &out, false);
  // Failure contract: a failed Load must not hand back a surface.
  if (FAILED(hr)) {
    Check(out == nullptr);
    return;
  }
  Check(out != nullptr);
  int w = 0;
  int h = 0;
  // Checks the surface's own size, not what GetInfo reported.
  out->GetSize(&w, &h);
  CheckSize(w, h);
  // Load handed over a reference, and it is dropped here so that a successful input does not keep
  // its surface.
  out->Release();
}

void RunAlphaMap(const uint8_t* data, size_t size) {
  ref_ptr<GLibMemStream> s(new GLibMemStream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size)));
  ref_ptr<GLibAlphaMap> map(new GLibAlphaMap());
  map->CanLoad(s.Get());
  Check(s->GetPosition() == 0);
  // The alpha map has no output pointer, so success means Load succeeded and bits exist; only then
  // are its sizes held to the policy.
  if (SUCCEEDED(map->Load(s.Get())) && map->GetBits() != nullptr) CheckSize(map->GetSizeV()->cx, map->GetSizeV()->cy);
}

}  // namespace

void FuzzPictureEnvironment() {
  // The lambda runs once per process as a function-local static initialiser, which C++ makes
  // thread-safe; later calls only read the flag.
  static const bool ready = [] {
    // Hostile inputs are the point here: their log lines would only slow the run.
    GLibSetBadDataLogging(false);
    // Creates the manager only when none exists, so a host test that already made one keeps it.
    if (GLibGetInterfaceMng() == nullptr) GLibCreateInterfaceMng();
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
    mng->RegisterFactory(CLSID_GLibCDBNode, new GLibFactory<GLibCDBNode>());
    mng->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
    return true;
  }();
  (void)ready;
}

// Values outside the enum fall to default and do nothing, so any int may be passed.
void FuzzPictureReader(int reader, const uint8_t* data, size_t size) {
  switch (reader) {
    case kFuzzPgx:
      RunLoader<GLibPGXLoader>(data, size);
      break;
    case kFuzzJgx:
      RunLoader<GLibJGXLoader>(data, size);
      break;
    case kFuzzJpeg:
      RunLoader<GLibJPEGLoader>(data, size);
      break;
    case kFuzzPng:
      RunLoader<GLibPNGLoader>(data, size);
      break;
    case kFuzzBmp:
      RunLoader<GLibBMPLoader>(data, size);
      break;
    case kFuzzAmap:
      RunAlphaMap(data, size);
      break;
    default:
      break;
  }
}

void FuzzEveryPictureReader(const uint8_t* data, size_t size) {
  // kFuzzPictureReaderCount is the last enumerator and bounds the loop, so a reader added before
  // it is covered automatically.
  for (int r = 0; r < kFuzzPictureReaderCount; ++r) FuzzPictureReader(r, data, size);
}
