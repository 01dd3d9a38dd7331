// The scenario player's bulk paths. AppendFile over a 100,000-row script as
// CSV text and as its BCS copy ("items_per_second" = rows per second), and
// the per-page work of the run loop: ShiftPage, BuildPage, MarkSavePoint and
// AddHistory over a script of full page rows ("items_per_second" = pages per
// second, target at least 2,000). And rows that never wait: two labels
// jumping to each other, run until the loop lets its first frame pass by
// itself ("items_per_second" = rows per second; the time of one iteration is
// how long the window goes without a frame while a script spins).
#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/glib_app.h"
#include "engine/core/glib_helpers.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/factories/engine_factories.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/storage/glib_csv.h"

namespace {

constexpr int kRows = 100000;

// One manager for the whole program.
struct Engine {
  Engine() {
    GLibInstallEngineFactories();
    GLibCreateInterfaceMng();
    GLibRegisterScenarioFactory();
  }
};

void EnsureEngine() { static Engine engine; }

std::string ScriptText(int rows) {
  std::string text =
      "%line%,%seq%,%bg%,%cg%,%st0_name%,%st0_face%,%st0_pos%,%music%,%effect%,%name%,%text%\r\n";
  for (int r = 1; r <= rows; ++r) {
    if (r % 500 == 1) {
      text += std::to_string(r) + ",@label" + std::to_string(r) + ",,,,,,,,,\r\n";
      continue;
    }
    text += std::to_string(r) + ",,\"" + std::to_string(r % 40) + ",10,20\",,\"hana,uniform\",\"" +
            std::to_string(r % 9) + ",1\",\"100,200\",\"3,-2\",<shake x=3 y=4>,name,text of row " +
            std::to_string(r) + " with a little more to read\r\n";
  }
  return text;
}

ref_ptr<GLibMemStream> MemOf(const std::string& bytes) {
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  s->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  s->Seek(0);
  return s;
}

ref_ptr<GLibScenario> NewPlayer() {
  ref_ptr<IGScPlayer> made;
  GLibCreateInstance(CLSID_GLibScenario, made);
  return ref_ptr<GLibScenario>(dynamic_cast<GLibScenario*>(made.Get()));
}

void BM_AppendFile(benchmark::State& state) {
  EnsureEngine();
  std::string bytes = ScriptText(kRows);
  if (state.range(0) == 1) {
    ref_ptr<GLibCsvRead> table(new GLibCsvRead());
    ref_ptr<GLibMemStream> in = MemOf(bytes);
    table->Load(in.Get());
    ref_ptr<GLibMemStream> out(new GLibMemStream());
    table->SaveBcs(out.Get());
    bytes.assign(out->GetSize(), '\0');
    out->Seek(0);
    out->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  for (auto _ : state) {
    ref_ptr<GLibScenario> player = NewPlayer();
    ref_ptr<GLibMemStream> in = MemOf(bytes);
    if (FAILED(player->AppendFile(in.Get(), "bench"))) state.SkipWithError("AppendFile failed");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(state.range(0) == 1 ? "bcs" : "csv");
}
BENCHMARK(BM_AppendFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Pages(benchmark::State& state) {
  EnsureEngine();
  ref_ptr<GLibScenario> player = NewPlayer();
  ref_ptr<IGCDBNode> system = GLibNewCDBNode();
  player->Initialize(system.Get(), false);
  ref_ptr<GLibMemStream> in = MemOf(ScriptText(2000));
  player->AppendFile(in.Get(), "pages");
  player->ResetGame("label1");
  int64_t pages = 0;
  for (auto _ : state) {
    GLibScenario::CallFrame* f = player->GetCurrentFrame();
    if (f == nullptr || f->row + 1 >= f->file->RowCount() || f->row % 500 == 0) {
      player->ResetGame("label1");
      f = player->GetCurrentFrame();
    }
    ++f->row;
    player->ShiftPage();
    player->BuildPage(player->GetPageCDB(), player->GetPageCDB());
    player->MarkSavePoint();
    player->AddHistory(player->GetPageCDB(), true);
    ++pages;
  }
  state.SetItemsProcessed(pages);
}
BENCHMARK(BM_Pages);

// Counts frames and asks to quit at the third: the two that Run takes
// itself and the first the loop lets pass.
class ThirdFrameQuits : public GLibAppBase {
 public:
  void WaitFrame() override {
    if (++frames >= 3) RequestQuit(0);
    GLibAppBase::WaitFrame();
  }
  void Reset() {
    frames = 0;
    m_quitRequested = 0;
  }
  int frames = 0;
};

void BM_RowsWithoutWait(benchmark::State& state) {
  EnsureEngine();
  ref_ptr<GLibScenario> player = NewPlayer();
  ref_ptr<IGCDBNode> system = GLibNewCDBNode();
  player->Initialize(system.Get(), false);
  ref_ptr<GLibMemStream> in = MemOf("%line%,%seq%\r\n1,@A\r\n2,$go B\r\n3,@B\r\n4,$go A\r\n");
  player->AppendFile(in.Get(), "spin");
  ref_ptr<ThirdFrameQuits> app(new ThirdFrameQuits());
  GLibRegisterApp(app.Get());
  for (auto _ : state) {
    app->Reset();
    player->ResetGame("A");
    try {
      player->Run(nullptr);
    } catch (const GLibAppQuitException&) {
    }
  }
  GLibRegisterApp(nullptr);
  state.SetItemsProcessed(state.iterations() * GLibScenario::kRowsPerFrame);
}
BENCHMARK(BM_RowsWithoutWait)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
