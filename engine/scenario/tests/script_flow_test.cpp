/*
 * Tests how the scenario player loads scripts and moves through them. They cover the header and
 * row checks of AppendFile, the label table built from appended files, the rules of Go, GoEx,
 * Gosub, Exit and Return, placing a frame by label and line or by file and row, and the position
 * prefix of log lines. The fixture initializes the player on the shared system tree and points its
 * log at a memory stream. TakeLog reads that stream and replaces it, and TakeBoxes of the shared
 * fixture reads the message boxes.
 */
#include <gtest/gtest.h>

#include "engine/scenario/tests/scenario_test_env.h"

namespace scenario_test {
namespace {

using Rows = std::vector<std::string>;
using Texts = std::vector<std::string>;

class ScriptFlowTest : public ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
    log = StreamOf("");
    m_player->SetLogStream(log.Get(), false);
  }
  // The log lines so far, as UTF-8; the log is emptied.
  Texts TakeLog() {
    Texts lines;
    std::string text = Utf8(StreamText(log.Get()));
    // Each log line ends with CR LF, as WriteLog writes it. A leading "file[...] " or "mem[...] "
    // prefix is cut at the first "] ", so "file[t01(12):340] bad thing" becomes "bad thing".
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find("\r\n", at);
      std::string line = text.substr(at, end - at);
      if (line.rfind("file[", 0) == 0 || line.rfind("mem[", 0) == 0) line = line.substr(line.find("] ") + 2);
      lines.push_back(line);
      at = end + 2;
    }
    // A fresh stream replaces the read one, so the next TakeLog sees only newer lines.
    log = StreamOf("");
    m_player->SetLogStream(log.Get(), false);
    return lines;
  }
  std::string Where() {
    GLibScenario::CallFrame* f = m_player->GetCurrentFrame();
    // The position is written as "<full label>@<row>", or as "stopped" when the call stack is
    // empty; the step tables compare against these strings.
    return f == nullptr ? "stopped" : f->label.fullName + "@" + std::to_string(f->row);
  }
  ref_ptr<IGStream> log;
};

TEST_F(ScriptFlowTest, AppendFileChecksHeaderAndRows) {
  std::string wideHeader;
  // This builds 130 columns, c0 to c129. With %line% at column 0 they push %seq% to column 131,
  // beyond column 127, so the header fails as if seq were absent.
  for (int i = 0; i < 130; ++i) wideHeader += "c" + std::to_string(i) + ",";
  struct Case {
    const char* what;
    Rows rows;
    HRESULT status;
    Texts boxes;
  };
  // Each case lists what is tested, the rows, the expected status and the expected boxes in order.
  // Header names match in capitals as well. A labelled "↓" row still loads with S_OK but raises a
  // box. Empty rows and "#" rows load without a box.
  const Case cases[] = {
      {"no seq", {"%line%,%text%", "1,a"}, E_FAIL, {"seqは必須です"}},
      {"no seq, no line", {"%text%", "a"}, E_FAIL, {"seqは必須です", "lineは必須です"}},
      {"capitals", {"%LINE%,%SEQ%", "1,@a"}, S_OK, {}},
      {"seq past column 127", {"%line%," + wideHeader + "%seq%", "1"}, E_FAIL, {"seqは必須です"}},
      {"empty main, then sub", {"%line%,%seq%", "1,@", "2,*x"}, E_FAIL, {"不正な小ラベルです [*x]"}},
      {"continued label row", {"%line%,%seq%", "1,@a", "↓,*b"}, S_OK, {"行番号行以外でのラベルは不正です [2]"}},
      {"label row without line",
       {"%line%,%seq%", "1,@a", ",*b"},
       E_FAIL,
       {"行番号行以外でのラベルは不正です [2]", "行番号が指定されていません At #0 (2)"}},
      {"page without line", {"%line%,%seq%,%text%", "1,@a,", ",,hello"}, E_FAIL,
       {"行番号が指定されていません At #0 (2)"}},
      {"empty and comment rows", {"%line%,%seq%,%text%", "1,@a,", ",,", ",#note,x"}, S_OK, {}},
      {"bad mark", {"%line%,%seq%", "1,x"}, E_FAIL, {"シーケンス行に不正な文字列があります。[x]"}},
      {"stream unreadable", {}, E_FAIL, {"GLibScenario::AppendFile　ストリームが異常です"}},
  };
  for (const Case& c : cases) {
    // Each case gets its own player, so the labels of earlier cases cannot collide; a repeated
    // main label fails, as the check at 282 shows.
    ref_ptr<GLibScenario> p = NewPlayer();
    HRESULT hr;
    if (c.rows.empty()) {
      // An empty row list stands for the case where AppendFile gets a null stream.
      hr = p->AppendFile(nullptr, "x");
    } else {
      hr = AppendScript(p.Get(), "s", c.rows);
    }
    EXPECT_EQ(hr, c.status) << c.what;
    EXPECT_EQ(TakeBoxes(), c.boxes) << c.what;
  }
}

