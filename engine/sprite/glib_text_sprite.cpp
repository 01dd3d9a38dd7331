/*
 * Parses text markup into per-character glyph entries for the text sprite. AddText (or AddTextF,
 * which formats first) scans the string by characters, hands plain runs to AppendText and each
 * bracketed tag to ApplyTag, which either changes the current colour or appends a ruby group.
 * AppendText turns characters into codes and line-break classes, and AppendGlyph measures each one
 * through RealizeBg, gives it a container child and may apply fixed pitch. Attribute state moves
 * through m_current (edited by the setters), m_last (what the previous append used) and m_shared
 * (the object new glyphs point at); m_default is what Clear restores. Appending only sets
 * m_relayout, and no positions are computed here.
 */
#include "engine/sprite/glib_text_sprite.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_log.h"
#include "engine/core/glib_text_scanner.h"
#include "engine/sprite/glib_text_container.h"

namespace {

// "IGFontMakerの取得に失敗しました。"
constexpr char kNoFontMaker[] =
    "IGFontMaker\x82\xcc\x8e\xe6\x93\xbe\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";
// "タグの閉じ忘れです"
constexpr char kUnclosedTag[] = "\x83\x5e\x83\x4f\x82\xcc\x95\xc2\x82\xb6\x96\x59\x82\xea\x82\xc5\x82\xb7";
// "ルビ指定が異常です"
constexpr char kBadRuby[] = "\x83\x8b\x83\x72\x8e\x77\x92\xe8\x82\xaa\x88\xd9\x8f\xed\x82\xc5\x82\xb7";

// The code a glyph is switched to when its own character cannot be measured; see AppendGlyph.
constexpr int32_t kFullWidthSpace = 0x8140;

// Characters that must not begin a line.
constexpr uint16_t kNotLineStart[] = {
    0x84AA, 0x849F, 0x815C, 0x8141, 0x8142, 0x8143, 0x8144, 0x8145, 0x8146, 0x8147, 0x8148, 0x8149, 0x814A,
    0x814B, 0x8152, 0x8153, 0x8154, 0x8155, 0x8158, 0x815B, 0x8166, 0x8168, 0x816A, 0x816C, 0x816E, 0x8170,
    0x8172, 0x8174, 0x8176, 0x8178, 0x817A, 0x818B, 0x818C, 0x818D, 0x818E, 0x8191, 0x8193, 0x829F, 0x82A1,
    0x82A3, 0x82A5, 0x82A7, 0x82C1, 0x82E1, 0x82E3, 0x82E5, 0x82EC, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348,
    0x8362, 0x8383, 0x8385, 0x8387, 0x838E, 0x8395, 0x8396, 0x21,   0x25,   0x29,   0x2C,   0x2E,   0x3A,
    0x3B,   0x3F,   0x5D,   0x7D,   0xA1,   0xA3,   0xA4,   0xA5,   0xA7,   0xA8,   0xA9,   0xAA,   0xAB,
    0xAC,   0xAD,   0xAE,   0xAF,   0xB0,   0xDE,   0xDF};
static_assert(sizeof(kNotLineStart) / sizeof(kNotLineStart[0]) == 85);

// Characters that must not end a line.
constexpr uint16_t kNotLineEnd[] = {0x8165, 0x8167, 0x8169, 0x816B, 0x816D, 0x816F, 0x8171,
                                    0x8173, 0x8175, 0x8177, 0x8179, 0x818F, 0x8190, 0x24,
                                    0x28,   0x5B,   0x5C,   0x7B,   0xA2,   0x22};
static_assert(sizeof(kNotLineEnd) / sizeof(kNotLineEnd[0]) == 20);

bool IsLead(const char* p) { return GLibIsLeadByte(static_cast<unsigned char>(*p)); }

// Bytes of the character at p: 2 for a whole double-byte character, 1 for a
// single byte, 0 for a lead byte that the text ends after (no character).
size_t CharLength(const char* p) {
  if (*p == '\0') return 0;
  if (IsLead(p)) return p[1] != '\0' ? 2 : 0;
  return 1;
}

// True when the two bytes at p are 0x81 followed by the given trail byte; callers pass the trail
// of the bracket, equals sign or hash they are looking for.
bool IsFullWidth(const char* p, unsigned char trail) {
  return static_cast<unsigned char>(p[0]) == 0x81 && static_cast<unsigned char>(p[1]) == trail;
}

// The position of the closing bracket of a tag opened just before p (">" or
// "＞"), stepping by characters; null when the text ends first.
const char* FindClose(const char* p, bool fullWidth) {
  while (*p != '\0') {
    const size_t n = CharLength(p);
    if (n == 0) return nullptr;
    // An ASCII '>' only closes an ASCII tag, and the two-byte closer only closes a full-width one,
    // so brackets of mixed width are never matched.
    if (fullWidth ? (n == 2 && IsFullWidth(p, 0x84)) : (n == 1 && *p == '>')) return p;
    p += n;
  }
  return nullptr;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A hexadecimal number read as "%x" does; false when there is no digit.
bool ReadHex(const std::string& text, uint32_t* out) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // The 0x prefix is skipped only when a digit follows it. "0x" alone reads as 0, stopping at the
  // x, and " 0x1F" reads as 31.
  if (text.size() >= i + 3 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      HexDigit(text[i + 2]) >= 0) {
    i += 2;
  }
  if (i >= text.size() || HexDigit(text[i]) < 0) return false;
  uint32_t v = 0;
  for (; i < text.size() && HexDigit(text[i]) >= 0; ++i) v = (v << 4) | uint32_t(HexDigit(text[i]));
  *out = v;
  return true;
}

// Counts characters, not bytes, so ApplyTag chooses between the six- and eight-digit colour forms
// by how many characters follow the hash.
size_t CountChars(const std::string& text) {
  size_t count = 0;
  for (const char* p = text.c_str(); *p != '\0';) {
    const size_t n = CharLength(p);
    if (n == 0) break;
    p += n;
    ++count;
  }
  return count;
}

// Only these four style fields decide sharing. The face names are compared in Equals, and only
// when a face override flag is set.
bool SameStyleHead(const GLibTextStyle& a, const GLibTextStyle& b) {
  return a.pitch == b.pitch && a.spacing == b.spacing && a.textStyle == b.textStyle && a.rubyStyle == b.rubyStyle;
}

}  // namespace

