/*
 * Builds the bytes sent over the debug link: a file's rows wrapped as an "exec_this" block, or an
 * "exec_from" line naming a script and row, each framed by fixed begin and end markers ending in
 * CRLF. BuildPayload picks the form from the argument list, reading the file (or standard input
 * for "-") when one is needed.
 */
#include "tools/debug_send/debug_send.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace debug_send {
namespace {

constexpr char kBegin[] = "###AVG_DEBUG_EXCEL_DATA_BEGIN###\r\n";
constexpr char kEnd[] = "###AVG_DEBUG_EXCEL_DATA_END###\r\n";

bool ReadAll(const std::string& path, std::string* out) {
  if (path == "-") {
    out->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

}  // namespace

std::string ExecThis(const std::string& rows) {
  std::string body = rows;
  // Only a non-empty body lacking a final newline gets "\r\n", so "1,,hello" becomes
  // "1,,hello\r\n" and "end" starts its own line; an empty body stays empty.
  if (!body.empty() && body.back() != '\n') body += "\r\n";
  return std::string(kBegin) + "exec_this\r\nbegin\r\n" + body + "end\r\n" + kEnd;
}

std::string ExecFrom(const std::string& script, long row) {
  std::string name = script;
  // The game knows its scripts by their project names, without ".csv".
  if (name.size() > 4) {
    // Only the last four characters are lowercased to compare, so "MAIN.CSV" becomes "MAIN" (the
    // rest keeps its case); a name of exactly ".csv" is too short and is sent as is.
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (tail == ".csv") name.resize(name.size() - 4);
  }
  return std::string(kBegin) + "exec_from," + name + "," + std::to_string(row) + "\r\n" + kEnd;
}

bool BuildPayload(const std::vector<std::string>& args, std::string* payload, std::string* error) {
  const std::string usage =
      "usage: petallamp-debug-send exec_this FILE.csv | exec_from SCRIPT ROW | raw FILE (- for standard input)";
  if (args.size() == 2 && (args[0] == "exec_this" || args[0] == "raw")) {
    std::string text;
    if (!ReadAll(args[1], &text)) {
      *error = "cannot read " + args[1];
      return false;
    }
    *payload = args[0] == "raw" ? text : ExecThis(text);
    return true;
  }
  if (args.size() == 3 && args[0] == "exec_from") {
    char* end = nullptr;
    const long row = std::strtol(args[2].c_str(), &end, 10);
    // Rejects an empty string or any trailing text: "x" and "12x" both fail, while "12" gives row
    // 12.
    if (end == args[2].c_str() || *end != '\0') {
      *error = "row must be a number: " + args[2];
      return false;
    }
    *payload = ExecFrom(args[1], row);
    return true;
  }
  *error = usage;
  return false;
}

}  // namespace debug_send
