/*
 * Prepares a working folder from the demo data and can rebuild one demo archive from its loose
 * files. PlaceDemoData copies the config and links or copies each ".dat" archive into the working
 * folder. RewriteDemoArchive reads a loose group into memory, lets the caller edit it, and writes
 * it back as an archive in the working folder. Both functions report failure as false through
 * std::error_code instead of exceptions. When no interface manager exists yet, RewriteDemoArchive
 * installs the engine factories and a manager only for the length of the call.
 */
#include "game/runner/demo_game.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "engine/core/glib_interface_mng.h"
#include "engine/factories/engine_factories.h"
#include "engine/storage/glib_archive.h"

namespace game_runner {
namespace fs = std::filesystem;

bool PlaceDemoData(const std::string& demoDir, const std::string& workDir, const std::vector<std::string>& copies) {
  std::error_code ec;
  // The source is made absolute so that the symlinks made below point at the demo folder from
  // wherever the working folder lies.
  const fs::path from = fs::absolute(demoDir, ec);
  const fs::path to(workDir);
  if (!fs::is_regular_file(from / "config.cfg", ec)) return false;
  fs::create_directories(to, ec);
  fs::copy_file(from / "config.cfg", to / "config.cfg", fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  for (const auto& entry : fs::directory_iterator(from, ec)) {
    const fs::path name = entry.path().filename();
    if (name.extension() != ".dat" || !entry.is_regular_file()) continue;
    // Any earlier file or link of that name goes first, since copy_file without an overwrite
    // option and create_symlink both fail on an existing target.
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

bool RewriteDemoArchive(const std::string& demoDir, const std::string& workDir, const std::string& name,
                        const std::string& group, const std::function<void(DemoFiles&)>& edit) {
  DemoFiles members;
  std::error_code ec;
  const fs::path root = fs::path(demoDir) / "loose" / group;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    // Members are keyed by their path relative to the group folder with forward slashes, so
    // "loose/<group>/sub/a.txt" becomes "sub/a.txt".
    members[fs::relative(it->path(), root).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // No regular file under the group (or no group folder at all) gives false before anything is
  // written.
  if (members.empty()) return false;
  if (edit) edit(members);
  // The guard deletes a manager made here when the function returns.
  std::unique_ptr<GLibInterfaceMng> guard;
  if (GLibGetInterfaceMng() == nullptr) {
    GLibInstallEngineFactories();
    guard = std::make_unique<GLibInterfaceMng>();
  }
  const std::string path = workDir + "/" + name;
  fs::remove(path, ec);
  ref_ptr<IGArchive> archive(new GLibArchive2());
  if (archive->Create(path.c_str()) != S_OK) return false;
  for (const auto& [member, bytes] : members) {
    if (archive->AddFileFromMemory(member.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size())) != S_OK) {
      return false;
    }
  }
  return archive->EndCreate() == S_OK;
}

}  // namespace game_runner
