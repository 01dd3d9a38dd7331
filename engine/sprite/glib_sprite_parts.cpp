/*
 * Keeps a set of active state names taken from "|"-separated lists, and turns them into the
 * picture cell a widget shows. ChooseStatePattern maps the names to one of six state entries.
 * GLibFillStatePatterns gives missing entries a fallback cell. Each pattern sprite cuts its image
 * into cells at construction and shows the chosen cell through one child GLibSpriteBg, which
 * Update switches. GLibSpritePatternEx can instead compose a nine-slice picture of the sprite's
 * size from the cell, using margins read from a "%zoom" layer. It recomposes only when the pattern
 * or the size changes.
 */
#include "engine/sprite/glib_sprite_parts.h"

#include <cctype>
#include <cstring>

#include "engine/core/glib_helpers.h"
#include "engine/core/glib_text_scanner.h"
#include "engine/display/glib_bg_info.h"
#include "engine/surface/glib_bg.h"

namespace {

// Calls f with each non-empty name of a "|"-separated list; a "|" that is
// the second byte of a double-byte character does not separate.
template <class F>
void ForEachName(const char* list, F f) {
  // A null list adds nothing, so SetParts(nullptr) just clears every name.
  if (list == nullptr) return;
  std::string name;
  for (const char* p = list; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // A lead byte always takes the byte after it, even a "|". A lead byte at the very end of the
    // list is kept as a plain byte.
    if (GLibIsLeadByte(c) && p[1] != '\0') {
      name += *p++;
      name += *p;
      continue;
    }
    if (c == '|') {
      // Empty names are dropped, so "a||b|" gives "a" and "b".
      if (!name.empty()) f(name);
      name.clear();
      continue;
    }
    name += *p;
  }
  // The last name has no "|" after it and is handed over here.
  if (!name.empty()) f(name);
}

// Compares byte by byte with std::tolower after checking the lengths, so "FALSE" and "False" both
// match "false".
bool EqualsNoCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The parts rectangle and every cell's copy of it.
RECT PartsRect(GLibBgInfo& info, int partsIndex) {
  RECT p{0, 0, 0, 0};
  // When the image has no "%parts" layer for this index, the rectangle of cell 0 is used instead.
  if (FAILED(info.GetLayerRect("%parts", partsIndex, &p))) info.GetPatternRect(0, &p);
  return p;
}

std::vector<RECT> PatternRects(GLibBgInfo& info, const RECT& p) {
  std::vector<RECT> rects;
  const int num = info.GetPatternNum();
  rects.reserve(size_t(num));
  for (int i = 0; i < num; ++i) {
    RECT c{0, 0, 0, 0};
    info.GetPatternRect(i, &c);
    // Each cell keeps its own left offset but takes its width and its vertical range from the
    // parts rectangle. With p = {10, 5, 40, 25} and a cell at left 100, the result is {110, 5,
    // 140, 25}.
    rects.push_back(RECT{c.left + p.left, p.top, c.left + p.right, p.bottom});
  }
  return rects;
}

// The owner takes the child's size, and the child is added under key 0 showing the first cell, or
// the whole image when there are no cells. If creation fails, the invalid pointer is returned and
// the owner is left unchanged.
ref_ptr<GLibSpriteBg> MakeImageSprite(GLibSprite* owner, IGBg* image, const RECT* first) {
  ref_ptr<GLibSpriteBg> sprite = GLibNewSpriteBg();
  if (!sprite.IsValid()) return sprite;
  sprite->SetImageRect(image, first);
  owner->SetSizeV(sprite->GetSizeV());
  owner->AddChild(sprite.Get(), 0);
  return sprite;
}

}  // namespace

void GLibFillStatePatterns(int32_t* out, const int* in) {
  // in must hold six entries. Given {0, 1, -1, -1, -1, -1}, out becomes {0, 1, 0, 1, 0, 1}; given
  // only {3, -1, ...}, every entry becomes 3.
  for (int i = 0; i < GLIB_PATTERN_COUNT; ++i) out[i] = in != nullptr ? in[i] : -1;
  // ON is filled from OFF in this loop, before DISABLE_ON and ON_FOCUS are filled from ON in the
  // next one.
  for (int i : {GLIB_PATTERN_DISABLE, GLIB_PATTERN_OFF_FOCUS, GLIB_PATTERN_ON}) {
    if (out[i] == -1) out[i] = out[GLIB_PATTERN_OFF];
  }
  for (int i : {GLIB_PATTERN_DISABLE_ON, GLIB_PATTERN_ON_FOCUS}) {
    if (out[i] == -1) out[i] = out[GLIB_PATTERN_ON];
  }
}

