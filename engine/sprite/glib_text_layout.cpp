// Layout and reveal of the text sprite: glyph entries into lines (with the
// line-breaking classes and whole ruby groups), alignment and justification,
// ruby above its base, the caret and the text extent, then the timed reveal.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/core/glib_log.h"
#include "engine/sprite/glib_text_container.h"
#include "engine/sprite/glib_text_sprite.h"

namespace {

// "テキストスプライトの幅が設定されていません"
constexpr char kNoWidth[] =
    "\x83\x65\x83\x4c\x83\x58\x83\x67\x83\x58\x83\x76\x83\x89\x83\x43\x83\x67\x82\xcc\x95\x9d\x82\xaa\x90\xdd"
    "\x92\xe8\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1";

// Marks "no index" for the break restart point and for an open ruby group.
constexpr size_t kNone = std::numeric_limits<size_t>::max();

// Layout state of a glyph placed by the position pass but not yet moved to
// its line.
constexpr int32_t kPlacedInLine = 2;

// Base glyphs are those that are neither line breaks nor ruby; only they take space in a line and
// count toward the reveal.
bool IsBase(const GLibTextSprite::Glyph& g) { return (g.flags & (GLIB_GLYPH_NEWLINE | GLIB_GLYPH_RUBY)) == 0; }

}  // namespace

void GLibTextSprite::Update() {
  GLibUISprite::Update();
  // UpdateReveal lays the text out again first when a relayout is pending.
  UpdateReveal();
}

void GLibTextSprite::OnAttach() {
  GLibUISprite::OnAttach();
  // The layout waits for the next Update, when the sprite is attached and sized.
  m_relayout = 1;
}

void GLibTextSprite::SetSize(int width, int height) {
  const int32_t* size = GetSizeV();
  // A relayout is flagged only for a real size change. Layout grows the sprite through
  // GLibSprite::SetSize, which skips this override, so growing does not flag another one.
  if (size[0] != width || size[1] != height) m_relayout = 1;
  GLibUISprite::SetSize(width, height);
}

HRESULT GLibTextSprite::SetMargins(int left, int top, int right, int bottom) {
  // Takes effect at the next Layout; no relayout is flagged here.
  m_margins = RECT{left, top, right, bottom};
  return S_OK;
}

HRESULT GLibTextSprite::SetJustify(bool on) {
  m_justify = on ? 1 : 0;
  return S_OK;
}

HRESULT GLibTextSprite::SetAutoSize(bool growWidth, bool growHeight) {
  m_growWidth = growWidth ? 1 : 0;
  m_growHeight = growHeight ? 1 : 0;
  return S_OK;
}

const POINT* GLibTextSprite::GetCaretPos() { return &m_caret; }

bool GLibTextSprite::IsOverflowed() { return m_overflowed != 0; }

HRESULT GLibTextSprite::Layout() {
  m_fittedGlyphs = 0;
  m_glyphTotal = 0;
  m_textWidth = 0;
  m_textHeight = 0;
  if (m_glyphs.empty()) return S_OK;

  const int32_t* size = GetSizeV();
  // The usable width is the sprite's width less both side margins: 200 wide with margins 8 and 8
  // gives 184.
  int32_t width = size[0] - m_margins.left - m_margins.right;
  int32_t height = size[1] - m_margins.top - m_margins.bottom;
  bool grow = false;
  bool rerun = false;
  if (!LinePass(true, &width, height, &grow, &rerun)) return E_FAIL;
  // The first pass keeps the line-breaking rules. If it finds no legal point to break, it stops
  // early and the whole text is laid out again without rules.
  if (rerun && !LinePass(false, &width, height, &grow, &rerun)) return E_FAIL;
  // Lines finished before the width grew were aligned in a narrower width:
  // align every line in the final one.
  if (grow && m_growWidth) LinePass(true, &width, height, &grow, &rerun);

  m_overflowed = 0;
  // Cleared so that PlaceLines moves only glyphs placed by this layout.
  for (Glyph& g : m_glyphs) g.laidOut = 0;
  // The full sprite width is passed so that ruby can be kept inside the sprite.
  PlaceGlyphs(width + m_margins.left + m_margins.right);
  PlaceLines(height, m_growHeight != 0, &height, &grow);
  PlaceCaret(width);

  m_textWidth = width + m_margins.left + m_margins.right;
  // m_textHeight holds the last line's bottom from PlaceLines; the margins are added to it here.
  m_textHeight += m_margins.top + m_margins.bottom;
  if (grow) GLibSprite::SetSize(width + m_margins.left + m_margins.right, m_margins.top + m_margins.bottom + height);
  return S_OK;
}

