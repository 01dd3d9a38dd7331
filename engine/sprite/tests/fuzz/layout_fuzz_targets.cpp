/*
 * Runs the readers of a picture's layout info over fuzzed input and aborts whenever a result
 * breaks an invariant. FuzzLayout builds a picture from the first two bytes and attaches the
 * remaining bytes as its "info" blob, while FuzzLayoutPicture loads a PGX file instead. Both hand
 * the picture to FuzzLayoutOf, which reads pattern cells and layer rectangles, blits them onto a
 * small canvas, makes zoomed, nine-slice and shrunk copies, and drives three pattern sprites
 * through several part strings. FuzzLayoutEnvironment must run first to register the factories.
 */
#include "engine/sprite/tests/fuzz/layout_fuzz_targets.h"

#include <algorithm>
#include <cstdlib>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_bg_info.h"
#include "engine/display/glib_pgx.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_sprite_parts.h"
#include "engine/storage/glib_cdb_node.h"
#include "engine/storage/glib_stream.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_picture_limits.h"

namespace {

// Aborts rather than returning, so that libFuzzer records any failed invariant as a crash.
void Check(bool ok) {
  if (!ok) std::abort();
}

// Wraps a pointer that an out-parameter call handed back with a reference for the caller, then
// drops that reference so the wrapper's own reference is the one left.
ref_ptr<IGBg> Owned(IGBg* raw) {
  ref_ptr<IGBg> p(raw);
  if (raw != nullptr) raw->Release();
  return p;
}

}  // namespace

void FuzzLayoutEnvironment() {
  // The static initialiser makes the set-up run once per process, although the layout entry point
  // calls this for every input; an interface manager that already exists is reused.
  static const bool ready = [] {
    GLibSetBadDataLogging(false);
    if (GLibGetInterfaceMng() == nullptr) GLibCreateInterfaceMng();
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
    mng->RegisterFactory(CLSID_GLibCDBNode, new GLibFactory<GLibCDBNode>());
    mng->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
    mng->RegisterFactory(CLSID_GLibSpriteBg, new GLibFactory<GLibSpriteBg>());
    return true;
  }();
  (void)ready;
}

