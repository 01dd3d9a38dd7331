/*
 * Builds the demo game's scenario content as sheets of string cells and writes them as CSV. The
 * Script builder lays rows under a fixed column header and is used for the story, a macro script
 * and a page-check script. ScenarioTables holds the numbered tables the scripts refer to, and
 * StoryPictures, PatchPictures and StorySounds list the media files those tables and scripts name.
 * The story's numbers and file names match table rows and these lists, while the check script
 * breaks them on purpose. SheetToCsv converts cells to CP932 and quotes them.
 */
#include "tools/demo_data/scenario.h"

#include <map>

#include "game/assets/game_assets.h"
#include "platform/folders.h"

namespace demo_data {
namespace {

using Row = std::vector<std::string>;

// Script columns, in file order.
const Row kScriptHeader = {"%line%",    "%seq%",      "%effect%",   "%music%",    "%voice%",
                           "%cg%",      "%bg%",       "%ov%",       "%st0_name%", "%st0_face%",
                           "%st0_pos%", "%st1_name%", "%st1_face%", "%st1_pos%",  "%truename%",
                           "%name%",    "%pageflag%", "%text%",     "%comment%"};

// Builds script rows by column key.
class Script {
 public:
  // The header is always row 0, so every script's rows open with the column keys.
  Script() { m_rows.push_back(kScriptHeader); }
  // A row of its own line number.
  Script& Line(std::map<std::string, std::string> cells) { return Add(std::to_string(++m_line), std::move(cells)); }
  // A row that continues the line above.
  Script& Cont(std::map<std::string, std::string> cells) { return Add("\xE2\x86\x93", std::move(cells)); }
  // Seq rows go through Line, so they also take a line number; only Cont rows carry the
  // continuation marker and leave the count unchanged.
  Script& Seq(const std::string& seq) { return Line({{"%seq%", seq}}); }
  Script& ContSeq(const std::string& seq) { return Cont({{"%seq%", seq}}); }
  std::vector<Row> Rows() const { return m_rows; }