GLibSpriteParts::GLibSpriteParts() = default;
GLibSpriteParts::~GLibSpriteParts() = default;

HRESULT GLibSpriteParts::SetParts(const char* list) {
  m_partList.clear();
  m_activeParts.clear();
  // Replaces the whole name set, while AddParts only adds to it; duplicate names collapse in the
  // std::set.
  ForEachName(list, [this](const std::string& n) { m_activeParts.insert(n); });
  return S_OK;
}

HRESULT GLibSpriteParts::AddParts(const char* list) {
  ForEachName(list, [this](const std::string& n) { m_activeParts.insert(n); });
  return S_OK;
}

HRESULT GLibSpriteParts::RemoveParts(const char* list) {
  ForEachName(list, [this](const std::string& n) { m_activeParts.erase(n); });
  return S_OK;
}

const char* GLibSpriteParts::GetPartName(int n) {
  // Names are ordered by std::string comparison, so with {"on", "focus"} index 0 is "focus". The
  // pointer stays valid until that name is removed or the set is reset.
  if (n < 0 || size_t(n) >= m_activeParts.size()) return nullptr;
  auto it = m_activeParts.begin();
  std::advance(it, n);
  return it->c_str();
}

bool GLibSpriteParts::HasPart(const char* name) { return name != nullptr && m_activeParts.count(name) != 0; }

int GLibSpriteParts::GetPartListCount() { return int(m_partList.size()); }

bool GLibSpriteParts::IsAnimating() { return false; }

// "disable" outranks "on", and "on" outranks "off"; "focus" only picks the focus variant of "on"
// or "off". {"disable", "on", "focus"} gives DISABLE_ON, and a set with none of the three gives
// -1.
int GLibSpriteParts::ChooseStatePattern(const int32_t* patterns) {
  const bool focus = HasPart("focus");
  if (HasPart("disable")) return patterns[HasPart("on") ? GLIB_PATTERN_DISABLE_ON : GLIB_PATTERN_DISABLE];
  if (HasPart("on")) return patterns[focus ? GLIB_PATTERN_ON_FOCUS : GLIB_PATTERN_ON];
  if (HasPart("off")) return patterns[focus ? GLIB_PATTERN_OFF_FOCUS : GLIB_PATTERN_OFF];
  return -1;
}

GLibSpritePattern::GLibSpritePattern(IGBg* image, int partsIndex, const int statePatterns[6]) {
  GLibFillStatePatterns(m_statePatterns, statePatterns);
  m_image = ref_ptr<IGBg>(image);
  GLibBgInfo info(image);
  const RECT p = PartsRect(info, partsIndex);
  m_patternRects = PatternRects(info, p);
  // The first cell is shown from the start, before any Update.
  m_imageSprite = MakeImageSprite(this, image, m_patternRects.empty() ? nullptr : &m_patternRects[0]);
}

GLibSpritePattern::~GLibSpritePattern() = default;

void GLibSpritePattern::Update() {
  const int n = ChooseStatePattern(m_statePatterns);
  // A result of -1, from no state name or an unset entry, or any index past the cells, keeps the
  // current cell.
  if (n < 0 || size_t(n) >= m_patternRects.size()) return;
  SelectPattern(n);
}

HRESULT GLibSpritePattern::SelectPattern(int n) {
  // Switches only the source rectangle of the child sprite; the image itself is unchanged.
  if (!m_imageSprite.IsValid() || n < 0 || size_t(n) >= m_patternRects.size()) return E_FAIL;
  return m_imageSprite->SetSourceRect(&m_patternRects[size_t(n)]);
}

