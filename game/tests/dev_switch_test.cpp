// The development switches: the tool runs after start-up, then the game ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/entry.h"
#include "platform/debug_link.h"
#include "platform/window.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class DevSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = m_folder.path;
    ASSERT_FALSE(dir.empty());
    setenv("PETALLAMP_BACKEND", "headless", 1);
    std::ofstream("config.cfg") << "[setting]\nscreen=window\n";
    fs::create_directories("scenario");
    std::ofstream("scenario/_project.csv") << "%filename%,%macro%\r\nmain,FALSE\r\n";
  }
  static int Run(const char* option) {
    char name[] = "petallamp";
    std::string arg = option;
    char* argv[] = {name, arg.data(), nullptr};
    return PetallampMain(2, argv);
  }
  test_support::WorkingFolder m_folder{"devswitch"};
  // "Saved Games/Corvid Hall/花灯女/" under the data folder.
  std::string SaveFolder() const { return dir + "/xdg/Saved Games/Corvid Hall/\xE8\x8A\xB1\xE7\x81\xAF\xE5\xA5\xB3/"; }
  std::string dir;
};

TEST_F(DevSwitchTest, CheckerAndTableBuilderRunInPlaceOfTheGame) {
  std::ofstream("scenario/main.csv") << "%line%,%seq%,%text%\r\n1,@start,\r\n2,,hello\r\n";
  EXPECT_EQ(Run("-check_script=nofile"), 0);
  ASSERT_TRUE(fs::exists("debug.txt"));

  std::ofstream("scenario/main.csv") << "%line%,%seq%,%text%\r\n1,@start,\r\n2,$go nowhere,\r\n";
  EXPECT_EQ(Run("-check_script"), 1);
  std::ifstream report("debug.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("(nowhere)"), std::string::npos);

  EXPECT_EQ(Run("-build_tabledata=tables.arc"), 0);
  EXPECT_GT(fs::file_size("tables.arc"), 0u);
  // The records are kept where the game keeps them, never beside the data.
  EXPECT_FALSE(fs::exists("gsave.dat"));
  EXPECT_TRUE(fs::exists(SaveFolder() + "gsave.dat"));
}

// A link planted at the report's name is left alone, and so is what it
// points at: the check says it cannot write its report.
TEST_F(DevSwitchTest, ReportNeverWritesThroughALink) {
  std::ofstream("scenario/main.csv") << "%line%,%seq%,%text%\r\n1,@start,\r\n2,,hello\r\n";
  std::ofstream("victim") << "precious";
  fs::create_symlink(dir + "/victim", "debug.txt");
  EXPECT_EQ(Run("-check_script=nofile"), 1);
  EXPECT_TRUE(fs::is_symlink("debug.txt"));
  std::ifstream victim("victim");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(victim)), std::istreambuf_iterator<char>()), "precious");
}

// Asked to end (the session's end, Ctrl+C, the window closed), a tool ends
// with 0 as the game does, its records written where the game keeps them.
TEST_F(DevSwitchTest, AToolAskedToEndExitsWithZero) {
  std::ofstream("scenario/main.csv") << "%line%,%seq%,%text%\r\n1,@start,\r\n2,,hello\r\n";
  for (int signal : {SIGTERM, SIGINT}) {
    platform::QuitOnTerminationSignal();
    ASSERT_EQ(raise(signal), 0);
    EXPECT_EQ(Run("-debug_wait"), 0) << signal;
    EXPECT_FALSE(platform::IsDebugLinkOpen());
  }
  EXPECT_FALSE(fs::exists("gsave.dat"));
  EXPECT_TRUE(fs::exists(SaveFolder() + "gsave.dat"));
}

TEST_F(DevSwitchTest, DebugWaitEndsOnMalformedData) {
  std::ofstream("scenario/main.csv") << "%line%,%seq%,%text%\r\n1,@start,\r\n2,,hello\r\n";
  platform::InjectDebugPayload("###AVG_DEBUG_EXCEL_DATA_BEGIN###bad###AVG_DEBUG_EXCEL_DATA_END###");
  EXPECT_EQ(Run("-debug_wait"), 0);
  EXPECT_FALSE(platform::IsDebugLinkOpen());
}

}  // namespace
