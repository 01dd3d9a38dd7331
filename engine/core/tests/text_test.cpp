/*
 * Checks the tag parser, the string helpers and the multi-byte text scanner against fixed inputs,
 * most of them as tables of cases. Parse turns each parsed tag into a plain name with name/value
 * pairs, so that a whole expected tag list can be compared with EXPECT_EQ. The scanner tests step
 * one scanner through a string and check its character, position and result after each call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/glib_string.h"
#include "engine/core/glib_text_scanner.h"

namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;
struct Tag {
  std::string name;
  Attrs attrs;
};

// Attributes are copied in the order t.attributes yields them; the wanted lists follow that order
// rather than the written one (baseline, method, quality for the jpeg tag).
std::vector<Tag> Parse(const char* text) {
  std::vector<Tag> out;
  for (const auto& t : GLibParseTags(text)) {
    Tag tag{t.name, {}};
    for (const auto& [k, v] : t.attributes) tag.attrs.emplace_back(k, v);
    out.push_back(tag);
  }
  return out;
}

}  // namespace

TEST(TagParserTest, WellFormedTexts) {
  struct Case {
    const char* text;
    std::vector<Tag> want;
  };
  // jpeg must outlive cases, whose text points into it; the formatted 85 comes back as the value
  // "85".
  const std::string jpeg = GLibFormatString("<jpeg quality=%d baseline=enable method=float>", 85);
  // Rules these cases fix: a bare attribute gets "true", a later duplicate replaces the earlier
  // one, a tab does not separate (so "t\tx=1" is one name), a backslash takes the next byte
  // literally, and either quote may hold the other.
  const std::vector<Case> cases = {
      {"", {}},
      {" \t\r\n ", {}},
      {"<jgx force=jpeg>", {{"jgx", {{"force", "jpeg"}}}}},
      {jpeg.c_str(), {{"jpeg", {{"baseline", "enable"}, {"method", "float"}, {"quality", "85"}}}}},
      {"<a><b>", {{"a", {}}, {"b", {}}}},
      {"<a>\r\n  <b x=1>", {{"a", {}}, {"b", {{"x", "1"}}}}},
      {"<t bold>", {{"t", {{"bold", "true"}}}}},
      {"<t v=>", {{"t", {{"v", ""}}}}},
      {"<  t  v  =  1  >", {{"t", {{"v", "1"}}}}},
      {"<t v=\"a b>'c\">", {{"t", {{"v", "a b>'c"}}}}},
      {"<t v='say \"hi\"'>", {{"t", {{"v", "say \"hi\""}}}}},
      {"<t v=\"a\\\"b\">", {{"t", {{"v", "a\"b"}}}}},
      {"<t v=\\ x>", {{"t", {{"v", " x"}}}}},
      {"<t v=1 v=2>", {{"t", {{"v", "2"}}}}},
      {"<t\tx=1>", {{"t\tx=1", {}}}},
      {"<t =v>", {{"t", {{"", "v"}}}}},
      // 0x95 0x5C is one double-byte character: its trail byte escapes nothing.
      {"<t v=\x95\x5C>", {{"t", {{"v", "\x95\x5C"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = Parse(c.text);
    // On a count mismatch ASSERT leaves the whole test, so the loop below never indexes past
    // either vector.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.want[i].name);
      EXPECT_EQ(got[i].attrs, c.want[i].attrs);
    }
  }
}

// Any fault yields an empty list, not the tags before it: "<a> x" gives nothing although "<a>"
// alone parses.
TEST(TagParserTest, MalformedTextsGiveNothing) {
  for (const char* text : {"x", "<a> x", "<a><>", "<>", "<a", "<a b=1", "<a b=\"open>", "<a b='x>",
                           "<a b=\\", "<a><b c=\"x\\", "<a b", "<a b ="}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(GLibParseTags(text).empty());
  }
}

TEST(TagParserTest, AttributeLookup) {
  const auto tags = GLibParseTags("<jgx force=jpeg>");
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_STREQ(tags.front().GetAttribute("force"), "jpeg");
  // Attribute names compare with case: "FORCE" finds nothing.
  EXPECT_EQ(tags.front().GetAttribute("FORCE"), nullptr);
}

TEST(StringTest, TrimAndFormat) {
  EXPECT_EQ(GLibTrimString("\t word\r\n"), "word");
  // A vertical tab is not trimmed, although \f and \t are.
  EXPECT_EQ(GLibTrimString("\vword\v"), "\vword\v");
  EXPECT_EQ(GLibTrimString(" \f\t "), "");
  EXPECT_EQ(GLibTrimString(""), "");
  EXPECT_EQ(GLibFormatString("save%02d.sav", 3), "save03.sav");
  // The result keeps all 5000 characters: 5000 plus the two brackets is 5002.
  const std::string big(5000, 'q');
  EXPECT_EQ(GLibFormatString("<%s>", big.c_str()).size(), 5002u);
}

TEST(TextScannerTest, ReadInt) {
  struct Case {
    const char* text;
    HRESULT hr;
    int32_t value;
    ptrdiff_t endOffset;  // -1: end of text
  };
  const Case cases[] = {
      {"  \r\n 12", S_OK, 12, -1},
      {"-a", E_FAIL, 0, 1},
      {"+007", S_OK, 7, -1},
      {"2147483648", S_OK, INT32_MIN, -1},
      {"  ", E_FAIL, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    GLibTextScanner sc(c.text, false);
    int32_t v = 99;
    EXPECT_EQ(sc.ReadInt(&v), c.hr);
    // For "-a" the value must be 0 after the failure, not the 99 it started with.
    if (c.text[0] != ' ') {
      EXPECT_EQ(v, c.value);
    }
    const char* want = c.endOffset < 0 ? sc.GetEnd() : c.text + c.endOffset;
    EXPECT_EQ(sc.GetPos(), want);
  }
}

TEST(TextScannerTest, MatchAndCharacters) {
  GLibTextScanner sc("HeLLo\x82\xA0x", false);
  // With the flag true the case must agree, so "HeLLo" fails; false ignores case and moves past
  // it.
  EXPECT_FALSE(sc.Match("hello", true));
  EXPECT_TRUE(sc.Match("hello", false));
  // A double-byte character reads as lead byte times 256 plus trail byte: 0x82, 0xA0 gives 0x82A0.
  EXPECT_EQ(sc.GetChar(), 0x82A0u);
  EXPECT_EQ(sc.GetCharString(), "\x82\xA0");
  EXPECT_FALSE(sc.Match("\x82\xA1", false));  // a double-byte character matches only itself
  EXPECT_TRUE(sc.Match("\x82\xA0", false));
  EXPECT_FALSE(sc.Match("xyz", true));  // longer than the rest: nothing moves
  EXPECT_EQ(sc.GetChar(), static_cast<uint32_t>('x'));
  sc.Next();
  EXPECT_TRUE(sc.IsEnd());
  // Next at the end stays at the end.
  sc.Next();
  EXPECT_TRUE(sc.IsEnd());
  EXPECT_EQ(sc.GetChar(), 0u);
  EXPECT_EQ(sc.GetCharString(), "");
  EXPECT_EQ(sc.SkipBlank(), E_FAIL);
}

TEST(TextScannerTest, ReadUntilRespectsDoubleByteCharacters) {
  {
    GLibTextScanner sc("abc>def", false);
    std::string out;
    EXPECT_EQ(sc.ReadUntil(">", out, true), S_OK);
    EXPECT_EQ(out, "abc");
    EXPECT_EQ(sc.GetChar(), static_cast<uint32_t>('>'));
  }
  {
    GLibTextScanner sc("abc", false);
    std::string out = "junk";
    // On failure the output is emptied and the position goes back to the start.
    EXPECT_EQ(sc.ReadUntil(">", out, true), E_FAIL);
    EXPECT_EQ(out, "");
    EXPECT_EQ(sc.GetPos(), sc.GetStart());
  }
  {
    // The trail byte 0x5C of 0x95 0x5C is not a backslash delimiter.
    GLibTextScanner sc("a\x95\x5C" "b\\c", false);
    EXPECT_EQ(sc.ReadUntil("\\", true), "a\x95\x5C" "b");
  }
}

TEST(TextScannerTest, SkipLineEndAndPostfix) {
  GLibTextScanner sc("\r\n\r\nA", false);
  EXPECT_TRUE(sc.SkipLineEnd());
  EXPECT_EQ(sc.GetChar(), static_cast<uint32_t>('A'));
  EXPECT_FALSE(sc.SkipLineEnd());
  // The postfix form returns a copy still at the old position.
  GLibTextScanner before = sc++;
  EXPECT_EQ(before.GetChar(), static_cast<uint32_t>('A'));
  EXPECT_TRUE(sc.IsEnd());
  // A lead byte before the terminating zero is a one-byte character.
  GLibTextScanner lone("\x82", false);
  EXPECT_EQ(lone.GetChar(), 0x82u);
  lone.Next();
  EXPECT_TRUE(lone.IsEnd());
}
