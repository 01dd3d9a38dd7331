/*
 * Blends the kept old picture into the new one, either with one weight for the whole screen or,
 * when a rule was given, with a weight per pixel looked up by its rule level. SetImage turns the
 * stored rule into a map the size of the old picture. Step turns elapsed time into the weight and
 * rebuilds the level table when the weight changes. Draw takes the rule path only if SetImage made
 * a map.
 */
#include "engine/director/fades/sf_cross_fade.h"

#include <algorithm>

#include "engine/director/fades/sf_cross_fade_blend.h"
#include "engine/sprite/glib_tween.h"

SfCrossFade::SfCrossFade(int curve) : m_curve(curve) {}

SfCrossFade::SfCrossFade(IGAlphaMap* rule, int width, bool reverse, const int* origin, int curve)
    : m_curve(curve) {
  m_sourceRule = ref_ptr<IGAlphaMap>(rule);
  InitRule(width, reverse, origin);
}

SfCrossFade::SfCrossFade(IGBg* rulePicture, int width, bool reverse, const int* origin, int curve)
    : m_curve(curve) {
  if (rulePicture != nullptr) {
    ref_ptr<IGAlphaMap> map(new GLibAlphaMap());
    // If the map cannot be made, no rule is stored, and the fade draws as a plain cross fade.
    if (SUCCEEDED(map->CreateFromBg(rulePicture))) m_sourceRule = map;
  }
  InitRule(width, reverse, origin);
}

void SfCrossFade::InitRule(int width, bool reverse, const int* origin) {
  // An edge of 0 levels has no ramp to divide by: the narrowest edge is 1.
  m_width = static_cast<uint8_t>(width);
  // The byte cast keeps the low eight bits, so 300 becomes 44, and 256 becomes 0 and then 1.
  if (m_width == 0) m_width = 1;
  m_reverse = reverse ? 1 : 0;
  if (origin != nullptr) {
    m_originX = origin[0];
    m_originY = origin[1];
  }
}

void SfCrossFade::SetImage(int32_t ms, IGBg* oldPicture) {
  SfFaderBase::SetImage(ms, oldPicture);
  // The source is used once and then released, so a later SetImage keeps whatever rule was built
  // before it.
  if (!m_sourceRule) return;
  ref_ptr<IGAlphaMap> source = m_sourceRule;
  m_sourceRule.Reset();
  const SIZE ss = *source->GetSizeV();
  if (!SfHasPixels(oldPicture) || ss.cx <= 0 || ss.cy <= 0 || source->GetBits() == nullptr) return;
  const SIZE os = *oldPicture->GetSizeV();
  if (ss.cx == os.cx && ss.cy == os.cy) {
    m_rule = source;  // shared: reversing it reverses the caller's map too
  } else {
    ref_ptr<IGAlphaMap> tiled(new GLibAlphaMap());
    if (FAILED(tiled->Create(os.cx, os.cy)) || tiled->GetBits() == nullptr) return;
    // The double modulo brings a negative origin into range: -3 on a rule 10 wide gives (-3 % 10 +
    // 10) % 10 = 7, so each row starts at source column 7.
    const int ox = ((m_originX % ss.cx) + ss.cx) % ss.cx;
    const int oy = ((m_originY % ss.cy) + ss.cy) % ss.cy;
    const uint8_t* src = source->GetBits();
    const int sp = source->GetPitch();
    uint8_t* dst = tiled->GetBits();
    const int dp = tiled->GetPitch();
    for (int y = 0; y < os.cy; ++y) {
      const uint8_t* row = src + size_t((oy + y) % ss.cy) * size_t(sp);
      uint8_t* out = dst + size_t(y) * size_t(dp);
      int sx = ox;
      for (int x = 0; x < os.cx; ++x) {
        out[x] = row[sx];
        if (++sx == ss.cx) sx = 0;
      }
    }
    m_rule = tiled;
  }
  if (m_reverse != 0) {
    const SIZE rs = *m_rule->GetSizeV();
    uint8_t* bits = m_rule->GetBits();
    for (int y = 0; y < rs.cy; ++y) {
      uint8_t* row = bits + size_t(y) * size_t(m_rule->GetPitch());
      for (int x = 0; x < rs.cx; ++x) row[x] = uint8_t(255 - row[x]);
    }
  }
}

