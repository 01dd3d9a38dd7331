// The demo scenario: the nine tables and the script files, written as CP932
// CSV with CR LF line ends, and the picture and sound files they name.
#pragma once

#include <string>
#include <vector>

namespace demo_data {

// One table or script: its file name without extension and its cells (UTF-8
// in the source; converted to CP932 when written).
struct Sheet {
  std::string name;
  std::vector<std::vector<std::string>> rows;
  // Written only as a BCS table (never as CSV).
  bool bcsOnly = false;
};

// The nine tables, in their reading order.
std::vector<Sheet> ScenarioTables();
// The script files ("t01", the macro file).
std::vector<Sheet> ScenarioScripts();
// The page check's script: one mistake per page, outside the story.
Sheet CheckScript();

// A story picture: member path below "pic/", size, kind of drawing.
struct StoryPicture {
  std::string path;
  int width;
  int height;
  bool alpha;
  int style;  // 0 background, 1 CG, 2 thumbnail, 3 conceal, 4 rule
  // File form when it is not the extension's: "jgx" (a JPEG with the
  // lossless payload, named ".jpg" as the picture manager selects it).
  const char* format = nullptr;
};
std::vector<StoryPicture> StoryPictures();
// Pictures found only in the patch archive (member paths below "pic/").
std::vector<StoryPicture> PatchPictures();

enum class StorySoundKind { kMusic, kVoice, kSe };
struct StorySound {
  std::string path;  // engine path: "music/...", "voice/...", "se/..."
  StorySoundKind kind;
  int format;  // 0 PCM, 1 IMA ADPCM, 2 Vorbis
  int lengthMs;
  int loopStartMs;  // -1 without a "loop" cue
};
std::vector<StorySound> StorySounds();

// CSV text of a sheet: cells converted to CP932, quoted where needed, rows
// ended by CR LF. False when a cell has no CP932 form.
bool SheetToCsv(const Sheet& sheet, std::string* out, std::string* error);

}  // namespace demo_data
