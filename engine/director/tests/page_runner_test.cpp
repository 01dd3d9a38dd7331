// The headless page runner over a few pages: scripted clicks, screen dumps,
// the sound and text notes, and the stop.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/glib_counter.h"
#include "engine/director/glib_page_runner.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/tests/director_env.h"
#include "tests/support/temp_folder.h"

using namespace director_test;

namespace {

// SetUp starts the director and serves two 800 x 600 backgrounds, a looping music file and a voice
// from the in-memory files, along with the table rows that name them. The screen effect is none,
// so page changes cut without a transition.
class PageRunnerTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    BeginDirector();
    out = m_folder.path;
    ASSERT_FALSE(m_folder.path.empty());
    IGCDBNode* t = player->table.Get();
    Files()["pic/bg_a.bmp"] = MakeBmp(800, 600, 0x804020);
    Files()["pic/bg_b.bmp"] = MakeBmp(800, 600, 0x204080);
    Files()["music/m.wav"] = MakeWav(2000);
    Files()["voice/v1.wav"] = MakeWav(600);
    SetStr(t, "bg/1/filename", "bg_a.bmp");
    SetStr(t, "bg/2/filename", "bg_b.bmp");
    SetStr(t, "music/1/filename", "m.wav");
    SetLong(t, "music/1/loop", 1);
    // The voice volume setting behind the "voices at -1250" line the test expects.
    SetLong(player->config.Get(), "sound/voice", -5);
    SetStr(player->config.Get(), "view/screen_effect", "none");  // page changes cut
  }
  // True when any log line contains the text anywhere in it.
  static bool Has(const std::vector<std::string>& log, const std::string& what) {
    for (const std::string& line : log) {
      if (line.find(what) != std::string::npos) return true;
    }
    return false;
  }
  // Returns the time of the first line containing the text, read by std::stoi from the line's
  // leading number, or -1 when no line matches. A matching line that does not start with a number
  // makes stoi throw.
  static int32_t TimeOf(const std::vector<std::string>& log, const std::string& what) {
    for (const std::string& line : log) {
      if (line.find(what) != std::string::npos) return std::stoi(line);
    }
    return -1;
  }
  // Holds the screen dumps and the saved log; out is its path, set in SetUp.
  test_support::TempFolder m_folder{"page_runner"};
  std::filesystem::path out;
};

TEST_F(PageRunnerTest, PagesPlayWithClicksDumpsAndSoundNotes) {
  GLibPageRunner::Options o;
  const int32_t decide = KeyFor(GLIB_SC_KEY_DECIDE);
  // Decide goes down at 1500 ms and up at 1600 ms; the screen is dumped once at 800 ms, and the
  // runner stops the application at 6000 ms.
  o.inputs = {{1500, decide, true}, {1600, decide, false}};
  o.dumpAtMs = {800};
  o.outDir = out.string();
  o.stopAtMs = 6000;
  ref_ptr<GLibPageRunner> runner(new GLibPageRunner(o, director.Get()));
  GLibScRootJob()->AddChild(runner.Get(), 20000);

  player->hasPrevPage = false;
  IGCDBNode* first = player->page.Get();
  SetStr(first, "text/name", "Hana");
  SetStr(first, "text/text", "hello");
  SetStr(first, "text/voice", "v1.wav");
  SetLong(first, "plane/bg/no", 1);
  SetLong(first, "music/no", 1);
  SetLong(first, "music/volume", -300);
  IGCDBNode* counter = nullptr;
  bool quit = false;
  IGCounter* clock = GLibScFindService<IGCounter>(OBJID_IGCounter);
  const int32_t start = clock->GetTime();
  int32_t firstEnd = 0, secondEnd = 0;
  // The runner's stop arrives as GLibAppQuitException out of a frame wait. The pages therefore
  // play inside the try, and the endless WaitFrame loop only waits for that exception.
  try {
    EXPECT_EQ(director->PlayPage(), GLIB_SC_SEQ_CONTINUE);
    firstEnd = clock->GetTime() - start;
    IGCDBNode* second = player->NextPage();
    // Recording the second page proves it was reached before the quit.
    counter = second;
    SetStr(second, "text/text", "wait");
    // The pageflag "w,1500" ends the page 1500 ms after its text without a click.
    SetStr(second, "page_setting/page_skip/pageflag", "w,1500");
    SetLong(second, "plane/bg/no", 2);
    SetLong(second, "music/no", 1);
    SetLong(second, "music/volume", -300);
    EXPECT_EQ(director->PlayPage(), GLIB_SC_SEQ_CONTINUE);
    secondEnd = clock->GetTime() - start;
    for (;;) app->WaitFrame();
  } catch (const GLibAppQuitException&) {
    quit = true;
  }
  EXPECT_TRUE(quit);
  ASSERT_NE(counter, nullptr);
  const std::vector<std::string>& log = runner->GetLog();

  // The voice at its volume, the music at its page volume.
  EXPECT_TRUE(Has(log, "voices at -1250"));
  EXPECT_TRUE(Has(log, "sub -300"));
  // The click ended the first page; the second ended 1500 ms after its text.
  EXPECT_GE(TimeOf(log, "key " + std::to_string(decide) + " down"), 1500);
  EXPECT_GE(firstEnd, 1500);
  EXPECT_LT(firstEnd, 1700);
  EXPECT_GE(secondEnd - firstEnd, 1500);
  EXPECT_LT(secondEnd - firstEnd, 1800);
  const std::vector<std::string>& dumps = runner->GetDumps();
  ASSERT_EQ(dumps.size(), 1u);
  std::ifstream f(dumps[0], std::ios::binary);
  const std::vector<char> bmp((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A 54-byte header plus 800 x 600 pixels at three bytes each; there is no row padding, since
  // 2400 is a multiple of four.
  ASSERT_EQ(bmp.size(), 54u + 800u * 600u * 3u);
  // Bottom-up rows: the last row first; the background's blue, green, red.
  EXPECT_EQ(static_cast<uint8_t>(bmp[54]), 0x20);
  EXPECT_EQ(static_cast<uint8_t>(bmp[55]), 0x40);
  EXPECT_EQ(static_cast<uint8_t>(bmp[56]), 0x80);
  int waits = 0;
  // Counts every log line noting that the text sat idle waiting.
  for (const std::string& line : log) waits += line.find("text idle waiting") != std::string::npos ? 1 : 0;
  EXPECT_GE(waits, 1);
  EXPECT_TRUE(Has(log, "stop"));
  EXPECT_TRUE(runner->SaveLog((out / "log.txt").string().c_str()));
}

}  // namespace