// Returns false only when there is no width to wrap in. Otherwise it fills m_lines and
// m_rubyGroups from scratch. When it sets *rerun, it returns early with the lines made so far.
bool GLibTextSprite::LinePass(bool rules, int32_t* widthInOut, int32_t height, bool* grow, bool* rerun) {
  int32_t& W = *widthInOut;
  *rerun = false;
  m_lines.clear();
  m_rubyGroups.clear();

  const size_t n = m_glyphs.size();
  Line line;
  int32_t prev = 0;
  // candidate is the last glyph before which a break is allowed, and candidateLine is the line as
  // it stood just before that glyph. Breaking there rewinds both j and the line to that point.
  size_t candidate = 0;
  Line candidateLine = line;
  // The last candidate broken at. Reaching it again means going back would loop, so a rerun is
  // asked for.
  size_t restart = kNone;
  size_t lineStart = 0;
  size_t openGroup = kNone;

  // Puts base glyph j at the end of the line, x being the line's new width.
  auto addBase = [&](size_t j, int32_t x) {
    Glyph& g = m_glyphs[j];
    // A ruby group is keyed by its first base glyph. It stays open until its last ruby glyph, so
    // the ruby that follows finds it.
    if (g.flags & GLIB_GLYPH_BASE_FIRST) {
      RubyGroup group;
      group.firstBase = j;
      m_rubyGroups[j] = group;
      openGroup = j;
    }
    if (openGroup != kNone) {
      RubyGroup& group = m_rubyGroups[openGroup];
      if (g.flags & GLIB_GLYPH_BASE_LAST) group.lastBase = j;
      if (g.flags & GLIB_GLYPH_BASE) group.baseWidth += g.metrics.advance;
    }
    const int32_t alignment = g.attrib ? g.attrib->alignment : 0;
    // Only alignments in the known range change the line; the last such base glyph decides for the
    // whole line.
    if (alignment >= GLIB_TEXT_ALIGN_LEFT && alignment <= GLIB_TEXT_ALIGN_RIGHT) line.alignment = alignment - 1;
    g.xInLine = line.width;
    line.width = x;
    line.ascent = std::max<int32_t>(line.ascent, g.metrics.ascent);
    line.height = std::max<int32_t>(line.height - line.ascent, g.metrics.height - g.metrics.ascent) + line.ascent;
    // Without an attribute, a spacing of 10 is used; a line takes the largest spacing among its
    // glyphs.
    const int32_t spacing = g.attrib ? g.attrib->textStyle.spacing : 10;
    line.spacing = std::max(line.spacing, spacing);
    ++line.count;
    line.last = j;
    prev = g.flags;
  };

  size_t j = 0;
  while (j < n) {
    Glyph& g = m_glyphs[j];
    // The break ends the current line unwrapped, so it is not justified. The break glyph becomes
    // the first entry of the next line, with no base counted.
    if (g.flags & GLIB_GLYPH_NEWLINE) {
      AlignLine(&line, W, height, false);
      m_lines.push_back(line);
      line = Line{};
      line.first = line.last = j;
      prev = 0;
      candidate = j;
      candidateLine = line;
      lineStart = j;
      ++j;
      continue;
    }
    // Ruby is attached only to an open group; ruby outside any group is passed over and is never
    // placed.
    if (g.flags & GLIB_GLYPH_RUBY) {
      if (openGroup != kNone) {
        RubyGroup& group = m_rubyGroups[openGroup];
        if (g.flags & GLIB_GLYPH_RUBY_FIRST) {
          group.firstRuby = j;
          group.hasRuby = true;
        }
        group.rubyAscent = std::max<int32_t>(group.rubyAscent, g.metrics.ascent);
        // For ruby, xInLine is the offset within the group's ruby run, not within the line.
        g.xInLine = group.rubyWidth;
        group.rubyHeight =
            std::max<int32_t>(group.rubyHeight - group.rubyAscent, g.metrics.height - g.metrics.ascent) +
            group.rubyAscent;
        group.rubyWidth += g.metrics.advance;
        if (g.flags & GLIB_GLYPH_RUBY_LAST) {
          group.lastRuby = j;
          openGroup = kNone;
        }
        // The line's range is extended so that the ruby entries fall inside it.
        line.last = j;
      }
      ++j;
      continue;
    }

    int32_t x = line.width + g.metrics.advance;
    // A break is allowed before g only when g may start a line and the previous base may end one.
    if ((g.flags & GLIB_GLYPH_NOT_LINE_START) == 0 && (prev & GLIB_GLYPH_NOT_LINE_END) == 0) {
      candidate = j;
      candidateLine = line;
    }
    // With width growth on, the line widens to fit instead of wrapping.
    if (m_growWidth) {
      if (x > W) {
        W = x;
        *grow = true;
      }
    } else if (x >= W) {
      if (W <= 0) {
        GLibDefaultErrorBox.Printf("%s", kNoWidth);
        return false;
      }
      // A line takes at least one glyph, however narrow the width.
      if (line.count > 0) {
        size_t b = j;
        // Without rules, or when the glyph itself may start a line, the break goes right before
        // it.
        if (!rules || candidate == j) {
          b = j;
        } else if (candidate == restart || candidate <= lineStart || candidateLine.count == 0) {
          // Nowhere to go back to: the text is laid out again without rules.
          *rerun = true;
        } else {
          b = candidate;
          line = candidateLine;
          // Remembered so that the same break point is never used twice in a row.
          restart = candidate;
        }
        // Passed as wrapped, so justification applies to this line.
        AlignLine(&line, W, height, true);
        m_lines.push_back(line);
        if (*rerun) return true;
        line = Line{};
        line.first = b;
        lineStart = b;
        j = b;
        // The glyph at b starts the new line, so the new width is just its advance.
        x = m_glyphs[b].metrics.advance;
      }
    }
    addBase(j, x);
    ++j;
  }
  AlignLine(&line, W, height, false);
  m_lines.push_back(line);
  return true;
}

