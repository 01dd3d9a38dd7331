// GLibImageEffector::Apply: shadow, edge, source, recolouring, in that order.
#include "engine/surface/glib_image_effector.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/core/glib_helpers.h"
#include "engine/surface/glib_glyph_gradient.h"

namespace {

// Mask pixel (x, y) = the sum of the source alphas in the square from
// (x - 2s, y - 2s) to (x, y), capped at 255 (s = spread, 0 copies the alpha).
std::vector<uint8_t> BuildMask(IGBg* source, int w, int h, int spread, int mw, int mh) {
  // The mask is mw x mh, larger than the source by the edge room on each side, and stays all zero
  // when the source has no pixel bits.
  std::vector<uint8_t> mask(size_t(mw) * size_t(mh), 0);
  const uint32_t* bits = source->GetBitsConst();
  if (bits == nullptr) return mask;
  const int pitch = source->GetPitch();
  auto alpha = [&](int x, int y) -> uint32_t {
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(bits) + ptrdiff_t(y) * pitch)[x] >> 24;
  };
  // Summed-area table: the same sums as adding each square, in constant time per pixel.
  std::vector<uint64_t> sat(size_t(w + 1) * size_t(h + 1), 0);
  // Entry (x + 1, y + 1) is the sum over [0, x] x [0, y]: row y's running sum plus the entry
  // above, with row 0 and column 0 left at zero.
  for (int y = 0; y < h; ++y) {
    uint64_t row = 0;
    for (int x = 0; x < w; ++x) {
      row += alpha(x, y);
      sat[size_t(y + 1) * size_t(w + 1) + size_t(x + 1)] = sat[size_t(y) * size_t(w + 1) + size_t(x + 1)] + row;
    }
  }
  auto S = [&](int x, int y) {  // sum over source [0, x) x [0, y), coordinates clamped
    x = std::clamp(x, 0, w);
    y = std::clamp(y, 0, h);
    return sat[size_t(y) * size_t(w + 1) + size_t(x)];
  };
  for (int y = 0; y < mh; ++y) {
    for (int x = 0; x < mw; ++x) {
      // The square is 2s + 1 pixels each way; since the source sits e pixels inside the mask, it
      // is centred under the mask pixel when e equals s.
      const int x0 = x - 2 * spread, y0 = y - 2 * spread;
      // Inclusion-exclusion over the clamped table, so a square past the source edge counts only
      // its part inside; s = 1 at (0, 0) leaves S(1, 1) = alpha(0, 0).
      const uint64_t sum = S(x + 1, y + 1) - S(x0, y + 1) - S(x + 1, y0) + S(x0, y0);
      mask[size_t(y) * size_t(mw) + size_t(x)] = uint8_t(std::min<uint64_t>(sum, 255));
    }
  }
  return mask;
}

}  // namespace

HRESULT GLibImageEffector::Apply(const GLibImageEffectInfo* effect, IGBg* source, IGBg** out) {
  if (effect == nullptr || source == nullptr || out == nullptr) return E_FAIL;
  const SIZE size = *source->GetSizeV();
  const int w = size.cx, h = size.cy;
  // A negative edge size spreads nothing.
  const int spread = std::max(0, effect->edgeSize);
  // Room for the edge is added for any non-zero edge mode, even one that draws nothing.
  const int e = effect->edgeMode != 0 ? spread : 0;
  const int dx = effect->shadowMode != 0 ? effect->shadowDx : 0;
  const int dy = effect->shadowMode != 0 ? effect->shadowDy : 0;
  // Worked in 64 bits so large sizes and offsets cannot overflow; w = 100, e = 3, dx = -5 gives mw
  // = 106 and ow = 111.
  const int64_t mw64 = int64_t(w) + 2 * int64_t(e), mh64 = int64_t(h) + 2 * int64_t(e);
  const int64_t ow = mw64 + std::llabs(int64_t(dx)), oh = mh64 + std::llabs(int64_t(dy));
  if (ow > INT32_MAX || oh > INT32_MAX || !GLibBg::SizeFits(int(ow), int(oh))) return GLIB_E_NOOUTPUT;

  ref_ptr<IGBg> output;
  if (FAILED(GLibCreateInstance(CLSID_GLibBg, output)) || !output) return GLIB_E_NOOUTPUT;
  if (FAILED(output->Create(int(ow), int(oh), true, false))) return GLIB_E_NOOUTPUT;

  const int mw = int(mw64), mh = int(mh64);
  // Shadow and edge sit (dx, dy) apart: dx = 4 puts the shadow at x 4 and the edge at x 0, dx = -4
  // the reverse.
  const POINT shadowAt{std::max(dx, 0), std::max(dy, 0)};
  const POINT edgeAt{std::max(-dx, 0), std::max(-dy, 0)};
  const POINT sourceAt{edgeAt.x + e, edgeAt.y + e};
  uint32_t* const* lines = output->GetLines();
  const int pitch = output->GetPitch();

  const bool shadow = effect->shadowMode == 1 || effect->shadowMode == 2;
  const bool edge = effect->edgeMode == 1 || effect->edgeMode == 2;
  if (shadow || edge) {
    // One mask serves both; the shadow is filled first so the edge composites over it.
    const std::vector<uint8_t> mask = BuildMask(source, w, h, spread, mw, mh);
    if (shadow) {
      const uint32_t top = GLibEffectColorValue(effect->shadowColor1);
      const uint32_t bottom = effect->shadowMode == 2 ? GLibEffectColorValue(effect->shadowColor2) : top;
      GLibFillGlyphGradient8(lines[shadowAt.y] + shadowAt.x, pitch, mask.data(), mw, mh, top, bottom);
    }
    if (edge) {
      const uint32_t top = GLibEffectColorValue(effect->edgeColor1);
      const uint32_t bottom = effect->edgeMode == 2 ? GLibEffectColorValue(effect->edgeColor2) : top;
      GLibFillGlyphGradient8(lines[edgeAt.y] + edgeAt.x, pitch, mask.data(), mw, mh, top, bottom);
    }
  }

  const int body = effect->bodyMode;
  // The source is drawn under a body colour that is not fully opaque, so it shows through; body
  // modes other than 0, 1 and 2 draw no source.
  const bool drawSource = body == 0 || (body == 1 && effect->bodyColor1.alpha < 255) ||
                          (body == 2 && (effect->bodyColor1.alpha < 255 || effect->bodyColor2.alpha < 255));
  if (drawSource) output->Blt(source, sourceAt.x, sourceAt.y, 255, nullptr, nullptr, nullptr, 0);
  if ((body == 1 || body == 2) && w > 0 && h > 0) {
    const uint32_t top = GLibEffectColorValue(effect->bodyColor1);
    const uint32_t bottom = body == 2 ? GLibEffectColorValue(effect->bodyColor2) : top;
    uint32_t* at = lines[sourceAt.y] + sourceAt.x;
    // With alpha bits, the source alpha is the coverage, so only the picture's own pixels are
    // recoloured; otherwise the whole w x h block is.
    if (source->HasAlpha() && source->GetBitsConst() != nullptr) {
      // The filler reads source rows w * 4 bytes apart, which is the surface pitch.
      GLibFillGlyphGradient32(at, pitch, source->GetBitsConst(), w, h, top, bottom);
    } else {
      GLibFillGlyphGradientSolid(at, pitch, w, h, top, bottom);
    }
  }
  return output.CopyTo(out);
}