GLibSpritePatternEx::GLibSpritePatternEx(IGBg* image, int partsIndex, const int statePatterns[6], bool direct)
    : m_direct(direct ? 1 : 0) {
  GLibFillStatePatterns(m_statePatterns, statePatterns);
  m_image = ref_ptr<IGBg>(image);
  GLibBgInfo info(image);
  const RECT p = PartsRect(info, partsIndex);
  if (!m_direct) {
    RECT z = p;
    // Only the first "%zoom" layer that lies inside the parts rectangle is used. Layers that fail
    // to load or stick out are skipped.
    const int count = info.GetLayerCount("%zoom");
    for (int i = 0; i < count; ++i) {
      RECT r;
      if (FAILED(info.GetLayerRect("%zoom", i, &r))) continue;
      if (r.left < p.left || r.right > p.right || r.top < p.top || r.bottom > p.bottom) continue;
      z = r;
      // "edges;centre": either word "false" tiles that part.
      const char* option = info.GetLayerOption("%zoom", i);
      const std::string text = option != nullptr ? option : "";
      const size_t semi = text.find(';');
      // "false; true" gives edges 0 and centre 1. Leading spaces before the centre word are
      // skipped, and the word ends at the next space. Any word other than "false" means stretch. A
      // text that starts with ";" leaves both defaults.
      if (semi != std::string::npos && semi > 0) {
        const std::string edges = text.substr(0, semi);
        size_t b = semi + 1;
        while (b < text.size() && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
        size_t e = b;
        while (e < text.size() && !std::isspace(static_cast<unsigned char>(text[e]))) ++e;
        const std::string centre = text.substr(b, e - b);
        m_stretchEdges = EqualsNoCase(edges, "false") ? 0 : 1;
        m_stretchCentre = EqualsNoCase(centre, "false") ? 0 : 1;
      } else if (semi == std::string::npos && !text.empty()) {
        m_stretchEdges = EqualsNoCase(text, "false") ? 0 : 1;
      }
      break;
    }
    // The right and bottom values are distances from the parts rectangle's edges. With p = {0, 0,
    // 64, 32} and z = {8, 8, 56, 24}, the margins are {8, 8, 8, 32 - 24 = 8}.
    m_zoom = RECT{z.left, z.top, p.right - z.right, p.bottom - z.bottom};
  }
  m_patternRects = PatternRects(info, p);
  m_imageSprite = MakeImageSprite(this, image, m_patternRects.empty() ? nullptr : &m_patternRects[0]);
}

GLibSpritePatternEx::~GLibSpritePatternEx() = default;

void GLibSpritePatternEx::Update() {
  const int n = ChooseStatePattern(m_statePatterns);
  if (n < 0 || size_t(n) >= m_patternRects.size()) return;
  SelectPattern(n);
}

HRESULT GLibSpritePatternEx::SelectPattern(int n) {
  if (!m_imageSprite.IsValid() || n < 0 || size_t(n) >= m_patternRects.size()) return E_FAIL;
  const RECT& rect = m_patternRects[size_t(n)];
  // Direct mode just shows the cell, as GLibSpritePattern does.
  if (m_direct) return m_imageSprite->SetSourceRect(&rect);
  int width = 0, height = 0;
  GetSize(&width, &height);
  // Same cell and a composed picture already of the sprite's size: nothing is rebuilt, and the
  // compose count stays.
  if (n == m_currentPattern && m_composed.IsValid()) {
    const SIZE* size = m_composed->GetSizeV();
    if (size->cx == width && size->cy == height) return S_OK;
  }
  IGBg* made = nullptr;
  // Composes a width by height picture from the cell, with the margin corners kept and the edges
  // and centre stretched or tiled as read from the option.
  const HRESULT hr = GLibMakeNineSliceBg(m_image.Get(), &rect, width, height, m_zoom.left, m_zoom.top, m_zoom.right,
                                         m_zoom.bottom, m_stretchEdges != 0, m_stretchCentre != 0, &made);
  if (FAILED(hr) || made == nullptr) return hr;
  // The old picture is dropped only after the new one exists, so a failed compose leaves the shown
  // picture and m_currentPattern as they were, and the next call tries again.
  m_composed.Reset();
  *m_composed.PutRef() = made;
  ++m_composeCount;
  m_currentPattern = n;
  return m_imageSprite->SetImage(made);
}
