// Gradient span fillers shared by the image effector and glyph decoration.
#include "engine/surface/glib_glyph_gradient.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>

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

// The three colour bytes of a pixel in 16-bit lanes, so that one multiply
// scales all three (a byte times at most 256 fits a lane).
inline uint64_t ColourLanes(uint32_t p) {
  return uint64_t(p & 0xFF) | uint64_t(p >> 8 & 0xFF) << 16 | uint64_t(p >> 16 & 0xFF) << 32;
}
constexpr uint64_t kLaneBytes = 0x000000FF00FF00FFull;

// Composites colour (C, Ca) at coverage k over d.
inline void Composite(uint32_t& d, uint32_t colour, uint32_t k) {
  const uint32_t ca = colour >> 24, da = d >> 24;
  // An opaque colour at full coverage gives the colour itself, whatever
  // lies under it.
  if ((ca & k) == 255) {
    d = colour;
    return;
  }
  const uint32_t sa = (P1(ca) * k) >> 8;
  const uint32_t t = (P1(sa) * da) >> 8;
  const int raSigned = int(da + sa) - int(t);
  if (raSigned <= 0) return;
  const uint32_t ra = uint32_t(raSigned);
  const uint32_t inv = ra < 512 ? kReciprocals.of[ra] : 65536u / ra;
  // Per channel: C * (sa + 1) / 256 + D * (da + 1) / 256 - D * (t + 1) / 256,
  // each quotient floored; t <= da, so no lane goes below zero.
  const uint64_t dl = ColourLanes(d);
  const uint64_t n = ((ColourLanes(colour) * P1(sa)) >> 8 & kLaneBytes) + ((dl * P1(da)) >> 8 & kLaneBytes) -
                     ((dl * P1(t)) >> 8 & kLaneBytes);
  uint32_t out = ra << 24;
  for (int c = 0; c < 3; ++c) {
    const uint32_t v = (uint32_t(n >> (16 * c)) & 0xFFFF) * inv >> 8;
    out |= (v > 255 ? 255 : v) << (8 * c);
  }
  d = out;
}

// What the fillers keep between calls, per thread and made on first use:
// glyph after glyph draws in the same colours over the same few pixels.
struct Kept {
  // Over a transparent destination (alpha 0) the result depends on the
  // colour and the coverage alone: a table per colour, for the last few.
  static constexpr unsigned kTables = 8;
  struct Table {
    uint32_t colour = 0;
    bool used = false;
    uint32_t out[256] = {};  // 0: not worked out yet; 1: leaves d as it is
  };
  Table tables[kTables];
  unsigned next = 0;
  // Over a visible destination: results by destination, coverage and colour.
  static constexpr int kBits = 12;
  struct Entry {
    uint32_t d = 0, colour = 0, out = 0;
    uint16_t k = 0;
    bool used = false;
  };
  Entry entries[1u << kBits];

  static Kept& OfThisThread() {
    thread_local std::unique_ptr<Kept> kept;
    if (!kept) kept = std::make_unique<Kept>();
    return *kept;
  }
};

class OverClear {
 public:
  void SetColour(uint32_t colour) {
    if (m_table != nullptr && m_table->colour == colour) return;
    Kept& kept = Kept::OfThisThread();
    for (Kept::Table& t : kept.tables) {
      if (t.used && t.colour == colour) {
        m_table = &t;
        return;
      }
    }
    m_table = &kept.tables[kept.next++ % Kept::kTables];
    m_table->used = true;
    m_table->colour = colour;
    std::fill(std::begin(m_table->out), std::end(m_table->out), 0u);
  }
  // d has alpha 0.
  void Apply(uint32_t& d, uint32_t k) {
    uint32_t& out = m_table->out[k];
    if (out == 0) {
      // The colour bytes of d do not count at alpha 0; a result keeps an
      // alpha above 0, and 1 marks the case that leaves d as it is.
      uint32_t v = 0;
      Composite(v, m_table->colour, k);
      out = v == 0 ? 1u : v;
    }
    if (out != 1u) d = out;
  }

 private:
  Kept::Table* m_table = nullptr;
};

class Remembered {
 public:
  Remembered() : m_entries(Kept::OfThisThread().entries) {}
  void Apply(uint32_t& d, uint32_t colour, uint32_t k) {
    const uint32_t hash = (d * 0x9E3779B1u) ^ (k * 0x85EBCA77u) ^ (colour * 0xC2B2AE3Du);
    Kept::Entry& e = m_entries[hash >> (32 - Kept::kBits)];
    if (e.used && e.d == d && e.colour == colour && e.k == k) {
      d = e.out;
      return;
    }
    e.d = d;
    e.colour = colour;
    e.k = uint16_t(k);
    e.used = true;
    Composite(d, colour, k);
    e.out = d;
  }

 private:
  Kept::Entry* m_entries;
};

inline uint32_t* RowAt(uint32_t* dst, int pitch, int y) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + ptrdiff_t(y) * pitch);
}

}  // namespace

void GLibFillGlyphGradient8(uint32_t* dst, int pitch, const uint8_t* coverage, int width, int height, uint32_t top,
                            uint32_t bottom) {
  Gradient g(top, bottom, height);
  OverClear clear;
  Remembered remembered;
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
        remembered.Apply(row[x], colour, cov[x]);
      }
    }
  }
}

void GLibFillGlyphGradient32(uint32_t* dst, int pitch, const uint32_t* source, int width, int height, uint32_t top,
                             uint32_t bottom) {
  Gradient g(top, bottom, height);
  OverClear clear;
  Remembered remembered;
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
        remembered.Apply(row[x], colour, k);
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
