// The effect column: its parameter checks, the words that write page
// settings, waits, macros, and the continual sound and shake effects.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "engine/core/glib_counter.h"
#include "engine/display/glib_display.h"
#include "engine/director/glib_sc_effect.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/tests/director_env.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/storage/glib_cdb.h"
#include "platform/message_box.h"

using namespace director_test;

namespace {

using Params = std::initializer_list<std::pair<const char*, const char*>>;

// "パラメータ%sが指定されていません" with "%s" left for the key.
std::string Missing(const char* key) {
  // Joins the fixed prefix, the key and the fixed suffix, so the result can be compared directly
  // with one entry of player->log.
  return std::string("\x83p\x83\x89\x83\x81\x81[\x83^") + key +
         "\x82\xAA\x8Ew\x92\xE8\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1";
}

// Runs effect lines through the director against the fake player's current page; the counter
// service is the engine clock that the wait and shake tests read.
class DirectorEffectsTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    clock = GLibScFindService<IGCounter>(OBJID_IGCounter);
    BeginDirector();
    player->hasPrevPage = false;
  }

  // A line node of the page's effect column.
  IGCDBNode* Line(IGCDBNode* page, const char* command, Params params) {
    // Appends at the first unused index under effect/line, so lines added to one page keep their
    // order 0, 1, 2 and so on.
    IGCDBNode* lines = page->CreateNode("effect/line");
    int n = 0;
    while (lines->GetChild(std::to_string(n).c_str()) != nullptr) ++n;
    IGCDBNode* line = lines->CreateNode(std::to_string(n).c_str());
    SetStr(line, "command", command);
    // The param node is created even when no parameters are given, so every line has one.
    line->CreateNode("param");
    for (const auto& [k, v] : params) SetStr(line, (std::string("param/") + k).c_str(), v);
    return line;
  }
  // Adds the line to the current page and executes just that line; with checkOnly set, the
  // director only checks it and does not run it.
  HRESULT Exec(const char* command, Params params, bool checkOnly = false) {
    IGCDBNode* page = player->page.Get();
    return director->ExecEffectLine(Line(page, command, params), page, checkOnly);
  }
  IGSeMngEx* Se() { return GLibScFindService<IGSeMngEx>(OBJID_IGSeMng); }
  int32_t CtrlId(const char* id) {
    IGCDBNode* n = player->page->GetNode((std::string("effect/continual/") + id).c_str());
    // -2 marks a continual effect that is absent from the page, which fails the tests' checks that
    // an id is at least 0.
    return n != nullptr ? n->GetLong("usr/ctrl_id")->GetValue() : -2;
  }

  IGCounter* clock = nullptr;
};

TEST_F(DirectorEffectsTest, SplittersOfParametersAndLists) {
  std::map<std::string, std::string> map;
  // A repeated key keeps its last value, and values keep their surrounding spaces.
  EXPECT_EQ(director->SplitParams("dir=left&time_ratio=0.5&dir= right ", map), S_OK);
  EXPECT_EQ(map, (std::map<std::string, std::string>{{"dir", " right "}, {"time_ratio", "0.5"}}));
  EXPECT_EQ(director->SplitParams("", map), S_OK);
  map.clear();
  // A piece without "=" fails the whole split and logs one line, yet the pairs before it stay in
  // the map.
  EXPECT_EQ(director->SplitParams("a=1&novalue", map), E_FAIL);
  EXPECT_EQ(map.count("a"), 1u);
  ASSERT_FALSE(player->log.empty());
  EXPECT_EQ(player->log.back(), "\x83p\x83\x89\x83\x81\x81[\x83^\x89\xF0\x90\xCD\x83G\x83\x89\x81[");

  std::vector<std::string> items;
  // Quotes protect the comma in "a,b"; the space after a comma is dropped but the one before the
  // next comma stays, which gives "c d ".
  EXPECT_EQ(director->SplitList("\"a,b\", c d ,e", items), S_OK);
  EXPECT_EQ(items, (std::vector<std::string>{"a,b", "c d ", "e"}));
  EXPECT_EQ(director->SplitList("8,100,0", items), S_OK);
  EXPECT_EQ(items.size(), 3u);
  // An unclosed quote fails and logs its own line.
  EXPECT_EQ(director->SplitList("\"open", items), E_FAIL);
  EXPECT_EQ(player->log.back(), "\x8F\x91\x8E\xAE\x83G\x83\x89\x81[");
}

