/*
 * Supports the demo-stage tests. SetUp swaps in the engine's stream manager and a fresh per-test
 * work folder. StartPlayer boots the real scenario player over the demo data and mounts its patch.
 * Play then runs a label through the director with a page runner, calling the eachFrame hooks
 * before every frame. CaptureFades and StopAfterPages add such hooks, and the fades recorded in
 * this way are checked afterwards by comparing BMP dumps through Frame and Differing.
 */
#include "engine/director/tests/demo/demo_stage.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "engine/core/glib_config.h"
#include "engine/core/glib_helpers.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_string.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_stream_mng.h"
#include "engine/surface/glib_bg.h"
#include "game/assets/game_assets.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "tests/support/temp_folder.h"

using namespace director_test;

namespace demo_stage {

// Opens the file at its end so tellg gives its size, reads all of it, and accepts only a "BM" file
// with a 54-byte header, a positive width and height, and at least width * height * 3 bytes after
// the header.
bool Frame::Load(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return false;
  bytes.resize(static_cast<size_t>(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  auto at32 = [&](size_t i) { return int32_t(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | bytes[i + 3] << 24); };
  width = at32(18);
  height = at32(22);
  return width > 0 && height > 0 && bytes.size() >= 54 + size_t(width) * size_t(height) * 3;
}

uint32_t Frame::At(int32_t x, int32_t y) const {
  // Rows are padded to a multiple of 4 bytes: 800 pixels give 2400 bytes as they stand, while 801
  // give 2403, which rounds up to 2404.
  const size_t row = (size_t(width) * 3 + 3) / 4 * 4;  // bottom-up rows of blue, green, red
  // The file's first row is the bottom one, so y = 0 on a 600-high frame reads file row 599; x and
  // y must lie inside the frame.
  const size_t at = 54 + size_t(height - 1 - y) * row + size_t(x) * 3;
  return uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 1]) << 8 | bytes[at];
}

void DemoStageTest::SetUp() {
  DirectorTest::SetUp();
  // The engine's own stream manager in place of the memory files.
  GLibIfSingleton<IGStreamMng>::Publish(GUID_IGStreamMng, new GLibStreamMng());
  ASSERT_EQ(GLibRegisterScenarioFactory(), S_OK);
  // A folder per test, named after the test and emptied first, which holds the global save file
  // that StartPlayer points at.
  work = std::filesystem::path(test_support::TestHome()) /
         ("demo_stage_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  cwd = std::filesystem::current_path();
}

void DemoStageTest::TearDown() {
  // The director is ended before the scenario is terminated, and the runner and windows are
  // dropped before the work folder goes.
  if (director && director->IsInitialized()) director->End();
  if (scenario) scenario->Terminate();
  scenario.Reset();
  runner.Reset();
  window.Reset();
  menuWindow.Reset();
  platform::FlushFileWrites();  // saves still being written
  std::filesystem::remove_all(work);
  // StartPlayer moved the current folder to the demo data, so it is put back here.
  std::filesystem::current_path(cwd);
  DirectorTest::TearDown();
}

bool DemoStageTest::StartPlayer() {
  const std::filesystem::path root(PETALLAMP_DEMO_DATA_DIR);
  ConfigInfo config;
  config.SetPath((root / "config.cfg").string());
  ref_ptr<IGCDBNode> system = GLibNewCDBNode();
  // Each asset group needs an archive in the demo's config, and its folder entry points at that
  // archive under the data root.
  for (const char* g : game_assets::kGroups) {
    const std::string archive = config.GetString((std::string("archive/") + g).c_str());
    if (archive.empty()) {
      ADD_FAILURE() << "no archive for " << g << " in " << root;
      return false;
    }
    SetStr(system.Get(), (std::string("folder/") + g).c_str(), (root / archive).string().c_str());
  }
  SetStr(system.Get(), "global_savedata/filename", (work / "gsave.dat").string().c_str());
  SetLong(system.Get(), "check_avg/behavior/check_fileexist", 1);
  if (FAILED(GLibCreateInstance(CLSID_GLibScenario, scenario)) || !scenario) return false;
  if (FAILED(scenario->Initialize(system.Get(), true))) {
    ADD_FAILURE() << "the player did not start";
    return false;
  }
  // The patch archive names the alias it serves.
  const std::string patch = (root / config.GetString("archive/add")).string();
  auto* streams = GLibIfSingleton<IGStreamMng>::Get(GUID_IGStreamMng, GUID_IGStreamMng);
  // Data paths stay below the working folder, as the game's are.
  std::filesystem::current_path(root);
  // The alias member is opened by a path relative to the data root, which is why the current
  // folder changed just before.
  ref_ptr<IGStream> alias = GLibOpenStream((config.GetString("archive/add") + "/" + game_assets::kAliasMember).c_str());
  if (streams == nullptr || !alias) {
    ADD_FAILURE() << "no alias in " << patch;
    return false;
  }
  // The member's whole content, sized by the stream, is the alias name that AddPath maps to the
  // patch archive.
  std::string name(alias->GetSize(), '\0');
  alias->Read(name.data(), static_cast<uint32_t>(name.size()));
  return SUCCEEDED(streams->AddPath(name.c_str(), patch.c_str()));
}

bool DemoStageTest::Play(const char* label, const GLibPageRunner::Options& options) {
  if (FAILED(scenario->ResetGame(label))) return false;
  runner = ref_ptr<GLibPageRunner>(new GLibPageRunner(options, director.Get()));
  window = ref_ptr<GLibScPlainTextWindow>(new GLibScPlainTextWindow(50, true));
  // Each shown page first adds a note to the runner's log and then reads that note's leading time,
  // so pages and pageClock grow by one entry per page.
  window->onText = [this](const std::string& shown) {
    runner->AddNote("page " + shown);
    pages.emplace_back(std::stoi(runner->GetLog().back()), shown);
    pageClock.push_back(static_cast<int32_t>(platform::ClockMilliseconds()));
  };
  director->Initialize();
  director->SetTextWindow(window.Get());
  menuWindow = ref_ptr<GLibScPlainMenuWindow>(new GLibScPlainMenuWindow());  // takes the first item
  director->SetMenuWindow(menuWindow.Get());
  GLibScRootJob()->AddChild(runner.Get(), 20000);
  // Hooks run in the order they were added; they capture this and test locals, which is why the
  // hook is cleared once Run returns.
  app->beforeFrame = [this]() {
    for (auto& hook : eachFrame) hook();
  };
  bool ended = true;
  try {
    EXPECT_EQ(scenario->Run(director.Get()), S_OK);
  } catch (const GLibAppQuitException&) {
    ended = false;
  }
  app->beforeFrame = nullptr;
  runner->SaveLog((options.outDir + "/run.log").c_str());
  return ended;
}

std::string DemoStageTest::ArtifactDir(const std::string& name) const {
  const std::filesystem::path dir = std::filesystem::path(PETALLAMP_ARTIFACT_DIR) / "demo_stage" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

uint32_t DemoStageTest::PictureAt(const char* path, int32_t x, int32_t y) {
  IGBgMng* pictures = GLibScFindService<IGBgMng>(OBJID_IGBgMng);
  IGBg* bg = nullptr;
  // 0xFFFFFFFF marks failure; no read pixel can take that value because it is masked to 24 bits.
  if (pictures == nullptr || FAILED(pictures->Load(path, &bg, 0)) || bg == nullptr) return 0xFFFFFFFFu;
  const uint32_t rgb = bg->GetLinesConst()[y][x] & 0xFFFFFF;
  bg->Release();
  return rgb;
}

void DemoStageTest::CaptureFades(const std::string& dir) {
  struct State {
    bool running = false;
    int32_t start = -1;  // when the transition was handed over, after the freeze
  };
  // Shared so that the state outlives this call inside the copied hook and carries over from frame
  // to frame.
  auto state = std::make_shared<State>();
  // Runs before each frame: the screen dumped is the one of the frame before.
  eachFrame.push_back([this, dir, state]() {
    IGSceneFader* fader = GLibScSceneFader();
    const bool running = fader != nullptr && fader->IsRunning();
    const int32_t now = static_cast<int32_t>(platform::ClockMilliseconds());
    IGCDBNode* page = scenario->GetPageCDB();
    auto dump = [&](const char* what) {
      // The index is the count of fades so far, and a new shot is pushed before its first dump, so
      // the first fade's files are fade_01_before.bmp, fade_01_half.bmp and so on.
      const std::string path = GLibFormatString("%s/fade_%02d_%s.bmp", dir.c_str(), int(fades.size()), what);
      return GLibPageRunner::DumpScreen(path.c_str()) ? path : std::string();
    };
    // On a rising edge of the fader, a new shot takes the page's fade settings; pages.size() is
    // the index that the next shown page will get.
    if (running && !state->running) {
      FadeShot shot;
      shot.type = GLibScReadString(page, "page_setting/scene_fade/type");
      const std::string rule = GLibScReadString(page, "page_setting/scene_fade/param/file");
      if (!rule.empty()) shot.type += "+" + rule;
      shot.page = pages.size();
      shot.ms = GLibScReadLong(page, "page_setting/scene_fade/time");
      fades.push_back(shot);
      fades.back().before = dump("before");
      state->start = -1;
    }
    if (running && !fader->IsPending() && state->start < 0) state->start = now;
    if (running && state->start >= 0 && !fades.empty()) {
      FadeShot& f = fades.back();
      // Samples at a half and at three quarters of the fade's time.
      const size_t due = f.inside.size() + 2;
      // due is 2 and then 3, so with a 1000 ms fade the frames are taken 500 and 750 ms after the
      // start; once both exist, due is 4 and sampling stops.
      if (due <= 3 && now - state->start >= f.ms * int32_t(due) / 4) {
        f.inside.push_back(dump(due == 2 ? "half" : "three_quarters"));
      }
    }
    if (!running && state->running && !fades.empty()) fades.back().after = dump("after");
    state->running = running;
  });
}

void DemoStageTest::ExpectStrictlyBetween(const FadeShot& fade) {
  SCOPED_TRACE(fade.type + " of " + std::to_string(fade.ms) + " ms");
  Frame before, after;
  ASSERT_TRUE(before.Load(fade.before));
  ASSERT_TRUE(after.Load(fade.after));
  const int64_t change = Differing(before, after);
  // The two ends must differ in more than 800 * 600 / 50 = 9600 pixels; frames of different sizes
  // give -1, which fails here as well.
  ASSERT_GT(change, 800 * 600 / 50) << "the fade leads to much the same picture";
  ASSERT_EQ(fade.inside.size(), 2u) << "the fade ended before its frames were taken";
  std::vector<Frame> inside(fade.inside.size());
  for (size_t i = 0; i < inside.size(); ++i) {
    ASSERT_TRUE(inside[i].Load(fade.inside[i])) << fade.inside[i];
    SCOPED_TRACE(fade.inside[i]);
    // With change = 48000, each inside frame must differ from both ends in over 3000 pixels and
    // from the previous inside frame in over 960.
    EXPECT_GT(Differing(inside[i], before), change / 16) << "still the old picture";
    EXPECT_GT(Differing(inside[i], after), change / 16) << "already the new picture";
    if (i > 0) {
      EXPECT_GT(Differing(inside[i], inside[i - 1]), change / 50) << "the fade stands still";
    }
  }
}

void DemoStageTest::Clicks(GLibPageRunner::Options& o, int32_t from, int32_t to, int32_t period) {
  // With from 2500, to 30000 and period 1000, this gives 28 presses, the last at 29500, each
  // released half a period later; period must be positive.
  for (int32_t t = from; t < to; t += period) {
    o.inputs.push_back({t, 0x0D, true});
    o.inputs.push_back({t + period / 2, 0x0D, false});
  }
}

void DemoStageTest::StopAfterPages(size_t count, int32_t ms) {
  eachFrame.push_back([this, count, ms]() {
    // count must be at least 1; pageClock[count - 1] is the engine time at which the count-th page
    // showed.
    if (pageClock.size() < count) return;
    if (static_cast<int32_t>(platform::ClockMilliseconds()) - pageClock[count - 1] >= ms) GLibGetApp()->RequestQuit(0);
  });
}

int64_t DemoStageTest::Differing(const Frame& a, const Frame& b, int tolerance) {
  if (a.width != b.width || a.height != b.height) return -1;
  int64_t n = 0;
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      const uint32_t p = a.At(x, y), q = b.At(x, y);
      for (int s = 0; s < 24; s += 8) {
        // A pixel counts once when any channel differs by more than tolerance: with a tolerance of
        // 8, 100 against 109 counts but 100 against 108 does not.
        if (std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF)) > tolerance) {
          ++n;
          break;
        }
      }
    }
  }
  return n;
}

int32_t DemoStageTest::TimeOf(const std::string& what, int32_t from) const {
  if (!runner) return -1;
  for (const std::string& line : runner->GetLog()) {
    // Every log line begins with its time, which stoi reads; the first line at or after from that
    // holds what wins.
    const int32_t t = std::stoi(line);
    if (t >= from && line.find(what) != std::string::npos) return t;
  }
  return -1;
}

}  // namespace demo_stage
