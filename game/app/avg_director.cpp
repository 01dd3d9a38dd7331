/*
 * Connects the game to the engine's scenario player by registering named request callbacks in
 * Begin and by overriding the director steps that build fonts, windows, page traces and choices.
 * CreatePlanes must run before Begin can hand the font settings to the text window it builds. All
 * state lives in the player's databases: page, previous page, local, global, system, config and
 * table. The save and load requests open modal screens or yes/no questions. A load hands an opened
 * save stream to the player and returns GLIB_SC_SEQ_EXIT so the running sequence stops and the
 * player can take that stream.
 */
#include "game/app/avg_director.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/glib_callback.h"
#include "engine/core/glib_cdb.h"
#include "engine/core/glib_config.h"
#include "engine/core/glib_wait_frame.h"
#include "engine/core/glib_menubar.h"
#include "engine/core/glib_window.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_bg_ahead.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sprite/glib_font.h"
#include "engine/sprite/glib_font_style.h"
#include "engine/sprite/glib_sprite.h"
#include "engine/sprite/ig_font.h"
#include "engine/storage/glib_stream.h"
#include "game/app/avg_common_menu.h"
#include "game/app/avg_message_markup.h"
#include "game/app/avg_menu_window.h"
#include "game/app/avg_popup.h"
#include "game/app/avg_styles.h"
#include "game/app/avg_text_window.h"
#include "game/app/avg_texts.h"
#include "game/app/game_services.h"
#include "game/app_class.h"
#include "game/assets/game_assets.h"
#include "game/screens/avg_config_dlg.h"
#include "game/screens/avg_save_load_screen.h"
#include "game/screens/name_entry.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace {

// Every yes/no and name-entry question here uses kQuestionLayer. Every popup note uses kNoteLayer
// and stays for kNoteMs milliseconds.
constexpr int32_t kQuestionLayer = 100000;
constexpr int32_t kNoteLayer = 300;
constexpr int32_t kNoteMs = 3000;

// SetString and SetLong do nothing on a null node, so callers can pass a database the player may
// lack without checking it first.
void SetString(IGCDBNode* node, const char* path, const std::string& value) {
  if (node != nullptr) node->GetString(path)->SetString(value.c_str());
}

void SetLong(IGCDBNode* node, const char* path, int32_t value) {
  if (node != nullptr) node->GetLong(path)->SetValue(value);
}

// A missing value reads as "", so results can be joined and compared without null checks.
std::string ReadString(IGCDBNode* node, const char* path) {
  const char* text = GLibScReadString(node, path);
  return text != nullptr ? text : "";
}

// These are the lead-byte ranges of a Shift_JIS double-byte character; the byte after such a lead
// belongs to the same character.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Equal ignoring the case of single-byte letters (trail bytes compare exactly).
bool EqualsIgnoreCase(const char* a, const char* b) {
  // Example: "Chap1" and "CHAP1" are equal. A double-byte character must match both bytes exactly,
  // and a string that ends on either side ends the comparison with equality only if both end
  // together.
  for (;;) {
    const auto ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca == 0 || cb == 0) return ca == cb;
    if (IsLeadByte(ca)) {
      if (ca != cb || a[1] != b[1]) return false;
      // Both trail bytes are already known equal here, so a lead byte followed by the terminator
      // ends both strings; stepping two bytes would read past the end.
      if (a[1] == '\0') return true;
      a += 2;
      b += 2;
      continue;
    }
    // Only ASCII A–Z are folded, by adding 32; every other byte compares as it is.
    const int la = (ca >= 'A' && ca <= 'Z') ? ca + 32 : ca;
    const int lb = (cb >= 'A' && cb <= 'Z') ? cb + 32 : cb;
    if (la != lb) return false;
    ++a;
    ++b;
  }
}

