/*
 * Turns style markup into a GLibFontStyle and registers styles with the font maker. Parsing clears
 * the style and splits the markup into tags. For each known tag name it reads the integer
 * attributes and colour pair and sets that tag's four-bit flag group to 1 (one colour) or 3 (two
 * colours); blur always sets 1. Numbers are read the way atoi and "%x" read them, so a missing or
 * malformed attribute leaves 0 or the fallback colour.
 */
#include "engine/sprite/glib_font_style.h"

#include <cstring>
#include <limits>

#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_string.h"
#include "engine/sprite/ig_font.h"

namespace {

// CP932 face name of the default proportional gothic font.
constexpr const char kDefaultFace[] = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";

// Read through GLibFontColorFromValue, this is black at alpha 127; it is the colour fallback for
// the shadow, shadow2 and edge tags.
constexpr uint32_t kDefaultShadowColor = 0x0000007Fu;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One hexadecimal number as "%x" reads it (blanks, a sign, an optional 0x);
// the value keeps its low 32 bits.
bool ReadHex(const char* text, uint32_t* out) {
  if (text == nullptr) return false;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The 0x prefix is skipped only when a hex digit follows; in "0xg" the 0 is read and the value
  // is 0.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexValue(p[2]) >= 0) p += 2;
  if (HexValue(*p) < 0) return false;
  uint32_t v = 0;
  // Digits past the eighth shift the high ones out; "-10" gives 0xFFFFFFF0.
  for (; HexValue(*p) >= 0; ++p) v = (v << 4) | uint32_t(HexValue(*p));
  *out = negative ? 0u - v : v;
  return true;
}

// A decimal integer as atoi and "%d" read it; false (value untouched) when
// there is no digit. Out-of-range values saturate.
bool ReadInt(const char* text, int32_t* out) {
  if (text == nullptr) return false;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Growth stops once the value reaches 2^32, so a long digit run cannot overflow int64 and
    // still clamps below: "-5000000000" gives INT32_MIN.
    if (v < int64_t(1) << 32) v = v * 10 + (*p - '0');
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) v = std::numeric_limits<int32_t>::min();
  *out = static_cast<int32_t>(v);
  return true;
}

int32_t AttributeInt(const GLibTagInfo& tag, const char* name) {
  int32_t v = 0;
  ReadInt(tag.GetAttribute(name), &v);
  return v;
}

// Reads "color" and "color2" over the defaults; returns the group value.
uint32_t ReadColors(const GLibTagInfo& tag, uint32_t fallback, GLibFontColor* c1, GLibFontColor* c2) {
  uint32_t color = fallback, color2 = fallback;
  uint32_t v = 0;
  // color sets both colours; color2 then overrides only the second, so color2 alone pairs the
  // fallback with its value.
  if (ReadHex(tag.GetAttribute("color"), &v)) color = color2 = v;
  if (ReadHex(tag.GetAttribute("color2"), &v)) color2 = v;
  *c1 = GLibFontColorFromValue(color);
  *c2 = GLibFontColorFromValue(color2);
  // 1 is the group's on bit alone; 3 adds its gradient bit. Equal colours give 1 even when both
  // attributes were written.
  return color == color2 ? 1u : 3u;
}

void SetGroup(GLibFontStyle* style, int shift, uint32_t value) {
  // Shifts 0, 4, 8, 12 and 16 select the text, shadow, shadow2, edge and blur groups; a repeated
  // tag overwrites the group and fields of the earlier one.
  style->flags = (style->flags & ~(0xFu << shift)) | (value << shift);
}

}  // namespace

void GLibFontStyle::Clear() { std::memset(this, 0, sizeof(*this)); }

GLibFontColor GLibFontColorFromValue(uint32_t v) {
  return GLibFontColor{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

bool GLibParseTextStyle(const char* markup, GLibFontStyle* style) {
  // The style is cleared first, so a false result leaves a style with everything off.
  style->Clear();
  if (markup == nullptr || *markup == '\0') return false;
  const std::list<GLibTagInfo> tags = GLibParseTags(markup);
  if (tags.empty()) return false;
  for (const GLibTagInfo& tag : tags) {
    // Tags with other names are skipped, yet their presence still makes the result true.
    if (tag.name == "font") {
      SetGroup(style, 0, ReadColors(tag, 0xFFFFFFFFu, &style->textColor1, &style->textColor2));
    } else if (tag.name == "shadow") {
      style->shadowDx = AttributeInt(tag, "dx");
      style->shadowDy = AttributeInt(tag, "dy");
      SetGroup(style, 4, ReadColors(tag, kDefaultShadowColor, &style->shadowColor1, &style->shadowColor2));
    } else if (tag.name == "shadow2") {
      style->shadow2Dx = AttributeInt(tag, "dx");
      style->shadow2Dy = AttributeInt(tag, "dy");
      SetGroup(style, 8, ReadColors(tag, kDefaultShadowColor, &style->shadow2Color1, &style->shadow2Color2));
    } else if (tag.name == "edge") {
      style->edgeSize = AttributeInt(tag, "size");
      SetGroup(style, 12, ReadColors(tag, kDefaultShadowColor, &style->edgeColor1, &style->edgeColor2));
    } else if (tag.name == "blur") {
      style->blurX = AttributeInt(tag, "x");
      style->blurY = AttributeInt(tag, "y");
      SetGroup(style, 16, 1);
    }
  }
  return true;
}

HRESULT GLibRegisterTextStyle(const GUID* styleId, IGFont* font, const char* markup) {
  GLibFontStyle style;
  if (!GLibParseTextStyle(markup, &style)) return E_FAIL;
  // When no font maker is published nothing is registered, yet S_OK is still returned.
  if (IGFontMaker* maker = GLibIfSingleton<IGFontMaker>::Get(OBJID_IGFontMaker)) {
    maker->RegisterStyle(styleId, font, &style);
  }
  return S_OK;
}

void GLibMakeDefaultTextStyle(GLibFontStyle* style) {
  style->Clear();
  // Both gradient bits are set, but each pair holds equal colours, so the top and bottom colours
  // match.
  style->flags = GLIB_FONTSTYLE_TEXT | GLIB_FONTSTYLE_TEXT_GRADIENT | GLIB_FONTSTYLE_EDGE |
                 GLIB_FONTSTYLE_EDGE_GRADIENT;
  style->textColor1 = style->textColor2 = GLibFontColor{255, 255, 255, 255};
  style->edgeSize = 1;
  style->edgeColor1 = style->edgeColor2 = GLibFontColor{0, 0, 0, 127};
}

void GLibRegisterDefaultTextStyles(IUnknown* fontMaker) {
  IGFontMaker* maker = GLibCastInterface<IGFontMaker>(fontMaker);
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  if (maker == nullptr || mng == nullptr) return;
  ref_ptr<IGFont> fonts[2];
  const int32_t sizes[2] = {16, 10};
  for (int i = 0; i < 2; ++i) {
    IUnknown* made = nullptr;
    // A font that cannot be made stays null, and its style is still registered with it.
    if (FAILED(mng->CreateInstance(CLSID_GLibFont, &made)) || made == nullptr) continue;
    fonts[i] = ref_ptr<IGFont>(GLibCastInterface<IGFont>(made));
    made->Release();
    if (fonts[i]) fonts[i]->CreateFromFace(sizes[i], kDefaultFace, 4);
  }
  GLibFontStyle style;
  GLibMakeDefaultTextStyle(&style);
  maker->RegisterStyle(&STYLEID_Default, fonts[0].Get(), &style);
  maker->RegisterStyle(&STYLEID_DefaultRuby, fonts[1].Get(), &style);
}
