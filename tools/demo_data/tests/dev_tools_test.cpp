// The script writers' tools on the demo data: the checker finds nothing, and
// the table-data archive holds the table tree and every project script.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_config.h"
#include "engine/core/glib_helpers.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/storage/glib_stream_mng.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/storage/glib_archive.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_csv.h"
#include "game/assets/game_assets.h"
#include "platform/message_box.h"
#include "platform/window.h"
#if DEMO_CHECK_SWITCH
#include <cstdlib>

#include "game/entry.h"
#include "tools/demo_data/generator.h"
#include "tests/support/temp_folder.h"
#endif

namespace fs = std::filesystem;

namespace {

class DemoToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GLibRegisterScenarioFactory();
    platform::ClearHeadlessMessageBoxes();
    m_work = fs::path(test_support::TestHome()) / "demo_tools";
    fs::create_directories(m_work);
    m_cwd = fs::current_path();
    fs::current_path(m_work);  // "debug.txt" goes to the working directory
    GLibCreateInstance(CLSID_GLibBgMng, m_pictures);
    GLibGetInterfaceMng()->SetObject(OBJID_IGBgMng, m_pictures.Get());

    const fs::path root = fs::path(DEMO_DATA_DIR) / "loose";
    ConfigInfo config;
    config.SetPath((root / "config.cfg").string());
    m_system = GLibNewCDBNode();
    m_system->GetString("global_savedata/filename")->SetString((m_work / "gsave.dat").string().c_str());
    // Mounted as the game's start-up does, patch folders included.
    IGStreamMng* mng = GLibIfSingleton<IGStreamMng>::Get(GUID_IGStreamMng, GUID_IGStreamMng);
    ASSERT_NE(mng, nullptr);
    for (const char* g : game_assets::kGroups) mng->SetPath(g, (root / config.GetString((std::string("archive/") + g).c_str())).c_str());
    std::string list = config.GetString("archive/add");
    while (!list.empty()) {
      const size_t comma = list.find(',');
      const fs::path entry = root / list.substr(0, comma);
      list = comma == std::string::npos ? "" : list.substr(comma + 1);
      std::ifstream alias(entry / game_assets::kAliasMember, std::ios::binary);
      const std::string name((std::istreambuf_iterator<char>(alias)), std::istreambuf_iterator<char>());
      mng->AddPath(name.c_str(), entry.c_str());
    }
    ref_ptr<IGScPlayer> made;
    ASSERT_EQ(GLibCreateInstance(CLSID_GLibScenario, made), S_OK);
    m_player = ref_ptr<GLibScenario>(dynamic_cast<GLibScenario*>(made.Get()));
    ASSERT_EQ(m_player->Initialize(m_system.Get(), true), S_OK);
  }
  void TearDown() override {
    m_player.Reset();
    GLibGetInterfaceMng()->SetObject(OBJID_IGBgMng, nullptr);
    fs::current_path(m_cwd);
    fs::remove_all(m_work);
    platform::ClearHeadlessMessageBoxes();
  }
  fs::path m_work;
  fs::path m_cwd;
  ref_ptr<IUnknown> m_pictures;
  ref_ptr<IGCDBNode> m_system;
  ref_ptr<GLibScenario> m_player;
};

std::string Dump(IGCDBNode* node) {
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  node->Dump(s.Get(), 0);
  std::string text(s->GetSize(), '\0');
  s->Seek(0);
  s->Read(text.data(), static_cast<uint32_t>(text.size()));
  return text;
}

