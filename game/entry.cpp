#include "game/entry.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_config.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_log.h"
#include "engine/core/glib_string.h"
#include "engine/factories/engine_factories.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/storage/glib_stream.h"
#include "engine/sprite/glib_sprite_services.h"
#include "game/app/avg_texts.h"
#include "game/app_class.h"
#include "game/dev_tool_app.h"
#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/instance_lock.h"
#include "platform/message_box.h"
#include "platform/process_args.h"
#include "platform/window.h"

namespace {

constexpr const char kMutexName[] = "Petallamp_APP";
constexpr const char kConfigName[] = "config.cfg";
// "花灯女" in CP932.
constexpr const char kTitle[] = "\x89\xD4\x93\x94\x8F\x97";

// The folder part of a CP932 path, with its separator ("" for a bare name);
// a 0x5C that ends a double-byte character is no separator.
std::string FolderOf(const std::string& path) {
  size_t end = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (c == '/' || c == '\\') end = i + 1;
  }
  return path.substr(0, end);
}

// Whether the settings (or the command line) choose the software presenter,
// as the application reads them.
bool IsSoftwarePresenter(const std::string& enableD3d, const GLibCommandLine& commandLine) {
  std::string value;
  for (char c : enableD3d) value += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return value == "false" || commandLine.HasOption("no3d") || commandLine.HasOption("nod3d");
}

// No folder could hold the lock: said on the terminal, and in a box where a
// display can show one.
void ReportNoLock(const platform::InstanceLock& lock) {
  std::string tried;
  for (const std::string& folder : lock.GetTried()) tried += (tried.empty() ? "" : ", ") + folder;
  platform::TerminalNoticeNative(
      ("petallamp: the single-instance lock could not be taken (no folder could hold it; tried " +
       (tried.empty() ? std::string("none: no home folder is known") : tried) + ")")
          .c_str());
  if (platform::StartBackend()) {
    std::string shown;
    for (const std::string& folder : lock.GetTried()) shown += platform::Utf8ToCp932(folder) + "\n";
    platform::ShowMessageBox(0, GLibFormatString(kTextNoInstanceLock, shown.c_str()).c_str(), kTitle,
                             platform::MB_OK | platform::MB_ICONERROR);
  }
  platform::StopBackend();
}

}  // namespace

int PetallampMain(int argc, char** argv) {
  platform::SetProcessArguments(argc, argv);

  platform::InstanceLock lock(kMutexName);
  if (lock.AlreadyExists()) {
    // The lock's path is the system's own text, not CP932.
    platform::TerminalNoticeNative(("petallamp: another instance is running already (" + lock.GetPath() + ")").c_str());
    return 0;
  }
  // Without the lock a second run could clear the first one's saves in flight.
  if (!lock.IsHeld()) {
    ReportNoLock(lock);
    return 1;
  }

  // Settings beside the program that turn the GPU presenter off spare the
  // backend its GPU set-up (the settings themselves are read later).
  if (platform::FileExists(kConfigName)) {
    const ConfigInfo early(kConfigName);
    if (IsSoftwarePresenter(early.GetString("config/enable_d3d"), GLibCommandLine())) platform::SetGpuWanted(false);
  }
  if (!platform::StartBackend()) {
    platform::TerminalNotice("no display is available (PETALLAMP_BACKEND=headless runs without one)\n");
    platform::StopBackend();
    return 1;
  }
  platform::StartMark("toolkit");
  GLibInstallEngineFactories();
  GLibInstallSpriteServices();
  int exitCode = 0;
  {
    GLibInterfaceMng manager;

    GLibAppInfo info;
    info.company = "Corvid Hall";
    info.product = kTitle;
    info.title = kTitle;
    info.className = "Petallamp_APP_CLASS";
    info.confirmQuit = 1;

    // A development switch runs its tool in place of the game.
    const GLibScDevSwitch tool = GLibScFindDevSwitch(GLibCommandLine());
    ref_ptr<AppClass> app(tool.tool != GLibScDevTool::kNone ? new DevToolApp(tool) : new AppClass());
    app->SetAppInfo(&info);
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
      if (i > 1) commandLine += ' ';
      commandLine += argv[i];
    }
    app->SetCommandLine(commandLine.c_str());

    std::string config = kConfigName;
    if (!platform::FileExists(config.c_str())) {
      config = app->GetSpecialFolder()->GetAppDataPath(kConfigName);
      if (!platform::FileExists(config.c_str())) {
        // A user folder that may not be used (a link someone else made) is
        // told, not passed over in silence.
        app->GetSpecialFolder()->CheckAppDataFolder();
        platform::TerminalNotice("config.cfg not found in the working directory or the user folder\n");
        platform::StopBackend();
        return 0;
      }
    }
    // What a run that died while writing left beside the settings.
    platform::RemoveStaleTemporaries(FolderOf(config).c_str());
    app->ReadConfig(config.c_str());
    GLibRegisterScenarioFactory();
    // The game's sound output opens once the logo shows (AppClass::Main):
    // the sound library need not delay the first frame. A scripted run on its
    // own clock keeps it where the clock's first sounds expect it.
    if (tool.tool == GLibScDevTool::kNone && !platform::IsVirtualClock()) platform::audio::SetOutputDeferred(true);
    app->Run();
    platform::audio::SetOutputDeferred(false);
    // Settings, records and the interrupted game the disk did not take are
    // lost with the run: the player hears it, in one box.
    std::vector<std::string> lost;
    if (app->WriteConfig(config.c_str()) < 0) {
      const std::string path = GLibSlashPath(app->GetConfig().GetPath());
      GLibSystemLog.Printf("settings could not be written: %s is left as it was", path.c_str());
      lost.push_back(GLibFormatString(kTextConfigNotWritten, path.c_str()));
    }
    if (!app->GetRecordsNotWritten().empty()) {
      const std::string path = GLibSlashPath(platform::FullPath(app->GetRecordsNotWritten().c_str()));
      GLibSystemLog.Printf("records could not be written: %s is left as it was", path.c_str());
      lost.push_back(GLibFormatString(kTextRecordsNotWritten, path.c_str()));
    }
    if (app->IsAbortSaveNotWritten()) {
      GLibSystemLog.Printf("the interrupted game could not be saved");
      lost.emplace_back(kTextAbortNotWritten);
    }
    if (!lost.empty()) {
      std::string text;
      for (const std::string& part : lost) text += (text.empty() ? "" : "\n\n") + part;
      // After a termination signal the box gives way to the quit at once, and
      // a logout takes the display with it: the terminal hears the same, a
      // line for each thing lost, before the box is made (should the display
      // be gone by then) or once a signal has ended it.
      auto tell = [&lost] {
        for (std::string part : lost) {
          part.erase(std::remove(part.begin(), part.end(), '\n'), part.end());
          platform::TerminalNotice(("petallamp: " + part).c_str());
        }
      };
      const bool signalled = platform::TerminationSignalReceived();
      if (signalled) tell();
      platform::ShowMessageBox(0, text.c_str(), kTitle, platform::MB_OK | platform::MB_ICONWARNING);
      if (!signalled && platform::TerminationSignalReceived()) tell();
    }
    if (auto* dev = dynamic_cast<DevToolApp*>(app.Get())) exitCode = dev->GetExitCode();
    // Saves still being written are finished before the process ends.
    GLibFlushFileWrites();
  }
  platform::StopFileWriter();
  platform::StopBackend();
  return exitCode;
}
