// The shading-off fade: a picture goes out of (or comes into) focus through a
// ladder of three ever more blurred copies while the other picture fades, or
// a blurred chain leads from the old picture to the new one.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/director/fades/sf_fader_base.h"

class SfShadingOffFade : public SfFaderBase {
 public:
  // Mode 0: the old picture blurs away under the new one fading in; 1: the
  // new picture comes into focus under the old one fading out; 2: a blurred
  // chain from old to new. The second value has no effect.
  SfShadingOffFade(int mode, int reserved);
  ~SfShadingOffFade() override = default;

  void SetImage(int32_t, IGBg*) override {}  // the old picture comes with Prepare
  void Prepare(int32_t ms, IGBg* oldPicture, IGBg* newPicture) override;
  void Step(int32_t ms, int32_t elapsed, IGBg* newPicture) override;
  void ReleaseImage() override;
  void Draw(IGBg* target, const RECT* clip, IGBg* newPicture) override;

  int GetMode() const { return m_mode; }
  uint32_t GetStage() const { return m_stage; }
  uint32_t GetFraction() const { return m_fraction; }
  uint32_t GetFade() const { return m_fade; }
  const std::vector<ref_ptr<IGBg>>& GetLevels() const { return m_levels; }

  // Margin of the level pictures: content at (5, 5), 11 more pixels each way.
  static constexpr int kMargin = 5;
  static constexpr int kWindow = 11;
  // A picture of (w + 11) x (h + 11) holding the picture at (5, 5).
  static ref_ptr<IGBg> MakeMargined(IGBg* picture);
  // Fills the margins by stretching the nearest content edge.
  static void ExtendEdges(IGBg* margined);
  // One 11 x 11 box blur of the content of src into dst (same size);
  // dst's margins are not written.
  static void BoxBlur(IGBg* src, IGBg* dst);

 private:
  // Blurs cur count times (extending edges before each), returning the result.
  ref_ptr<IGBg> BlurTimes(ref_ptr<IGBg> cur, int count, bool curIsLevel);
  void BuildLadder(IGBg* picture);
  void BuildChain(IGBg* oldPicture, IGBg* newPicture);

  ref_ptr<IGBg> m_other;  // never set
  std::vector<ref_ptr<IGBg>> m_levels;
  int32_t m_mode;
  uint32_t m_stage = 0;
  uint32_t m_fraction = 0;
  uint32_t m_fade = 0;
  ref_ptr<IGBg> m_spare;
};
