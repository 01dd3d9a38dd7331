/*
 * Plays scripts through the scenario player with a recording director that writes each chapter,
 * page and command it sees as one line of text, and checks the results. The fixture points the
 * global save at the test folder and initializes the player; Play then resets to a label, clears
 * the trace and runs to the end. Scripts are appended as CSV rows whose first row names the
 * columns. Covered are where labels end, read marks, save points and play time, the backlog,
 * continual effects across jumps, pages built from cells, exits and quits, macro arguments,
 * cut-off recursion and a golden trace.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/core/glib_app.h"
#include "engine/scenario/tests/recording_director.h"
#include "engine/scenario/tests/scenario_test_env.h"
#include "engine/storage/glib_stream.h"
#include "platform/clock.h"

namespace scenario_test {
namespace {

using Rows = std::vector<std::string>;
using Texts = std::vector<std::string>;

class PlayTest : public ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    // Set before Initialize, so the player reads and writes its global save in this test's folder;
    // the quit tests below rely on that file.
    m_system->GetString("global_savedata/filename")->SetString((m_dir + "/gsave.dat").c_str());
    ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
    director = ref_ptr<RecordingDirector>(new RecordingDirector());
  }
  // Plays from the label to the end; the trace in UTF-8.
  Texts Play(const char* label) {
    // The trace is cleared after the reset, so the returned lines are only this run's.
    EXPECT_EQ(m_player->ResetGame(label), S_OK);
    director->trace.clear();
    EXPECT_EQ(m_player->Run(director.Get()), S_OK);
    Texts out;
    for (const std::string& t : director->trace) out.push_back(Utf8(t));
    return out;
  }
  IGCDBNode* Page() { return m_player->GetPageCDB(); }
  ref_ptr<RecordingDirector> director;
};

TEST_F(PlayTest, LabelsEndWhereTheirKindSays) {
  ASSERT_EQ(AppendScript(m_player.Get(), "s", {"%line%,%seq%,%text%", "1,@A,", "2,,a1", "3,@B,", "4,,b1", "5,&R,",
                                               "6,,r1", "7,*r,", "8,,r2", "9,@C,", "10,,c1", ",,", "11,,after"}),
            S_OK);
  // Playing from chapter A runs on into chapter B without stopping and ends at the routine row &R.
  EXPECT_EQ(Play("A"), (Texts{"chapter A", "page [A:2] bg=0@0,0x4096,4096a0 music=0/0/- |a1| read=- save",
                              "chapter B", "page [B:4] bg=0@0,0x4096,4096a0 music=0/0/- |b1| read=- save"}));
  // The routine's lines: its chapter, page r1, the sub-label chapter "R.r", page r2.
  const Texts routine = Play("R");
  ASSERT_EQ(routine.size(), 4u);  // the sub-label row does not end the routine; "@C" does
  EXPECT_EQ(routine[2], "chapter R.r");
  EXPECT_EQ(Play("C").size(), 2u);  // an empty line cell ends any label
}

TEST_F(PlayTest, ReadMarksOnlyGrow) {
  ASSERT_EQ(AppendScript(m_player.Get(), "s", {"%line%,%seq%", "1,@A"}), S_OK);
  ASSERT_EQ(m_player->GoEx("A"), S_OK);
  GLibScenario::CallFrame* f = m_player->GetCurrentFrame();
  // Label A's read mark holds the furthest line reached: 10, 20 and 30 are each new and raise it;
  // 20 and 30 are then at or below 30 and read as read; 40 raises it again, which lands in the
  // global tree under labels/A.
  const std::pair<int32_t, bool> steps[] = {{10, false}, {20, false}, {30, false}, {20, true}, {30, true}, {40, false}};
  for (const auto& [line, read] : steps) {
    f->line = line;
    EXPECT_EQ(m_player->CheckReadMark(), read) << line;
  }
  EXPECT_EQ(m_player->GetGlobalCDB()->GetLong("labels/A")->GetValue(), 40);

  // A page played a second time reads as read.
  ASSERT_EQ(AppendScript(m_player.Get(), "t", {"%line%,%seq%,%text%", "50,@P,", "51,,x"}), S_OK);
  EXPECT_NE(Play("P")[1].find("read=-"), std::string::npos);
  EXPECT_NE(Play("P")[1].find("read=1"), std::string::npos);
}

TEST_F(PlayTest, SavePointsAndPlayTime) {
  ASSERT_EQ(AppendScript(m_player.Get(), "s", {"%line%,%seq%", "1,@A", "2,&M"}), S_OK);
  ASSERT_EQ(m_player->ResetGame("A"), S_OK);
  // The two clock readings sit on either side of a rounding step: the save point at 62499 ms gives
  // a play time of 161, at 62500 ms it gives 162.
  m_player->SetPlayClock(1000, 100);
  platform::SetClockTime(62499);
  // Fourteen history pages; the save point keeps the ten newest, newest first, so "13" is at the
  // front and "4" at the back.
  for (int i = 0; i < 14; ++i) {
    m_player->GetPageCDB()->GetString("text/text")->SetString(std::to_string(i).c_str());
    m_player->AddHistory(m_player->GetPageCDB(), true);
  }
  ASSERT_EQ(m_player->MarkSavePoint(), S_OK);
  const GLibScenario::SavePoint& sp = m_player->GetSavePoint();
  EXPECT_EQ(m_player->GetLocalCDB()->GetLong("game/playtime")->GetValue(), 161);
  ASSERT_EQ(sp.history.size(), 10u);
  EXPECT_STREQ(sp.history.front()->GetString("text/text")->GetString(), "13");
  EXPECT_STREQ(sp.history.back()->GetString("text/text")->GetString(), "4");
  ASSERT_EQ(sp.callStack.size(), 1u);
  EXPECT_EQ(sp.callStack[0].label, "A");
  EXPECT_TRUE(sp.thumbnailDue);
  platform::SetClockTime(62500);
  m_player->MarkSavePoint();
  EXPECT_EQ(m_player->GetLocalCDB()->GetLong("game/playtime")->GetValue(), 162);

  // With both limits zero the save point keeps all fourteen entries.
  m_player->SetHistoryLimits(0, 0);
  for (int i = 0; i < 14; ++i) m_player->AddHistory(m_player->GetPageCDB(), true);
  m_player->MarkSavePoint();
  EXPECT_EQ(sp.history.size(), 14u);

  // Inside a macro save points change nothing.
  const int64_t before = sp.serial;
  director->onPage = [](GLibScenario* p) { p->MarkSavePoint(); };
  ASSERT_EQ(AppendScript(m_player.Get(), "m", {"%line%,%seq%,%text%", "1,&mac,", "2,,in macro"}), S_OK);
  m_player->CallMacro(director.Get(), "mac");
  EXPECT_EQ(sp.serial, before);
}

TEST_F(PlayTest, Backlog) {
  ref_ptr<IGCDBNode> page = GLibNewCDBNode();
  auto add = [&](const char* name, const char* text, bool ends) {
    page->GetString("text/name")->SetString(name);
    page->GetString("text/text")->SetString(text);
    m_player->AddHistory(page.Get(), ends);
  };
  // At most three entries are kept.
  m_player->SetHistoryLimits(3, 10);
  // An entry that does not end a page joins the next one: "one" and "two" become "onetwo", named
  // after the later page. The save point taken in between keeps "one" alone.
  add("a", "one", false);
  m_player->MarkSavePoint();  // shares the newest entry
  add("b", "two", true);
  add("c", "three", true);
  ASSERT_EQ(m_player->GetHistoryCount(), 2);
  // Index 0 is the newest entry, so "onetwo" sits at 1.
  EXPECT_STREQ(m_player->GetHistoryPage(1)->GetString("text/text")->GetString(), "onetwo");
  EXPECT_STREQ(m_player->GetHistoryPage(1)->GetString("text/name")->GetString(), "b");
  EXPECT_STREQ(m_player->GetSavePoint().history.front()->GetString("text/text")->GetString(), "one");
  add("d", "four", true);
  add("e", "five", true);
  EXPECT_EQ(m_player->GetHistoryCount(), 3);  // the oldest went
  EXPECT_STREQ(m_player->GetHistoryPage(2)->GetString("text/text")->GetString(), "three");
  // Indexes outside the kept entries give null.
  EXPECT_EQ(m_player->GetHistoryPage(3), nullptr);
  EXPECT_EQ(m_player->GetHistoryPage(-1), nullptr);

  m_player->SetHistoryLimits(0, 0);
  // With limits lifted, 25 entries; the 0x100 debug section summarizes only the ten newest, newest
  // first, each as its name, a full-width space and its text.
  for (int i = 0; i < 25; ++i) add("n", std::to_string(i).c_str(), true);
  ref_ptr<IGStream> out = StreamOf("");
  m_player->WriteDebugInfo(out.Get(), 0x100);
  const std::string text = Utf8(StreamText(out.Get()));
  EXPECT_EQ(text, "\n[ヒストリー要約]\n[00]n　24\n[01]n　23\n[02]n　22\n[03]n　21\n[04]n　20\n[05]n　19\n[06]n　18\n"
                  "[07]n　17\n[08]n　16\n[09]n　15\n");
}

TEST_F(PlayTest, ContinualEffectScopes) {
  ASSERT_EQ(AppendScript(m_player.Get(), "s", {"%line%,%seq%", "1,@A", "2,@B", "3,&R", "4,&R2"}), S_OK);
  ref_ptr<IGCDBNode> fx = GLibNewCDBNode();
  auto start = [&](const char* id) {
    // Each effect records the call-stack size, run depth and main label it was started at; from
    // these the player decides which jumps clear it.
    fx->GetLong("sys/stack_level")->SetValue(static_cast<int32_t>(m_player->GetCallStack().size()));
    fx->GetLong("sys/exec_count")->SetValue(m_player->GetRunDepth());
    fx->GetString("sys/label")->SetString(m_player->GetCurrentFrame()->label.mainLabel.c_str());
    m_player->AddContinualEffect(id, fx.Get());
  };
  auto alive = [&](const char* id) {
    return Page()->GetNode((std::string("effect/continual/") + id).c_str()) != nullptr;
  };
  ASSERT_EQ(m_player->ResetGame("A"), S_OK);
  start("plain");
  start("kept");
  m_player->KeepContinualEffect("kept");
  // A jump drops the plain effect but keeps the one marked to be kept, moving its label to B.
  ASSERT_EQ(m_player->Go("B"), S_OK);
  EXPECT_FALSE(alive("plain"));
  EXPECT_TRUE(alive("kept"));
  EXPECT_STREQ(Page()->GetString("effect/continual/kept/sys/label")->GetString(), "B");
  start("outer");
  ASSERT_EQ(m_player->Gosub("R", "B"), S_OK);
  EXPECT_TRUE(alive("outer"));  // a deeper frame keeps the caller's effects
  start("inner");
  // Returning drops what the routine started and keeps the caller's.
  m_player->Return();
  EXPECT_TRUE(alive("outer"));
  EXPECT_FALSE(alive("inner"));
  ASSERT_EQ(m_player->Go("A"), S_OK);
  EXPECT_FALSE(alive("kept"));  // kept once only
  // A node without sys values counts as level 0.
  m_player->AddContinualEffect("nosys", GLibNewCDBNode().Get());
  ASSERT_EQ(m_player->Go("B"), S_OK);
  EXPECT_TRUE(alive("nosys"));  // level 0 lies below every frame
  m_player->RemoveContinualEffect("nosys");
  EXPECT_FALSE(alive("nosys"));
  start("last");
  // Exit clears effects still running.
  m_player->Exit(nullptr);
  EXPECT_FALSE(alive("last"));
}

TEST_F(PlayTest, PagesFromCells) {
  ASSERT_EQ(AppendScript(m_player.Get(), "s",
                         {"%line%,%seq%,%bg%,%cg%,%st0_name%,%st0_face%,%st0_pos%,%music%,%effect%,%text%",
                          "1,@A,,,,,,,,", "2,,\"12,100,50\",,\"hana,uniform\",\"3,2\",\"100,200\",7,<a x=1>,p2",
                          "3,,,,hana,↓,\"100,200,128\",\",-2\",<b><c>,p3",
                          "4,,\"3,,,1.5\",\"5,,,0.5\",mio,↓,\"1,1\",\"7,-3,1500\",,p4",
                          "5,,12,,hana,1,,,,p5"}),
            S_OK);
  // Each page appends a description of the previous page to "checks" in the system tree, so the
  // first page's empty previous page can be checked at the end.
  director->onPage = [](GLibScenario* p) {
    p->GetSystemCDB()->GetString("checks")->SetString(
        (GLibScFindString(p->GetSystemCDB(), "checks") + RecordingDirector::Describe(p->GetPrevPageCDB()) + "\n")
            .c_str());
  };
  const Texts trace = Play("A");
  ASSERT_EQ(trace.size(), 5u);
  // Zoom 4096 stands for 1.0. Effects are numbered across pages: fx0 here, fx1 and fx2 on the
  // next. On the next row the "↓" face keeps "3/2", the third position field sets alpha 128, and
  // music ",-2" keeps track 7.
  EXPECT_EQ(trace[1],
            "page [A:2] bg=12@100,50x4096,4096a255 cg=-@0,0x-a255 st0=hana/uniform/3/2@100,200a255 music=7/0/0 "
            "fx0=a,x:1 |p2| read=- save");
  EXPECT_EQ(trace[2],
            "page [A:3] bg=12@100,50x4096,4096a255 cg=-@0,0x-a255 st0=hana/uniform/3/2@100,200a128 music=7/-2/0 "
            "fx1=b fx2=c |p3| read=- save");
  // "3,,,1.5" keeps the position 100,50 from before and scales 4096 by 1.5 to 6144; the CG's 0.5
  // gives 2048.
  EXPECT_EQ(trace[3], "page [A:4] bg=3@100,50x6144,6144a255 cg=5@0,0x2048,2048a255 music=7/-3/1500 |p4| read=- save");
  EXPECT_EQ(trace[4],
            "page [A:5] bg=12@100,50x6144,6144a255 cg=-@0,0x-a255 st0=hana/uniform/1/0@0,0a255 music=7/-3/0 |p5| "
            "read=- save");
  // Cells keep their whole length.
  ASSERT_EQ(AppendScript(m_player.Get(), "long", {"%line%,%seq%,%st0_name%", "1,@L,",
                                                  "2,,\"" + std::string(300, 'n') + "," + std::string(300, 'c') + "\""}),
            S_OK);
  Play("L");
  // 300-character name and cloth pieces reach the page whole.
  EXPECT_EQ(GLibScFindString(Page(), "plane/stand/0/name"), std::string(300, 'n'));
  EXPECT_EQ(GLibScFindString(Page(), "plane/stand/0/cloth"), std::string(300, 'c'));
  // The first page saw an empty previous page.
  const std::string checks = GLibScFindString(m_system.Get(), "checks");
  EXPECT_EQ(checks.substr(0, checks.find('\n')), "[:-] music=-/-/- || read=-");
}

TEST_F(PlayTest, ZoomPiecesBeyondThirtyTwoBitsAreHeldAndNonNumbersRefused) {
  ASSERT_EQ(AppendScript(m_player.Get(), "z",
                         {"%line%,%seq%,%bg%,%cg%,%text%", "1,@Z,,,", "2,,\"1,0,0,1e10\",\"2,0,0,-1e10\",far",
                          "3,,\"1,0,0,nan\",\"2,0,0,inf\",none", "4,,\"1,0,0,1e400\",\"2,0,0,-0.25\",edge"}),
            S_OK);
  ref_ptr<IGStream> log = StreamOf("");
  m_player->SetLogStream(log.Get(), false);
  const Texts trace = Play("Z");
  ASSERT_EQ(trace.size(), 4u);
  // 1e10 and -1e10 are clamped to the 32-bit limits instead of wrapping.
  EXPECT_NE(trace[1].find("bg=1@0,0x2147483647,2147483647a255 cg=2@0,0x-2147483648,-2147483648a255"), std::string::npos)
      << trace[1];
  // No number: the background keeps its zoom, the CG (a node of its own on each page) has none.
  EXPECT_NE(trace[2].find("bg=1@0,0x2147483647,2147483647a255 cg=2@0,0x-a255"), std::string::npos) << trace[2];
  // strtod saturates 1e400 to infinity: no number either.
  EXPECT_NE(trace[3].find("bg=1@0,0x2147483647,2147483647a255 cg=2@0,0x-1024,-1024a255"), std::string::npos)
      << trace[3];
  // Each refused zoom logs the file with its row, the line cell, the column and the text.
  EXPECT_EQ(StreamText(log.Get()),
            "file[z(3):3] %bg%: zoom \"nan\" is not a number\r\n"
            "file[z(3):3] %cg%: zoom \"inf\" is not a number\r\n"
            "file[z(4):4] %bg%: zoom \"1e400\" is not a number\r\n");
}

TEST_F(PlayTest, RunEndsOnTheDirectorsExit) {
  ASSERT_EQ(AppendScript(m_player.Get(), "s", {"%line%,%seq%,%text%", "1,@A,", "2,,first", "3,,stop", "4,,never"}),
            S_OK);
  // The director ends the run on the page whose text is "stop", handing over an exit code.
  director->exitOnText = "stop";
  director->exitCode = "ending_x";
  EXPECT_EQ(Play("A").size(), 3u);
  EXPECT_TRUE(m_player->IsStopped());
  // The exit code is stored in the system tree, Begin and End are each called once, and the
  // director and run depth are cleared.
  EXPECT_STREQ(m_system->GetString("exit/code")->GetString(), "ending_x");
  EXPECT_EQ(director->begins, 1);
  EXPECT_EQ(director->ends, 1);
  EXPECT_EQ(m_player->GetDirector(), nullptr);
  EXPECT_EQ(m_player->GetRunDepth(), 0);
}

TEST_F(PlayTest, QuitPassesThroughRunAfterSavingGlobalData) {
  ASSERT_EQ(AppendScript(m_player.Get(), "s", {"%line%,%seq%,%text%", "1,@A,", "2,,first"}), S_OK);
  // A quit thrown from a page passes through Run, yet End still runs and the depth returns to 0. A
  // new player initialized from the same system sees the variable, so the global data was saved
  // before the exception left Run.
  director->onPage = [](GLibScenario* p) {
    p->DefineVariable("saved_at_quit", false, 1, true);
    throw GLibAppQuitException();
  };
  ASSERT_EQ(m_player->ResetGame("A"), S_OK);
  EXPECT_THROW(m_player->Run(director.Get()), GLibAppQuitException);
  EXPECT_EQ(director->ends, 1);
  EXPECT_EQ(m_player->GetRunDepth(), 0);
  ref_ptr<GLibScenario> next = NewPlayer();
  ASSERT_EQ(next->Initialize(m_system.Get(), false), S_OK);
  EXPECT_TRUE(next->IsVariableDefined("saved_at_quit"));
}

TEST_F(PlayTest, MacrosSetAndClearTheirArguments) {
  ASSERT_EQ(AppendScript(m_player.Get(), "s", {"%line%,%seq%,%text%", "1,@A,", "2,,outer", "3,,back", "10,&mac,",
                                               "11,,<!arg1>-<!arg2>"}),
            S_OK);
  bool called = false;
  // Only the first "outer" page calls the macro with one argument; the macro's own page must not
  // call it again.
  director->onPage = [&](GLibScenario* p) {
    if (called || GLibScFindString(p->GetPageCDB(), "text/text") != "outer") return;
    called = true;
    EXPECT_EQ(p->GetRunDepth(), 1);
    p->CallMacro(nullptr, "mac", "x");
    EXPECT_EQ(p->GetRunDepth(), 1);
  };
  const Texts trace = Play("A");
  ASSERT_EQ(trace.size(), 5u);
  // The macro plays nested in the outer run, filling "<!arg1>" with "x" and the missing arg2 with
  // nothing.
  EXPECT_EQ(trace[2], "chapter mac");
  EXPECT_NE(trace[3].find("[mac:11]"), std::string::npos);
  EXPECT_NE(trace[3].find("|x-|"), std::string::npos);
  EXPECT_NE(trace[4].find("|back|"), std::string::npos);  // the outer run goes on where it stood  // the outer run goes on where it stood
  // After the macro the argument is cleared.
  EXPECT_STREQ(m_player->GetLocalCDB()->GetString("define/arg1")->GetString(), "");
}

TEST_F(PlayTest, FilesThatFailedPartWayEndAtTheirFailure) {
  // The file fails at row 3 and stays with label A; its rows end there.
  // The same for a label defined twice: the second would jump back to the
  // first for ever.
  const std::pair<Rows, const char*> files[] = {
      {{"%line%,%seq%,%text%", "1,@A,", "2,,a", "3,x,", "4,@Z,", "5,,z"}, "シーケンス行に不正な文字列があります。[x]"},
      {{"%line%,%seq%,%text%", "1,@A,", "2,,a", "3,@A,", "4,,z"}, "同名のラベルが存在します[@A]"},
  };
  // Each file gets a fresh player, so the failure and its message box belong to that file alone.
  for (const auto& [rows, box] : files) {
    ref_ptr<GLibScenario> fresh = NewPlayer();
    ASSERT_EQ(fresh->Initialize(m_system.Get(), false), S_OK);
    m_player = fresh;
    EXPECT_EQ(AppendScript(m_player.Get(), "s", rows), E_FAIL);
    EXPECT_EQ(TakeBoxes(), Texts{box});
    ref_ptr<IGStream> log = StreamOf("");
    m_player->SetLogStream(log.Get(), false);
    // The play stops after page "a" with nothing logged, and the player is stopped.
    const Texts trace = Play("A");
    ASSERT_EQ(trace.size(), 2u) << box;
    EXPECT_NE(trace[1].find("|a|"), std::string::npos);
    EXPECT_EQ(StreamText(log.Get()), "");
    EXPECT_TRUE(m_player->IsStopped());
  }

  // A gosub whose return label failed: the caller goes on below the call.
  ASSERT_EQ(AppendScript(m_player.Get(), "g", {"%line%,%seq%,%text%", "1,@G,", "2,$call,", "3,,after",
                                               "10,&R,", "11,,routine"}),
            S_OK);
  // The call names a return label that does not exist; the routine still plays and the caller goes
  // on at the row after the call.
  director->onCommand = [](GLibScenario* p, const std::string&, std::vector<std::string>) {
    p->Gosub("R", "nowhere");
    return GLIB_SC_SEQ_CONTINUE;
  };
  const Texts gosub = Play("G");
  ASSERT_EQ(gosub.size(), 5u);
  EXPECT_EQ(gosub[1], "command $call");
  EXPECT_EQ(gosub[2], "chapter R");
  EXPECT_NE(gosub[3].find("|routine|"), std::string::npos);
  EXPECT_NE(gosub[4].find("|after|"), std::string::npos);
}

// An application that counts its frames and asks to quit at one of them.
class CountingApp : public GLibAppBase {
 public:
  // Counts every frame before passing it on, and requests a quit when the count reaches quitAt.
  void WaitFrame() override {
    ++frames;
    if (frames == quitAt) RequestQuit(0);
    GLibAppBase::WaitFrame();
  }
  int32_t frames = 0;
  int32_t quitAt = 0;
};

TEST_F(PlayTest, RowsThatNeverWaitStillLetFramesPass) {
  ASSERT_EQ(AppendScript(m_player.Get(), "s",
                         {"%line%,%seq%,%text%", "1,@A,", "2,$go B,", "3,@B,", "4,\"$cmp 1,==,1\",", "5,$go A,"}),
            S_OK);
  // The script jumps between A and B for ever using commands only, so no row waits for a frame.
  ref_ptr<CountingApp> app(new CountingApp());
  app->quitAt = 8;
  GLibRegisterApp(app.Get());
  // Unregisters the app even when an assertion leaves the test early.
  struct Unregister {
    ~Unregister() { GLibRegisterApp(nullptr); }
  } unregister;
  ASSERT_EQ(m_player->ResetGame("A"), S_OK);
  EXPECT_THROW(m_player->Run(director.Get()), GLibAppQuitException);
  // Run takes one frame before the loop and one after Begin; the loop lets
  // one pass per kRowsPerFrame rows, and the one after the request quits.
  EXPECT_EQ(app->frames, 8);
  EXPECT_EQ(director->ends, 1);
  EXPECT_EQ(m_player->GetRunDepth(), 0);
  GLibFlushFileWrites();  // the global data is written off the frame
  EXPECT_TRUE(std::filesystem::exists(m_dir + "/gsave.dat"));
}

// R calls itself with gosub each time it runs; the 1000-call limit cuts this off, and play still
// reaches "after".
TEST_F(PlayTest, EndlessCallsAreCutOff) {
  // A routine that calls itself, and a macro that starts itself from its page.
  ASSERT_EQ(AppendScript(m_player.Get(), "s",
                         {"%line%,%seq%,%text%", "1,@A,", "2,\"$gosub R,A2\",", "3,*A2,", "4,,after", "10,&R,",
                          "11,\"$gosub R,R2\",", "12,*R2,", "13,$return,", "20,&M,", "21,,m"}),
            S_OK);
  ref_ptr<IGStream> log = StreamOf("");
  m_player->SetLogStream(log.Get(), false);
  const Texts calls = Play("A");
  ASSERT_FALSE(calls.empty());
  EXPECT_NE(calls.back().find("|after|"), std::string::npos);
  EXPECT_NE(Utf8(StreamText(log.Get())).find("gosub R: more than 1000 calls deep"), std::string::npos);

  int32_t deepest = 0;
  // Each page of M starts M again as a macro; the nesting stops at kMaxRunDepth and unwinds fully.
  director->onPage = [&](GLibScenario* p) {
    deepest = std::max(deepest, p->GetRunDepth());
    p->CallMacro(nullptr, "M");
  };
  Play("M");
  EXPECT_EQ(deepest, GLibScenario::kMaxRunDepth);
  EXPECT_EQ(m_player->GetRunDepth(), 0);
  EXPECT_NE(Utf8(StreamText(log.Get())).find("macro M: more than 32 nested runs"), std::string::npos);
}

TEST_F(PlayTest, ScriptPlaysToItsGoldenTrace) {
  // The define table is written before Initialize runs again, so "<!hero>" in name and text cells
  // is replaced.
  WriteTable("_define", {"%name%,%replace%", "hero,花子"});
  ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
  // Mixes "↓" continuation rows, "#" comment rows, chapter (@), sub (*) and routine (&) labels,
  // commands, and an empty line cell that ends the chapter.
  const Rows script = {
      "%line%,%seq%,%bg%,%cg%,%st0_name%,%st0_face%,%st0_pos%,%ov%,%music%,%effect%,%name%,%text%,%pageflag%",
      "1,@start,,,,,,,,,,,",
      "↓,#opening comment,,,,,,,,,,,",
      "2,,\"12,100,50\",,\"hana,uniform\",1,\"100,200\",,\"7,-3,1500\",<fade time=500>,<!hero>,おはよう,join",
      "↓,,,,hana,↓,\"100,200\",,,,<!hero>,続き,",
      "3,,,\"5,10,20,1.5\",hana,\"2,1\",,,,<shake x=3><flash color='#fff'>,<!hero>,晴れ,",
      "4,$shake 3,,,,,,,,,,,",
      "5,*middle,,,,,,,,,,,",
      "6,,\"3,,,1.5\",,mio,↓,\"50,60,128\",ov1,\",-2\",,ミオ,こんにちは,",
      "7,\"$call routine,after\",,,,,,,,,,,",
      "8,*after,,,,,,,,,,,",
      "9,,,,\"hana,casual\",3,,,,,<!hero>,戻った,",
      "↓,,,,hana,↓,,,,,<!hero>,まだ戻った,",
      "10,@second,,,,,,,,,,,",
      "11,,20,,hana,4,,,8,,<!hero>,二番目,",
      "↓,#memo,,,,,,,,,,,",
      "12,,,,,,,,,,,最後,",
      "13,$note last,,,,,,,,,,,",
      ",,,,,,,,,,,,",
      "20,&routine,,,,,,,,,,,",
      "21,,,,,,,,,<loop id=1>,,ルーチン,",
      "22,*inner,,,,,,,,,,,",
      "23,,,,,,,,,,,内側,",
      "↓,,,,,,,,,,,内側の続き,",
      "24,&other,,,,,,,,,,,",
      "25,,,,,,,,,,,届かない,",
      "26,*deep,,,,,,,,,,,",
      "27,,,,,,,,,,,深い,",
      "28,,,,,,,,,,,終わり,",
      "29,,,,,,,,,,,,",
  };
  ASSERT_EQ(AppendScript(m_player.Get(), "golden", script), S_OK);
  EXPECT_TRUE(TakeBoxes().empty());
  // "$call routine,after" becomes a gosub that returns to the "after" label.
  director->onCommand = [](GLibScenario* p, const std::string& command, std::vector<std::string> params) {
    if (command == "$call" && params.size() == 2) p->Gosub(params[0].c_str(), params[1].c_str());
    return GLIB_SC_SEQ_CONTINUE;
  };
  std::string trace;
  for (const std::string& line : Play("start")) trace += line + "\n";
  const std::string path = std::string(SCENARIO_TEST_DATA) + "/golden_trace.txt";
  // With no golden file the trace is written and the test fails once, so a later run compares
  // against the recorded trace.
  if (!OnDisk(path)) {
    WriteFile(path, trace);
    ADD_FAILURE() << "golden file written: " << path;
  }
  EXPECT_EQ(trace, ReadFile(path));
  // Ten backlog entries; the oldest holds the first page with its continuation row's text joined
  // on.
  EXPECT_EQ(m_player->GetHistoryCount(), 10);
  EXPECT_STREQ(Utf8(m_player->GetHistoryPage(9)->GetString("text/text")->GetString()).c_str(), "おはよう続き");
}

}  // namespace
}  // namespace scenario_test
