// GLibScenario: the scenario player behind IGScPlayer. It keeps the table,
// global, local and page trees, the loaded script files with their labels,
// the call stack, the backlog, the save-point snapshot and the request
// registry, and runs the script rows with a director.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/glib_job.h"
#include "engine/core/glib_string.h"
#include "engine/core/glib_window.h"
#include "engine/scenario/glib_sc_global_files.h"
#include "engine/scenario/ig_sc_director.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_csv.h"
#include "engine/storage/glib_stream.h"

class GLibUISprite;

// Splits at single-byte commas (double-byte characters stay whole); empty
// pieces are kept, the empty text gives one empty piece.
std::vector<std::string> GLibSplitByComma(const char* text);
// The same into `pieces`, in place of what it held (the room of the list and
// of its texts is reused).
void GLibSplitByComma(const char* text, std::vector<std::string>& pieces);
// "/" appended unless the path is empty or already ends in "/" or "\".
std::string GLibAppendPathSeparator(const char* path);
// The decimal integer at the start of a text (an optional sign after
// blanks), 0 when there is none; saturates at the 32-bit bounds.
int32_t GLibScLeadingInt(const char* text);
// The text datum at the path, "" when there is none; creates nothing.
std::string GLibScFindString(IGCDBNode* node, const char* path);
// Byte-wise equality ignoring ASCII case.
bool GLibScEqualNoCase(const std::string& a, const std::string& b);

// Registers the player's factory under CLSID_GLibScenario; returns 0.
HRESULT GLibRegisterScenarioFactory();

class GLibScenario : public IGScPlayer {
  GLIB_IUNKNOWN_IMPL
 public:
  // Column slots of a script file, in the order of ScriptFile::columns.
  enum Column : int32_t {
    kColLine = 0,
    kColSeq,
    kColEffect,
    kColMusic,
    kColVoice,
    kColCg,
    kColBg,
    kColOv,
    kColStName = 8,    // 8..17
    kColStFace = 18,   // 18..27
    kColStPos = 28,    // 28..37
    kColTime = 38,
    kColLayer,
    kColTrueName,
    kColName,
    kColPageFlag,
    kColText,
    kColComment,
    kColumnCount = 45,
  };

  struct ScriptFile {
    std::string name;
    int32_t fileNo = -1;
    ref_ptr<GLibCsvRead> reader;
    int8_t columns[kColumnCount];

    // The row at which loading failed: the file stays registered with the
    // labels above it, and execution ends there as at the table's end. -1
    // for a file that loaded whole.
    int32_t failedRow = -1;

    ScriptFile();
    // The cell's text, "" for a missing column or a file without a table.
    std::string Cell(int32_t column, int32_t row) const;
    // The same where the table keeps it (valid while the file stays
    // loaded), up to its first zero byte; a number cell's text is made in
    // `number`.
    std::string_view CellText(int32_t column, int32_t row, std::string& number) const;
    bool HasColumn(int32_t column) const { return columns[column] >= 0; }
    int32_t RowCount() const;
    // The rows execution may reach: all of them, or those above the failure.
    int32_t RunRowCount() const;
  };

  struct LabelInfo {
    std::string mainLabel;
    std::string subLabel;
    std::string fullName;
    int32_t row = 0;
    int32_t line = 0;
    int32_t fileNo = 0;
    int32_t kind = 0;  // 1 "@", 2 "*" under "@", 3 "&", 4 "*" under "&"
  };

  struct CallFrame {
    ScriptFile* file = nullptr;
    int32_t row = -1;
    int32_t line = 0;
    int32_t spare = 0;
    LabelInfo label;
    // Set when a gosub could not move this frame to its return label: the
    // frame still stands on the gosub row and steps past it on resuming.
    bool stepPastOnResume = false;
  };
  using CallStack = std::list<CallFrame>;

