// petallamp_page_runner: plays a scenario headless on the virtual clock and
// writes what it shows and plays.
//
//   petallamp_page_runner --data DIR --label LABEL --out DIR
//       [--script FILE]... [--key MS:VK:down|up]... [--dump MS]... [--stop MS]
//
// DIR holds the folders "scenario", "pic", "voice", "music" and "se". The
// output folder receives frame_<ms>.bmp for every --dump and run.log: keys,
// dumps, every page's name and text, the text window's state, the music and
// the voices with their volumes. Without --stop the run ends with the script.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_helpers.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/director/glib_page_runner.h"
#include "engine/director/glib_sc_director.h"
#include "engine/director/glib_sc_plain_windows.h"
#include "engine/display/glib_display.h"
#include "engine/factories/engine_factories.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/sprite/glib_scene_helpers.h"
#include "engine/sprite/glib_sprite_services.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_stream.h"
#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/file.h"

namespace {

// Frames of 16 ms; the audio of each frame's time is mixed before it, so
// sounds end as on a device.
class RunnerApp : public GLibApp {
 public:
  // Each frame is 16 ms of virtual time, and WaitFrame below sizes its mixing buffer from the time
  // that has passed.
  RunnerApp() { m_activeInterval = 16; }
  void WaitFrame() override {
    const uint32_t now = platform::ClockMilliseconds();
    // The first call only records the clock, and a frame with no elapsed time mixes nothing, so
    // the buffer is never empty.
    if (m_mixed && now != m_last) {
      // Two int16 values per sample at 44100 samples per second, multiplied before dividing: 16 ms
      // gives 44100 * 16 / 1000 = 705 samples, so 1410 values, and 705 is passed as the count.
      std::vector<int16_t> out(size_t(44100) * (now - m_last) / 1000 * 2);
      platform::audio::HeadlessMix(out.data(), out.size() / 2);
    }
    m_mixed = true;
    m_last = now;
    // The audio up to this frame's time is mixed before the base class waits out the frame.
    GLibApp::WaitFrame();
  }

 private:
  bool m_mixed = false;
  uint32_t m_last = 0;
};

bool ReadFile(const std::string& path, std::string* out) {
  platform::FileHandle* f = platform::FileOpen(path.c_str(), "rb");
  if (f == nullptr) return false;
  // A negative size from FileSize is clamped to zero, so an empty or unsized file gives an empty
  // string and no read.
  out->resize(static_cast<size_t>(std::max<int64_t>(0, platform::FileSize(f))));
  const size_t n = out->empty() ? 0 : platform::FileRead(f, out->data(), out->size());
  platform::FileClose(f);
  // Trims the string to the bytes actually read. The result is true for any file that opened, even
  // an empty one.
  out->resize(n);
  return true;
}

int Usage() {
  platform::TerminalNotice(
      "usage: petallamp_page_runner --data DIR --label LABEL --out DIR [--script FILE]... "
      "[--key MS:VK:down|up]... [--dump MS]... [--stop MS]\n");
  // Exit status 2 marks bad arguments, while 1 below marks a failed start or run.
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data, label, out;
  std::vector<std::string> scripts;
  GLibPageRunner::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Every flag takes one value, so a flag in the last position prints the usage.
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (v == nullptr) return Usage();
    ++i;
    if (a == "--data") {
      data = v;
    } else if (a == "--label") {
      label = v;
    } else if (a == "--out") {
      out = v;
    } else if (a == "--script") {
      scripts.push_back(v);
    } else if (a == "--dump") {
      // Values go through atoi, so text that is not a number becomes 0 ms.
      options.dumpAtMs.push_back(std::atoi(v));
    } else if (a == "--stop") {
      options.stopAtMs = std::atoi(v);
    } else if (a == "--key") {
      int ms = 0, vk = 0;
      char how[8] = {};
      if (std::sscanf(v, "%d:%d:%7s", &ms, &vk, how) != 3) return Usage();
      // Only the exact word "down" presses the key and any other word releases it. For example,
      // "1500:13:up" releases key 13 at 1500 ms.
      options.inputs.push_back({ms, vk, std::string(how) == "down"});
    } else {
      return Usage();
    }
  }
  // The data folder, the label and the output folder are all required. Scripts, keys, dumps and
  // the stop time may be left out.
  if (data.empty() || label.empty() || out.empty()) return Usage();
  options.outDir = out;

