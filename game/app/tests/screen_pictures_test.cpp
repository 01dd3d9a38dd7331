// A screen picture that does not load: its stand-in writes each button's
// caption, so that buttons cut from one picture can be told apart.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/director/tests/director_env.h"
#include "engine/surface/glib_bg.h"
#include "game/app/screen_pictures.h"
#include "game/assets/game_assets.h"

namespace {

class ScreenPictureStandInTest : public director_test::DirectorTest {};

TEST_F(ScreenPictureStandInTest, ButtonsCarryTheirCaptionsInEveryCell) {
  for (const char* path : {"pic/parts/title/btn.pgx", "pic/parts/common/cmn_buttons.pgx"}) {
    SCOPED_TRACE(path);
    const ref_ptr<IGBg> standIn = LoadScreenPicture(path);  // no such file here
    ASSERT_TRUE(standIn);
    const game_assets::PictureDef* def = nullptr;
    for (const auto& d : game_assets::FixedPictures()) def = std::string(d.path) == path ? &d : def;
    ASSERT_NE(def, nullptr);
    const std::vector<const char*>& captions = *game_assets::ButtonCaptions(path);
    const int cellWidth = def->width / def->cells;
    uint32_t* const* lines = standIn->GetLines();
    for (int cell = 0; cell < def->cells; ++cell) {
      std::set<std::vector<uint32_t>> seen;
      for (const game_assets::LayerDef& l : def->layers) {
        // The part inside its outline; letters are light, the plate dark.
        std::vector<uint32_t> inside;
        int inkLeft = l.right, inkRight = l.left - 1, ink = 0;
        for (int y = l.top + 1; y < l.bottom - 1; ++y) {
          for (int x = l.left + 1; x < l.right - 1; ++x) {
            const uint32_t p = lines[y][cell * cellWidth + x];
            inside.push_back(p);
            if (((p >> 8) & 0xFF) < 0x80) continue;
            ++ink;
            inkLeft = std::min(inkLeft, x);
            inkRight = std::max(inkRight, x);
          }
        }
        const bool captioned = std::string(captions[size_t(l.index)]).empty() == false;
        EXPECT_EQ(ink > 20, captioned) << "part " << l.index << " of cell " << cell;
        if (!captioned) continue;
        EXPECT_TRUE(seen.insert(inside).second) << "part " << l.index << " looks like another";
        EXPECT_NEAR(inkLeft + inkRight, l.left + l.right - 1, 4) << "part " << l.index << ": centred";
      }
    }
  }
}

// The cells a button shows for its states stand apart: the disabled one
// dimmer than the normal one, the one under the pointer (or pressed) lit; so
// a stand-in title shows which buttons cannot be chosen, and a stand-in
// question or choice lights under the pointer.
TEST_F(ScreenPictureStandInTest, AButtonsStatesStandApart) {
  struct Case {
    const char* path;
    int normal;
    std::vector<int> dimmed;  // the cells the game shows disabled
    std::vector<int> lit;     // under the pointer, pressed
  };
  const Case cases[] = {
      {"pic/parts/title/btn.pgx", 0, {1}, {}},
      {"pic/parts/common/cmn_buttons.pgx", 0, {}, {1, 2, 3}},
      {"pic/parts/frame/win_menu_base.pgx", 0, {5}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ref_ptr<IGBg> standIn = LoadScreenPicture(c.path);
    ASSERT_TRUE(standIn);
    const game_assets::PictureDef* def = nullptr;
    for (const auto& d : game_assets::FixedPictures()) def = std::string(d.path) == c.path ? &d : def;
    ASSERT_NE(def, nullptr);
    const int cellWidth = def->width / def->cells;
    uint32_t* const* lines = standIn->GetLines();
    // A cell's pixels, and how bright it shows (each channel by its alpha).
    auto cell = [&](int n, double* light) {
      std::vector<uint32_t> pixels;
      double sum = 0;
      for (int y = 0; y < def->height; ++y) {
        for (int x = n * cellWidth; x < (n + 1) * cellWidth; ++x) {
          const uint32_t p = lines[y][x];
          pixels.push_back(p);
          sum += (p >> 24) / 255.0 * (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF));
        }
      }
      *light = sum / static_cast<double>(pixels.size());
      return pixels;
    };
    double normalLight = 0;
    const std::vector<uint32_t> normal = cell(c.normal, &normalLight);
    for (int n : c.dimmed) {
      double light = 0;
      EXPECT_NE(cell(n, &light), normal) << "cell " << n;
      EXPECT_LT(light, normalLight * 0.8) << "cell " << n;
    }
    for (int n : c.lit) {
      double light = 0;
      EXPECT_NE(cell(n, &light), normal) << "cell " << n;
      EXPECT_GT(light, normalLight * 1.25) << "cell " << n;
    }
  }
}

}  // namespace
