// The box font: every glyph a rectangle with fixed metrics, so that tests of
// the engine's glyph arithmetic need no system font.
#include <algorithm>
#include <cstring>

#include "platform/glyph.h"

namespace platform {

namespace {

class BoxFace : public GlyphFace {
 public:
  explicit BoxFace(int32_t height) : m_h(height) {
    m_metrics.tmHeight = m_h;
    // For H = 16, ascent is 12, descent 4, average width 8 and maximum width 16.
    m_metrics.tmAscent = m_h * 3 / 4;
    m_metrics.tmDescent = m_h - m_metrics.tmAscent;
    m_metrics.tmAveCharWidth = std::max(1, m_h / 2);
    m_metrics.tmMaxCharWidth = m_h;
    m_metrics.tmWeight = FW_NORMAL;
    m_metrics.tmFirstChar = 0x20;
    m_metrics.tmLastChar = 0xFF;
    m_metrics.tmBreakChar = 0x20;
    m_metrics.tmPitchAndFamily = FF_MODERN;  // fixed pitch
    m_metrics.tmCharSet = SHIFTJIS_CHARSET;
  }

  const TEXTMETRICA& Metrics() const override { return m_metrics; }
  const std::string& FamilyName() const override { return m_family; }

  uint32_t GetGlyphOutline(uint16_t code, GLYPHMETRICS* gm, uint32_t bufferSize, void* buffer) override {
    // These codes fail before any metrics are written.
    if (code == 0 || code == 0x7F || code == 0xFFFF) return GDI_ERROR;
    const int32_t ascent = m_metrics.tmAscent;
    // At least 1, so a one-pixel face still gives one-pixel-wide glyphs and advances.
    const int32_t half = std::max(1, m_h / 2);
    GLYPHMETRICS m{};
    int32_t w = 0, h = 0;
    if (code < 0x20) {
      m.gmCellIncX = 0;
    } else if (code == 0x20 || code == 0x8140) {
      m.gmCellIncX = static_cast<int16_t>(code == 0x20 ? half : m_h);
    } else if (code == 0x5E) {
      w = 2 * m_h;
      h = m_h + half;
      // The origin's y is the distance from the baseline to the bitmap's top: ascent + half puts
      // the top half a height above the cell.
      m.gmptGlyphOrigin = POINT{0, ascent + half};
      m.gmCellIncX = static_cast<int16_t>(half);
    } else if (code == 0x7C) {
      w = 3;
      h = 1;
      m.gmptGlyphOrigin = POINT{0, ascent};
      m.gmCellIncX = static_cast<int16_t>(half);
    } else {
      // A single-byte code is half a height wide, and a double-byte code a full height.
      w = code <= 0xFF ? half : m_h;
      h = ascent;
      m.gmptGlyphOrigin = POINT{0, ascent};
      m.gmCellIncX = static_cast<int16_t>(w);
    }
    uint32_t need = 0;
    if (w > 0 && h > 0) {
      m.gmBlackBoxX = static_cast<uint32_t>(w);
      m.gmBlackBoxY = static_cast<uint32_t>(h);
      need = Pitch(w) * static_cast<uint32_t>(h);
    }
    if (gm != nullptr) *gm = m;
    // With no buffer, or a glyph without pixels, only the size is answered; metrics were already
    // filled.
    if (buffer == nullptr || need == 0) return need;
    if (bufferSize < need) return GDI_ERROR;
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, need);
    for (int32_t y = 0; y < h; ++y) {
      // Sets every pixel's bit, most significant bit leftmost, in rows Pitch(w) bytes apart.
      for (int32_t x = 0; x < w; ++x) out[y * Pitch(w) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    return need;
  }

 private:
  // Rows are padded to a multiple of four bytes: w = 8 gives 4 and w = 33 gives 8.
  static uint32_t Pitch(int32_t w) { return ((static_cast<uint32_t>(w) + 31) >> 3) & ~3u; }

  int32_t m_h;
  TEXTMETRICA m_metrics{};
  std::string m_family = "Box";
};

class BoxDriver : public GlyphDriver {
 public:
  const char* Name() const override { return "box"; }
  std::unique_ptr<GlyphFace> CreateFace(const LOGFONTA& request) override {
    // Positive and negative heights are treated alike. Zero becomes 16, and the result is capped
    // at 4096.
    int32_t h = request.lfHeight < 0 ? -request.lfHeight : request.lfHeight;
    if (h == 0) h = 16;
    return std::make_unique<BoxFace>(std::min(h, 4096));
  }
  std::vector<FontFamilyInfo> EnumFontFamilies() override {
    FontFamilyInfo info{};
    info.fullName = "Box";
    info.logFont.lfHeight = 16;
    info.logFont.lfCharSet = SHIFTJIS_CHARSET;
    info.logFont.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    std::memcpy(info.logFont.lfFaceName, "Box", 4);
    // The listed metrics are those of a 16-pixel face, matching the logical font's height.
    info.metrics = BoxFace(16).Metrics();
    return {info};
  }
};

}  // namespace

GlyphDriver* BoxGlyphDriver() {
  static BoxDriver driver;
  return &driver;
}

}  // namespace platform
