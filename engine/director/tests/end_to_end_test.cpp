// The demo's first pages played end to end: the real scenario player reads
// its tables and script and hands the pages to the director, while the
// headless page runner clicks, dumps the screen and notes the sound.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_helpers.h"
#include "engine/director/glib_page_runner.h"
#include "engine/director/glib_sc_plain_windows.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/glib_stx_sprite.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/surface/glib_bg.h"
#include "engine/director/tests/director_env.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_stream.h"
#include "platform/file.h"
#include "tests/support/temp_folder.h"

using namespace director_test;

namespace {

std::string Csv(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& r : rows) text += r + "\r\n";
  return text;
}

class EndToEndTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    ASSERT_EQ(GLibRegisterScenarioFactory(), S_OK);
    // A folder of this run alone: tests of this file run side by side.
    dir = m_folder.path;
    ASSERT_FALSE(m_folder.path.empty());
    auto put = [](const char* name, const std::string& text) { Files()[name] = Bytes(text.begin(), text.end()); };
    put("scenario/_bg.csv", Csv({"%no%,%filename%", "1,bg_a.bmp", "2,bg_b.bmp"}));
    put("scenario/_music.csv", Csv({"%no%,%filename%,%loop%", "1,m.wav,1"}));
    Files()["pic/bg_a.bmp"] = MakeBmp(800, 600, 0x804020);
    Files()["pic/bg_b.bmp"] = MakeBmp(800, 600, 0x204080);
    Files()["music/m.wav"] = MakeWav(2000);
    Files()["voice/v1.wav"] = MakeWav(600);
  }
  void TearDown() override {
    platform::FlushFileWrites();  // saves still being written
    DirectorTest::TearDown();
  }
  test_support::TempFolder m_folder{"director_e2e"};
  std::filesystem::path dir;
};