  // Rows run one after another without a frame passing before the run loop
  // lets one pass itself (see RunLoop).
  static constexpr int32_t kRowsPerFrame = 1000;
  // Call frames a script may stack up with gosub and macro rows; deeper
  // calls are refused (an endless recursion would eat the memory).
  static constexpr size_t kMaxCallFrames = 1000;
  // Nested runs (macros from the effect column, replays) each take a share
  // of the machine stack; deeper ones are refused.
  static constexpr int32_t kMaxRunDepth = 32;

  struct ParsedCommand {
    std::string command;
    std::vector<std::string> params;
  };

  // What a save point keeps for the save writer.
  struct SavePoint {
    ref_ptr<IGBg> thumbnail;
    // The page and the local tree as their binary images: only a save reads
    // them back, and a page is marked far more often than a game is saved.
    std::string page;
    std::string local;
    // Which mark this is (a player counts them from 1); 0 before the first.
    int64_t serial = 0;
    // The call stack, outermost first: a save writes each frame's line and
    // label as a node of its own.
    struct Frame {
      int32_t line = 0;
      std::string label;
    };
    std::vector<Frame> callStack;
    std::deque<ref_ptr<IGCDBNode>> history;
    int32_t keepPages = 10;
    bool thumbnailDue = false;
    int32_t thumbnailQuality = 50;
  };

  // The per-frame watcher of keys and settings.
  class ObserveJob : public GLibJob {
   public:
    explicit ObserveJob(GLibScenario* owner) : m_owner(owner) {}
    ~ObserveJob() override = default;
    void Update() override;
    void OnDetach() override {}
    // The player went away: nothing more to watch.
    void Orphan() { m_owner = nullptr; }

   private:
    GLibScenario* m_owner;
    GLibJob* m_lastFocus = nullptr;
  };

  GLibScenario();
  ~GLibScenario() override;
  GLibScenario(const GLibScenario&) = delete;
  GLibScenario& operator=(const GLibScenario&) = delete;

