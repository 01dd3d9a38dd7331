// The player's script check with the stage director over the demo's
// scripts: every page of the story and its macros passes the director's
// page check; the check script reports each of its mistakes once.
#include <fstream>
#include <iterator>

#include "engine/director/tests/demo/demo_stage.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_stream_mng.h"
#include "game/assets/game_assets.h"
#include "platform/message_box.h"
#include "platform/window.h"

using namespace director_test;
using namespace demo_stage;

namespace {

class DemoCheckTest : public DemoStageTest {
 protected:
  void SetUp() override {
    DemoStageTest::SetUp();
    ASSERT_TRUE(StartPlayer());
    std::filesystem::current_path(work);  // "debug.txt" goes to the working directory
    director->Initialize();
    director->SetTextWindow(text.Get());
  }
  // The script pass of the check's report (UTF-8): one line per finding
  // under its row's heading.
  std::string ScriptPass() {
    // The check ends when a key goes down.
    int frames = 0;
    app->beforeFrame = [&]() {
      if (++frames % 10 == 0) platform::InjectKey(0x0D, frames % 20 == 0);
    };
    EXPECT_EQ(scenario->CheckScript(director.Get()), S_OK);
    app->beforeFrame = nullptr;
    std::ifstream in("debug.txt", std::ios::binary);
    const std::string report = platform::WindowTextToUtf8(
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()).c_str());
    const std::string head = "§スクリプトエラーチェック\r\n";
    EXPECT_EQ(report.rfind(head, 0), 0u) << report;
    return report.substr(head.size(), report.find("\r\n\r\n§") - head.size());
  }
  static std::vector<std::string> Findings(const std::string& pass) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < pass.size();) {
      const size_t end = std::min(pass.find("\r\n", at), pass.size());
      const std::string line = pass.substr(at, end - at);
      if (line.rfind("file[", 0) == 0) lines.push_back(line.substr(line.find("] ") + 2));
      at = end + 2;
    }
    return lines;
  }
};

TEST_F(DemoCheckTest, TheStoryAndItsMacrosCheckClean) {
  SetLong(scenario->GetSystemCDB(), "check_avg/behavior/check_fileexist", 1);  // voice files too
  // The block check names the "$menu_disable" of the choice (the run obeys
  // it); nothing else is found.
  EXPECT_EQ(Findings(ScriptPass()),
            (std::vector<std::string>{"$menu_begin...$menu_end 使用できないコマンドが存在します($menu_disable)"}));
  EXPECT_TRUE(platform::HeadlessMessageBoxes().empty());
}

TEST_F(DemoCheckTest, TheCheckScriptReportsEachMistake) {
  ref_ptr<IGStream> stream = GLibOpenStream((std::string("scenario/") + game_assets::kCheckScript + ".csv").c_str());
  ASSERT_TRUE(stream);
  // Only the check script: the story is the test above's.
  auto* player = dynamic_cast<GLibScenario*>(scenario.Get());
  ASSERT_NE(player, nullptr);
  std::vector<std::string> story;
  for (const auto& [no, file] : player->GetFiles()) story.push_back(file.name);
  for (const std::string& name : story) ASSERT_EQ(scenario->RemoveFile(name.c_str()), S_OK) << name;
  ASSERT_EQ(scenario->AppendFile(stream.Get(), game_assets::kCheckScript), S_OK);
  SetLong(scenario->GetSystemCDB(), "check_avg/behavior/check_fileexist", 1);

  const std::vector<std::string> expected = {
      "パラメータidが指定されていません",        "未定義のＢＧが使用されている:99",
      "未定義のＣＧが使用されている:98",         "未定義のキャラＩＤが使用されている:nobody",
      "未定義の服装ＩＤが使用されている:z",      "未定義の表情番号が使用されている:9",
      "ボイスファイルが存在しない:t01_9999.wav",
  };
  const std::string pass = ScriptPass();
  EXPECT_EQ(Findings(pass), expected) << pass;
  // One heading per page with a mistake, the "n" page and the "$" rows none.
  size_t headings = 0;
  for (size_t at = pass.find("■"); at != std::string::npos; at = pass.find("■", at + 1)) ++headings;
  EXPECT_EQ(headings, expected.size());
}

}  // namespace
