/*
 * Tests of the scenario player's core life cycle, run on the ScenarioTest fixture. They cover
 * Initialize and Terminate with and without tables, cloning a started player with InitializeLike,
 * default settings, variables and define replacement, the global save with its kept generation and
 * set-aside files, logging and debug output. Each test drives m_player (Initialize, then ResetGame
 * or Run) and checks the CDB trees, the files on disk and the message boxes collected by
 * TakeBoxes. The system tree m_system is shared with every player made from it, so a value written
 * there reaches later players. Terminate hands the global save to a writer thread, so
 * platform::FlushFileWrites must run before the file is checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_log.h"
#include "engine/scenario/tests/scenario_test_env.h"
#include "engine/sprite/glib_root_job.h"
#include "platform/file.h"

namespace scenario_test {
namespace {

// Fixture that gives each test its own global save file inside the test directory.
class PlayerCoreTest : public ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    // The name is stored in the shared system tree before any Initialize, so later saves and loads
    // in the test use this file.
    m_gsave = m_dir + "/gsave.dat";
    m_system->GetString("global_savedata/filename")->SetString(m_gsave.c_str());
  }
  std::string m_gsave;
};

// Walks node and all its descendants recursively and returns the number of data items. String data
// also add one to *texts and long data one to *integers; other types count only toward the total.
// The caller zeroes both counters. Each Begin call is paired with its End call.
int32_t CountData(IGCDBNode* node, int32_t* texts, int32_t* integers) {
  int32_t n = 0;
  GLibCDBIter* d = node->BeginData();
  while (IGCDBData* datum = node->NextData(d)) {
    ++n;
    if (datum->GetType() == GLIB_CDB_STRING) ++*texts;
    if (datum->GetType() == GLIB_CDB_LONG) ++*integers;
  }
  node->EndData(d);
  GLibCDBIter* c = node->BeginChild();
  while (IGCDBNode* child = node->NextChild(c)) n += CountData(child, texts, integers);
  node->EndChild(c);
  return n;
}

TEST_F(PlayerCoreTest, LifecycleWithoutTables) {
  EXPECT_EQ(m_player->Terminate(), S_OK);  // not initialised: nothing written
  EXPECT_FALSE(OnDisk(m_gsave));

  m_system->GetLong("folder/number")->SetValue(3);  // not a folder text: ignored
  ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
  EXPECT_TRUE(m_player->IsInitialized());
  // Initialize switches on the skip-to-menu and auto-play enable flags in the system tree.
  EXPECT_EQ(m_system->GetLong("avg/skip_to_menu/enable")->GetValue(), 1);
  EXPECT_EQ(m_system->GetLong("avg/auto_play/enable")->GetValue(), 1);
  EXPECT_STREQ(m_player->GetGlobalCDB()->GetString("app/name")->GetString(), "petallamp-test");
  // The page tree is built with the bg plane's zoom pair already filled in.
  EXPECT_EQ(m_player->GetPageCDB()->GetLongArray("plane/bg/plane_info/zoom")->GetValue(1), 4096);

  // With no scripts, ResetGame(nullptr) still succeeds and leaves the player stopped, with
  // %memory% defined as 0.
  EXPECT_EQ(m_player->ResetGame(nullptr), S_OK);
  EXPECT_TRUE(m_player->IsStopped());
  EXPECT_EQ(m_player->GetVariable("%memory%"), 0);
  EXPECT_EQ(m_player->RegisterRequest("never", nullptr), S_OK);

  ref_ptr<IGStream> out = StreamOf("x");
  // Nothing is parked yet, so GetReturnStream fails and leaves out pointing at its old stream.
  EXPECT_EQ(m_player->GetReturnStream(out), E_FAIL);
  EXPECT_EQ(StreamText(out.Get()), "x");  // untouched
  ref_ptr<IGStream> parked = StreamOf("y");
  m_player->SetReturnStream(parked.Get());
  // Once a stream is parked, GetReturnStream replaces out with that same object.
  ASSERT_EQ(m_player->GetReturnStream(out), S_OK);
  EXPECT_EQ(out.Get(), parked.Get());

  EXPECT_EQ(m_player->Terminate(), S_OK);
  platform::FlushFileWrites();  // written by the writer thread
  EXPECT_TRUE(OnDisk(m_gsave));
  // After Terminate the global tree is released and reads as null.
  EXPECT_EQ(m_player->GetGlobalCDB(), nullptr);
  // No message box was raised during the whole run.
  EXPECT_TRUE(TakeBoxes().empty());
}

// The observer attaches to the registered root job, and each change shows only after the next
// RunFrame.
TEST_F(PlayerCoreTest, SecondInitializeDetachesTheFirstObserver) {
  ref_ptr<GLibRootJob> root(new GLibRootJob());
  GLibGetInterfaceMng()->SetObject(OBJID_GLibRootJob, static_cast<GLibJob*>(root.Get()));
  ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
  root->RunFrame();
  // Holding a reference keeps the first observer alive after the second Initialize, so it can
  // still be queried.
  ref_ptr<GLibJob> first(m_player->GetObserveJob());
  EXPECT_TRUE(first->HasParent());
  ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
  root->RunFrame();
  EXPECT_FALSE(first->HasParent());
  EXPECT_TRUE(m_player->GetObserveJob()->HasParent());
  m_player->Terminate();
  root->RunFrame();
  EXPECT_FALSE(m_player->GetObserveJob()->HasParent());
  // Unregisters the root so later tests do not reach a released job.
  GLibGetInterfaceMng()->SetObject(OBJID_GLibRootJob, nullptr);
}

TEST_F(PlayerCoreTest, StartedLikeAnotherHoldsItsOwnCopies) {
  WriteTable("_variable", {"%name%,%type%,%default%", "loc,l,1", "glo,g,2"});
  WriteTable("_define", {"%name%,%replace%", "place,town"});
  ref_ptr<GLibScenario> other = NewPlayer();
  EXPECT_EQ(other->InitializeLike(*m_player), E_FAIL);  // the first is not started
  // An empty save name keeps this test from reading or writing any global save.
  m_system->GetString("global_savedata/filename")->SetString("");
  ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
  // A player cannot be initialised from itself.
  EXPECT_EQ(m_player->InitializeLike(*m_player), E_FAIL);
  ASSERT_EQ(AppendScript(m_player.Get(), "main", {"%line%,%seq%,%text%", "1,@start,", "2,,one", "3,*sub,"}), S_OK);
  ASSERT_EQ(m_player->ResetGame(nullptr), S_OK);

  // Now that m_player has been reset, the clone succeeds.
  ASSERT_EQ(other->InitializeLike(*m_player), S_OK);
  EXPECT_TRUE(other->IsInitialized());
  // Each tree in the clone is a distinct object with the same dump text, so the clone holds
  // copies, not shared trees.
  for (auto tree : {&GLibScenario::GetSystemCDB, &GLibScenario::GetTableCDB, &GLibScenario::GetGlobalCDB,
                    &GLibScenario::GetLocalDefaultCDB, &GLibScenario::GetLocalCDB}) {
    IGCDBNode* mine = ((*m_player).*tree)();
    IGCDBNode* its = ((*other).*tree)();
    ASSERT_NE(its, nullptr);
    EXPECT_NE(its, mine);
    EXPECT_EQ(DumpText(its), DumpText(mine));
  }
  EXPECT_EQ(DumpText(other->GetConfigDefaultCDB()), DumpText(m_player->GetConfigDefaultCDB()));
  EXPECT_EQ(other->GetLabels().size(), m_player->GetLabels().size());
  EXPECT_EQ(other->GetVariable("loc"), 1);
  EXPECT_EQ(other->GetVariable("glo"), 2);

  // Each changes without the other.
  other->SetVariable("loc", 10);
  other->SetVariable("glo", 20);
  other->GetTableCDB()->GetString("define/place")->SetString("city");
  other->GetSystemCDB()->GetLong("avg/extra")->SetValue(1);
  other->GetConfigCDB()->GetLong("sound/bgm")->SetValue(-9);
  // Writes made to either player after this point must not show in the other.
  m_player->SetVariable("glo", 30);
  EXPECT_EQ(m_player->GetVariable("loc"), 1);
  EXPECT_EQ(m_player->GetVariable("glo"), 30);
  EXPECT_EQ(other->GetVariable("glo"), 20);
  std::string out;
  EXPECT_EQ(m_player->ReplaceDefines(out, "<!place>"), "town");
  EXPECT_EQ(other->ReplaceDefines(out, "<!place>"), "city");
  // The clone's system tree is a copy, so avg/extra never appears in m_system.
  EXPECT_EQ(m_system->GetData("avg/extra"), nullptr);
  EXPECT_EQ(m_player->GetConfigCDB()->GetLong("sound/bgm")->GetValue(), -4);

  // The files and labels too: a script taken from one stays in the other,
  // and each plays its own.
  ASSERT_EQ(other->RemoveFile("main"), S_OK);
  // Removing the clone's only script also empties the clone's label list. The original keeps its
  // file.
  EXPECT_TRUE(other->GetLabels().empty());
  EXPECT_EQ(m_player->GetFiles().size(), 1u);
  // The original still finds @start on row 1. The clone no longer has the label, so its reset
  // fails.
  ASSERT_EQ(m_player->ResetGame("start"), S_OK);
  EXPECT_EQ(m_player->GetCurrentFrame()->row, 1);
  EXPECT_EQ(other->ResetGame("start"), E_FAIL);
  other->Terminate();
  // Terminating the clone leaves the original initialised.
  EXPECT_TRUE(m_player->IsInitialized());
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(PlayerCoreTest, DefaultSettings) {
  ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
  IGCDBNode* defaults = m_player->GetConfigDefaultCDB();
  int32_t texts = 0;
  int32_t integers = 0;
  // The default config tree holds 21 data: 14 texts and 7 longs. Adding or removing a default
  // setting changes these counts.
  EXPECT_EQ(CountData(defaults, &texts, &integers), 21);
  EXPECT_EQ(texts, 14);
  EXPECT_EQ(integers, 7);
  IGCDBNode* config = m_player->GetConfigCDB();
  EXPECT_EQ(config->GetLong("sound/bgm")->GetValue(), -4);
  EXPECT_EQ(config->GetLong("view/textwindow_alpha")->GetValue(), 200);
  // The default font name is compared as raw CP932 bytes.
  EXPECT_STREQ(config->GetString("view/textfont")->GetString(), "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e");

  config->GetString("control/mouse_hide")->SetString("disable");
  config->GetLong("user/extra")->SetValue(1);
  m_player->InitConfigDefaults();  // rebuilds the defaults only
  // The user's edit survives the rebuild.
  EXPECT_STREQ(config->GetString("control/mouse_hide")->GetString(), "disable");
  // ResetConfig replaces the config with the defaults. The added user node goes away and
  // mouse_hide returns to its default.
  ASSERT_EQ(m_player->ResetConfig(), S_OK);
  // Same content; only the root names differ.
  const std::string mine = DumpText(config);
  const std::string fresh = DumpText(m_player->GetConfigDefaultCDB());
  // Each dump starts with a line holding the root name. Comparing from the first newline onward
  // compares content only.
  EXPECT_EQ(mine.substr(mine.find('\n')), fresh.substr(fresh.find('\n')));
  EXPECT_EQ(config->GetNode("user"), nullptr);
  EXPECT_STREQ(config->GetString("control/mouse_hide")->GetString(), "5sec");
}

TEST_F(PlayerCoreTest, VariablesAndDefines) {
  // "both" is declared as a local with value 1 and as a global with value 2. "str" is a global
  // with value 8.
  WriteTable("_variable", {"%name%,%type%,%default%", "both,l,1", "both,g,2", "$dollar_local,l,4", "fresh,l,3",
                           "str,g,8"});
  WriteTable("_define", {"%name%,%replace%", "arg1,table_arg", "place,町"});
  ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
  ASSERT_EQ(m_player->ResetGame(nullptr), S_OK);
  // A text datum that shares a declared variable's name; the lookup below skips it and still reads
  // the global 8.
  m_player->GetLocalCDB()->GetString("flags/str")->SetString("not a variable");
  ref_ptr<IGStream> log = StreamOf("");
  // With this stream and true, each log line also raises a box.
  m_player->SetLogStream(log.Get(), true);

  struct Case {
    const char* name;
    bool defined;
    int32_t value;
  };
  const Case cases[] = {
      {"both", true, 1},           // local before global
      {"$both", false, 0},         // another name
      {"$dollar_local", true, 4},  // global first, then local
      {"str", true, 8},            // a text datum is no variable
      {"%memory%", true, 0},
      {"%cmp_flag%", true, 0},
      {"%jump%", true, 0},
  };
  // Of these names only $both is undefined. Reading it returns 0 and logs once.
  for (const Case& c : cases) {
    EXPECT_EQ(m_player->IsVariableDefined(c.name), c.defined) << c.name;
    EXPECT_EQ(m_player->GetVariable(c.name), c.value) << c.name;
  }
  // The log line ends in CRLF. The box carries the same text without the line end.
  EXPECT_EQ(Utf8(StreamText(log.Get())), "定義されていない変数が参照されました($both)\r\n");
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"定義されていない変数が参照されました($both)"});

  // Writing an undefined name: a box, a failure, nothing made.
  EXPECT_EQ(m_player->SetVariable("ghost", 1), E_FAIL);
  EXPECT_FALSE(m_player->IsVariableDefined("ghost"));
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"定義されていない変数が参照されました(ghost)"});

  // A declaration without overwrite fixes only the next game's value.
  ASSERT_EQ(m_player->SetVariable("fresh", 2), S_OK);
  EXPECT_TRUE(m_player->DefineVariable("fresh", true, 7, false));
  EXPECT_EQ(m_player->GetVariable("fresh"), 2);
  // ResetGame reloads each local from its declared default, which is now the 7 from the
  // redeclaration.
  m_player->ResetGame(nullptr);
  EXPECT_EQ(m_player->GetVariable("fresh"), 7);

  // EvaluateValue reads leading digits ("12abc" gives 12) or a variable's value.
  EXPECT_EQ(m_player->EvaluateValue("12abc"), 12);
  EXPECT_EQ(m_player->EvaluateValue("fresh"), 7);
  // A variable named "10" wins over the literal in EvaluateValue, while EvaluateOperand reads
  // numbers first ("10" gives 10, "-5x" gives -5) and falls back to variables.
  m_player->DefineVariable("10", true, 99, true);
  EXPECT_EQ(m_player->EvaluateValue("10"), 99);
  EXPECT_EQ(m_player->EvaluateOperand("10"), 10);
  EXPECT_EQ(m_player->EvaluateOperand("-5x"), -5);
  EXPECT_EQ(m_player->EvaluateOperand("fresh"), 7);

  m_player->SetLogStream(nullptr, false);
  std::string out;
  // The spaces around the whole text and inside <! > around the name are dropped. The name is
  // replaced from the table's define.
  EXPECT_EQ(m_player->ReplaceDefines(out, Sjis("  a<! arg1 >b  ")), "atable_argb");
  // A local define of the same name takes precedence over the table.
  m_player->GetLocalCDB()->GetString("define/arg1")->SetString("local");
  EXPECT_EQ(m_player->ReplaceDefines(out, "a<! arg1 >b"), "alocalb");
  // An unknown name becomes an error marker while known names in the same text are still replaced.
  EXPECT_EQ(Utf8(m_player->ReplaceDefines(out, Sjis("あ<!place>い<!nothing>"))), "あ町い[置き換えエラー]");
  EXPECT_EQ(Utf8(m_player->ReplaceDefines(out, Sjis("ソ<!place"))), "ソ<!place");  // unclosed: unchanged
  // A lone opener with no name and no closer is returned as is.
  EXPECT_EQ(m_player->ReplaceDefines(out, "<!"), "<!");
}

// A global and a free function serve as the log-path hook because it is handed a plain function,
// which cannot capture the directory.
std::string g_logDir;
std::string LogPath(const char* name) { return g_logDir + "/" + name; }

TEST_F(PlayerCoreTest, GlobalDataSurvivesARestart) {
  WriteTable("_variable", {"%name%,%type%,%default%", "keep,g,0"});
  ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
  m_player->SetVariable("keep", 5);
  m_player->GetConfigCDB()->GetLong("sound/bgm")->SetValue(-10);
  m_player->GetGlobalCDB()->GetLong("labels/A")->SetValue(30);
  m_player->Terminate();
  const std::string saved = ReadFile(m_gsave);

  // Writes the save name back each time, since expectDefaults and the loop below clear it on the
  // shared system tree.
  auto restart = [&]() {
    // The system tree is shared: a player before may have cleared the name.
    m_system->GetString("global_savedata/filename")->SetString(m_gsave.c_str());
    ref_ptr<GLibScenario> p = NewPlayer();
    EXPECT_EQ(p->Initialize(m_system.Get(), false), S_OK);
    return p;
  };
  {
    ref_ptr<GLibScenario> p = restart();
    EXPECT_EQ(p->GetVariable("keep"), 5);  // the saved value wins over the table default
    EXPECT_EQ(p->GetConfigCDB()->GetLong("sound/bgm")->GetValue(), -10);
    EXPECT_EQ(p->GetGlobalCDB()->GetLong("labels/A")->GetValue(), 30);
  }
  // Restarts a player and checks that the defaults are in place, then clears the save name so that
  // player's Terminate leaves the files on disk as they are.
  auto expectDefaults = [&](const char* why) {
    ref_ptr<GLibScenario> p = restart();
    EXPECT_EQ(p->GetVariable("keep"), 0) << why;
    EXPECT_EQ(p->GetConfigCDB()->GetLong("sound/bgm")->GetValue(), -4) << why;
    p->GetSystemCDB()->GetString("global_savedata/filename")->SetString("");  // keep the files as they are
  };
  // The files beside the global save, but for the save and its kept generation.
  auto asides = [&]() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m_dir)) {
      const std::string name = e.path().filename().string();
      // rfind with start 0 is a prefix test, so only names beginning with "gsave.dat." are
      // counted.
      if (name.rfind("gsave.dat.", 0) == 0 && name != "gsave.dat.bak") names.push_back(name);
    }
    return names;
  };

  // A file that does not load is moved aside whole under a name that says
  // why, the log names it, and the generation kept beside it is loaded.
  platform::FlushFileWrites();
  // The first restart's save kept the previous file as .bak, and that copy is the good generation
  // used below.
  const std::string kept = ReadFile(m_gsave + ".bak");
  ASSERT_FALSE(kept.empty());  // the restart's own write kept the file it replaced
  g_logDir = m_dir;
  GLibSetLogPathProc(&LogPath);
  // Closing the log makes the next write open it at the new path.
  GLibSystemLog.Close();
  // Two damaged forms: the first half of the good bytes, and a run of the same length filled with
  // one byte.
  for (const auto& [why, bad] : {std::pair<std::string, std::string>{"cut in half", saved.substr(0, saved.size() / 2)},
                                 {"garbage", std::string(saved.size(), '\x5a')}}) {
    WriteFile(m_gsave, bad);
    {
      ref_ptr<GLibScenario> p = restart();
      EXPECT_EQ(p->GetVariable("keep"), 5) << why;
      // Clearing the name stops this player's Terminate from writing a new gsave.dat, so its
      // absence below shows the move.
      p->GetSystemCDB()->GetString("global_savedata/filename")->SetString("");
    }
    EXPECT_FALSE(OnDisk(m_gsave)) << why;
    const std::vector<std::string> moved = asides();
    ASSERT_EQ(moved.size(), 1u) << why;
    EXPECT_EQ(moved[0].rfind("gsave.dat.damaged-", 0), 0u) << moved[0];
    EXPECT_EQ(ReadFile(m_dir + "/" + moved[0]), bad) << why;
    // Closing the log writes its contents out before the file is read.
    GLibSystemLog.Close();
    const std::string log = ReadFile(m_dir + "/system.log");
    EXPECT_NE(log.find(moved[0]), std::string::npos) << log;
    EXPECT_NE(log.find("gsave.dat.bak was loaded"), std::string::npos) << log;
    // Removes the moved file so the next pass again finds exactly one.
    std::filesystem::remove(m_dir + "/" + moved[0]);
  }
  GLibSetLogPathProc(nullptr);
  // Loading from the kept generation did not alter it.
  EXPECT_EQ(ReadFile(m_gsave + ".bak"), kept);

  // Without a good generation the defaults stay; a file of another title is
  // kept aside as well.
  std::filesystem::remove(m_gsave + ".bak");
  WriteFile(m_gsave, saved.substr(0, saved.size() / 2));
  // With no .bak, a damaged file leaves the defaults, and the file is still moved aside.
  expectDefaults("cut in half, nothing kept");
  WriteFile(m_gsave, saved);
  // A different application name makes the good save count as another title's file.
  m_system->GetString("app/name")->SetString("another title");
  expectDefaults("another application");
  std::vector<std::string> moved = asides();
  // Sorting puts the damaged- name before the foreign- name.
  std::sort(moved.begin(), moved.end());
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0].rfind("gsave.dat.damaged-", 0), 0u) << moved[0];
  EXPECT_EQ(moved[1].rfind("gsave.dat.foreign-", 0), 0u) << moved[1];
  m_system->GetString("app/name")->SetString("petallamp-test");
  WriteFile(m_gsave, saved);
  // With global_savedata/init set to 1 the load is skipped, so even a good file leaves the
  // defaults.
  m_system->GetLong("global_savedata/init")->SetValue(1);
  expectDefaults("load switched off");
}

TEST_F(PlayerCoreTest, GlobalSaveEdges) {
  ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
  g_logDir = m_dir;
  GLibSetLogPathProc(&LogPath);
  GLibSystemLog.Close();
  // A path under a missing directory makes the save fail, and the path is written to the system
  // log.
  m_system->GetString("global_savedata/filename")->SetString((m_dir + "/no/such/dir/gsave.dat").c_str());
  EXPECT_EQ(m_player->SaveGlobalData(), E_FAIL);
  GLibSystemLog.Close();
  GLibSetLogPathProc(nullptr);
  EXPECT_NE(ReadFile(m_dir + "/system.log").find("no/such/dir/gsave.dat"), std::string::npos);
  m_system->GetString("global_savedata/filename")->SetString("");
  // With an empty save name, saving succeeds without writing, while loading fails.
  EXPECT_EQ(m_player->SaveGlobalData(), S_OK);
  EXPECT_EQ(m_player->LoadGlobalData(), E_FAIL);

  // Save, change, load: the saved state returns and later keys are gone.
  m_system->GetString("global_savedata/filename")->SetString(m_gsave.c_str());
  m_player->DefineVariable("g", false, 1, true);
  ASSERT_EQ(m_player->SaveGlobalData(), S_OK);
  m_player->SetVariable("g", 2);
  m_player->DefineVariable("later", false, 1, true);
  // Loading replaces the whole global state: g returns to 1, and "later", declared after the save,
  // is no longer defined.
  ASSERT_EQ(m_player->LoadGlobalData(), S_OK);
  EXPECT_EQ(m_player->GetVariable("g"), 1);
  EXPECT_FALSE(m_player->IsVariableDefined("later"));
}

TEST_F(PlayerCoreTest, WriteLogWithoutAFrame) {
  ref_ptr<IGStream> log = StreamOf("");
  m_player->SetLogStream(log.Get(), true);
  // The text is logged exactly as given: "%d" is not treated as a format, and CRLF is appended.
  m_player->WriteLog("rate 100%d done");
  EXPECT_EQ(StreamText(log.Get()), "rate 100%d done\r\n");
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"rate 100%d done"});
  m_player->SetLogStream(nullptr, false);
  // After the stream is detached, logging raises no box.
  m_player->WriteLog("silent");
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(PlayerCoreTest, DebugInfoSectionsInOrder) {
  ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
  ASSERT_EQ(m_player->ResetGame(nullptr), S_OK);
  ref_ptr<IGStream> out = StreamOf("");
  // With mask 0xF7 the seven headers below must appear in this order.
  ASSERT_EQ(m_player->WriteDebugInfo(out.Get(), 0xF7), S_OK);
  const std::string text = Utf8(StreamText(out.Get()));
  size_t at = 0;
  for (const char* head : {"\n[シーケンス情報]\n", "\n[現在のページ情報]\n", "\n[一つ前のページ情報]\n",
                           "\n[ローカルCDB]\n", "\n[グローバルCDB]\n", "\n[テーブルCDB]\n", "\n[システムCDB]\n"}) {
    const size_t found = text.find(head, at);
    ASSERT_NE(found, std::string::npos) << head;
    // Moving one past the match makes the next search start after the previous header.
    at = found + 1;
  }
  // The history summary header is absent for this mask.
  EXPECT_EQ(text.find("[ヒストリー要約]"), std::string::npos);
  // An unwritable target still returns S_OK.
  EXPECT_EQ(m_player->WriteDebugInfoFile((m_dir + "/no/dir/x.txt").c_str(), 0xFF), S_OK);
  // With mask 0x80 the written file holds the application name.
  ASSERT_EQ(m_player->WriteDebugInfoFile((m_dir + "/info.txt").c_str(), 0x80), S_OK);
  EXPECT_NE(ReadFile(m_dir + "/info.txt").find("petallamp-test"), std::string::npos);
}

}  // namespace
}  // namespace scenario_test
