#include "game/dev_tool_app.h"

#include "engine/core/glib_config.h"
#include "engine/core/glib_helpers.h"
#include "engine/director/glib_sc_director.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/storage/glib_cdb.h"
#include "game/assets/game_assets.h"

int32_t DevToolApp::Main() {
  ref_ptr<IGCDBNode> system = GLibNewCDBNode();
  ref_ptr<IGScPlayer> made;
  if (!system || FAILED(GLibCreateInstance(CLSID_GLibScenario, made)) || !made) return m_exitCode;
  auto* player = dynamic_cast<GLibScenario*>(made.Get());
  system->GetString("app/name")->SetString(GetAppInfo().product.c_str());
  // The data groups as the configuration names them, beside "config.cfg".
  const ConfigInfo& config = GetConfig();
  const std::string& configPath = config.GetPath();
  const size_t slash = configPath.find_last_of("/\\");
  const std::string root = slash == std::string::npos ? std::string() : configPath.substr(0, slash + 1);
  const std::string data = config.GetString("archive/data");
  for (const char* group : game_assets::kGroups) {
    const std::string where = data.empty() ? config.GetString((std::string("archive/") + group).c_str()) : data;
    if (!where.empty()) system->GetString((std::string("folder/") + group).c_str())->SetString((root + where).c_str());
  }
  if (GLibSpecialFolder* folders = GetSpecialFolder()) {
    system->GetString("global_savedata/filename")->SetString(folders->GetPath("gsave.dat").c_str());
  }
  if (player == nullptr || FAILED(player->Initialize(system.Get(), true))) return m_exitCode;

  ref_ptr<GLibScDirector> director(new GLibScDirector());
  director->Initialize();
  m_exitCode = GLibScRunDevTool(m_tool, player, director.Get());
  player->Terminate();
  return m_exitCode;
}
