// The script check of one page: what only the director can judge (effect
// column, text fit, pictures, characters, clothes, faces, voice files). Every
// finding is one line of the player's check log.
#include <string>
#include <vector>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_string.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_director.h"
#include "engine/director/glib_sc_voice_mng.h"
#include "engine/director/glib_sc_window.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/storage/glib_stream_mng.h"

namespace {

// Format strings for the check-log findings; each is passed to ReportCheck with the offending
// value, %s for names, texts and files, %d for picture and face numbers.
constexpr const char kNameOver[] = "\x96\xBC\x91O\x82\xAA\x82\xCD\x82\xDD\x8Fo\x82\xB5\x82\xC4\x82\xA2\x82\xE9:%s";
constexpr const char kTextOver[] =
    "\x83" "e\x83L\x83X\x83g\x82\xAA\x82\xCD\x82\xDD\x8Fo\x82\xB5\x82\xC4\x82\xA2\x82\xE9:%s";
constexpr const char kNoBg[] =
    "\x96\xA2\x92\xE8\x8B`\x82\xCC\x82" "a\x82" "f\x82\xAA\x8Eg\x97p\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xE9:%d";
constexpr const char kNoCg[] =
    "\x96\xA2\x92\xE8\x8B`\x82\xCC\x82" "b\x82" "f\x82\xAA\x8Eg\x97p\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xE9:%d";
constexpr const char kNoChara[] =
    "\x96\xA2\x92\xE8\x8B`\x82\xCC\x83L\x83\x83\x83\x89\x82h\x82" "c\x82\xAA\x8Eg\x97p\x82\xB3\x82\xEA\x82\xC4\x82\xA2"
    "\x82\xE9:%s";
constexpr const char kNoCloth[] =
    "\x96\xA2\x92\xE8\x8B`\x82\xCC\x95\x9E\x91\x95\x82h\x82" "c\x82\xAA\x8Eg\x97p\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82"
    "\xE9:%s";
constexpr const char kNoFace[] =
    "\x96\xA2\x92\xE8\x8B`\x82\xCC\x95\\\x8F\xEE\x94\xD4\x8D\x86\x82\xAA\x8Eg\x97p\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82"
    "\xE9:%d";
constexpr const char kBadTable[] = "\x83" "e\x81[\x83u\x83\x8B\x83" "f\x81[\x83^\x82\xAA\x88\xD9\x8F\xED:%s";
constexpr const char kNoVoice[] =
    "\x83{\x83" "C\x83X\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2:%s";
// "＠"
constexpr const char kAt[] = "\x81\x97";

// Takes the path as a std::string so the callers can build "…/face_map/<cloth>/<face>" paths by
// concatenation.
bool HasLongAt(IGCDBNode* node, const std::string& path) { return GLibScHasLong(node, path.c_str()); }

}  // namespace