 private:
  // Places each cell under the header column with the same key. A key that matches no column is
  // dropped without notice, unset columns stay empty, and cell 0 always holds the line label.
  Script& Add(const std::string& line, std::map<std::string, std::string> cells) {
    Row row(kScriptHeader.size());
    row[0] = line;
    for (const auto& [key, value] : cells) {
      for (size_t i = 0; i < kScriptHeader.size(); ++i)
        if (kScriptHeader[i] == key) row[i] = value;
    }
    m_rows.push_back(std::move(row));
    return *this;
  }
  std::vector<Row> m_rows;
  int m_line = 0;
};

// The speakers' true names.
const char kHero[] = "主人公";
const char kEna[] = "エナ";
const char kMina[] = "ミナ";
// Joins two values in one cell, as in the two-voice page and its paired true name below.
const char kPair[] = "＠";

// Runs from the start label and chapter title through the opening pages and a name entry, then
// pages that each try a few effect tags. A menu splits on %route% into two branches that rejoin at
// *join, and the gallery scenes follow. The first page's <!place> is replaced from _define.
std::vector<Row> StoryScript() {
  Script s;
  s.Seq(std::string("@") + game_assets::kStartLabel);
  s.Seq("$set_title 第一章　花灯の夜");
  s.Line({{"%effect%", "<s_fade type=cross time=800>"},
          {"%music%", "1"},
          {"%bg%", "1"},
          {"%pageflag%", "w,1500"},
          {"%text%", "春の夕暮れ、川沿いの道に<!place>がともる。"}});
  s.Line({{"%voice%", "t01_0001.wav"},
          {"%st0_name%", "ena,a"},
          {"%st0_face%", "1"},
          {"%st0_pos%", "-150,0"},
          {"%truename%", kEna},
          {"%name%", kEna},
          {"%text%", "「きれいな灯り……。＜花灯＝はなあかり＞って言うんだって」"}});
  // The face cell holds the same marker Cont writes in the line column, and the display name
  // differs from the true name.
  s.Line({{"%st0_name%", "ena"},
          {"%st0_face%", "\xE2\x86\x93"},
          {"%st0_pos%", "-150,0"},
          {"%truename%", kHero},
          {"%name%", "＜遥＠名＞"},
          {"%pageflag%", "p,false"},
          {"%text%", "「ああ、毎年この季節になると灯＜あかり＞がともるんだ」"}});
  s.Seq("$name_entry");
  s.Line({{"%st0_name%", "ena"},
          {"%st0_face%", "3"},
          {"%st0_pos%", "-150,0"},
          {"%truename%", kEna},
          {"%name%", kEna},
          {"%pageflag%", "pause"},
          {"%text%",
           "「（驚）＜灯守 遥＠姓 名＞くん、だよね？」\\n「やっぱり！（笑）――久しぶり。\\＜これは括弧＞も書けるよ」"}});
  // Two characters: the stand layout spreads them to -200 and 200 of the
  // middle, and a move path names those places.
  s.Line({{"%voice%", std::string("t01_0002.wav") + kPair + "t01_0003.wav"},
          {"%st0_name%", "ena"},
          {"%st0_face%", "2,1"},
          {"%st0_pos%", "0,0"},
          {"%st1_name%", "mina,a"},
          {"%st1_face%", "1"},
          {"%st1_pos%", "0,0,200"},
          {"%truename%", std::string(kEna) + kPair + kMina},
          {"%name%", "エナ・ミナ"},
          {"%pageflag%", "a"},
          {"%text%", "「「せーの、こんばんは！」」"}});
  s.Line({{"%effect%", "<st_move char=mina pos=\"200,0|150,0\" time=300>"},
          {"%voice%", "t01_0004.wav"},
          {"%st0_name%", "ena,b"},
          {"%st0_face%", "3"},
          {"%st0_pos%", "0,0"},
          {"%st1_name%", "mina"},
          {"%st1_face%", "2"},
          {"%st1_pos%", "0,0"},
          {"%truename%", kMina},
          {"%name%", kMina},
          {"%text%", "「お兄ちゃん、≪本当≫に来てくれたんだね」"}});
  // Rule fades name files from StoryPictures: rule01.amp at 400×300 here, then rule02.amp and
  // rule03.png at 800×600 on the next pages, so both map formats and two sizes are used.
  s.Line({{"%effect%", "<s_fade type=cross time=600 param=\"file=rule/rule01.amp&range=32\"><se file=se_bell.wav>"},
          {"%bg%", "2"},
          {"%text%", "遠くで鐘が鳴った。"}});
  // The looping sound gets the id env_se, which the later se_stop and se_auto_mute tags name.
  s.Line({{"%effect%", "<se_loop file=se_stream.wav id=env_se>"},
          {"%cg%", "10"},
          {"%text%", "水面に映る灯りが、ゆらゆらと揺れている。"}});
  s.Line({{"%cg%", "11,-40,20,1.2"}, {"%text%", "近づくと、灯りの中に小さな花の模様が見えた。"}});
  s.Line({{"%effect%", "<se_stop id=env_se><s_fade type=shadeoff time=700 param=\"type=normal\">"},
          {"%bg%", "1"},
          {"%ov%", "#sep"},
          {"%text%", "まるで古い写真のように、景色が色あせて見えた。"}});
  s.Line({{"%effect%", "<s_fade type=cross time=500 param=\"file=rule/rule02.amp&range=-16\">"},
          {"%ov%", "#mono"},
          {"%text%", "音も、色も、遠ざかっていく。"}});
  s.Line({{"%effect%", "<s_fade type=cross time=500 param=\"file=rule/rule03.png&range=48\">"},
          {"%ov%", "ov/ov01.pgx,10"},
          {"%text%", "――そして、ふと我に返る。"}});
  // The remaining effect words, one page each or together.
  s.Line({{"%effect%",
           "<yugami id=yg lx=100 ly=100 rad_rate=100 spd_rate=100 fadein_time=300>"
           "<se_auto_mute target_id=env_se true_name=エナ><text_effect type=fade time=150><text_speed time=30>"},
          {"%bg%", "2"},
          {"%text%", "水面が、ゆらりと歪んだ。"}});
  s.Line({{"%effect%", "<continue id=yg><m_fade fadein=500 fadeout=700 voltime=300><voice_volume vol=-300>"},
          {"%music%", "1,-2"},
          {"%voice%", "t01_0001.wav"},
          {"%st0_name%", "ena"},
          {"%st0_face%", "1"},
          {"%st0_pos%", "-150,0"},
          {"%truename%", kEna},
          {"%name%", kEna},
          {"%text%", "「……今の、見た？」"}});
  s.Line({{"%effect%", "<stop id=yg><shake time=\"100,100\" x=\"6,-6\" y=\"0,0\"><wait time=300>"},
          {"%music%", ",0"},
          {"%text%", "足元が、かすかに揺れた気がした。"}});
  s.Line({{"%effect%",
           "<st_fade type=scene><st_move char=ena pos=\"-150,0|0,0\" time=400><wait_st_move skip=true level=text>"},
          {"%st0_name%", "ena"},
          {"%st0_face%", "2"},
          {"%st0_pos%", "0,0"},
          {"%truename%", kEna},
          {"%name%", kEna},
          {"%text%", "「大丈夫、ただの風だよ」"}});
  s.Line({{"%effect%", "<hide>"}, {"%cg%", "10"}});
  s.Line({{"%effect%", "<macro label=m_flash param=光>"}, {"%text%", "灯りが、ひときわ明るく瞬いた。"}});
  s.Seq("$cmp %route%,==,0");
  // $gosub and $macro name their target first, then the label written on the following row
  // (*after_sub, *after_macro).
  s.Seq("$gosub sub_common,after_sub");
  s.Seq("*after_sub");
  // m_flash is the routine in MacroScript; the third field fills its <!arg1>, as param= does on
  // the macro tag above.
  s.Seq("$macro m_flash,after_macro,思い出");
  s.Seq("*after_macro");
  s.Line({{"%effect%", "<s_fade type=rotate time=800 param=\"zoom=n&rotate=n&round=180\">"},
          {"%bg%", "3"},
          {"%st0_name%", "ena"},
          {"%st0_face%", "1"},
          {"%st0_pos%", "0,0"},
          {"%truename%", kEna},
          {"%name%", kEna},
          {"%text%", "「ねえ、どっちへ行く？」"}});
  // The menu rows after $menu_begin continue one line. Each item gives a number, a caption and a
  // jump label: items 1 and 3 both lead to *left, and item 3 is disabled.
  s.Seq("$menu_begin");
  s.ContSeq("$menu_item 1,川沿いを歩く,left");
  s.ContSeq("$menu_item 2,橋を渡る,right");
  s.ContSeq("$menu_item 3,引き返す,left");
  s.ContSeq("$menu_disable 3");
  s.ContSeq("$menu_end");
  s.Seq("*left");
  // Each branch records its choice in %route%: 1 for *left and 2 for *right.
  s.Seq("$fset %route%,1");
  s.Line({{"%effect%", "<s_fade type=zoom time=700>"},
          {"%music%", "2"},
          {"%bg%", "3,0,0,1.5"},
          {"%text%", "川沿いの道を、灯りをたどって歩いた。"}});
  s.Line({{"%effect%", "<s_fade type=panel time=700 param=\"type=3\">"},
          {"%bg%", "4,0,0,1.0"},
          {"%text%", "水の音が、少しずつ近づいてくる。"}});
  s.Seq("$go join");
  s.Seq("*right");
  s.Seq("$fset %route%,2");
  s.Line({{"%effect%", "<s_fade type=block time=900 param=\"size=20&move=100&float=20&time_ratio=0.5&dir=left\">"},
          {"%music%", "3"},
          {"%bg%", "4"},
          {"%text%", "古い石の橋を渡ると、向こう岸にも灯りが続いていた。"}});
  // Waves a player can see: rows swing up to 48 and 64 pixels.
  s.Line({{"%effect%", "<s_fade type=raster time=1200 param=\"t=600&l=90&as=48&ad=64\">"},
          {"%bg%", "3"},
          {"%text%", "橋の下を、灯りを乗せた小舟が流れていく。"}});
  s.Seq("*join");
  // Both roads arrive from another picture: the wipe has something to wipe.
  s.Line({{"%effect%", "<s_fade type=wipe time=700 param=\"width=64&dir=right&sudare=0\">"},
          {"%bg%", "5"},
          {"%text%", "やがて道は、ひとつの広場に出た。"}});
  // The story ends through scenes of the gallery, so that a first
  // playthrough unlocks their replays.
  s.Seq("$go ev02");
  // A routine reached only by gosub; the gallery replays it as a scene.
  s.Seq("&sub_common");
  s.Line({{"%bg%", "1"}, {"%text%", "（少し、寄り道をしていこう）"}});
  s.Seq("$return");
  // The square: the wide picture across the screen at its table's zoom,
  // then the speaker in front of the square.
  s.Seq("@ev02");
  s.Line({{"%effect%", "<s_fade type=cross time=600>"},
          {"%bg%", "9"},
          {"%cg%", "30"},
          {"%text%", "広場いっぱいに、花灯がともっていた。"}});
  s.Line({{"%effect%", "<s_fade type=cross time=600>"},
          {"%bg%", "5"},
          {"%st0_name%", "mina"},
          {"%st0_face%", "1"},
          {"%st0_pos%", "0,0"},
          {"%voice%", "t01_0005.wav"},
          {"%truename%", kMina},
          {"%name%", kMina},
          {"%text%", "「来年も、また一緒に見ようね」"}});
  // Event scenes end with $event_return. Their labels match _event, where ev02 shows picture 30
  // and ev01 picture 20.
  s.Seq("$event_return");
  s.Seq("@ev01");
  s.Line(
      {{"%cg%", "20"}, {"%music%", "90"}, {"%truename%", kEna}, {"%name%", kEna}, {"%text%", "「この灯りのこと、ずっと覚えていてね」"}});
  s.Seq("$event_return");
  s.Seq("$exit ending_a");
  return s.Rows();
}

std::vector<Row> MacroScript() {
  Script s;
  s.Seq("&m_flash");
  s.Line({{"%effect%", "<s_fade type=cross time=200>"}, {"%text%", "――<!arg1>が、あふれた。"}});
  s.Seq("$return");
  return s.Rows();
}

// Each page makes the director's page check report one finding; the "n"
// character and the "$" row must report nothing.
std::vector<Row> CheckRows() {
  // In order, the pages hold an effect tag missing its argument, background 99 and picture 98 that
  // no table has, an unknown character, a cloth "z" and a face 9 that _stand does not define, and
  // a voice pair whose second file is absent from StorySounds.
  Script s;
  s.Seq("@check_only");
  s.Line({{"%effect%", "<se_stop>"}, {"%text%", "効果の引数が足りない"}});
  s.Line({{"%bg%", "99"}, {"%text%", "ない背景"}});
  s.Line({{"%cg%", "98"}, {"%text%", "ないＣＧ"}});
  s.Line({{"%st0_name%", "nobody"}, {"%st0_face%", "1"}, {"%text%", "いない人"}});
  s.Line({{"%st0_name%", "ena,z"}, {"%st0_face%", "1"}, {"%text%", "ない服"}});
  s.Line({{"%st0_name%", "ena,a"}, {"%st0_face%", "9"}, {"%text%", "ない表情"}});
  s.Line({{"%voice%", std::string("t01_0001.wav") + kPair + "t01_9999.wav"},
          {"%truename%", kEna},
          {"%name%", kEna},
          {"%text%", "ない声"}});
  s.Line({{"%st0_name%", "n"}, {"%st0_face%", "1"}, {"%text%", "名前だけの人"}});
  s.Seq("$set_title 98");
  s.Seq("$exit");
  return s.Rows();
}

}  // namespace

// Written with the same flag as t01 (false), unlike the compact macro file.
Sheet CheckScript() { return {game_assets::kCheckScript, CheckRows(), false}; }

std::vector<Sheet> ScenarioTables() {
  std::vector<Sheet> t;
  // Gallery groups share number / 10: 10 and 11 are one picture and its variant.
  t.push_back({"_cg",
               {{"%no%", "%filename%", "%thumbnail%", "%conceal%", "%info%", "%defzoom%", "%type%"},
                {"10", "cg/cg01.pgx", "cg/th_cg01.pgx", "cg/cn_cg01.pgx", "川面の灯り", "1.0", "A"},
                {"11", "cg/cg01b.pgx", "cg/th_cg01b.pgx", "cg/cn_cg01.pgx", "川面の灯り（近景）", "1.0", "A"},
                {"20", "cg/cg02.jpg", "cg/th_cg02.pgx", "cg/cn_cg02.pgx", "約束", "1.0", "B"},
                {"30", "cg/cg03.jpg", "cg/th_cg03.pgx", "cg/cn_cg03.pgx", "広場の全景", "0.5", "C"}}});
  // Backgrounds 1 to 5 and 9 are the ones the story uses; bg09 comes from PatchPictures. In _cg
  // above, cg03 is 1600×600 at default zoom 0.5, so it shows 800×300.
  t.push_back({"_bg",
               {{"%no%", "%filename%", "%info%", "%defzoom%"},
                {"1", "bg/bg01.pgx", "川沿いの道", "1.0"},
                {"2", "bg/bg02.jpg", "鐘楼", "1.0"},
                {"3", "bg/bg03.png", "川辺", "1.0"},
                {"4", "bg/bg04.bmp", "石の橋", "1.0"},
                {"5", "bg/bg05.jpg", "広場", "1.0"},
                {"9", "bg/bg09.pgx", "夜空", "1.0"}}});
  // Characters: face numbers in the face columns, face indexes of the STX
  // file per cloth ("@" is the number itself).
  t.push_back({"_stand",
               {{"%sys%", "%char_id%", "%stx%", "%cloth_id%", "%fb%", "face2", "%fe%"},
                {"%face_no%", "", "", "", "1", "2", "3"},
                {"%def_begin%", "ena", "st/st_ena.stx", "a", "@", "@", "@"},
                {"", "", "", "b", "@", "2", "3"},
                {"", "mina", "st/st_mina.stx", "a", "@", "@", ""},
                {"%def_end%", "", "", "b", "2", "1", ""}}});
  // File names are the music entries of StorySounds without the folder, with their case kept
  // (BGM01.wav).
  t.push_back({"_music",
               {{"%no%", "%filename%", "%volume%", "%pos%", "%loop%", "%info%", "%title%"},
                {"1", "BGM01.wav", "0", "0", "TRUE", "夕暮れ", "花灯の道"},
                {"2", "bgm02.wav", "0", "0", "TRUE", "川辺", "水面"},
                {"3", "bgm03.wav", "0", "0", "FALSE", "石橋", "向こう岸"},
                {"90", "bgm90.wav", "0", "0", "TRUE", "タイトル", "花灯女"}}});
  // Labels are script labels, and each %cg% is one _cg number per gallery group: 20, 30 and 11.
  t.push_back({"_event",
               {{"%no%", "%label%", "%cg%", "%comment%", "%type%"},
                {"1", "ev01", "20", "約束の夜", "A"},
                {"2", "ev02", "30", "灯りの広場", "B"},
                {"3", "sub_common", "11", "寄り道", "C"}}});
  t.push_back({"_variable", {{"%name%", "%type%", "%default%"}, {"%route%", "l", "0"}, {"%clear%", "g", "0"}}});
  t.push_back({"_define", {{"%name%", "%replace%"}, {"place", "花灯"}}});
  // One row per ScenarioScripts name; macro01 is the one marked TRUE.
  t.push_back({"_project", {{"%filename%", "%macro%"}, {"t01", "FALSE"}, {"macro01", "TRUE"}}});
  t.push_back(
      {"_chapter", {{"%label%", "%title%", "%info%"}, {game_assets::kStartLabel, "第一章　花灯の夜", "はじまり"}}});
  return t;
}

std::vector<Sheet> ScenarioScripts() {
  std::vector<Sheet> s;
  s.push_back({"t01", StoryScript(), false});
  // The macro file exists only in its compact form.
  s.push_back({"macro01", MacroScript(), true});
  return s;
}

// Sizes follow each path. Thumbnails and conceal pictures are 160×120, a fifth of 800×600. The
// integer after the flag groups entries by role: 0 backgrounds, 1 pictures and the overlay, 2
// thumbnails, 3 conceal pictures, 4 rules.
std::vector<StoryPicture> StoryPictures() {
  return {
      {"bg/bg01.pgx", 800, 600, false, 0},        {"bg/bg02.jpg", 800, 600, false, 0},
      {"bg/bg03.png", 800, 600, false, 0},        {"bg/bg04.bmp", 800, 600, false, 0},
      {"bg/bg05.jpg", 800, 600, false, 0, "jgx"}, {"cg/cg01.pgx", 800, 600, false, 1},
      {"cg/cg01b.pgx", 800, 600, false, 1},       {"cg/th_cg01b.pgx", 160, 120, false, 2},
      {"ov/ov01.pgx", 320, 240, true, 1},         {"cg/cg02.jpg", 800, 600, true, 1, "jgx"},
      {"cg/cg03.jpg", 1600, 600, false, 1},       {"cg/th_cg01.pgx", 160, 120, false, 2},
      {"cg/th_cg02.pgx", 160, 120, false, 2},     {"cg/th_cg03.pgx", 160, 120, false, 2},
      {"cg/cn_cg01.pgx", 160, 120, true, 3},      {"cg/cn_cg02.pgx", 160, 120, true, 3},
      {"cg/cn_cg03.pgx", 160, 120, true, 3},      {"rule/rule01.amp", 400, 300, false, 4},
      {"rule/rule02.amp", 800, 600, false, 4},    {"rule/rule03.png", 800, 600, false, 4},
  };
}

// Holds background 9, which the story's square scene shows, apart from the story pictures.
std::vector<StoryPicture> PatchPictures() { return {{"bg/bg09.pgx", 800, 600, false, 0}}; }

// The story names voices t01_0001 to t01_0005. No script here names t01_0004b, and t01_9999 is
// missing, which gives the check script its absent voice.
std::vector<StorySound> StorySounds() {
  return {
      {"music/BGM01.wav", StorySoundKind::kMusic, 0, 4000, 1000},
      {"music/bgm02.wav", StorySoundKind::kMusic, 2, 4000, 0},
      {"music/bgm03.wav", StorySoundKind::kMusic, 1, 3000, -1},
      {"music/bgm90.wav", StorySoundKind::kMusic, 0, 4000, 0},
      {"voice/t01_0001.wav", StorySoundKind::kVoice, 0, 1500, -1},
      {"voice/t01_0002.wav", StorySoundKind::kVoice, 0, 1200, -1},
      {"voice/t01_0003.wav", StorySoundKind::kVoice, 0, 1200, -1},
      {"voice/t01_0004.wav", StorySoundKind::kVoice, 0, 1400, -1},
      {"voice/t01_0004b.wav", StorySoundKind::kVoice, 0, 1400, -1},
      {"voice/t01_0005.wav", StorySoundKind::kVoice, 0, 1300, -1},
      {"se/se_bell.wav", StorySoundKind::kSe, 0, 800, -1},
      {"se/se_stream.wav", StorySoundKind::kSe, 0, 1000, 0},
  };
}

// Ends every row, the last included, with CRLF. Each non-empty cell is first converted to CP932,
// and a cell with no CP932 form stops the write with the sheet and cell named. A cell holding a
// comma, quote, CR or LF is quoted with its quotes doubled, so a"b,c becomes "a""b,c".
bool SheetToCsv(const Sheet& sheet, std::string* out, std::string* error) {
  out->clear();
  for (const Row& row : sheet.rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out->push_back(',');
      bool ok = true;
      const std::string cell = row[i].empty() ? std::string() : platform::Utf8ToCp932(row[i], &ok);
      if (!ok) {
        *error = sheet.name + ": a cell has no CP932 form: " + row[i];
        return false;
      }
      if (cell.find_first_of(",\"\r\n") != std::string::npos) {
        out->push_back('"');
        for (char c : cell) {
          if (c == '"') out->push_back('"');
          out->push_back(c);
        }
        out->push_back('"');
      } else {
        *out += cell;
      }
    }
    *out += "\r\n";
  }
  return true;
}

}  // namespace demo_data
