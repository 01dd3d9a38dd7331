// The effect column: one line per tag of a page, each a word with its
// parameters. Words write settings into the page tree, act at once (sounds,
// waits, moves, macros, a blocking shake) or add, keep and remove the
// continual effects that live across pages.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_log.h"
#include "engine/core/glib_text_scanner.h"
#include "engine/core/glib_wait_frame.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_director.h"
#include "engine/director/glib_effect_distortion.h"
#include "engine/director/glib_sc_effect.h"
#include "engine/director/glib_sc_ranges.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/glib_stand_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/sprite/glib_sprite.h"
#include "engine/storage/glib_cdb.h"

namespace {

// "パラメータ%sが指定されていません"
constexpr const char kMissing[] =
    "\x83p\x83\x89\x83\x81\x81[\x83^%s\x82\xAA\x8Ew\x92\xE8\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1";
// "パラメータは、数値である必要があります(%s=%s)"
constexpr const char kNotNumber[] =
    "\x83p\x83\x89\x83\x81\x81[\x83^\x82\xCD\x81" "A\x90\x94\x92l\x82\xC5\x82\xA0\x82\xE9\x95K\x97v\x82\xAA\x82\xA0\x82"
    "\xE8\x82\xDC\x82\xB7(%s=%s)";
// "パラメータの書式が異常です(%s=%s)"
constexpr const char kBadList[] =
    "\x83p\x83\x89\x83\x81\x81[\x83^\x82\xCC\x8F\x91\x8E\xAE\x82\xAA\x88\xD9\x8F\xED\x82\xC5\x82\xB7(%s=%s)";
// "パラメータの書式が異常です。要素が多すぎます(%s=%s)"
constexpr const char kLongList[] =
    "\x83p\x83\x89\x83\x81\x81[\x83^\x82\xCC\x8F\x91\x8E\xAE\x82\xAA\x88\xD9\x8F\xED\x82\xC5\x82\xB7\x81" "B\x97v\x91"
    "f\x82\xAA\x91\xBD\x82\xB7\x82\xAC\x82\xDC\x82\xB7(%s=%s)";
// "パラメータ解析エラー"
constexpr const char kParseError[] = "\x83p\x83\x89\x83\x81\x81[\x83^\x89\xF0\x90\xCD\x83G\x83\x89\x81[";
// "書式エラー"
constexpr const char kFormatError[] = "\x8F\x91\x8E\xAE\x83G\x83\x89\x81[";
// "パラメータ解析エラー(name=%s, param=%s)"
constexpr const char kFadeParamBox[] =
    "\x83p\x83\x89\x83\x81\x81[\x83^\x89\xF0\x90\xCD\x83G\x83\x89\x81[(name=%s, param=%s)";

// Byte limit for one macro argument; a longer one is cut on a character boundary and logged.
constexpr size_t kMacroArgBytes = 1023;

// kRequired: if absent, the line is reported and fails. kDefault: if absent, def is filled in.
// kPlain: if absent, it is left out, so param() yields "" for it.
enum Kind : uint8_t { kRequired, kDefault, kPlain };

// A rule for one parameter of a word. numeric values are only checked by LooksNumeric. list values
// must split with SplitList into at most three items.
struct ParamRule {
  const char* key;
  Kind kind;
  const char* def;
  bool numeric;
  bool list;
};

// A word and its parameter rules, checked in the listed order; the first missing required
// parameter stops the line.
struct WordRule {
  const char* word;
  std::vector<ParamRule> params;
};

// Built once on first use. ExecEffectLine silently ignores words that are not in this table.
const std::vector<WordRule>& Words() {
  static const std::vector<WordRule> words = {
      {"stop", {{"id", kRequired, nullptr, false, false}}},
      {"continue", {{"id", kRequired, nullptr, false, false}}},
      {"se_stop", {{"id", kRequired, nullptr, false, false}, {"fadeout", kDefault, "1500", true, false}}},
      {"se",
       {{"file", kRequired, nullptr, false, false},
        {"vol", kDefault, "0", true, false},
        {"id", kDefault, "", false, false},
        {"fadein", kDefault, "0", true, false},
        {"fadeout", kDefault, "700", true, false}}},
      {"se_loop",
       {{"file", kRequired, nullptr, false, false},
        {"vol", kDefault, "0", true, false},
        {"fadein", kDefault, "0", true, false},
        {"fadeout", kDefault, "700", true, false},
        {"id", kDefault, "env_se", false, false}}},
      {"se_auto_mute",
       {{"target_id", kRequired, nullptr, false, false},
        {"true_name", kRequired, nullptr, false, false},
        {"id", kDefault, "se_auto_mute", false, false}}},
      {"shake",
       {{"id", kDefault, "", false, false},
        {"target", kDefault, "sc", false, false},
        {"time", kDefault, "", false, true},
        {"x", kDefault, "", false, true},
        {"y", kDefault, "", false, true},
        {"edge", kDefault, "0", true, false}}},
      {"yugami",
       {{"id", kRequired, nullptr, false, false},
        {"lx", kDefault, "100", true, false},
        {"ly", kDefault, "100", true, false},
        {"rad_rate", kDefault, "100", true, false},
        {"spd_rate", kDefault, "100", true, false},
        {"fadein_time", kDefault, "0", true, false},
        {"fadeout_time", kDefault, "0", true, false}}},
      // A move without a time takes half a second.
      {"st_move",
       {{"id", kDefault, "", false, false},
        {"char", kRequired, nullptr, false, false},
        {"pos", kRequired, nullptr, false, false},
        {"time", kDefault, "500", true, false}}},
      {"wait_st_move", {{"skip", kDefault, "true", false, false}, {"level", kPlain, nullptr, false, false}}},
      {"s_fade",
       {{"time", kDefault, "700", true, false},
        {"type", kDefault, "cross", false, false},
        {"param", kDefault, "", false, false},
        {"nw", kDefault, "false", false, false},
        {"wa", kDefault, "false", false, false}}},
      {"st_fade", {{"type", kDefault, "scene", false, false}}},
      {"text_effect", {{"type", kDefault, "fade", false, false}, {"time", kDefault, "150", true, false}}},
      {"text_speed", {{"time", kRequired, nullptr, true, false}}},
      {"wait",
       {{"time", kRequired, nullptr, true, false},
        {"skip", kDefault, "true", false, false},
        {"level", kDefault, "pause", false, false}}},
      {"m_fade",
       {{"fadein", kDefault, "0", true, false},
        {"fadeout", kDefault, "700", true, false},
        {"voltime", kDefault, "0", true, false}}},
      {"voice_volume", {{"vol", kDefault, "0", true, false}}},
      {"hide", {}},
      {"macro", {{"label", kRequired, nullptr, false, false}, {"param", kDefault, "", false, false}}},
  };
  return words;
}

bool LooksNumeric(const std::string& v) {
  // Only the first character is checked: "12abc" and "-" pass, while "" and "abc" do not.
  return !v.empty() && (v[0] == '-' || v[0] == '+' || (v[0] >= '0' && v[0] <= '9'));
}

// Read like atoi, but beyond 32 bits it saturates instead of wrapping.
int32_t Number(const std::string& v) { return glib_sc_range::Number(v); }

// The skip level from which a wait gives way.
int32_t SkipThreshold(const std::string& skip, const std::string& level) {
  // If skip is not "true", the threshold is 5. Otherwise it is 1 for level "text" and 2 for
  // anything else. For example, the wait defaults (skip=true, level=pause) give 2, and WaitEffect
  // gives way once the player's skip mode reaches 2.
  if (skip != "true") return 5;
  return level == "text" ? 1 : 2;
}

// Holds references to the children so the caller can run code that changes the tree after the
// iteration has been closed. A null node gives an empty list.
std::vector<ref_ptr<IGCDBNode>> ChildrenOf(IGCDBNode* node) {
  std::vector<ref_ptr<IGCDBNode>> out;
  if (node == nullptr) return out;
  GLibCDBIter* it = node->BeginChild();
  for (IGCDBNode* c = node->NextChild(it); c != nullptr; c = node->NextChild(it)) out.emplace_back(c);
  node->EndChild(it);
  return out;
}

// A copy of a whole tree in a new one.
ref_ptr<IGCDBNode> CopyTree(IGCDBNode* source) {
  // With a null source the copy stays empty; CallMacro uses this as the prior page when there is
  // none.
  ref_ptr<IGCDBNode> copy = GLibNewCDBNode();
  if (copy && source != nullptr) copy->CopyFrom(source);
  return copy;
}

// Cuts a text to at most max bytes without splitting a character.
std::string CutWhole(const std::string& s, size_t max) {
  // Walks whole characters and stops before the first one that would pass max. For example, three
  // 2-byte characters (6 bytes) with max 5 keep 4 bytes.
  if (s.size() <= max) return s;
  size_t n = 0;
  for (GLibTextScanner scan(s.c_str()); !scan.IsEnd(); scan.Next()) {
    const size_t w = scan.GetCharString().size();
    if (n + w > max) break;
    n += w;
  }
  return s.substr(0, n);
}

}  // namespace