TEST_F(DirectorEffectsTest, AMissingRequiredParameterIsReportedAndNothingIsDone) {
  struct Case {
    const char* word;
    Params given;
    const char* missing;
  };
  const Case cases[] = {
      {"stop", {}, "id"},
      {"continue", {}, "id"},
      {"se_stop", {}, "id"},
      {"se", {{"id", "x"}}, "file"},
      {"se_loop", {}, "file"},
      {"se_auto_mute", {{"true_name", "A"}}, "target_id"},
      {"se_auto_mute", {{"target_id", "env_se"}}, "true_name"},
      {"yugami", {}, "id"},
      {"st_move", {{"pos", "0"}}, "char"},
      {"st_move", {{"char", "a"}}, "pos"},
      {"text_speed", {}, "time"},
      {"wait", {}, "time"},
      {"macro", {}, "label"},
  };
  // Every case runs both executed and check-only, and each run must log exactly one
  // missing-parameter line.
  for (const Case& c : cases) {
    for (bool checkOnly : {false, true}) {
      player->log.clear();
      EXPECT_EQ(Exec(c.word, c.given, checkOnly), E_FAIL) << c.word;
      ASSERT_EQ(player->log.size(), 1u) << c.word;
      EXPECT_EQ(player->log[0], Missing(c.missing)) << c.word;
    }
  }
  // None of the failed lines left a continual effect or a macro behind.
  EXPECT_EQ(player->page->GetNode("effect/continual"), nullptr);
  EXPECT_TRUE(player->macros.empty());
  // Unknown words and an empty word: nothing, not even a report.
  player->log.clear();
  EXPECT_EQ(Exec("no_such_word", {}), S_OK);
  EXPECT_EQ(Exec("", {}), S_OK);
  EXPECT_TRUE(player->log.empty());
}

TEST_F(DirectorEffectsTest, WordsThatWritePageSettings) {
  IGCDBNode* page = player->page.Get();
  // Only param and time are given, yet type, reload and nonwait come out as cross, 1 and 1.
  EXPECT_EQ(Exec("s_fade", {{"param", "dir=left&time_ratio=0.5"}, {"time", "900"}}), S_OK);
  EXPECT_STREQ(page->GetString("page_setting/scene_fade/param/dir")->GetString(), "left");
  EXPECT_STREQ(page->GetString("page_setting/scene_fade/param/time_ratio")->GetString(), "0.5");
  EXPECT_STREQ(page->GetString("page_setting/scene_fade/type")->GetString(), "cross");
  EXPECT_EQ(page->GetLong("page_setting/scene_fade/time")->GetValue(), 900);
  EXPECT_EQ(page->GetLong("page_setting/scene_fade/reload")->GetValue(), 1);
  EXPECT_EQ(page->GetLong("page_setting/scene_fade/nonwait")->GetValue(), 1);
  // wa=true turns the non-waiting fade into a waiting one, with nonwait 0.
  Exec("s_fade", {{"wa", "true"}});
  EXPECT_EQ(page->GetLong("page_setting/scene_fade/nonwait")->GetValue(), 0);
  // A param that cannot be split: an error box, and nothing written.
  platform::ClearHeadlessMessageBoxes();
  // Removing the node first lets the later null check prove that the failed line wrote nothing.
  page->RemoveNode("page_setting/scene_fade");
  EXPECT_EQ(Exec("s_fade", {{"param", "broken"}}), E_FAIL);
  EXPECT_EQ(platform::HeadlessMessageBoxes().size(), 1u);
  EXPECT_EQ(page->GetNode("page_setting/scene_fade"), nullptr);

  Exec("text_effect", {});
  EXPECT_STREQ(page->GetString("page_setting/text_effect/name")->GetString(), "fade");
  EXPECT_EQ(page->GetLong("page_setting/text_effect/time")->GetValue(), 150);
  Exec("text_speed", {{"time", "40"}});
  EXPECT_EQ(page->GetLong("page_setting/text_speed/time")->GetValue(), 40);
  // fadeout is not given, so fadeout_time takes 700, while the given fadein and voltime map to
  // fadein_time and volchange_time.
  Exec("m_fade", {{"fadein", "100"}, {"voltime", "300"}});
  EXPECT_EQ(page->GetLong("page_setting/music_fade/fadein_time")->GetValue(), 100);
  EXPECT_EQ(page->GetLong("page_setting/music_fade/fadeout_time")->GetValue(), 700);
  EXPECT_EQ(page->GetLong("page_setting/music_fade/volchange_time")->GetValue(), 300);
  Exec("voice_volume", {{"vol", "-300"}});
  EXPECT_EQ(page->GetLong("page_setting/voice_setting/volume")->GetValue(), -300);
  Exec("hide", {});
  EXPECT_EQ(page->GetLong("page_setting/window/hide")->GetValue(), 1);
  // spd_rate is not given and is written as the string 100 beside the given lx.
  Exec("yugami", {{"id", "y"}, {"lx", "50"}});
  EXPECT_STREQ(page->GetString("effect/continual/y/param/lx")->GetString(), "50");
  EXPECT_STREQ(page->GetString("effect/continual/y/param/spd_rate")->GetString(), "100");
}

