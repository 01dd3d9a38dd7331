// The text sprite: a piece of Shift-JIS text shown as one small sprite per
// character, so that characters can be revealed one after another, faded in,
// coloured and decorated individually, and topped with ruby. Text comes in
// as markup (colour tags, ruby tags, escapes) or as plain text; it is laid
// out with the Japanese line-breaking classes, aligned or justified, and
// revealed on the engine clock.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_log.h"
#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_text_style.h"
#include "engine/sprite/glib_ui_sprite.h"
#include "engine/sprite/ig_font.h"
#include "platform/types.h"

class IGBg;
class GLibTextSpriteContainer;
class GLibTextSpriteEffector;

// Attribute override flags.
constexpr int32_t GLIB_TEXTATTR_TEXT_COLOR = 0x1;
constexpr int32_t GLIB_TEXTATTR_RUBY_COLOR = 0x2;
constexpr int32_t GLIB_TEXTATTR_TEXT_FACE = 0x4;
constexpr int32_t GLIB_TEXTATTR_RUBY_FACE = 0x8;
constexpr int32_t GLIB_TEXTATTR_EXTRA = 0x10;

// Glyph entry flags.
constexpr int32_t GLIB_GLYPH_NEWLINE = 0x1;
constexpr int32_t GLIB_GLYPH_RUBY = 0x10;
constexpr int32_t GLIB_GLYPH_RUBY_FIRST = 0x20;
constexpr int32_t GLIB_GLYPH_RUBY_LAST = 0x40;
constexpr int32_t GLIB_GLYPH_BASE_FIRST = 0x100;
constexpr int32_t GLIB_GLYPH_BASE = 0x200;
constexpr int32_t GLIB_GLYPH_BASE_LAST = 0x400;
constexpr int32_t GLIB_GLYPH_NOT_LINE_START = 0x1000;
constexpr int32_t GLIB_GLYPH_NOT_LINE_END = 0x2000;

// Alignment of an attribute (a line stores it minus one).
constexpr int32_t GLIB_TEXT_ALIGN_LEFT = 1;
constexpr int32_t GLIB_TEXT_ALIGN_CENTER = 2;
constexpr int32_t GLIB_TEXT_ALIGN_RIGHT = 3;

// What every appended glyph carries. Colours are kept as their bytes R, G,
// B, A in memory (the byte order of the font style colours).
class GLibTextAttrib {
 public:
  GLibTextAttrib();
  virtual ~GLibTextAttrib();
  GLibTextAttrib(const GLibTextAttrib&);
  GLibTextAttrib& operator=(const GLibTextAttrib&);

  // Equal for the purpose of sharing one attribute object among glyphs.
  bool Equals(const GLibTextAttrib& other) const;

  int32_t flags = 0;
  GLibTextStyle textStyle;
  int32_t underlaySet = 0;
  GLibTextStyle underlayStyle;
  int32_t alignment = GLIB_TEXT_ALIGN_LEFT;
  ref_ptr<GLibTextSpriteEffector> revealEffect;
  int32_t revealInterval = 0;
  int32_t fadeTime = 0;
  uint32_t textColor1 = 0;
  uint32_t textColor2 = 0;
  uint32_t rubyColor1 = 0;
  uint32_t rubyColor2 = 0;
  int32_t textFaceSize = 0;
  int32_t rubyFaceSize = 0;
  int32_t extra1 = 0;
  int32_t extra2 = 0;
};

// A colour as the bytes R, G, B, A, packed in memory order.
constexpr uint32_t GLibTextColorBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
}

class GLibTextSprite : public GLibUISprite {
 public:
  // One appended character, line break or ruby character.
  struct Glyph {
    int32_t flags = 0;
    int32_t code = 0;
    ref_ptr<GLibTextAttrib> attrib;
    GLibGlyphMetrics metrics{0, 0, 0, 0, 0};
    int32_t pitchShift = 0;
    int32_t fadeTime = 50;
    int32_t revealInterval = 150;
    int32_t laidOut = 0;
    RECT rect{0, 0, 0, 0};
    int32_t xInLine = 0;
    uint8_t revealed = 0;
    int32_t revealDelay = 0;
    ref_ptr<GLibTextSpriteContainer> container;
  };

  // One laid-out line: the glyph entries first..last (inclusive).
  struct Line {
    int32_t alignment = 0;  // 0 left, 1 centre, 2 right
    int32_t width = 0;
    int32_t height = 0;
    int32_t ascent = 0;
    int32_t count = 0;
    int32_t spacing = 0;
    size_t first = 0;
    size_t last = 0;
  };

  // A ruby group during one layout, filed under its first base glyph.
  struct RubyGroup {
    int32_t baseWidth = 0;
    int32_t rubyWidth = 0;
    int32_t rubyHeight = 0;
    int32_t rubyAscent = 0;
    size_t firstBase = 0;
    size_t lastBase = 0;
    size_t firstRuby = 0;
    size_t lastRuby = 0;
    bool hasRuby = false;
  };