  // IGScPlayer, in interface order.
  HRESULT Initialize(IGCDBNode* system, bool openFiles) override;
  // Starts this player where another, started before, stands (a fuzz program
  // starts every input so rather than reading the tables again): its trees
  // copied node by node, its script files and labels taken over (their
  // tables never change once read, so they are shared), and the page trees,
  // history and call stack fresh. The two change apart from then on. The
  // folders of the system tree stand as the other set them. E_FAIL when
  // `kept` is not started.
  HRESULT InitializeLike(const GLibScenario& kept);
  HRESULT AppendFile(IGStream* stream, const char* name) override;
  HRESULT RemoveFile(const char* name) override;
  HRESULT Terminate() override;
  IGCDBNode* GetSystemCDB() override { return m_system.Get(); }
  IGCDBNode* GetTableCDB() override { return m_table.Get(); }
  IGCDBNode* GetLocalDefaultCDB() override { return m_localDefault.Get(); }
  IGCDBNode* GetLocalCDB() override { return m_local.Get(); }
  IGCDBNode* GetGlobalCDB() override { return m_global.Get(); }
  IGCDBNode* GetConfigCDB() override;
  IGCDBNode* GetPageCDB() override { return m_page.Get(); }
  IGCDBNode* GetPrevPageCDB() override { return m_prevPage.Get(); }
  IGScDirector* GetDirector() override { return m_director.Get(); }
  HRESULT Run(IGScDirector* director) override;
  HRESULT ResetGame(const char* label) override;
  HRESULT Load(IGStream* in) override;
  HRESULT SaveFile(const char* path, const char* title) override;
  HRESULT Save(IGStream* out, const char* title) override;
  HRESULT SaveHistory(const char* kind) override;
  HRESULT SetFindFilter(const char* title) override;
  bool FindNextSave(SaveFindData* out) override;
  HRESULT FindSaveClose() override;
  HRESULT ReadSaveInfo(IGStream* in, SaveFileHeader* header, IGBg** thumbnail, IGCDBNode** info) override;
  HRESULT ReadSaveInfoFile(const char* path, SaveFileHeader* header, IGBg** thumbnail, IGCDBNode** info) override;
  HRESULT ReadSaveData(IGStream* in, SaveFileHeader* header, IGCDBNode** tree) override;
  HRESULT ReadSaveDataFile(const char* path, SaveFileHeader* header, IGCDBNode** tree) override;
  HRESULT Abort() override;
  bool HasReturnStream() override { return static_cast<bool>(m_returnStream); }
  HRESULT SetReturnStream(IGStream* stream) override;
  HRESULT GetReturnStream(ref_ptr<IGStream>& out) override;
  HRESULT ClearReturnStream() override;
  bool IsStopped() override { return m_stack.empty(); }
  HRESULT Go(const char* label) override { return Go(label, false); }
  HRESULT Gosub(const char* target, const char* returnLabel) override { return Gosub(target, returnLabel, false); }
  HRESULT Return() override { return Return(false); }
  HRESULT Exit(const char* code) override { return Exit(code, false); }
  HRESULT GoEx(const char* label) override { return GoEx(label, false); }
  HRESULT CallMacro(IGScDirector* director, const char* label, const char* arg1 = nullptr,
                    const char* arg2 = nullptr, const char* arg3 = nullptr, const char* arg4 = nullptr,
                    const char* arg5 = nullptr, const char* arg6 = nullptr, const char* arg7 = nullptr,
                    const char* arg8 = nullptr, const char* arg9 = nullptr) override;
  HRESULT PlayMemory(IGScDirector* director, const char* label, bool flag) override;
  HRESULT SaveGlobalData() override;
  HRESULT LoadGlobalData() override;
  // Whether the last LoadGlobalData found a global save (or its kept
  // generation) and took it.
  bool IsGlobalDataLoaded() const { return m_globalLoaded; }
  // Where the global save is read and written; null for the platform's files.
  void SetGlobalFiles(GLibScGlobalFiles* files) { m_globalFiles = files != nullptr ? files : GLibScDiskGlobalFiles(); }
  HRESULT ResetLocalVariables() override;
  bool DefineVariable(const char* name, bool local, int32_t value, bool overwrite) override;
  bool IsVariableDefined(const char* name) override;
  int32_t GetVariable(const char* name) override;
  HRESULT SetVariable(const char* name, int32_t value) override;
  HRESULT CaptureThumbnail(int32_t unused) override;
  HRESULT SaveScreenShot() override;
  HRESULT SetHistoryLimits(int32_t maxPages, int32_t keptInSave) override;
  HRESULT ClearHistory() override;
  HRESULT AddHistory(IGCDBNode* page, bool endsEntry) override;
  int32_t GetHistoryCount() override { return static_cast<int32_t>(m_history.size()); }
  IGCDBNode* GetHistoryPage(int32_t index) override;
  HRESULT ShowHistory() override;
  HRESULT AddContinualEffect(const char* id, IGCDBNode* effect) override;
  HRESULT RemoveContinualEffect(const char* id) override;
  HRESULT KeepContinualEffect(const char* id) override;
  int32_t GetSkipMode() override { return m_skipLevel; }
  HRESULT MarkSavePoint() override;
  HRESULT BuildPage(IGCDBNode* source, IGCDBNode* target) override;
  HRESULT InitConfigDefaults() override;
  HRESULT BeginConfig() override;
  HRESULT ResetConfig() override;
  HRESULT EndConfig(bool cancel) override;
  HRESULT PostRequest(const char* name, const char* param) override;
  HRESULT EnableRequests(bool enable) override;
  HRESULT SetRequestBlocked(const char* name, bool blocked) override;
  bool IsRequestBlocked(const char* name) override;
  bool AreRequestsEnabled() override { return m_requestsEnabled; }
  const char* GetPendingRequest() override;
  HRESULT ClearPendingRequest() override;
  GLIB_SC_SEQ_RESULT ProcessRequest() override;
  bool IsRequestRunning() override { return !m_runningName.empty(); }
  HRESULT RegisterRequest(const char* name, IGScRequestProc* callback) override;
  HRESULT WriteDebugInfoFile(const char* path, uint32_t flags) override;
  HRESULT WriteDebugInfo(IGStream* out, uint32_t flags) override;
  HRESULT DebugWaitMode(IGScDirector* director) override;
  HRESULT CheckScript(IGScDirector* director) override;
  HRESULT BuildTableData(const char* archivePath) override;
  HRESULT TableDataStub(const char*) override { return S_OK; }
  void WriteLog(const char* text) override;
  int32_t EvaluateValue(const char* text) override;
  void WhenSaved(std::function<void(HRESULT)> done) override;
  void OnGlobalDataWritten(std::function<void(const std::string& path, HRESULT)> heard) override;

