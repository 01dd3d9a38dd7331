#include "game/entry.h"

#include <string>

#include "engine/core/glib_app.h"
#include "engine/core/glib_config.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/factories/engine_factories.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/sprite/glib_sprite_services.h"
#include "game/app_class.h"
#include "game/dev_tool_app.h"
#include "platform/backend.h"
#include "platform/debug_output.h"
#include "platform/file.h"
#include "platform/instance_lock.h"
#include "platform/process_args.h"

namespace {

constexpr const char kMutexName[] = "Petallamp_APP";
constexpr const char kConfigName[] = "config.cfg";
// "花灯女" in CP932.
constexpr const char kTitle[] = "\x89\xD4\x93\x94\x8F\x97";

}  // namespace

int PetallampMain(int argc, char** argv) {
  platform::SetProcessArguments(argc, argv);

  platform::InstanceLock lock(kMutexName);
  if (lock.AlreadyExists()) return 0;

  if (!platform::StartBackend()) {
    platform::TerminalNotice("no display is available (PETALLAMP_BACKEND=headless runs without one)\n");
    platform::StopBackend();
    return 1;
  }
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
        platform::TerminalNotice("config.cfg not found in the working directory or the user folder\n");
        platform::StopBackend();
        return 0;
      }
    }
    app->ReadConfig(config.c_str());
    GLibRegisterScenarioFactory();
    app->Run();
    app->WriteConfig(config.c_str());
    if (auto* dev = dynamic_cast<DevToolApp*>(app.Get())) exitCode = dev->GetExitCode();
  }
  platform::StopBackend();
  return exitCode;
}