// A name as plain text inside tag markup: "<" and "\" get a backslash.
std::string EscapeMarkup(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The pair is copied untouched because a Shift_JIS trail byte can equal '\\', which must not
    // be escaped. A lone lead byte at the very end is treated as a single byte.
    if (IsLeadByte(c) && i + 1 < text.size()) {
      out += text[i];
      out += text[++i];
      continue;
    }
    // Example: a<b\c becomes a\<b\\c, so the markup reader shows the characters instead of
    // starting a tag.
    if (c == '<' || c == '\\') out += '\\';
    out += text[i];
  }
  return out;
}

// The quick slot of a request parameter: its decimal value, 1 when that is
// not a positive number (no file name with a minus sign).
int32_t SlotNumber(const char* param) {
  // Example: "3" gives 3 and the file qsave03.sav; "123" gives qsave123.sav. Null, "abc", "0",
  // "-2" and "1000000" all give slot 1.
  const long n = param != nullptr ? std::strtol(param, nullptr, 10) : 0;
  return n >= 1 && n <= 999999 ? static_cast<int32_t>(n) : 1;
}

std::string SavePath(const char* fileName) {
  AppClass* app = AppClass::GetInstance();
  // Without the application or its special folder the bare file name is returned and used as it
  // stands.
  if (app != nullptr && app->GetSpecialFolder() != nullptr) return app->GetSpecialFolder()->GetPath(fileName);
  return fileName;
}

std::string Format(const char* format, int32_t n) {
  char buffer[256];
  // The result is cut to 255 characters, and format must expect exactly one int.
  std::snprintf(buffer, sizeof(buffer), format, n);
  return buffer;
}

// Save files lie outside the data roots, so they open as plain files.
ref_ptr<IGStream> OpenSaveFile(const std::string& path) {
  // A missing or unopenable file gives an empty pointer, which callers treat as "nothing to load".
  if (path.empty() || !platform::FileExists(path.c_str())) return ref_ptr<IGStream>();
  ref_ptr<GLibFileStream> file(new GLibFileStream());
  if (!file->Open(path.c_str(), "rb")) return ref_ptr<IGStream>();
  return ref_ptr<IGStream>(file.Get());
}

GLIB_SC_SEQ_RESULT LoadWithQuestion(IGScPlayer* player, const std::string& path, const std::string& question) {
  GLIB_SC_SEQ_RESULT result = GLIB_SC_SEQ_CONTINUE;
  ref_ptr<IGStream> stream = OpenSaveFile(path);
  // The question is asked only when the file opened, so a missing save is passed over silently.
  if (stream && AskYesNo(question.c_str(), 0, kQuestionLayer, nullptr)) {
    player->SetReturnStream(stream.Get());
    result = GLIB_SC_SEQ_EXIT;
  }
  // The pending request is cleared on every path: no file, "no" or "yes".
  player->ClearPendingRequest();
  return result;
}

}  // namespace

AvgDirector::AvgDirector(int32_t kind) : m_kind(kind) {}

AvgDirector::~AvgDirector() {
  m_resumeStream.Reset();
  m_avgMenuWindow.Reset();
  m_avgTextWindow.Reset();
}

ref_ptr<IGStream> AvgDirector::GetResumeStream() { return m_resumeStream; }

void AvgDirector::SetResumeStream(IGStream* stream) { m_resumeStream = ref_ptr<IGStream>(stream); }