TEST_F(ScriptFlowTest, LabelsOfFiles) {
  ASSERT_EQ(AppendScript(m_player.Get(), "one", {"%line%,%seq%,%st10_name%", "1,*sub,", "2,@A,", "3,*x,",
                                                  "4,&R,", "5,*r,", "↓,*late,"}),
            S_OK);
  TakeBoxes();
  ASSERT_EQ(AppendScript(m_player.Get(), "two", {"%line%,%seq%", "1,@B"}), S_OK);
  const auto& labels = m_player->GetLabels();
  struct Expect {
    const char* name;
    int32_t kind, row, line, file;
  };
  // The kind is 1 for main labels (the implicit one and "@"), 2 for "*" under "@", 3 for "&" and 4
  // for "*" under "&". The row counts data rows from 1, without the header. The line is the %line%
  // value, 0 for the implicit label and the "↓" row. fileNo follows append order, and each file's
  // implicit label is "__label_<fileNo>__".
  for (const Expect& e : {Expect{"__label_0__", 1, 1, 0, 0}, Expect{"__label_0__.sub", 2, 1, 1, 0},
                          Expect{"A.x", 2, 3, 3, 0}, Expect{"R", 3, 4, 4, 0}, Expect{"R.r", 4, 5, 5, 0},
                          Expect{"R.late", 4, 6, 0, 0}, Expect{"__label_1__", 1, 1, 0, 1}, Expect{"B", 1, 1, 1, 1}}) {
    auto it = labels.find(e.name);
    ASSERT_NE(it, labels.end()) << e.name;
    EXPECT_EQ(it->second.kind, e.kind) << e.name;
    EXPECT_EQ(it->second.row, e.row) << e.name;
    EXPECT_EQ(it->second.line, e.line) << e.name;
    EXPECT_EQ(it->second.fileNo, e.file) << e.name;
  }
  EXPECT_EQ(m_player->GetFiles().at(0).columns[GLibScenario::kColStName], -1);  // positions run 0 to 9

  // Main labels share one table across files, so a third file repeating "@B" is refused and raises
  // a box.
  EXPECT_EQ(AppendScript(m_player.Get(), "three", {"%line%,%seq%", "1,@B"}), E_FAIL);
  EXPECT_EQ(TakeBoxes(), Texts{"同名のラベルが存在します[@B]"});

  ASSERT_EQ(m_player->GoEx("B"), S_OK);
  // File names match regardless of case. The removal is refused while a frame runs in the file,
  // works after Exit and takes the file's labels out of the table; a second removal finds no file.
  // labels is a reference to the player's map, so it shows the removal.
  EXPECT_EQ(m_player->RemoveFile("TWO"), E_FAIL);  // a frame runs in it
  m_player->Exit(nullptr);
  EXPECT_EQ(m_player->RemoveFile("TWO"), S_OK);
  EXPECT_EQ(labels.count("B"), 0u);
  EXPECT_EQ(m_player->RemoveFile("two"), E_FAIL);

  // A new start-up numbers files from 0 again.
  ASSERT_EQ(m_player->Initialize(m_system.Get(), false), S_OK);
  ASSERT_EQ(AppendScript(m_player.Get(), "again", {"%line%,%seq%", "1,@A"}), S_OK);
  EXPECT_EQ(m_player->GetLabels().at("A").fileNo, 0);
}

