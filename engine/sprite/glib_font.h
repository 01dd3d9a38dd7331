// The font: glyphs from pictures registered for single codes, from a
// prerendered font file ("GFNT"), or from a system font rendered at a multiple
// of the size and reduced to coverage, tried in that order.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/ref_ptr.h"
#include "engine/sprite/ig_font.h"
#include "platform/glyph.h"

class IGBg;
class IGBuffer;

// One entry of a font file's index (20 bytes in the file).
struct GLibFontFileIndex {
  uint16_t code;  // 0: no glyph
  GLibGlyphMetrics metrics;
  uint32_t offset;  // from the start of the data area
  uint16_t length;  // stored bytes
  uint16_t flags;   // bit 0: LZSS-coded
};
static_assert(sizeof(GLibFontFileIndex) == 20);

constexpr uint16_t GLIB_FONTFILE_LZSS = 0x0001;
constexpr uint32_t GLIB_FONTFILE_HEADER_SIZE = 28;
constexpr uint32_t GLIB_FONTFILE_ENTRY_SIZE = 20;

class GLibFont : public IGFont {
  GLIB_IUNKNOWN_IMPL
 public:
  struct GlyphCacheEntry {
    GLibGlyphMetrics metrics;
    ref_ptr<IGBg> image;
  };

  GLibFont();
  ~GLibFont() override;
  GLibFont(const GLibFont&) = delete;
  GLibFont& operator=(const GLibFont&) = delete;

  HRESULT CreateFromFace(int32_t size, const char* face, int32_t oversampling) override;
  HRESULT CreateFromLogFont(int32_t size, const LOGFONTA* logFont, int32_t oversampling) override;
  HRESULT LoadFontFile(IGStream* stream) override;
  HRESULT LoadFontFileByPath(const char* path) override;
  void Reset() override;
  const GLibFontInfo* GetInfo() override { return &m_info; }
  bool IsGdiGlyph(uint16_t code) override;
  bool IsGdiFont() override { return !m_fileFont; }
  const char* GetFaceName() override { return m_logFont.lfFaceName; }
  HRESULT SetGlyph(uint16_t code, IGBg* image, const GLibGlyphMetrics* metrics) override;
  HRESULT SaveFontFile(const char* path, int32_t selection, int32_t reserved) override;
  HRESULT GetGlyph(uint16_t code, IGBg** image, GLibGlyphMetrics* metrics) override;
  HRESULT GetGlyphMetrics(uint16_t code, IGBuffer** coverage, GLibGlyphMetrics* metrics) override;

  // The one routine behind GetGlyph and GetGlyphMetrics; either output may
  // be null (both null: metrics only).
  HRESULT RenderGlyph(uint16_t code, IGBuffer** coverage, IGBg** image, GLibGlyphMetrics* metrics);

  // The system font in use (null for a file font or before Create).
  const platform::GlyphFace* GetGlyphFace() const { return m_face.get(); }
  // The logical font a Reset leaves.
  static LOGFONTA DefaultLogFont();
  // The font file's bytes for the codes the font can give (the body of
  // SaveFontFile); empty when there is none.
  std::vector<uint8_t> BuildFontFile(int32_t selection);

 private:
  HRESULT RenderRegistered(const GlyphCacheEntry& entry, IGBuffer** coverage, IGBg** image, GLibGlyphMetrics* metrics);
  HRESULT RenderFromFile(uint16_t code, IGBuffer** coverage, IGBg** image, GLibGlyphMetrics* metrics);
  HRESULT RenderFromFace(uint16_t code, IGBuffer** coverage, IGBg** image, GLibGlyphMetrics* metrics);
  void ReduceFourByFour(const GLYPHMETRICS& gm, uint32_t pitch, int32_t advance, int32_t size, uint8_t* out);

  bool m_fileFont = false;
  GLibFontInfo m_info{};
  std::map<uint16_t, GlyphCacheEntry> m_glyphs;

  // System font.
  LOGFONTA m_logFont{};
  std::unique_ptr<platform::GlyphFace> m_face;
  TEXTMETRICA m_textMetrics{};
  int32_t m_oversampling = 4;
  std::vector<uint8_t> m_work;     // one 1-bit outline
  std::vector<uint8_t> m_scratch;  // coverage that is not handed out
  std::vector<int32_t> m_counts;   // set sub-pixels per pixel of a row
  std::vector<uint64_t> m_reduce;  // a row's words and its sums, four by four
  uint32_t m_workPitch = 0;
  int32_t m_ascent = 0;

  // Font file.
  std::vector<uint8_t> m_fileData;
  std::unique_ptr<GLibFontFileIndex[]> m_table;  // 65536 entries, by code
};

// A new font object made through the interface manager (no object when the
// class is not registered).
ref_ptr<IGFont> GLibNewFont();