// Adds pairs to out without clearing it, so a repeated key keeps its last value. For example,
// "a=1&b=2" gives a=1 and b=2. A key with no '=' after it is reported and fails. Null or empty
// text adds nothing.
HRESULT GLibScDirector::SplitParams(const char* text, std::map<std::string, std::string>& out) {
  if (text == nullptr || text[0] == '\0') return S_OK;
  GLibTextScanner scan(text);
  while (!scan.IsEnd()) {
    std::string key;
    if (FAILED(scan.ReadUntil("=", key, true))) {
      ReportCheck("%s", kParseError);
      return E_FAIL;
    }
    // Steps over the '=' that ReadUntil stopped at.
    scan.Next();
    std::string value;
    if (FAILED(scan.ReadUntil("&", value, true))) {
      // No '&' left: the rest of the text is the last value, and moving to the end finishes the
      // loop.
      value = scan.GetPos();
      scan.SetPos(scan.GetEnd());
    } else {
      scan.Next();
    }
    out[key] = value;
  }
  return S_OK;
}

// Clears out and always yields at least one item: empty text gives one empty item, and "a," gives
// "a" and "". Unquoted items keep their trailing blanks.
HRESULT GLibScDirector::SplitList(const char* text, std::vector<std::string>& out) {
  out.clear();
  const char* p = text != nullptr ? text : "";
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    std::string item;
    // A quoted item runs to the next quote and may hold commas. Text after the closing quote that
    // is not a comma starts a new item, so "\"b,c\" ,d" gives "b,c", "" and "d".
    if (*p == '"') {
      const char* close = std::strchr(p + 1, '"');
      // An unclosed quote is reported and fails; the caller then reports the list as malformed.
      if (close == nullptr) {
        ReportCheck("%s", kFormatError);
        return E_FAIL;
      }
      item.assign(p + 1, close);
      p = close + 1;
    } else {
      // The scanner steps by character, so only a real comma ends the item.
      GLibTextScanner scan(p);
      while (!scan.IsEnd() && *scan.GetPos() != ',') scan.Next();
      item.assign(p, scan.GetPos());
      p = scan.GetPos();
    }
    out.push_back(item);
    if (*p == '\0') return S_OK;
    if (*p == ',') ++p;
  }
}

