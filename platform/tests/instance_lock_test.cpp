// The single-instance lock lives where only the user can write, on every
// account, and is never taken through a planted link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    for (const char* v : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      const char* old = std::getenv(v);
      saved.emplace_back(v, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    fs::remove_all(dir);
  }
  std::string dir;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(InstanceLockTest, LivesInAPrivateFolderAndTellsAnotherHolder) {
  fs::create_directories(dir + "/run");
  fs::create_directories(dir + "/shared");
  ::chmod((dir + "/shared").c_str(), 01777);
  fs::create_directories(dir + "/open");  // a configuration folder under umask 002
  ::chmod((dir + "/open").c_str(), 0775);
  fs::create_directories(dir + "/open2/Petal_APP.lock.d");
  ::chmod((dir + "/open2").c_str(), 0775);
  ::chmod((dir + "/open2/Petal_APP.lock.d").c_str(), 0775);
  fs::create_directories(dir + "/open3");
  ::chmod((dir + "/open3").c_str(), 0775);
  fs::create_directories(dir + "/elsewhere");
  fs::create_directory_symlink(dir + "/elsewhere", dir + "/open3/Petal_APP.lock.d");
  std::ofstream(dir + "/file") << "not a folder";
  const std::string lockName = "/Petal_APP-" + std::to_string(::getuid()) + ".lock";

  struct Case {
    std::string runtime;  // "" unset
    std::string config;
    std::string folder;   // where the lock is said to be
  } cases[] = {
      // A folder of its own below the configuration folder (made when
      // missing), whether a runtime folder is there or not.
      {dir + "/run", dir + "/config", dir + "/config/Petal_APP.lock.d"},
      {dir + "/shared", dir + "/config", dir + "/config/Petal_APP.lock.d"},
      {"relative", dir + "/config", dir + "/config/Petal_APP.lock.d"},
      {"", dir + "/config", dir + "/config/Petal_APP.lock.d"},
      {"", dir + "/open", dir + "/open/Petal_APP.lock.d"},
      // Below the data folder when the one there is open to others, is a
      // link, or there is no configuration folder to make it in.
      {"", dir + "/open2", dir + "/data/Petal_APP.lock.d"},
      {"", dir + "/open3", dir + "/data/Petal_APP.lock.d"},
      {dir + "/shared", dir + "/file", dir + "/data/Petal_APP.lock.d"},
      // The runtime folder alone, when neither can hold one.
      {dir + "/run", dir + "/file", dir + "/run"},
  };
  fs::create_directories(dir + "/data");
  ::chmod((dir + "/data").c_str(), 0775);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runtime + " " + c.config);
    fs::remove_all(dir + "/config");
    fs::remove_all(dir + "/data/Petal_APP.lock.d");
    fs::remove_all(dir + "/open/Petal_APP.lock.d");
    setenv("XDG_DATA_HOME", (dir + (c.folder == dir + "/run" ? "/file" : "/data")).c_str(), 1);
    if (c.runtime.empty()) {
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
    }
    setenv("XDG_CONFIG_HOME", c.config.c_str(), 1);
    platform::InstanceLock first("Petal/APP");
    ASSERT_TRUE(first.IsHeld());
    EXPECT_TRUE(platform::InstanceLock::AnyHeld());
    EXPECT_EQ(first.GetPath(), c.folder + lockName);
    struct stat st {};
    ASSERT_EQ(::lstat(c.folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 022, 0u);
    platform::InstanceLock second("Petal/APP");
    EXPECT_FALSE(second.IsHeld());
    EXPECT_TRUE(second.AlreadyExists());
    first.Release();
    EXPECT_FALSE(platform::InstanceLock::AnyHeld());
    platform::InstanceLock third("Petal/APP");
    EXPECT_TRUE(third.IsHeld());
  }
  EXPECT_TRUE(fs::is_empty(dir + "/elsewhere"));
  EXPECT_EQ(fs::status(dir + "/open2/Petal_APP.lock.d").permissions() & fs::perms::group_write, fs::perms::group_write);
}

// Two starts of one account meet whatever their environments say: one with a
// runtime folder and one without, one whose configuration folder can hold
// the lock and one whose cannot (its lock is in the data folder), or the
// first in the runtime folder alone; in either order.
TEST_F(InstanceLockTest, StartsOfOneAccountMeetWhateverTheEnvironment) {
  fs::create_directories(dir + "/run");
  fs::create_directories(dir + "/config");
  fs::create_directories(dir + "/data");
  std::ofstream(dir + "/file") << "not a folder";
  struct Env {
    const char* runtime;  // below dir; null unset
    const char* config;
    const char* data;
  };
  const Env withRuntime{"/run", "/config", "/data"};
  const Env without{nullptr, "/config", "/data"};
  const Env configUnusable{nullptr, "/file", "/data"};
  const Env runtimeAndData{"/run", "/file", "/data"};
  auto use = [this](const Env& e) {
    if (e.runtime == nullptr) {
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      setenv("XDG_RUNTIME_DIR", (dir + e.runtime).c_str(), 1);
    }
    setenv("XDG_CONFIG_HOME", (dir + e.config).c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + e.data).c_str(), 1);
  };
  const std::pair<Env, Env> pairs[] = {{withRuntime, without}, {without, withRuntime},
                                       {withRuntime, configUnusable}, {runtimeAndData, without}};
  for (const auto& [a, b] : pairs) {
    for (int order = 0; order < 2; ++order) {
      const Env& firstEnv = order == 0 ? a : b;
      const Env& secondEnv = order == 0 ? b : a;
      SCOPED_TRACE(std::string(firstEnv.runtime ? "runtime " : "") + firstEnv.config + " then " +
                   (secondEnv.runtime ? "runtime " : "") + secondEnv.config);
      use(firstEnv);
      platform::InstanceLock first("Petal/APP");
      ASSERT_TRUE(first.IsHeld());
      use(secondEnv);
      platform::InstanceLock second("Petal/APP");
      EXPECT_FALSE(second.IsHeld());
      EXPECT_TRUE(second.AlreadyExists());
      EXPECT_FALSE(second.GetPath().empty());
    }
  }
}

// With no folder that could hold the lock the start is refused, and the
// folders tried are named.
TEST_F(InstanceLockTest, NoFolderCanHoldIt) {
  std::ofstream(dir + "/file") << "not a folder";
  for (const char* v : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) setenv(v, (dir + "/file").c_str(), 1);
  platform::InstanceLock lock("Petal/APP");
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_FALSE(lock.AlreadyExists());
  EXPECT_EQ(lock.GetTried(), (std::vector<std::string>{dir + "/file", dir + "/file/Petal_APP.lock.d"}));
  EXPECT_FALSE(platform::InstanceLock::AnyHeld());
}

// A link planted at the lock's name is never followed; the lock is held in
// the folders of its own all the same.
TEST_F(InstanceLockTest, APlantedLinkIsNotFollowed) {
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  const std::string name = dir + "/Petallamp_APP-" + std::to_string(::getuid()) + ".lock";
  fs::create_symlink(dir + "/elsewhere", name);
  platform::InstanceLock lock("Petallamp_APP");
  EXPECT_TRUE(lock.IsHeld());
  EXPECT_EQ(lock.GetPath(), dir + "/config/Petallamp_APP.lock.d/Petallamp_APP-" + std::to_string(::getuid()) + ".lock");
  EXPECT_FALSE(fs::exists(dir + "/elsewhere"));
  EXPECT_TRUE(fs::is_symlink(name));
}

}  // namespace
