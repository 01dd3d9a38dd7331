// STX files: the character rectangle, poses with merged or animated faces,
// the blink schedule, bad files, and the director's standing-picture sprite.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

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
#include "engine/surface/glib_picture_limits.h"
#include "platform/message_box.h"
#include "platform/random.h"

using namespace director_test;

namespace {

// One layer of a built STX file: its name in the tree, its rectangle and the
// size of its picture.
struct Layer {
  std::string name;
  RECT rect;
  int w = 4, h = 4;
};

// An STX file of costume "c" on base 0: the first layer is the body, face 1
// shows the named frames (a layer may be named more than once).
Bytes BuildStx(const std::vector<Layer>& layers, const std::vector<std::string>& frames) {
  ref_ptr<IGCDBNode> info = GLibNewCDBNode();
  auto rect = [&](const std::string& path, const RECT& r) {
    IGCDBDataLongArray* a = info->GetLongArray(path.c_str());
    const int32_t v[4] = {r.left, r.top, r.right, r.bottom};
    for (int i = 0; i < 4; ++i) a->SetValue(v[i], i);
  };
  rect("StxInfo/rect", RECT{0, 0, 256, 256});
  info->GetLong("StxInfo/face/1")->SetValue(0);
  info->GetStringArray("StxInfo/base/0/cloth/c")->SetString(layers[0].name.c_str(), 0);
  IGCDBDataStringArray* face = info->GetStringArray("StxInfo/base/0/face/1");
  for (size_t i = 0; i < frames.size(); ++i) face->SetString(frames[i].c_str(), static_cast<int32_t>(i));
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  ref_ptr<IGArchive> writer;
  GLibCreateInstance(CLSID_GLibArchive2, writer);
  writer->BeginCreate(out.Get());
  for (size_t i = 0; i < layers.size(); ++i) {
    const std::string node = "LayerInfo/" + layers[i].name + "/0/";
    const std::string member = std::to_string(i) + ".bmp";
    SetStr(info.Get(), (node + "filename").c_str(), member.c_str());
    rect(node + "rect", layers[i].rect);
    const Bytes pic = MakeBmp(layers[i].w, layers[i].h, 0x808080);
    writer->AddFileFromMemory(member.c_str(), pic.data(), static_cast<uint32_t>(pic.size()));
  }
  ref_ptr<GLibMemStream> tree(new GLibMemStream());
  info->Save(tree.Get());
  const Bytes infoBytes = ReadAllOf(tree.Get());
  writer->AddFileFromMemory("info", infoBytes.data(), static_cast<uint32_t>(infoBytes.size()));
  writer->EndCreate();
  return ReadAllOf(out.Get());
}

ref_ptr<GLibMemStream> MemOf(const Bytes& bytes) {
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  if (!bytes.empty()) s->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  s->Seek(0);
  return s;
}

Bytes KeptInput(const std::string& name) {
  std::ifstream in(std::string(PETALLAMP_DIRECTOR_FUZZ_DATA) + "/stx/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pose of costume "c", face 1: S_OK when built; E_FAIL when refused.
HRESULT PoseOf(const Bytes& file, bool merge, GLibStxPose* pose) {
  ref_ptr<GLibStxFile> stx(new GLibStxFile());
  const HRESULT hr = stx->Load(MemOf(file).Get());
  return FAILED(hr) ? hr : stx->STX_SetStand("c", 1, pose, merge);
}

bool UnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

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

TEST_F(StxTest, EverythingAPoseMakesCountsAgainstOnePictureBudget) {
  const GLibPictureLimits saved = GLibGetPictureLimits();
  GLibPictureLimits small = saved;
  small.maxPixelBytes = 1 << 20;  // 262144 pixels
  GLibSetPictureLimits(small);
  const Layer body{"body", {0, 0, 4, 4}};
  const std::vector<std::string> twelve(12, "f");
  const struct {
    const char* what;
    std::vector<Layer> layers;
    std::vector<std::string> frames;
    bool merge;
    const char* line;  // the reader's line when refused; null when the pose builds
  } cases[] = {
      // 2 x 512 x 255 patches and three 4 x 4 pictures: 1044672 of 1048576 bytes.
      {"frames within the budget", {body, {"f", {0, 0, 512, 255}}}, {"f", "f"}, false, nullptr},
      {"frames a row past it", {body, {"f", {0, 0, 512, 256}}}, {"f", "f"}, false, "past the picture budget"},
      {"twelve frames each within the policy", {body, {"f", {0, 0, 256, 256}}}, twelve, false,
       "past the picture budget"},
      {"a body of half the budget and its merged copy", {{"body", {0, 0, 512, 256}, 512, 256}, {"f", {0, 0, 4, 4}}},
       {"f"}, true, "merged body"},
      {"a layer path reaching below the layer level",
       {body, {"g/0/x", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}}, {"f", {0, 0, 4, 4}}}, {"g/0/x", "f"}, false,
       "LayerInfo/g/0/x/0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GLibStxPose pose;
    pose.faceOption = "untouched";
    const uint64_t lines = GLibGetBadDataReports().count;
    const HRESULT hr = PoseOf(BuildStx(c.layers, c.frames), c.merge, &pose);
    if (c.line == nullptr) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(pose.frames.size(), c.merge ? 0u : c.frames.size());
    } else {
      EXPECT_EQ(hr, E_FAIL);
      EXPECT_EQ(pose.faceOption, "untouched");
      EXPECT_EQ(GLibGetBadDataReports().count, lines + 1);
      EXPECT_NE(std::strstr(GLibGetBadDataReports().last, c.line), nullptr) << GLibGetBadDataReports().last;
    }
  }
  GLibSetPictureLimits(saved);
}

// The reader in a copy of this process whose address space is held to 1 GiB
// (with the picture budget given): exit 0 when the pose was built, 1 when it
// was refused with the reader's line, 2 when refused without one, 4 when an
// exception (an allocation failure) escaped it.
int PoseUnderOneGib(const Bytes& file, uint64_t budget) {
  const pid_t pid = fork();
  if (pid == 0) {
    GLibPictureLimits limits = GLibGetPictureLimits();
    limits.maxPixelBytes = budget;
    GLibSetPictureLimits(limits);
    const rlimit one{rlim_t(1) << 30, rlim_t(1) << 30};
    if (setrlimit(RLIMIT_AS, &one) != 0) _exit(3);
    try {
      const uint64_t lines = GLibGetBadDataReports().count;
      GLibStxPose pose;
      const HRESULT hr = PoseOf(file, false, &pose);
      const bool said =
          GLibGetBadDataReports().count > lines && std::strncmp(GLibGetBadDataReports().last, "stx:", 4) == 0;
      _exit(SUCCEEDED(hr) ? 0 : said ? 1 : 2);
    } catch (...) {
      _exit(4);  // an exception escaped the reader
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST_F(StxTest, TheLargestLegalPoseFitsOneGibAndTheSummedFramesAreRefused) {
  if (UnderSanitizer()) {
    GTEST_SKIP() << "the sanitizers reserve terabytes of address space, so no address-space limit can hold; the "
                    "release build runs this";
  }
  const uint64_t budget = GLibGetPictureLimits().maxPixelBytes;
  // Two patches of 8192 x 4095 and three small pictures: the whole budget but 58 KiB.
  const Bytes legal = BuildStx({{"body", {0, 0, 16, 16}, 16, 16}, {"f", {0, 0, 8192, 4095}, 16, 16}}, {"f", "f"});
  // Twelve frames of 8192 x 8192 in 2.5 KB: each within the picture policy, 3 GiB together.
  const Bytes summed = KeptInput("twelve_frames_of_8192_squared");
  ASSERT_FALSE(summed.empty());
  int status = PoseUnderOneGib(legal, budget);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  status = PoseUnderOneGib(summed, budget);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // With a budget of 4 GiB the allocations themselves fail: still the reader's line.
  status = PoseUnderOneGib(summed, uint64_t(4) << 30);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
