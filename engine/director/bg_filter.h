// Picture filters: a filtered copy of a source picture written into a
// destination surface. The focus-out filter blurs over a disc on
// tone-boosted colours, so that bright areas spread and glow.
#pragma once

#include <cstdint>

#include "engine/core/ref_ptr.h"

class IGBg;

class BgFilter {
 public:
  explicit BgFilter(IGBg* source);
  virtual ~BgFilter();
  BgFilter(const BgFilter&) = delete;
  BgFilter& operator=(const BgFilter&) = delete;

  virtual void Apply(IGBg* destination);

 protected:
  ref_ptr<IGBg> m_source;
};

class BgFocusOutFilter : public BgFilter {
 public:
  BgFocusOutFilter(IGBg* source, int32_t radius);

  void Apply(IGBg* destination) override;

  // The tone value of a colour byte.
  static int32_t Tone(int32_t v);

 private:
  int32_t m_radius;
};