// Every picture, stand file and music file that the tables name is there.
// (Without a director the script pass reports the stage director's own
// commands; the switch test below runs every pass with it.)
TEST_F(DemoToolsTest, CheckerFindsEveryFileTheTablesName) {
  m_system->GetLong("check_avg/behavior/check_fileexist")->SetValue(1);
  EXPECT_EQ(m_player->CheckScript(nullptr), S_OK);
  std::ifstream in("debug.txt", std::ios::binary);
  const std::string report = platform::WindowTextToUtf8(
      std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()).c_str());
  const size_t exist = report.find("§ファイル存在チェック\r\n");
  const size_t unused = report.find("\r\n\r\n§ファイル未使用チェック");
  ASSERT_NE(exist, std::string::npos) << report;
  ASSERT_NE(unused, std::string::npos) << report;
  EXPECT_EQ(report.substr(exist, unused - exist), "§ファイル存在チェック\r\n") << report;
  EXPECT_TRUE(platform::HeadlessMessageBoxes().empty());
}

#if DEMO_CHECK_SWITCH
// The game's switch, with the stage director and every pass, on the archives:
// the one finding is the "$menu_disable" of the choice, which the checker
// names inside a menu block although the run obeys it; so the exit code is 1.
TEST(DemoCheckSwitchTest, CheckScriptFindsOnlyTheDisabledChoice) {
  // The working folder and the user's folders, given back as they were.
  const test_support::WorkingFolder folder("demo_switch");
  ASSERT_FALSE(folder.path.empty());
  const fs::path work = folder.path;
  setenv("PETALLAMP_BACKEND", "headless", 1);
  // The generated configuration and its archives, linked into the working
  // directory where the game looks for them.
  for (const auto& entry : fs::directory_iterator(DEMO_DATA_DIR)) {
    const fs::path& p = entry.path();
    if (p.extension() == ".dat" || p.filename() == "config.cfg") fs::create_symlink(p, work / p.filename());
  }
  char name[] = "petallamp";
  char option[] = "-check_script";
  char* argv[] = {name, option, nullptr};
  // The game makes and ends a process manager of its own; the other tests
  // get theirs back afterwards.
  GLibReleaseInterfaceMng();
  const int rc = PetallampMain(2, argv);
  std::string error;
  ASSERT_TRUE(demo_data::EnsureEngine(&error)) << error;
  std::ifstream in("debug.txt", std::ios::binary);
  const std::string report = platform::WindowTextToUtf8(
      std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()).c_str());
  EXPECT_EQ(rc, 1) << report;
  EXPECT_EQ(report,
            "§スクリプトエラーチェック\r\n■[エラー発生:      28行目(28)]\r\n"
            "file[t01(28):28] $menu_begin...$menu_end 使用できないコマンドが存在します($menu_disable)\r\n\r\n\r\n"
            "§ファイル存在チェック\r\n\r\n\r\n§ファイル未使用チェック\r\n\n\n\n");
}
#endif

TEST_F(DemoToolsTest, TableDataHoldsTheTreeAndEveryScript) {
  ASSERT_EQ(m_player->BuildTableData("tables.dat"), S_OK);
  ref_ptr<GLibFileStream> file(new GLibFileStream());
  ASSERT_TRUE(file->Open("tables.dat", "rb"));
  ref_ptr<IGArchive> archive;
  ASSERT_EQ(GLibCreateInstance(CLSID_GLibArchive2, archive), S_OK);
  ASSERT_EQ(archive->Open(file.Get()), S_OK);
  ref_ptr<IGStream> tables;
  ASSERT_EQ(archive->OpenFile("tabledata", tables.PutRef()), S_OK);
  ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
  ASSERT_GT(tree->Load(tables.Get()), 0u);
  EXPECT_EQ(Dump(tree.Get()), Dump(m_player->GetTableCDB()));

  IGCDBDataStringArray* files = m_player->GetTableCDB()->GetStringArray("project/files");
  ASSERT_GT(files->GetCount(), 0);
  for (int32_t i = 0; i < files->GetCount(); ++i) {
    ref_ptr<IGStream> member;
    ASSERT_EQ(archive->OpenFile(files->GetString(i), member.PutRef()), S_OK) << files->GetString(i);
    GLibCsvRead table;
    ASSERT_TRUE(table.Load(member.Get()));
    EXPECT_GT(table.GetRowCount(), 1) << files->GetString(i);
  }
}

}  // namespace