TEST_F(DirectorEffectsTest, WaitsReportBadNumbersAndGiveWayToSkipping) {
  const std::string notNumber =
      "\x83p\x83\x89\x83\x81\x81[\x83^\x82\xCD\x81" "A\x90\x94\x92l\x82\xC5\x82\xA0\x82\xE9\x95K\x97v\x82\xAA\x82\xA0"
      "\x82\xE8\x82\xDC\x82\xB7(wait=abc)";
  // A non-number logs one line naming the key and the value, and the wait then lasts at most 20 ms
  // on the clock.
  int32_t start = clock->GetTime();
  Exec("wait", {{"time", "abc"}});
  ASSERT_EQ(player->log.size(), 1u);
  EXPECT_EQ(player->log[0], notNumber);
  EXPECT_LE(clock->GetTime() - start, 20);  // one frame

  start = clock->GetTime();
  Exec("wait", {{"time", "300"}});
  EXPECT_GE(clock->GetTime() - start, 300);
  start = clock->GetTime();
  // A negative time also returns within that bound.
  Exec("wait", {{"time", "-50"}});
  EXPECT_LE(clock->GetTime() - start, 20);
  // Skip level 2 ends a plain wait, not one that may not be skipped.
  player->skipMode = 2;
  start = clock->GetTime();
  Exec("wait", {{"time", "300"}});
  EXPECT_LE(clock->GetTime() - start, 20);
  start = clock->GetTime();
  Exec("wait", {{"time", "200"}, {"skip", "false"}});
  EXPECT_GE(clock->GetTime() - start, 200);
  // Check only: reports, but does not wait.
  start = clock->GetTime();
  Exec("wait", {{"time", "500"}}, true);
  // The time is exactly equal: check-only mode does not pass even the single frame that a failed
  // wait takes.
  EXPECT_EQ(clock->GetTime(), start);
}

