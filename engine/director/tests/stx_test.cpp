// STX files: the character rectangle, poses with merged or animated faces,
// the blink schedule, bad files, and the director's standing-picture sprite.
#include "engine/core/glib_counter.h"
#include "engine/core/glib_helpers.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/glib_stx_file.h"
#include "engine/director/glib_stx_sprite.h"
#include "engine/director/tests/director_env.h"
#include "engine/storage/glib_archive.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_stream.h"
#include "engine/surface/glib_bg.h"
#include "platform/message_box.h"
#include "platform/random.h"

using namespace director_test;

namespace {

class StxTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    Files()["pic/aki.stx"] = MakeStx(true, RECT{0, 0, 0, 0});
  }
  uint32_t Pixel(IGBg* bg, int x, int y) { return bg->GetLinesConst()[y][x] & 0xFFFFFF; }
};

TEST_F(StxTest, CharacterRectangleAndBadFiles) {
  ref_ptr<GLibStxFile> file(new GLibStxFile());
  ASSERT_EQ(file->Open("pic/aki.stx"), S_OK);
  EXPECT_EQ(file->GetCharRect().left, 0);
  EXPECT_EQ(file->GetCharRect().bottom, 300);
  Files()["pic/set.stx"] = MakeStx(true, RECT{10, 20, 410, 620});
  ASSERT_EQ(file->Open("pic/set.stx"), S_OK);
  EXPECT_EQ(file->GetCharRect().left, 10);
  EXPECT_EQ(file->GetCharRect().bottom, 620);

  platform::ClearHeadlessMessageBoxes();
  Files()["pic/bad.stx"] = MakeStx(false, RECT{0, 0, 0, 0});
  EXPECT_EQ(file->Open("pic/bad.stx"), E_FAIL);
  ASSERT_EQ(platform::HeadlessMessageBoxes().size(), 1u);
  EXPECT_EQ(file->Open("pic/none.stx"), E_FAIL);
}

TEST_F(StxTest, AOneLayerFaceMergesIntoACopyOfTheBody) {
  ref_ptr<GLibStxFile> file(new GLibStxFile());
  ASSERT_EQ(file->Open("pic/aki.stx"), S_OK);
  GLibStxPose pose;
  ASSERT_EQ(file->STX_SetStand("uniform", 1, &pose, false), S_OK);
  EXPECT_TRUE(pose.frames.empty());
  EXPECT_EQ(Pixel(pose.body.Get(), 85, 55), 0xFF0000u);  // the mouth at (80, 50)
  // The cached body is untouched.
  ref_ptr<IGBg> body;
  RECT r{};
  ASSERT_EQ(file->LoadBg("body", 0, body.PutRef(), &r), S_OK);
  EXPECT_EQ(Pixel(body.Get(), 85, 55), 0x2040A0u);
  EXPECT_NE(body.Get(), pose.body.Get());

  // Three frames stay apart: each a patch of the body under the first frame.
  ASSERT_EQ(file->STX_SetStand("uniform", 2, &pose, false), S_OK);
  ASSERT_EQ(pose.frames.size(), 3u);
  EXPECT_EQ(pose.faceOption, "eye");
  EXPECT_EQ(Pixel(pose.frames[1].picture.Get(), 5, 5), 0x00FFFFu);

  // Unknown cloth or face, or a face layer the file lacks: the pose stays.
  EXPECT_EQ(file->STX_SetStand("swim", 1, &pose, false), E_FAIL);
  EXPECT_EQ(file->STX_SetStand("uniform", 9, &pose, false), E_FAIL);
  EXPECT_EQ(file->STX_SetStand("uniform", 3, &pose, false), E_FAIL);
  EXPECT_EQ(pose.frames.size(), 3u);
}

