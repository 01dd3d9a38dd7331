// The cross fade: the old screen blends into the new scene along an easing
// curve, or, with a rule map, dissolves pixel by pixel as a threshold sweeps
// the rule's levels with a feathered edge.
#pragma once

#include <array>
#include <cstdint>

#include "engine/director/fades/sf_fader_base.h"
#include "engine/surface/glib_alpha_map.h"

class SfCrossFade : public SfFaderBase {
 public:
  // Plain cross fade along the GLibTween curve.
  explicit SfCrossFade(int curve);
  // Rule dissolve through the map (a reference is kept). width is the
  // feathered edge in rule levels (taken as a byte; 0 becomes 1); origin is
  // null or the (x, y) where tiling of a smaller rule starts.
  SfCrossFade(IGAlphaMap* rule, int width, bool reverse, const int* origin, int curve);
  // The same with the luminance of a picture as the rule.
  SfCrossFade(IGBg* rulePicture, int width, bool reverse, const int* origin, int curve);
  ~SfCrossFade() override = default;

  uint32_t GetFlags() override { return SF_FLAGS_CROSS; }
  void SetImage(int32_t ms, IGBg* oldPicture) override;
  void Step(int32_t ms, int32_t elapsed, IGBg* newPicture) override;
  void Draw(IGBg* target, const RECT* clip, IGBg* newPicture) override;

  void DrawPlain(IGBg* target, const RECT* clip, IGBg* newPicture);
  void DrawRule(IGBg* target, const RECT* clip, IGBg* newPicture);

  int GetCurve() const { return m_curve; }
  uint8_t GetWeight() const { return m_weight; }
  uint8_t GetEdgeWidth() const { return m_width; }
  bool IsReversed() const { return m_reverse != 0; }
  const std::array<uint16_t, 256>& GetTable() const { return m_table; }
  IGAlphaMap* GetRule() const { return m_rule.Get(); }
  IGAlphaMap* GetSourceRule() const { return m_sourceRule.Get(); }

  // Old-weight table (entry = weight x 128) for weight v and edge width d.
  static void BuildTable(std::array<uint16_t, 256>& table, int v, int d);

 private:
  void InitRule(int width, bool reverse, const int* origin);

  int32_t m_curve;
  uint8_t m_weight = 0;
  ref_ptr<IGAlphaMap> m_rule;
  ref_ptr<IGAlphaMap> m_sourceRule;
  int32_t m_originX = 0;
  int32_t m_originY = 0;
  std::array<uint16_t, 256> m_table{};
  std::array<uint64_t, 256> m_wide{};  // the table spread for the fast rows
  bool m_wideStale = true;
  uint8_t m_width = 1;
  uint8_t m_reverse = 0;
};
