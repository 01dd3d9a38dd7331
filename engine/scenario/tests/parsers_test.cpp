/*
 * Checks the player's cell parsers, one call per case: command cells split into a command word and
 * comma-separated parameters with quotes and backslash escapes, tag cells turned into tags with
 * attribute maps, and the free helpers for splitting on commas and ending a path with a separator.
 * The fixture points the player's log at an in-memory stream before each test, so a test can
 * compare exactly what each format error writes. Malformed cells return GLIB_SC_E_FORMAT and log
 * one line each. Double-byte text whose trail byte looks like a backslash must come through
 * unsplit.
 */
#include <gtest/gtest.h>

#include "engine/scenario/tests/scenario_test_env.h"

namespace scenario_test {
namespace {

class ParserTest : public ScenarioTest {
 protected:
  // The log is replaced with an empty stream before each test, so Log() holds only what that
  // test's calls wrote.
  void SetUp() override {
    ScenarioTest::SetUp();
    log = StreamOf("");
    m_player->SetLogStream(log.Get(), false);
  }
  // Converted to UTF-8 so expectations can be written as source literals.
  std::string Log() { return Utf8(StreamText(log.Get())); }
  ref_ptr<IGStream> log;
};

struct CommandCase {
  const char* cell;
  HRESULT status;
  const char* word;
  std::vector<std::string> params;
};

TEST_F(ParserTest, CommandCellsSplitIntoWordAndParameters) {
  // Only spaces end the command word: a tab stays inside it ("$go\tlbl" is one word with no
  // parameters). A trailing comma adds no parameter, but a leading one adds an empty first. After
  // a closed quote, ", z" gives an empty parameter before "z", while a plain space just starts the
  // next one. An unclosed quote, a quote inside a bare parameter and a trailing backslash are
  // format errors.
  const CommandCase cases[] = {
      {"$go", S_OK, "$go", {}},
      {"$go  lbl", S_OK, "$go", {"lbl"}},
      {"$go\tlbl", S_OK, "$go\tlbl", {}},
      {"$cmd a ,b", S_OK, "$cmd", {"a ", "b"}},
      {"$cmd a,", S_OK, "$cmd", {"a"}},
      {"$cmd ,a", S_OK, "$cmd", {"", "a"}},
      {"$cmd ,\"x y\", z", S_OK, "$cmd", {"", "x y", "", "z"}},
      {"$cmd \"x y\", z", S_OK, "$cmd", {"x y", "", "z"}},
      {"$cmd \"x y\" z", S_OK, "$cmd", {"x y", "z"}},
      {"$cmd a\\,b", S_OK, "$cmd", {"a,b"}},
      {"$cmd \"a\\\"b\"", S_OK, "$cmd", {"a\"b"}},
      {"$cmd \"abc", GLIB_SC_E_FORMAT, "$cmd", {}},
      {"$cmd a\"b", GLIB_SC_E_FORMAT, "$cmd", {}},
      {"$cmd a\\", GLIB_SC_E_FORMAT, "$cmd", {}},
  };
  for (const CommandCase& c : cases) {
    GLibScenario::ParsedCommand out;
    EXPECT_EQ(m_player->ParseCommand(c.cell, out), c.status) << c.cell;
    // On a format error the word is already set but no parameters are kept.
    EXPECT_EQ(out.command, c.word) << c.cell;
    EXPECT_EQ(out.params, c.params) << c.cell;
  }
  // Only the three failing cells are logged, one CRLF-ended line each, in case order, with the
  // cell in brackets.
  EXPECT_EQ(Log(), "書式エラー [$cmd \"abc]\r\n書式エラー [$cmd a\"b]\r\n書式エラー [$cmd a\\]\r\n");
}

// A cell not starting with '$' is refused with E_FAIL and the output object is left as it was.
TEST_F(ParserTest, CommandOutsideDollarIsRefusedUntouchedAndLongParametersStayWhole) {
  GLibScenario::ParsedCommand out;
  out.command = "kept";
  EXPECT_EQ(m_player->ParseCommand("go x", out), E_FAIL);
  EXPECT_EQ(out.command, "kept");

  // Double-byte characters whose trail byte is a backslash or a comma-free
  // lookalike stay whole; a long parameter is not cut.
  const std::string wide = Sjis("ソ表,能");
  // A 3000-character parameter shows that parameters have no length cap.
  const std::string longParam(3000, 'x');
  ASSERT_EQ(m_player->ParseCommand(("$cmd " + wide + "," + longParam).c_str(), out), S_OK);
  // The trail bytes of the wide characters neither escape nor split; only the real ASCII comma
  // between them does.
  EXPECT_EQ(out.params, (std::vector<std::string>{Sjis("ソ表"), Sjis("能"), longParam}));
}

TEST_F(ParserTest, TagCellsGiveTagsWithAttributes) {
  std::list<GLibTagInfo> tags;
  // Unquoted, single-quoted and double-quoted values are all accepted; a bare attribute such as
  // "wait" gets the value "true"; an escaped quote inside double quotes is unescaped; spaces
  // between tags are skipped.
  ASSERT_EQ(m_player->ParseTagCommands("<move x=10 y='2' wait> <a><b c=\"q\\\"r\">", tags), S_OK);
  ASSERT_EQ(tags.size(), 3u);
  auto it = tags.begin();
  EXPECT_EQ(it->name, "move");
  EXPECT_EQ(it->attributes, (std::map<std::string, std::string>{{"x", "10"}, {"y", "2"}, {"wait", "true"}}));
  ++it;
  EXPECT_EQ(it->name, "a");
  EXPECT_TRUE(it->attributes.empty());
  ++it;
  EXPECT_EQ(it->attributes.at("c"), "q\"r");
  EXPECT_EQ(Log(), "");
}

TEST_F(ParserTest, TagFormatErrorsAreNumbered) {
  // Each text follows "<ok>", so one tag is complete before the error. Each place where parsing
  // stops has its own number: "x" after a tag logs 0, while "<a b=" and "<a b= " both log 10.
  const std::pair<const char*, int> cases[] = {
      {"x", 0}, {"< >", 1}, {"<a", 2}, {"<a b", 4}, {"<a b= ", 10}, {"<a b=", 10}, {"<a b=\"c", 6},
      {"<a b=\"c\\", 7}, {"<a b='c", 8}, {"<a b='\\", 9}, {"<a b=c\\", 11}, {"<a b ", 12},
  };
  for (const auto& [text, code] : cases) {
    std::list<GLibTagInfo> tags;
    EXPECT_EQ(m_player->ParseTagCommands((std::string("<ok>") + text).c_str(), tags), GLIB_SC_E_FORMAT) << text;
    EXPECT_EQ(tags.size(), 1u) << text;  // the completed tag stays
    EXPECT_EQ(Log(), "コマンド書式エラー(" + std::to_string(code) + ")\r\n") << text;
    // A fresh log for each case, so each message is compared on its own.
    log = StreamOf("");
    m_player->SetLogStream(log.Get(), false);
  }
  std::list<GLibTagInfo> none;
  // A cell of only spaces parses to no tags without an error.
  EXPECT_EQ(m_player->ParseTagCommands("  ", none), S_OK);
  EXPECT_TRUE(none.empty());
}

TEST(ScenarioTextTest, CommaSplitAndPathSeparator) {
  using V = std::vector<std::string>;
  // Unlike ParseCommand, empty fields are kept: "" gives one empty field and a trailing comma a
  // trailing empty one.
  EXPECT_EQ(GLibSplitByComma("a,,b"), (V{"a", "", "b"}));
  EXPECT_EQ(GLibSplitByComma(""), (V{""}));
  EXPECT_EQ(GLibSplitByComma("a,"), (V{"a", ""}));
  const std::string wide = Sjis("ソ");  // trail byte 0x5C
  EXPECT_EQ(GLibSplitByComma((wide + ",x").c_str()), (V{wide, "x"}));

  // An empty path stays empty, either slash already at the end is kept, and otherwise "/" is
  // added.
  EXPECT_EQ(GLibAppendPathSeparator(""), "");
  EXPECT_EQ(GLibAppendPathSeparator("data/"), "data/");
  EXPECT_EQ(GLibAppendPathSeparator("data\\"), "data\\");
  EXPECT_EQ(GLibAppendPathSeparator("data"), "data/");
  EXPECT_EQ(GLibAppendPathSeparator(wide.c_str()), wide + "/");  // a trail byte is no separator
}

}  // namespace
}  // namespace scenario_test
