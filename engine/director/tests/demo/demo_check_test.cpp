// The director's page check over every page of the demo's scripts, walked
// row by row as the player's script check does: the story and its macros
// check clean; the check script reports each of its mistakes once.
#include "engine/core/glib_string.h"
#include "engine/director/tests/demo/demo_stage.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_stream.h"
#include "engine/storage/glib_stream_mng.h"
#include "game/assets/game_assets.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/window.h"

using namespace director_test;
using namespace demo_stage;

namespace {

class DemoCheckTest : public DemoStageTest {
 protected:
  // Every page row of every loaded file, each from fresh page trees; the
  // findings as log lines (CP932).
  std::vector<std::string> CheckEveryPage(int* pageCount) {
    auto* player = dynamic_cast<GLibScenario*>(scenario.Get());
    EXPECT_NE(player, nullptr);
    if (player == nullptr) return {};
    ref_ptr<GLibMemStream> log(new GLibMemStream());
    player->SetLogStream(log.Get(), false);
    *pageCount = 0;
    for (const auto& [no, file] : player->GetFiles()) {
      EXPECT_EQ(player->Go(GLibFormatString("__label_%d__", no).c_str(), false), S_OK) << file.name;
      GLibScenario::CallFrame* frame = player->GetCurrentFrame();
      if (frame == nullptr) continue;
      for (int32_t row = 1; row < file.RowCount(); ++row) {
        // A row without a line number ends a run: no page.
        if (file.Cell(GLibScenario::kColLine, row).empty()) continue;
        frame->row = row;
        player->ResetPageTrees();
        if (player->ClassifyRow() != 3) continue;
        player->BeginPage();
        director->CheckPage(player, player->GetPageCDB(), log.Get());
        ++*pageCount;
      }
    }
    player->SetLogStream(nullptr, true);
    std::string text(log->GetSize(), '\0');
    log->Seek(0);
    if (!text.empty()) log->Read(text.data(), static_cast<uint32_t>(text.size()));
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find("\r\n", at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
  }
  void SetUp() override {
    DemoStageTest::SetUp();
    ASSERT_TRUE(StartPlayer());
    director->Initialize();
    director->SetTextWindow(text.Get());
  }
};

TEST_F(DemoCheckTest, TheStoryAndItsMacrosCheckClean) {
  int pages = 0;
  const std::vector<std::string> findings = CheckEveryPage(&pages);
  for (const std::string& f : findings) ADD_FAILURE() << platform::WindowTextToUtf8(f.c_str());
  EXPECT_GE(pages, 25);  // both roads, the routine, the macro and the replay scene: not a walk cut short
  EXPECT_TRUE(platform::HeadlessMessageBoxes().empty());
}

TEST_F(DemoCheckTest, TheCheckScriptReportsEachMistake) {
  ref_ptr<IGStream> stream = GLibOpenStream((std::string("scenario/") + game_assets::kCheckScript + ".csv").c_str());
  ASSERT_TRUE(stream);
  ASSERT_EQ(scenario->AppendFile(stream.Get(), game_assets::kCheckScript), S_OK);
  // Only the check script: the story is clean (the test above).
  auto* player = dynamic_cast<GLibScenario*>(scenario.Get());
  ASSERT_NE(player, nullptr);
  std::vector<std::string> story;
  for (const auto& [no, file] : player->GetFiles()) {
    if (file.name != game_assets::kCheckScript) story.push_back(file.name);
  }
  for (const std::string& name : story) ASSERT_EQ(scenario->RemoveFile(name.c_str()), S_OK) << name;
  int pages = 0;
  std::vector<std::string> findings = CheckEveryPage(&pages);
  EXPECT_EQ(pages, 8);
  // Each line ends in its finding (after the player's row prefix).
  const char* expected[] = {
      "パラメータidが指定されていません",        "未定義のＢＧが使用されている:99",
      "未定義のＣＧが使用されている:98",         "未定義のキャラＩＤが使用されている:nobody",
      "未定義の服装ＩＤが使用されている:z",      "未定義の表情番号が使用されている:9",
      "ボイスファイルが存在しない:t01_9999.wav",
  };
  ASSERT_EQ(findings.size(), std::size(expected));
  for (size_t i = 0; i < findings.size(); ++i) {
    const std::string want = platform::Utf8ToCp932(expected[i]);
    EXPECT_EQ(findings[i].substr(findings[i].size() - std::min(findings[i].size(), want.size())), want)
        << platform::WindowTextToUtf8(findings[i].c_str());
  }
}

}  // namespace
