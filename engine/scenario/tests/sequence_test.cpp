/*
 * Tests how the scenario player runs sequence commands. The cases cover word matching and
 * parameter counts, integer variable arithmetic, comparisons with true and false blocks, macros
 * and exit, menus, jump tables and replays, and check-only scans. The fixture writes a "_variable"
 * table before Initialize, so its variables exist with their defaults, and attaches a
 * RecordingDirector and a memory log. Exec writes one parsed command into the page tree's
 * "sequence" node and runs ExecSequence as if on the current row. Play resets to a label, runs the
 * director and returns its trace with chapter entries dropped.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "engine/scenario/tests/recording_director.h"
#include "engine/scenario/tests/scenario_test_env.h"
#include "platform/random.h"

namespace scenario_test {
namespace {

using Texts = std::vector<std::string>;

class SequenceTest : public ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    // The table holds v and w at 0, three at 3, a variable named "10" at 99, and g of type g at 5.
    // The arithmetic cases rely on "10" and "three" being read as these variables by the commands
    // that do so.
    WriteTable("_variable", {"%name%,%type%,%default%", "v,l,0", "w,l,0", "three,l,3", "10,l,99", "g,g,5"});
    ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
    director = ref_ptr<RecordingDirector>(new RecordingDirector());
    log = StreamOf("");
    m_player->SetLogStream(log.Get(), false);
  }
  // Log lines without their position prefix; the log is emptied.
  Texts TakeLog() {
    Texts lines;
    const std::string text = Utf8(StreamText(log.Get()));
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find("\r\n", at);
      std::string line = text.substr(at, end - at);
      // The position prefix is cut at the first "] ", as in the flow tests, and the stream is
      // replaced afterwards.
      if (line.rfind("file[", 0) == 0 || line.rfind("mem[", 0) == 0) line = line.substr(line.find("] ") + 2);
      lines.push_back(line);
      at = end + 2;
    }
    log = StreamOf("");
    m_player->SetLogStream(log.Get(), false);
    return lines;
  }
  // Runs one command cell (UTF-8) as if it stood on the current row.
  GLIB_SC_SEQ_RESULT Exec(const std::string& cell, bool checkOnly = false) {
    GLibScenario::ParsedCommand parsed;
    m_player->ParseCommand(Sjis(cell).c_str(), parsed);
    IGCDBNode* page = m_player->GetPageCDB();
    // The old "sequence" node is removed first, so parameters from an earlier, longer command do
    // not remain in the array.
    page->RemoveNode("sequence");
    page->GetString("sequence/command")->SetString(parsed.command.c_str());
    IGCDBDataStringArray* params = page->GetStringArray("sequence/param");
    // Parameters go into the array by index, in the order ParseCommand produced them.
    for (size_t i = 0; i < parsed.params.size(); ++i) params->SetString(parsed.params[i].c_str(), static_cast<int32_t>(i));
    return m_player->ExecSequence(checkOnly);
  }
  void Enter(const std::vector<std::string>& rows, const char* label) {
    ASSERT_EQ(AppendScript(m_player.Get(), "s", rows), S_OK);
    // ResetGame puts the player on the given label, so later Exec calls act on that frame.
    ASSERT_EQ(m_player->ResetGame(label), S_OK);
  }
  std::string Where() {
    GLibScenario::CallFrame* f = m_player->GetCurrentFrame();
    return f == nullptr ? "stopped" : f->label.fullName + "@" + std::to_string(f->row);
  }
  Texts Play(const char* label) {
    EXPECT_EQ(m_player->ResetGame(label), S_OK);
    director->trace.clear();
    EXPECT_EQ(m_player->Run(director.Get()), S_OK);
    Texts out;
    for (const std::string& t : director->trace) {
      if (t.rfind("chapter", 0) == 0) continue;
      const size_t bar = t.find('|');
      // For "page" entries only the text between the first and second '|' is kept; menu and
      // command entries are kept whole. Both are converted to UTF-8.
      out.push_back(t.rfind("page", 0) == 0 ? Utf8(t.substr(bar + 1, t.find('|', bar + 1) - bar - 1)) : Utf8(t));
    }
    return out;
  }
  ref_ptr<RecordingDirector> director;
  ref_ptr<IGStream> log;
};

TEST_F(SequenceTest, CommandWordsAndParameterCounts) {
  Enter({"%line%,%seq%", "1,@A", "2,*x", "3,@B"}, "A");
  struct Case {
    const char* cell;
    bool checkOnly;
    GLIB_SC_SEQ_RESULT result;
    const char* where;
    Texts log;
  };
  // "$GO" is accepted like "$go", while a check-only "$CMP" is logged as an unknown word.
  // Check-only "$go" logs a missing label without moving the frame. A real "$go" to a missing
  // label logs it but still returns CONTINUE. "$exit" empties the stack.
  const Case cases[] = {
      {"$go x,b", false, GLIB_SC_SEQ_ERROR, "A@1", {"$go:パラメータの数が多すぎます(2/1)"}},
      {"$GO", false, GLIB_SC_SEQ_ERROR, "A@1", {"$go:パラメータの数が不足しています"}},
      {"$GO x", true, GLIB_SC_SEQ_CONTINUE, "A@1", {}},
      {"$go nowhere", true, GLIB_SC_SEQ_CONTINUE, "A@1", {"go:指定ラベルが見つからない:(nowhere);"}},
      {"$GO x", false, GLIB_SC_SEQ_CONTINUE, "A.x@2", {}},
      {"$go nowhere", false, GLIB_SC_SEQ_CONTINUE, "A.x@2", {"go:指定ラベルが見つからない:(nowhere);"}},
      {"$macro", false, GLIB_SC_SEQ_ERROR, "A.x@2", {"$macro:パラメータの数が不足しています"}},
      {"$menu_item 1,a", true, GLIB_SC_SEQ_ERROR, "A.x@2", {"$menu_item:パラメータの数が不足しています"}},
      {"$jump_item 1,a,x", true, GLIB_SC_SEQ_CONTINUE, "A.x@2", {}},
      {"$menu_end", false, GLIB_SC_SEQ_CONTINUE, "A.x@2", {}},
      {"$wobble 1", true, GLIB_SC_SEQ_CONTINUE, "A.x@2", {"未定義のシーケンスコマンドかも知れません:$wobble"}},
      {"$CMP 1,==,1", true, GLIB_SC_SEQ_CONTINUE, "A.x@2", {"未定義のシーケンスコマンドかも知れません:$CMP"}},
      {"$event_return", false, GLIB_SC_SEQ_CONTINUE, "A.x@2", {}},  // not in a replay: nothing
      {"$exit", false, GLIB_SC_SEQ_CONTINUE, "stopped", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Exec(c.cell, c.checkOnly), c.result) << c.cell;
    EXPECT_EQ(Where(), c.where) << c.cell;
    EXPECT_EQ(TakeLog(), c.log) << c.cell;
  }
  // "$exit" without a parameter leaves exit/code empty.
  EXPECT_STREQ(m_system->GetString("exit/code")->GetString(), "");

  // A word the player does not know goes to the director, "$CMP" included.
  m_player->ResetGame("A");
  m_player->Run(director.Get());  // attaches nothing after the run; attach by hand
  director->trace.clear();
  ASSERT_EQ(AppendScript(m_player.Get(), "t", {"%line%,%seq%", "1,@T", "2,\"$CMP 1,==,1\"", "3,$wobble"}), S_OK);
  // Unknown words, "$CMP" included, reach the director and are recorded as "command <cell>".
  EXPECT_EQ(Play("T"), (Texts{"command $CMP 1,==,1", "command $wobble"}));
  director->commandResult = GLIB_SC_SEQ_ERROR;
  m_player->GoEx("T");
  // Even with the director set to answer ERROR, a check-only unknown word returns CONTINUE and is
  // only logged.
  EXPECT_EQ(Exec("$wobble", true), GLIB_SC_SEQ_CONTINUE);
  EXPECT_EQ(TakeLog(), Texts{"未定義のシーケンスコマンドかも知れません:$wobble"});
}

TEST_F(SequenceTest, VariableArithmetic) {
  Enter({"%line%,%seq%", "1,@A"}, "A");
  struct Case {
    const char* cell;
    int32_t v;
  };
  // Division and remainder truncate toward zero: -7/3 gives -2 and -7%3 gives -1. "$fset v,10"
  // sets 10, but "$fadd v,10" adds the variable "10": 10+99 = 109, then 109-3 = 106 and 106*2 =
  // 212. "-x" reads as 0. Dividing by 0 leaves v at 0 and logs once. INT32_MAX+1 wraps to
  // INT32_MIN, INT32_MIN/-1 stays INT32_MIN, and %-1 gives 0.
  const Case cases[] = {
      {"$fset v,-7", -7},   {"$fdiv v,3", -2},    {"$fset v,-7", -7},  {"$fmod v,3", -1},
      {"$fset v,10", 10},   {"$fadd v,10", 109},  {"$fsub v,three", 106}, {"$fmul v,2", 212},
      {"$fset v,three", 3}, {"$fset v,-x", 0},    {"$fdiv v,0", 0},    {"$fset v,2147483647", INT32_MAX},
      {"$fadd v,1", INT32_MIN}, {"$fdiv v,-1", INT32_MIN}, {"$fmod v,-1", 0}, {"$frand v,0", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Exec(c.cell), GLIB_SC_SEQ_CONTINUE) << c.cell;
    EXPECT_EQ(m_player->GetVariable("v"), c.v) << c.cell;
  }
  EXPECT_EQ(TakeLog(), Texts{"$fdiv:0で割ることはできません(0)"});

  // The same seed gives the same sequence, so "$frand v,6" must equal Random()%6 taken first. With
  // the bound -4 the result must not be negative.
  platform::SeedRandom(1234);
  const int32_t first = platform::Random() % 6;
  const int32_t second = platform::Random() % -4;
  platform::SeedRandom(1234);
  Exec("$frand v,6");
  EXPECT_EQ(m_player->GetVariable("v"), first);
  Exec("$frand v,-4");
  EXPECT_EQ(m_player->GetVariable("v"), second);
  EXPECT_GE(second, 0);

  // Tree commands touch existing integers only.
  m_player->GetLocalCDB()->GetLong("game/score")->SetValue(41);
  Exec("$fcdb_get_local w,game/score");
  EXPECT_EQ(m_player->GetVariable("w"), 41);
  Exec("$fcdb_set_local game/score,three");
  EXPECT_EQ(m_player->GetLocalCDB()->GetLong("game/score")->GetValue(), 3);
  Exec("$fcdb_set_local game/missing,1");
  EXPECT_EQ(m_player->GetLocalCDB()->GetNode("game")->GetData("missing"), nullptr);
  Exec("$fcdb_get_global w,flags/g");
  EXPECT_EQ(m_player->GetVariable("w"), 5);
  Exec("$fcdb_set_table no/such,1");
  EXPECT_EQ(m_player->GetTableCDB()->GetNode("no"), nullptr);
  // This check-only "$fset" leaves v at the last "$frand" value.
  Exec("$fset v,1", true);  // check-only changes nothing
  EXPECT_EQ(m_player->GetVariable("v"), second);
}

TEST_F(SequenceTest, ComparisonsAndBranches) {
  Enter({"%line%,%seq%", "1,@A"}, "A");
  struct Case {
    const char* cell;
    int32_t flag;
  };
  // "$cmp" sets %cmp_flag%; "$and_cmp" and "$or_cmp" combine their result with the flag. After
  // "2,>,three" gives 0, "$and_cmp 1,==,1" stays 0 and "$or_cmp" then gives 1. "&&" and "||" take
  // operands as truth values, so "1,&&,2" is 1.
  const Case cases[] = {
      {"$cmp 3,==,three", 1}, {"$cmp -x,==,0", 1},      {"$cmp 2,>,three", 0}, {"$and_cmp 1,==,1", 0},
      {"$or_cmp 1,==,1", 1},  {"$and_cmp 0,||,0", 0},   {"$cmp 1,&&,2", 1},    {"$or_cmp 0,==,1", 1},
      {"$cmp 3,<=,three", 1}, {"$cmp 3,!=,three", 0},   {"$cmp 2,>=,3", 0},    {"$cmp 2,<,3", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Exec(c.cell), GLIB_SC_SEQ_CONTINUE) << c.cell;
    EXPECT_EQ(m_player->GetVariable("%cmp_flag%"), c.flag) << c.cell;
  }
  // "=" is not an operator and two parameters are too few, so both return ERROR. The check-only
  // compare leaves the flag at 1, and "$true_end" without an open block is an error.
  EXPECT_EQ(Exec("$cmp 1,=,1"), GLIB_SC_SEQ_ERROR);
  EXPECT_EQ(Exec("$cmp 1,=="), GLIB_SC_SEQ_ERROR);
  EXPECT_EQ(Exec("$cmp 9,==,1", true), GLIB_SC_SEQ_CONTINUE);
  EXPECT_EQ(m_player->GetVariable("%cmp_flag%"), 1);  // check-only leaves the flag
  EXPECT_EQ(Exec("$true_end"), GLIB_SC_SEQ_ERROR);
  EXPECT_EQ(TakeLog(), (Texts{"$cmp:演算子が異常です", "$cmp:パラメータが異常です", "$true_end:スコープ対応が異常です"}));

  // "$true" and "$false" each govern the next row. The block opened by "three,==,3" runs, and its
  // inner false block runs because 0==1 fails. The following "$false_begin" block is skipped
  // whole, nested rows included, even though the inner "$cmp" last set the flag to 0.
  ASSERT_EQ(AppendScript(m_player.Get(), "b",
                         {"%line%,%seq%,%text%", "10,@B,", "11,\"$cmp v,==,0\",", "↓,$true,", "↓,,yes",
                          "↓,$false,", "↓,,no", "12,\"$cmp v,==,1\",", "↓,$true,", "↓,,yes2", "↓,$false,",
                          "↓,,no2", "13,\"$cmp three,==,3\",", "↓,$true_begin,", "↓,\"$cmp 0,==,1\",",
                          "↓,$false_begin,", "↓,,inner false", "↓,$false_end,", "↓,,block true", "↓,$true_end,",
                          "↓,$false_begin,", "↓,$true_begin,", "↓,,nested", "↓,$true_end,", "↓,,block false",
                          "↓,$false_end,", "14,,after"}),
            S_OK);
  EXPECT_EQ(Play("B"), (Texts{"yes", "no2", "inner false", "block true", "after"}));
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(SequenceTest, UnclosedBlockStopsAtTheEndOfItsFrame) {
  ASSERT_EQ(AppendScript(m_player.Get(), "s", {"%line%,%seq%,%text%", "1,@A,", "2,\"$cmp 0,==,1\",", "↓,$true_begin,",
                                               "↓,,skipped", "3,,also skipped", "4,@B,", "5,,b"}),
            S_OK);
  // The false "$cmp" skips into a block that is never closed, so not even B's "b" is played.
  EXPECT_EQ(Play("A"), Texts{});
  // Rows of later lines are passed over with a message; the frame's end stops the skip.
  EXPECT_EQ(TakeLog(), Texts(4, "$true_begin:スコープ対応が異常です"));
}

TEST_F(SequenceTest, FlowAndMacroCommands) {
  // "$macro mac,back,a" runs &mac with arg1 "a" and returns to *back, so "not here" is never
  // played. After the return <!arg1> still reads "a" and <!arg2> is empty. "$stand" stores "coat"
  // under cloth_info/hana. "$exit ending_a" stores the exit code and stops before "never".
  ASSERT_EQ(AppendScript(m_player.Get(), "s",
                         {"%line%,%seq%,%text%", "1,@A,", "2,\"$macro mac,back,a\",", "3,,not here", "4,*back,",
                          "5,,<!arg1>/<!arg2>", "6,$request_proc,", "7,\"$stand hana,coat\",", "8,,p", "9,$exit ending_a,",
                          "10,,never", "20,&mac,", "21,,in macro <!arg1>", "22,$return,"}),
            S_OK);
  EXPECT_EQ(Play("A"), (Texts{"in macro a", "a/", "p"}));
  EXPECT_STREQ(m_system->GetString("exit/code")->GetString(), "ending_a");
  EXPECT_STREQ(m_player->GetPageCDB()->GetString("cloth_info/hana")->GetString(), "coat");
}

TEST_F(SequenceTest, Menus) {
  // A second table and Initialize replace the fixture's variables with %debug% alone, and the log
  // is attached again afterwards.
  WriteTable("_variable", {"%name%,%type%,%default%", "%debug%,l,0"});
  ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
  m_player->SetLogStream(log.Get(), false);
  ASSERT_EQ(AppendScript(m_player.Get(), "s",
                         {"%line%,%seq%,%text%", "1,@A,", "2,$menu_begin title,", "↓,\"$menu_item 1,one,x\",",
                          "↓,\"$menu_item 2,two,y,0\",", "↓,\"$menu_item 3,three,z\",", "↓,$menu_disable 7,",
                          "↓,$menu_end,", "3,,below", "4,*x,", "5,,got x", "6,*y,", "7,,got y", "8,*z,", "9,,got z", ",,",
                          "20,@M,", "21,\"$menu_begin t,mem_only\",", "↓,\"$menu_item 1,one,x2\",",
                          "↓,\"$menu_item 2,two,y2\",", "↓,$menu_end,", "22,\"$menu_begin t,MEM_NO\",",
                          "↓,\"$menu_item 1,one,x2\",", "↓,\"$menu_item 2,two,y2\",", "↓,$menu_end,", "23,,end m",
                          "24,*x2,", "25,,got x2", ",,", "26,*y2,", "27,,got y2", ",,",
                          "30,@J,", "31,$jump_begin,", "↓,\"$jump_item 1,one,jx\",", "↓,\"$jump_item 5,five,jy\",",
                          "↓,$jump_end,", "32,,no jump", "33,*jx,", "34,,jumped x", "35,*jy,", "36,,jumped y"}),
            S_OK);
  // Items stay in their order whatever they show; a disabled number gets a node.
  ref_ptr<IGCDBNode> seen;
  // Answer 3 picks item 3, whose label is z.
  director->menuAnswers = {3};
  struct Keep : RecordingDirector {};
  const Texts a = Play("A");
  EXPECT_EQ(a, (Texts{"", "menu 3", "got z"}));  // the stage is shown once behind the first menu
  EXPECT_TRUE(TakeLog().empty());

  // Normal play passes a mem_only menu; mem_no shows.
  director->menuAnswers = {2};
  // The mem_only menu is passed over, and answer 2 on the mem_no menu leads to y2.
  EXPECT_EQ(Play("M"), (Texts{"", "menu 2", "got y2"}));
  // Replay: mem_only stores the choice, mem_no follows it.
  director->menuAnswers = {1};
  director->trace.clear();
  m_player->ResetGame(nullptr);
  // In this replay the mem_only menu is shown and answered 1, the choice is stored in pre_select,
  // and the mem_no menu follows it without asking; %memory% ends at 0.
  ASSERT_EQ(m_player->PlayMemory(director.Get(), "M", true), S_OK);
  Texts replay;
  for (const std::string& t : director->trace) {
    // For every entry but chapters, the text between the first and last '|' is kept.
    if (t.rfind("chapter", 0) != 0) replay.push_back(Utf8(t.substr(t.find('|') + 1, t.rfind('|') - t.find('|') - 1)));
  }
  EXPECT_EQ(replay, (Texts{"", "menu 1", "got x2"}));  // mem_only shown, mem_no follows it
  EXPECT_EQ(m_player->GetLocalCDB()->GetLong("system/menu/memory/pre_select")->GetValue(), 1);
  EXPECT_EQ(m_player->GetVariable("%memory%"), 0);

  // Replay with %memory% 2 and no read target: the replay ends.
  m_player->GetGlobalCDB()->RemoveNode("labels");
  director->trace.clear();
  ASSERT_EQ(m_player->PlayMemory(director.Get(), "M", false), S_OK);
  EXPECT_EQ(director->trace.size(), 1u);  // only the chapter line

  // Jump tables: %jump% picks the item; none: on below; %debug% offers 99999.
  m_player->ResetGame(nullptr);
  // The helper puts the player on J, sets %jump% and %debug% after the reset, and runs with the
  // given menu answers.
  auto jump = [&](int32_t value, int32_t debug, std::deque<int32_t> answers) {
    director->menuAnswers = std::move(answers);
    m_player->ResetGame("J");
    m_player->SetVariable("%jump%", value);
    m_player->SetVariable("%debug%", debug);
    director->trace.clear();
    m_player->Run(director.Get());
    Texts out;
    for (const std::string& t : director->trace) {
      if (t.rfind("chapter", 0) == 0) continue;
      out.push_back(t.rfind("page", 0) == 0 ? Utf8(t.substr(t.find('|') + 1, t.rfind('|') - t.find('|') - 1)) : t);
    }
    return out;
  };
  // %jump% 5 matches item 5 (jy); 4 matches no item, so play goes on below. With %debug% 1 a menu
  // is shown, and after the answer 99999 play continues at jx.
  EXPECT_EQ(jump(5, 0, {}), (Texts{"jumped y"}));
  EXPECT_EQ(jump(4, 0, {}), (Texts{"no jump", "jumped x", "jumped y"}));
  EXPECT_EQ(jump(1, 1, {99999}), (Texts{"menu 99999", "jumped x", "jumped y"}));
}

TEST_F(SequenceTest, MenuTreeAndCheckOnlyScans) {
  ASSERT_EQ(AppendScript(m_player.Get(), "s",
                         {"%line%,%seq%", "1,@A", "2,$menu_begin title", "↓,\"$menu_item 1,one,x\"",
                          "↓,\"$menu_item 2,two,x,0\"", "↓,\"$menu_item 2,again,x\"", "↓,$menu_disable 7",
                          "↓,$wobble", "↓,\"$menu_item 3,bad,nowhere\"", "↓,$menu_end", "3,*x",
                          "4,$jump_begin", "5,\"$jump_item 1,a,x\""}),
            S_OK);
  ref_ptr<IGCDBNode> shown;
  struct Capture : RecordingDirector {
    ref_ptr<IGCDBNode>* out;
    // The menu tree is copied into *out before answering as RecordingDirector does, so the test
    // can inspect it after the run.
    GLIB_SC_SEQ_RESULT SelectMenu(IGCDBNode* menu) override {
      ref_ptr<IGCDBNode> copy = GLibNewCDBNode();
      copy->CopyFrom(menu);
      *out = copy;
      return RecordingDirector::SelectMenu(menu);
    }
  };
  ref_ptr<Capture> capture(new Capture());
  capture->out = &shown;
  capture->menuAnswers = {1};
  ASSERT_EQ(m_player->ResetGame("A"), S_OK);
  m_player->Run(capture.Get());
  ASSERT_TRUE(shown);
  IGCDBDataLongArray* order = shown->GetLongArray("menu_info/order");
  // The order lists item numbers as written, the repeat included (1, 2, 2, 3). The later item 2's
  // text "again" is stored, the disabled number 7 gets show 2, and the title comes from
  // "$menu_begin".
  ASSERT_EQ(order->GetCount(), 4);
  EXPECT_EQ((std::vector<int32_t>{order->GetValue(0), order->GetValue(1), order->GetValue(2), order->GetValue(3)}),
            (std::vector<int32_t>{1, 2, 2, 3}));
  EXPECT_STREQ(shown->GetString("menu_item/2/text")->GetString(), "again");
  EXPECT_EQ(shown->GetLong("menu_item/7/show")->GetValue(), 2);
  EXPECT_STREQ(shown->GetString("menu_info/title")->GetString(), "title");
  TakeLog();

  // Check-only: items are label-checked, every other row named ("$menu_disable",
  // which the run above obeyed, too), the file end is the limit.
  m_player->ResetGame("A");
  // Row 2 is the "$menu_begin" row, and the check-only scan starts there.
  m_player->GetCurrentFrame()->row = 2;
  Exec("$menu_begin", true);
  EXPECT_EQ(TakeLog(), (Texts{"$menu_begin...$menu_end 使用できないコマンドが存在します($menu_disable)",
                              "$menu_begin...$menu_end 使用できないコマンドが存在します($wobble)",
                              "go:指定ラベルが見つからない:(nowhere);", "$menu_item:飛び先ラベルに問題あり"}));
  m_player->GetCurrentFrame()->row = 11;
  Exec("$jump_begin", true);
  // The item row and the empty last row stand on other lines.
  EXPECT_EQ(TakeLog(), (Texts{"$jump_begin:同一の行番号である必要があります", "$jump_begin:同一の行番号である必要があります",
                              "$jump_begin:スコープ対応が異常です"}));
}

}  // namespace
}  // namespace scenario_test
