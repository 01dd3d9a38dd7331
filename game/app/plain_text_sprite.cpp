/*
 * Builds one child glyph sprite per character of the text. Layout first turns the text into
 * character codes: it drops tags and carriage returns, honours backslash escapes and joins a
 * two-byte lead byte with the byte after it. It then places each glyph from the font maker
 * service, breaking lines at '\n' and at the wrap width less the side margins, and sizes the
 * sprite to the widest line plus the margins. SetText and SetMargins only store values, and
 * nothing on screen changes until Layout runs again.
 */
#include "game/app/plain_text_sprite.h"

#include <algorithm>
#include <vector>

#include "engine/director/glib_sc_services.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/ig_font.h"
#include "engine/surface/glib_bg.h"

namespace {

bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

PlainTextSprite::PlainTextSprite(const GUID& style, int32_t spacing) : m_style(style), m_spacing(spacing) {}

PlainTextSprite::~PlainTextSprite() = default;

void PlainTextSprite::SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  m_margins[0] = left;
  m_margins[1] = top;
  m_margins[2] = right;
  m_margins[3] = bottom;
}

void PlainTextSprite::SetText(const char* text) { m_text = text != nullptr ? text : ""; }

void PlainTextSprite::Layout() {
  // Old glyphs are detached first so that a second Layout replaces the children instead of
  // stacking new ones on top.
  for (auto& glyph : m_glyphs) glyph->Detach();
  m_glyphs.clear();
  IGFontMaker* maker = GLibScFindService<IGFontMaker>(OBJID_IGFontMaker);
  // Codes of the characters, line breaks as '\n'.
  std::vector<uint16_t> codes;
  for (size_t i = 0; i < m_text.size(); ++i) {
    const auto c = static_cast<unsigned char>(m_text[i]);
    // A '<' with no later '>' is not a tag and is kept as an ordinary character.
    if (c == '<') {
      const size_t end = m_text.find('>', i);
      if (end != std::string::npos) {
        i = end;
        continue;
      }
    }
    // The byte after a backslash is taken as it is, so "\<" gives a plain '<' and "\\r" keeps the
    // carriage return; a backslash at the very end is kept as itself.
    if (c == '\\' && i + 1 < m_text.size()) {
      ++i;
    } else if (c == '\r') {
      continue;
    }
    const auto d = static_cast<unsigned char>(m_text[i]);
    if (IsLead(d) && i + 1 < m_text.size()) {
      codes.push_back(static_cast<uint16_t>(d << 8 | static_cast<unsigned char>(m_text[i + 1])));
      ++i;
    } else {
      codes.push_back(d);
    }
  }
  // Each line steps down by the height of the most recently drawn glyph, or 20 until a glyph
  // reports one.
  int32_t lineHeight = 20;
  int32_t x = 0, y = 0, widest = 0;
  for (uint16_t code : codes) {
    if (code == '\n') {
      widest = std::max(widest, x);
      x = 0;
      y += lineHeight + m_spacing;
      continue;
    }
    IGBg* glyph = nullptr;
    RECT box{0, 0, 0, 0};
    GLibGlyphMetrics metrics{};
    const bool drawn = maker != nullptr && SUCCEEDED(maker->GetFont(code, &m_style, &glyph, &box, &metrics));
    // Without a glyph the advance is guessed: 10 for a one-byte code, 20 for a two-byte one.
    int32_t advance = drawn ? metrics.advance : (code < 0x100 ? 10 : 20);
    if (drawn && metrics.height > 0) lineHeight = metrics.height;
    // Because of x > 0, a line always holds at least one glyph, even one wider than the limit.
    // Example: wrap 200 with margins 10 and 10 leaves 180, so at x = 175 a glyph of advance 10
    // moves to the next line.
    if (m_wrap > 0 && x > 0 && x + advance > m_wrap - m_margins[0] - m_margins[2]) {
      widest = std::max(widest, x);
      x = 0;
      y += lineHeight + m_spacing;
    }
    if (drawn && glyph != nullptr) {
      ref_ptr<GLibSpriteBg> sprite(new GLibSpriteBg());
      sprite->SetImage(glyph);
      sprite->SetPosition(m_margins[0] + x - box.left + metrics.originX, m_margins[1] + y - box.top);
      AddChild(sprite.Get(), 0);
      m_glyphs.push_back(sprite);
    }
    // The glyph reference that GetFont handed out is released here whether or not a sprite was
    // made from it.
    if (glyph != nullptr) glyph->Release();
    x += advance;
  }
  widest = std::max(widest, x);
  // Empty text has height 0, so the sprite then measures only its margins.
  const int32_t height = codes.empty() ? 0 : y + lineHeight;
  SetSize(widest + m_margins[0] + m_margins[2], height + m_margins[1] + m_margins[3]);
}