void GLibTextSprite::AlignLine(Line* line, int width, int height, bool wrapped) {
  (void)height;
  if (line == nullptr || line->first >= m_glyphs.size()) return;
  const size_t last = std::min(line->last, m_glyphs.size() - 1);
  // Justification spreads the slack over the base glyphs. For a wrapped line that does not begin
  // with a break, three glyphs with slack 7 give each = 2 and extra = 1, and the glyphs move by 0,
  // 3 and 5.
  if (wrapped && m_justify && line->count > 0) {
    const int32_t slack = width - line->width;
    const int32_t each = slack / line->count;
    const int32_t extra = slack % line->count;
    int32_t k = 0;
    for (size_t i = line->first; i <= last; ++i) {
      Glyph& g = m_glyphs[i];
      if (g.flags & GLIB_GLYPH_RUBY) continue;
      if ((g.flags & GLIB_GLYPH_NEWLINE) == 0) g.xInLine += k * each + std::min(k, extra);
      ++k;
    }
    return;
  }
  int32_t d = width - line->width;
  if (line->alignment == 1) {
    d /= 2;
  } else if (line->alignment != 2) {
    d = 0;
  }
  // A line wider than the width stays at the left edge rather than leaving
  // the sprite.
  if (d <= 0 || line->count <= 0) return;
  for (size_t i = line->first; i <= last; ++i) {
    Glyph& g = m_glyphs[i];
    if ((g.flags & (GLIB_GLYPH_RUBY | GLIB_GLYPH_NEWLINE)) == 0) g.xInLine += d;
  }
}