  // The run's time, which RunnerApp reads each frame, comes from the virtual clock.
  platform::SetVirtualClock(true);
  if (!platform::StartBackend("headless")) return 1;
  GLibInstallEngineFactories();
  GLibInstallSpriteServices();
  GLibInstallSceneFaderMaker();
  int result = 0;
  {
    // The manager and every engine object live in this block, so they are released before
    // StopBackend.
    GLibInterfaceMng manager;
    GLibGetInterfaceMng()->RegisterFactory(CLSID_GLibDisplayDx9, new GLibFactory<GLibDisplayDx9>());
    GLibRegisterAppStandIns();
    GLibRegisterScenarioFactory();
    ref_ptr<RunnerApp> app(new RunnerApp());
    GLibAppInfo info;
    info.title = "page runner";
    app->SetAppInfo(&info);
    app->Init();
    GLibRegisterApp(app.Get());

    ref_ptr<IGScPlayer> player;
    GLibCreateInstance(CLSID_GLibScenario, player);
    ref_ptr<IGCDBNode> system = GLibNewCDBNode();
    // Each asset folder is set as "folder/<alias>" to DIR/<alias>.
    for (const char* alias : {"scenario", "pic", "voice", "music", "se"}) {
      system->GetString((std::string("folder/") + alias).c_str())->SetString((data + "/" + alias).c_str());
    }
    system->GetString("global_savedata/filename")->SetString((out + "/gsave.dat").c_str());
    // Creates the output folder before the player starts and before run.log is written.
    platform::MakeDirectory(out.c_str());
    ref_ptr<GLibScDirector> director(new GLibScDirector());
    ref_ptr<GLibPageRunner> runner(new GLibPageRunner(options, director.Get()));
    // Player creation may leave the pointer null, and that case counts as a failed start.
    if (!player || FAILED(player->Initialize(system.Get(), true))) {
      platform::TerminalNotice("the scenario player did not start\n");
      result = 1;
    } else {
      // Scripts that cannot be opened are skipped without notice. The others are added under their
      // name after the last '/', so "a/b/t01.csv" is added as "t01.csv".
      for (const std::string& path : scripts) {
        std::string text;
        ref_ptr<GLibMemStream> stream(new GLibMemStream());
        if (!ReadFile(path, &text)) continue;
        stream->Write(text.data(), static_cast<uint32_t>(text.size()));
        stream->Seek(0);
        const size_t slash = path.find_last_of('/');
        player->AppendFile(stream.Get(), path.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
      }
      ref_ptr<GLibScPlainTextWindow> text(new GLibScPlainTextWindow(50, true));
      // The captured runner outlives the text window in this block, so each line the window
      // reports becomes a runner note.
      text->onText = [&](const std::string& line) { runner->AddNote(line); };
      ref_ptr<GLibScPlainMenuWindow> menu(new GLibScPlainMenuWindow());
      // A GLibAppQuitException from Initialize, ResetGame or Run is swallowed, so the director and
      // player are still ended below.
      try {
        director->Initialize();
        director->SetTextWindow(text.Get());
        director->SetMenuWindow(menu.Get());
        // The runner is attached only when the app has a root job.
        if (GLibJob* root = app->GetRootJobAsJob()) root->AddChild(runner.Get(), 20000);
        if (FAILED(player->ResetGame(label.c_str()))) {
          platform::TerminalNotice("no such label\n");
          result = 1;
        } else {
          player->Run(director.Get());
        }
      } catch (const GLibAppQuitException&) {
      }
      director->End();
      director->Terminate();
      player->Terminate();
    }
    // The log is saved whether the player started or not.
    runner->SaveLog((out + "/run.log").c_str());
    // The app is unregistered before Term, which reverses the GLibRegisterApp above.
    GLibRegisterApp(nullptr);
    app->Term();
  }
  platform::StopBackend();
  return result;
}
