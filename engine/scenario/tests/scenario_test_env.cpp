/*
 * Provides the helpers and the gtest fixture shared by the scenario player tests. The helpers
 * convert text between UTF-8 and CP932, read and write files after queued writes are flushed, and
 * wrap bytes in memory streams. SetUp starts the headless platform and registers the engine and
 * scenario factories in a new interface manager. It then makes an empty per-test folder, builds a
 * system tree whose "folder/scenario" names that folder's "scenario" subfolder, and creates the
 * player. TearDown releases the player and tree before the interface manager and clears the
 * recorded message boxes.
 */
#include "engine/scenario/tests/scenario_test_env.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/glib_helpers.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/factories/engine_factories.h"
#include "engine/storage/glib_cdb.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "platform/file.h"
#include "tests/support/headless.h"
#include "tests/support/temp_folder.h"

namespace scenario_test {

std::string Sjis(const std::string& utf8) { return platform::Utf8ToCp932(utf8); }

std::string Utf8(const std::string& cp932) { return platform::WindowTextToUtf8(cp932.c_str()); }

std::string CsvText(const std::vector<std::string>& rows) {
  std::string text;
  // Every row, the last included, gets its own CR LF, so {"a","b"} becomes "a\r\nb\r\n". The
  // joined text is converted to CP932 in one call.
  for (const std::string& r : rows) text += r + "\r\n";
  return Sjis(text);
}

std::string ReadFile(const std::string& path) {
  platform::FlushFileWrites();  // the disk as the writer thread leaves it
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool OnDisk(const std::string& path) {
  platform::FlushFileWrites();
  return std::filesystem::exists(path);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  platform::FlushFileWrites();
  // Parent folders are created first so a test can write into a folder that does not yet exist;
  // trunc drops any earlier content.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ref_ptr<IGStream> StreamOf(const std::string& bytes) {
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  // Empty input skips Write and leaves an empty stream; the seek to 0 lets a reader start at the
  // first byte.
  if (!bytes.empty()) s->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  s->Seek(0);
  return s;
}

std::string StreamText(IGStream* stream) {
  // The buffer is sized from GetSize, and the stream is rewound so its earlier position does not
  // matter. The buffer is then cut to the count Read returns, so a short read yields only the
  // bytes read.
  std::string text(stream->GetSize(), '\0');
  stream->Seek(0);
  if (!text.empty()) text.resize(stream->Read(text.data(), static_cast<uint32_t>(text.size())));
  return text;
}

std::string DumpText(IGCDBNode* node) {
  ref_ptr<GLibMemStream> s(new GLibMemStream());
  // The dump goes into a fresh memory stream, which StreamText rewinds and reads whole.
  node->Dump(s.Get(), 0);
  return StreamText(s.Get());
}

void ScenarioTest::SetUp() {
  // The order matters: the platform comes first, then the engine factories, then the interface
  // manager, and the scenario factory last, because it is registered into that manager. A failing
  // ASSERT_EQ returns from SetUp and skips the steps after it.
  test_support::StartHeadless();
  GLibInstallEngineFactories();
  ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
  GLibRegisterScenarioFactory();

  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path dir = std::filesystem::path(test_support::TestHome()) / "scenario_tests";
  // The folder is named "<suite>.<test>", and remove_all clears what an earlier run left, so each
  // test starts with an empty data folder.
  dir /= std::string(info->test_suite_name()) + "." + info->name();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "scenario");
  m_dir = dir.string();
  m_dataDir = (dir / "scenario").string();

  m_system = GLibNewCDBNode();
  // WriteTable puts its CSV files in this folder, which is where the player is told to look.
  m_system->GetString("folder/scenario")->SetString(m_dataDir.c_str());
  m_system->GetString("app/name")->SetString("petallamp-test");
  m_player = NewPlayer();
}

void ScenarioTest::TearDown() {
  // The player and tree are released while the interface manager still exists, and queued writes
  // are flushed before the manager goes.
  m_player.Reset();
  m_system.Reset();
  platform::FlushFileWrites();
  GLibReleaseInterfaceMng();
  GLibSetEngineFactoryTable(nullptr);
  platform::ClearHeadlessMessageBoxes();
  test_support::EndHeadless();
}

void ScenarioTest::WriteTable(const std::string& name, const std::vector<std::string>& rows) {
  WriteFile(m_dataDir + "/" + name + ".csv", CsvText(rows));
}

std::vector<std::string> ScenarioTest::TakeBoxes() {
  std::vector<std::string> texts;
  // Box texts are converted to UTF-8 so tests can compare them with UTF-8 literals. Clearing the
  // record afterwards means the next call sees only newer boxes.
  for (const auto& b : platform::HeadlessMessageBoxes()) texts.push_back(Utf8(b.text));
  platform::ClearHeadlessMessageBoxes();
  return texts;
}

HRESULT ScenarioTest::AppendScript(IGScPlayer* player, const std::string& name,
                                   const std::vector<std::string>& rows) {
  ref_ptr<IGStream> s = StreamOf(CsvText(rows));
  return player->AppendFile(s.Get(), Sjis(name).c_str());
}

ref_ptr<GLibScenario> ScenarioTest::NewPlayer() {
  ref_ptr<IGScPlayer> made;
  // EXPECT is used instead of ASSERT because this function returns a value. If the made object is
  // not a GLibScenario, dynamic_cast gives a null pointer.
  EXPECT_EQ(GLibCreateInstance(CLSID_GLibScenario, made), S_OK);
  return ref_ptr<GLibScenario>(dynamic_cast<GLibScenario*>(made.Get()));
}

}  // namespace scenario_test