TEST_F(DirectorEffectsTest, MacroShowsThePreviousPageAndPassesItsArguments) {
  SetStr(player->page.Get(), "text/text", "current");
  // After NextPage, the page holding "current" becomes the previous page, and the new page is then
  // set to "next".
  player->NextPage();
  SetStr(player->page.Get(), "text/text", "next");
  SetStr(player->local.Get(), "macro_ref/keep", "old");
  std::string refDuring;
  player->duringMacro = [&]() {
    refDuring = player->local->GetString("macro_ref/page/next/text/text")->GetString();
    SetStr(player->page.Get(), "text/text", "built by the macro");
  };
  // This 1100-character argument must arrive cut to 1023 characters.
  const std::string longArg(1100, 'x');
  const std::string param = "a,b c," + longArg + ",d,e,f,g,h,i j";
  EXPECT_EQ(Exec("macro", {{"label", "m_label"}, {"param", param.c_str()}}), S_OK);
  ASSERT_EQ(player->macros.size(), 1u);
  const auto& m = player->macros[0];
  EXPECT_EQ(m.label, "m_label");
  EXPECT_EQ(m.pageText, "current");  // the page tree shows the previous page
  EXPECT_EQ(refDuring, "next");
  EXPECT_EQ(m.args, (std::vector<std::string>{"a", "b c", std::string(1023, 'x'), "d", "e", "f", "g", "h", "i"}));
  EXPECT_FALSE(player->log.empty());  // the cut argument is logged
  // Afterwards the pages are back in place: the macro's edit landed in prevPage, macro_ref/keep
  // survives and the temporary macro_ref/page is gone.
  EXPECT_STREQ(player->page->GetString("text/text")->GetString(), "next");
  EXPECT_STREQ(player->prevPage->GetString("text/text")->GetString(), "built by the macro");
  EXPECT_STREQ(player->local->GetString("macro_ref/keep")->GetString(), "old");
  EXPECT_EQ(player->local->GetNode("macro_ref/page"), nullptr);

  // An empty argument ends the list.
  Exec("macro", {{"label", "l"}, {"param", "a,,b"}});
  // With "a,,b", the empty second item ends the list, so b is not passed and both of the following
  // arguments are empty.
  EXPECT_EQ(player->macros[1].args[0], "a");
  EXPECT_EQ(player->macros[1].args[1], "");
  EXPECT_EQ(player->macros[1].args[2], "");
}

TEST_F(DirectorEffectsTest, SoundEffectsOnceLoopedReplacedAndFadedOut) {
  // The lengths of 300 and 400 ms matter below: a loop that is still playing 650 ms after it
  // started has wrapped round at least once.
  Files()["se/hit.wav"] = MakeWav(300);
  Files()["se/rain.wav"] = MakeWav(400);
  // A one-shot plays unless the page is being skipped past.
  player->skipMode = 0;
  Exec("se", {{"file", "hit.wav"}, {"vol", "-300"}});
  player->skipMode = 3;
  Exec("se", {{"file", "hit.wav"}});
  player->skipMode = 0;

  // A loop without id is "env_se"; its effect starts with the page.
  IGCDBNode* page = player->page.Get();
  Line(page, "se_loop", {{"file", "rain.wav"}, {"vol", "-500"}});
  // The se_loop line only defines the continual effect; UpdateContinualEffects is what starts it.
  director->UpdateContinualEffects(page);
  RunFor(50);
  const int32_t first = CtrlId("env_se");
  ASSERT_GE(first, 0);
  EXPECT_TRUE(Se()->IsPlaying(first));
  EXPECT_EQ(Se()->GetPlayVolume(first), -500);
  RunFor(600);
  EXPECT_TRUE(Se()->IsPlaying(first));  // it loops

  // A later page keeps it; a second loop without id replaces it.
  director->UpdateContinualEffects(player->NextPage());
  RunFor(50);
  EXPECT_EQ(CtrlId("env_se"), first);
  page = player->NextPage();
  Line(page, "se_loop", {{"file", "rain.wav"}, {"fadeout", "100"}});
  director->UpdateContinualEffects(page);
  RunFor(200);
  EXPECT_TRUE(Se()->IsPlaying(first));  // fading out over its own 700 ms
  RunFor(600);
  EXPECT_FALSE(Se()->IsPlaying(first));
  const int32_t second = CtrlId("env_se");
  ASSERT_GE(second, 0);
  EXPECT_NE(second, first);
  EXPECT_TRUE(Se()->IsPlaying(second));

  // "se_stop" with 3000: it fades out over 3000 ms and ends.
  page = player->NextPage();
  Line(page, "se_stop", {{"id", "env_se"}, {"fadeout", "3000"}});
  director->UpdateContinualEffects(page);
  // se_stop removes env_se from the new page at once, while the sound itself keeps fading.
  EXPECT_EQ(page->GetNode("effect/continual/env_se"), nullptr);
  RunFor(1500);
  EXPECT_TRUE(Se()->IsPlaying(second));
  // Halfway through the 3000 ms fade, the volume lies strictly between 0 and -7000, the level that
  // the auto-mute test reaches when fully faded.
  const int32_t half = Se()->GetPlayVolume(second);
  EXPECT_LT(half, 0);
  EXPECT_GT(half, -7000);
  // 1500 + 1600 ms is past the 3000 ms fade, so the loop has stopped.
  RunFor(1600);
  EXPECT_FALSE(Se()->IsPlaying(second));
}