  GLibTextSprite();
  ~GLibTextSprite() override;

  // Markup and attributes.
  virtual HRESULT AddText(const char* markup);
  HRESULT AddTextF(const char* format, ...) GLIB_PRINTF_FORMAT(2, 3);
  // Plain text; with ruby the whole text is one ruby group under it.
  virtual void AppendText(const char* text, const char* ruby);
  virtual void AppendNewLine();
  // A colour tag or a ruby tag, with ASCII or full-width brackets.
  virtual bool ApplyTag(const char* tag);
  virtual void Clear();
  virtual HRESULT StoreDefaultAttrib();
  virtual HRESULT SetFont(const GLibTextStyle* style);
  virtual HRESULT SetUnderlayFont(const GLibTextStyle* style);
  // All four colours (bytes R, G, B, A) of the current attribute.
  virtual void SetColorBytes(uint32_t colour);
  virtual HRESULT SetRevealInterval(int ms);
  virtual int GetRevealInterval();
  virtual HRESULT SetRevealEffect(GLibTextSpriteEffector* effect, int fadeMs);
  // 1 left, 2 centre, 3 right; for glyphs appended afterwards.
  HRESULT SetAlignment(int alignment);

  // Layout and reveal.
  virtual HRESULT Layout();
  virtual void AlignLine(Line* line, int width, int height, bool wrapped);
  virtual void UpdateReveal();
  void Update() override;
  void OnAttach() override;
  void SetSize(int width, int height) override;
  virtual HRESULT SetMargins(int left, int top, int right, int bottom);
  virtual HRESULT SetJustify(bool on);
  virtual HRESULT SetAutoSize(bool growWidth, bool growHeight);
  virtual const POINT* GetCaretPos();
  virtual bool IsOverflowed();
  virtual void RevealAll();
  virtual bool IsRevealComplete();

  // Rendering. The main form draws the glyph with its text style; the
  // underlay form with the attribute's underlay style.
  virtual HRESULT RealizeBg(Glyph* glyph, IGBg** image, RECT* box, GLibGlyphMetrics* metrics);
  virtual HRESULT RealizeUnderlayBg(Glyph* glyph, IGBg** image, RECT* box, GLibGlyphMetrics* metrics);
  // The whole text flattened into a new surface of the sprite's size.
  virtual HRESULT RenderToBg(IGBg** out);

  // Layout results and the glyphs (for the owner's windows and tests).
  int32_t GetFittedGlyphCount() const { return m_fittedGlyphs; }
  int32_t GetGlyphTotal() const { return m_glyphTotal; }
  int32_t GetTextWidth() const { return m_textWidth; }
  int32_t GetTextHeight() const { return m_textHeight; }
  const std::deque<Glyph>& GetGlyphs() const { return m_glyphs; }
  const std::deque<Line>& GetLines() const { return m_lines; }
  const GLibTextAttrib& GetCurrentAttrib() const { return m_current; }
  GLibTextAttrib& CurrentAttrib() { return m_current; }
  // The line-breaking class of a character code (0 when it has none).
  int32_t GetLineBreakClass(int32_t code) const;

 private:
  // One line pass; false when the width is not set. *rerun asks for a pass
  // without the line-breaking rules.
  bool LinePass(bool rules, int32_t* width, int32_t height, bool* grow, bool* rerun);
  void PlaceGlyphs(int32_t spriteWidth);
  void PlaceLines(int32_t height, bool growHeight, int32_t* newHeight, bool* grow);
  void PlaceCaret(int32_t width);
  HRESULT RenderWith(Glyph* glyph, const GLibTextStyle& style, bool underlay, IGBg** image, RECT* box,
                     GLibGlyphMetrics* metrics);
  void DropGlyphs();
  void AppendGlyph(int32_t flags, int32_t code, bool fixedPitch);

  uint8_t m_relayout = 0;
  uint8_t m_revealStarted = 0;
  uint32_t m_revealStart = 0;
  ref_ptr<IGFontMaker> m_fontMakerRef;
  IGFontMaker* m_fontMaker = nullptr;
  GLibTimeCounter m_revealClock;
  POINT m_caret{0, 0};
  RECT m_margins{0, 0, 0, 0};
  uint8_t m_justify = 1;
  GLibTextAttrib m_default;
  GLibTextAttrib m_current;
  GLibTextAttrib m_last;
  ref_ptr<GLibTextAttrib> m_shared;
  std::deque<Line> m_lines;
  std::deque<Glyph> m_glyphs;
  uint8_t m_growWidth = 0;
  uint8_t m_growHeight = 0;
  int32_t m_fittedGlyphs = 0;
  int32_t m_glyphTotal = 0;
  int32_t m_textWidth = 0;
  int32_t m_textHeight = 0;
  uint8_t m_overflowed = 0;
  // Scratch of one layout, kept to avoid allocating every frame.
  std::unordered_map<size_t, RubyGroup> m_rubyGroups;
  std::vector<int32_t> m_lineTops;
};