  // Not virtual.
  // Answers the saves the writer has finished, in the order queued: a
  // rotation removes the old saves of its kind once its new one is on disk,
  // then the callers hear. Run by the player's frame work; with `wait`, first
  // waits for the writer (a player shutting down, whose callers are gone and
  // not told: `tell` false). The global save's listener hears of its writes
  // either way.
  void FinishSaves(bool wait, bool tell = true);
  int32_t EvaluateOperand(const char* text);
  HRESULT LoadTables();
  HRESULT OpenFiles(bool macroOnly);
  HRESULT EnterLabel(const LabelInfo& label);
  HRESULT InitGlobalVariables();
  HRESULT InitLocalVariables();
  std::string& ReplaceDefines(std::string& out, std::string_view text);
  HRESULT InitInputConfig();

  HRESULT Go(const char* label, bool checkOnly);
  HRESULT GoEx(const char* label, bool checkOnly);
  HRESULT Gosub(const char* target, const char* returnLabel, bool checkOnly);
  HRESULT Return(bool checkOnly);
  HRESULT Exit(const char* code, bool checkOnly);
  HRESULT GotoLabel(const char* label, int32_t line);
  HRESULT FindRow(const char* fileName, int32_t row);

  HRESULT RunLoop();
  int32_t ClassifyRow();
  int32_t ExecJumpRow();
  int32_t NextRow();
  bool CheckReadMark();
  HRESULT ShowPendingPage();
  GLIB_SC_SEQ_RESULT PlayCurrentPage();
  void ClearPlayStates();
  GLIB_SC_SEQ_RESULT ExecSequence(bool checkOnly);

  HRESULT BeginPage();
  HRESULT ShiftPage();
  HRESULT AgeContinualEffects();
  HRESULT ExpireContinualEffects();
  HRESULT ResetPageTrees();

  // Save file sections; each reads from the stream's position and leaves it
  // at the end of its section.
  HRESULT ReadSaveHeader(IGStream* in, SaveFileHeader* out);
  ref_ptr<IGCDBNode> ReadSaveTree(IGStream* in, const SaveFileHeader* header, bool skip);
  ref_ptr<IGBg> ReadSaveThumbnail(IGStream* in, const SaveFileHeader* header, bool skip);
  ref_ptr<IGCDBNode> ReadSaveBody(IGStream* in, const SaveFileHeader* header);
  HRESULT CaptureThumbnailNow();
  // Makes the surface the first capture of a game goes to, ahead of it: a
  // fresh screen-sized surface costs the frame that first touches it dearly.
  void PrepareThumbnail();
  // The debug link's window callback: keeps a complete message for the wait mode.
  LRESULT OnDebugCopyData(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam, GLibWindowCallbackInfo& info);

  HRESULT ParseCommand(const char* text, ParsedCommand& out);
  HRESULT ParseTagCommands(const char* text, std::list<GLibTagInfo>& out);

  void SetLogStream(IGStream* stream, bool errorBox);
  void ReportScriptError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void ShowScriptError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool IsErrorBoxEnabled() const { return m_errorBox; }

