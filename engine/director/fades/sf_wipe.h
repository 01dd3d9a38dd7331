// The wipe: the new scene appears one row or column at a time, each line
// fading in over its own window, from one side, from both sides or from the
// centre, optionally crossing the picture in blind strips.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/director/fades/sf_fader_base.h"

class SfWipe : public SfFaderBase {
 public:
  enum Mode : int32_t {
    kNone = 0,
    kUp = 1,
    kLeft = 2,
    kRight = 3,
    kDown = 4,
    kBothH = 5,
    kBothV = 6,
    kBothH2 = 7,
    kBothV2 = 8,
  };

  struct Line {
    int32_t start, end;  // ms
    RECT src;
    POINT pos;
    uint8_t startOpacity, endOpacity;
    uint8_t opacity;
    POINT current;
  };

  // width: lines fading at once; dir matched ignoring case; sudare: blind
  // strip size in lines (0: none).
  SfWipe(int width, const char* dir, int sudare);
  ~SfWipe() override = default;

  void Prepare(int32_t ms, IGBg* oldPicture, IGBg* newPicture) override;
  void Step(int32_t ms, int32_t elapsed, IGBg* newPicture) override;
  void Draw(IGBg* target, const RECT* clip, IGBg* newPicture) override;

  int32_t GetMode() const { return m_mode; }
  const std::vector<Line>& GetLines() const { return m_lines; }

 private:
  // Every pixel of r written once, row by row, from the two pictures; false
  // (nothing drawn) where the pictures or the target do not allow it.
  bool DrawInOnePass(IGBg* target, const RECT& r, IGBg* newPicture);
  // Position c along an axis of length n after the strip reordering.
  int32_t Strip(int32_t c, int32_t n) const;

  int32_t m_width;
  int32_t m_sudare;
  // Opacity of every row or column after the last step, so that neighbours
  // of one opacity are drawn by one blit.
  bool m_byColumn = false;
  SIZE m_size{0, 0};
  std::vector<uint8_t> m_opacityAt;
  int32_t m_mode;
  std::vector<Line> m_lines;
};