TEST_F(DirectorEffectsTest, AutoFaderSilencesTheLoopWhileItsSpeakerTalks) {
  Files()["se/rain.wav"] = MakeWav(400);
  IGCDBNode* page = player->page.Get();
  Line(page, "se_loop", {{"file", "rain.wav"}});
  Line(page, "se_auto_mute", {{"target_id", "env_se"}, {"true_name", "Aki"}});
  // The speaker Bo is not the target name Aki, so the loop stays at volume 0.
  SetStr(page, "text/true_name", "Bo");
  director->UpdateContinualEffects(page);
  RunFor(100);
  const int32_t id = CtrlId("env_se");
  ASSERT_GE(id, 0);
  EXPECT_EQ(Se()->GetPlayVolume(id), 0);

  page = player->NextPage();
  // Aki is one of two names joined by the two-byte separator, and that is enough to start the
  // mute.
  SetStr(page, "text/true_name", "Bo\x81\x97" "Aki");
  director->UpdateContinualEffects(page);
  RunFor(500);
  // 500 ms into the mute, the volume is partway down, between -1000 and -6000; after 1100 ms in
  // all it rests at -7000.
  const int32_t middle = Se()->GetPlayVolume(id);
  EXPECT_LT(middle, -1000);
  EXPECT_GT(middle, -6000);
  RunFor(600);
  EXPECT_EQ(Se()->GetPlayVolume(id), -7000);

  page = player->NextPage();
  SetStr(page, "text/true_name", "Bo");
  director->UpdateContinualEffects(page);
  // Once Aki no longer speaks, the volume climbs back to 0 within 1100 ms.
  RunFor(1100);
  EXPECT_EQ(Se()->GetPlayVolume(id), 0);
}

// A distortion stopped by the column fades out and then leaves: its effector
// must not stay in the root job, redrawing the screen every frame.
TEST_F(DirectorEffectsTest, DistortionsStoppedByTheColumnLeaveTheRootJob) {
  GLibJob* root = GLibScRootJob();
  ASSERT_NE(root, nullptr);
  RunFor(20);
  const size_t before = root->GetChildCount();
  const size_t effectsBefore = director->GetBaseSprite()->GetChildCount();
  // Ten start-and-stop pairs would leave ten extra children behind if a stopped distortion never
  // left the root job.
  for (int pair = 0; pair < 10; ++pair) {
    IGCDBNode* page = player->NextPage();
    Line(page, "yugami", {{"id", "heat"}, {"fadein_time", "30"}, {"fadeout_time", "60"}});
    director->UpdateContinualEffects(page);
    RunFor(60);
    ASSERT_EQ(root->GetChildCount(), before + 1) << "pair " << pair;
    page = player->NextPage();
    Line(page, "stop", {{"id", "heat"}});
    director->UpdateContinualEffects(page);
    RunFor(30);
    EXPECT_EQ(root->GetChildCount(), before + 1) << "still fading out, pair " << pair;
    // 30 + 80 ms is past the 60 ms fade-out, so by then the effector has left and the count is
    // back where it began.
    RunFor(80);
    EXPECT_EQ(root->GetChildCount(), before) << "pair " << pair;
  }
  EXPECT_EQ(director->GetBaseSprite()->GetChildCount(), effectsBefore);  // the effects went too
}

