/*
 * Implements the test director's recording callbacks. Each player callback appends one line to
 * trace. PlayPage also adds texted pages to the backlog and may end the run, SelectMenu answers
 * from the menuAnswers queue, and ExecCommand returns a result from the hook or from
 * commandResult. Describe turns a page tree into one comparable line. Begin stores the player that
 * PlayPage and ExecCommand use, so it has to run before them.
 */
#include "engine/scenario/tests/recording_director.h"

#include <algorithm>

namespace scenario_test {

namespace {

// Gives the long at path as decimal text, or "-" when it is missing.
std::string Long(IGCDBNode* n, const char* path) {
  IGCDBDataLong* d = GLibFindCDBLong(n, path);
  return d != nullptr ? std::to_string(d->GetValue()) : "-";
}

// Gives the first two elements of a long array as "a,b", or "-" when the datum is missing or has
// another type.
std::string Pair(IGCDBNode* n, const char* path) {
  IGCDBData* d = n->GetData(path);
  if (d == nullptr || d->GetType() != GLIB_CDB_LONGARRAY) return "-";
  auto* a = static_cast<IGCDBDataLongArray*>(d);
  return std::to_string(a->GetValue(0)) + "," + std::to_string(a->GetValue(1));
}

// Gives " name=no@pos xzoom aalpha", or an empty string when the plane is absent. For example, bg
// no 3, pos 0,0, zoom 4096,4096 and alpha 255 give " bg=3@0,0x4096,4096a255".
std::string Plane(IGCDBNode* page, const std::string& name) {
  IGCDBNode* p = page->GetNode(("plane/" + name).c_str());
  if (p == nullptr) return "";
  return " " + name + "=" + Long(p, "no") + "@" + Pair(p, "plane_info/pos") + "x" + Pair(p, "plane_info/zoom") + "a" +
         Long(p, "plane_info/alpha");
}

}  // namespace

// Builds, in a fixed order: [label:lineno], the bg and cg planes, stand slots, overlap, music,
// effect lines, then name|text| and the read flag. Absent parts show as "-" or are left out, so
// trace lines stay comparable.
std::string RecordingDirector::Describe(IGCDBNode* page) {
  std::string s = "[" + GLibScFindString(page, "exec_ptr/label") + ":" + Long(page, "exec_ptr/lineno") + "]";
  s += Plane(page, "bg") + Plane(page, "cg");
  // Only stand slots 0 to 9 are looked at. A slot with an empty name is skipped.
  for (int n = 0; n < 10; ++n) {
    IGCDBNode* st = page->GetNode(("plane/stand/" + std::to_string(n)).c_str());
    if (st == nullptr || GLibScFindString(st, "name").empty()) continue;
    s += " st" + std::to_string(n) + "=" + GLibScFindString(st, "name") + "/" + GLibScFindString(st, "cloth") + "/" +
         Long(st, "face") + "/" + Long(st, "manpu") + "@" + Pair(st, "plane_info/pos") + "a" +
         Long(st, "plane_info/alpha");
  }
  const std::string ov = GLibScFindString(page, "plane/overlap/name");
  if (!ov.empty()) s += " ov=" + ov;
  s += " music=" + Long(page, "music/no") + "/" + Long(page, "music/volume") + "/" + Long(page, "music/from");
  if (IGCDBNode* lines = page->GetNode("effect/line")) {
    // Effect lines are read from index 0 up to the first missing index, so a gap ends the list.
    for (int k = 0;; ++k) {
      IGCDBNode* l = lines->GetNode(std::to_string(k).c_str());
      if (l == nullptr) break;
      s += " fx" + Long(l, "uid") + "=" + GLibScFindString(l, "command");
      IGCDBNode* param = l->GetNode("param");
      if (param == nullptr) continue;
      std::vector<std::string> attrs;
      GLibCDBIter* it = param->BeginData();
      while (IGCDBData* d = param->NextData(it)) {
        attrs.push_back(std::string(d->GetName()) + ":" + static_cast<IGCDBDataString*>(d)->GetString());
      }
      param->EndData(it);
      // Sorting makes the line independent of the order in which the data are stored.
      std::sort(attrs.begin(), attrs.end());
      for (const std::string& a : attrs) s += "," + a;
    }
  }
  s += " " + GLibScFindString(page, "text/name") + "|" + GLibScFindString(page, "text/text") + "|";
  s += " read=" + Long(page, "page_setting/page_skip/readflag");
  return s;
}

// Keeps the player as GLibScenario for the later callbacks and counts calls.
HRESULT RecordingDirector::Begin(IGScPlayer* player) {
  m_player = dynamic_cast<GLibScenario*>(player);
  ++begins;
  return S_OK;
}

HRESULT RecordingDirector::End() {
  ++ends;
  return S_OK;
}

GLIB_SC_SEQ_RESULT RecordingDirector::PlayPage() {
  IGCDBNode* page = m_player->GetPageCDB();
  const int64_t savePoint = m_player->GetSavePoint().serial;
  // A page is marked " save" when the save point's serial differs from the one seen on the
  // previous page. The first comparison is against 0.
  const bool saved = savePoint != m_lastSavePoint;
  m_lastSavePoint = savePoint;
  trace.push_back("page " + Describe(page) + (saved ? " save" : ""));
  const std::string text = GLibScFindString(page, "text/text");
  if (!text.empty()) {
    // Pages with text go to the backlog, and a pageflag of "join" makes the second argument false.
    m_player->AddHistory(page, GLibScFindString(page, "page_setting/page_skip/pageflag") != "join");
  }
  // The hook runs before the exit check, so it also sees the page that ends the run.
  if (onPage) onPage(m_player);
  if (!exitOnText.empty() && text == exitOnText) {
    m_player->GetSystemCDB()->GetString("exit/code")->SetString(exitCode.c_str());
    return GLIB_SC_SEQ_EXIT;
  }
  return GLIB_SC_SEQ_CONTINUE;
}

HRESULT RecordingDirector::SetChapter(const char* label) {
  trace.push_back(std::string("chapter ") + label);
  return S_OK;
}

GLIB_SC_SEQ_RESULT RecordingDirector::SelectMenu(IGCDBNode* menu) {
  int32_t id = 0;
  // Once the answers run out, every further menu gets id 0.
  if (!menuAnswers.empty()) {
    id = menuAnswers.front();
    menuAnswers.pop_front();
  }
  menu->GetLong("result/id")->SetValue(id);
  trace.push_back("menu " + std::to_string(id));
  return GLIB_SC_SEQ_CONTINUE;
}

GLIB_SC_SEQ_RESULT RecordingDirector::ExecCommand(IGCDBNode* page, bool checkOnly) {
  const std::string command = GLibScFindString(page, "sequence/command");
  std::vector<std::string> params;
  IGCDBData* d = page->GetData("sequence/param");
  // Parameters are read only when they are stored as a string array.
  if (d != nullptr && d->GetType() == GLIB_CDB_STRINGARRAY) {
    auto* list = static_cast<IGCDBDataStringArray*>(d);
    for (int32_t i = 0; i < list->GetCount(); ++i) params.push_back(list->GetString(i));
  }
  std::string s = "command " + command;
  // Gives, for example, "command fade a,b (check)": a space before the first parameter and commas
  // between the rest.
  for (size_t i = 0; i < params.size(); ++i) s += (i == 0 ? " " : ",") + params[i];
  if (checkOnly) s += " (check)";
  trace.push_back(s);
  if (onCommand) return onCommand(m_player, command, params);
  return commandResult;
}

HRESULT RecordingDirector::ShowHistory(IGCDBNode* history, int32_t) {
  // -1 is recorded when the history has no info/num.
  historyShown = GLibFindCDBLong(history, "info/num") != nullptr ? GLibFindCDBLong(history, "info/num")->GetValue() : -1;
  return S_OK;
}

}  // namespace scenario_test
