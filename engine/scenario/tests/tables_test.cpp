/*
 * Tests how the player loads its table files into one table tree. It compares the demo set with a
 * golden dump and checks that CSV and BCS sources give the same tree. It checks that a table
 * missing a required column gives E_FAIL and one message box, and that header keys past column 99
 * are not seen. It also checks cell defaults, duplicate keys and flag parsing. TablesTest writes
 * tables through the shared fixture and can convert them all to BCS, while ExpectGolden compares
 * text with a file under the test data directory.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/scenario/tests/scenario_test_env.h"
#include "engine/storage/glib_csv.h"
#include "platform/message_box.h"

namespace scenario_test {
namespace {

class TablesTest : public ScenarioTest {
 protected:
  // The rows include edge cases: non-numeric keys in _cg and _event, empty cells, a _stand block
  // between %def_begin% and %DEF_END% with a face-number row and a row outside it, and an unknown
  // variable type.
  void WriteDemoTables() {
    WriteTable("_cg", {"%no%,%filename%,%thumbnail%,%conceal%,%info%,%defzoom%,%type%",
                       "1,cg01,cg01_s,0,海辺,1.5,ev", "2,cg02,,1,,,", "x,skipped,,,,,", "3,cg03,,0,,2,"});
    WriteTable("_bg", {"%NO%,%filename%,%info%", "10,bg_room,部屋", "11,bg_sky,"});
    WriteTable("_stand", {"%sys%,%char_id%,%stx%,%cloth_id%,%fb%,,%fe%", "%face_no%,,,,1,2,3",
                          "%def_begin%,hana,hana.stx,uniform,@,,7", ",,,casual,1,1,1",
                          "%DEF_END%,mio,mio.stx,,,,", "outside,kai,kai.stx,x,1,1,1"});
    WriteTable("_music", {"%no%,%filename%,%volume%,%pos%,%loop%,%title%", "1,bgm01,-300,1000,FALSE,始まり",
                          "2,bgm02,0,,no,", "3,bgm03,,,,"});
    WriteTable("_event", {"%no%,%label%,%cg%,%comment%", "5,ev_beach,1,浜辺", ",none,,", "7a,ev_night,2,"});
    WriteTable("_variable", {"%name%,%type%,%default%", "score,l,3", "clear_count,G,0", "mood,,2", "bad,x,9"});
    WriteTable("_define", {"%name%,%replace%", "hero,花子", "place,海辺の町"});
    WriteTable("_project", {"%filename%,%macro%", "t01,FALSE", "macro,TRUE", "t02,"});
    WriteTable("_chapter", {"%label%,%title%,%info%", "t01_entry,第一章,始まり"});
  }

  // Replaces every ".csv" table by its ".bcs" copy.
  void ConvertToBcs() {
    // Each .csv file is loaded, saved as a .bcs beside it and then deleted, so the next player
    // finds only the BCS copies.
    for (const auto& e : std::filesystem::directory_iterator(m_dataDir)) {
      if (e.path().extension() != ".csv") continue;
      ref_ptr<GLibCsvRead> table(new GLibCsvRead());
      ref_ptr<IGStream> in = StreamOf(ReadFile(e.path().string()));
      ASSERT_TRUE(table->Load(in.Get()));
      ref_ptr<GLibMemStream> out(new GLibMemStream());
      ASSERT_TRUE(table->SaveBcs(out.Get()));
      std::filesystem::path bcs = e.path();
      bcs.replace_extension(".bcs");
      WriteFile(bcs.string(), StreamText(out.Get()));
      std::filesystem::remove(e.path());
    }
  }
};

void ExpectGolden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(SCENARIO_TEST_DATA) + "/" + name;
  // With no golden file the actual text is written as the new one and the test fails once; later
  // runs compare against that file.
  if (!OnDisk(path)) {
    WriteFile(path, actual);
    ADD_FAILURE() << "golden file written: " << path;
    return;
  }
  EXPECT_EQ(actual, ReadFile(path));
}

TEST_F(TablesTest, CsvAndBcsGiveTheSameTableTree) {
  WriteDemoTables();
  ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
  const std::string fromCsv = DumpText(m_player->GetTableCDB());
  // The golden file is compared in UTF-8, while the BCS check below compares the raw dumps.
  ExpectGolden("tables.txt", Utf8(fromCsv));
  // A load with no errors must raise no message box.
  EXPECT_TRUE(TakeBoxes().empty());

  ConvertToBcs();
  // A fresh player loads the converted tables through the same system object.
  ref_ptr<GLibScenario> second = NewPlayer();
  ASSERT_EQ(second->Initialize(m_system.Get(), false), S_OK);
  EXPECT_EQ(DumpText(second->GetTableCDB()), fromCsv);
}

TEST_F(TablesTest, MissingRequiredColumnsStopTheLoad) {
  struct Case {
    const char* table;
    const char* header;
    const char* message;
  };
  // Each case writes a single table whose header lacks a column the loader requires. For _stand
  // the header is complete, but the hana definition leaves its stx cell empty, which gives a
  // different message.
  const Case cases[] = {
      {"_cg", "%no%,%filename%", "列定義が異常です（cg table)"},
      {"_bg", "%no%", "列定義が異常です（bg table)"},
      {"_music", "%filename%", "列定義が異常です（mu table)"},
      {"_event", "%no%", "列定義が異常です（event table)"},
      {"_variable", "%name%", "列定義が異常です（va table)"},
      {"_define", "%replace%", "列定義が異常です（def table)"},
      {"_project", "%macro%", "列定義が異常です（pj table)"},
      {"_chapter", "%title%", "列定義が異常です (cp table)"},
      {"_stand", "%sys%,%char_id%,%stx%\r\n%def_begin%,hana,\r\n%def_end%,,",
       "stx:キャラクター定義にファイル名がありません(hana)"},
  };
  for (const Case& c : cases) {
    // The data directory is cleared between cases, so tables from an earlier case cannot affect
    // the next load.
    std::filesystem::remove_all(m_dataDir);
    WriteTable(c.table, {c.header});
    ref_ptr<GLibScenario> player = NewPlayer();
    EXPECT_EQ(player->Initialize(m_system.Get(), false), E_FAIL) << c.table;
    EXPECT_FALSE(player->IsInitialized());
    // Exactly one message box is expected for each failing load.
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{c.message}) << c.table;
  }
  // The message is the CP932 text itself, byte for byte.
  std::filesystem::remove_all(m_dataDir);
  WriteTable("_chapter", {"%title%"});
  NewPlayer()->Initialize(m_system.Get(), false);
  // This load alone must account for exactly one recorded box.
  ASSERT_EQ(platform::HeadlessMessageBoxes().size(), 1u);
  EXPECT_EQ(platform::HeadlessMessageBoxes()[0].text,
            "\x97\xf1\x92\xe8\x8b`\x82\xaa\x88\xd9\x8f\xed\x82\xc5\x82\xb7 (cp table)");
}

TEST_F(TablesTest, HeaderKeysBeyondColumn99AreNotSeen) {
  std::string header;
  // The 100 filler columns h0 to h99 push %no% to column 100, past the last key the loader reads,
  // so cg appears to lack its required columns.
  for (int i = 0; i < 100; ++i) header += "h" + std::to_string(i) + ",";
  WriteTable("_cg", {header + "%no%,%filename%,%conceal%"});
  EXPECT_EQ(m_player->Initialize(m_system.Get(), false), E_FAIL);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"列定義が異常です（cg table)"});
}

TEST_F(TablesTest, CellRules) {
  // The header leaves out thumbnail, defzoom and info, and the two rows keyed 5 check that the
  // later row wins.
  WriteTable("_cg", {"%no%,%filename%,%conceal%", "4,a,0", "5,first,0", "5,second,1"});
  WriteTable("_music", {"%no%,%filename%,%loop%", "1,m,false", "2,m,FALSE", "3,m,0", "4,m,no", "5,m,"});
  WriteTable("_project", {"%filename%", "a", "", "b"});
  ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
  IGCDBNode* t = m_player->GetTableCDB();
  // A missing thumbnail column gives an empty string and defzoom defaults to "1.0", while a
  // missing info column leaves no node at all.
  EXPECT_STREQ(t->GetString("cg/4/thumbnail")->GetString(), "");
  EXPECT_STREQ(t->GetString("cg/4/defzoom")->GetString(), "1.0");
  EXPECT_EQ(t->GetData("cg/4/info"), nullptr);
  EXPECT_STREQ(t->GetString("cg/5/filename")->GetString(), "second");
  // Keys 1 to 5: "false" and "FALSE" give loop 0, while "0", "no" and an empty cell give 1.
  const int32_t loops[] = {0, 0, 1, 1, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(t->GetLong(("music/" + std::to_string(i + 1) + "/loop").c_str())->GetValue(), loops[i]) << i;
  }
  // The empty project row is skipped, leaving a and b; with no %macro% column, no macrofiles node
  // is made.
  IGCDBDataStringArray* files = t->GetStringArray("project/files");
  ASSERT_EQ(files->GetCount(), 2);
  EXPECT_STREQ(files->GetString(1), "b");
  EXPECT_EQ(t->GetData("project/macrofiles"), nullptr);
}

}  // namespace
}  // namespace scenario_test
