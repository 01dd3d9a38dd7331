#include "game/runner/demo_game.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace game_runner {
namespace fs = std::filesystem;

bool PlaceDemoData(const std::string& demoDir, const std::string& workDir, const std::vector<std::string>& copies) {
  std::error_code ec;
  const fs::path from = fs::absolute(demoDir, ec);
  const fs::path to(workDir);
  if (!fs::is_regular_file(from / "config.cfg", ec)) return false;
  fs::create_directories(to, ec);
  fs::copy_file(from / "config.cfg", to / "config.cfg", fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  for (const auto& entry : fs::directory_iterator(from, ec)) {
    const fs::path name = entry.path().filename();
    if (name.extension() != ".dat" || !entry.is_regular_file()) continue;
    fs::remove(to / name, ec);
    if (std::find(copies.begin(), copies.end(), name.string()) != copies.end()) {
      fs::copy_file(entry.path(), to / name, ec);
    } else {
      fs::create_symlink(entry.path(), to / name, ec);
    }
    if (ec) return false;
  }
  return !ec;
}

}  // namespace game_runner
