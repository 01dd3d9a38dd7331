// The game data names that the game code, the demo-data generator and its
// checker share: fixed picture and sound paths, the cells and layer
// rectangles each picture must carry, and the constants the data depends on
// that the game chose itself. One table, so the three cannot drift apart.
//
// Paths are engine paths as the game opens them ("pic/parts/...",
// "parts/gaiji/...", "se/...", "voice/...", "music/..."); their first
// component is the alias the start-up mounts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace game_assets {

// Aliases and the data files of the two configurations.
inline constexpr const char* kGroups[] = {"pic", "scenario", "se", "voice", "music"};
inline constexpr int kGroupCount = 5;
inline constexpr char kPatchArchive[] = "patch.dat";
inline constexpr char kDataArchive[] = "data.dat";
inline constexpr char kAliasMember[] = "alias";

// The scenario's start label.
inline constexpr char kStartLabel[] = "t01_petallamp_entry_";
// A script for the page check only (mistakes on purpose): in the scenario
// group as CSV, never named by "_project", so never played.
inline constexpr char kCheckScript[] = "check01";

// System sounds registered at start-up.
inline constexpr char kSeSelect[] = "se/se_select01.wav";
inline constexpr char kSeConfirm[] = "se/se_confirm01.wav";
inline constexpr char kSeChime[] = "se/21_chime_md.wav";

// Picture glyphs of the 12- and 16-point fonts (code 0x81A5).
inline constexpr char kGaijiHeart12[] = "parts/gaiji/heart12.pgx";
inline constexpr char kGaijiHeart16[] = "parts/gaiji/heart16.pgx";
// Picture glyphs of the message text, drawn for its 24-pixel font: the
// heart (0x81A5), and the private codes from 0x9880 on: the seven emotion
// marks in the order of their words, then the long dash (two ems wide).
// The save preview draws the same pictures shrunk to its text.
inline constexpr char kGaijiHeart24[] = "parts/gaiji/heart24.pgx";
inline constexpr int kGaijiMarkSize = 24;
inline constexpr int kGaijiMarkCount = 8;
inline constexpr const char* kGaijiMarks[kGaijiMarkCount] = {
    "parts/gaiji/emo_1.pgx", "parts/gaiji/emo_2.pgx", "parts/gaiji/emo_3.pgx", "parts/gaiji/emo_4.pgx",
    "parts/gaiji/emo_5.pgx", "parts/gaiji/emo_6.pgx", "parts/gaiji/emo_7.pgx", "parts/gaiji/dash.pgx"};
// The ruby's emphasis dot (0x819C), for the 10-pixel ruby line.
inline constexpr char kGaijiDot[] = "parts/gaiji/dot.pgx";

// Brand logo, staff roll and the screens' backgrounds.
inline constexpr char kBrandLogo[] = "parts/title/brand_logo.pgx";
inline constexpr char kStaffRoll[] = "pic/parts/staffroll/staffroll.pgx";
inline constexpr char kMemoryBlack[] = "pic/bg/b.png";
inline constexpr char kMemoryWhite[] = "pic/bg/w.png";

// Music and system voices of the screens.
inline constexpr char kTitleMusic[] = "music/bgm90.wav";
inline constexpr char kStaffRollMusic[] = "music/bgm01.wav";
inline constexpr char kMemoryMusic[] = "music/BGM01.wav";

// Overlap colour tables.
inline constexpr char kSepiaTable[] = "pic/sys/sep.pgx";
inline constexpr char kMonoTable[] = "pic/sys/mono.pgx";

// Gallery categories: the one-letter "%type%" keys of the "_cg" and "_event"
// tables.
inline constexpr char kGalleryCategoryLetters[] = "ABC";
inline constexpr int kGalleryCategoryCount = 3;

// Names the hero may not take (CP932; a name containing one is refused).
inline constexpr const char* kReservedGivenNames[8] = {
    "\x83\x47\x83\x69",          // エナ
    "\x83\x7E\x83\x69",          // ミナ
    "\x89\xD4\x93\x94",          // 花灯
    "\x8A\xC7\x97\x9D\x8E\xD2",  // 管理者
    "\x90\x5F\x97\x6C",          // 神様
    "\x83\x6F\x83\x4F",          // バグ
    "\x83\x65\x83\x58\x83\x67",  // テスト
    "\x89\x5E\x89\x63",          // 運営
};
inline constexpr const char* kReservedSurnames[5] = {
    "\x89\xD4\x93\x94",  // 花灯
    "\x8A\xC7\x97\x9D",  // 管理
    "\x89\x5E\x89\x63",  // 運営
    "\x8C\xF6\x8E\xAE",  // 公式
    "\x90\x5F\x97\x6C",  // 神様
};

// A named rectangle of a picture's layout tree ("LayerInfo/<layer>/<index>").
struct LayerDef {
  const char* layer;
  int index;
  int left, top, right, bottom;
  const char* option;  // null: no "option" text
};

// A picture the game loads by a fixed name: its size, its pattern cells
// (side by side, each width / cells wide) and its layers. cells 0 means the
// picture carries no layout tree at all.
struct PictureDef {
  const char* path;
  int width;
  int height;
  int cells;
  std::vector<LayerDef> layers;
};

enum class SoundFormat { kPcm16, kImaAdpcm, kVorbis };

// A sound the game plays by a fixed name.
struct SoundDef {
  const char* path;
  SoundFormat format;
  int rate;
  int channels;
  int lengthMs;
  int loopStartMs;  // -1: no "loop" cue
};

// Every fixed-name picture, in path order of their groups.
const std::vector<PictureDef>& FixedPictures();
// The captions (UTF-8) of the buttons of a fixed picture of the game's own
// screens, one for each "%parts" region ("": none), null for a picture with
// none: the demo draws them on its pictures, and a plain stand-in of a
// damaged picture writes them, so that its buttons can be told apart.
const std::vector<const char*>* ButtonCaptions(const std::string& path);
// How a plain stand-in of a damaged button picture draws each of its cells,
// by the state the game shows that cell for: normal, lit (under the pointer,
// pressed, on) or dimmed (disabled). Null for a picture whose cells are not
// button states (all alike).
enum class CellLook { kNormal, kLit, kDimmed };
const std::vector<CellLook>* StandInCellLooks(const std::string& path);
// Every fixed-name sound.
const std::vector<SoundDef>& FixedSounds();

// The alias (first path component) and the rest of an engine path.
// "parts/x" belongs to the "pic" group as "parts/x".
bool SplitAssetPath(const std::string& path, std::string* group, std::string* member);

}  // namespace game_assets
