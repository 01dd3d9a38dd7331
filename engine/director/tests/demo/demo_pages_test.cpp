// The demo script's first pages on the real stage: background, character
// and text in the frames, music and voice at their volumes, a page that ends
// by itself after its wait and one that waits for the click while its
// character blinks.
#include <set>

#include "engine/director/glib_stx_sprite.h"
#include "engine/director/tests/demo/demo_stage.h"
#include "engine/storage/glib_cdb.h"
#include "engine/surface/glib_bg.h"
#include "game/assets/game_assets.h"
#include "platform/message_box.h"
#include "platform/random.h"

using namespace director_test;
using namespace demo_stage;

namespace {

TEST_F(DemoStageTest, TheFirstPagesShowPictureAndTextWithTheirSoundsAndEnds) {
  ASSERT_TRUE(StartPlayer());
  SetLong(scenario->GetConfigCDB(), "sound/voice", -5);
  SetLong(scenario->GetConfigCDB(), "sound/bgm", -3);
  GLibPageRunner::Options o;
  o.inputs = {{7000, 0x0D, true}, {7100, 0x0D, false}};  // the player binds Enter to decide
  o.dumpAtMs = {6000};
  o.outDir = ArtifactDir("first_pages");
  o.stopAtMs = 8000;
  platform::SeedRandom(1);
  std::set<IGBg*> eyes;  // eye frames shown while the second page waits
  eachFrame.push_back([&]() {
    IGScLayer* stand = pages.size() == 2 ? director->FindLayer("st0") : nullptr;
    auto* sprite = stand != nullptr ? dynamic_cast<GLibStxSprite*>(stand->GetContent()) : nullptr;
    IGBg* eye = nullptr;
    RECT r{};
    if (sprite != nullptr && sprite->GetEyeSprite() != nullptr &&
        SUCCEEDED(sprite->GetEyeSprite()->GetImage(&eye, &r))) {
      eyes.insert(eye);
      eye->Release();
    }
  });
  EXPECT_FALSE(Play(game_assets::kStartLabel, o));  // the runner stopped it
  EXPECT_TRUE(platform::HeadlessMessageBoxes().empty());

  // The first page ("w,1500") ended by itself, with no key; the second, with
  // its speaker, waited for the click.
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].second.rfind(": ", 0), 0u);  // no name
  EXPECT_EQ(pages[1].second.rfind("\x83G\x83i: ", 0), 0u);
  EXPECT_GE(pages[1].first - pages[0].first, 1500);
  EXPECT_LT(pages[1].first - pages[0].first, 2000);
  EXPECT_GE(pages[2].first, 7000);
  EXPECT_LT(pages[2].first, 7300);

  // The music at the configured volume (-50 x 3 x 3) from the first page; the page's voice
  // at the voice volume; both in the runner's notes.
  const int32_t music = TimeOf("music playing volume -450 sub 0");
  EXPECT_GE(music, 0);
  EXPECT_LE(music, pages[0].first + 100);
  const int32_t voice = TimeOf("voices at -1250");
  EXPECT_GE(voice, pages[1].first);
  EXPECT_LT(voice, pages[1].first + 100);
  EXPECT_GT(TimeOf("voices none", voice), voice);  // it ended while the page waited
  EXPECT_GE(eyes.size(), 2u);                      // her eyes blinked (first within 5 s)

  // The frame: the first background where nothing covers it, and text on the
  // window's band.
  ASSERT_EQ(runner->GetDumps().size(), 1u);
  Frame f;
  ASSERT_TRUE(f.Load(runner->GetDumps()[0]));
  ASSERT_EQ(f.width, 800);
  for (auto [x, y] : {std::pair{400, 20}, {790, 300}, {700, 420}, {20, 400}, {400, 400}}) {
    EXPECT_EQ(f.At(x, y), PictureAt("pic/bg/bg01.pgx", x, y)) << x << "," << y;
  }
  // Her figure stands at her place, 150 left of the middle, whole.
  EXPECT_NE(f.At(250, 400), PictureAt("pic/bg/bg01.pgx", 250, 400));
  int bright = 0;  // light glyph pixels of the name and the first text line
  for (int y = 450; y < 500; ++y) {
    for (int x = 56; x < 400; ++x) bright += (f.At(x, y) & 0xFF) > 0xC0 ? 1 : 0;
  }
  EXPECT_GT(bright, 100);
  EXPECT_EQ(scenario->GetHistoryCount(), 3);
}

}  // namespace
