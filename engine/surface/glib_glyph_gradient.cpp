// Gradient span fillers shared by the image effector and glyph decoration.
#include "engine/surface/glib_glyph_gradient.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

inline uint32_t P1(uint32_t x) { return x > 0 ? x + 1 : 0; }

// Row colours kept with 7 fraction bits; each channel steps by
// (bottom - top) * 128 / height, truncated toward zero.
class Gradient {
 public:
  Gradient(uint32_t top, uint32_t bottom, int height) {
    for (int c = 0; c < 4; ++c) {
      const int t = int((top >> (8 * c)) & 0xFF), b = int((bottom >> (8 * c)) & 0xFF);
      m_value[c] = t * 128;
      m_step[c] = height > 0 ? (b - t) * 128 / height : 0;
    }
  }
  uint32_t Colour() const {
    uint32_t v = 0;
    for (int c = 0; c < 4; ++c) v |= uint32_t(m_value[c] >> 7) << (8 * c);
    return v;
  }
  void Next() {
    for (int c = 0; c < 4; ++c) m_value[c] += m_step[c];
  }

 private:
  int m_value[4];
  int m_step[4];
};

// 65536 / a for every result alpha a the composite can give (a table, not a
// division per pixel).
struct Reciprocals {
  uint32_t of[512];
  Reciprocals() {
    of[0] = 0;
    for (uint32_t a = 1; a < 512; ++a) of[a] = 65536u / a;
  }
};
const Reciprocals kReciprocals;

// Composites colour (C, Ca) at coverage k over d.
inline void Composite(uint32_t& d, uint32_t colour, uint32_t k) {
  const uint32_t ca = colour >> 24, da = d >> 24;
  const uint32_t sa = (P1(ca) * k) >> 8;
  const uint32_t t = (P1(sa) * da) >> 8;
  const int raSigned = int(da + sa) - int(t);
  if (raSigned <= 0) return;
  const uint32_t ra = uint32_t(raSigned);
  const uint32_t inv = ra < 512 ? kReciprocals.of[ra] : 65536u / ra;
  uint32_t out = ra << 24;
  for (int c = 0; c < 3; ++c) {
    const uint32_t C = (colour >> (8 * c)) & 0xFF, D = (d >> (8 * c)) & 0xFF;
    const uint32_t n = ((C * P1(sa)) >> 8) + ((D * P1(da)) >> 8) - ((D * P1(t)) >> 8);
    const uint32_t v = (n * inv) >> 8;
    out |= (v > 255 ? 255 : v) << (8 * c);
  }
  d = out;
}

// Over a transparent destination (alpha 0) the result depends on the colour
// and the coverage alone: kept per coverage value while the colour stays.
class OverClear {
 public:
  void SetColour(uint32_t colour) {
    if (colour == m_colour && m_valid) return;
    m_colour = colour;
    m_valid = true;
    std::fill(std::begin(m_out), std::end(m_out), 0u);  // 0: not worked out yet
  }
  // d has alpha 0.
  void Apply(uint32_t& d, uint32_t k) {
    uint32_t& out = m_out[k];
    if (out == 0) {
      // The colour bytes of d do not count at alpha 0; a result keeps an
      // alpha above 0, and 1 marks the case that leaves d as it is.
      uint32_t v = 0;
      Composite(v, m_colour, k);
      out = v == 0 ? 1u : v;
    }
    if (out != 1u) d = out;
  }

 private:
  uint32_t m_colour = 0;
  bool m_valid = false;
  uint32_t m_out[256];
};

inline uint32_t* RowAt(uint32_t* dst, int pitch, int y) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + ptrdiff_t(y) * pitch);
}

}  // namespace

void GLibFillGlyphGradient8(uint32_t* dst, int pitch, const uint8_t* coverage, int width, int height, uint32_t top,
                            uint32_t bottom) {
  Gradient g(top, bottom, height);
  OverClear clear;
  for (int y = 0; y < height; ++y, g.Next()) {
    const uint32_t colour = g.Colour();
    clear.SetColour(colour);
    uint32_t* row = RowAt(dst, pitch, y);
    const uint8_t* cov = coverage + size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x) {
      if (cov[x] == 0) continue;
      if ((row[x] >> 24) == 0) {
        clear.Apply(row[x], cov[x]);
      } else {
        Composite(row[x], colour, cov[x]);
      }
    }
  }
}

void GLibFillGlyphGradient32(uint32_t* dst, int pitch, const uint32_t* source, int width, int height, uint32_t top,
                             uint32_t bottom) {
  Gradient g(top, bottom, height);
  OverClear clear;
  for (int y = 0; y < height; ++y, g.Next()) {
    const uint32_t colour = g.Colour();
    if ((colour >> 24) == 0) continue;
    clear.SetColour(colour);
    uint32_t* row = RowAt(dst, pitch, y);
    const uint32_t* src = source + size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x) {
      const uint32_t k = src[x] >> 24;
      if (k == 0) continue;
      if ((row[x] >> 24) == 0) {
        clear.Apply(row[x], k);
      } else {
        Composite(row[x], colour, k);
      }
    }
  }
}

void GLibFillGlyphGradientSolid(uint32_t* dst, int pitch, int width, int height, uint32_t top, uint32_t bottom) {
  Gradient g(top, bottom, height);
  for (int y = 0; y < height; ++y, g.Next()) {
    const uint32_t colour = g.Colour();
    uint32_t* row = RowAt(dst, pitch, y);
    for (int x = 0; x < width; ++x) Composite(row[x], colour, 255);
  }
}
