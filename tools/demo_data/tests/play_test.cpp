// The demo scenario played by the engine's scenario player with a recording
// director: it loads without an error box or log line in every layout and
// runs from the start label through either choice to its ending.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/glib_config.h"
#include "engine/core/glib_helpers.h"
#if DEMO_PLAY_PAGE_CHECK
#include "engine/core/glib_counter.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/director/glib_sc_director.h"
#endif
#include "engine/scenario/glib_scenario.h"
#include "engine/scenario/tests/recording_director.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_stream.h"
#include "game/assets/game_assets.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/window.h"

namespace fs = std::filesystem;

namespace {

// What one Play call gathers: the exit code the script left under "exit/code" in the system tree,
// the director's trace, the player's log text, and counts of headless message boxes and of files
// the player holds after Initialize.
struct Played {
  std::string exitCode;
  std::vector<std::string> trace;
  std::string log;
  size_t boxes = 0;
  size_t files = 0;
};

// Plays the demo once under the virtual clock with message-box echo off, then puts the clock and
// echo back before returning.
Played Play(const fs::path& root, int32_t choice) {
  Played out;
  platform::SetVirtualClock(true);
  platform::ClearHeadlessMessageBoxes();
  platform::SetHeadlessMessageBoxEcho(false);
  GLibRegisterScenarioFactory();

  ConfigInfo config;
  config.SetPath((root / "config.cfg").string());
  const std::string data = config.GetString("archive/data");
  ref_ptr<IGCDBNode> system = GLibNewCDBNode();
  // The page check also looks for the voice files.
  system->GetLong("check_avg/behavior/check_fileexist")->SetValue(1);
  for (const char* g : game_assets::kGroups) {
    // A non-empty "archive/data" sends every group to that one folder; otherwise group g reads its
    // own "archive/g" entry, so the folder becomes root joined with that value.
    const std::string dir = data.empty() ? config.GetString((std::string("archive/") + g).c_str()) : data;
    system->GetString((std::string("folder/") + g).c_str())->SetString((root / dir).string().c_str());
  }
  ref_ptr<IGScPlayer> made;
  EXPECT_EQ(GLibCreateInstance(CLSID_GLibScenario, made), S_OK);
  auto* player = dynamic_cast<GLibScenario*>(made.Get());
  // Returning here leaves every field at its default, so the test's expectations fail for this
  // layout and choice.
  if (player == nullptr) return out;
  ref_ptr<GLibMemStream> log(new GLibMemStream());
  EXPECT_EQ(player->Initialize(system.Get(), true), S_OK);
  out.files = player->GetFiles().size();
  // Attached only after Initialize, so the log holds what the reset and the run write.
  player->SetLogStream(log.Get(), true);

  ref_ptr<scenario_test::RecordingDirector> director(new scenario_test::RecordingDirector());
  // A single queued menu answer, 1 or 2, picks the branch taken at the demo's choice.
  director->menuAnswers = {choice};
#if DEMO_PLAY_PAGE_CHECK
  // The stage director's page check judges every page played: effect lines,
  // pictures, characters, clothes, faces and voice files.
  ref_ptr<IGCounter> clock;
  GLibCreateInstance(CLSID_GLibCounter, clock);
  // Published for the page check and withdrawn again after Terminate, so no later test sees this
  // counter.
  GLibIfSingleton<IGCounter>::Publish(OBJID_IGCounter, clock.Get());
  ref_ptr<GLibScDirector> checker(new GLibScDirector());
  // Captures checker by reference, which holds because Run returns before checker leaves scope.
  director->onPage = [&](GLibScenario* p) { checker->CheckPage(p, p->GetPageCDB(), nullptr); };
#endif
  EXPECT_EQ(player->ResetGame(game_assets::kStartLabel), S_OK);
  EXPECT_EQ(player->Run(director.Get()), S_OK);
  // When no node comes back, exitCode stays empty and the ending check fails.
  if (IGCDBDataString* code = system->GetString("exit/code")) out.exitCode = code->GetString();
  out.trace = director->trace;
  out.log.resize(log->GetSize());
  log->Seek(0);
  // The read is skipped on an empty log.
  if (!out.log.empty()) log->Read(out.log.data(), static_cast<uint32_t>(out.log.size()));
  out.boxes = platform::HeadlessMessageBoxes().size();
  // Each box becomes its own failure, with its text converted to UTF-8 so it can be read.
  for (const auto& b : platform::HeadlessMessageBoxes()) ADD_FAILURE() << platform::WindowTextToUtf8(b.text.c_str());
  player->Terminate();
#if DEMO_PLAY_PAGE_CHECK
  GLibIfSingleton<IGCounter>::Publish(OBJID_IGCounter, nullptr);
#endif
  platform::ClearHeadlessMessageBoxes();
  platform::SetHeadlessMessageBoxEcho(true);
  platform::SetVirtualClock(false);
  return out;
}

// rfind(prefix, 0) == 0 is a starts-with test: prefix "menu 1" counts "menu 1" and also "menu 12".
size_t Count(const std::vector<std::string>& trace, const std::string& prefix) {
  size_t n = 0;
  for (const auto& line : trace) n += line.rfind(prefix, 0) == 0;
  return n;
}

TEST(DemoPlay, EachLayoutPlaysBothChoicesToTheEnding) {
  // "" is DEMO_DATA_DIR itself; three layouts times two choices make six plays.
  for (const char* layout : {"", "data", "loose"}) {
    for (int32_t choice : {1, 2}) {
      SCOPED_TRACE(std::string(layout) + " choice " + std::to_string(choice));
      const Played p = Play(fs::path(DEMO_DATA_DIR) / layout, choice);
      EXPECT_EQ(p.files, 2u);  // the story and the macro file (BCS only)
      // Both choices end in "ending_a".
      EXPECT_EQ(p.exitCode, "ending_a");
      EXPECT_EQ(p.boxes, 0u);
      EXPECT_EQ(p.log, "");
      EXPECT_EQ(Count(p.trace, "menu " + std::to_string(choice)), 1u);
      EXPECT_GE(Count(p.trace, "command $set_title"), 1u);
      EXPECT_GE(Count(p.trace, "command $name_entry"), 1u);
      EXPECT_GE(p.trace.size(), 15u);
    }
  }
}

}  // namespace
