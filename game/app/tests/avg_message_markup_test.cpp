// The message markup against a text sprite that records its appends.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/director/tests/director_env.h"
#include "engine/sprite/glib_text_sprite.h"
#include "game/app/avg_message_markup.h"

namespace {

using director_test::SetLong;
using director_test::SetStr;

class RecordingText : public GLibTextSprite {
 public:
  // Consecutive plain appends are merged: how plain text is split does not show.
  void AppendText(const char* text, const char* ruby) override {
    if (ruby == nullptr && !appends.empty() && appends.back().second == "-") {
      appends.back().first += text;
      return;
    }
    appends.emplace_back(text, ruby != nullptr ? ruby : "-");
  }
  std::vector<std::pair<std::string, std::string>> appends;
};

using Appends = std::vector<std::pair<std::string, std::string>>;

class MarkupTest : public director_test::DirectorTest {
 protected:
  Appends Run(const char* text, HRESULT expect = S_OK) {
    ref_ptr<RecordingText> sprite(new RecordingText());
    EXPECT_EQ(AddMessageText(sprite.Get(), text, usePlayer ? player.Get() : nullptr), expect) << text;
    return sprite->appends;
  }
  void ChooseNames() {
    SetLong(player->local.Get(), "namemod/enable", 1);
    SetStr(player->local.Get(), "namemod/default/first", "\x91\xBE\x98\x59");  // 太郎
    SetStr(player->local.Get(), "namemod/default/last", "\x8E\x52\x93\x63");   // 山田
    SetStr(player->local.Get(), "namemod/current/first", "\x8C\x95");           // 剣
    SetStr(player->local.Get(), "namemod/current/last", "\x90\xEC");            // 川
  }
  bool usePlayer = true;
};

TEST_F(MarkupTest, RubyRunsAndEscapes) {
  struct Case {
    const char* text;
    Appends expect;
  };
  const Case cases[] = {
      // 漢字＜かんじ＞です: ruby over the kanji run, the rest plain.
      {"\x8A\xBF\x8E\x9A\x81\x83\x82\xA9\x82\xF1\x82\xB6\x81\x84\x82\xC5\x82\xB7",
       {{"\x8A\xBF\x8E\x9A", "\x82\xA9\x82\xF1\x82\xB6"}, {"\x82\xC5\x82\xB7", "-"}}},
      // お茶＜ちゃ＞: the kana before the run stays plain.
      {"\x82\xA8\x92\x83\x81\x83\x82\xBF\x82\xE1\x81\x84",
       {{"\x82\xA8", "-"}, {"\x92\x83", "\x82\xBF\x82\xE1"}}},
      // あ＜ruby＞: a single non-kanji takes the ruby.
      {"\x82\xA0\x81\x83ruby\x81\x84", {{"\x82\xA0", "ruby"}}},
      // ＜明日＝あした＞ after plain text.
      {"x\x81\x83\x96\xBE\x93\xFA\x81\x81\x82\xA0\x82\xB5\x82\xBD\x81\x84",
       {{"x", "-"}, {"\x96\xBE\x93\xFA", "\x82\xA0\x82\xB5\x82\xBD"}}},
      // ≪大切≫: one dot per character.
      {"\x81\xE1\x91\xE5\x90\xD8\x81\xE2", {{"\x91\xE5", "\x81\x9C"}, {"\x90\xD8", "\x81\x9C"}}},
      // An escaped bracket prints, and "\n" keeps the character after it.
      {"a\\\x81\x83" "b\\nc", {{"a\x81\x83" "b\nc", "-"}}},
      // A trailing "\n" is a line break.
      {"a\\n", {{"a\n", "-"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.text), c.expect) << c.text;
}

TEST_F(MarkupTest, ErrorsKeepTheTextReadSoFarAndLogOnce) {
  struct Err {
    const char* text;
    Appends expect;
  };
  const Err cases[] = {
      {"ab\\", {{"a", "-"}, {"b", "-"}}},
      {"a\x81\x83" "b", {{"a", "-"}}},
      {"a\x81\xE1" "b", {{"a", "-"}}},
  };
  for (const Err& c : cases) {
    player->log.clear();
    ref_ptr<RecordingText> sprite(new RecordingText());
    EXPECT_EQ(AddMessageText(sprite.Get(), c.text, player.Get()), static_cast<HRESULT>(0x80004005)) << c.text;
    // Pending text comes first as one settled piece, then the run.
    std::string joined;
    for (const auto& a : sprite->appends) {
      EXPECT_EQ(a.second, "-");
      joined += a.first;
    }
    std::string want;
    for (const auto& a : c.expect) want += a.first;
    EXPECT_EQ(joined, want) << c.text;
    EXPECT_EQ(player->log.size(), 1u) << c.text;
  }
}

TEST_F(MarkupTest, NameSubstitution) {
  // ＜先生＠姓名＞
  const char* nameBracket = "\x81\x83\x90\xE6\x90\xB6\x81\x97\x90\xA9\x96\xBC\x81\x84";
  EXPECT_EQ(Run(nameBracket), (Appends{{"\x90\xE6\x90\xB6", "-"}}));  // no substitution set up
  ChooseNames();
  EXPECT_EQ(Run(nameBracket), (Appends{{"\x90\xEC\x8C\x95", "-"}}));
  // A kanji run holding the default surname prints the chosen one.
  EXPECT_EQ(Run("\x8E\x52\x93\x63\x82\xCD"), (Appends{{"\x90\xEC\x82\xCD", "-"}}));
  usePlayer = false;
  EXPECT_EQ(Run(nameBracket), (Appends{{"\x90\xE6\x90\xB6", "-"}}));
  // Choosing the default names again switches substitution off.
  usePlayer = true;
  SetStr(player->local.Get(), "namemod/current/first", "\x91\xBE\x98\x59");
  SetStr(player->local.Get(), "namemod/current/last", "\x8E\x52\x93\x63");
  EXPECT_EQ(Run(nameBracket), (Appends{{"\x90\xE6\x90\xB6", "-"}}));
}

TEST(EmotionMarks, ReplacedOnlyWhenClosed) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\x81\x69\x8B\xC1\x81\x6A", "\x98\x80"},                          // （驚）
      {"\x81\x69\x98\xEB\x81\x6A\x81\x69\x8A\xBE\x81\x6A", "\x98\x86\x98\x82"},  // two in a row
      {"\x81\x69\x8B\xC1", "\x81\x69\x8B\xC1"},                          // no closing bracket
      {"\x81\x5C\x81\x5C" "a", "\x98\x87" "a"},                          // ――
      {"\x81\x69\x82\xA0\x81\x6A", "\x81\x69\x82\xA0\x81\x6A"},          // any other word
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    ReplaceEmotionMarks(s);
    EXPECT_EQ(s, c.out);
  }
}

}  // namespace