void GLibTextSprite::PlaceGlyphs(int32_t spriteWidth) {
  const int32_t ml = m_margins.left;
  const int32_t mt = m_margins.top;
  // Every glyph takes the reveal timing current at layout time.
  const int32_t fade = m_current.fadeTime;
  const int32_t interval = m_current.revealInterval;
  int32_t t = 0;
  size_t groupFirst = kNone;
  for (const Line& line : m_lines) {
    if (line.first >= m_glyphs.size()) continue;
    const size_t last = std::min(line.last, m_glyphs.size() - 1);
    for (size_t i = line.first; i <= last; ++i) {
      Glyph& g = m_glyphs[i];
      if (!IsBase(g)) continue;
      // The rectangle top puts every base on the line's baseline; PlaceLines adds the line's top
      // later.
      g.rect.left = g.xInLine + ml - g.pitchShift;
      g.rect.right = g.rect.left + g.metrics.advance;
      g.rect.top = line.ascent + mt - g.metrics.ascent;
      g.rect.bottom = g.rect.top + g.metrics.height;
      g.fadeTime = fade;
      g.revealInterval = interval;
      g.revealDelay = t;
      // With no fade and no interval, glyphs are shown at once.
      if (fade == 0 && interval == 0) g.revealed = 1;
      // Each unrevealed glyph pushes the next delay by interval times advance over 20. With
      // interval 40 and advance 20, the next glyph starts 40 later.
      if (!g.revealed) t += interval * g.metrics.advance / 20;
      g.laidOut = kPlacedInLine;
      if (g.flags & GLIB_GLYPH_BASE_FIRST) groupFirst = i;
      if ((g.flags & GLIB_GLYPH_BASE_LAST) == 0 || groupFirst == kNone) continue;

      auto it = m_rubyGroups.find(groupFirst);
      groupFirst = kNone;
      if (it == m_rubyGroups.end() || !it->second.hasRuby) continue;
      const RubyGroup& group = it->second;
      const Glyph& first = m_glyphs[group.firstBase];
      // The ruby run is centred over the span from the first base's left to the last base's right.
      // A span of 100..140 with ruby 60 wide starts it at 90.
      int32_t x0 = (g.rect.right + first.rect.left) / 2 - group.rubyWidth / 2;
      // Ruby wider than its base stays inside the sprite where it can.
      x0 = std::min(x0, spriteWidth - group.rubyWidth);
      // Applied last, so ruby wider than the sprite starts at 0.
      x0 = std::max(x0, 0);
      // Ruby reveals halfway between its first and last base: delays 0 and 120 give 60.
      const int32_t delay = first.revealDelay + (g.revealDelay - first.revealDelay) / 2;
      const size_t lastRuby = std::min(group.lastRuby, m_glyphs.size() - 1);
      for (size_t r = group.firstRuby; r <= lastRuby; ++r) {
        Glyph& ruby = m_glyphs[r];
        if ((ruby.flags & GLIB_GLYPH_RUBY) == 0) continue;
        ruby.rect.left = x0 + ruby.xInLine - ruby.pitchShift;
        ruby.rect.right = ruby.rect.left + ruby.metrics.advance;
        // The ruby baseline sits at the line's top, so ruby is drawn above the base glyphs once
        // the line's y is added.
        ruby.rect.top = mt - ruby.metrics.ascent;
        ruby.rect.bottom = ruby.rect.top + ruby.metrics.height;
        ruby.fadeTime = fade;
        ruby.revealInterval = interval;
        ruby.revealDelay = delay;
        if (fade == 0 && interval == 0) ruby.revealed = 1;
        ruby.laidOut = kPlacedInLine;
      }
    }
  }
}

void GLibTextSprite::PlaceLines(int32_t height, bool growHeight, int32_t* newHeight, bool* grow) {
  int32_t H = height;
  int32_t y = 0;
  m_lineTops.clear();
  for (const Line& line : m_lines) {
    const bool fits = y + line.height <= H;
    if (!fits) {
      // Set even when the height then grows, so the overflow is still reported.
      m_overflowed = 1;
      if (growHeight) {
        H = y + line.height;
        *grow = true;
      }
    }
    m_textHeight = y + line.height;
    if (line.first < m_glyphs.size()) {
      const size_t last = std::min(line.last, m_glyphs.size() - 1);
      for (size_t i = line.first; i <= last; ++i) {
        Glyph& g = m_glyphs[i];
        if (g.laidOut != kPlacedInLine) continue;
        if (IsBase(g)) {
          ++m_glyphTotal;
          // Only base glyphs are counted, and only those on fitting lines count as fitted.
          if (fits) ++m_fittedGlyphs;
        }
        g.rect.top += y;
        g.rect.bottom += y;
        g.laidOut = 1;
        if (g.container) {
          g.container->SetGlyphRect(&g.rect);
          // A container shows at once only if its glyph is already revealed; UpdateReveal handles
          // the rest.
          g.container->SetVisible(g.revealed != 0);
        }
      }
    }
    // Kept so that the caret can find the last line's top.
    m_lineTops.push_back(y);
    y += line.spacing + line.height;
  }
  *newHeight = H;
}

