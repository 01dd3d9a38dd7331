// The demo's scene fades past the choice on the real stage: rotation, then
// zoom, panels and wipe on the first road and blocks, raster and wipe on the
// second; each fade is dumped as it begins, twice inside and after it ends.
#include "engine/director/tests/demo/demo_stage.h"
#include "engine/storage/glib_cdb.h"
#include "game/assets/game_assets.h"
#include "platform/message_box.h"
#include "platform/window.h"

using namespace director_test;
using namespace demo_stage;

namespace {

class DemoFadesTest : public DemoStageTest {
 protected:
  // Plays from the sub-label, clicking through, until the page after the
  // last fade has stood for a second.
  void PlayRoad(const char* sub, const std::string& name, size_t pageCount) {
    ASSERT_TRUE(StartPlayer());
    SetStr(scenario->GetConfigCDB(), "view/text_speed", "high");
    app->SetFrameInterval(48);  // fewer frames: the runs are long
    GLibPageRunner::Options o;
    Clicks(o, 1000, 20000, 1400);  // after each fade has ended: a click cuts a fade short
    o.outDir = ArtifactDir(name);
    o.stopAtMs = 20000;  // a run that never ends fails, it does not hang
    CaptureFades(o.outDir);
    StopAfterPages(pageCount, 1000);
    EXPECT_FALSE(Play((std::string(game_assets::kStartLabel) + "." + sub).c_str(), o));
    // No error box: the first road's choice answers with an item's number.
    for (const auto& b : platform::HeadlessMessageBoxes()) ADD_FAILURE() << platform::WindowTextToUtf8(b.text.c_str());
  }
  // Each type ran once, every frame taken inside it strictly between the
  // picture it left and the one it led to.
  void ExpectFades(const std::vector<std::string>& types) {
    std::vector<std::string> seen;
    for (const FadeShot& f : fades) {
      if (!f.type.empty()) seen.push_back(f.type);
    }
    EXPECT_EQ(seen, types);
    for (const FadeShot& f : fades) {
      if (f.type.empty()) continue;  // the last page's own change, cut by the stop
      ExpectStrictlyBetween(f);
    }
  }
};

TEST_F(DemoFadesTest, TheFirstRoadRotatesZoomsPanelsAndWipes) {
  PlayRoad("after_macro", "road_left", 4);
  ExpectFades({"rotate", "zoom", "panel", "wipe"});
}

TEST_F(DemoFadesTest, TheSecondRoadRunsBlocksRasterAndWipe) {
  PlayRoad("right", "road_right", 3);
  ExpectFades({"block", "raster", "wipe"});
}

}  // namespace
