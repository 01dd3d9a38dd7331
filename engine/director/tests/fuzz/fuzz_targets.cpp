#include "engine/director/tests/fuzz/fuzz_targets.h"

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_cdb.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_helpers.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/director/glib_sc_director.h"
#include "engine/director/glib_sc_plain_windows.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/glib_stx_file.h"
#include "engine/director/glib_stx_sprite.h"
#include "engine/display/glib_bg_ahead.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/display/glib_display.h"
#include "engine/factories/engine_factories.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/sprite/glib_scene_helpers.h"
#include "engine/sprite/glib_sprite_services.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_stream.h"
#include "engine/surface/glib_picture_limits.h"
#include "engine/surface/glib_pixel_blocks.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "tests/support/app_standins.h"
#include "tests/support/fuzz_support.h"
#include "tests/support/memory_files.h"

namespace {

ref_ptr<GLibMemStream> MemOf(const void* data, size_t size) {
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  if (size != 0) s->Write(data, static_cast<uint32_t>(size));
  s->Seek(0);
  return s;
}

// The names of the data under a node (costumes) or the numbers (faces).
std::vector<std::string> DataNames(IGCDBNode* node, size_t most) {
  std::vector<std::string> names;
  if (node == nullptr) return names;
  GLibCDBIter* it = node->BeginData();
  while (IGCDBData* d = node->NextData(it)) {
    if (names.size() < most) names.push_back(d->GetName());
  }
  node->EndData(it);
  return names;
}

}  // namespace

namespace {

// The picture budget while an STX input runs: small enough that the layers
// of an input (a picture yields at most nine times its coded bytes) can take
// a pose past it, large enough for the demo's characters.
constexpr uint64_t kStxFuzzBudget = uint64_t(4) << 20;

// What a failed check of the ahead road leaves: a crash the fuzzer keeps.
void Check(bool holds) {
  if (!holds) __builtin_trap();
}

class ScopedPictureLimits {
 public:
  explicit ScopedPictureLimits(uint64_t budget) : m_saved(GLibGetPictureLimits()) {
    GLibPictureLimits limits = m_saved;
    limits.maxPixelBytes = budget;
    GLibSetPictureLimits(limits);
  }
  ~ScopedPictureLimits() { GLibSetPictureLimits(m_saved); }
  ScopedPictureLimits(const ScopedPictureLimits&) = delete;
  ScopedPictureLimits& operator=(const ScopedPictureLimits&) = delete;

 private:
  GLibPictureLimits m_saved;
};

}  // namespace

void DirectorFuzzStx(const uint8_t* data, size_t size) {
  fuzz_support::Input input;
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  if (mng == nullptr) return;
  IUnknown* found = nullptr;
  if (FAILED(mng->GetObject(OBJID_IGBgMng, &found)) || found == nullptr) {
    ref_ptr<IGBgMng> made;
    if (FAILED(GLibCreateInstance(CLSID_GLibBgMng, made)) || !made) return;
    mng->SetObject(OBJID_IGBgMng, made.Get());
  } else {
    found->Release();
  }
  const ScopedPictureLimits limits(kStxFuzzBudget);
  // Each input under a name of its own: the layers it decodes ahead are
  // cached under it, where no other input's build finds them.
  static uint64_t inputs = 0;
  const std::string path = "fuzz/" + std::to_string(++inputs) + ".stx";
  ref_ptr<GLibStxFile> file(new GLibStxFile());
  if (FAILED(file->LoadAs(MemOf(data, size).Get(), path.c_str()))) return;
  IGCDBNode* info = file->GetInfo();
  const std::vector<std::string> faces = DataNames(info->GetNode("StxInfo/face"), 3);
  std::set<std::string> cloths;
  IGCDBNode* bases = info->GetNode("StxInfo/base");
  if (bases != nullptr) {
    GLibCDBIter* it = bases->BeginChild();
    while (IGCDBNode* base = bases->NextChild(it)) {
      for (const std::string& c : DataNames(base->GetNode("cloth"), 2)) cloths.insert(c);
    }
    bases->EndChild(it);
  }
  ref_ptr<GLibStxSprite> sprite(new GLibStxSprite());
  sprite->SetImage(file.Get());
  for (const std::string& cloth : cloths) {
    for (const std::string& face : faces) {
      const int32_t f = std::atoi(face.c_str());
      // The pose's layers read ahead, as a page's set-up does, within a
      // room of the budget: they hold no more than it, and a pose refused
      // there is refused by the build without a second line.
      uint64_t room = kStxFuzzBudget;
      std::vector<std::unique_ptr<GLibBgAhead>> ahead;
      const uint64_t linesBefore = GLibGetBadDataReports().count;
      file->LayersAhead(cloth.c_str(), f, &room, &ahead);
      const bool refused = GLibGetBadDataReports().count != linesBefore &&
                           std::strstr(GLibGetBadDataReports().last, "past the picture budget") != nullptr;
      uint64_t held = 0;
      for (const auto& a : ahead) held += a->HeldBytes();
      Check(held <= kStxFuzzBudget && (!refused || ahead.empty()));
      for (auto& a : ahead) a->Cache();
      ahead.clear();
      const uint64_t linesAhead = GLibGetBadDataReports().count;
      sprite->Compose(cloth.c_str(), f, 0, 0x40808080u);
      Check(!refused || GLibGetBadDataReports().count == linesAhead);
      for (int i = 0; i < 3; ++i) sprite->Update();
      GLibStxPose pose;
      file->STX_SetStand(cloth.c_str(), f, &pose, true);
    }
  }
}