// ---------------------------------------------------------------------------
// GLibTextAttrib

GLibTextAttrib::GLibTextAttrib() = default;
GLibTextAttrib::~GLibTextAttrib() = default;
GLibTextAttrib::GLibTextAttrib(const GLibTextAttrib&) = default;
GLibTextAttrib& GLibTextAttrib::operator=(const GLibTextAttrib&) = default;

// Override fields are compared only when their flag is set, so two attributes that differ in
// textColor1 alone still count as equal while the colour flag is clear. revealEffect is compared
// by the pointer it holds.
bool GLibTextAttrib::Equals(const GLibTextAttrib& o) const {
  if (flags != o.flags || !SameStyleHead(textStyle, o.textStyle) || alignment != o.alignment ||
      revealEffect.Get() != o.revealEffect.Get() || revealInterval != o.revealInterval || fadeTime != o.fadeTime) {
    return false;
  }
  if ((flags & GLIB_TEXTATTR_TEXT_COLOR) && (textColor1 != o.textColor1 || textColor2 != o.textColor2)) return false;
  if ((flags & GLIB_TEXTATTR_RUBY_COLOR) && (rubyColor1 != o.rubyColor1 || rubyColor2 != o.rubyColor2)) return false;
  // A face override renders from the face name too, so glyphs of another
  // face must not share the attribute.
  if ((flags & GLIB_TEXTATTR_TEXT_FACE) &&
      (textFaceSize != o.textFaceSize || textStyle.faceName != o.textStyle.faceName)) {
    return false;
  }
  if ((flags & GLIB_TEXTATTR_RUBY_FACE) &&
      (rubyFaceSize != o.rubyFaceSize || textStyle.rubyFaceName != o.textStyle.rubyFaceName)) {
    return false;
  }
  if ((flags & GLIB_TEXTATTR_EXTRA) && (extra1 != o.extra1 || extra2 != o.extra2)) return false;
  // An underlay set between two appends must reach the later glyphs.
  if (underlaySet != o.underlaySet || (underlaySet && !SameStyleHead(underlayStyle, o.underlayStyle))) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Construction and markup

GLibTextSprite::GLibTextSprite() {
  // A missing manager, a failed lookup or a failed cast all end in GLibFatalError. The reference
  // in found is released whether or not the cast succeeded.
  IUnknown* found = nullptr;
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  if (mng != nullptr && SUCCEEDED(mng->GetObject(OBJID_TextSpriteFontMaker, &found)) && found != nullptr) {
    m_fontMaker = GLibCastInterface<IGFontMaker>(found);
    if (m_fontMaker != nullptr) m_fontMakerRef = ref_ptr<IGFontMaker>(m_fontMaker);
    found->Release();
  }
  if (m_fontMaker == nullptr) GLibFatalError("%s", kNoFontMaker);
  // m_relayout is reset here because Clear leaves it alone; Clear resets the rest of the text
  // state and builds the first shared attribute from m_default.
  m_relayout = 0;
  Clear();
  SetEnabled(false);
  m_overflowed = 0;
  SetFlags(GLIB_JOB_DRAWN);
}

GLibTextSprite::~GLibTextSprite() {
  // Newline entries carry no container, hence the check.
  for (Glyph& g : m_glyphs) {
    if (g.container) g.container->Orphan();
  }
}

int32_t GLibTextSprite::GetLineBreakClass(int32_t code) const {
  // The same for every text: one table, made once (each text window made
  // its own, a hundred entries allocated one by one).
  static const std::unordered_map<uint16_t, int32_t> classes = [] {
    std::unordered_map<uint16_t, int32_t> t;
    for (uint16_t c : kNotLineStart) t[c] = GLIB_GLYPH_NOT_LINE_START;
    for (uint16_t c : kNotLineEnd) t[c] = GLIB_GLYPH_NOT_LINE_END;
    return t;
  }();
  // Codes outside 16 bits cannot be in either table. A double-byte code reaches here as its first
  // byte times 256 plus its second.
  if (code < 0 || code > 0xFFFF) return 0;
  auto it = classes.find(static_cast<uint16_t>(code));
  return it == classes.end() ? 0 : it->second;
}

HRESULT GLibTextSprite::AddText(const char* markup) {
  if (markup == nullptr) return S_OK;
  std::string pending;
  const char* p = markup;
  // Plain characters collect in pending and go out in one AppendText call per run. A tag therefore
  // always follows the text before it, which keeps the attribute in force before the tag: for
  // "a<#FF0000>b", "a" keeps the old colour and only "b" gets the new one.
  auto flush = [&]() {
    if (!pending.empty()) AppendText(pending.c_str(), nullptr);
    pending.clear();
  };
  // A failed tag returns E_FAIL after the error box, but runs flushed before the failure stay
  // appended.
  auto fail = [&]() {
    GLibDefaultErrorBox.Printf("%s", kUnclosedTag);
    return E_FAIL;
  };
  while (*p != '\0') {
    const size_t n = CharLength(p);
    if (n == 0) break;  // a lead byte without its trail byte: no character
    // A backslash makes the next character literal, so "\<" adds a "<" instead of opening a tag. A
    // backslash at the very end is reported like an unclosed tag.
    if (*p == '\\') {
      const size_t m = CharLength(p + 1);
      if (p[1] == '\0') return fail();
      // A dangling lead byte after the backslash ends the scan, as it does at the top of the loop,
      // and the pending run is still flushed.
      if (m == 0) break;
      pending.append(p + 1, m);
      p += 1 + m;
      continue;
    }
    // A full-width opening bracket is a two-byte character, so n is 2 and the closer is searched
    // for in the same width.
    const bool fullWidth = n == 2 && IsFullWidth(p, 0x83);
    if ((n == 1 && *p == '<') || fullWidth) {
      flush();
      const char* close = FindClose(p + n, fullWidth);
      if (close == nullptr) return fail();
      // The tag keeps both brackets. close points at the closer's first byte, so adding n covers
      // its last byte: for "<#FF>", close is four bytes past p and the tag is 5 bytes long.
      const std::string tag(p, static_cast<size_t>(close - p) + n);
      ApplyTag(tag.c_str());
      p = close + n;
      continue;
    }
    pending.append(p, n);
    p += n;
  }
  flush();
  return S_OK;
}

HRESULT GLibTextSprite::AddTextF(const char* format, ...) {
  if (format == nullptr) return S_OK;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // The first vsnprintf only measures, and it consumes args, so the copy made by va_copy feeds the
  // second call that writes. The buffer has room for the terminator, which is trimmed off
  // afterwards.
  const int needed = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (needed < 0) {
    va_end(again);
    return E_FAIL;
  }
  std::string text(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.resize(static_cast<size_t>(needed));
  return AddText(text.c_str());
}

bool GLibTextSprite::ApplyTag(const char* tag) {
  if (tag == nullptr) return false;
  const std::string t(tag);
  std::string inner;
  // Only a tag whose two brackets have the same width is accepted. Anything else is reported with
  // the ruby error text and changes nothing.
  if (t.size() >= 2 && t.front() == '<' && t.back() == '>') {
    inner = t.substr(1, t.size() - 2);
  } else if (t.size() >= 4 && IsFullWidth(t.c_str(), 0x83) && IsFullWidth(t.c_str() + t.size() - 2, 0x84)) {
    inner = t.substr(2, t.size() - 4);
  } else {
    GLibDefaultErrorBox.Printf("%s", kBadRuby);
    return false;
  }

  // Colour: "#" (or "＃") and up to six hex digits RRGGBB, or eight RRGGBBAA.
  size_t hashLength = 0;
  if (!inner.empty() && inner[0] == '#') hashLength = 1;
  if (inner.size() >= 2 && IsFullWidth(inner.c_str(), 0x94)) hashLength = 2;
  if (hashLength != 0) {
    const std::string hex = inner.substr(hashLength);
    const size_t chars = CountChars(hex);
    uint32_t v = 0;
    // Six characters or fewer read as RRGGBB with opaque alpha. "#FF8000" gives v = 0xFF8000, so r
    // is 0xFF, g 0x80 and b 0x00, packed as 0xFF0080FF. Short forms read as a plain number, so
    // "#F" gives b = 0x0F. A tag with no digit falls back to 0xFFFFFF.
    if (chars <= 6) {
      if (!ReadHex(hex, &v)) v = 0xFFFFFF;
      SetColorBytes(GLibTextColorBytes(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 0xFF));
    } else if (chars == 8) {
      if (!ReadHex(hex, &v)) v = 0xFFFFFFFFu;
      SetColorBytes(GLibTextColorBytes(uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)));
    }
    return true;
  }

  // Ruby: base "=" (or "＝") ruby.
  for (const char* p = inner.c_str(); *p != '\0';) {
    const size_t n = CharLength(p);
    if (n == 0) break;
    if ((n == 1 && *p == '=') || (n == 2 && IsFullWidth(p, 0x81))) {
      const std::string base(inner.c_str(), p);
      const std::string ruby(p + n);
      AppendText(base.c_str(), ruby.c_str());
      return true;
    }
    p += n;
  }
  GLibDefaultErrorBox.Printf("%s", kBadRuby);
  return false;
}

// The new entry points at m_shared, so AppendText must refresh m_shared first. m_glyphs is a
// deque, and its emplace_back keeps earlier elements in place; this matters because each container
// is given its glyph's address through SetCode.
void GLibTextSprite::AppendGlyph(int32_t flags, int32_t code, bool fixedPitch) {
  m_glyphs.emplace_back();
  Glyph& g = m_glyphs.back();
  g.flags = flags;
  g.code = code;
  g.attrib = m_shared;
  // RealizeBg is asked only for metrics here. When that fails, the glyph becomes kFullWidthSpace
  // and is measured again; if that fails too, it keeps zero metrics.
  if (FAILED(RealizeBg(&g, nullptr, nullptr, &g.metrics))) {
    // A character the font lacks advances like a full-width space.
    g.code = kFullWidthSpace;
    g.metrics = GLibGlyphMetrics{0, 0, 0, 0, 0};
    if (FAILED(RealizeBg(&g, nullptr, nullptr, &g.metrics))) g.metrics = GLibGlyphMetrics{0, 0, 0, 0, 0};
  }
  ref_ptr<GLibTextSpriteContainer> container(new GLibTextSpriteContainer(this));
  container->SetCode(&g);
  g.container = container;
  AddChild(container.Get(), 0);

  const GLibTextAttrib& a = m_current;
  const int32_t pitch = a.textStyle.pitch;
  // Fixed pitch applies only when the current attribute has no colour override, and SetColorBytes
  // sets both colour flags. A double-byte code gets the whole pitch and a single byte gets half.
  // With pitch 16 and a measured advance of 20, the advance becomes 16 and shift is 2, added to
  // originX and kept in pitchShift; a single byte measured at 10 gets 8 and a shift of 1.
  if (fixedPitch && (a.flags & (GLIB_TEXTATTR_TEXT_COLOR | GLIB_TEXTATTR_RUBY_COLOR)) == 0 && pitch != 0) {
    const int32_t oldAdvance = g.metrics.advance;
    const int32_t newAdvance = code > 0xFF ? pitch : pitch / 2;
    const int32_t shift = (oldAdvance - newAdvance) / 2;
    g.metrics.advance = static_cast<int16_t>(newAdvance);
    g.metrics.originX = static_cast<int16_t>(g.metrics.originX + shift);
    g.pitchShift = shift;
  }
}

void GLibTextSprite::AppendText(const char* text, const char* ruby) {
  if (text == nullptr) return;
  // Consecutive appends with an unchanged attribute reuse one shared GLibTextAttrib. A new object
  // is made only when Equals finds m_current different from m_last, which is set at the end of
  // each append.
  if (!m_shared || !m_current.Equals(m_last)) m_shared = ref_ptr<GLibTextAttrib>(new GLibTextAttrib(m_current));

  // The characters first: a ruby group needs to know its first and last one.
  // -1 stands for a line feed.
  std::vector<int32_t> codes;
  // Control bytes other than the line feed, tabs included, and 0x7F are dropped. A lead byte
  // without its trail ends the scan.
  for (const char* p = text; *p != '\0';) {
    const size_t n = CharLength(p);
    if (n == 0) break;
    const auto b0 = static_cast<unsigned char>(p[0]);
    if (n == 2) {
      codes.push_back(int32_t(b0) * 256 + static_cast<unsigned char>(p[1]));
    } else if (b0 == '\n') {
      codes.push_back(-1);
    } else if (b0 >= 0x20 && b0 != 0x7F) {
      codes.push_back(b0);
    }
    p += n;
  }
  // Line feeds are not characters of the group, so the first/last choice below counts only real
  // ones.
  size_t characters = 0;
  for (int32_t c : codes) characters += c >= 0 ? 1 : 0;

  const bool withRuby = ruby != nullptr;
  size_t k = 0;
  for (int32_t c : codes) {
    if (c < 0) {
      AppendNewLine();
      continue;
    }
    int32_t flags;
    // A lone base glyph gets all three base flags (0x0700). Otherwise the first gets
    // BASE_FIRST|BASE|NOT_LINE_END (0x2300), the last BASE|BASE_LAST|NOT_LINE_START (0x1600), and
    // inner ones BASE with both line rules (0x3200), so the flags forbid a break inside the group.
    // The line-break table is not consulted for these glyphs.
    if (withRuby) {
      if (characters == 1) {
        flags = 0x0700;
      } else if (k == 0) {
        flags = 0x2300;
      } else if (k + 1 == characters) {
        flags = 0x1600;
      } else {
        flags = 0x3200;
      }
    } else {
      flags = GetLineBreakClass(c);
    }
    AppendGlyph(flags, c, true);
    ++k;
  }

  // Ruby glyphs follow the whole base run and are skipped when no base glyph was added. They keep
  // their measured advance and drop line feeds. A single ruby character is both RUBY_FIRST and
  // RUBY_LAST.
  if (k > 0 && withRuby) {
    std::vector<int32_t> rubyCodes;
    for (const char* p = ruby; *p != '\0';) {
      const size_t n = CharLength(p);
      if (n == 0) break;
      const auto b0 = static_cast<unsigned char>(p[0]);
      if (n == 2) {
        rubyCodes.push_back(int32_t(b0) * 256 + static_cast<unsigned char>(p[1]));
      } else if (b0 >= 0x20 && b0 != 0x7F) {
        rubyCodes.push_back(b0);
      }
      p += n;
    }
    for (size_t i = 0; i < rubyCodes.size(); ++i) {
      int32_t flags = GLIB_GLYPH_RUBY;
      if (i == 0) flags |= GLIB_GLYPH_RUBY_FIRST;
      if (i + 1 == rubyCodes.size()) flags |= GLIB_GLYPH_RUBY_LAST;
      AppendGlyph(flags, rubyCodes[i], false);
    }
  }
  m_relayout = 1;
  m_last = m_current;
}

// A line break is an entry with no code, attribute or container.
void GLibTextSprite::AppendNewLine() {
  m_glyphs.emplace_back();
  m_glyphs.back().flags = GLIB_GLYPH_NEWLINE;
  m_relayout = 1;
}

// Each container releases its images, is orphaned and is detached before the deque is cleared;
// newline entries are skipped because they have no container.
void GLibTextSprite::DropGlyphs() {
  for (Glyph& g : m_glyphs) {
    if (!g.container) continue;
    g.container->ReleaseImages();
    g.container->Orphan();
    g.container->Detach();
  }
  m_glyphs.clear();
}

// Resets to m_default rather than to a blank attribute, so whatever StoreDefaultAttrib captured
// survives a Clear. A fresh shared attribute is also made, so new glyphs do not share the old
// text's object. The caret goes back to the top-left margin.
void GLibTextSprite::Clear() {
  DropGlyphs();
  m_current = m_default;
  m_last = m_default;
  m_shared = ref_ptr<GLibTextAttrib>(new GLibTextAttrib(m_default));
  m_lines.clear();
  m_fittedGlyphs = 0;
  m_glyphTotal = 0;
  m_textWidth = 0;
  m_textHeight = 0;
  m_overflowed = 0;
  m_caret = POINT{m_margins.left, m_margins.top};
  m_revealStarted = 0;
  m_revealStart = 0;
}

// Captures the current attribute as the one Clear returns to; later setter calls do not change it
// until this is called again.
HRESULT GLibTextSprite::StoreDefaultAttrib() {
  m_default = m_current;
  return S_OK;
}

HRESULT GLibTextSprite::SetFont(const GLibTextStyle* style) {
  if (style != nullptr) {
    m_current.textStyle = *style;
  } else {
    m_current.textStyle.Init();
  }
  return S_OK;
}

// Clearing the underlay also resets underlaySet, which Equals compares, so the next append gets a
// new shared attribute without the underlay.
HRESULT GLibTextSprite::SetUnderlayFont(const GLibTextStyle* style) {
  if (style == nullptr) {
    m_current.underlaySet = 0;
    m_current.underlayStyle.Init();
    return S_OK;
  }
  m_current.underlayStyle = *style;
  m_current.underlaySet = 1;
  return S_OK;
}

// The same bytes go to both text colours and both ruby colours. Setting the two colour flags also
// switches off fixed pitch for glyphs appended afterwards.
void GLibTextSprite::SetColorBytes(uint32_t colour) {
  m_current.textColor1 = m_current.textColor2 = colour;
  m_current.rubyColor1 = m_current.rubyColor2 = colour;
  m_current.flags |= GLIB_TEXTATTR_TEXT_COLOR | GLIB_TEXTATTR_RUBY_COLOR;
}

// Like the other setters, this changes only m_current, so it reaches glyphs appended afterwards
// and not those already in place.
HRESULT GLibTextSprite::SetRevealInterval(int ms) {
  m_current.revealInterval = ms;
  return S_OK;
}

int GLibTextSprite::GetRevealInterval() { return m_current.revealInterval; }

// fadeMs is stored as the attribute's fadeTime next to the effect.
HRESULT GLibTextSprite::SetRevealEffect(GLibTextSpriteEffector* effect, int fadeMs) {
  m_current.fadeTime = fadeMs;
  m_current.revealEffect = ref_ptr<GLibTextSpriteEffector>(effect);
  return S_OK;
}

HRESULT GLibTextSprite::SetAlignment(int alignment) {
  m_current.alignment = alignment;
  return S_OK;
}