TEST_F(ScriptFlowTest, GoRules) {
  // The script has main label A with sub-label x, a main label also named x, B with sub-label y,
  // the "&" label R with sub-label r2, and C.
  ASSERT_EQ(AppendScript(m_player.Get(), "s", {"%line%,%seq%", "1,@A", "2,*x", "3,@x", "4,@B", "5,*y", "6,&R",
                                               "7,*r2", "8,@C"}),
            S_OK);
  struct Step {
    const char* op;
    const char* label;
    HRESULT status;
    const char* where;
    const char* message;
  };
  // The steps run in order on one player, each starting where the previous one left. Go refuses a
  // sub-label of another main label and an "&" label, which GoEx accepts. Inside R, Go refuses the
  // main label C but reaches R's own sub-label r2.
  const Step steps[] = {
      {"go", "nope", E_FAIL, "stopped", "go:指定ラベルが見つからない:(nope);"},  // the pushed frame goes again
      {"go", "A", S_OK, "A@1", nullptr},
      {"go", "x", S_OK, "A.x@2", nullptr},  // the sub-label before the main label x
      {"go", "B.y", E_FAIL, "A.x@2", "go:飛び先が、他の大ラベルまたはサブラベルに属している(B.y)"},
      {"go", "R", E_FAIL, "A.x@2", "go:飛び先が、サブラベルです(R)"},
      {"go", "B", S_OK, "B@4", nullptr},
      {"goex", "R", S_OK, "R@6", nullptr},
      {"go", "C", E_FAIL, "R@6", "go:サブラベル内から、大ラベルへのgoはできません(C)"},
      {"go", "r2", S_OK, "R.r2@7", nullptr},
      {"exit", nullptr, S_OK, "stopped", nullptr},
      {"go", "R", S_OK, "R@6", nullptr},  // any label from an empty stack
  };
  for (const Step& s : steps) {
    const std::string op = s.op;
    // The op picks the call; "exit" passes the label, which is null in these steps.
    HRESULT hr = op == "go" ? m_player->Go(s.label) : op == "goex" ? m_player->GoEx(s.label) : m_player->Exit(s.label);
    EXPECT_EQ(hr, s.status) << op << " " << (s.label ? s.label : "");
    EXPECT_EQ(Where(), s.where) << op << " " << (s.label ? s.label : "");
    EXPECT_EQ(TakeLog(), s.message ? Texts{s.message} : Texts{}) << op << " " << (s.label ? s.label : "");
  }

  // Gosub: the caller moves to its return label first, whatever follows.
  m_player->Exit(nullptr);
  ASSERT_EQ(m_player->Go("A"), S_OK);
  // The return label x is set before the target is checked, so this failing Gosub still moves the
  // caller to A.x@2.
  EXPECT_EQ(m_player->Gosub("B", "x"), E_FAIL);
  EXPECT_EQ(TakeLog(), Texts{"gosub:飛び先ラベルがサブラベルではありません(B)"});
  EXPECT_EQ(Where(), "A.x@2");
  EXPECT_EQ(m_player->Gosub("R.r2", "x"), S_OK);
  EXPECT_EQ(Where(), "R.r2@7");
  EXPECT_EQ(m_player->GetCallStack().size(), 2u);
  // From inside R.r2, setting the return label x fails first, because Go from a sub-label to a
  // main label is refused. The missing target then adds a third log line.
  EXPECT_EQ(m_player->Gosub("none", "x"), E_FAIL);
  EXPECT_EQ(TakeLog(), (Texts{"go:サブラベル内から、大ラベルへのgoはできません(x)", "gosub:戻り先ラベル設定失敗(x)",
                              "gosub:飛び先ラベルが見つからない(none)"}));
  m_player->Return();
  EXPECT_EQ(Where(), "A.x@2");
  // The first Return pops R.r2 back to A.x@2; the second empties the stack, and the player stops
  // with exit/code left empty.
  m_player->Return();
  EXPECT_TRUE(m_player->IsStopped());
  EXPECT_STREQ(m_player->GetSystemCDB()->GetString("exit/code")->GetString(), "");
}

TEST_F(ScriptFlowTest, PlacingFramesOnLines) {
  // No final line break: no empty last row that line 0 would match.
  ref_ptr<IGStream> text = StreamOf(Sjis("%line%,%seq%,%text%\r\n1,,p1\r\n2,,p2\r\n3,@L,\r\n↓,,cont\r\n4,*s,\r\n5,,p5"));
  ASSERT_EQ(m_player->AppendFile(text.Get(), "find"), S_OK);
  EXPECT_EQ(m_player->GotoLabel("L", 0), E_FAIL);  // "↓" rows are never matched
  EXPECT_EQ(Where(), "L@3");
  EXPECT_EQ(m_player->GotoLabel("L", 5), S_OK);
  EXPECT_EQ(Where(), "L@6");
  m_player->Exit(nullptr);
  EXPECT_EQ(m_player->GotoLabel("missing", 0), E_FAIL);
  EXPECT_TRUE(m_player->IsStopped());

  // Files are found by name regardless of case. Row 2 lies before row 3, the first label, so it
  // falls under the implicit label; row 6 lies after *s on row 5.
  EXPECT_EQ(m_player->FindRow("FIND", 2), S_OK);  // above every mark: the implicit label
  EXPECT_EQ(Where(), "__label_0__@2");
  m_player->Exit(nullptr);
  EXPECT_EQ(m_player->FindRow("find", 6), S_OK);
  EXPECT_EQ(Where(), "L.s@6");
  m_player->Exit(nullptr);
  EXPECT_EQ(m_player->FindRow("nofile", 2), E_FAIL);
}

TEST_F(ScriptFlowTest, LogLinesNameTheScriptPosition) {
  ASSERT_EQ(AppendScript(m_player.Get(), "t01", {"%line%,%seq%", "1,@A"}), S_OK);
  ASSERT_EQ(m_player->Go("A"), S_OK);
  m_player->GetCurrentFrame()->row = 12;
  m_player->GetCurrentFrame()->line = 340;
  m_player->WriteLog("bad thing");
  EXPECT_EQ(StreamText(log.Get()), "file[t01(12):340] bad thing\r\n");
}

}  // namespace
}  // namespace scenario_test