namespace {

// Frames of 250 ms on the virtual clock (effects run by the clock, so long
// frames reach their ends in fewer drawings); the decide key goes down and
// up by turns, and the frame at the limit asks to quit. So does a frame that
// finds the watched player on the row where it stood kStillFrames frames
// ago: ten frames (2.5 s) are a row's budget. A page takes two presses (the
// text shown whole, then the next page), and the effects and waits of the
// seeds end within that; a row held longer is mostly a fade or wait the
// input made long (rarely one no key press ends), and more frames would
// draw much the same page again.
class StageApp : public GLibApp {
 public:
  static constexpr int32_t kStillFrames = 10;
  StageApp() { m_activeInterval = 250; }
  void WaitFrame() override {
    ++m_frames;
    platform::InjectKey(0x0D, m_frames % 2 == 0);
    if (m_frames >= m_limit) RequestQuit(0);
    if (m_player != nullptr) {
      const GLibScenario::CallFrame* at = m_player->GetCurrentFrame();
      const Place place{at, at != nullptr ? at->file : nullptr, at != nullptr ? at->row : -1,
                        m_player->GetCallStack().size()};
      if (place != m_place) {
        m_place = place;
        m_still = 0;
      } else if (++m_still >= kStillFrames) {
        RequestQuit(0);
      }
    }
    GLibApp::WaitFrame();
  }
  // Frames from now up to `limit`; `player`, when given, is watched for a
  // script that no longer moves.
  void StartRun(int32_t limit, GLibScenario* player = nullptr) {
    m_frames = 0;
    m_limit = limit;
    m_quitRequested = 0;
    m_player = player;
    m_place = Place{};
    m_still = 0;
  }
  int32_t Frames() const { return m_frames; }

 private:
  struct Place {
    const void* frame = nullptr;
    const void* file = nullptr;
    int32_t row = -1;
    size_t depth = 0;
    bool operator!=(const Place& o) const {
      return frame != o.frame || file != o.file || row != o.row || depth != o.depth;
    }
  };
  int32_t m_frames = 0;
  int32_t m_limit = 0;
  GLibScenario* m_player = nullptr;
  Place m_place;
  int32_t m_still = 0;
};

// Room for every picture of the demo data.
constexpr uint32_t kPictureCacheBytes = 256u << 20;
// Blocks from this size on are mapped on their own by the sanitizer's heap.
constexpr size_t kSanitizerHeapMapsFrom = size_t(128) << 10;
// Surface blocks kept between inputs: a stage of a few layers and effects.
constexpr size_t kKeptSurfaceBytes = size_t(24) << 20;

struct Stage {
  std::unique_ptr<GLibInterfaceMng> manager;
  ref_ptr<StageApp> app;
  std::string demoDir;
  // Started once over the demo's tables and macros; each input's player is
  // started like it.
  ref_ptr<GLibScenario> kept;
};

// Lines "#table <path>=<value>" at the start of an input set entries of its
// player's copy of the project's tables (a picture's "defzoom", say): what
// the tables hold reaches the director as much as what the script says.
// Returns where the script begins.
size_t TableLines(const uint8_t* data, size_t size, std::vector<std::pair<std::string, std::string>>* lines) {
  static constexpr char kMark[] = "#table ";
  constexpr size_t kMarkSize = sizeof(kMark) - 1;
  constexpr size_t kMostLines = 8;
  size_t at = 0;
  while (lines->size() < kMostLines && size - at > kMarkSize && std::memcmp(data + at, kMark, kMarkSize) == 0) {
    const auto* begin = reinterpret_cast<const char*>(data + at + kMarkSize);
    const auto* end = static_cast<const char*>(std::memchr(begin, '\n', size - at - kMarkSize));
    if (end == nullptr) break;
    const std::string line(begin, end);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) lines->emplace_back(line.substr(0, eq), line.substr(eq + 1));
    at = static_cast<size_t>(reinterpret_cast<const uint8_t*>(end) - data) + 1;
  }
  return at;
}

