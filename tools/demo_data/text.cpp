/*
 * Measures and draws caption text through the engine's font service. Font keeps one font per pixel
 * size, made on first request for the Gothic face and cached for the rest of the process.
 * ForEachGlyph converts UTF-8 to CP932, splits it into one- and two-byte codes and asks the font
 * for each glyph's metrics and coverage. TextWidth sums the advances, and DrawText blends the
 * coverage into a Canvas. CheckFonts confirms up front that the FreeType driver, an IPA-family
 * face for the requested name and an engine font can all be had.
 */
#include "tools/demo_data/text.h"

#include <cstring>
#include <map>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_helpers.h"
#include "engine/sprite/ig_font.h"
#include "platform/folders.h"
#include "platform/glyph.h"

namespace demo_data {
namespace {

// "ＭＳ ゴシック" in CP932: the face name the data uses for the game's text.
constexpr char kGothicFace[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";

// A failed creation is not cached, so a later call for the same size tries again. A success is
// stored under its size, and the map's reference keeps the returned pointer alive.
IGFont* Font(int size) {
  static std::map<int, ref_ptr<IGFont>> fonts;
  auto it = fonts.find(size);
  if (it != fonts.end()) return it->second.Get();
  ref_ptr<IGFont> font;
  if (FAILED(GLibCreateInstance(CLSID_GLibFont, font)) || !font || FAILED(font->CreateFromFace(size, kGothicFace, 4)))
    return nullptr;
  return (fonts[size] = font).Get();
}

// Calls fn(code, metrics, coverage) for each character of the text.
template <class Fn>
void ForEachGlyph(int size, const std::string& utf8, Fn fn) {
  IGFont* font = Font(size);
  // Without a font nothing is visited, so widths come out 0 and nothing is drawn.
  if (font == nullptr) return;
  bool ok = true;
  const std::string text = platform::Utf8ToCp932(utf8, &ok);
  for (size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<uint8_t>(text[i]);
    uint16_t code = lead;
    // Bytes 0x81–0x9F and 0xE0–0xFC lead a two-byte code that takes the next byte as its low half;
    // 0x82 followed by 0xA0 gives 0x82A0. A lead byte at the very end is looked up alone.
    if (((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) && i + 1 < text.size())
      code = static_cast<uint16_t>((lead << 8) | static_cast<uint8_t>(text[++i]));
    ref_ptr<IGBuffer> coverage;
    GLibGlyphMetrics m{};
    // A glyph whose metrics cannot be had is skipped whole and adds no advance.
    if (FAILED(font->GetGlyphMetrics(code, coverage.PutRef(), &m))) continue;
    fn(m, coverage.Get());
  }
}

}  // namespace

bool CheckFonts(std::string* error) {
  platform::GlyphDriver* driver = platform::FreeTypeGlyphDriver();
  if (driver == nullptr) {
    *error = "FreeType and fontconfig are not available for the captions";
    return false;
  }
  LOGFONTA request{};
  request.lfHeight = 16;
  request.lfWeight = 400;
  std::memcpy(request.lfFaceName, kGothicFace, sizeof kGothicFace);
  std::unique_ptr<platform::GlyphFace> face = driver->CreateFace(request);
  // The face matched for the requested name must have "IPA" in its family name. Otherwise the
  // error reports the family actually found.
  if (!face || face->FamilyName().find("IPA") == std::string::npos) {
    *error = "the IPA Gothic font is missing (Debian package fonts-ipafont-gothic); found " +
             (face ? face->FamilyName() : std::string("no font"));
    return false;
  }
  // The engine's active driver must be this same one, so that engine text goes through the face
  // just checked.
  if (platform::GetGlyphDriver() != driver) {
    *error = "the engine's fonts do not use FreeType";
    return false;
  }
  // Making the size-16 font here also fills the cache for that size.
  if (Font(16) == nullptr) {
    *error = "the engine's font could not be made";
    return false;
  }
  return true;
}

int TextWidth(int size, const std::string& utf8) {
  int w = 0;
  // The width is the sum of advances, the same figure DrawText returns for the text.
  ForEachGlyph(size, utf8, [&](const GLibGlyphMetrics& m, IGBuffer*) { w += m.advance; });
  return w;
}

int DrawText(Canvas& canvas, int x, int y, int size, const std::string& utf8, Argb colour) {
  int pen = x;
  ForEachGlyph(size, utf8, [&](const GLibGlyphMetrics& m, IGBuffer* coverage) {
    const uint8_t* cov = coverage != nullptr ? coverage->GetData() : nullptr;
    // Coverage is read as a row-major grid, advance wide and height tall, one byte per pixel. A
    // buffer smaller than that draws nothing, but the pen still moves on.
    if (cov != nullptr && coverage->GetSize() >= static_cast<uint32_t>(m.advance) * static_cast<uint32_t>(m.height)) {
      for (int gy = 0; gy < m.height; ++gy)
        for (int gx = 0; gx < m.advance; ++gx) {
          // Coverage scales the colour's alpha: coverage 255 with alpha 128 gives 128, and
          // coverage 128 with alpha 255 gives 128. Pixels that come out 0 are not blended.
          const int a = cov[gy * m.advance + gx] * static_cast<int>(colour >> 24) / 255;
          if (a > 0) canvas.Blend(pen + gx, y + gy, (colour & 0x00FFFFFFu) | (static_cast<uint32_t>(a) << 24));
        }
    }
    pen += m.advance;
  });
  return pen - x;
}

void DrawTextCentred(Canvas& canvas, int left, int top, int right, int bottom, int size, const std::string& utf8,
                     Argb colour) {
  const int w = TextWidth(size, utf8);
  // For a box 0..100 and text 40 wide, x = 30. Height is taken as size, so top 0, bottom 30 and
  // size 16 give y = 7. Text wider than its box starts left of it.
  DrawText(canvas, left + (right - left - w) / 2, top + (bottom - top - size) / 2, size, utf8, colour);
}

}  // namespace demo_data
