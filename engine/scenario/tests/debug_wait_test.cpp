/*
 * Drives the player's debug wait mode with payloads injected into the debug link, one frame at a
 * time. FrameApp stands in for the application: each WaitFrame runs the root job and then the
 * test's step. SetUp registers FrameApp, the root job, the input and the window before it
 * initializes the player. Feed installs a step that sends each payload in turn and then reports
 * Escape released. Each test then calls DebugWaitMode and checks the pages the RecordingDirector
 * traced, the title and clothing captured per page, and the message boxes raised.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <stdlib.h>

#include "engine/core/glib_app.h"
#include "engine/core/glib_app_services.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_window.h"
#include "engine/scenario/tests/recording_director.h"
#include "engine/scenario/tests/scenario_test_env.h"
#include "engine/sprite/glib_root_job.h"
#include "platform/debug_link.h"
#include "platform/window.h"
#include "tests/support/stub_input.h"

namespace scenario_test {
namespace {

using Texts = std::vector<std::string>;

using KeyInput = test_support::StubInput;

// Each frame runs the job tree, then the test's step for that frame.
class FrameApp : public IGApp {
  GLIB_IUNKNOWN_IMPL
 public:
  int32_t Run() override { return 0; }
  bool IsRunning() override { return true; }
  bool IsActive() override { return true; }
  void WaitFrame() override {
    // Nothing resets the count between DebugWaitMode calls in one test, so it spans them all; past
    // 5000 the throw fails the test instead of letting a mode that never returns hang it.
    if (++frames > 5000) throw std::runtime_error("the wait mode did not end");
    if (root) root->RunFrame();
    // step stays empty until Feed sets it; the check keeps an empty std::function from throwing
    // bad_function_call.
    if (step) step(frames);
  }
  void RequestQuit(int32_t) override {}
  void SetUserFlag(uint8_t) override {}
  uint8_t GetUserFlag() override { return 0; }
  int32_t Init() override { return 0; }
  int32_t Term() override { return 0; }
  int32_t Main() override { return 0; }
  void SetCommandLine(const char*) override {}
  GLibRootJob* root = nullptr;
  std::function<void(int32_t)> step;
  int32_t frames = 0;
};

// The body must bring its own line ends, as in Payload("bogus\r\n"); only the markers get CR LF
// here.
std::string Payload(const std::string& body) {
  return "###AVG_DEBUG_EXCEL_DATA_BEGIN###\r\n" + body + "###AVG_DEBUG_EXCEL_DATA_END###\r\n";
}

class DebugWaitTest : public ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);  // the debug link's socket of this test alone
    // Keeps the player's global save file inside the test's own folder.
    m_system->GetString("global_savedata/filename")->SetString((m_dir + "/gsave.dat").c_str());
    WriteTable("_project", {"%filename%,%macro%", "main,FALSE"});
    WriteTable("_define", {"%name%,%replace%", "room,7"});
    // Row 2 takes its background from the define room (7) and music 12 at 80; rows 3 and 5 dress
    // hana in summer and then winter, which the exec_from tests use to pick the nearest clothing
    // above a row.
    WriteTable("main", {"%line%,%seq%,%text%,%bg%,%music%,%st0_name%", "1,@start,,,,", "2,,first,<!room>,\"12,80\"",
                        "3,,second,,,\"hana,summer\"", "4,*sub,,,,", "5,,third,,,\"hana,winter\"", "6,,fourth,,,"});
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    root = ref_ptr<GLibRootJob>(new GLibRootJob());
    input = ref_ptr<KeyInput>(new KeyInput());
    window = ref_ptr<IGWindow>(new GLibWindow());
    window->Create("Petallamp", GLIB_MAIN_WINDOW_STYLE, 0, 0, 800, 600, 0, 0, 0, "DebugWaitTestClass");
    mng->SetObject(OBJID_GLibRootJob, static_cast<GLibJob*>(root.Get()));
    mng->SetObject(OBJID_IGInput, input.Get());
    mng->SetObject(OBJID_IGWindow, window.Get());
    app = ref_ptr<FrameApp>(new FrameApp());
    app->root = root.Get();
    GLibRegisterApp(app.Get());
    ASSERT_EQ(m_player->Initialize(m_system.Get(), true), S_OK);
    director = ref_ptr<RecordingDirector>(new RecordingDirector());
    // Runs once per page, pushing one title and one clothing entry, so titles and clothes share
    // their indices with the pages.
    director->onPage = [this](GLibScenario* p) {
      titles.push_back(platform::GetWindowText(window->GetHandle()));
      clothes.push_back(GLibScFindString(p->GetPageCDB(), "cloth_info/hana"));
    };
  }
  void TearDown() override {
    for (const GUID* id : {&OBJID_GLibRootJob, &OBJID_IGInput, &OBJID_IGWindow}) {
      GLibGetInterfaceMng()->SetObject(*id, nullptr);
    }
    GLibRegisterApp(nullptr);
    m_player.Reset();
    window->Destroy();
    ScenarioTest::TearDown();
  }
  // Sends the payloads one after another, each once the wait screen is back,
  // then releases Escape.
  void Feed(std::vector<std::string> payloads) {
    // Held in shared_ptrs because the lambda is copied into std::function, and every call must see
    // the same remaining queue and last acting frame.
    auto queue = std::make_shared<std::vector<std::string>>(std::move(payloads));
    // -100 lets the very first frame act: 1 - (-100) = 101 clears the five-frame gap.
    auto last = std::make_shared<int32_t>(-100);
    app->step = [this, queue, last](int32_t frame) {
      // Keys are cleared each frame, so the Escape release lasts only until the next step.
      input->states.clear();
      // Acts at most once every five frames, which gives the mode time to return to waiting
      // between payloads.
      if (frame - *last < 5) return;
      *last = frame;
      if (!queue->empty()) {
        platform::InjectDebugPayload(queue->front());
        queue->erase(queue->begin());
      } else {
        input->states[0x1B] = 0x2;  // Escape released
      }
    };
  }
  Texts Trace() {
    Texts out;
    for (const std::string& t : director->trace) out.push_back(Utf8(t));
    return out;
  }

  ref_ptr<GLibRootJob> root;
  ref_ptr<KeyInput> input;
  ref_ptr<IGWindow> window;
  ref_ptr<FrameApp> app;
  ref_ptr<RecordingDirector> director;
  std::vector<std::string> titles;
  std::vector<std::string> clothes;
};

TEST_F(DebugWaitTest, RowsSentWithTheMessagePlayUnderTheTestTitle) {
  // Only the first payload plays, two text rows with its blank row skipped. The second lacks its
  // end marker and is ignored, and the boxes follow the order of the last three.
  Feed({Payload("exec_this\r\nbegin\r\n%line%,%seq%,%text%\r\n1,@t,\r\n2,,hello\r\n\r\n3,,again\nEND\r\n"),
        "###AVG_DEBUG_EXCEL_DATA_BEGIN###\r\nexec_this\r\nbegin\r\n1,,lost\r\nend\r\n",  // no end marker: ignored
        Payload("exec_this\r\n1,,x\r\nend\r\n"), Payload("exec_this\r\nbegin\r\n1,,x\r\n"), Payload("bogus\r\n")});
  ASSERT_EQ(m_player->DebugWaitMode(director.Get()), S_OK);
  const Texts trace = Trace();
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_NE(trace[1].find("|hello|"), std::string::npos);
  EXPECT_NE(trace[2].find("|again|"), std::string::npos);
  // Both pages showed the test title, and the window title is restored once the mode ends.
  EXPECT_EQ(titles, (std::vector<std::string>{"GLibScenarioTest", "GLibScenarioTest"}));
  EXPECT_EQ(platform::GetWindowText(window->GetHandle()), "Petallamp");
  EXPECT_EQ(TakeBoxes(), (Texts{"コマンドエラー(0)", "コマンドエラー(1)", "異常コマンド"}));
  // The played rows leave no file named tmp; main stays the only file.
  for (const auto& [no, file] : m_player->GetFiles()) EXPECT_NE(file.name, "tmp");
  EXPECT_EQ(m_player->GetFiles().size(), 1u);
  EXPECT_FALSE(platform::IsDebugLinkOpen());
}

TEST_F(DebugWaitTest, ExecFromRebuildsTheStageAboveTheRow) {
  // The extra field after the row and the out-of-range row 999 are both expected to raise no box.
  Feed({Payload("exec_from,main,7,ignored\r\n"), Payload("exec_from,main,999\r\n")});
  ASSERT_EQ(m_player->DebugWaitMode(director.Get()), S_OK);
  const Texts trace = Trace();
  ASSERT_GE(trace.size(), 2u);
  // The stage page: background from the define, music 12 at 80, the nearest clothing.
  EXPECT_NE(trace[0].find("bg=7@"), std::string::npos) << trace[0];
  EXPECT_NE(trace[0].find("music=12/80"), std::string::npos) << trace[0];
  // winter, not summer: row 5 lies nearer the target than row 3.
  EXPECT_EQ(clothes[0], "winter");
  EXPECT_NE(trace[1].find("|fourth|"), std::string::npos) << trace[1];
  // Row 999 is clamped to the last row.
  EXPECT_NE(trace.back().find("|fourth|"), std::string::npos) << trace.back();
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(DebugWaitTest, ExecFromRowsAtTheThirtyTwoBitEndsAreHeldInsideTheFile) {
  // At the two int32 extremes, the smallest value starts play at the first row and the largest at
  // the last, with no box.
  Feed({Payload("exec_from,main,-2147483648\r\n"), Payload("exec_from,main,2147483647\r\n")});
  ASSERT_EQ(m_player->DebugWaitMode(director.Get()), S_OK);
  const Texts trace = Trace();
  ASSERT_GE(trace.size(), 4u);
  EXPECT_EQ(trace[1], "chapter start");  // from the first row
  EXPECT_NE(trace[2].find("|first|"), std::string::npos) << trace[2];
  EXPECT_NE(trace.back().find("|fourth|"), std::string::npos) << trace.back();  // from the last
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(DebugWaitTest, MalformedDataOrAnUnknownFileEndTheMode) {
  // Nothing separates the begin marker from the command, so the data is malformed: one box, and
  // the title put back.
  Feed({"###AVG_DEBUG_EXCEL_DATA_BEGIN###exec_this\r\n###AVG_DEBUG_EXCEL_DATA_END###"});
  ASSERT_EQ(m_player->DebugWaitMode(director.Get()), S_OK);
  EXPECT_EQ(TakeBoxes(), Texts{"異常データ"});
  EXPECT_EQ(platform::GetWindowText(window->GetHandle()), "Petallamp");

  // Second run on the same fixture. Feed replaces the step with a fresh queue while the frame
  // count keeps running, and an unknown file ends the mode with no box and no page.
  Feed({Payload("exec_from,nofile,3\r\n")});
  ASSERT_EQ(m_player->DebugWaitMode(director.Get()), S_OK);
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_TRUE(director->trace.empty());
}

}  // namespace
}  // namespace scenario_test
