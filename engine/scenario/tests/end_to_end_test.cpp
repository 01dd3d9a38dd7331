/*
 * Plays a whole project from its entry label to an exit and compares the director's trace with a
 * golden file. The project lists the script t01 and a macro file, one variable and one define. The
 * script runs a gosub routine, a macro call with an argument, a menu, one-row and block
 * conditionals, and two exits. With the menu answered by 1, play must reach exit code ending_a,
 * log nothing and raise no box.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/scenario/tests/recording_director.h"
#include "engine/scenario/tests/scenario_test_env.h"

namespace scenario_test {
namespace {

class EndToEndTest : public ScenarioTest {};

TEST_F(EndToEndTest, ProjectPlaysThroughMenuRoutineMacroAndBlocksToItsEnding) {
  WriteTable("_project", {"%filename%,%macro%", "t01,FALSE", "macro,TRUE"});
  WriteTable("_variable", {"%name%,%type%,%default%", "visits,l,0"});
  WriteTable("_define", {"%name%,%replace%", "hero,花子"});
  WriteTable("t01", {
      "%line%,%seq%,%bg%,%st0_name%,%st0_face%,%music%,%name%,%text%",
      "1,@t01_petallamp_entry_,,,,,,",
      "2,,1,\"hana,uniform\",1,1,<!hero>,始まりの朝",
      "3,\"$fadd visits,1\",,,,,,",
      "4,\"$gosub greet,after_greet\",,,,,,",
      "5,*after_greet,,,,,,",
      "6,\"$macro m_flash,after_macro,白\",,,,,,",
      "7,*after_macro,,,,,,",
      "8,$menu_begin どうする？,,,,,,",
      "↓,\"$menu_item 1,海へ行く,sea\",,,,,,",
      "↓,\"$menu_item 2,山へ行く,mountain\",,,,,,",
      "↓,$menu_end,,,,,,",
      "9,*sea,,,,,,",
      "10,,2,hana,2,,<!hero>,海に来た",
      "11,\"$cmp visits,==,1\",,,,,,",
      "↓,$true,,,,,,",
      "↓,,,hana,3,,<!hero>,初めての海",
      "↓,$false,,,,,,",
      "↓,,,hana,4,,<!hero>,また海",
      "12,\"$cmp visits,>=,1\",,,,,,",
      "↓,$true_begin,,,,,,",
      "↓,,,,,,,ブロック真",
      "↓,$true_end,,,,,,",
      "↓,$false_begin,,,,,,",
      "↓,,,,,,,ブロック偽",
      "↓,$false_end,,,,,,",
      "13,$exit ending_a,,,,,,",
      "14,*mountain,,,,,,",
      "15,,3,,,,,山に来た",
      "16,$exit ending_b,,,,,,",
      ",,,,,,,",
      "20,&greet,,,,,,",
      "21,,,,,,<!hero>,こんにちは",
      "22,$return,,,,,,",
  });
  WriteTable("macro", {"%line%,%seq%,%text%", "1,&m_flash,", "2,,<!arg1>い光", "3,$return,"});
  ASSERT_EQ(m_player->Initialize(m_system.Get(), true), S_OK);
  EXPECT_TRUE(TakeBoxes().empty());
  // Both files the project lists are loaded, the macro file among them.
  EXPECT_EQ(m_player->GetFiles().size(), 2u);
  ref_ptr<IGStream> log = StreamOf("");
  m_player->SetLogStream(log.Get(), true);

  ref_ptr<RecordingDirector> director(new RecordingDirector());
  // Answer 1 leads to sea, as the ending_a check confirms. visits goes from its default 0 to 1 by
  // the fadd, so both cmp rows take their true side (初めての海, ブロック真).
  director->menuAnswers = {1};
  ASSERT_EQ(m_player->ResetGame("t01_petallamp_entry_"), S_OK);
  ASSERT_EQ(m_player->Run(director.Get()), S_OK);
  EXPECT_STREQ(m_system->GetString("exit/code")->GetString(), "ending_a");
  EXPECT_EQ(StreamText(log.Get()), "");
  EXPECT_TRUE(TakeBoxes().empty());

  std::string trace;
  for (const std::string& line : director->trace) trace += Utf8(line) + "\n";
  const std::string path = std::string(SCENARIO_TEST_DATA) + "/end_to_end_trace.txt";
  // With no golden file, the current trace is written and the test fails once, so a fresh golden
  // file gets looked at before later runs can pass.
  if (!OnDisk(path)) {
    WriteFile(path, trace);
    ADD_FAILURE() << "golden file written: " << path;
  }
  EXPECT_EQ(trace, ReadFile(path));
}

}  // namespace
}  // namespace scenario_test
