// Default settings and the settings reset.
#include <map>
#include <string>

#include "engine/scenario/glib_sc_text.h"
#include "engine/scenario/glib_scenario.h"

// Builds a fresh defaults tree from two fixed tables of slash paths, one of text settings and one
// of integer settings. m_configDefaultShared is cleared before the tree is checked, so it stays
// false even when creation fails.
HRESULT GLibScenario::InitConfigDefaults() {
  m_configDefault = GLibNewCDBNode();
  m_configDefaultShared = false;
  if (!m_configDefault) return E_FAIL;
  const std::map<std::string, std::string> texts = {
      {"view/screen", "window"},
      {"view/screen_effect", "normal"},
      {"view/text_speed", "normal"},
      {"view/textfont", glib_sc_text::kTextDefaultFont},
      {"control/message_skip", "readonly"},
      {"control/screen_replay", "enable"},
      {"control/voice_auto_replay", "enable"},
      {"control/mouse_move", "disable"},
      {"control/mouse_hide", "5sec"},
      {"control/right_button", "system_menu"},
      {"control/middle_button", "autoplay"},
      {"system/cpu_share", "0"},
      {"system/jpeg_quality", "standard"},
      {"sound/music_over_voice", "disable"},
  };
  const std::map<std::string, int32_t> integers = {
      {"view/textwindow_alpha", 200}, {"view/textsize_adj", 0}, {"control/autoplay_speed", 0},
      {"sound/master", 0},           {"sound/bgm", -4},        {"sound/se", -2},
      {"sound/voice", -2},
  };
  // Values go through the typed accessors, so each path ends in a text node or an integer node.
  for (const auto& [path, value] : texts) m_configDefault->GetString(path.c_str())->SetString(value.c_str());
  for (const auto& [path, value] : integers) m_configDefault->GetLong(path.c_str())->SetValue(value);
  return S_OK;
}

// Copies the whole defaults tree over the live config and passes on its result. It returns E_FAIL
// when either tree is missing, including when InitConfigDefaults has not run or has failed.
HRESULT GLibScenario::ResetConfig() {
  IGCDBNode* config = GetConfigCDB();
  if (config == nullptr || !m_configDefault) return E_FAIL;
  return config->CopyFrom(m_configDefault.Get());
}