HRESULT AvgDirector::Begin(IGScPlayer* player) {
  const HRESULT result = GLibScDirector::Begin(player);
  if (player != nullptr) {
    // "system" is bound to this director's member; the other requests are free functions that get
    // the player as an argument.
    player->RegisterRequest("system", GLibMakeCallback(&AvgDirector::OnRequestSystem, this).Get());
    const struct {
      const char* name;
      GLIB_SC_SEQ_RESULT (*fn)(const char*, const char*, IGScPlayer*);
    } rows[] = {
        {"save", AvgOnRequestSave},           {"load", AvgOnRequestLoad},
        {"config", AvgOnRequestConfig},       {"volume", AvgOnRequestVolume},
        {"return", AvgOnRequestReturn},       {"qsave", AvgOnRequestQuickSave},
        {"qload", AvgOnRequestQuickLoad},     {"qloadex", AvgOnRequestQuickLoadEx},
    };
    for (const auto& row : rows) player->RegisterRequest(row.name, GLibMakeCallback(row.fn).Get());
  }
  // Runs after the base Begin so GetPlayer returns this player and the configured face and size
  // adjustment can be read.
  static_cast<IGScDirector*>(this)->ApplyTextStyle();
  // The text window was made before the player was known: it takes the
  // settings now, before the first page (new game, load, replay alike).
  if (m_avgTextWindow) m_avgTextWindow->ApplyTextFont();
  return result;
}

HRESULT AvgDirector::StorePage(IGCDBNode* info) {
  IGScPlayer* player = GetPlayer();
  if (info == nullptr || player == nullptr) return S_OK;
  // Copies the current page and the local "game" subtree into the save info; a null info or player
  // stores nothing but still reports S_OK.
  if (IGCDBNode* page = player->GetPageCDB()) info->CreateNode("page")->CopyFrom(page);
  if (IGCDBNode* local = player->GetLocalCDB()) info->CreateNode("game")->CopyFrom(local->CreateNode("game"));
  return S_OK;
}

GLIB_SC_SEQ_RESULT AvgDirector::PlayPage() {
  // For a watched run, what the page asks for before it plays: its place
  // and text, a new music number and its voices.
  IGScPlayer* player = AvgTracing() ? GetPlayer() : nullptr;
  if (player != nullptr) {
    IGCDBNode* page = player->GetPageCDB();
    IGCDBNode* prev = player->GetPrevPageCDB();
    AvgTrace("page", ReadString(page, "exec_ptr/label") + ":" + std::to_string(GLibScReadLong(page, "exec_ptr/lineno")) +
                         " " + ReadString(page, "text/name") + "|" + ReadString(page, "text/text"));
    const int32_t music = GLibScReadLong(page, "music/no");
    // A page with no previous page compares against 0. Example: music/no 5 on the first page is
    // traced as "5", and the same 5 on the next page traces nothing.
    if (music != (prev != nullptr ? GLibScReadLong(prev, "music/no") : 0)) AvgTrace("music", std::to_string(music));
    const std::string voice = ReadString(page, "text/voice");
    if (!voice.empty()) AvgTrace("voice", voice);
    // Pictures that change, and the effect line (scene fades, sounds and
    // their volumes) with its attributes.
    for (const char* plane : {"bg", "cg"}) {
      const std::string key = std::string("plane/") + plane + "/no";
      const int32_t no = GLibScReadLong(page, key.c_str());
      if (no != (prev != nullptr ? GLibScReadLong(prev, key.c_str()) : 0)) AvgTrace(plane, std::to_string(no));
    }
    if (IGCDBNode* lines = page != nullptr ? page->GetNode("effect/line") : nullptr) {
      // Each BeginChild and BeginData iterator is closed by its matching End call after the loop.
      GLibCDBIter* it = lines->BeginChild();
      while (IGCDBNode* line = lines->NextChild(it)) {
        std::vector<std::string> attributes;
        if (IGCDBNode* params = line->GetNode("param")) {
          GLibCDBIter* at = params->BeginData();
          while (IGCDBData* datum = params->NextData(at)) {
            auto* value = dynamic_cast<IGCDBDataString*>(datum);
            // Data that is not a string still appears, as "name=" with an empty value.
            attributes.push_back(std::string(datum->GetName()) + "=" + (value != nullptr ? value->GetString() : ""));
          }
          params->EndData(at);
        }
        // The table keeps no order of its own: by name, for a stable trace.
        std::sort(attributes.begin(), attributes.end());
        std::string text = ReadString(line, "command");
        for (const auto& a : attributes) text += " " + a;
        AvgTrace("effect", text);
      }
      lines->EndChild(it);
    }
  }
  return GLibScDirector::PlayPage();
}

