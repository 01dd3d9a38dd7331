// Save plus Load of a playthrough with a 10-page backlog and an 800 x 600
// thumbnail (target: under 100 ms for the pair).
#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_helpers.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_display.h"
#include "engine/display/glib_draw_target.h"
#include "engine/factories/engine_factories.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/storage/glib_cdb.h"
#include "engine/surface/glib_bg.h"

namespace {

// A display whose screen is an 800 x 600 picture with some detail in it.
class ScreenDisplay : public IGDisplayDevice {
  GLIB_IUNKNOWN_IMPL
 public:
  // The surface is filled through its raw bits, so the picture exists before any frame is drawn.
  ScreenDisplay() {
    const SIZE size{800, 600};
    target->Create(&size);
    IGBg* bg = target->GetBg();
    auto* px = reinterpret_cast<uint32_t*>(bg->GetBits());
    // The product wraps in 32 bits, and the shift leaves 24 bits of colour under the fixed alpha
    // byte; for example, i = 0 gives 0xFF000000.
    for (int i = 0; i < 800 * 600; ++i) px[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  }
  HRESULT Init(IGWindow*, int32_t, int32_t, int32_t, bool, int32_t, int32_t, int32_t, int32_t) override { return 0; }
  HRESULT Update(bool) override { return 0; }
  GLibRootJob* GetRootJob() override { return nullptr; }
  HRESULT GetScreenMode(int32_t*, int32_t*, int32_t*, bool*) override { return 0; }
  HRESULT SetScreenMode(int32_t, int32_t, int32_t, bool) override { return 0; }
  HRESULT Term() override { return 0; }
  HRESULT SetViewSize(int32_t, int32_t, int32_t) override { return 0; }
  HRESULT SetViewRect(const RECT*) override { return 0; }
  HRESULT GetViewRect(RECT*) override { return 0; }
  HRESULT GetViewSize(int32_t*, int32_t*, int32_t*) override { return 0; }
  HRESULT Invalidate(const RECT*) override { return 0; }
  IGWindow* GetWindow() override { return nullptr; }
  HRESULT CaptureScreen(IGBg*) override { return E_FAIL; }
  IGDrawTarget* GetDrawTarget() override { return target.Get(); }
  IGSceneFader* GetSceneFader() override { return nullptr; }
  // This default member initializer runs before the constructor body, so the body can already use
  // target.
  ref_ptr<GLibDrawTarget2D> target{new GLibDrawTarget2D()};
};

void BM_SaveAndLoad(benchmark::State& state) {
  // The engine factories, the interface manager and the scenario factory are set up in this order,
  // all before GLibCreateInstance below builds the player.
  GLibInstallEngineFactories();
  GLibCreateInterfaceMng();
  GLibRegisterScenarioFactory();
  ref_ptr<ScreenDisplay> display(new ScreenDisplay());
  // The display is registered as the manager's OBJID_IGDisplay for the whole run and is
  // unregistered at the end, before the manager is released.
  GLibGetInterfaceMng()->SetObject(OBJID_IGDisplay, static_cast<IGDisplay*>(display.Get()));
  {
    ref_ptr<IGCDBNode> system = GLibNewCDBNode();
    system->GetString("app/name")->SetString("bench");
    system->GetLong("savedata/thumbnail")->SetValue(1);
    ref_ptr<IGScPlayer> made;
    GLibCreateInstance(CLSID_GLibScenario, made);
    // GLibScenario members that IGScPlayer lacks are used below, such as AppendFile, AddHistory
    // and CaptureThumbnail.
    auto* player = dynamic_cast<GLibScenario*>(made.Get());
    player->Initialize(system.Get(), false);
    // A header row names the columns, row 1 holds the label @start, and rows 2 to 199 each carry
    // one line of text, which makes 198 text rows.
    std::string script = "%line%,%seq%,%text%\r\n1,@start,\r\n";
    for (int r = 2; r < 200; ++r) script += std::to_string(r) + ",,page text of row " + std::to_string(r) + "\r\n";
    ref_ptr<GLibMemStream> s(new GLibMemStream());
    s->Write(script.data(), static_cast<uint32_t>(script.size()));
    // Write leaves the stream's position at its end, so it is rewound before AppendFile reads it.
    s->Seek(0);
    player->AppendFile(s.Get(), "main");
    player->ResetGame("start");
    // Ten backlog pages, each with a name and a numbered line of text, go into the history before
    // the timed loop starts.
    for (int i = 0; i < 10; ++i) {
      IGCDBNode* page = player->GetPageCDB();
      page->GetString("text/name")->SetString("hana");
      page->GetString("text/text")->SetString(("a backlog page with a line of text, number " + std::to_string(i)).c_str());
      player->AddHistory(page, true);
    }
    // Fifty variables, v0 to v49, each hold their own index as a value.
    for (int i = 0; i < 50; ++i) player->DefineVariable(("v" + std::to_string(i)).c_str(), true, i, true);
    player->MarkSavePoint();
    player->CaptureThumbnail(0);
    // Each pass saves into a new memory stream, rewinds it and loads the bytes back, so a save and
    // its load are timed together.
    for (auto _ : state) {
      ref_ptr<GLibMemStream> out(new GLibMemStream());
      player->Save(out.Get(), "bench");
      out->Seek(0);
      // DoNotOptimize keeps Load's result, so the call cannot be dropped.
      benchmark::DoNotOptimize(player->Load(out.Get()));
      player->MarkSavePoint();  // Load clears the save point
      // This repeats the setup's last two steps, so every pass starts from the same state as the
      // first.
      player->CaptureThumbnail(0);
    }
  }
  GLibGetInterfaceMng()->SetObject(OBJID_IGDisplay, nullptr);
  GLibReleaseInterfaceMng();
}
// Results are reported in milliseconds.
BENCHMARK(BM_SaveAndLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
