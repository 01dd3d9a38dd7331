// "config.cfg", the command line and the user folders.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_config.h"
#include "engine/core/tests/appshell_fixture.h"
#include "engine/core/glib_log.h"
#include "platform/debug_output.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/process_args.h"
#include "tests/support/other_user.h"
#include "tests/support/refusing_folder.h"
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
    // What the folders tell goes in the test's own log.
    g_logDir = dir;
    GLibSetLogPathProc([](const char* name) { return g_logDir + "/" + name; });
  }
  void TearDown() override {
    GLibSetLogPathProc(nullptr);
    GLibSystemLog.Close();
    platform::SetProcessArguments(0, nullptr);
    AppShellTest::TearDown();
  }
  static inline std::string g_logDir;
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

// The user's folders for one test: HOME, configuration and data below the
// test's folder (the data folder through a link the user made above the
// game's own folders), restored when it goes.
class UserFolders {
 public:
  explicit UserFolders(const std::string& dir) {
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      const char* old = std::getenv(v);
      m_saved.emplace_back(v, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    }
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    fs::create_directories(dir + "/real");
    fs::create_directory_symlink(dir + "/real", dir + "/share");
    setenv("XDG_DATA_HOME", (dir + "/share").c_str(), 1);
  }
  ~UserFolders() {
    for (const auto& [name, value] : m_saved) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// The boxes shown since the last call, as UTF-8.
std::vector<std::string> TakeBoxes() {
  std::vector<std::string> texts;
  for (const auto& box : platform::HeadlessMessageBoxes()) texts.push_back(platform::ReadableText(box.text));
  platform::ClearHeadlessMessageBoxes();
  return texts;
}

// A link the user made at any of the folders the game makes (to a folder of
// the user's own) is followed: the captures, the saves and the settings go
// where it leads, and nothing is said.
TEST_F(ConfigTest, LinksTheUserMadeAtTheGamesOwnFoldersAreFollowed) {
  UserFolders user(dir);
  const std::string ours = dir + "/share/Saved Games/Corvid Hall/Game";
  const std::vector<std::string> components = {"Saved Games", "Corvid Hall", "Game", "screenshot"};
  for (size_t i = 0; i < components.size(); ++i) {
    SCOPED_TRACE(components[i]);
    fs::remove_all(dir + "/real");
    fs::remove_all(dir + "/moved");
    fs::create_directories(dir + "/moved");
    // The folders down to the link, the link, then what it leads to.
    std::string at = dir + "/real";
    for (size_t j = 0; j < i; ++j) at += "/" + components[j];
    fs::create_directories(at);
    fs::create_directory_symlink(dir + "/moved", at + "/" + components[i]);
    std::string below = dir + "/moved";
    for (size_t j = i + 1; j < components.size(); ++j) below += "/" + components[j];

    GLibSpecialFolder folders;
    folders.SetNames("Corvid Hall", "Game");
    folders.SetMode(2, nullptr);
    EXPECT_EQ(folders.GetMode(), 2);
    EXPECT_EQ(folders.GetPath("save.sav"), ours + "/save.sav");
    EXPECT_EQ(folders.GetScreenshotPath("s.jpg"), ours + "/screenshot/s.jpg");
    EXPECT_TRUE(fs::is_directory(below)) << below;
    EXPECT_TRUE(fs::is_symlink(at + "/" + components[i]));
  }

  fs::create_directories(dir + "/config");
  fs::create_directories(dir + "/settings");
  fs::create_directory_symlink(dir + "/settings", dir + "/config/Corvid Hall");
  GLibSpecialFolder folders;
  folders.SetNames("Corvid Hall", "Game");
  EXPECT_TRUE(folders.CheckAppDataFolder());
  EXPECT_EQ(folders.GetAppDataPath("config.cfg"), dir + "/config/Corvid Hall/Game/config.cfg");
  EXPECT_TRUE(fs::is_directory(dir + "/settings/Game"));
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>());
}

// A link someone else could have planted at one of the game's own folders is
// refused: made by another user, leading to another user's folder or to one
// others may write in, leading nowhere or to a file. The capture then goes to
// the working folder, nothing reaches where the link leads, and the player is
// told once, in a box and the log, which folder and why.
TEST_F(ConfigTest, LinksAnyoneElseCouldHavePlantedAreRefusedAndTold) {
  UserFolders user(dir);
  const std::string ours = dir + "/share/Saved Games/Corvid Hall/Game";
  struct Case {
    const char* name;
    bool needsRoot;  // chown to another user
    std::function<void(const std::string& link, const std::string& target)> make;
    std::string why;  // in the box
  };
  const uid_t other = test_support::UnusedUid();
  const Case cases[] = {
      {"another user's link", true,
       [&](const std::string& link, const std::string&) { ASSERT_EQ(::lchown(link.c_str(), other, other), 0); },
       "」は別のユーザーが作ったものです。"},
      {"another user's folder", true,
       [&](const std::string&, const std::string& target) { ASSERT_EQ(::chown(target.c_str(), other, other), 0); },
       "」は別のユーザーのフォルダです。"},
      {"a folder anyone may write in", false,
       [](const std::string&, const std::string& target) { fs::permissions(target, fs::perms::all); },
       "」には他のユーザーも書き込めます。"},
      {"a folder another group may write in", true,
       [&](const std::string&, const std::string& target) {
         ASSERT_EQ(::chown(target.c_str(), ::getuid(), other), 0);
         fs::permissions(target, fs::perms::owner_all | fs::perms::group_all);
       },
       "」には他のユーザーも書き込めます。"},
      {"nothing", false, [](const std::string&, const std::string& target) { fs::remove(target); }, "」がありません。"},
      {"a file", false,
       [](const std::string&, const std::string& target) {
         fs::remove(target);
         std::ofstream(target) << "a file";
       },
       "」はフォルダではありません。"},
  };
  std::vector<std::string> logged;
  static std::vector<std::string>* g_logged = nullptr;
  g_logged = &logged;
  GLibSetLogObserver([](const char*, const std::string& text) { g_logged->push_back(platform::ReadableText(text)); });
  for (const Case& c : cases) {
    for (const std::string& folder : {std::string("Corvid Hall"), std::string("Game/screenshot")}) {
      SCOPED_TRACE(std::string(c.name) + " at " + folder);
      if (c.needsRoot && !test_support::IsRoot()) continue;  // only root gives files away
      fs::remove_all(dir + "/real");
      fs::remove_all(dir + "/elsewhere");
      fs::create_directories(dir + "/real");
      fs::create_directories(dir + "/elsewhere");
      // The folders are there and chosen; then the link takes the place of one.
      GLibSpecialFolder folders;
      folders.SetNames("Corvid Hall", "Game");
      folders.SetMode(2, nullptr);
      ASSERT_EQ(folders.GetMode(), 2);
      const std::string below = "/Saved Games/" + (folder == "Corvid Hall" ? folder : "Corvid Hall/" + folder);
      const std::string link = dir + "/real" + below;
      fs::remove_all(link);
      fs::create_directories(fs::path(link).parent_path());
      fs::create_directory_symlink(dir + "/elsewhere", link);
      c.make(link, dir + "/elsewhere");
      logged.clear();
      TakeBoxes();

      EXPECT_EQ(folders.GetScreenshotPath("s.jpg"), "s.jpg");
      EXPECT_EQ(folders.GetScreenshotPath("t.jpg"), "t.jpg");
      EXPECT_TRUE(fs::is_symlink(link));
      if (fs::is_directory(dir + "/elsewhere")) {
        EXPECT_TRUE(fs::is_empty(dir + "/elsewhere"));
      }
      const std::string shown = folder == "Corvid Hall" ? ours + "/" : ours + "/screenshot/";
      const std::vector<std::string> boxes = TakeBoxes();
      ASSERT_EQ(boxes.size(), 1u);  // once
      // Named as the game reached it, through the user's own link above.
      const std::string shownLink = dir + "/share" + below;
      EXPECT_EQ(boxes[0].rfind("フォルダ「" + shown + "」は使えません。\nリンク「" + shownLink + "」", 0), 0u) << boxes[0];
      EXPECT_NE(boxes[0].find(c.why + "\n代わりに作業フォルダ「"), std::string::npos) << boxes[0];
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_EQ(logged[0].rfind("folder " + shown + " cannot be used: the link " + shownLink + " ", 0), 0u) << logged[0];
      if (fs::is_directory(dir + "/elsewhere")) fs::permissions(dir + "/elsewhere", fs::perms::owner_all);
    }
  }
  GLibSetLogObserver(nullptr);

  // The same for the application data folder.
  fs::create_directories(dir + "/config");
  fs::remove_all(dir + "/elsewhere");
  fs::create_directories(dir + "/elsewhere");
  fs::permissions(dir + "/elsewhere", fs::perms::all);
  fs::create_directory_symlink(dir + "/elsewhere", dir + "/config/Corvid Hall");
  GLibSpecialFolder folders;
  folders.SetNames("Corvid Hall", "Game");
  EXPECT_EQ(folders.GetAppDataPath("config.cfg"), "config.cfg");
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>());  // the logs' lookup says nothing
  EXPECT_FALSE(folders.CheckAppDataFolder());
  const std::vector<std::string> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("」には他のユーザーも書き込めます。"), std::string::npos) << boxes[0];
  EXPECT_TRUE(fs::is_empty(dir + "/elsewhere"));
}