HRESULT AvgDirector::SetChapter(const char* label) {
  IGScPlayer* player = GetPlayer();
  if (player == nullptr || label == nullptr) return S_OK;
  // A player without a table, or a table without "chapter", leaves the title unchanged.
  IGCDBNode* chapters = player->GetTableCDB() != nullptr ? player->GetTableCDB()->GetNode("chapter") : nullptr;
  if (chapters == nullptr) return S_OK;
  GLibCDBIter* it = chapters->BeginChild();
  while (IGCDBNode* child = chapters->NextChild(it)) {
    // Names compare without regard to ASCII case. Every matching child writes the title, so when
    // several match, the last one in iteration order wins.
    if (EqualsIgnoreCase(child->GetName(), label)) SetChapterTitle(ReadString(child, "title").c_str());
  }
  chapters->EndChild(it);
  return S_OK;
}

bool AvgDirector::SetChapterTitle(const char* text) {
  // The path is written as it stands; a null text stores an empty title. The result is true even
  // when there is no player.
  if (IGScPlayer* player = GetPlayer()) SetString(player->GetLocalCDB(), "game/chaptor/title", text != nullptr ? text : "");
  return true;
}

GLIB_SC_SEQ_RESULT AvgDirector::SelectMenu(IGCDBNode* menu) {
  if (IGScPlayer* player = GetPlayer()) {
    // The automatic save is skipped when the choice sits on the line the last autosave load
    // started from, so loading an autosave and reaching the same choice does not save it again,
    // and also when "avg/memory/ismemory" is set.
    const int32_t line = GLibScReadLong(player->GetPageCDB(), "/exec_ptr/lineno");
    const int32_t last = GLibScReadLong(player->GetLocalCDB(), "/autosave/lastload_lineno");
    if (line != last && GLibScReadLong(player->GetSystemCDB(), "avg/memory/ismemory") == 0) {
      // The note follows the save to disk; a save that cannot be written says so.
      if (player->SaveHistory("autosave") >= 0) {
        player->WhenSaved([](HRESULT hr) {
          // Only S_OK posts the success note; another success code such as S_FALSE posts neither
          // note.
          if (hr == S_OK) PostPopupNote({kTextAutosaved, kNoteMs, kNoteLayer});
          if (FAILED(hr)) PostPopupNote({kTextSaveFailed, kNoteMs, kNoteLayer});
        });
      } else {
        // Refused before the disk was tried (a folder that takes no file).
        PostPopupNote({kTextSaveFailed, kNoteMs, kNoteLayer});
      }
    }
  }
  return GLibScDirector::SelectMenu(menu);
}

GLIB_SC_SEQ_RESULT AvgDirector::ExecCommand(IGCDBNode* page, bool checkOnly) {
  const std::string command = ReadString(page, "sequence/command");
  // Returns "" when the page has no string-array parameter or the index is past its end.
  auto param = [&](int32_t index) -> std::string {
    IGCDBData* data = page != nullptr ? page->GetData("sequence/param") : nullptr;
    if (data == nullptr || data->GetType() != GLIB_CDB_STRINGARRAY) return "";
    IGCDBDataStringArray* array = page->GetStringArray("sequence/param");
    if (index >= array->GetCount()) return "";
    const char* text = array->GetString(index);
    return text != nullptr ? text : "";
  };
  const bool known = command == "$warning" || command == "$name_entry" || command == "$set_title" ||
                     command == "$staffroll";
  // In a check run only these four names pass; any other command is reported as GLIB_SC_SEQ_ERROR.
  if (checkOnly) return known ? GLIB_SC_SEQ_CONTINUE : GLIB_SC_SEQ_ERROR;
  // A prompt that cannot run (no player) ends the sequence; "$warning" and "$staffroll" are
  // accepted but do nothing here.
  if (command == "$name_entry") return RunNameEntryPrompt() ? GLIB_SC_SEQ_CONTINUE : GLIB_SC_SEQ_EXIT;
  if (command == "$set_title") SetChapterTitle(param(0).c_str());
  return GLIB_SC_SEQ_CONTINUE;
}

