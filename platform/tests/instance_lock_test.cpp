// The single-instance lock lives where only the user can write, and is never
// taken through a planted link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/instance_lock.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = test_support::TestHome() + "/lock_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    for (const char* v : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"}) {
      const char* old = std::getenv(v);
      saved.emplace_back(v, old != nullptr ? old : "");
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
    fs::remove_all(dir);
  }
  std::string dir;
  std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(InstanceLockTest, LivesInAPrivateFolderAndTellsAnotherHolder) {
  fs::create_directories(dir + "/run");
  fs::create_directories(dir + "/shared");
  ::chmod((dir + "/shared").c_str(), 01777);
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);

  // A runtime folder others may write is passed over for the user's own
  // configuration folder (made when missing).
  for (const std::string& runtime : {dir + "/run", dir + "/shared", std::string("relative")}) {
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    platform::InstanceLock first("Petal/APP");
    ASSERT_TRUE(first.IsHeld()) << runtime;
    const std::string expected = (runtime == dir + "/run" ? runtime : dir + "/config") + "/Petal_APP-" +
                                 std::to_string(::getuid()) + ".lock";
    EXPECT_EQ(first.GetPath(), expected);
    platform::InstanceLock second("Petal/APP");
    EXPECT_FALSE(second.IsHeld());
    EXPECT_TRUE(second.AlreadyExists());
    first.Release();
    platform::InstanceLock third("Petal/APP");
    EXPECT_TRUE(third.IsHeld());
  }
}

TEST_F(InstanceLockTest, APlantedLinkIsNotFollowed) {
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  const std::string name = dir + "/Petallamp_APP-" + std::to_string(::getuid()) + ".lock";
  fs::create_symlink(dir + "/elsewhere", name);
  platform::InstanceLock lock("Petallamp_APP");
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_FALSE(lock.AlreadyExists());
  EXPECT_FALSE(fs::exists(dir + "/elsewhere"));
  EXPECT_TRUE(fs::is_symlink(name));
}

}  // namespace