void GLibTextSprite::PlaceCaret(int32_t width) {
  // Empty text puts the caret at the top-left of the margins.
  if (m_lines.empty()) {
    m_caret = POINT{m_margins.left, m_margins.top};
    return;
  }
  const Line& line = m_lines.back();
  const int32_t lineTop = m_lineTops.empty() ? 0 : m_lineTops.back();
  // A text that ends with ruby puts the caret after its base; one that ends
  // with a line break at the start of the new line.
  size_t last = std::min(line.last, m_glyphs.size() - 1);
  while (last > line.first && (m_glyphs[last].flags & GLIB_GLYPH_RUBY)) --last;
  const Glyph& g = m_glyphs[last];
  // If the last line holds only a break, or its last glyph was never placed, the caret goes to the
  // start of that line.
  if (!IsBase(g) || g.laidOut == 0) {
    m_caret = POINT{m_margins.left, lineTop + m_margins.top};
    return;
  }
  // If one more glyph as wide as the last would not fit, the caret moves to the start of the next
  // line.
  if (width - m_margins.right < line.width + (g.rect.right - g.rect.left)) {
    m_caret = POINT{m_margins.left, g.rect.bottom + line.spacing};
  } else {
    m_caret = POINT{line.width, g.rect.top};
  }
}

void GLibTextSprite::UpdateReveal() {
  if (m_relayout) {
    Layout();
    m_relayout = 0;
  }
  // The clock starts on the first call after the previous reveal finished, so delays count from
  // then.
  const auto now = static_cast<uint32_t>(m_revealClock.Get());
  if (!m_revealStarted) {
    m_revealStart = now;
    m_revealStarted = 1;
  }
  // The difference is taken in 32 bits, so a wrapping clock still counts right: start 0xFFFFFF00
  // and now 0x100 give 512.
  const int64_t e = static_cast<int64_t>(static_cast<uint32_t>(now - m_revealStart));
  bool all = true;
  for (Glyph& g : m_glyphs) {
    // Glyphs that are not placed or have no container neither show nor hold up completion.
    if (!g.laidOut || !g.container) continue;
    GLibTextSpriteContainer* c = g.container.Get();
    if (g.revealed) {
      c->SetGlyphAlpha(255);
      c->SetVisible(true);
      continue;
    }
    const int64_t delay = g.revealDelay;
    if (e < delay) {
      c->SetVisible(false);
      all = false;
    } else if (e < delay + g.fadeTime) {
      // Alpha rises linearly over the fade. 50 into a fade of 200 gives 50 × 255 / 200 = 63.
      const uint32_t alpha = (static_cast<uint32_t>(e - delay) * 255u) / static_cast<uint32_t>(g.fadeTime);
      c->SetGlyphAlpha(static_cast<int>(alpha & 0xFF));
      c->SetVisible(true);
      all = false;
    } else {
      c->SetGlyphAlpha(255);
      c->SetVisible(true);
      g.revealed = 1;
    }
  }
  // When everything is shown, the clock is reset, so glyphs added later time their delays from a
  // fresh start.
  if (all) {
    m_revealStarted = 0;
    m_revealStart = 0;
  }
}

void GLibTextSprite::RevealAll() {
  for (Glyph& g : m_glyphs) {
    g.revealed = 1;
    // Visibility follows at the next UpdateReveal, which shows every revealed glyph.
    if (g.container) g.container->SetGlyphAlpha(255);
  }
}

bool GLibTextSprite::IsRevealComplete() {
  for (const Glyph& g : m_glyphs) {
    // Ruby and breaks are ignored, so completion depends on base glyphs alone.
    if (IsBase(g) && !g.revealed) return false;
  }
  return true;
}
