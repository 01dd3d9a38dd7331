// The block fade: the old screen breaks into square blocks that drift,
// travel in one direction, optionally spin, and fade away over the new scene
// row by row or column by column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/director/fades/sf_fader_base.h"

class SfBlockFade : public SfFaderBase {
 public:
  enum Direction : int32_t { kNone = 0, kUp = 1, kDown = 2, kLeft = 3, kRight = 4 };

  // Only what the steps and draws read (a screen of one-pixel blocks is
  // hundreds of thousands of them).
  struct Block {
    int32_t x0, y0;
    int32_t duration;
    int32_t start;  // may be negative
    double driftSin, driftCos;  // of the drift angle, taken once
    int32_t drift;
    float spinAngle;
    POINT dst[4];  // top-left, top-right, bottom-left, bottom-right; dst[0] alone without spin
    uint8_t opacity;
  };

  // The time ratio is kept to 0..1; dir is matched ignoring case.
  SfBlockFade(int size, int move, int drift, float timeRatio, bool spin, const char* dir);
  ~SfBlockFade() override;

  // The records' memory is touched here, two frames before Prepare fills
  // it: a screen of small blocks takes a hundred fresh pages.
  void SetImage(int32_t ms, IGBg* oldPicture) override;
  void Prepare(int32_t ms, IGBg* oldPicture, IGBg* newPicture) override;
  void Step(int32_t ms, int32_t elapsed, IGBg* newPicture) override;
  void Draw(IGBg* target, const RECT* clip, IGBg* newPicture) override;

  int32_t GetDirection() const { return m_direction; }
  int32_t GetBlockDuration() const { return m_duration; }
  int32_t GetColumns() const { return m_columns; }
  int32_t GetRows() const { return m_rows; }
  const std::vector<Block>& GetBlocks() const { return m_blocks; }

 private:
  int32_t m_width;
  int32_t m_height;
  int32_t m_move;
  int32_t m_drift;
  int32_t m_duration = 0;
  bool m_spin;
  float m_ratio;
  int32_t m_direction = kNone;
  int32_t m_columns = 0;
  int32_t m_rows = 0;
  std::vector<Block> m_blocks;

  // Draws of blocks without spin straight through the blit's row kernel.
  bool DrawUnturned(IGBg* target, IGBg* old, const RECT& clip);
  void Fetch(const Block& b, const uint32_t* const* srcLines, const RECT& whole, uint32_t* const* dstLines,
             const RECT& clip) const;
};
