#include "game/dev_tool_app.h"

#include "engine/core/glib_config.h"
#include "engine/core/glib_helpers.h"
#include "engine/director/glib_sc_director.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/storage/glib_cdb.h"

int32_t DevToolApp::Main() {
  ref_ptr<IGCDBNode> system = GLibNewCDBNode();
  ref_ptr<IGScPlayer> made;
  if (!system || FAILED(GLibCreateInstance(CLSID_GLibScenario, made)) || !made) return m_exitCode;
  auto* player = dynamic_cast<GLibScenario*>(made.Get());
  system->GetString("app/name")->SetString(GetAppInfo().product.c_str());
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