void FuzzLayoutOf(IGBg* picture) {
  const SIZE size = *picture->GetSizeV();
  ref_ptr<IGBg> canvas(new GLibBg());
  // The canvas stays 64 x 64 whatever the picture's size, so the blits below at offsets such as
  // (2, 2) and (-3, 5) also run through clipping.
  canvas->Create(64, 64, true, false);

  GLibBgInfo info(picture);
  const int num = info.GetPatternNum();
  // The count never exceeds what the picture can hold side by side.
  Check(num >= 1 && num <= std::max(1, int(size.cx)));
  for (int i = 0; i < num; ++i) {
    RECT r{};
    info.GetPatternRect(i, &r);
    canvas->Blt(picture, 2, 2, 255, &r, nullptr, nullptr, GLIB_BLT_ALPHA);
  }
  for (const char* layer : {"%parts", "%zoom"}) {
    // Caps the layer count at 64, so a tree that claims billions of layers cannot stall a run.
    const int count = std::min(info.GetLayerCount(layer), 64);
    for (int i = 0; i < count; ++i) {
      RECT r{};
      if (SUCCEEDED(info.GetLayerRect(layer, i, &r))) {
        // Any rectangle the reader reports as found must lie inside the picture, whatever numbers
        // the tree holds.
        Check(r.left >= 0 && r.top >= 0 && r.right <= size.cx && r.bottom <= size.cy);
        canvas->Blt(picture, -3, 5, 200, &r, nullptr, nullptr, GLIB_BLT_ALPHA);
      }
      // Called only so that the option string is read; its result is not checked.
      info.GetLayerOption(layer, i);
    }
  }

  RECT cell{};
  // Index num - 1 is at least 0, because num >= 1 was checked above.
  info.GetPatternRect(num - 1, &cell);
  // Zooms the whole picture (null area) and then the last cell; each success must give exactly the
  // 90 x 37 asked for.
  for (const RECT* area : {static_cast<const RECT*>(nullptr), static_cast<const RECT*>(&cell)}) {
    IGBg* raw = nullptr;
    if (SUCCEEDED(GLibMakeZoomBg(picture, area, 90, 37, &raw))) {
      ref_ptr<IGBg> zoomed = Owned(raw);
      Check(zoomed->GetSizeV()->cx == 90 && zoomed->GetSizeV()->cy == 37);
    }
  }
  RECT zoom{};
  if (SUCCEEDED(info.GetLayerRect("%zoom", 0, &zoom))) {
    IGBg* raw = nullptr;
    // The first %zoom rectangle supplies the four margins for a 77 x 41 nine-slice of the last
    // cell; the result is only released.
    if (SUCCEEDED(GLibMakeNineSliceBg(picture, &cell, 77, 41, zoom.left, zoom.top, zoom.right, zoom.bottom, false,
                                      false, &raw))) {
      Owned(raw);
    }
  }
  const SIZE small{7, 5};
  IGBg* raw = nullptr;
  // Shrinks to 7 x 5; only that the call returns is tested.
  if (SUCCEEDED(GLibShrinkBg(picture, &small, &raw))) Owned(raw);

  const int states[6] = {0, 1, 2, -1, 3, -1};
  ref_ptr<GLibSpritePattern> plain(new GLibSpritePattern(picture, 0, states));
  // The plain pattern sprite must find exactly as many cells as the layout info reported.
  Check(plain->GetPatternRects().size() == size_t(num));
  ref_ptr<GLibSpritePatternEx> framed(new GLibSpritePatternEx(picture, 0, states, false));
  ref_ptr<GLibSpritePatternEx> direct(new GLibSpritePatternEx(picture, 1, states, true));
  // Each part string goes to all three sprites in turn; framed is resized to 96 x 33 before each
  // of its updates.
  for (const char* parts : {"off", "on|focus", "disable|on", "off|focus"}) {
    plain->SetParts(parts);
    plain->Update();
    framed->SetParts(parts);
    framed->SetSize(96, 33);
    framed->Update();
    direct->SetParts(parts);
    direct->Update();
  }
  // Blits every cell rectangle that framed kept after its last update, so its rectangles reach the
  // blitter.
  for (const RECT& r : framed->GetPatternRects()) canvas->Blt(picture, 0, 0, 255, &r, nullptr, nullptr, GLIB_BLT_ALPHA);
}

void FuzzLayout(const uint8_t* data, size_t size) {
  // Both size bytes are needed; shorter inputs are skipped.
  if (size < 2) return;
  ref_ptr<IGBg> picture(new GLibBg());
  // Width and height are byte + 1, so 1 to 256, and the low bit of byte 0 picks alpha: bytes 119
  // and 23 give a 120 x 24 picture with alpha.
  picture->Create(data[0] + 1, data[1] + 1, (data[0] & 1) != 0, false);
  for (int y = 0; y <= data[1]; ++y)
    for (int x = 0; x <= data[0]; ++x) picture->GetLines()[y][x] = 0x80000000u | uint32_t(y) << 8 | uint32_t(x);
  ref_ptr<IGBuffer> blob(new GLibBuffer());
  // The blob gets every byte after the first two, possibly none; the copy below runs only when
  // there is a payload.
  blob->Alloc(static_cast<uint32_t>(size - 2));
  if (size > 2) std::copy(data + 2, data + size, blob->GetData());
  picture->SetData("info", blob.Get());
  FuzzLayoutOf(picture.Get());
}

void FuzzLayoutPicture(const uint8_t* data, size_t size) {
  ref_ptr<GLibMemStream> s(new GLibMemStream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size)));
  ref_ptr<GLibPGXLoader> loader(new GLibPGXLoader());
  IGBg* raw = nullptr;
  // A load that fails, or that gives no picture, ends the run without checks.
  if (FAILED(loader->Load(s.Get(), &raw, false)) || raw == nullptr) return;
  ref_ptr<IGBg> picture = Owned(raw);
  FuzzLayoutOf(picture.Get());
}