HRESULT AvgDirector::ApplyConfig() {
  // After the base applies the config, fonts and styles are rebuilt and handed again to the text
  // window so a changed face or size takes effect at once.
  const HRESULT result = GLibScDirector::ApplyConfig();
  static_cast<IGScDirector*>(this)->ApplyTextStyle();
  if (m_avgTextWindow) m_avgTextWindow->ApplyTextFont();
  return result;
}

HRESULT AvgDirector::ApplyTextStyle() {
  IGScPlayer* player = GetPlayer();
  std::string face = kFaceMsGothic;
  int32_t adjust = 0;
  if (player != nullptr) {
    const std::string configured = ReadString(player->GetConfigCDB(), "view/textfont");
    if (!configured.empty()) face = configured;
    adjust = GLibScReadLong(player->GetConfigCDB(), "view/textsize_adj");
  }
  // A picture that fails to load, or a null font, leaves that code drawn as ordinary text.
  auto glyph = [](IGFont* font, uint16_t code, const char* path) {
    ref_ptr<IGBg> picture = GLibLoadBg(path, 5);
    if (font != nullptr && picture) font->SetGlyph(code, picture.Get(), nullptr);
  };
  ref_ptr<IGFont> message = GLibNewFont();
  ref_ptr<IGFont> ruby = GLibNewFont();
  if (!message || !ruby) return E_FAIL;
  // Message text is 24 plus "view/textsize_adj" (an adjustment of -2 gives 22); ruby text stays at
  // 10 whatever the adjustment.
  message->CreateFromFace(24 + adjust, face.c_str(), 4);
  ruby->CreateFromFace(10, face.c_str(), 4);
  glyph(message.Get(), 0x81A5, game_assets::kGaijiHeart24);
  // The seven emotion marks and the long dash.
  for (int32_t k = 0; k < game_assets::kGaijiMarkCount; ++k) {
    glyph(message.Get(), static_cast<uint16_t>(AVG_EMOTION_FIRST + k), game_assets::kGaijiMarks[k]);
  }
  glyph(ruby.Get(), 0x819C, game_assets::kGaijiDot);
  if (IGFontMaker* maker = GLibScFindService<IGFontMaker>(OBJID_IGFontMaker)) {
    IGFont* font = nullptr;
    // The default style's font receives the kGaijiHeart16 picture under the same code; GetStyle
    // hands out a reference, which is released right after.
    if (SUCCEEDED(maker->GetStyle(&STYLEID_Default, &font, nullptr)) && font != nullptr) {
      glyph(font, 0x81A5, game_assets::kGaijiHeart16);
      font->Release();
    }
  }

  const char* speaker = "<font color=FFFFFFFF color2=FFFFFFFF><edge color=000000d0 color2=000000a0 size=1>";
  const GUID* messageStyles[] = {&STYLEID_MsgNarration, &STYLEID_MsgHero,     &STYLEID_MsgHeroine1,
                                 &STYLEID_MsgHeroine2,  &STYLEID_MsgAt,       &STYLEID_NameOther,
                                 &STYLEID_NameHero,     &STYLEID_NameHeroine1, &STYLEID_NameHeroine2,
                                 &STYLEID_NameAt,       &STYLEID_MsgPerson3,  &STYLEID_MsgPerson4};
  const GUID* rubyStyles[] = {&STYLEID_RubyNarration, &STYLEID_RubyHero,    &STYLEID_RubyHeroine1,
                              &STYLEID_RubyHeroine2,  &STYLEID_RubyAt,      &STYLEID_RubyPerson3,
                              &STYLEID_RubyPerson4,   &STYLEID_RubyOther};
  // All message, name and ruby styles share the same white text and dark edge markup; they differ
  // only in which font they use.
  for (const GUID* id : messageStyles) GLibRegisterTextStyle(id, message.Get(), speaker);
  for (const GUID* id : rubyStyles) GLibRegisterTextStyle(id, ruby.Get(), speaker);
  const char* shadow = "<edge color=80304030 size=1><blur x=4 y=2>";
  GLibRegisterTextStyle(&STYLEID_MsgShadow, message.Get(), shadow);
  // The name shadow is drawn with the ruby font, not the message font.
  GLibRegisterTextStyle(&STYLEID_NameShadow, ruby.Get(), shadow);
  GLibRegisterTextStyle(&STYLEID_Choice, message.Get(),
                        "<font color=FFFFFFFF><shadow color=00000040 dx=1 dy=1><edge size=1 color=000000FF>");
  GLibRegisterTextStyle(&STYLEID_ChoiceAlt, message.Get(),
                        "<font color=c0e0FFFF><shadow color=00000040 dx=1 dy=1><edge size=1 color=000000FF>");
  return S_OK;
}

