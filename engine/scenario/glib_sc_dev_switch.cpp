/*
 * Turns the development switches of a command line into one GLibScDevSwitch and runs the tool it
 * names on a started player, giving the process exit code. GLibScFindDevSwitch tries the options
 * in a fixed order, so when several are given the first found of check_script, a non-empty
 * build_tabledata and debug_wait wins; GLibScRunDevTool then dispatches on that tool.
 */
#include "engine/scenario/glib_sc_dev_switch.h"

#include "engine/core/glib_config.h"
#include "engine/scenario/glib_scenario.h"

namespace {

// Option names match ignoring ASCII case, and the first matching option is taken.
bool FindOption(const GLibCommandLine& line, const char* name, std::string* value) {
  for (const auto& [key, v] : line.GetOptions()) {
    if (GLibScEqualNoCase(key, name)) {
      *value = v;
      return true;
    }
  }
  return false;
}

}  // namespace

GLibScDevSwitch GLibScFindDevSwitch(const GLibCommandLine& line) {
  GLibScDevSwitch sw;
  std::string value;
  if (FindOption(line, "check_script", &value)) {
    sw.tool = GLibScDevTool::kCheckScript;
    sw.fileCheck = !GLibScEqualNoCase(value, "nofile");
  } else if (FindOption(line, "build_tabledata", &value) && !value.empty()) {
    sw.tool = GLibScDevTool::kBuildTableData;
    sw.path = value;
  } else if (FindOption(line, "debug_wait", &value)) {
    sw.tool = GLibScDevTool::kDebugWait;
  }
  return sw;
}

int32_t GLibScRunDevTool(const GLibScDevSwitch& tool, GLibScenario* player, IGScDirector* director) {
  if (player == nullptr) return 1;
  switch (tool.tool) {
    case GLibScDevTool::kCheckScript:
      if (IGCDBNode* system = player->GetSystemCDB()) {
        system->GetLong("check_avg/behavior/check_fileexist")->SetValue(tool.fileCheck ? 1 : 0);
      }
      if (FAILED(player->CheckScript(director))) return 1;
      // A failed check and a check with any findings both give exit code 1, so three findings give
      // 1, none gives 0.
      return player->GetCheckFindings() > 0 ? 1 : 0;
    case GLibScDevTool::kBuildTableData:
      player->BuildTableData(tool.path.c_str());
      return 0;
    case GLibScDevTool::kDebugWait:
      player->DebugWaitMode(director);
      return 0;
    case GLibScDevTool::kNone:
      break;
  }
  return 0;
}