Stage*& TheStage() {
  static Stage* stage = nullptr;
  return stage;
}

DirectorFuzzStageRun g_lastRun;

}  // namespace

bool DirectorFuzzStageSetUp(const std::string& demoDir) {
  if (TheStage() != nullptr) return true;
  platform::SetVirtualClock(true);
  if (!platform::StartBackend("headless")) return false;
  GLibInstallEngineFactories();
  GLibInstallSpriteServices();
  GLibInstallSceneFaderMaker();
  auto* stage = new Stage();
  stage->demoDir = demoDir;
  stage->manager = std::make_unique<GLibInterfaceMng>();
  // Held here as well: a class the table registered already keeps its own.
  ref_ptr<IGFactory> display(new GLibFactory<GLibDisplayDx9>());
  GLibGetInterfaceMng()->RegisterFactory(CLSID_GLibDisplayDx9, display.Get());
  // The demo data does not change while the program runs: its tables,
  // macros, pictures and sounds are read from disk once.
  ref_ptr<IGStreamMng> kept(new test_support::KeptDiskStreamMng());
  GLibGetInterfaceMng()->SetObject(GUID_IGStreamMng, kept.Get());
  GLibRegisterAppStandIns();
  GLibRegisterScenarioFactory();
  stage->app = ref_ptr<StageApp>(new StageApp());
  GLibAppInfo info;
  info.title = "stage fuzz";
  info.width = 320;
  info.height = 240;
  stage->app->SetAppInfo(&info);
  stage->app->Init();
  fuzz_support::QuietLogFiles();
  // The demo's pictures stay decoded from one input to the next: the game's
  // cache holds a few screens, and each input would decode most of them
  // again. Which pictures an input names, and the cache's own paths, are
  // reached all the same; their readers have fuzz programs of their own.
  IUnknown* cache = nullptr;
  if (SUCCEEDED(GLibGetInterfaceMng()->GetObject(OBJID_BgCache, &cache)) && cache != nullptr) {
    if (auto* pictures = GLibCastInterface<IGIfCash1>(cache)) pictures->SetLimit(kPictureCacheBytes);
    cache->Release();
  }
  // The sanitizer's heap maps every block over 128 KiB afresh and hands it
  // back when freed: the stage's surfaces (a screen is 300 KiB) and their
  // copies in effects and fades faulted in their pages on every input, and
  // each freeing flushed the address translations of every thread. Their
  // blocks are kept for the next surfaces instead, poisoned while kept.
  GLibKeepHeapPixelBlocks(kSanitizerHeapMapsFrom, kKeptSurfaceBytes);
  // Nobody sees the stage: its frames draw the job tree as the game's do,
  // and the copy of each frame out to the window is left out.
  IUnknown* shown = nullptr;
  if (SUCCEEDED(GLibGetInterfaceMng()->GetObject(OBJID_IGDisplay, &shown)) && shown != nullptr) {
    if (auto* display = dynamic_cast<GLibDisplayDx9*>(shown)) display->SetUnseen(true);
    shown->Release();
  }
  GLibRegisterApp(stage->app.Get());
  TheStage() = stage;
  ref_ptr<IGScPlayer> made;
  GLibCreateInstance(CLSID_GLibScenario, made);
  stage->kept.Reset(dynamic_cast<GLibScenario*>(made.Get()));
  ref_ptr<IGCDBNode> system = GLibNewCDBNode();
  if (!stage->kept || !system) return false;
  for (const char* alias : {"scenario", "pic", "voice", "music", "se"}) {
    system->GetString((std::string("folder/") + alias).c_str())->SetString((demoDir + "/loose/" + alias).c_str());
  }
  system->GetString("folder/parts")->SetString((demoDir + "/loose/pic/parts/").c_str());
  stage->kept->SetLogStream(nullptr, false);
  // The project's macros, not its scripts: those are seeds of the input, and
  // reading them all again for every input would cost more than playing it.
  if (FAILED(stage->kept->Initialize(system.Get(), false))) return false;
  stage->kept->OpenFiles(true);
  // It watches no frames of the inputs.
  if (GLibScenario::ObserveJob* watcher = stage->kept->GetObserveJob()) watcher->Detach();
  return true;
}

