// The fuzz seed tool on a slow disk: every fsync of the child takes 300 ms
// longer (a preloaded shim), and the tool must still read back the global
// save it had the writer thread put on disk last, not an older one or none.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/storage/glib_seal_stream.h"
#include "engine/storage/glib_stream.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the command with extra variables; its exit status, -1 when it did not end normally.
int RunChild(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env = extraEnv;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string item = *e;
    bool replaced = false;
    for (const std::string& x : extraEnv) replaced |= item.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    if (!replaced) env.push_back(item);
  }
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(SeedTool, ReadsTheGlobalSaveOnlyOnceItIsOnASlowDisk) {
  test_support::TempFolder dir("seeds");
  ASSERT_FALSE(dir.path.empty());
  const std::string seeds = dir.File("out");
  const std::string count = dir.File("fsyncs");
  // Sanitizer runtimes want to come first; the shim takes nothing from them.
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  if (const char* given = std::getenv("ASAN_OPTIONS"); given != nullptr && *given != '\0') asan += std::string(":") + given;
  const int status = RunChild({DEMO_SEEDS_TOOL, seeds},
                              {std::string("LD_PRELOAD=") + SLOW_FSYNC_SHIM, "PETALLAMP_SLOW_FSYNC_MS=300",
                               "PETALLAMP_SLOW_FSYNC_COUNT=" + count, asan});
  ASSERT_EQ(status, 0);
  EXPECT_FALSE(ReadText(count).empty()) << "the shim slowed no fsync";
  // The file as read back holds the global tree as the player left it: the
  // seed of that tree is the tree's bytes after a selector byte.
  const std::string gsave = ReadText(fs::path(seeds) / "seal_stream" / "gsave.dat");
  const std::string tree = ReadText(fs::path(seeds) / "gsave" / "global_tree");
  ASSERT_FALSE(gsave.empty());
  ASSERT_GT(tree.size(), 1u);
  ref_ptr<GLibMemStream> file(new GLibMemStream());
  file->Write(gsave.data(), static_cast<uint32_t>(gsave.size()));
  file->Seek(0);
  ref_ptr<GLibSealStream> seal(new GLibSealStream());
  ASSERT_TRUE(seal->Load(file.Get()));
  std::string unsealed(seal->GetSize(), '\0');
  seal->Seek(0);
  unsealed.resize(seal->Read(unsealed.data(), static_cast<uint32_t>(unsealed.size())));
  EXPECT_TRUE(unsealed == tree.substr(1)) << "gsave.dat was read before its last write was done";
}

}  // namespace
