// The shading-off fade: a picture goes out of (or comes into) focus through a
// ladder of three ever more blurred copies while the other picture fades, or
// a blurred chain leads from the old picture to the new one.
//
// The ladder takes 19 blurs of the whole screen (28 for the chain), too many
// for one frame: Prepare sets it up (the old picture's ladder is set up from
// SetImage on, two frames earlier), each Step adds a few blurs, and a Draw
// that needs a level not yet built builds it first. The levels are the same
// whenever they are made. The memory of the ladder's pictures is made ready
// by a helper from SetImage on: a fresh picture's first touch costs the
// frame milliseconds, so on the real clock the old picture's ladder makes its
// first pictures once that helper is done (or a Draw needs them).
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/director/fades/sf_fader_base.h"

class SfShadingOffFade : public SfFaderBase {
 public:
  // Mode 0: the old picture blurs away under the new one fading in; 1: the
  // new picture comes into focus under the old one fading out; 2: a blurred
  // chain from old to new. The second value has no effect.
  SfShadingOffFade(int mode, int reserved);
  ~SfShadingOffFade() override;

  // The old picture, which comes again with Prepare: its size says what the
  // ladder's memory is to be, and mode 0 sets up its ladder.
  void SetImage(int32_t, IGBg* oldPicture) override;
  void Prepare(int32_t ms, IGBg* oldPicture, IGBg* newPicture) override;
  void Step(int32_t ms, int32_t elapsed, IGBg* newPicture) override;
  void ReleaseImage() override;
  void Draw(IGBg* target, const RECT* clip, IGBg* newPicture) override;

  int GetMode() const { return m_mode; }
  uint32_t GetStage() const { return m_stage; }
  uint32_t GetFraction() const { return m_fraction; }
  uint32_t GetFade() const { return m_fade; }
  // The levels, any unfinished build completed first.
  const std::vector<ref_ptr<IGBg>>& GetLevels();
  // Blurs each Step adds to the ladder while it is being built. Mode 0 needs
  // its first level (3 blurs) at once, the others only a third and two
  // thirds of the way in: one a frame from SetImage on keeps ahead of the
  // Draws.
  int BlursPerStep() const { return m_mode == 1 ? 7 : m_mode == 2 ? 6 : 1; }
  // Pictures of the ladder alive at once: the levels, the one being blurred
  // and the spare.
  static constexpr size_t kPictures = 5;
  bool IsBuilding() const { return m_phase != kIdle || m_ladderWaits; }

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
  enum Phase { kIdle, kLadder, kChain };

  // Starts the ladder of a picture (into the levels, or set aside for the
  // chain in mode 2), or the chain over the old picture.
  void StartLadder(IGBg* picture);
  // Starts the ladder SetImage set up once the helper has warmed its memory:
  // `wait` waits for the helper, `now` does not; true when it is under way.
  bool StartWaitingLadder(bool wait, bool now);
  void StartChain();
  // One blur of the build and what ends its stage; false when nothing is left.
  bool BuildOne();
  // Level k, built first when it is not there yet; null when there is none.
  IGBg* Level(size_t k);

  ref_ptr<IGBg> m_other;  // never set
  std::vector<ref_ptr<IGBg>> m_levels;
  int32_t m_mode;
  uint32_t m_stage = 0;
  uint32_t m_fraction = 0;
  uint32_t m_fade = 0;
  ref_ptr<IGBg> m_spare;
  // The build under way: the picture being blurred, whether it is a level
  // (kept, not reused as the spare), the stage and the blurs done in it.
  Phase m_phase = kIdle;
  ref_ptr<IGBg> m_cur;
  bool m_curIsLevel = false;
  int m_buildStage = 0;
  int m_blursDone = 0;
  std::vector<ref_ptr<IGBg>> m_next;  // the chain: the new picture's ladder
  ref_ptr<IGBg> m_ladderOf;  // the picture SetImage set up the ladder of
  bool m_ladderWaits = false;  // its first pictures wait for the warmer
  void JoinWarmer();
  std::thread m_warmer;
  std::atomic<bool> m_warmed{false};
};