  // State for tests and the development tools.
  bool IsInitialized() const { return m_initialized; }
  CallFrame* GetCurrentFrame() { return m_current; }
  const CallStack& GetCallStack() const { return m_stack; }
  const std::map<int32_t, ScriptFile>& GetFiles() const { return m_files; }
  const std::map<std::string, LabelInfo>& GetLabels() const { return m_labels; }
  // The player's own default settings (no longer shared with the player it
  // was started like: the caller may change them).
  IGCDBNode* GetConfigDefaultCDB() {
    if (m_configDefaultShared && m_configDefault) m_configDefault = GLibCopyCDBTree(m_configDefault.Get());
    m_configDefaultShared = false;
    return m_configDefault.Get();
  }
  IGCDBNode* GetPageSettingCDB() { return m_pageSetting.Get(); }
  const SavePoint& GetSavePoint() const { return m_savePoint; }
  int32_t GetRunDepth() const { return m_runDepth; }
  // Rows a run plays before it lets a frame pass itself (see RunLoop):
  // kRowsPerFrame, or fewer for a fuzz program that ends a run after a few
  // frames. 0 or less means kRowsPerFrame.
  void SetRowsPerFrame(int32_t rows) { m_rowsPerFrame = rows > 0 ? rows : kRowsPerFrame; }
  // What the last script check reported: rows with errors, missing and unused files.
  int32_t GetCheckFindings() const { return m_checkFindings; }
  ObserveJob* GetObserveJob() { return m_observer.Get(); }
  const std::string& GetSaveFolder() const { return m_saveFolder; }
  uint32_t GetPlayStartTick() const { return m_playStartTick; }
  void SetPlayClock(uint32_t startTick, int64_t base) {
    m_playStartTick = startTick;
    m_playTimeBase = base;
  }

 private:
  // Pushes a new frame and makes it current.
  CallFrame& PushFrame();
  void SyncCurrent() { m_current = m_stack.empty() ? nullptr : &m_stack.back(); }
  const LabelInfo* FindLabel(const std::string& fullName) const;
  bool IsFileInUse(const ScriptFile* file) const;
  void SetupDirector(IGScDirector* director);
  void WaitFrame();
  // A new per-frame watcher in the published job tree, in place of the one before.
  void StartObserving();
  void ResetSavePoint();
  void ReplaceBacklogCopy();
  // The cell of the current frame's row, trimmed and with its defines
  // replaced, in `out` (its room reused).
  std::string& PageCell(int32_t column, std::string& out);
  void WriteRaw(IGStream* out, const std::string& text);
  // The debug wait mode's two commands; false when the mode should end.
  void DebugExecThis(const std::string& rest, IGScDirector* director);
  bool DebugExecFrom(const std::string& rest, IGScDirector* director);
  // Every frame of a saved call stack names a label that has a row of its line.
  bool SavedFramesResolve(IGCDBNode* saved) const;
  // The whole save as bytes; false without a save point.
  bool BuildSave(const char* title, std::string& bytes);
  // Takes what a save needs from the state now and returns what makes its
  // bytes from that alone (on any thread); empty without a save point.
  // `head`, when given, gets the file's first bytes (header and info tree)
  // as they are known now (the thumbnail's size left out).
  std::function<std::string()> PrepareSave(const char* title, std::string* head = nullptr);
  // The first bytes of a save: from memory while this player's write of it
  // still waits (reading the file then would make its bytes in this
  // thread), else the file.
  ref_ptr<IGStream> OpenSaveHead(const std::string& path);
  // Queues a save; `rotate`, when not empty, is the kind whose old saves go
  // once it is on disk.
  HRESULT QueueSave(const char* path, const char* title, const std::string& rotate);
  // Removes the oldest saves of a kind beyond its limit, counting the saves
  // on disk that are whole (saves still being written do not count).
  void RotateSaves(const std::string& kind);

  // Sequence commands.
  GLIB_SC_SEQ_RESULT Compare(const std::string& word, const std::vector<std::string>& p, bool checkOnly);
  bool CmpFlag();
  // One row on; false when that left the frame (popped, or the run stopped).
  bool StepWithin(CallFrame* frame, size_t depth);
  void SkipLine(bool onTrue);
  GLIB_SC_SEQ_RESULT BeginBlock(bool onTrue);
  void VariableCommand(const std::string& word, const std::string& name, const std::string& operand);
  void TreeCommand(const std::string& word, const std::string& first, const std::string& second);
  GLIB_SC_SEQ_RESULT RunMenu(const std::string& title, const std::string& mode);
  GLIB_SC_SEQ_RESULT RunJumpTable();
  GLIB_SC_SEQ_RESULT CheckBlock(bool menu);

