/*
 * Checks the table-data archive the player builds. It must hold the loaded table tree under
 * "tabledata" and each project script under its file name, and each script must read back with the
 * same cells as its CSV. The project table names t01 twice and also a script called missing that
 * has no file.
 */
#include <gtest/gtest.h>

#include "engine/core/glib_helpers.h"
#include "engine/scenario/tests/scenario_test_env.h"
#include "engine/storage/glib_archive.h"
#include "engine/storage/glib_csv.h"

namespace scenario_test {
namespace {

class TableDataTest : public ScenarioTest {};

TEST_F(TableDataTest, ArchiveHoldsTheTableTreeAndEveryScriptAsBcs) {
  // Points the global save file into the test directory before the player initializes.
  m_system->GetString("global_savedata/filename")->SetString((m_dir + "/gsave.dat").c_str());
  // t01 is listed twice and "missing" has no script file, yet both must still open from the
  // archive below.
  WriteTable("_project", {"%filename%,%macro%", "t01,FALSE", "missing,FALSE", "t01,FALSE"});
  WriteTable("t01", {"%line%,%seq%,%text%", "1,@start,", "2,,hello"});
  ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
  const std::string path = m_dir + "/tabledata.arc";
  ASSERT_EQ(m_player->BuildTableData(path.c_str()), S_OK);

  ref_ptr<GLibFileStream> file(new GLibFileStream());
  ASSERT_TRUE(file->Open(path.c_str(), "rb"));
  ref_ptr<IGArchive> archive;
  ASSERT_EQ(GLibCreateInstance(CLSID_GLibArchive2, archive), S_OK);
  ASSERT_EQ(archive->Open(file.Get()), S_OK);

  ref_ptr<IGStream> tables;
  ASSERT_EQ(archive->OpenFile("tabledata", tables.PutRef()), S_OK);
  ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
  ASSERT_GT(tree->Load(tables.Get()), 0u);
  EXPECT_EQ(DumpText(tree.Get()), DumpText(m_player->GetTableCDB()));

  ref_ptr<IGStream> script;
  ASSERT_EQ(archive->OpenFile("t01", script.PutRef()), S_OK);
  GLibCsvRead read;
  ASSERT_TRUE(read.Load(script.Get()));
  GLibCsvRead direct;
  ASSERT_TRUE(direct.Open("scenario/t01.csv"));
  // Every row of the plain CSV must match the archived copy in its first three columns; cell (2,
  // 2) is column 2 of the second data row, "hello".
  for (int32_t r = 0; r < direct.GetRowCount(); ++r) {
    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(read.GetString(c, r), direct.GetString(c, r)) << c << "," << r;
  }
  EXPECT_EQ(read.GetString(2, 2), "hello");

  // A script that cannot be opened is kept as an empty table.
  ref_ptr<IGStream> missing;
  ASSERT_EQ(archive->OpenFile("missing", missing.PutRef()), S_OK);
  GLibCsvRead empty;
  // The Load result is not asserted here, only that the table has zero rows.
  empty.Load(missing.Get());
  EXPECT_EQ(empty.GetRowCount(), 0);
}

}  // namespace
}  // namespace scenario_test