// Gathers the line's string parameters and finds the word's rule, then validates. Missing required
// parameters fail at once. Non-numeric values and bad lists are only reported. In check mode it
// stops there; otherwise the word acts on the page tree, the player or the director.
HRESULT GLibScDirector::ExecEffectLine(IGCDBNode* line, IGCDBNode* page, bool checkOnly) {
  if (line == nullptr) return S_OK;
  const std::string word = line->GetString("command")->GetString();
  std::map<std::string, std::string> params;
  // CreateNode gives the line a param node even when it has none, so the line's tree changes even
  // in check mode.
  IGCDBNode* paramNode = line->CreateNode("param");
  if (paramNode != nullptr) {
    GLibCDBIter* it = paramNode->BeginData();
    for (IGCDBData* d = paramNode->NextData(it); d != nullptr; d = paramNode->NextData(it)) {
      // Only string data count as parameters; data of other types are ignored.
      if (d->GetType() == GLIB_CDB_STRING) params[d->GetName()] = static_cast<IGCDBDataString*>(d)->GetString();
    }
    paramNode->EndData(it);
  }
  const WordRule* rule = nullptr;
  for (const WordRule& w : Words()) {
    // Without a break the last match would win; the table has no repeated words.
    if (word == w.word) rule = &w;
  }
  if (rule == nullptr) return S_OK;

  for (const ParamRule& ps : rule->params) {
    auto found = params.find(ps.key);
    if (found == params.end()) {
      if (ps.kind == kRequired) {
        ReportCheck(kMissing, ps.key);
        return E_FAIL;
      }
      if (ps.kind == kPlain) continue;
      // The default goes into the local map only, so the actions below see it; the line's node
      // gets it only for the words handled further down.
      found = params.emplace(ps.key, ps.def).first;
    }
    // The finding does not stop the line; Number still reads whatever the value is.
    if (ps.numeric && !LooksNumeric(found->second)) ReportCheck(kNotNumber, word.c_str(), found->second.c_str());
    if (ps.list) {
      std::vector<std::string> items;
      if (FAILED(SplitList(found->second.c_str(), items))) {
        ReportCheck(kBadList, word.c_str(), found->second.c_str());
      } else if (items.size() > 3) {
        ReportCheck(kLongList, word.c_str(), found->second.c_str());
      }
    }
  }
  // The check path ends here, so nothing plays, waits or writes to the page.
  if (checkOnly) return S_OK;

  // The effect objects read their parameters from the line's node: the
  // defaults go there too, or an effect would miss them ("sc", fade times).
  if (paramNode != nullptr && (word == "se" || word == "se_loop" || word == "se_auto_mute" || word == "shake")) {
    for (const ParamRule& ps : rule->params) {
      // Only keys missing from the node are written; values the script gave are left as they are.
      if (ps.kind == kDefault && paramNode->GetData(ps.key) == nullptr) paramNode->GetString(ps.key)->SetString(ps.def);
    }
  }

  IGScPlayer* player = m_player.Get();
  // Returns "" for any absent key (kPlain ones, or keys no rule names, such as s_fade's "name").
  // The static empty string keeps the returned reference valid.
  auto param = [&](const char* key) -> const std::string& {
    static const std::string empty;
    const auto it = params.find(key);
    return it != params.end() ? it->second : empty;
  };
  // Page writes are dropped when there is no page.
  auto setLong = [&](const char* path, int32_t v) {
    if (page != nullptr) page->GetLong(path)->SetValue(v);
  };
  auto setString = [&](const char* path, const std::string& v) {
    if (page != nullptr) page->GetString(path)->SetString(v.c_str());
  };

  if (word == "stop") {
    if (player != nullptr) player->RemoveContinualEffect(param("id").c_str());
  } else if (word == "continue") {
    if (player != nullptr) player->KeepContinualEffect(param("id").c_str());
  } else if (word == "se_stop") {
    // A running se or se_loop with that id gets the fade-out time, clamped by Ms, before the
    // player drops it. An empty id does nothing.
    const std::string& id = param("id");
    if (!id.empty()) {
      const auto it = m_effects.find(id);
      if (it != m_effects.end() && it->second.effect) {
        const std::string kind = it->second.effect->GetCommand();
        if (kind == "se" || kind == "se_loop") {
          if (auto* se = dynamic_cast<Effect_Se*>(it->second.effect.Get())) {
            se->SetFadeOut(glib_sc_range::Ms(Number(param("fadeout"))));  // 0 .. one hour
          }
        }
      }
      if (player != nullptr) player->RemoveContinualEffect(id.c_str());
    }
  } else if (word == "se") {
    // With an id, the sound becomes a continual effect. Without one it plays once, and only while
    // the page-end mode is below 3; its volume is set only if playback started.
    if (!param("id").empty()) {
      if (player != nullptr) player->AddContinualEffect(param("id").c_str(), line);
    } else if (GetPageEndMode() < 3) {
      if (auto* se = GLibScFindService<IGSeMngEx>(OBJID_IGSeMng)) {
        int32_t playId = -1;
        const std::string path = "se/" + param("file");
        // A volume between silence and full level.
        if (SUCCEEDED(se->PlayFile(path.c_str(), false, &playId))) {
          se->SetPlayVolume(playId, glib_sc_range::Volume(Number(param("vol"))));
        }
      }
    }
  } else if (word == "se_loop" || word == "se_auto_mute") {
    // Both words have a non-empty default id (env_se, se_auto_mute), so they always register under
    // some id.
    if (player != nullptr) player->AddContinualEffect(param("id").c_str(), line);
  } else if (word == "shake") {
    // A shake with an id lives on as a continual effect. One without an id is played through right
    // here, before the line returns.
    if (!param("id").empty()) {
      if (player != nullptr) player->AddContinualEffect(param("id").c_str(), line);
    } else {
      BlockingShake(line, page);
    }
  } else if (word == "yugami") {
    // All six distortion values, defaults included, are written into the line's node as strings
    // before it is registered.
    for (const char* key : {"lx", "ly", "rad_rate", "spd_rate", "fadein_time", "fadeout_time"}) {
      if (paramNode != nullptr) paramNode->GetString(key)->SetString(param(key).c_str());
    }
    if (player != nullptr) player->AddContinualEffect(param("id").c_str(), line);
  } else if (word == "st_move") {
    if (m_standMng) {
      m_standMng->SetMove(param("char").c_str(), param("pos").c_str(), param("time").c_str(), 2, 0);
    }
  } else if (word == "wait_st_move") {
    // The move wait gives way at the same skip threshold a wait uses.
    if (m_standMng) m_standMng->SetMoveWait(SkipThreshold(param("skip"), param("level")));
  } else if (word == "s_fade") {
    std::map<std::string, std::string> fadeParams;
    // The fade's own parameter text is parsed first, so a parse error shows a box and fails before
    // anything is written to the page.
    if (FAILED(SplitParams(param("param").c_str(), fadeParams))) {
      GLibDefaultErrorBox.Printf(kFadeParamBox, param("name").c_str(), param("param").c_str());
      return E_FAIL;
    }
    setString("page_setting/scene_fade/type", param("type"));
    setLong("page_setting/scene_fade/time", Number(param("time")));
    setLong("page_setting/scene_fade/reload", 1);
    // nonwait is 1 unless nw is not "true" and wa is "true". With the defaults (both "false") it
    // is 1; wa=true alone gives 0.
    setLong("page_setting/scene_fade/nonwait", (param("nw") == "true" || param("wa") != "true") ? 1 : 0);
    // Each parsed fade pair is stored under scene_fade/param/<key>.
    for (const auto& [key, value] : fadeParams) {
      setString(("page_setting/scene_fade/param/" + key).c_str(), value);
    }
  } else if (word == "st_fade") {
    if (m_standMng) m_standMng->SetMode(param("type").c_str());
  } else if (word == "text_effect") {
    setString("page_setting/text_effect/name", param("type"));
    setLong("page_setting/text_effect/time", Number(param("time")));
  } else if (word == "text_speed") {
    setLong("page_setting/text_speed/time", Number(param("time")));
  } else if (word == "wait") {
    // 0 .. one hour; a negative time waits for nothing.
    WaitEffect(glib_sc_range::Ms(Number(param("time"))), SkipThreshold(param("skip"), param("level")));
  } else if (word == "m_fade") {
    setLong("page_setting/music_fade/fadein_time", Number(param("fadein")));
    setLong("page_setting/music_fade/fadeout_time", Number(param("fadeout")));
    setLong("page_setting/music_fade/volchange_time", Number(param("voltime")));
  } else if (word == "voice_volume") {
    setLong("page_setting/voice_setting/volume", Number(param("vol")));
  } else if (word == "hide") {
    setLong("page_setting/window/hide", 1);
  } else if (word == "macro") {
    CallMacro(param("label").c_str(), param("param").c_str());
  }
  return S_OK;
}