// Points m_player at the player being checked for the whole check, because ExecEffectLine and the
// rest of the director read m_player; the previous player is put back before returning.
HRESULT GLibScDirector::CheckPage(IGScPlayer* player, IGCDBNode* page, IGStream*) {
  // Keeps a reference to the current player so it stays alive and can be restored at the end.
  ref_ptr<IGScPlayer> own = m_player;
  m_player = ref_ptr<IGScPlayer>(player);
  IGScDirector* self = this;
  // Null without a player. The cloth and face checks test it before calling GetNode on it.
  IGCDBNode* table = player != nullptr ? player->GetTableCDB() : nullptr;

  // Only pages with an empty sequence/command are checked; command pages get no findings at all.
  // GLibScReadString's result is indexed directly, so it must not return null.
  if (page != nullptr && GLibScReadString(page, "sequence/command")[0] == '\0') {
    // Effect column.
    if (IGCDBNode* lines = page->GetNode("effect/line")) {
      // The lines are collected as references and the iteration is closed before any line runs,
      // because ExecEffectLine calls CreateNode("param") on each line even in check mode.
      std::vector<ref_ptr<IGCDBNode>> children;
      GLibCDBIter* it = lines->BeginChild();
      for (IGCDBNode* c = lines->NextChild(it); c != nullptr; c = lines->NextChild(it)) children.emplace_back(c);
      lines->EndChild(it);
      // With checkOnly true, each line only has its parameters validated (missing, non-numeric,
      // over-long lists) and returns before it acts.
      for (ref_ptr<IGCDBNode>& line : children) self->ExecEffectLine(line.Get(), page, true);
    }

    // Text fit.
    if (GLibScTextWindow* tw = m_textWindow.Get()) {
      // Name and text are loaded into the real text window so it can measure whether they fit.
      // ClearText afterwards leaves nothing of the check on screen.
      const char* name = GLibScReadString(page, "text/name");
      const char* text = GLibScReadString(page, "text/text");
      tw->SetName(name, GLibScReadString(page, "text/true_name"));
      tw->SetText(text);
      if (!tw->NameFits()) ReportCheck(kNameOver, name);
      if (!tw->TextFits()) ReportCheck(kTextOver, text);
      tw->ClearText();
    }

    // Pictures.
    const int32_t bg = GLibScReadLong(page, "plane/bg/no");
    // Number 0 means no picture. Any other number needs a filename in the table; for example bg 12
    // is looked up at "bg/12/filename".
    if (bg != 0 && !GLibScHasString(table, GLibFormatString("bg/%d/filename", bg).c_str())) ReportCheck(kNoBg, bg);
    const int32_t cg = GLibScReadLong(page, "plane/cg/no");
    if (cg != 0 && !GLibScHasString(table, GLibFormatString("cg/%d/filename", cg).c_str())) ReportCheck(kNoCg, cg);

    // Standing pictures.
    for (int i = 0; i < 10; ++i) {
      const std::string slot = GLibFormatString("plane/stand/%d/", i);
      const std::string name = GLibScReadString(page, (slot + "name").c_str());
      if (name.empty()) continue;
      std::string cloth = GLibScReadString(page, (slot + "cloth").c_str());
      const int32_t face = GLibScReadLong(page, (slot + "face").c_str());
      const std::string row = "stand/" + name;
      // A character is known when its table row has an stx string. The name "n" is exempt from the
      // report but, like any unknown name, skips the cloth and face checks.
      if (!GLibScHasString(table, (row + "/stx").c_str())) {
        if (name != "n") ReportCheck(kNoChara, name.c_str());
        continue;
      }
      // With a cloth given, "default" is first replaced by the row's default_cloth when that
      // exists. The face must then be a long under that cloth's map; for example char a, cloth
      // summer, face 3 needs stand/a/face_map/summer/3.
      if (!cloth.empty()) {
        if (cloth == "default" && GLibScHasString(table, (row + "/default_cloth").c_str())) {
          cloth = GLibScReadString(table, (row + "/default_cloth").c_str());
        }
        const std::string map = row + "/face_map/" + cloth;
        if (table == nullptr || table->GetNode(map.c_str()) == nullptr) {
          ReportCheck(kNoCloth, cloth.c_str());
        } else if (!HasLongAt(table, map + "/" + std::to_string(face))) {
          ReportCheck(kNoFace, face);
        }
        continue;
      }
      // Without a cloth, the face is accepted if any cloth under face_map has it. A missing
      // face_map is reported as a table error instead.
      IGCDBNode* faces = table != nullptr ? table->GetNode((row + "/face_map").c_str()) : nullptr;
      if (faces == nullptr) {
        ReportCheck(kBadTable, name.c_str());
        continue;
      }
      bool found = false;
      GLibCDBIter* it = faces->BeginChild();
      // The !found condition stops the walk at the first cloth that has the face; EndChild below
      // still runs.
      for (IGCDBNode* c = faces->NextChild(it); c != nullptr && !found; c = faces->NextChild(it)) {
        found = HasLongAt(c, std::to_string(face));
      }
      faces->EndChild(it);
      if (!found) ReportCheck(kNoFace, face);
    }

    // Voice files.
    const char* voice = GLibScReadString(page, "text/voice");
    // Voice files are only looked for when the system setting check_avg/behavior/check_fileexist
    // is exactly 1 and the page names a voice.
    IGCDBNode* system = player != nullptr ? player->GetSystemCDB() : nullptr;
    if (GLibScReadLong(system, "check_avg/behavior/check_fileexist") == 1 && voice[0] != '\0') {
      // The voice text may list several files joined by kAt. Each one is opened under "voice/" and
      // reported by its own name if opening fails.
      for (const std::string& item : GLibSplitString(voice, kAt)) {
        if (!GLibOpenStream(("voice/" + item).c_str())) ReportCheck(kNoVoice, item.c_str());
      }
    }
  }

  // Restores the player that was set before the check.
  m_player = own;
  return S_OK;
}