TEST_F(EndToEndTest, TheFirstPagesPlayWithPictureMusicVoiceAndTheirEnds) {
  ref_ptr<IGScPlayer> scenario;
  ASSERT_EQ(GLibCreateInstance(CLSID_GLibScenario, scenario), S_OK);
  ref_ptr<IGCDBNode> system = GLibNewCDBNode();
  SetStr(system.Get(), "global_savedata/filename", (dir / "gsave.dat").string().c_str());
  ASSERT_EQ(scenario->Initialize(system.Get(), true), S_OK);
  SetLong(scenario->GetConfigCDB(), "sound/voice", -5);
  SetStr(scenario->GetConfigCDB(), "view/screen_effect", "none");  // page changes cut: the dumps time the pages
  const std::string script = Csv({
      "%line%,%seq%,%bg%,%music%,%name%,%text%,%voice%,%pageflag%",
      "1,@start,,,,,,",
      "2,,1,1,Hana,hello,v1.wav,",
      "3,,2,1,,wait,,\"w,1500\"",
  });
  ref_ptr<GLibMemStream> stream(new GLibMemStream());
  stream->Write(script.data(), static_cast<uint32_t>(script.size()));
  stream->Seek(0);
  ASSERT_EQ(scenario->AppendFile(stream.Get(), "demo"), S_OK);
  ASSERT_EQ(scenario->ResetGame("start"), S_OK);

  GLibPageRunner::Options o;
  // The player binds its own keys: Enter decides.
  o.inputs = {{1500, 0x0D, true}, {1600, 0x0D, false}};
  o.dumpAtMs = {800};
  o.outDir = (dir / "frames").string();
  o.stopAtMs = 10000;  // a run that never ends fails, it does not hang
  ref_ptr<GLibPageRunner> runner(new GLibPageRunner(o, director.Get()));
  // The window of the runner program: the name and text on a dark band.
  ref_ptr<GLibScPlainTextWindow> window(new GLibScPlainTextWindow(50, true));
  director->Initialize();
  director->SetTextWindow(window.Get());
  director->SetMenuWindow(menu.Get());
  GLibScRootJob()->AddChild(runner.Get(), 20000);

  IGCounter* clock = GLibScFindService<IGCounter>(OBJID_IGCounter);
  const int32_t start = clock->GetTime();
  std::vector<std::pair<int32_t, std::string>> pages;  // when each text was set
  window->onText = [&](const std::string& shown) { pages.emplace_back(clock->GetTime() - start, shown); };
  bool quit = false;
  try {
    EXPECT_EQ(scenario->Run(director.Get()), S_OK);
  } catch (const GLibAppQuitException&) {
    quit = true;
  }
  EXPECT_FALSE(quit);
  const int32_t end = clock->GetTime() - start;
  app->beforeFrame = nullptr;
  director->End();

  // Both pages came, with their speaker; the first waited for the click, the
  // second ended 1500 ms after its text.
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].second, "Hana: hello");
  EXPECT_EQ(pages[1].second, ": wait");
  EXPECT_GE(pages[1].first, 1500);
  EXPECT_GE(end - pages[1].first, 1500);
  EXPECT_LT(end - pages[1].first, 1700);

  // Picture, music and voice.
  const std::vector<std::string>& log = runner->GetLog();
  auto has = [&](const std::string& what) {
    for (const std::string& line : log) {
      if (line.find(what) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("voices at -1250"));
  EXPECT_TRUE(has("music playing"));
  ASSERT_EQ(runner->GetDumps().size(), 1u);
  std::ifstream f(runner->GetDumps()[0], std::ios::binary);
  const std::vector<char> bmp((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bmp.size(), 54u + 800u * 600u * 3u);
  auto pixel = [&](int x, int y) {  // bottom-up rows of blue, green, red
    const size_t at = 54 + (size_t(599 - y) * 800 + size_t(x)) * 3;
    return uint32_t(uint8_t(bmp[at + 2])) << 16 | uint32_t(uint8_t(bmp[at + 1])) << 8 | uint8_t(bmp[at]);
  };
  EXPECT_EQ(pixel(10, 10), 0x804020u);  // the first background
  int bright = 0;  // the text: light glyph pixels on the band
  for (int y = 445; y < 500; ++y) {
    for (int x = 56; x < 120; ++x) bright += (pixel(x, y) & 0xFF) > 0xC0 ? 1 : 0;
  }
  EXPECT_GT(bright, 20);
  EXPECT_EQ(scenario->GetHistoryCount(), 2);
  scenario->Terminate();
}

TEST_F(EndToEndTest, ACharacterEntersAndBlinksTheStageIsTintedAndTheLoopFadesOut) {
  Files()["pic/hana.stx"] = MakeStx(true, RECT{0, 0, 0, 0});
  Files()["pic/sys/sep.pgx"] = MakePgx(16, 16, 0x704030);
  Files()["se/rain.wav"] = MakeWav(400);
  ref_ptr<IGScPlayer> scenario;
  ASSERT_EQ(GLibCreateInstance(CLSID_GLibScenario, scenario), S_OK);
  ref_ptr<IGCDBNode> system = GLibNewCDBNode();
  SetStr(system.Get(), "global_savedata/filename", (dir / "gsave.dat").string().c_str());
  ASSERT_EQ(scenario->Initialize(system.Get(), true), S_OK);
  SetStr(scenario->GetConfigCDB(), "view/screen_effect", "none");
  IGCDBNode* table = scenario->GetTableCDB();
  SetStr(table, "stand/hana/stx", "hana.stx");
  SetStr(table, "stand/hana/default_cloth", "uniform");
  SetLong(table, "stand/hana/face_map/uniform/1", 2);  // the blinking face
  const std::string script = Csv({
      "%line%,%seq%,%bg%,%st0_name%,%st0_face%,%ov%,%effect%,%text%,%pageflag%",
      "1,@start,,,,,,,",
      "2,,1,hana,1,,<se_loop file=rain.wav>,one,\"w,2500\"",
      "3,,1,hana,1,#sep,<se_stop id=env_se fadeout=300>,two,\"w,600\"",
  });
  ref_ptr<GLibMemStream> stream(new GLibMemStream());
  stream->Write(script.data(), static_cast<uint32_t>(script.size()));
  stream->Seek(0);
  ASSERT_EQ(scenario->AppendFile(stream.Get(), "stage"), S_OK);
  ASSERT_EQ(scenario->ResetGame("start"), S_OK);

  GLibPageRunner::Options o;
  o.dumpAtMs = {2000, 3000};
  o.outDir = (dir / "frames").string();
  o.stopAtMs = 10000;
  ref_ptr<GLibPageRunner> runner(new GLibPageRunner(o, director.Get()));
  director->Initialize();
  director->SetTextWindow(text.Get());
  director->SetMenuWindow(menu.Get());
  GLibScRootJob()->AddChild(runner.Get(), 20000);

  auto* se = GLibScFindService<IGSeMngEx>(OBJID_IGSeMng);
  int32_t loopId = -1;
  bool loopHeard = false, blinked = false;
  std::set<int> frames;
  app->beforeFrame = [&]() {
    IGCDBNode* page = scenario->GetPageCDB();
    IGCDBData* id = page != nullptr ? page->GetData("effect/continual/env_se/usr/ctrl_id") : nullptr;
    if (id != nullptr && static_cast<IGCDBDataLong*>(id)->GetValue() >= 0) {
      loopId = static_cast<IGCDBDataLong*>(id)->GetValue();
    }
    loopHeard = loopHeard || (loopId >= 0 && se->IsPlaying(loopId));
    IGScLayer* stand = director->FindLayer("st0");
    auto* sprite = stand != nullptr ? dynamic_cast<GLibStxSprite*>(stand->GetContent()) : nullptr;
    // Blinking: the eye frames are on their schedule (its timing is the
    // STX test's); the first frame shows.
    if (sprite != nullptr && sprite->GetEyeSprite() != nullptr) {
      blinked = sprite->GetPose().frames.size() == 3 && sprite->GetSchedule().size() == 14;
      IGBg* eye = nullptr;
      RECT r{};
      if (SUCCEEDED(sprite->GetEyeSprite()->GetImage(&eye, &r))) {
        frames.insert(static_cast<int>(eye->GetLinesConst()[5][5] & 0xFFFFFF));
        eye->Release();
      }
    }
  };
  bool quit = false;
  try {
    EXPECT_EQ(scenario->Run(director.Get()), S_OK);
  } catch (const GLibAppQuitException&) {
    quit = true;
  }
  app->beforeFrame = nullptr;
  EXPECT_FALSE(quit);
  director->End();

  EXPECT_TRUE(blinked);
  EXPECT_EQ(frames.count(0x00FF00), 1u);
  EXPECT_TRUE(loopHeard);
  ASSERT_GE(loopId, 0);
  EXPECT_FALSE(se->IsPlaying(loopId));  // faded out and stopped
  ASSERT_EQ(runner->GetDumps().size(), 2u);
  auto pixelOf = [](const std::string& path, int x, int y) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<char> bmp((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t at = 54 + (size_t(599 - y) * 800 + size_t(x)) * 3;
    return uint32_t(uint8_t(bmp[at + 2])) << 16 | uint32_t(uint8_t(bmp[at + 1])) << 8 | uint8_t(bmp[at]);
  };
  EXPECT_EQ(pixelOf(runner->GetDumps()[0], 10, 10), 0x804020u);  // plain background
  // The character: its body laid out at the stage's left edge, bottom aligned.
  EXPECT_EQ(pixelOf(runner->GetDumps()[0], 100, 450), 0x2040A0u);
  EXPECT_EQ(pixelOf(runner->GetDumps()[1], 10, 10), 0x704030u);  // tinted
  scenario->Terminate();
}

}  // namespace
