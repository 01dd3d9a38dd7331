// The panel fade: the old screen, cut into square panels, turns away panel by
// panel in the order of one of eight patterns, each panel turning by 30
// degrees, growing to 1.2 times its size and fading out over the new scene.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/director/fades/sf_fader_base.h"

class SfPanelFade : public SfFaderBase {
 public:
  struct Panel {
    int32_t cx, cy;
    int32_t start;
    uint8_t opacity;
    POINT src[4];  // in the grid picture: top-left, top-right, bottom-left, bottom-right
    POINT dst[4];
  };

  // Patterns 0..7; any other value means 0.
  explicit SfPanelFade(int pattern);
  ~SfPanelFade() override = default;

  void SetImage(int32_t ms, IGBg* oldPicture) override;
  void ReleaseImage() override {}  // the grid is kept until the fade goes
  void Step(int32_t ms, int32_t elapsed, IGBg* newPicture) override;
  void Draw(IGBg* target, const RECT* clip, IGBg* newPicture) override;

  int32_t GetPanelSize() const { return m_size; }
  int32_t GetWindow() const { return m_window; }
  int32_t GetSpread() const { return m_spread; }
  int32_t GetPattern() const { return m_pattern; }
  const std::vector<Panel>& GetPanels() const { return m_panels; }

  // Order entry of the pattern's cell (row 0..5, column 0..7).
  static int Order(int pattern, int row, int column);

 private:
  void DrawNewPicture(IGBg* target, const RECT& r, IGBg* newPicture);

  int32_t m_size = 0;
  int32_t m_window = 0;
  int32_t m_spread = 0;
  ref_ptr<IGBg> m_grid;
  std::vector<Panel> m_panels;
  int32_t m_pattern;
  // Runs (row, left, right) the opaque panels cover and the same by row,
  // kept between frames.
  std::vector<std::array<int32_t, 3>> m_covered;
  std::vector<std::pair<int32_t, int32_t>> m_byRow;
  std::vector<int32_t> m_rowStart, m_rowFill;
};
