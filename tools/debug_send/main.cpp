// petallamp-debug-send: sends script rows to the game's debug wait mode.
#include <iostream>
#include <string>
#include <vector>

#include "platform/debug_link.h"
#include "tools/debug_send/debug_send.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string payload;
  std::string error;
  if (!debug_send::BuildPayload(args, &payload, &error) || !platform::SendDebugPayload(payload, &error)) {
    std::cerr << "petallamp-debug-send: " << error << "\n";
    return 1;
  }
  return 0;
}
