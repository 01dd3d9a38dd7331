// Shared pieces of the scene-transition tests: an interface manager with the
// classes the fades and the scene fader create, and small pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_draw_target.h"
#include "engine/sprite/glib_sprite_effector.h"
#include "engine/storage/glib_cdb_node.h"
#include "engine/surface/glib_alpha_map.h"
#include "engine/surface/glib_bg.h"

namespace fades_test {

class FadesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Another suite of the same program may already run a manager.
    if (GLibGetInterfaceMng() == nullptr) {
      ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
      m_ownsMng = true;
    }
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
    mng->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
    mng->RegisterFactory(CLSID_GLibAlphaMap, new GLibFactory<GLibAlphaMap>());
    mng->RegisterFactory(CLSID_GLibCDBNode, new GLibFactory<GLibCDBNode>());
    mng->RegisterFactory(CLSID_GLibDrawTarget2D, new GLibFactory<GLibDrawTarget2D>());
    mng->RegisterFactory(CLSID_GLibSpriteEffector, new GLibFactory<GLibSpriteEffector>());
  }
  void TearDown() override {
    if (m_ownsMng) GLibReleaseInterfaceMng();
  }

 private:
  bool m_ownsMng = false;
};

inline uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }
inline int Channel(uint32_t p, int i) { return int((p >> (8 * i)) & 0xFF); }

inline ref_ptr<IGBg> MakeBg(int w, int h, uint32_t fill = 0, bool alpha = false) {
  ref_ptr<IGBg> bg(new GLibBg());
  bg->Create(w, h, alpha, false);
  if (fill != 0) bg->Fill(fill, nullptr);
  return bg;
}

// Two different pictures with sharp edges, so that motion, blur and blending
// all show: diagonal bands with a grid (old) and rings over two halves (new).
inline ref_ptr<IGBg> OldPicture(int w, int h) {
  ref_ptr<IGBg> bg = MakeBg(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool grid = x % 16 == 0 || y % 16 == 0;
      const uint32_t band = uint32_t(((x + y) / 12) % 3);
      bg->GetLines()[y][x] = grid        ? Rgb(250, 250, 240)
                             : band == 0 ? Rgb(200, 60, 30)
                             : band == 1 ? Rgb(30, 60, 170)
                                         : Rgb(240, 200, 40);
    }
  }
  return bg;
}

inline ref_ptr<IGBg> NewPicture(int w, int h) {
  ref_ptr<IGBg> bg = MakeBg(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int dx = x - w / 2, dy = y - h / 3;
      int r = 0;
      while ((r + 1) * (r + 1) * 100 <= dx * dx + dy * dy) ++r;  // distance / 10
      const bool ring = r % 2 != 0;
      const bool left = x < w / 2;
      bg->GetLines()[y][x] = ring ? Rgb(20, 180, left ? 60 : 220) : Rgb(left ? 250 : 120, 230, 90);
    }
  }
  return bg;
}

inline std::vector<uint32_t> Pixels(IGBg* bg) {
  const SIZE* s = bg->GetSizeV();
  return std::vector<uint32_t>(bg->GetBits(), bg->GetBits() + size_t(s->cx) * size_t(s->cy));
}

}  // namespace fades_test