  std::string m_pendingDebugText;
  bool m_freshStart = true;
  bool m_initialized = false;
  ref_ptr<IGCDBNode> m_system;
  ref_ptr<IGCDBNode> m_configSnapshot;
  ref_ptr<IGCDBNode> m_configDefault;
  // The default settings are shared between a player and those started like
  // it, read by all and changed by none (a change goes to a copy first).
  mutable bool m_configDefaultShared = false;
  ref_ptr<IGCDBNode> m_table;
  ref_ptr<IGCDBNode> m_global;
  ref_ptr<IGCDBNode> m_localDefault;
  std::map<int32_t, ScriptFile> m_files;
  int32_t m_nextFileNo = 0;
  std::map<std::string, LabelInfo> m_labels;
  ref_ptr<IGScDirector> m_director;
  ref_ptr<IGCDBNode> m_local;
  CallFrame* m_current = nullptr;
  CallStack m_stack;
  // Stacks set aside by nested runs; their frames still use their files.
  std::vector<const CallStack*> m_asideStacks;
  bool m_savePointsEnabled = true;
  int64_t m_savePointMarks = 0;
  int32_t m_runDepth = 0;
  int32_t m_rowsPerFrame = kRowsPerFrame;
  ref_ptr<IGCDBNode> m_page;
  ref_ptr<IGCDBNode> m_prevPage;
  ref_ptr<IGCDBNode> m_pageSetting;
  std::deque<ref_ptr<IGCDBNode>> m_history;
  bool m_historyContinue = false;
  int32_t m_historyMax = 0;
  int32_t m_skipLevel = 0;
  SavePoint m_savePoint;
  // The capture surface of a game that ended, for the next one's first capture.
  ref_ptr<IGBg> m_thumbnailSpare;
  uint32_t m_playStartTick = 0;
  int64_t m_playTimeBase = 0;
  std::string m_saveFolder;
  std::string m_findFilter;
  bool m_globalLoaded = false;
  GLibScGlobalFiles* m_globalFiles = GLibScDiskGlobalFiles();
  // The open save listing: the folder's names, and the next one to look at.
  bool m_findOpen = false;
  std::vector<std::string> m_findNames;
  size_t m_findNext = 0;
  // Saves queued and not yet answered, oldest first.
  struct PendingSave {
    uint64_t id = 0;
    platform::WriteTicket ticket;
    std::string path;
    std::string rotate;
    std::vector<std::function<void(HRESULT)>> done;
  };
  std::deque<PendingSave> m_pendingSaves;
  // Writes of the global save not yet heard of, oldest first.
  struct PendingGlobalWrite {
    std::string path;
    bool queued = false;          // false: refused before the writer had it
    platform::WriteTicket ticket;  // empty for a write done at once
  };
  std::deque<PendingGlobalWrite> m_pendingGlobalWrites;
  std::function<void(const std::string&, HRESULT)> m_globalWritten;
  uint64_t m_lastSaveId = 0;        // the last SaveFile, SaveHistory or Abort
  HRESULT m_lastSaveResult = S_FALSE;  // its answer once known
  bool m_finishingSaves = false;
  // Header and info tree of each save written and not yet on disk, by path.
  std::map<std::string, std::string> m_queuedSaveHeads;
  int32_t m_checkFindings = 0;
  std::vector<int32_t> m_scopeStack;

  struct RequestEntry {
    ref_ptr<IGScRequestProc> callback;
    bool blocked = false;
  };
  std::map<std::string, RequestEntry> m_requests;
  bool m_requestsEnabled = true;
  std::string m_pendingName;
  std::string m_pendingParam;
  std::string m_runningName;
  std::string m_runningParam;

  ref_ptr<IGStream> m_returnStream;
  ref_ptr<ObserveJob> m_observer;
  ref_ptr<IGStream> m_logStream;
  bool m_errorBox = true;
};