// Levels below f keep the full old weight 0x7F80 (255 x 128), levels from top up get 0, and the d
// levels between ramp down by 0xFF00 / d. For v = 128 and d = 16: top = 129 x 271 >> 8 = 136 and f
// = 120, so level 120 is 239 x 128, level 135 is 0, and 136..255 are 0.
void SfCrossFade::BuildTable(std::array<uint16_t, 256>& table, int v, int d) {
  if (d < 1) d = 1;
  int top = ((v + 1) * (d + 255)) >> 8;
  int f = top - d;
  const int g = 0xFF00 / d;
  int h = 0xFF00;
  // When the ramp would start below level 0, h begins partway down it, as if the first -f steps
  // had already been taken.
  if (f < 0) {
    h = g * f + 0xFF00;
    f = 0;
  }
  // With v = 255, top reaches at least 256, so the clamp keeps the ramp inside the table.
  top = std::min(top, 256);
  for (int i = 0; i < f && i < 256; ++i) table[size_t(i)] = 0x7F80;
  for (int i = f; i < top; ++i) {
    h -= g;
    table[size_t(i)] = static_cast<uint16_t>((h >> 8) * 128);
  }
  for (int i = std::max(f, top); i < 256; ++i) table[size_t(i)] = 0;
}

void SfCrossFade::Step(int32_t ms, int32_t elapsed, IGBg*) {
  const uint8_t w = GLibTween<uint8_t>(m_curve, ms, elapsed, 255, 0);
  // The zeroed table already matches weight 0, where every level maps to 0, so an unchanged first
  // weight needs no build.
  if (w == m_weight) return;
  m_weight = w;
  if (m_rule) {
    BuildTable(m_table, w, m_width);
    m_wideStale = true;
  }
}

void SfCrossFade::Draw(IGBg* target, const RECT* clip, IGBg* newPicture) {
  if (m_rule) {
    DrawRule(target, clip, newPicture);
  } else {
    DrawPlain(target, clip, newPicture);
  }
}

void SfCrossFade::DrawPlain(IGBg* target, const RECT* clip, IGBg* newPicture) {
  IGBg* old = m_old.Get();
  RECT r;
  if (old == nullptr || newPicture == nullptr || !SfClip(&r, clip, target, old, newPicture)) return;
  const SfBlendRowFn row = SfBlendRow();
  const int w = int(m_weight) * 128;
  for (int y = r.top; y < r.bottom; ++y) {
    row(target->GetLines()[y] + r.left, old->GetLines()[y] + r.left, newPicture->GetLines()[y] + r.left,
        r.right - r.left, w);
  }
}

void SfCrossFade::DrawRule(IGBg* target, const RECT* clip, IGBg* newPicture) {
  IGBg* old = m_old.Get();
  RECT r;
  if (old == nullptr || newPicture == nullptr || !m_rule || !SfClip(&r, clip, target, old, newPicture)) return;
  const SIZE rs = *m_rule->GetSizeV();
  const RECT ruleRect{0, 0, rs.cx, rs.cy};
  // Cutting to the rule's own bounds keeps every rule byte that is read inside the map.
  if (!GLibIntersectRect(&r, &r, &ruleRect)) return;
  const SfRuleRowFn row = SfRuleRow();
  if (m_wideStale) {
    SfSpreadRuleTable(m_table.data(), m_wide.data());
    m_wideStale = false;
  }
  const uint8_t* rule = m_rule->GetBits();
  const int rp = m_rule->GetPitch();
  for (int y = r.top; y < r.bottom; ++y) {
    row(target->GetLines()[y] + r.left, old->GetLines()[y] + r.left, newPicture->GetLines()[y] + r.left,
        rule + size_t(y) * size_t(rp) + size_t(r.left), m_table.data(), m_wide.data(), r.right - r.left);
  }
}
