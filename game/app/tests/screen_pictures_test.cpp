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

}  // namespace
