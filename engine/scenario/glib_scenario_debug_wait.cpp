// The debug wait mode: the game waits for script rows sent by the authoring
// tool over the debug link, plays them, and waits again.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include "engine/core/glib_app.h"
#include "engine/core/glib_app_services.h"
#include "engine/core/glib_callback.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_log.h"
#include "engine/scenario/glib_sc_tool_text.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/sound/ig_pcm.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/sprite/glib_text_sprite.h"
#include "engine/storage/glib_cdb.h"
#include "platform/debug_link.h"
#include "platform/window.h"

namespace tt = glib_sc_tool_text;

namespace {

// These markers frame each message from the authoring tool; OnDebugCopyData keeps only text that
// starts with the first and contains the second.
constexpr char kBegin[] = "###AVG_DEBUG_EXCEL_DATA_BEGIN###";
constexpr char kEnd[] = "###AVG_DEBUG_EXCEL_DATA_END###";
constexpr char kTitle[] = "GLibScenarioTest";
constexpr int32_t kKeyEscape = 0x1B;
constexpr int32_t kKeyBackspace = 0x08;
constexpr int32_t kKeyMiddleButton = 0x04;

template <class T>
T* Service(const GUID& objid) {
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  if (mng == nullptr) return nullptr;
  IUnknown* found = nullptr;
  if (FAILED(mng->GetObject(objid, &found)) || found == nullptr) return nullptr;
  T* typed = GLibCastInterface<T>(found);
  found->Release();
  return typed;
}

// A shorter remainder simply fails to match, but std::string::compare throws if at lies past the
// end of the text.
bool StartsWith(const std::string& text, size_t at, const char* word) {
  return text.compare(at, std::char_traits<char>::length(word), word) == 0;
}

// Only the text side is folded: ASCII capitals in text are lowered, so word must be given in lower
// case.
bool LowerEquals(const std::string& text, size_t at, const char* word) {
  const size_t n = std::char_traits<char>::length(word);
  if (text.size() < at + n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// Polls the link every frame and ends the mode (Escape, Backspace) or the
// current run only (middle button).
class DebugJob : public GLibJob {
 public:
  explicit DebugJob(GLibScenario* player) : m_player(player) {}
  // Tests bit 1 of each key's state. Backspace or Escape asks the player to quit and finishes the
  // job, which ends the wait loop. The middle button asks to quit without finishing, so only the
  // running commands stop.
  void Update() override {
    platform::PollDebugLink();
    IGInput* input = Service<IGInput>(OBJID_IGInput);
    if (input == nullptr) return;
    for (int32_t key : {kKeyBackspace, kKeyEscape}) {
      if ((input->GetKeyState(key) & 0x2) != 0) {
        m_player->PostRequest("quit", nullptr);
        m_finished = true;
      }
    }
    if ((input->GetKeyState(kKeyMiddleButton) & 0x2) != 0) m_player->PostRequest("quit", nullptr);
  }
  bool IsFinished() const { return m_finished; }

 private:
  GLibScenario* m_player;
  bool m_finished = false;
};

// What the mode changes on the window, put back however it ends.
class WaitModeScope {
 public:
  // Saves up to 1023 characters of the window title, renames the window, hooks the copy-data
  // callback, opens the link and starts the polling job. The destructor undoes these steps in
  // reverse order.
  WaitModeScope(GLibScenario* player, IGWindow* window) : m_window(window) {
    HWND hwnd = window != nullptr ? window->GetHandle() : 0;
    if (hwnd != 0) m_title = platform::GetWindowText(hwnd).substr(0, 1023);
    if (window != nullptr) window->SetTitle(kTitle);
    m_callback = ref_ptr<IGWindowCallback>(
        new GLibClassCallBackProc_mr5<GLibScenario, LRESULT, HWND, uint32_t, WPARAM, LPARAM, GLibWindowCallbackInfo&>(
            player, &GLibScenario::OnDebugCopyData));
    if (window != nullptr) window->AddCallback(m_callback.Get());
    std::string error;
    // A link that fails to open is only logged; the mode still waits and can still be left with
    // Escape.
    if (!platform::OpenDebugLink(hwnd, &error)) GLibSystemLog.Printf("debug link: %s", error.c_str());
    m_job = ref_ptr<DebugJob>(new DebugJob(player));
    if (auto* root = Service<GLibJob>(OBJID_GLibRootJob)) root->AddChild(m_job.Get(), 0);
  }
  ~WaitModeScope() {
    // The constructor always sets m_job, so it is detached without a test.
    m_job->Detach();
    platform::CloseDebugLink();
    if (m_window != nullptr) {
      m_window->RemoveCallback(m_callback.Get());
      m_window->SetTitle(m_title.c_str());
      m_window->SetTopmost(false);
    }
  }
  WaitModeScope(const WaitModeScope&) = delete;
  WaitModeScope& operator=(const WaitModeScope&) = delete;
  DebugJob* Job() { return m_job.Get(); }

 private:
  IGWindow* m_window;
  std::string m_title;
  ref_ptr<IGWindowCallback> m_callback;
  ref_ptr<DebugJob> m_job;
};

// Keeps the game window above the authoring tool while a command plays.
class OnTop {
 public:
  // Remembers the foreground window, then sets the game window topmost and brings it to the front.
  // The destructor clears topmost and hands the foreground back to the remembered window.
  explicit OnTop(IGWindow* window) : m_window(window) {
    m_previous = platform::GetForegroundWindow();
    if (m_window != nullptr) {
      m_window->SetTopmost(true);
      platform::SetForegroundWindow(m_window->GetHandle());
    }
  }
  ~OnTop() {
    if (m_window != nullptr) m_window->SetTopmost(false);
    if (m_previous != 0) platform::SetForegroundWindow(m_previous);
  }
  OnTop(const OnTop&) = delete;
  OnTop& operator=(const OnTop&) = delete;

 private:
  IGWindow* m_window;
  HWND m_previous = 0;
};

// The text goes through a "%s" format, so percent signs in it print as they are.
void ShowError(const char* text) { GLibDefaultErrorBox.Printf("%s", text); }

}  // namespace

// Accepts only WM_COPYDATA text, cut at its first zero byte, that is longer than the begin marker,
// starts with it and contains the end marker after it; anything else is ignored. Accepted text is
// stored for the wait loop, and a quit request ends whatever is running so the loop can pick the
// text up. Every path returns 0.
LRESULT GLibScenario::OnDebugCopyData(HWND, uint32_t message, WPARAM, LPARAM lParam, GLibWindowCallbackInfo&) {
  if (message != platform::WM_COPYDATA) return 0;
  const platform::COPYDATASTRUCT* cds = platform::GetCopyData(lParam);
  if (cds == nullptr || cds->lpData == nullptr) return 0;
  std::string text(static_cast<const char*>(cds->lpData), cds->cbData);
  text.resize(std::char_traits<char>::length(text.c_str()));  // up to the first zero byte
  const size_t beginLength = std::char_traits<char>::length(kBegin);
  if (text.size() <= beginLength || !StartsWith(text, 0, kBegin)) return 0;
  if (text.find(kEnd, beginLength) == std::string::npos) return 0;
  m_pendingDebugText = text;
  PostRequest("quit", nullptr);
  return 0;
}

// Expects "begin\r\n", then rows, then a line "end\r\n" in any letter case. Each run of CR and LF
// collapses to one "\r\n", so blank lines vanish. The rows are loaded as file "tmp" and played
// from row 1, and the file is removed again whether the run returns or throws.
void GLibScenario::DebugExecThis(const std::string& text, IGScDirector* director) {
  size_t at = 0;
  if (!StartsWith(text, at, "begin\r\n")) {
    ShowError(tt::kCommandError0);
    return;
  }
  at += 7;
  std::string rows;
  bool ended = false;
  while (at < text.size()) {
    // The end line is only recognised at the start of a line.
    if (LowerEquals(text, at, "end\r\n")) {
      ended = true;
      break;
    }
    while (at < text.size() && text[at] != '\r' && text[at] != '\n') rows += text[at++];
    if (at < text.size()) {
      while (at < text.size() && (text[at] == '\r' || text[at] == '\n')) ++at;
      rows += "\r\n";
    }
  }
  if (!ended) {
    ShowError(tt::kCommandError1);
    return;
  }

  OnTop onTop(Service<IGWindow>(OBJID_IGWindow));
  ref_ptr<GLibMemStream> stream(new GLibMemStream());
  stream->Write(rows.data(), static_cast<uint32_t>(rows.size()));
  stream->Seek(0);
  LoadTables();
  OpenFiles(true);
  // The file count taken before the append tells a total failure from a partial one.
  const size_t filesBefore = m_files.size();
  if (FAILED(AppendFile(stream.Get(), "tmp")) && m_files.size() == filesBefore) {
    // Its box was shown and nothing was kept: there are no rows to play. A
    // file kept in part plays up to the row that failed.
    return;
  }
  ResetGame(nullptr);
  FindRow("tmp", 1);
  // After the reset, "namemod" is copied from the system tree into the local tree, with both nodes
  // created if needed.
  if (m_local && m_system) m_local->CreateNode("namemod")->CopyFrom(m_system->CreateNode("namemod"));
  try {
    Run(director);
  } catch (...) {
    m_stack.clear();
    m_current = nullptr;
    RemoveFile("tmp");
    throw;
  }
  m_stack.clear();
  m_current = nullptr;
  RemoveFile("tmp");
}

bool GLibScenario::DebugExecFrom(const std::string& text, IGScDirector* director) {
  const size_t comma = text.find(',');
  const std::string name = text.substr(0, comma);
  int32_t row = 0;
  if (comma != std::string::npos) row = GLibScLeadingInt(text.substr(comma + 1, text.find_first_of("\r\n,", comma + 1) - comma - 1).c_str());

  OnTop onTop(Service<IGWindow>(OBJID_IGWindow));
  LoadTables();
  OpenFiles(false);
  ResetGame(nullptr);
  if (m_local && m_system) m_local->CreateNode("namemod")->CopyFrom(m_system->CreateNode("namemod"));
  // The row is kept inside the file: the header row and the rows past its end are no target.
  // The row number may be any 32-bit value: one less is taken in 64 bits.
  int64_t index = int64_t(row) - 1;
  // Only the first file whose name matches, ignoring case, clamps the index. With 120 rows and row
  // 500, index 499 becomes 119; row 0 gives -1, which is raised to 1. An unknown name keeps the
  // index as computed.
  for (const auto& [no, file] : m_files) {
    if (!GLibScEqualNoCase(file.name, name)) continue;
    const int64_t last = int64_t(file.RowCount()) - 1;
    if (index > last) index = last;
    if (index < 1) index = 1;
    break;
  }
  // This only changes anything for an unknown file given row INT32_MIN, where one less falls below
  // the 32-bit range.
  index = std::clamp<int64_t>(index, INT32_MIN, INT32_MAX);
  FindRow(name.c_str(), static_cast<int32_t>(index));
  if (m_current == nullptr || m_current->file == nullptr) return false;

  // The stage that the rows above would have set.
  const ScriptFile& file = *m_current->file;
  bool haveMusic = false;
  bool haveBg = false;
  int32_t music = 0;
  int32_t volume = 0;
  int32_t bg = 0;
  std::map<std::string, std::string> clothes;
  // Walks up from the start row to row 1. It stops at a row whose sequence begins with @ or & and
  // skips rows beginning with * or #. The nearest music and background cells win, and for costumes
  // the nearest entry per name wins, because emplace keeps the first.
  for (int32_t r = m_current->row; r >= 1; --r) {
    const std::string seq = file.Cell(kColSeq, r);
    const char mark = seq.empty() ? '\0' : seq[0];
    if (mark == '@' || mark == '&') break;
    if (mark == '*' || mark == '#') continue;
    std::string cell;
    if (!haveMusic && !file.Cell(kColMusic, r).empty()) {
      ReplaceDefines(cell, file.Cell(kColMusic, r));
      // A music cell is "number,volume"; the volume is 0 when it is missing.
      const std::vector<std::string> parts = GLibSplitByComma(cell.c_str());
      music = GLibScLeadingInt(parts[0].c_str());
      volume = parts.size() > 1 ? GLibScLeadingInt(parts[1].c_str()) : 0;
      haveMusic = true;
    }
    if (!haveBg && !file.Cell(kColBg, r).empty()) {
      ReplaceDefines(cell, file.Cell(kColBg, r));
      bg = GLibScLeadingInt(cell.c_str());
      haveBg = true;
    }
    // Ten stand columns from kColStName are read as "name,cloth" pairs; cells without a comma are
    // ignored.
    for (int32_t c = kColStName; c < kColStName + 10; ++c) {
      const std::string st = file.Cell(c, r);
      const size_t at = st.find(',');
      if (at == std::string::npos) continue;
      clothes.emplace(st.substr(0, at), st.substr(at + 1));
    }
  }
  if (haveBg) {
    m_page->GetLong("plane/bg/no")->SetValue(bg);
    m_page->GetLong("plane/bg/plane_info/alpha")->SetValue(255);
  }
  if (haveMusic) {
    m_page->GetLong("music/no")->SetValue(music);
    m_page->GetLong("music/volume")->SetValue(volume);
  }
  for (const auto& [who, cloth] : clothes) m_page->GetString(("cloth_info/" + who).c_str())->SetString(cloth.c_str());

  WaitFrame();
  SetupDirector(director);
  // A reference is held so the director stays alive through End even if m_director changes during
  // the run.
  ref_ptr<IGScDirector> held = m_director;
  if (held) held->Begin(this);
  // m_runDepth is raised only for RunLoop and restored on both the normal and the exception path;
  // End is called on both paths too.
  const int32_t depth = m_runDepth;
  try {
    WaitFrame();
    if (held) held->PlayPage();
    WaitFrame();
    ++m_runDepth;
    RunLoop();
    m_runDepth = depth;
    WaitFrame();
  } catch (...) {
    m_runDepth = depth;
    if (held) held->End();
    throw;
  }
  if (held) held->End();
  return true;
}

// Loops until the polling job finishes. Each turn shows a waiting notice when fonts exist, waits
// for text from the link, then runs exec_this or exec_from. Data without the begin line, or an
// exec_from whose row cannot be found, ends the mode; an unknown command only shows an error.
// Music is stopped after each command. Once the scope has put the window back, tables, files and
// the game are reloaded.
HRESULT GLibScenario::DebugWaitMode(IGScDirector* director) {
  ref_ptr<IGScDirector> held(director);
  {
    WaitModeScope scope(this, Service<IGWindow>(OBJID_IGWindow));
    WaitFrame();
    for (;;) {
      ref_ptr<GLibTextSprite> notice;
      if (Service<IUnknown>(OBJID_TextSpriteFontMaker) != nullptr) {
        notice = ref_ptr<GLibTextSprite>(new GLibTextSprite());
        notice->SetAutoSize(true, true);
        notice->AppendText(tt::kWaitNotice, nullptr);
        if (auto* root = Service<GLibJob>(OBJID_GLibRootJob)) root->AddChild(notice.Get(), 10000);
      }
      while (!scope.Job()->IsFinished() && m_pendingDebugText.empty()) WaitFrame();
      if (notice) notice->Detach();
      WaitFrame();
      if (scope.Job()->IsFinished()) break;

      ResetPageTrees();
      // The quit request posted with the message is cleared here, so it cannot stop the command at
      // once.
      ClearPendingRequest();
      // The text is copied and the pending slot cleared before the command runs, so text arriving
      // during the command waits for the next turn.
      const std::string text = m_pendingDebugText;
      m_pendingDebugText.clear();
      const std::string start = std::string(kBegin) + "\r\n";
      if (!StartsWith(text, 0, start.c_str())) {
        ShowError(tt::kBadData);
        break;
      }
      const size_t at = start.size();
      if (StartsWith(text, at, "exec_this\r\n")) {
        // 11 and 10 are the lengths of "exec_this\r\n" and "exec_from,".
        DebugExecThis(text.substr(at + 11), held.Get());
      } else if (StartsWith(text, at, "exec_from,")) {
        if (!DebugExecFrom(text.substr(at + 10), held.Get())) break;
      } else {
        ShowError(tt::kBadCommand);
      }
      if (auto* music = Service<IGMusicMngEx>(OBJID_IGMusicMng)) music->Stop(0);
      WaitFrame();
    }
  }
  WaitFrame();
  LoadTables();
  OpenFiles(false);
  ResetGame(nullptr);
  return S_OK;
}