HRESULT AvgDirector::CreatePlanes() {
  const HRESULT result = GLibScDirector::CreatePlanes();
  // The text window's pictures are decoded beside the frame that lets the
  // planes settle, rather than all in the window's first frame. On the real
  // clock their files are read a few a frame, and frames go on until they
  // are decoded; a run on the virtual clock keeps its one frame.
  const bool real = !platform::IsVirtualClock();
  std::vector<std::unique_ptr<GLibBgAhead>> ahead;
  uint32_t since = platform::ClockMilliseconds();
  for (const char* name : AVG_TextWindow::PictureNames()) {
    ahead.push_back(std::make_unique<GLibBgAhead>(name, 5));
    // On the real clock a frame is yielded whenever 4 ms have passed since the last yield.
    // Example: names that each take 2 ms to start give one frame wait after every second name.
    if (real && platform::ClockMilliseconds() - since >= 4) {
      GLibWaitFrame();
      since = platform::ClockMilliseconds();
    }
  }
  // One frame always passes here, so the planes made by the base settle even on the virtual clock.
  GLibWaitFrame();
  while (real && !std::all_of(ahead.begin(), ahead.end(), [](const auto& a) { return a->IsReady(); })) {
    GLibWaitFrame();
  }
  // The decoded pictures are moved into the cache before the window that loads them is created.
  for (auto& picture : ahead) picture->Cache();
  m_avgTextWindow = ref_ptr<AVG_TextWindow>(new AVG_TextWindow(this));
  SetTextWindow(m_avgTextWindow.Get());
  // The text window stays hidden until a page shows it.
  m_avgTextWindow->SetVisible(false);
  m_avgMenuWindow = ref_ptr<AVG_MenuWindow>(new AVG_MenuWindow(this));
  SetMenuWindow(m_avgMenuWindow.Get());
  return result;
}

HRESULT AvgDirector::DestroyPlanes() {
  // The windows are hidden and detached before the base tears the planes down; the director's own
  // pointers keep them until the next CreatePlanes or destruction.
  if (m_avgTextWindow) m_avgTextWindow->SetVisible(false);
  SetTextWindow(nullptr);
  SetMenuWindow(nullptr);
  return GLibScDirector::DestroyPlanes();
}

GLIB_SC_SEQ_RESULT AvgDirector::OnRequestAutoPlayEnd(const char*, const char*, IGScPlayer* player) {
  // Marks auto play as ended, then rebuilds the window's menu bar after the state change.
  if (player != nullptr) SetLong(player->GetSystemCDB(), "avg/auto_play/state", 0);
  if (IGWindow* window = GLibScFindService<IGWindow>(OBJID_IGWindow)) {
    if (GLibMenubar* menubar = window->GetMenubar()) menubar->Build();
  }
  return GLIB_SC_SEQ_CONTINUE;
}

