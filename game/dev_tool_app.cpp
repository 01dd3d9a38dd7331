#include "game/dev_tool_app.h"

#include "engine/core/glib_config.h"
#include "engine/core/glib_helpers.h"
#include "engine/director/glib_sc_director.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/storage/glib_cdb.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/storage/glib_stream_mng.h"
#include "game/assets/game_assets.h"
#include "platform/folders.h"

namespace {

// The data groups as "config.cfg" names them, relative to its folder, and
// the patch folders or archives of "archive/add" on the alias each names.
void MountGameData(const ConfigInfo& config) {
  IGStreamMng* mng = GLibIfSingleton<IGStreamMng>::Get(GUID_IGStreamMng, GUID_IGStreamMng);
  if (mng == nullptr) return;
  const std::string& configPath = config.GetPath();
  const size_t slash = configPath.find_last_of("/\\");
  // Relative to the working directory when the file is there: archive
  // members open by relative paths.
  std::string root = slash == std::string::npos ? std::string() : configPath.substr(0, slash + 1);
  if (platform::FullPath("config.cfg") == configPath) root.clear();
  const std::string data = config.GetString("archive/data");
  for (const char* group : game_assets::kGroups) {
    const std::string where = data.empty() ? config.GetString((std::string("archive/") + group).c_str()) : data;
    if (!where.empty()) mng->SetPath(group, (root + where).c_str());
  }
  const std::string pic = data.empty() ? config.GetString("archive/pic") : data;
  if (!pic.empty()) mng->SetPath("parts", (root + pic + "/parts/").c_str());
  std::string list = config.GetString("archive/add");
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string entry = root + list.substr(0, comma);
    list = comma == std::string::npos ? std::string() : list.substr(comma + 1);
    ref_ptr<IGStream> alias = GLibOpenStream((entry + "/" + game_assets::kAliasMember).c_str());
    if (!alias) continue;
    std::string name(alias->GetSize(), '\0');
    if (!name.empty()) name.resize(alias->Read(name.data(), static_cast<uint32_t>(name.size())));
    mng->AddPath(name.c_str(), entry.c_str());
  }
}

}  // namespace

int32_t DevToolApp::Main() {
  ref_ptr<IGScPlayer> made;
  try {
    return RunTool(made);
  } catch (const GLibAppQuitException&) {
    // Asked to end (the window closed, a signal): that is no failure.
    m_exitCode = 0;
    if (made) made->Terminate();
    throw;
  }
}

int32_t DevToolApp::RunTool(ref_ptr<IGScPlayer>& made) {
  ref_ptr<IGCDBNode> system = GLibNewCDBNode();
  if (!system || FAILED(GLibCreateInstance(CLSID_GLibScenario, made)) || !made) return m_exitCode;
  auto* player = dynamic_cast<GLibScenario*>(made.Get());
  system->GetString("app/name")->SetString(GetAppInfo().product.c_str());
  MountGameData(GetConfig());
  // The records the game keeps are read and written where the game keeps
  // them, never beside the data.
  SelectSaveFolder(false);
  if (GLibSpecialFolder* folders = GetSpecialFolder()) {
    system->GetString("global_savedata/filename")->SetString(folders->GetPath("gsave.dat").c_str());
  }
  if (player == nullptr || FAILED(player->Initialize(system.Get(), true))) return m_exitCode;

  ref_ptr<GLibScDirector> director(new GLibScDirector());
  director->Initialize();
  m_exitCode = GLibScRunDevTool(m_tool, player, director.Get());
  player->Terminate();
  made.Reset();
  return m_exitCode;
}