// Always lets at least one frame pass, then counts from zero until ms has passed or the player's
// skip mode reaches the threshold; 0 waits just that one frame.
void GLibScDirector::WaitEffect(int32_t ms, int32_t threshold) {
  // A negative time waits for nothing.
  if (ms < 0) ms = 0;
  GLibWaitFrame();
  GLibTimeCounter watch;
  watch.Set(0, 0);
  while (watch.Get() < ms) {
    if (m_player && m_player->GetSkipMode() >= threshold) break;
    GLibWaitFrame();
  }
}

// Parents the shake to the base sprite and lets frames pass until the shake has no parent. Without
// a base sprite it never gets a parent, so the loop ends at once.
void GLibScDirector::BlockingShake(IGCDBNode* line, IGCDBNode* page) {
  ref_ptr<GLibScEffect> shake(new Effect_ShakeLayer());
  shake->SetCommand("shake", this);
  shake->Start(line, page);
  if (GLibSprite* base = static_cast<IGScDirector*>(this)->GetBaseSprite()) base->AddChild(shake.Get(), 0);
  while (shake->HasParent()) GLibWaitFrame();
}

// Saves macro_ref and the page, then exposes the prior and next pages under macro_ref/page and
// sets the page to a copy of the previous page before the call. Afterwards the previous page takes
// what the macro left in the page, and the page and macro_ref are restored. Without a player,
// local tree or page, nothing runs.
void GLibScDirector::CallMacro(const char* label, const char* params) {
  IGScPlayer* player = m_player.Get();
  if (player == nullptr) return;
  IGCDBNode* local = player->GetLocalCDB();
  IGCDBNode* page = player->GetPageCDB();
  IGCDBNode* prev = player->GetPrevPageCDB();
  if (local == nullptr || page == nullptr) return;

  ref_ptr<IGCDBNode> savedRef = CopyTree(local->CreateNode("macro_ref"));
  // With no previous page, an empty tree stands as the prior page.
  local->CreateNode("macro_ref/page/prior")->CopyFrom(prev != nullptr ? prev : CopyTree(nullptr).Get());
  local->CreateNode("macro_ref/page/next")->CopyFrom(page);
  ref_ptr<IGCDBNode> savedPage = CopyTree(page);
  if (prev != nullptr) page->CopyFrom(prev);

  // Up to nine comma-separated arguments; an empty one ends the list and the
  // last runs to the first blank.
  std::string args[9];
  const char* p = params != nullptr ? params : "";
  // The first eight arguments are split at commas, and an empty one ends the list. For example,
  // "a,,b" passes only "a". The ninth skips leading blanks and runs to the next blank.
  for (int i = 0; i < 9; ++i) {
    std::string arg;
    if (i < 8) {
      const char* end = std::strchr(p, ',');
      arg.assign(p, end != nullptr ? end : p + std::strlen(p));
      if (arg.empty()) break;
      p += arg.size();
    } else {
      while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
      const char* q = p;
      while (*q != '\0' && *q != ' ' && *q != '\t' && *q != '\n' && *q != '\r' && *q != '\v' && *q != '\f') ++q;
      arg.assign(p, q);
      if (arg.empty()) break;
    }
    if (arg.size() > kMacroArgBytes) {
      arg = CutWhole(arg, kMacroArgBytes);
      // The log shows only the first 32 bytes of the already cut argument.
      player->WriteLog(("macro argument cut to 1023 bytes: " + CutWhole(arg, 32) + "...").c_str());
    }
    args[i] = arg;
    if (i < 8) {
      // A missing comma after an argument means it was the last one.
      if (*p != ',') break;
      ++p;
    }
  }
  // All nine slots are passed; those the text did not fill are empty strings.
  player->CallMacro(nullptr, label, args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str(),
                    args[4].c_str(), args[5].c_str(), args[6].c_str(), args[7].c_str(), args[8].c_str());

  // The pages are fetched again because the macro call may have changed what the player holds.
  page = player->GetPageCDB();
  prev = player->GetPrevPageCDB();
  if (prev != nullptr && page != nullptr) prev->CopyFrom(page);
  if (page != nullptr) page->CopyFrom(savedPage.Get());
  local->CreateNode("macro_ref")->CopyFrom(savedRef.Get());
}