GLIB_SC_SEQ_RESULT AvgDirector::OnRequestSystem(const char*, const char* param, IGScPlayer* player) {
  // Only the parameter "free" opens the menu with atCorner false; any other parameter, or none,
  // opens it at the corner. A null player falls back to this director's player.
  RunSystemMenu(player != nullptr ? player : GetPlayer(), param == nullptr || std::strcmp(param, "free") != 0,
                [](const char* question) { return AskYesNo(question, 0, kQuestionLayer, nullptr); });
  return GLIB_SC_SEQ_CONTINUE;
}

bool AvgDirector::RunNameEntryPrompt() {
  IGScPlayer* player = GetPlayer();
  if (player == nullptr) return false;
  IGCDBNode* local = player->GetLocalCDB();
  IGCDBNode* global = player->GetGlobalCDB();
  const std::string defFirst = ReadString(local, "namemod/default/first");
  const std::string defLast = ReadString(local, "namemod/default/last");
  std::string first = ReadString(global, "namemod/last_enter/first");
  std::string last = ReadString(global, "namemod/last_enter/last");
  // The loop ends only on answer 0. Answer 1 edits the names in a dialog, answer 2 restores the
  // defaults, and any other answer asks again with the names unchanged.
  for (;;) {
    const std::string question =
        std::string(kTextNamePromptHead) + EscapeMarkup(last) + kTextFullWidthSpace + EscapeMarkup(first) + kTextNamePromptTail;
    AvgTrace("name_prompt", question);
    const int32_t answer = AskNameEntryQuery(question.c_str(), kQuestionLayer, nullptr);
    if (answer == 0) {
      // Names equal to the defaults turn the name change off and leave the last-entered names in
      // the global database untouched.
      if (first == defFirst && last == defLast) {
        SetLong(local, "namemod/enable", 0);
      } else {
        SetLong(local, "namemod/enable", 1);
        SetString(local, "namemod/current/first", first);
        SetString(local, "namemod/current/last", last);
        SetString(global, "namemod/last_enter/first", first);
        SetString(global, "namemod/last_enter/last", last);
      }
      return true;
    }
    if (answer == 1) {
      SetNameEntryDialogNames(first.c_str(), last.c_str());
      const HWND dialog = OpenNameEntryDialog();
      if (dialog != 0) {
        IGCDBNode* system = player->GetSystemCDB();
        // While the dialog runs, the system database flags it as active and holds its window
        // handle; both are reset to 0 once it closes.
        SetLong(system, "win_dialog/active", 1);
        SetLong(system, "win_dialog/hwnd", static_cast<int32_t>(dialog));
        WaitNameEntryDialog();
        SetLong(system, "win_dialog/active", 0);
        SetLong(system, "win_dialog/hwnd", 0);
      }
      // The dialog's names are read back even when it could not be opened.
      first = GetNameEntryDialogNames().first;
      last = GetNameEntryDialogNames().last;
    } else if (answer == 2) {
      first = defFirst;
      last = defLast;
    }
  }
}

GLIB_SC_SEQ_RESULT AvgOnRequestSave(const char*, const char*, IGScPlayer* player) {
  AVGSaveLoadScreen screen;
  // Mode 0 opens the screen for saving; the request is cleared once it closes.
  screen.Run(0);
  if (player != nullptr) player->ClearPendingRequest();
  return GLIB_SC_SEQ_CONTINUE;
}

GLIB_SC_SEQ_RESULT AvgOnRequestLoad(const char*, const char*, IGScPlayer* player) {
  AVGSaveLoadScreen screen;
  GLIB_SC_SEQ_RESULT result = GLIB_SC_SEQ_CONTINUE;
  // Mode 1 opens the screen for loading. A false result from Run leads to opening the chosen path;
  // a file that cannot be opened keeps the sequence going.
  if (!screen.Run(1) && player != nullptr) {
    ref_ptr<IGStream> stream = OpenSaveFile(screen.GetPath());
    if (stream) {
      player->SetReturnStream(stream.Get());
      result = GLIB_SC_SEQ_EXIT;
    }
  }
  if (player != nullptr) player->ClearPendingRequest();
  return result;
}

