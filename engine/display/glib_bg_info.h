// Layout information of a picture (its pattern cells and named layer
// rectangles, read from the surface's "info" tree) and the surfaces derived
// from a picture: nine-slice resizes and the box-filter shrink.
//
// Layout tree (every value optional):
//   "PgxInfo/width", "PgxInfo/height", "PgxInfo/num"   cells side by side
//   "LayerInfo/<layer>/<index>/rect"                    long array l, t, r, b
//   "LayerInfo/<layer>/<index>/option"                  free text
#pragma once

#include "engine/core/glib_cdb.h"
#include "engine/core/ref_ptr.h"
#include "engine/surface/glib_bg.h"
#include "platform/types.h"

class GLibBgInfo {
 public:
  // Holds the surface's tree (not the surface); a surface without
  // information reads as one cell covering it, with no layers.
  explicit GLibBgInfo(IGBg* surface);
  virtual ~GLibBgInfo();
  GLibBgInfo(const GLibBgInfo&) = delete;
  GLibBgInfo& operator=(const GLibBgInfo&) = delete;

  // At least 1.
  int GetPatternNum();
  // Cell n (lowered to the last cell); the whole surface without cells. 0.
  HRESULT GetPatternRect(int n, RECT* out);
  // Entries "0", "1", ... of the layer up to the first gap.
  int GetLayerCount(const char* layer);
  // 0, or E_FAIL (out untouched) when the entry or its long-array "rect" is
  // missing or a corner lies outside the picture.
  HRESULT GetLayerRect(const char* layer, int index, RECT* out);
  // The entry's "option" text ("" when it has none); null without the entry.
  const char* GetLayerOption(const char* layer, int index);

  IGCDBNode* GetInfo() const { return info.Get(); }

 private:
  int32_t CellCount();

  ref_ptr<IGCDBNode> info;
  RECT rect{0, 0, 0, 0};
};

// GLibBgInfo::GetLayerRect straight from the surface's tree.
HRESULT GLibGetBgLayerRect(IGBg* surface, const char* layer, int index, RECT* out);

// A width x height surface (alpha as the source's) from the source area
// (null: the whole source): corners kept unscaled, edges and centre
// stretched or tiled. Pieces of zero or negative size are not drawn.
// 0 with a new surface in *out (one reference), or E_FAIL with out untouched.
HRESULT GLibMakeNineSliceBg(IGBg* source, const RECT* srcRect, int width, int height, int left, int top, int right,
                            int bottom, bool stretchEdges, bool stretchCentre, IGBg** out);

// Nine-slice resize driven by the picture's "%zoom" layer (index 0): its
// rectangle is the centre of one cell, its option "edges;centre" says which
// parts tile ("false") rather than stretch. Without a zoom rectangle the
// area is stretched whole. E_FAIL (out untouched) for a picture without
// information.
HRESULT GLibMakeZoomBg(IGBg* source, const RECT* srcRect, int width, int height, IGBg** out);

// Box-filter resize to size (along an axis that grows, the nearest source
// pixel). 0 with a new surface in *out, or E_FAIL (out untouched) when the
// source has no pixels or the size cannot be created.
HRESULT GLibShrinkBg(IGBg* source, const SIZE* size, IGBg** out);

// GLibMakeZoomBg into a pointer: the surface, or an empty pointer on failure.
ref_ptr<IGBg> GLibMakeZoomBgPtr(IGBg* source, const RECT* srcRect, int width, int height);