// First runs every effect line of the page in full. Then, for each child of effect/continual, it
// keeps the running effect of that id if sys/lifetime is nonzero, or ends it and starts a fresh
// one. Finally it ends every entry not touched in this pass.
HRESULT GLibScDirector::UpdateContinualEffects(IGCDBNode* page) {
  if (page == nullptr) return S_OK;
  IGScDirector* self = this;
  for (ref_ptr<IGCDBNode>& line : ChildrenOf(page->CreateNode("effect/line"))) {
    self->ExecEffectLine(line.Get(), page, false);
  }
  for (ref_ptr<IGCDBNode>& node : ChildrenOf(page->GetNode("effect/continual"))) {
    IGCDBNode* c = node.Get();
    const std::string id = c->GetName();
    const auto it = m_effects.find(id);
    if (it != m_effects.end()) {
      // A nonzero lifetime restarts the same object with the new node, so it carries on rather
      // than starting over.
      if (GLibScReadLong(c, "sys/lifetime") != 0 && it->second.effect) {
        it->second.effect->Start(c, page);
        it->second.alive = true;
        continue;
      }
      // Start with a null node is what this code uses to end an effect before dropping it.
      if (it->second.effect) it->second.effect->Start(nullptr, page);
      it->second.effect.Reset();
    }
    // A word with no effect class gives an empty ref, and any entry under that id is removed.
    ref_ptr<GLibScEffect> effect = self->StartEffect(c);
    if (effect) {
      effect->SetCommand(GLibScReadString(c, "command"), this);
      effect->Start(c, page);
      // The effect is added to the base sprite when there is one; it is recorded and marked alive
      // either way.
      if (m_baseSprite) m_baseSprite->AddChild(effect.Get(), 0);
      m_effects[id] = RunningEffect{true, effect};
    } else {
      m_effects.erase(id);
    }
  }
  // Sweep: entries marked alive in this pass survive with the mark cleared, and all others are
  // ended and erased, so an effect lasts only while pages keep listing it.
  for (auto it = m_effects.begin(); it != m_effects.end();) {
    if (it->second.alive) {
      it->second.alive = false;
      ++it;
      continue;
    }
    if (it->second.effect) it->second.effect->Start(nullptr, page);
    it = m_effects.erase(it);
  }
  return S_OK;
}

// Chooses the effect class from the node's command; se and se_loop share Effect_Se, and any other
// word gives an empty ref.
ref_ptr<GLibScEffect> GLibScDirector::StartEffect(IGCDBNode* node) {
  const std::string word = GLibScReadString(node, "command");
  if (word == "se" || word == "se_loop") return ref_ptr<GLibScEffect>(new Effect_Se());
  if (word == "shake") return ref_ptr<GLibScEffect>(new Effect_ShakeLayer());
  if (word == "se_auto_mute") return ref_ptr<GLibScEffect>(new SEAutoFader());
  if (word == "yugami") return ref_ptr<GLibScEffect>(new Effect_Yugami());
  return ref_ptr<GLibScEffect>();
}