GLIB_SC_SEQ_RESULT AvgOnRequestConfig(const char*, const char*, IGScPlayer* player) {
  AVGConfigDlg::DoModal(nullptr);
  if (player != nullptr) player->ClearPendingRequest();
  return GLIB_SC_SEQ_CONTINUE;
}

GLIB_SC_SEQ_RESULT AvgOnRequestVolume(const char*, const char*, IGScPlayer* player) {
  AVGConfigDlg::DoModal("sound");
  if (player != nullptr) player->ClearPendingRequest();
  return GLIB_SC_SEQ_CONTINUE;
}

// Ends the sequence at once, without clearing the pending request or asking anything.
GLIB_SC_SEQ_RESULT AvgOnRequestReturn(const char*, const char*, IGScPlayer*) { return GLIB_SC_SEQ_EXIT; }

GLIB_SC_SEQ_RESULT AvgOnRequestQuickSave(const char*, const char* param, IGScPlayer* player) {
  if (player == nullptr) return GLIB_SC_SEQ_CONTINUE;
  const int32_t n = SlotNumber(param);
  const std::string path = SavePath(Format("qsave%02d.sav", n).c_str());
  // The overwrite question appears only when the slot's file already exists; answering no returns
  // before saving.
  if (platform::FileExists(path.c_str()) &&
      !AskYesNo(Format(kTextQuickSaveOverwrite, n).c_str(), 0, kQuestionLayer, nullptr)) {
    return GLIB_SC_SEQ_CONTINUE;
  }
  const HRESULT saved = player->SaveFile(path.c_str(), nullptr);
  player->ClearPendingRequest();
  // A negative result means the save was refused before the disk was tried; otherwise the note
  // waits until the write finishes.
  if (saved < 0) {
    PostPopupNote({kTextSaveFailed, kNoteMs, kNoteLayer});
  } else {
    // "Saved" once the file is on disk, a frame or a few later.
    player->WhenSaved([n](HRESULT hr) {
      PostPopupNote({SUCCEEDED(hr) ? Format(kTextQuickSaved, n) : std::string(kTextSaveFailed), kNoteMs, kNoteLayer});
    });
  }
  return GLIB_SC_SEQ_CONTINUE;
}

void AvgTellRecordsSaveFailure() { PostPopupNote({kTextRecordsSaveFailed, kNoteMs, kNoteLayer}); }

void AvgTellAbortSaveFailure(IGScPlayer* player) {
  if (player == nullptr) return;
  // Only a failed write posts a note; success stays silent.
  player->WhenSaved([](HRESULT hr) {
    if (FAILED(hr)) PostPopupNote({kTextSaveFailed, kNoteMs, kNoteLayer});
  });
}

GLIB_SC_SEQ_RESULT AvgOnRequestQuickLoad(const char*, const char* param, IGScPlayer* player) {
  if (player == nullptr) return GLIB_SC_SEQ_CONTINUE;
  const int32_t n = SlotNumber(param);
  // Same slot rule as the quick save, so "qload 3" reads qsave03.sav after a yes.
  return LoadWithQuestion(player, SavePath(Format("qsave%02d.sav", n).c_str()), Format(kTextQuickLoadAsk, n));
}

GLIB_SC_SEQ_RESULT AvgOnRequestQuickLoadEx(const char*, const char* param, IGScPlayer* player) {
  if (player == nullptr) return GLIB_SC_SEQ_CONTINUE;
  // The parameter is used as the save path as it stands; a null parameter gives an empty path, so
  // nothing opens and no question is asked.
  return LoadWithQuestion(player, param != nullptr ? param : "", kTextQuickLoadExAsk);
}