void DirectorFuzzStageTearDown() {
  Stage* stage = TheStage();
  if (stage == nullptr) return;
  stage->kept.Reset();
  GLibRegisterApp(nullptr);
  stage->app->Term();
  stage->app.Reset();
  stage->manager.reset();
  delete stage;
  TheStage() = nullptr;
  platform::StopBackend();
  platform::SetVirtualClock(false);
  GLibKeepHeapPixelBlocks(kGLibPixelBlockKeepFrom, 0);
}

void DirectorFuzzStage(const uint8_t* data, size_t size) {
  Stage* stage = TheStage();
  if (stage == nullptr) return;
  fuzz_support::Input input;
  ref_ptr<IGScPlayer> made;
  GLibCreateInstance(CLSID_GLibScenario, made);
  auto* player = dynamic_cast<GLibScenario*>(made.Get());
  if (player == nullptr || !stage->kept) return;
  player->SetLogStream(nullptr, false);
  g_lastRun = DirectorFuzzStageRun{};
  // The script is read first by the player as made, not yet started: one it
  // refuses (a header without its sequence column, bytes that are no table)
  // ends the input there, and the start like the project's (copies of its
  // trees, most of such an input's cost), the director's start and the
  // frames of an empty stage, none of which reads the input, are left out.
  // Reading a file touches only the player's files and labels, which the
  // start sets afresh before the script is read again to be played.
  std::vector<std::pair<std::string, std::string>> tableLines;
  const size_t scriptAt = TableLines(data, size, &tableLines);
  const ref_ptr<GLibMemStream> script = MemOf(data + scriptAt, size - scriptAt);
  auto fuzzFile = [player]() -> std::string {
    for (const auto& [no, file] : player->GetFiles()) {
      if (file.name == "fuzz") return "__label_" + std::to_string(no) + "__";
    }
    return std::string();
  };
  player->AppendFile(script.Get(), "fuzz");
  if (fuzzFile().empty()) return;
  if (FAILED(player->InitializeLike(*stage->kept))) return;
  if (IGCDBNode* table = player->GetTableCDB()) {
    for (const auto& [path, value] : tableLines) {
      if (IGCDBDataString* entry = table->GetString(path.c_str())) entry->SetString(value.c_str());
    }
  }
  script->Seek(0);
  player->AppendFile(script.Get(), "fuzz");
  const std::string label = fuzzFile();
  if (label.empty()) {
    player->Terminate();
    return;
  }
  ref_ptr<GLibScDirector> director(new GLibScDirector());
  ref_ptr<GLibScPlainTextWindow> text(new GLibScPlainTextWindow(10, true));
  ref_ptr<GLibScPlainMenuWindow> menu(new GLibScPlainMenuWindow());
  stage->app->StartRun(16);
  try {
    director->Initialize();
    director->SetTextWindow(text.Get());
    director->SetMenuWindow(menu.Get());
    if (SUCCEEDED(player->ResetGame(label.c_str()))) {
      stage->app->StartRun(16 - stage->app->Frames(), player);
      player->Run(director.Get());
      g_lastRun.ended = true;
    }
  } catch (const GLibAppQuitException&) {
  }
  g_lastRun.frames = stage->app->Frames();
  stage->app->StartRun(1000);
  try {
    director->End();
    director->Terminate();
  } catch (const GLibAppQuitException&) {
  }
  player->Terminate();
  // The sounds the script left playing (looped effects, the music) stop
  // with it: the next input starts on a quiet device, as a new game does,
  // and its frames do not go on mixing every earlier input's loops.
  if (auto* effects = GLibScFindService<IGSeMngEx>(OBJID_IGSeMng)) effects->StopAll();
  if (auto* music = GLibScFindService<IGMusicMngEx>(OBJID_IGMusicMng)) music->Stop(0);
  // So does a scene fade it left running (or a scene it froze): the next
  // input's first frames drew it over an empty stage.
  if (IGSceneFader* fader = GLibScSceneFader()) fader->End();
}

DirectorFuzzStageRun DirectorFuzzStageLastRun() { return g_lastRun; }
