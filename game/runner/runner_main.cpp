// Runs the game headless over a data folder with keys from the command line:
//   petallamp_runner WORKDIR [--dump DIR] [--key MS:VK]... [--title BUTTON]...
//     [--yes] [--no] [--limit MS]
// Each --title clicks that button (0 new game ... 5 exit) on the next title.
// Prints the recorded events (UTF-8) and dumps a PNG of the last frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/runner/game_runner.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s WORKDIR [--dump DIR] [--key MS:VK]... [--title BUTTON]... [--yes|--no]... [--limit MS]\n", argv[0]);
    return 2;
  }
  game_runner::Options options;
  options.workDir = argv[1];
  std::string dump;
  game_runner::GameRunner* runner = nullptr;
  std::vector<std::pair<int, int>> keys;
  std::vector<bool> answers;
  std::vector<int> titleButtons;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dump" && i + 1 < argc) {
      dump = argv[++i];
    } else if (arg == "--key" && i + 1 < argc) {
      int ms = 0, vk = 0;
      if (std::sscanf(argv[++i], "%d:%d", &ms, &vk) == 2) keys.emplace_back(ms, vk);
    } else if (arg == "--title" && i + 1 < argc) {
      titleButtons.push_back(std::atoi(argv[++i]));
    } else if (arg == "--yes" || arg == "--no") {
      answers.push_back(arg == "--yes");
    } else if (arg == "--limit" && i + 1 < argc) {
      options.timeLimitMs = std::atoi(argv[++i]);
    }
  }
  game_runner::GameRunner run(options);
  runner = &run;
  for (const auto& [ms, vk] : keys) run.KeyAt(ms, vk);
  for (int button : titleButtons) run.ClickTitle(button);
  for (bool yes : answers) run.Answer(yes);
  int shot = 0;
  if (!dump.empty()) {
    run.OnFrame([&] {
      if (runner->FrameCount() % 60 == 1) {
        char name[64];
        std::snprintf(name, sizeof(name), "/frame%04d.png", shot++);
        game_runner::GameRunner::DumpFrame(dump + name);
      }
    });
  }
  const int code = run.Run();
  for (const auto& e : run.Events()) {
    std::printf("%7d %-8s %s\n", e.ms, e.kind.c_str(), game_runner::Utf8(e.text).c_str());
  }
  std::printf("exit %d after %d frames\n", code, run.FrameCount());
  return code;
}