TEST_F(DirectorEffectsTest, ScreenShakeMovesTheViewAndPutsItBack) {
  auto* display = dynamic_cast<IGDisplayDevice*>(app->GetDisplay());
  ASSERT_NE(display, nullptr);
  struct Sample {
    int32_t t;
    RECT view;
  };
  std::vector<Sample> samples;
  int32_t start = -1;
  // Records the view rect and the clock time from the first frame whose left edge is off zero
  // onward.
  app->beforeFrame = [&]() {
    RECT v{};
    display->GetViewRect(&v);
    if (start < 0 && v.left != 0) start = clock->GetTime();
    if (start >= 0) samples.push_back({clock->GetTime(), v});
  };
  // A blocking shake of the screen: 8 * sin(2 pi t / 100) across, for 1000 ms.
  const int32_t begin = clock->GetTime();
  Exec("shake", {{"x", "8,100,0"}, {"y", "0,0,0"}});
  app->beforeFrame = nullptr;
  EXPECT_GE(clock->GetTime() - begin, 1000);
  ASSERT_GT(samples.size(), 10u);
  // The time counts from the frame before the first offset.
  const int32_t t0 = samples[0].t - 16;
  for (const Sample& s : samples) {
    if (s.t - t0 > 1000) break;
    // Worked values: at 25 ms the expectation is 8 * sin(pi/2) = 8, at 50 ms it is 0 and at 75 ms
    // it is -8; the cast truncates toward zero, and the tolerance of 1 absorbs that.
    const int expected = static_cast<int>(8 * std::sin((s.t - t0) * 6.28318 / 100));
    EXPECT_NEAR(s.view.left, expected, 1) << s.t - t0;
    EXPECT_EQ(s.view.top, 0);
    // The view only shifts: its width stays 800 and its top stays 0.
    EXPECT_EQ(s.view.right - s.view.left, 800);
  }
  RECT v{};
  display->GetViewRect(&v);
  EXPECT_EQ(v.left, 0);
  EXPECT_EQ(v.right, 800);

  // "500,300,1": the decay time caps the shake at 300 ms.
  const int32_t again = clock->GetTime();
  Exec("shake", {{"x", "8,100,0"}, {"time", "500,300,1"}});
  // This shake lasts at least 300 ms and less than 400, rather than the 1000 ms of the first one.
  EXPECT_LT(clock->GetTime() - again, 400);
  EXPECT_GE(clock->GetTime() - again, 300);
}

TEST(ShakeOffset, EdgedWavesAndShortPeriods) {
  // A large edge gives an almost triangular wave; periods below 4 stand still.
  EXPECT_NEAR(Effect_ShakeLayer::Offset(25, 1.0f, 8, 100, 0, 10), 8.0f, 0.01f);
  EXPECT_NEAR(Effect_ShakeLayer::Offset(50, 1.0f, 8, 100, 0, 10), 0.0f, 0.01f);
  EXPECT_NEAR(Effect_ShakeLayer::Offset(75, 1.0f, 8, 100, 0, 10), -8.0f, 0.01f);
  EXPECT_NEAR(Effect_ShakeLayer::Offset(10, 1.0f, 8, 100, 0, 10), 3.2f, 0.05f);
  // Periods of -3, -1, 1 and 3, and a period of 0, give no offset at all.
  for (int32_t p : {-3, -1, 1, 3}) EXPECT_EQ(Effect_ShakeLayer::Offset(7, 1.0f, 8, p, 0, 5), 0.0f) << p;
  EXPECT_EQ(Effect_ShakeLayer::Offset(7, 1.0f, 8, 0, 0, 0), 0.0f);
}

}  // namespace
