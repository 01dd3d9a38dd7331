// "config.cfg", the command line and the user folders.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/core/glib_app.h"
#include "engine/core/glib_config.h"
#include "engine/core/tests/appshell_fixture.h"
#include "platform/process_args.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class ConfigTest : public AppShellTest {
 protected:
  void SetUp() override {
    AppShellTest::SetUp();
    dir = m_folder.path;
    ASSERT_FALSE(dir.empty());
    path = dir + "/config.cfg";
    platform::SetProcessArguments(0, nullptr);
  }
  void TearDown() override {
    platform::SetProcessArguments(0, nullptr);
    AppShellTest::TearDown();
  }
  void Write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string Read() {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  ref_ptr<GLibApp> ReadApp() {
    ref_ptr<GLibApp> app(new GLibApp());
    app->SetAppInfo(nullptr);
    app->ReadConfig(path.c_str());
    return app;
  }

  test_support::TempFolder m_folder{"config"};
  std::string dir, path;
};

TEST_F(ConfigTest, CommandLineOptions) {
  GLibCommandLine cl({"-a=1", "/a=2", "-", "x=y", "/NoD3D"});
  EXPECT_EQ(cl.GetOptions(), (std::map<std::string, std::string>{{"a", "2"}, {"x", "y"}, {"NoD3D", ""}}));
  EXPECT_TRUE(cl.HasOption("nod3d"));
  EXPECT_FALSE(cl.HasOption("no3d"));
}

TEST_F(ConfigTest, ReadsEveryKey) {
  Write(
      "[system]\r\nmodule = ./module\r\n"
      "[setting]\r\nscreen=FULL16\r\npos=12\r\n"
      "[config]\r\nenable_d3d=0\r\nenable_no_resolution_change=False\r\n");
  ref_ptr<GLibApp> app = ReadApp();
  EXPECT_EQ(app->GetAppInfo().moduleFolder, "./module");
  EXPECT_TRUE(app->IsFullScreen());
  EXPECT_EQ(app->GetColorDepth(), 16);
  EXPECT_EQ(app->GetWindowLeft(), 12);
  EXPECT_EQ(app->GetWindowTop(), 0);
  EXPECT_EQ(app->GetAppInfo().useD3D, 1);  // only "false" turns it off
  EXPECT_EQ(app->GetAppInfo().noResolutionChange, 0);
}

TEST_F(ConfigTest, ScreenValuesAndTheCommandLine) {
  struct Case {
    const char* screen;
    bool full;
    int32_t bpp;
  } cases[] = {{"window", false, 32}, {"full32", true, 32}, {"Full16", true, 16}, {"full24", false, 32}};
  for (const Case& c : cases) {
    Write(std::string("[setting]\nscreen=") + c.screen + "\n[config]\nenable_d3d=FALSE\n");
    ref_ptr<GLibApp> app = ReadApp();
    EXPECT_EQ(app->IsFullScreen(), c.full) << c.screen;
    EXPECT_EQ(app->GetColorDepth(), c.bpp) << c.screen;
    EXPECT_EQ(app->GetAppInfo().useD3D, 0);
  }
  const char* argv[] = {"petallamp", "/nod3d"};
  platform::SetProcessArguments(2, argv);
  Write("[setting]\npos=\n");
  ref_ptr<GLibApp> app = ReadApp();
  EXPECT_EQ(app->GetAppInfo().useD3D, 0);
  EXPECT_EQ(app->GetAppInfo().moduleFolder, "");  // missing: empty
  EXPECT_EQ(app->GetWindowLeft(), 0);
}

TEST_F(ConfigTest, WriteBackKeepsTheRestOfTheFile) {
  Write("; settings\r\n[setting]\r\nscreen=window\r\npos=1,2\r\n\r\n[archive]\r\ndata=data.arc\r\n");
  ref_ptr<GLibApp> app = ReadApp();
  app->SetWindowPosition(-30, 40);
  app->SetScreenModeFields(true, 32);
  app->WriteConfig(nullptr);
  EXPECT_EQ(Read(), "; settings\r\n[setting]\r\nscreen=full32\r\npos=-30,40\r\n\r\n[archive]\r\ndata=data.arc\r\n");
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  ref_ptr<GLibApp> again = ReadApp();
  EXPECT_EQ(again->GetWindowLeft(), -30);
  EXPECT_EQ(again->GetWindowTop(), 40);
  EXPECT_TRUE(again->IsFullScreen());
  EXPECT_EQ(again->GetColorDepth(), 32);
}

TEST_F(ConfigTest, WriteCreatesMissingSectionsAndFile) {
  fs::remove(path);
  ConfigInfo config(path.c_str());
  EXPECT_EQ(config.GetString("setting/pos"), "");
  EXPECT_EQ(config.SetString("setting/pos", "5,6"), 0);
  EXPECT_EQ(config.SetString("config/savedest", "<mygame>"), 0);
  EXPECT_EQ(config.GetString("setting/pos"), "5,6");
  EXPECT_EQ(config.GetString("Config/SaveDest"), "<mygame>");  // names ignore case
  EXPECT_EQ(Read(), "[setting]\npos=5,6\n[config]\nsavedest=<mygame>\n");
}

TEST_F(ConfigTest, NothingIsWrittenWithoutARead) {
  ref_ptr<GLibApp> app(new GLibApp());
  app->SetAppInfo(nullptr);
  app->WriteConfig("config.cfg");
  EXPECT_FALSE(fs::exists("config.cfg"));
}

