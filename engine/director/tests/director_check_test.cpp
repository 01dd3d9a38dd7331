// The page check: one log line per finding, with the check's texts.
#include "engine/director/tests/director_env.h"
#include "engine/storage/glib_cdb.h"

using namespace director_test;

namespace {

// Checks pages against a second FakePlayer, checker, whose table and system settings describe what
// exists, so findings land in checker->log rather than in the director's own player.
class DirectorCheckTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    BeginDirector();
    checker = ref_ptr<FakePlayer>(new FakePlayer());
    IGCDBNode* t = checker->table.Get();
    SetStr(t, "bg/1/filename", "bg1.bmp");
    SetStr(t, "cg/2/filename", "cg2.bmp");
    SetStr(t, "stand/aki/stx", "aki.stx");
    SetStr(t, "stand/aki/default_cloth", "uniform");
    SetLong(t, "stand/aki/face_map/uniform/3", 0);
    SetLong(t, "stand/aki/face_map/casual/7", 1);
    SetStr(t, "stand/bo/stx", "bo.stx");  // no face map at all
    // Turns the file check on; only voice/v1.wav is put into the files, so any other voice name
    // counts as missing.
    SetLong(checker->system.Get(), "check_avg/behavior/check_fileexist", 1);
    Files()["voice/v1.wav"] = MakeWav(50);
  }
  // Writes one standing character into the given slot under plane/stand/<slot>/ as name, cloth and
  // face.
  void Stand(IGCDBNode* page, int slot, const char* name, const char* cloth, int32_t face) {
    const std::string s = "plane/stand/" + std::to_string(slot) + "/";
    SetStr(page, (s + "name").c_str(), name);
    SetStr(page, (s + "cloth").c_str(), cloth);
    SetLong(page, (s + "face").c_str(), face);
  }
  ref_ptr<FakePlayer> checker;
};

TEST_F(DirectorCheckTest, EachFindingIsOneLine) {
  ref_ptr<IGCDBNode> page = GLibNewCDBNode();
  SetStr(page.Get(), "text/name", "LongName");
  SetStr(page.Get(), "text/text", "overflowing");
  // Three voice names joined by a two-byte separator: v1.wav exists and appears twice, while
  // v2.wav does not, so only v2.wav yields a finding.
  SetStr(page.Get(), "text/voice", "v1.wav\x81\x97v2.wav\x81\x97v1.wav");
  // Background 9 is not in the table but cg 2 is, so only the background gives a finding, the line
  // ending in ":9".
  SetLong(page.Get(), "plane/bg/no", 9);
  SetLong(page.Get(), "plane/cg/no", 2);
  Stand(page.Get(), 0, "aki", "default", 3);   // default cloth: fine
  Stand(page.Get(), 1, "aki", "swim", 3);      // unknown cloth
  Stand(page.Get(), 2, "aki", "casual", 4);    // unknown face
  Stand(page.Get(), 3, "aki", "", 7);          // face found in some cloth
  Stand(page.Get(), 4, "aki", "", 8);          // in none
  Stand(page.Get(), 5, "zed", "", 0);          // unknown character
  Stand(page.Get(), 6, "n", "", 0);            // exempt
  Stand(page.Get(), 7, "bo", "", 0);           // no face map
  // A wait line with an empty param node: its missing time parameter gives the first expected
  // line.
  IGCDBNode* line = page->CreateNode("effect/line/0");
  SetStr(line, "command", "wait");
  line->CreateNode("param");
  // With both fit flags false, the name and the text count as overflowing, which gives the lines
  // ending in LongName and overflowing.
  text->nameFits = false;
  text->textFits = false;

  EXPECT_EQ(director->CheckPage(checker.Get(), page.Get(), nullptr), S_OK);
  const std::vector<std::string> expected = {
      "\x83p\x83\x89\x83\x81\x81[\x83^time\x82\xAA\x8Ew\x92\xE8\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1",
      "\x96\xBC\x91O\x82\xAA\x82\xCD\x82\xDD\x8Fo\x82\xB5\x82\xC4\x82\xA2\x82\xE9:LongName",
      "\x83" "e\x83L\x83X\x83g\x82\xAA\x82\xCD\x82\xDD\x8Fo\x82\xB5\x82\xC4\x82\xA2\x82\xE9:overflowing",
      "\x96\xA2\x92\xE8\x8B`\x82\xCC\x82" "a\x82" "f\x82\xAA\x8Eg\x97p\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xE9:9",
      "\x96\xA2\x92\xE8\x8B`\x82\xCC\x95\x9E\x91\x95\x82h\x82" "c\x82\xAA\x8Eg\x97p\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82"
      "\xE9:swim",
      "\x96\xA2\x92\xE8\x8B`\x82\xCC\x95\\\x8F\xEE\x94\xD4\x8D\x86\x82\xAA\x8Eg\x97p\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82"
      "\xE9:4",
      "\x96\xA2\x92\xE8\x8B`\x82\xCC\x95\\\x8F\xEE\x94\xD4\x8D\x86\x82\xAA\x8Eg\x97p\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82"
      "\xE9:8",
      "\x96\xA2\x92\xE8\x8B`\x82\xCC\x83L\x83\x83\x83\x89\x82h\x82" "c\x82\xAA\x8Eg\x97p\x82\xB3\x82\xEA\x82\xC4\x82\xA2"
      "\x82\xE9:zed",
      "\x83" "e\x81[\x83u\x83\x8B\x83" "f\x81[\x83^\x82\xAA\x88\xD9\x8F\xED:bo",
      "\x83{\x83" "C\x83X\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2:v2.wav",
  };
  EXPECT_EQ(checker->log, expected);
  // Findings go only to the checker's log; the director's own player logs nothing and is back in
  // place once the check ends.
  EXPECT_TRUE(player->log.empty());
  EXPECT_EQ(director->GetPlayer(), player.Get());  // its own player again
  EXPECT_TRUE(text->text.empty());

  // Without the file check, missing voices are not looked for.
  checker->log.clear();
  // With the file check off and the plane and effect columns removed, the voices are the only
  // source left, and they are no longer looked for.
  SetLong(checker->system.Get(), "check_avg/behavior/check_fileexist", 0);
  text->nameFits = text->textFits = true;
  page->RemoveNode("plane");
  page->RemoveNode("effect");
  director->CheckPage(checker.Get(), page.Get(), nullptr);
  EXPECT_TRUE(checker->log.empty());

  // A "$" command page: no findings at all.
  text->nameFits = false;
  SetStr(page.Get(), "sequence/command", "$jump");
  director->CheckPage(checker.Get(), page.Get(), nullptr);
  EXPECT_TRUE(checker->log.empty());
}

}  // namespace
