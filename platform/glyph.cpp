/*
 * Maps CP932 codes and text to Unicode through a 65536-entry table built once with iconv, and
 * chooses the glyph driver fonts are made with. Cp932TextToUtf8 walks a NUL-terminated string and
 * pairs each lead byte with its trail. It looks each code up in the table, writes it as UTF-8 and
 * drops codes that map to 0. GetGlyphDriver prefers a driver given to SetGlyphDriver. Otherwise it
 * picks, once, FreeType when FreeType can make a probe face, else the box driver.
 */
#include "platform/glyph.h"

#include <iconv.h>

#include <array>
#include <cstring>
#include <memory>

#include "platform/glyph_text.h"

namespace platform {

namespace {

constexpr bool IsLead(unsigned c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
constexpr bool IsTrail(unsigned c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// Every double-byte code of the code page, converted once.
const std::array<uint32_t, 65536>& CodeTable() {
  // The table is built on first use and indexed by the code itself: single bytes below 0x100, and
  // double-byte codes as lead << 8 | trail, so 0x8140 has its own slot.
  static const std::unique_ptr<std::array<uint32_t, 65536>> table = [] {
    auto t = std::make_unique<std::array<uint32_t, 65536>>();
    t->fill(0);
    for (uint32_t c = 1; c < 0x80; ++c) (*t)[c] = c;
    // Half-width katakana are computed, not converted: 0xA1 gives U+FF61 and 0xDF gives U+FF9F.
    for (uint32_t c = 0xA1; c <= 0xDF; ++c) (*t)[c] = 0xFF61 + (c - 0xA1);
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    // Without a CP932 converter, only the ASCII and katakana entries are filled.
    if (cd == reinterpret_cast<iconv_t>(-1)) return t;
    for (uint32_t lead = 0x81; lead <= 0xFC; ++lead) {
      if (!IsLead(lead)) continue;
      for (uint32_t trail = 0x40; trail <= 0xFC; ++trail) {
        if (!IsTrail(trail)) continue;
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        unsigned char out[8] = {};
        char* ip = in;
        char* op = reinterpret_cast<char*>(out);
        size_t inLeft = 2, outLeft = sizeof(out);
        // The conversion state is reset before each pair so that a failed pair cannot affect the
        // next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // A pair is kept only when it gives exactly one 4-byte UTF-32 scalar, stored
        // little-endian.
        if (iconv(cd, &ip, &inLeft, &op, &outLeft) == static_cast<size_t>(-1) || outLeft != 4) continue;
        (*t)[lead << 8 | trail] = uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 |
                                  uint32_t(out[3]) << 24;
      }
    }
    iconv_close(cd);
    return t;
  }();
  return *table;
}

void AppendUtf8(std::string* out, uint32_t u) {
  if (u < 0x80) {
    out->push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (u >> 6)));
    out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (u >> 12)));
    out->push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (u >> 18)));
    out->push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

GlyphDriver* g_driver = nullptr;

}  // namespace

uint32_t Cp932CodeToUnicode(uint16_t code) { return CodeTable()[code]; }

std::string Cp932TextToUtf8(const char* cp932) {
  std::string out;
  if (cp932 == nullptr) return out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(cp932); *p != 0; ++p) {
    uint16_t code = *p;
    // A lead byte followed by the terminator is looked up alone, maps to 0 and is dropped.
    if (IsLead(*p) && p[1] != 0) {
      code = static_cast<uint16_t>(p[0] << 8 | p[1]);
      ++p;
    }
    if (const uint32_t u = Cp932CodeToUnicode(code); u != 0) AppendUtf8(&out, u);
  }
  return out;
}

GlyphDriver* GetGlyphDriver() {
  // The explicit driver is checked on every call, so SetGlyphDriver(nullptr) restores the
  // fallback. The fallback itself is chosen only once.
  if (g_driver != nullptr) return g_driver;
  static GlyphDriver* fallback = [] {
    GlyphDriver* ft = FreeTypeGlyphDriver();
    LOGFONTA probe{};
    probe.lfHeight = 16;
    // Copies ten bytes, the name together with its terminating NUL.
    std::memcpy(probe.lfFaceName, "MS Gothic", 10);
    if (ft != nullptr && ft->CreateFace(probe) != nullptr) return ft;
    return BoxGlyphDriver();
  }();
  return fallback;
}

void SetGlyphDriver(GlyphDriver* driver) { g_driver = driver; }

}  // namespace platform
