/*
 * Tests of the player's observer job and of its request queue. ObserverTest registers stub input,
 * mouse and display objects, real music and SE managers and a root job in the interface manager,
 * then initialises the player and runs one frame so the observer attaches. Each Frame call sets
 * the key states, runs one frame and returns the skip mode the observer derived. The tests check
 * skip levels, volumes, cursor glides and the hide delay, key bindings, and how the settings
 * dialog affects the display and the app's frame delays. RequestTest registers one callback under
 * a, b and c and checks posting, blocking, disabling and chaining of requests at several run
 * depths.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_app_services.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_mouse.h"
#include "engine/scenario/tests/recording_director.h"
#include "engine/scenario/tests/scenario_test_env.h"
#include "engine/sound/glib_music_mng.h"
#include "engine/sound/glib_se_mng.h"
#include "engine/sprite/glib_root_job.h"
#include "engine/sprite/glib_ui_sprite.h"
#include "tests/support/stub_input.h"

namespace scenario_test {
namespace {

using Texts = std::vector<std::string>;

// Keys set by the test; bindings kept per logical key.
class TestInput : public test_support::StubInput {
 public:
  int32_t RemoveKey(int32_t code) override {
    // Drops every binding of the logical key, so rebinding starts from an empty list.
    bindings.erase(code);
    return 0;
  }
  int32_t SetKeyRepeat(int32_t code, int32_t on) override {
    repeat[code] = on;
    return 0;
  }
  int32_t AddKeyBinding(int32_t code, int32_t vk) override {
    // Bindings are kept in the order they are added.
    bindings[code].push_back(vk);
    return 0;
  }

  std::map<int32_t, std::vector<int32_t>> bindings;
  std::map<int32_t, int32_t> repeat;
};

class TestMouse : public IGMouse {
  GLIB_IUNKNOWN_IMPL
 public:
  int32_t Attach(IGWindow*) override { return 0; }
  bool SetCursorBitmap(HBITMAP) override { return true; }
  void SetUserFlag(bool) override {}
  bool GetAuxFlag() override { return false; }
  bool GetUserFlag() override { return true; }
  // Each move is recorded as x, y and 1 or 0 for smooth.
  void SetPos(int32_t x, int32_t y, bool smooth) override { moves.push_back({x, y, smooth ? 1 : 0}); }
  void LockButtons() override {}
  uint32_t GetButtonState(uint32_t) override { return 0; }
  int32_t GetWheel() override { return 0; }
  const POINT* GetPos() override { return &pos; }
  bool HasMoved() override { return false; }
  void ForceMoved() override {}
  void SetCursorHideDelay(int32_t ms) override { hideDelay = ms; }
  void WakeCursor() override {}
  void Update(bool) override {}
  void ClearScreenMapping() override {}
  void SetScreenMapping(const RECT*, const RECT*) override {}

  std::vector<std::vector<int32_t>> moves;
  // -1 means the delay was never set.
  int32_t hideDelay = -1;
  POINT pos{0, 0};
};

class TestDisplay : public IGDisplay {
  GLIB_IUNKNOWN_IMPL
 public:
  HRESULT Init(IGWindow*, int32_t, int32_t, int32_t, bool, int32_t, int32_t, int32_t, int32_t) override { return 0; }
  HRESULT Update(bool) override { return 0; }
  GLibRootJob* GetRootJob() override { return nullptr; }
  // The size is fixed at 800x600. The test sets bpp and full.
  HRESULT GetScreenMode(int32_t* w, int32_t* h, int32_t* b, bool* f) override {
    if (w) *w = 800;
    if (h) *h = 600;
    if (b) *b = bpp;
    if (f) *f = full;
    return 0;
  }
  HRESULT SetScreenMode(int32_t, int32_t, int32_t b, bool f) override {
    // Each request is recorded as bits and 1 or 0 for full screen.
    requests.push_back({b, f ? 1 : 0});
    return 0;
  }
  HRESULT Term() override { return 0; }
  int32_t bpp = 32;
  bool full = false;
  std::vector<std::vector<int32_t>> requests;
};

// A 40x20 focusable widget. A cursor glide to it targets its centre, so one at 300,200 gives
// 320,210.
class Nav : public GLibUISprite {
 public:
  Nav(int x, int y) {
    SetPosition(static_cast<float>(x), static_cast<float>(y));
    SetSize(40, 20);
    KeyNavigation nav;
    SetKeyNavigation(&nav);
  }
};

class ObserverTest : public ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    m_system->GetString("global_savedata/filename")->SetString((m_dir + "/gsave.dat").c_str());
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    root = ref_ptr<GLibRootJob>(new GLibRootJob());
    const SIZE screen{800, 600};
    root->CreateDrawTarget(&screen);
    input = ref_ptr<TestInput>(new TestInput());
    mouse = ref_ptr<TestMouse>(new TestMouse());
    music = ref_ptr<GLibMusicMng>(new GLibMusicMng());
    se = ref_ptr<GLibSeMng>(new GLibSeMng());
    display = ref_ptr<TestDisplay>(new TestDisplay());
    mng->SetObject(OBJID_GLibRootJob, static_cast<GLibJob*>(root.Get()));
    mng->SetObject(OBJID_IGInput, input.Get());
    mng->SetObject(OBJID_IGMouse, mouse.Get());
    mng->SetObject(OBJID_IGMusicMng, static_cast<IGMusicMng*>(music.Get()));
    mng->SetObject(OBJID_IGSeMng, static_cast<IGSeMng*>(se.Get()));
    mng->SetObject(OBJID_IGDisplay, display.Get());
    ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
    root->RunFrame();  // attaches the observer
  }
  void TearDown() override {
    // Every object is unregistered before the player and root are released, so none is reached
    // after it is freed.
    for (const GUID* id : {&OBJID_GLibRootJob, &OBJID_IGInput, &OBJID_IGMouse, &OBJID_IGMusicMng, &OBJID_IGSeMng,
                           &OBJID_IGDisplay}) {
      GLibGetInterfaceMng()->SetObject(*id, nullptr);
    }
    m_player.Reset();
    root.Reset();
    ScenarioTest::TearDown();
  }
  int32_t Frame(std::map<int32_t, int32_t> keys = {}) {
    // The map replaces the previous frame's states, so an empty map means no key is down.
    input->states = std::move(keys);
    root->RunFrame();
    return m_player->GetSkipMode();
  }
  ref_ptr<GLibRootJob> root;
  ref_ptr<TestInput> input;
  ref_ptr<TestMouse> mouse;
  ref_ptr<GLibMusicMng> music;
  ref_ptr<GLibSeMng> se;
  ref_ptr<TestDisplay> display;
};

TEST_F(ObserverTest, SkipLevelFromKeysAndState) {
  EXPECT_EQ(Frame({{GLIB_SC_KEY_DECIDE, 0x111}}), 1);  // pressed in this frame
  EXPECT_EQ(Frame({{GLIB_SC_KEY_DECIDE, 0x110}}), 0);  // still held: not again
  EXPECT_EQ(Frame({{GLIB_SC_KEY_PAGE_DOWN, 0x111}}), 1);
  // Holding the fast key gives level 2.
  EXPECT_EQ(Frame({{GLIB_SC_KEY_FAST, 0x100}}), 2);
  // A held skip key outranks a decide press.
  EXPECT_EQ(Frame({{GLIB_SC_KEY_SKIP, 0x100}, {GLIB_SC_KEY_DECIDE, 0x111}}), 3);
  EXPECT_EQ(Frame({{GLIB_SC_KEY_SKIP, 0x100}}), 3);
  m_system->GetLong("avg/skip_to_menu/state")->SetValue(1);
  // A skip-to-menu state of 1 gives level 5 with no key held.
  EXPECT_EQ(Frame(), 5);
  EXPECT_EQ(Frame({{GLIB_SC_KEY_DECIDE, 0x111}}), 1);  // a key ends skip-to-menu
  EXPECT_EQ(m_system->GetLong("avg/skip_to_menu/state")->GetValue(), 0);
  m_player->PostRequest("anything", nullptr);
  // A pending request gives level 3 while it waits.
  EXPECT_EQ(Frame(), 3);
  m_player->ClearPendingRequest();

  // A focused widget takes the keys.
  ref_ptr<Nav> button(new Nav(100, 100));
  root->AddChild(button.Get(), 1);
  root->RunFrame();
  ASSERT_EQ(root->SetFocus(button.Get()), S_OK);
  // With a widget focused, the held skip key gives 0.
  EXPECT_EQ(Frame({{GLIB_SC_KEY_SKIP, 0x100}}), 0);
}

TEST_F(ObserverTest, VolumesCursorAndHideDelay) {
  Frame();
  EXPECT_EQ(music->GetVolume(), -800);  // "sound/bgm" -4
  EXPECT_EQ(se->GetVolume(), -200);
  EXPECT_EQ(mouse->hideDelay, 5000);
  IGCDBNode* config = m_player->GetConfigCDB();
  config->GetLong("sound/se")->SetValue(-12);
  config->GetLong("sound/bgm")->SetValue(3);
  config->GetString("control/mouse_hide")->SetString("disable");
  Frame();
  // The test pins the mapping: se -12 gives -5000, and bgm 3 gives 0.
  EXPECT_EQ(se->GetVolume(), -5000);
  EXPECT_EQ(music->GetVolume(), 0);
  // "disable" sets a hide delay of 0.
  EXPECT_EQ(mouse->hideDelay, 0);
  mouse->hideDelay = 77;
  config->GetString("control/mouse_hide")->SetString("5 sec");
  Frame();
  // "5 sec", with a space, is not a value the observer applies, so the delay stays as the test
  // left it.
  EXPECT_EQ(mouse->hideDelay, 77);

  ref_ptr<Nav> a(new Nav(100, 100));
  ref_ptr<Nav> b(new Nav(300, 200));
  root->AddChild(a.Get(), 1);
  root->AddChild(b.Get(), 2);
  root->RunFrame();
  root->SetFocus(a.Get());
  Frame();
  EXPECT_TRUE(mouse->moves.empty());  // "control/mouse_move" is off
  config->GetString("control/mouse_move")->SetString("enable");
  root->SetFocus(b.Get());
  Frame();
  Frame();  // the same focus: no second glide
  root->SetFocus(a.Get());
  Frame();
  // One glide to b's centre and one back to a's. The repeated focus added nothing.
  EXPECT_EQ(mouse->moves, (std::vector<std::vector<int32_t>>{{320, 210, 1}, {120, 110, 1}}));
}

TEST_F(ObserverTest, UninitialisedPlayerIsNotWatched) {
  m_system->GetString("folder/scenario")->SetString(m_dataDir.c_str());
  WriteTable("_cg", {"%no%"});  // a bad table: the start-up fails
  ref_ptr<GLibScenario> failed = NewPlayer();
  // A player whose start-up failed is never watched.
  EXPECT_EQ(failed->Initialize(m_system.Get(), false), E_FAIL);
  m_player->Terminate();
  root->RunFrame();
  music->SetVolume(-1);
  EXPECT_EQ(Frame(), 0);
  // With the only started player terminated, the observer leaves the volume and skip mode alone.
  EXPECT_EQ(music->GetVolume(), -1);
  failed.Reset();
  root->RunFrame();
}

TEST_F(ObserverTest, KeyBindingsFollowTheSettings) {
  // The bindings as the default settings give them; duplicates in the cancel list come from those
  // settings.
  EXPECT_EQ(input->bindings[GLIB_SC_KEY_DECIDE], (std::vector<int32_t>{0x0D, 0x01}));
  EXPECT_EQ(input->bindings[GLIB_SC_KEY_CANCEL], (std::vector<int32_t>{0x1B, 0x02, 0x02, 0x1B}));
  EXPECT_EQ(input->bindings[GLIB_SC_KEY_SYSTEM_MENU], (std::vector<int32_t>{0x02}));
  EXPECT_EQ(input->bindings[GLIB_SC_KEY_AUTOPLAY], (std::vector<int32_t>{0x50, 0x04}));
  EXPECT_EQ(input->repeat[GLIB_SC_KEY_PAGE_DOWN], 1);
  EXPECT_EQ(input->repeat[GLIB_SC_KEY_SKIP], 0);

  m_player->BeginConfig();
  m_player->GetConfigCDB()->GetString("control/right_button")->SetString("window_hide");
  m_player->EndConfig(false);
  // Calling EndConfig twice rebuilds the lists instead of adding to them.
  m_player->EndConfig(false);
  EXPECT_EQ(input->bindings[GLIB_SC_KEY_SYSTEM], (std::vector<int32_t>{0x1B, 0x6D, 0x6B}));  // not piled up
  EXPECT_EQ(input->bindings[GLIB_SC_KEY_WINDOW_HIDE], (std::vector<int32_t>{0x20, 0x6B, 0x02}));
  // Once the right button hides the window, the system menu has no binding left.
  EXPECT_EQ(input->bindings[GLIB_SC_KEY_SYSTEM_MENU], std::vector<int32_t>{});
  EXPECT_EQ(input->bindings[GLIB_SC_KEY_CANCEL], (std::vector<int32_t>{0x1B, 0x02, 0x02, 0x1B}));
}

TEST_F(ObserverTest, SettingsDialog) {
  IGCDBNode* config = m_player->GetConfigCDB();
  display->full = true;
  ASSERT_EQ(m_player->BeginConfig(), S_OK);
  // BeginConfig reads the current display, so full screen at 32 bits shows as "full32".
  EXPECT_STREQ(config->GetString("view/screen")->GetString(), "full32");
  config->GetString("view/screen")->SetString("window");
  m_player->ResetConfig();
  m_player->EndConfig(true);
  // EndConfig(true) restores the value BeginConfig read, requests no mode change and writes no
  // save.
  EXPECT_STREQ(config->GetString("view/screen")->GetString(), "full32");
  EXPECT_TRUE(display->requests.empty());
  EXPECT_FALSE(OnDisk(m_dir + "/gsave.dat"));

  m_player->BeginConfig();
  config->GetString("view/screen")->SetString("window");
  m_player->EndConfig(false);
  // EndConfig(false) applies "window" as a {0,0} request and writes the global save.
  EXPECT_EQ(display->requests, (std::vector<std::vector<int32_t>>{{0, 0}}));
  EXPECT_TRUE(OnDisk(m_dir + "/gsave.dat"));

  display->bpp = 24;  // full screen at 24 bits counts as 32
  config->GetString("view/screen")->SetString("full32");
  m_player->EndConfig(false);
  // No new request is made, since the display already matches.
  EXPECT_EQ(display->requests.size(), 1u);

  // A registered app is needed to observe the frame delays set from system/cpu_share.
  ref_ptr<GLibApp> app(new GLibApp());
  GLibRegisterApp(app.Get());
  // Each value maps to its active and inactive delays. "bogus" behaves like "max".
  const std::pair<const char*, std::pair<int32_t, int32_t>> shares[] = {
      {"-2", {50, 100}}, {"-1", {15, 50}}, {"max", {0, 0}}, {"bogus", {0, 0}}, {"1", {5, 10}}, {"2", {0, 5}},
      {"0", {5, 20}}};
  for (const auto& [value, delays] : shares) {
    config->GetString("system/cpu_share")->SetString(value);
    m_player->EndConfig(false);
    EXPECT_EQ(app->GetActiveFrameDelay(), delays.first) << value;
    EXPECT_EQ(app->GetInactiveFrameDelay(), delays.second) << value;
  }
  // Unregisters the app so later tests do not reach a released object.
  GLibRegisterApp(nullptr);
}

// One callback is registered under the names a, b and c.
class RequestTest : public ScenarioTest {
 public:
  void SetUp() override {
    ScenarioTest::SetUp();
    ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
    for (const char* name : {"a", "b", "c"}) {
      // Each name gets its own callback object.
      ref_ptr<IGScRequestProc> proc = GLibMakeCallback(&RequestTest::OnRequest, this);
      m_player->RegisterRequest(name, proc.Get());
    }
  }
  GLIB_SC_SEQ_RESULT OnRequest(const char* name, const char* param, IGScPlayer* player) {
    // A null post parameter arrives here as empty text, as "b:" shows.
    calls.push_back(std::string(name) + ":" + param);
    // Inside a callback a request is running and nothing is pending.
    EXPECT_TRUE(player->IsRequestRunning());
    EXPECT_EQ(player->GetPendingRequest(), nullptr);
    // Posting b from inside a's callback leaves b pending for the next ProcessRequest.
    if (std::string(name) == "a" && std::string(param) == "chain") player->PostRequest("b", "next");
    return GLIB_SC_SEQ_CONTINUE;
  }
  Texts calls;
};

TEST_F(RequestTest, PostsAndProcessing) {
  ASSERT_EQ(AppendScript(m_player.Get(), "s", {"%line%,%seq%,%text%", "1,@A,", "2,,p"}), S_OK);
  m_player->ResetGame("A");
  ref_ptr<RecordingDirector> director(new RecordingDirector());
  GLIB_SC_SEQ_RESULT macroResult = GLIB_SC_SEQ_ERROR;
  director->onPage = [&](GLibScenario* p) {
    // Depth 1 here: the post of "a" before "b" is overwritten.
    p->PostRequest("a", "1");
    p->PostRequest("b", nullptr);
    // Only b runs, since the later post replaced the earlier one.
    EXPECT_EQ(p->ProcessRequest(), GLIB_SC_SEQ_CONTINUE);
    p->EnableRequests(false);
    p->PostRequest("c", "x");
    // While requests are disabled, a post is dropped.
    EXPECT_EQ(p->GetPendingRequest(), nullptr);
    p->EnableRequests(true);
    p->SetRequestBlocked("c", true);
    p->PostRequest("c", "y");
    // A post of a blocked name is dropped.
    EXPECT_EQ(p->GetPendingRequest(), nullptr);
    p->SetRequestBlocked("c", false);
    p->PostRequest("c", "z");
    p->EnableRequests(false);  // checked on posting only
    EXPECT_EQ(p->ProcessRequest(), GLIB_SC_SEQ_CONTINUE);
    p->EnableRequests(true);
    p->PostRequest("a", "chain");
    p->ProcessRequest();
    // After a runs, its chained post of b is pending.
    EXPECT_STREQ(p->GetPendingRequest(), "b");
    p->ProcessRequest();
    p->PostRequest("nobody", nullptr);
    // A name no one registered makes ProcessRequest return an error.
    macroResult = p->ProcessRequest();
  };
  m_player->Run(director.Get());
  // The calls in order: b, c with z, a with chain, then the chained b.
  EXPECT_EQ(calls, (Texts{"b:", "c:z", "a:chain", "b:next"}));
  EXPECT_EQ(macroResult, GLIB_SC_SEQ_ERROR);  // nobody registered it

  // Inside a macro (run depth 2) a request waits for the outer loop.
  ASSERT_EQ(AppendScript(m_player.Get(), "m", {"%line%,%seq%,%text%", "1,@B,", "2,,outer", "3,,next", "10,&mac,",
                                               "11,,inner"}),
            S_OK);
  calls.clear();
  director->onPage = [&](GLibScenario* p) {
    const std::string text = GLibScFindString(p->GetPageCDB(), "text/text");
    if (text == "outer") {
      p->PostRequest("a", "waits");
      // The macro runs inner at depth 2. The request posted at depth 1 stays pending, inner's
      // ProcessRequest does not run it, and the later page at depth 1 does.
      p->CallMacro(nullptr, "mac");
      EXPECT_STREQ(p->GetPendingRequest(), "a");
      EXPECT_TRUE(calls.empty());
    } else if (text == "inner") {
      EXPECT_EQ(p->GetRunDepth(), 2);
      EXPECT_EQ(p->ProcessRequest(), GLIB_SC_SEQ_CONTINUE);
    } else {
      p->ProcessRequest();
    }
  };
  m_player->ResetGame("B");
  m_player->Run(director.Get());
  EXPECT_EQ(calls, Texts{"a:waits"});

  // Outside any run a request waits too.
  m_player->PostRequest("a", "later");
  EXPECT_EQ(m_player->ProcessRequest(), GLIB_SC_SEQ_CONTINUE);  // depth 0
  EXPECT_STREQ(m_player->GetPendingRequest(), "a");
  // Only registered names can be blocked.
  EXPECT_EQ(m_player->SetRequestBlocked("nobody", true), E_FAIL);
  m_player->SetRequestBlocked("a", true);
  EXPECT_TRUE(m_player->IsRequestBlocked("a"));
  ref_ptr<IGScRequestProc> proc = GLibMakeCallback(&RequestTest::OnRequest, this);
  // Registering a name again clears its block.
  m_player->RegisterRequest("a", proc.Get());
  EXPECT_FALSE(m_player->IsRequestBlocked("a"));
}

}  // namespace
}  // namespace scenario_test