TEST_F(ConfigTest, LongValuesAreCutWithoutSplittingACharacter) {
  // 1022 ASCII bytes, then a double-byte character that would end at byte 1024.
  Write("[s]\nk=" + std::string(1022, 'a') + "\x82\xA0" + "tail\n");
  const std::string v = GLibReadProfileString("s", "k", path.c_str());
  EXPECT_EQ(v, std::string(1022, 'a'));
}

TEST_F(ConfigTest, NormalizeDirectory) {
  struct Case {
    std::string in, out;
  } cases[] = {{"./module", "./module\\"}, {"", ""}, {"a/", "a/"}, {"a\\", "a\\"},
               // 0x5C as the trail byte of a double-byte character is no separator.
               {"\x95\x5C", "\x95\x5C\\"}};
  for (const Case& c : cases) {
    std::string s = c.in;
    GLibNormalizeDirectory(s);
    EXPECT_EQ(s, c.out);
  }
  // Shown paths: every separator a slash, a trail byte 0x5C kept.
  EXPECT_EQ(GLibSlashPath("C:\\a\x95\x5C\\b/c\\"), "C:/a\x95\x5C/b/c/");
}

TEST_F(ConfigTest, SaveFolderModes) {
  const char* oldHome = std::getenv("HOME");
  const std::string home = oldHome != nullptr ? oldHome : "";
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);

  GLibSpecialFolder folders;
  folders.SetNames("Corvid Hall", "Game");
  EXPECT_EQ(folders.GetPath("save01.sav"), "save01.sav");  // mode 0: working directory

  folders.SetMode(1, nullptr);
  EXPECT_EQ(folders.GetMode(), 1);
  const std::string mine = folders.GetPath("save01.sav");
  EXPECT_EQ(mine, dir + "/Documents/My Games/Corvid Hall/Game/save01.sav");
  EXPECT_TRUE(fs::is_directory(dir + "/Documents/My Games/Corvid Hall/Game"));

  folders.SetMode(2, nullptr);
  EXPECT_EQ(folders.GetPath("a"), dir + "/data/Saved Games/Corvid Hall/Game/a");
  EXPECT_EQ(folders.GetScreenshotPath("s.jpg"),
            dir + "/data/Saved Games/Corvid Hall/Game/screenshot/s.jpg");
  EXPECT_TRUE(fs::is_directory(dir + "/data/Saved Games/Corvid Hall/Game/screenshot"));

  folders.SetMode(0, nullptr);  // never takes effect
  EXPECT_EQ(folders.GetMode(), 2);
  folders.SetMode(3, "");  // an unusable folder keeps the previous mode
  EXPECT_EQ(folders.GetMode(), 2);
  folders.SetMode(3, (dir + "/mine").c_str());
  EXPECT_EQ(folders.GetMode(), 3);
  EXPECT_EQ(folders.GetPath("b"), dir + "/mine/b");

  folders.SetSystemVersion(51);
  folders.SetMode(2, nullptr);
  EXPECT_EQ(folders.GetMode(), 1);

  EXPECT_EQ(folders.GetAppDataPath("config.cfg"), dir + "/config/Corvid Hall/Game/config.cfg");
  EXPECT_TRUE(fs::is_directory(dir + "/config/Corvid Hall/Game"));

  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", home.c_str(), 1);
}

// The folders the game makes are never reached through a link planted at
// any of them (the captures then go to the working directory, as when the
// folder cannot be made); a link the user made above them is followed.
TEST_F(ConfigTest, FoldersTheGameMakesAreNeverReachedThroughALink) {
  const char* oldHome = std::getenv("HOME");
  const std::string home = oldHome != nullptr ? oldHome : "";
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  fs::create_directories(dir + "/elsewhere");
  fs::create_directories(dir + "/real");
  fs::create_directory_symlink(dir + "/real", dir + "/share");  // the user's own
  setenv("XDG_DATA_HOME", (dir + "/share").c_str(), 1);
  const std::string ours = dir + "/share/Saved Games/Corvid Hall/Game";

  for (const std::string planted : {std::string(), dir + "/share/Saved Games", dir + "/share/Saved Games/Corvid Hall",
                                    ours, ours + "/screenshot"}) {
    SCOPED_TRACE(planted);
    fs::remove_all(dir + "/real");
    fs::create_directories(dir + "/real");
    if (!planted.empty()) {
      fs::create_directories(fs::path(planted).parent_path());
      fs::create_directory_symlink(dir + "/elsewhere", planted);
    }
    GLibSpecialFolder folders;
    folders.SetNames("Corvid Hall", "Game");
    folders.SetMode(2, nullptr);
    const bool capturesHome = planted.empty();
    EXPECT_EQ(folders.GetScreenshotPath("s.jpg"), capturesHome ? ours + "/screenshot/s.jpg" : "s.jpg");
    EXPECT_EQ(fs::is_directory(fs::symlink_status(dir + "/real/Saved Games/Corvid Hall/Game/screenshot")), capturesHome);
    EXPECT_TRUE(fs::is_empty(dir + "/elsewhere"));
    if (!planted.empty()) EXPECT_TRUE(fs::is_symlink(planted));
  }

  // The same for the application data folder.
  fs::create_directories(dir + "/config");
  fs::create_directory_symlink(dir + "/elsewhere", dir + "/config/Corvid Hall");
  GLibSpecialFolder folders;
  folders.SetNames("Corvid Hall", "Game");
  EXPECT_EQ(folders.GetAppDataPath("config.cfg"), "config.cfg");
  EXPECT_TRUE(fs::is_empty(dir + "/elsewhere"));

  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", home.c_str(), 1);
}

}  // namespace
