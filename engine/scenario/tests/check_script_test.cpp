/*
 * Runs CheckScript twice over tables written for the test. With the file-existence pass on, a
 * script with bad jumps, a macro block and unused CG, BG and music entries must yield a report
 * equal to the golden file, and the player must be left exactly as before. With the pass off and a
 * clean script, the report must hold only its headings.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/scenario/tests/recording_director.h"
#include "engine/scenario/tests/scenario_test_env.h"

namespace scenario_test {
namespace {

namespace fs = std::filesystem;

class CheckScriptTest : public ScenarioTest {
 protected:
  // The working directory moves into the test directory and is restored in TearDown, so every test
  // gets its own report.
  void SetUp() override {
    ScenarioTest::SetUp();
    // Keeps the global save file inside the test directory.
    m_system->GetString("global_savedata/filename")->SetString((m_dir + "/gsave.dat").c_str());
    m_cwd = fs::current_path();
    fs::current_path(m_dir);  // the report goes to the working directory
  }
  void TearDown() override {
    fs::current_path(m_cwd);
    ScenarioTest::TearDown();
  }
  fs::path m_cwd;
};

TEST_F(CheckScriptTest, ReportMatchesTheGoldenFile) {
  WriteTable("_project", {"%filename%,%macro%", "main,FALSE"});
  WriteTable("_cg", {"%no%,%filename%,%thumbnail%,%conceal%,%info%,%defzoom%,%type%", "1,cg_a,cg_a_t,0,浜辺,,",
                     "2,cg_b,cg_b_t,0,,,"});
  WriteTable("_bg", {"%NO%,%filename%,%info%", "10,bg_room,部屋", "11,bg_sky,"});
  WriteTable("_music", {"%no%,%filename%,%volume%,%pos%,%loop%,%title%", "1,bgm01,0,0,FALSE,a",
                        "2,bgm02,0,0,FALSE,b", "0,none,0,0,FALSE,c"});
  WriteTable("main", {"%line%,%seq%,%text%,%cg%,%bg%,%music%", "1,@start,,,,", "2,,hello,1,10,\"1,80\"",
                      "3,$go nowhere,,,,", "4,#macro_begin,,,,", "5,$go inside,,,,", "6,,macro page,2,,",
                      "7,#macro_end,,,,", "8,$go elsewhere,,,,", "9,@second,,,,", "10,,bye,,,"});
  m_system->GetLong("check_avg/behavior/check_fileexist")->SetValue(1);
  ASSERT_EQ(m_player->Initialize(m_system.Get(), true), S_OK);
  ASSERT_EQ(m_player->ResetGame("second"), S_OK);
  // Captured before the check to show that CheckScript leaves the call stack and current page as
  // they were.
  const auto stackBefore = m_player->GetCallStack().size();
  IGCDBNode* pageBefore = m_player->GetPageCDB();
  ref_ptr<RecordingDirector> director(new RecordingDirector());

  EXPECT_EQ(m_player->CheckScript(director.Get()), S_OK);
  const std::string report = ReadFile(m_dir + "/debug.txt");
  EXPECT_EQ(report, ReadFile(std::string(SCENARIO_TEST_DATA) + "/check_report.txt"));
  // Two rows with errors; five tables entries missing (the pictures twice for a
  // CG), unused CG 2 (only in the macro block), BG 11 and music 0 and 2.
  EXPECT_GT(m_player->GetCheckFindings(), 0);
  EXPECT_EQ(m_player->GetCallStack().size(), stackBefore);
  EXPECT_EQ(m_player->GetCurrentFrame()->label.fullName, "second");
  EXPECT_EQ(m_player->GetPageCDB(), pageBefore);
  // After the check, no director stays bound, error boxes remain enabled and none were shown.
  EXPECT_EQ(m_player->GetDirector(), nullptr);
  EXPECT_TRUE(m_player->IsErrorBoxEnabled());
  EXPECT_TRUE(TakeBoxes().empty());

  // Without the existence pass, and a clean script: only the headings.
  m_system->GetLong("check_avg/behavior/check_fileexist")->SetValue(0);
  WriteTable("main", {"%line%,%seq%,%text%,%cg%,%bg%,%music%", "1,@start,,,,", "2,,hello,1,10,1",
                      "3,,more,2,11,2"});
  WriteTable("_music", {"%no%,%filename%,%volume%,%pos%,%loop%,%title%", "1,bgm01,0,0,FALSE,a",
                        "2,bgm02,0,0,FALSE,b"});
  ASSERT_EQ(m_player->Initialize(m_system.Get(), true), S_OK);
  EXPECT_EQ(m_player->CheckScript(director.Get()), S_OK);
  EXPECT_EQ(m_player->GetCheckFindings(), 0);
  // Only the two headings, with the line endings exactly as written.
  EXPECT_EQ(Utf8(ReadFile(m_dir + "/debug.txt")),
            "§スクリプトエラーチェック\r\n\r\n\r\n§ファイル未使用チェック\r\n\n\n\n");
}

}  // namespace
}  // namespace scenario_test