TEST_F(StxTest, BlinkingFollowsItsScheduleWithAFixedSeed) {
  director->Initialize();
  IGCounter* clock = GLibScFindService<IGCounter>(OBJID_IGCounter);
  ref_ptr<GLibStxFile> file(new GLibStxFile());
  ASSERT_EQ(file->Open("pic/aki.stx"), S_OK);
  ref_ptr<GLibStxSprite> sprite(new GLibStxSprite());
  ASSERT_EQ(sprite->SetImage(file.Get()), S_OK);
  platform::SeedRandom(42);
  const int32_t r1 = platform::Random(), r2 = platform::Random(), r3 = platform::Random(), r4 = platform::Random();
  platform::SeedRandom(42);
  sprite->Compose("uniform", 2, 0, 0);
  const int32_t t0 = clock->GetTime();
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {0, 2000 + r1 % 3000}, {1, 50}, {2, 120}, {0, 5000 + r2 % 2000}, {2, 120}, {1, 50}, {2, 120},
      {0, 2000 + r3 % 2000}, {1, 50}, {2, 120}, {0, 4000 + r4 % 2000}, {1, 50}, {2, 120}, {0, 0}};
  ASSERT_EQ(sprite->GetSchedule(), expected);
  int32_t length = 0;
  for (const auto& p : expected) length += p.second;
  auto frameAt = [&](int32_t t) {
    t %= length;
    size_t i = 0;
    while (i + 1 < expected.size() && t >= expected[i].second) t -= expected[i++].second;
    return expected[i].first;
  };

  director->GetBaseSprite()->AddChild(sprite.Get(), 50);
  std::vector<int> seen;
  app->beforeFrame = [&]() {
    GLibSpriteBg* eye = sprite->GetEyeSprite();
    if (eye == nullptr) return;
    IGBg* bg = nullptr;
    RECT r{};
    if (FAILED(eye->GetImage(&bg, &r))) return;
    const uint32_t c = Pixel(bg, 5, 5);
    bg->Release();
    const int shown = c == 0x00FF00u ? 0 : c == 0x00FFFFu ? 1 : 2;
    EXPECT_EQ(shown, frameAt(clock->GetTime() - t0)) << clock->GetTime() - t0;
    if (seen.empty() || seen.back() != shown) seen.push_back(shown);
  };
  RunFor(2000 + r1 % 3000 + 400);
  app->beforeFrame = nullptr;
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0}));
}

TEST_F(StxTest, TheDirectorMakesStandingPicturesFromTheTable) {
  BeginDirector();
  IGCDBNode* t = player->table.Get();
  SetStr(t, "stand/aki/stx", "aki.stx");
  SetStr(t, "stand/aki/default_cloth", "uniform");
  SetLong(t, "stand/aki/face_map/uniform/7", 1);
  ref_ptr<GLibStxSprite> sprite;
  ASSERT_EQ(director->CreateStandSprite(sprite, "aki", "default", 7, false, 0), S_OK);
  ASSERT_TRUE(sprite);
  EXPECT_EQ(Pixel(sprite->GetPose().body.Get(), 85, 55), 0xFF0000u);

  // The large variant when there is one.
  Files()["pic/l_aki.stx"] = MakeStx(true, RECT{10, 20, 410, 620});
  ASSERT_EQ(director->CreateStandSprite(sprite, "aki", "uniform", 7, true, 0), S_OK);
  EXPECT_EQ(static_cast<int>(sprite->GetPositionV()[0]), 10);

  // A character without a table entry gives an empty sprite; a file that
  // does not open, an error box and none.
  ASSERT_EQ(director->CreateStandSprite(sprite, "nobody", "", 0, false, 0), S_OK);
  EXPECT_TRUE(sprite);
  EXPECT_FALSE(sprite->GetPose().body);
  SetStr(t, "stand/bo/stx", "missing.stx");
  platform::ClearHeadlessMessageBoxes();
  EXPECT_EQ(director->CreateStandSprite(sprite, "bo", "", 0, false, 0), E_FAIL);
  EXPECT_FALSE(sprite);
  EXPECT_EQ(platform::HeadlessMessageBoxes().size(), 1u);
}

}  // namespace