// A folder that cannot be made is told with why; the working folder, by its
// full path, then holds this run's saves (the automatic ones too). It is
// promised only when a file can be made there: a working folder that takes
// none (a read-only game folder) is told as such, the saves as not kept.
TEST_F(ConfigTest, AnUnusableSaveFolderIsToldAndTheWorkingFolderTakesItsPlaceWhenItTakesFiles) {
  UserFolders user(dir);
  fs::create_directories(dir + "/real");
  std::ofstream(dir + "/real/Saved Games") << "a file in the way";
  const fs::path old = fs::current_path();
  const std::string told = "フォルダ「" + dir + "/share/Saved Games/Corvid Hall/Game/」は使えません。\n「" + dir +
                           "/share/Saved Games」はフォルダではありません。\n";
  std::vector<std::string> logged;
  static std::vector<std::string>* g_logged = nullptr;
  g_logged = &logged;
  GLibSetLogObserver([](const char*, const std::string& text) { g_logged->push_back(platform::ReadableText(text)); });
  for (const bool takesFiles : {true, false}) {
    SCOPED_TRACE(takesFiles ? "a working folder that takes files" : "one that takes none");
    const std::string work = dir + (takesFiles ? "/work" : "/readonly");
    fs::create_directories(work);
    fs::current_path(work);
    std::optional<test_support::RefusingFolder> refusing;
    if (!takesFiles) {
      refusing.emplace(work);
      ASSERT_TRUE(refusing->Refusing()) << "no way to make a folder refuse files here";
    }
    TakeBoxes();
    logged.clear();
    GLibSpecialFolder folders;
    folders.SetNames("Corvid Hall", "Game");
    folders.SetMode(2, nullptr);
    EXPECT_EQ(folders.GetMode(), 0);  // refused, as before
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>());
    folders.UseWorkingFolderFor(2, nullptr);
    EXPECT_EQ(folders.GetMode(), 3);
    EXPECT_EQ(folders.GetPath("a.sav"), work + "/a.sav");
    EXPECT_TRUE(fs::is_empty(work));  // the folder was tried, and left as it was
    if (takesFiles) {
      EXPECT_EQ(folders.GetScreenshotPath("s.jpg"), work + "/screenshot/s.jpg");
      EXPECT_EQ(TakeBoxes(), std::vector<std::string>{told + "代わりに作業フォルダ「" + work + "/」を使います。"});
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_NE(logged[0].find("; the working folder " + work + "/ is used instead"), std::string::npos) << logged[0];
    } else {
      EXPECT_EQ(TakeBoxes(), std::vector<std::string>{told + "代わりの作業フォルダ「" + work +
                                                      "/」にも書き込めません（書き込みが許可されていません）。\n"
                                                      "今回のプレイのセーブデータは残せません。"});
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_NE(logged[0].find("; the working folder " + work +
                               "/ cannot take files either (permission denied): this run's saves cannot be kept"),
                std::string::npos)
          << logged[0];
    }
    fs::current_path(old);
  }
  GLibSetLogObserver(nullptr);
}

}  // namespace
