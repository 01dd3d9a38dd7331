// Builds the messages of the debug link from the sender's arguments.
#pragma once

#include <string>
#include <vector>

namespace debug_send {

// The payload for the arguments ("exec_this FILE.csv", "exec_from FILE ROW",
// "raw FILE" with "-" for standard input); false with a message on bad
// arguments or an unreadable file.
bool BuildPayload(const std::vector<std::string>& args, std::string* payload, std::string* error);

// Rows of a script (CSV text) wrapped as an "exec_this" message.
std::string ExecThis(const std::string& rows);
// An "exec_from" message for a script name and a 1-based spreadsheet row.
std::string ExecFrom(const std::string& script, long row);

}  // namespace debug_send
