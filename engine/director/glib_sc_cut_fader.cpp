/*
 * Draws the picture below straight onto the destination, copying row by row the area both surfaces
 * share, cut down to the dirty rectangle when one is given.
 */
#include "engine/director/glib_sc_cut_fader.h"

#include <algorithm>
#include <cstring>

#include "engine/surface/glib_bg.h"

void GLibScCutFader::Draw(IGBg* destination, const RECT* dirty, IGBg* below) {
  // With the same surface on both sides, the copy would be onto itself.
  if (destination == nullptr || below == nullptr || destination == below) return;
  int dw = 0, dh = 0, bw = 0, bh = 0;
  destination->GetSize(&dw, &dh);
  below->GetSize(&bw, &bh);
  RECT r{0, 0, std::min(dw, bw), std::min(dh, bh)};
  if (dirty != nullptr) {
    r.left = std::max(r.left, dirty->left);
    r.top = std::max(r.top, dirty->top);
    r.right = std::min(r.right, dirty->right);
    r.bottom = std::min(r.bottom, dirty->bottom);
  }
  // An empty intersection, such as a dirty rectangle outside the surfaces, draws nothing.
  if (r.left >= r.right || r.top >= r.bottom) return;
  uint32_t* const* to = destination->GetLines();
  const uint32_t* const* from = below->GetLinesConst();
  if (to == nullptr || from == nullptr) return;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    std::memcpy(to[y] + r.left, from[y] + r.left, sizeof(uint32_t) * static_cast<size_t>(r.right - r.left));
  }
}
