// The development switches of the game's command line: a tool that runs
// after start-up in place of the title, after which the game ends.
//   -check_script            the script checker with every pass
//   -check_script=nofile     without the file existence pass
//   -build_tabledata=PATH    the table-data archive at PATH
//   -debug_wait              the debug wait mode
#pragma once

#include <cstdint>
#include <string>

class GLibCommandLine;
class GLibScenario;
class IGScDirector;

enum class GLibScDevTool { kNone, kCheckScript, kBuildTableData, kDebugWait };

struct GLibScDevSwitch {
  GLibScDevTool tool = GLibScDevTool::kNone;
  bool fileCheck = true;  // -check_script without "=nofile"
  std::string path;       // -build_tabledata
};

GLibScDevSwitch GLibScFindDevSwitch(const GLibCommandLine& line);

// Runs the tool on an initialised player; the process exit code (the
// checker answers 1 when it found anything).
int32_t GLibScRunDevTool(const GLibScDevSwitch& tool, GLibScenario* player, IGScDirector* director);
