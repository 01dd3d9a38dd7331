// The player object: construction, start-up and shutdown, the trees, a new
// game, the return stream and the value helpers.
#include "engine/scenario/glib_scenario.h"

#include <cstring>

#include "engine/core/glib_app.h"
#include "engine/core/glib_app_services.h"
#include "engine/core/glib_config.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/storage/glib_stream.h"
#include "engine/storage/glib_stream_mng.h"
#include "engine/core/glib_if_singleton.h"
#include "platform/clock.h"

namespace {

// The published root job as a job, or null (looked up afresh: tests and
// start-up publish it late).
GLibJob* FindRootJob() {
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  if (mng == nullptr) return nullptr;
  IUnknown* found = nullptr;
  if (FAILED(mng->GetObject(OBJID_GLibRootJob, &found)) || found == nullptr) return nullptr;
  GLibJob* job = GLibCastInterface<GLibJob>(found);
  found->Release();  // the root job is held by its publisher
  return job;
}

}  // namespace

// Every column slot starts at -1, the mark that HasColumn, Cell and CellText read as an absent
// column.
GLibScenario::ScriptFile::ScriptFile() { std::memset(columns, -1, sizeof(columns)); }

std::string GLibScenario::ScriptFile::Cell(int32_t column, int32_t row) const {
  if (column < 0 || column >= kColumnCount || columns[column] < 0 || !reader) return std::string();
  return reader->GetString(columns[column], row);
}

std::string_view GLibScenario::ScriptFile::CellText(int32_t column, int32_t row, std::string& number) const {
  if (column < 0 || column >= kColumnCount || columns[column] < 0 || !reader) return {};
  const GLibCsvCell* cell = reader->GetCell(columns[column], row);
  // A string cell is viewed straight in the reader's pool; any other cell is formatted into
  // `number`, and the view then lives only as long as that string stays unchanged.
  if (cell != nullptr && cell->type == GLIB_CSV_STRING) return reader->GetPoolString(cell);
  number = reader->GetString(columns[column], row);
  return number;
}

int32_t GLibScenario::ScriptFile::RowCount() const { return reader ? reader->GetRowCount() : 0; }

int32_t GLibScenario::ScriptFile::RunRowCount() const {
  const int32_t rows = RowCount();
  // A failure row inside the table cuts the run there: failedRow 5 of 20 rows gives 5, while -1 or
  // a value past the end gives all 20.
  return failedRow >= 0 && failedRow < rows ? failedRow : rows;
}

GLibScenario::GLibScenario() = default;

GLibScenario::~GLibScenario() {
  // Terminate runs first, while the player is whole, to save the global data and wait for its
  // writes; the watcher is then orphaned so it keeps no pointer to a player being destroyed.
  Terminate();
  if (m_observer) {
    m_observer->Orphan();
    m_observer->Detach();
    m_observer.Reset();
  }
  m_stack.clear();
  m_current = nullptr;
  m_director.Reset();
}

HRESULT GLibScenario::Initialize(IGCDBNode* system, bool openFiles) {
  // Frames and labels point into the file map: they go with it.
  m_stack.clear();
  m_current = nullptr;
  m_labels.clear();
  m_files.clear();
  m_nextFileNo = 0;

  ref_ptr<IGCDBNode> given(system);  // the caller's tree may be the one held
  m_system = given;

  // Each text datum under "folder" names a stream path set in the stream manager, with "/"
  // appended where needed; data of other types are skipped.
  IGCDBNode* folders = m_system ? m_system->CreateNode("folder") : nullptr;
  if (folders != nullptr) {
    IGStreamMng* streams = GLibIfSingleton<IGStreamMng>::Get(GUID_IGStreamMng, GUID_IGStreamMng);
    GLibCDBIter* it = folders->BeginData();
    while (IGCDBData* d = folders->NextData(it)) {
      if (d->GetType() != GLIB_CDB_STRING) continue;
      auto* text = static_cast<IGCDBDataString*>(d);
      const std::string folder = GLibAppendPathSeparator(text->GetString());
      if (streams != nullptr) streams->SetPath(d->GetName(), folder.c_str());
    }
    folders->EndData(it);
  }

  if (m_system) {
    // Skip-to-menu and auto play are enabled on every start-up, whatever the given tree held.
    m_system->GetLong("avg/skip_to_menu/enable")->SetValue(1);
    m_system->GetLong("avg/auto_play/enable")->SetValue(1);
  }

  m_saveFolder.clear();
  if (auto* app = dynamic_cast<GLibApp*>(GLibGetApp())) {
    if (GLibSpecialFolder* folder = app->GetSpecialFolder()) m_saveFolder = folder->GetPath("");
  }

  ResetPageTrees();

  StartObserving();

  const HRESULT hr = LoadTables();
  // A table failure returns with m_initialized still false, so a later Terminate does nothing.
  if (FAILED(hr)) return hr;

  // 200 backlog pages, 10 of them kept in a save; this also clears the history.
  SetHistoryLimits(200, 10);
  InitGlobalVariables();
  InitLocalVariables();
  InitInputConfig();

  if (openFiles) OpenFiles(false);

  m_initialized = true;
  return S_OK;
}

void GLibScenario::StartObserving() {
  // A job left by an earlier start-up stops watching before the new one starts.
  if (m_observer) {
    m_observer->Orphan();
    m_observer->Detach();
  }
  m_observer = ref_ptr<ObserveJob>(new ObserveJob(this));
  // Without a published root job the watcher is made but attached nowhere.
  if (GLibJob* root = FindRootJob()) root->AddChild(m_observer.Get(), 0);
}

HRESULT GLibScenario::InitializeLike(const GLibScenario& kept) {
  // Copying from itself or from an unstarted player fails with E_FAIL before anything changes.
  if (&kept == this || !kept.m_initialized) return E_FAIL;
  m_stack.clear();
  m_current = nullptr;
  m_system = GLibCopyCDBTree(kept.m_system.Get());
  m_table = GLibCopyCDBTree(kept.m_table.Get());
  m_global = GLibCopyCDBTree(kept.m_global.Get());
  // The default settings are shared, not copied: both players are flagged so GetConfigDefaultCDB
  // copies them before handing them out for change.
  m_configDefault = kept.m_configDefault;
  m_configDefaultShared = true;
  kept.m_configDefaultShared = true;
  m_localDefault = GLibCopyCDBTree(kept.m_localDefault.Get());
  m_local = GLibCopyCDBTree(kept.m_local.Get());
  m_configSnapshot.Reset();
  m_globalLoaded = kept.m_globalLoaded;
  // The file map is copied, but each ScriptFile's reader is a reference, so both players read the
  // same tables.
  m_files = kept.m_files;
  m_nextFileNo = kept.m_nextFileNo;
  m_labels = kept.m_labels;
  m_saveFolder = kept.m_saveFolder;
  ResetPageTrees();
  StartObserving();
  SetHistoryLimits(kept.m_historyMax, kept.m_savePoint.keepPages);
  // The input bindings are the process's: an earlier player may have changed them.
  InitInputConfig();
  m_initialized = true;
  return S_OK;
}

HRESULT GLibScenario::Terminate() {
  // Returns at once on a player not started or already terminated, as the destructor calls it
  // again.
  if (!m_initialized) return S_OK;
  SaveGlobalData();
  // The player's files are on disk before it goes, and the rotations of its
  // saves done: whoever ends it may read, move or remove them next.
  FinishSaves(true, false);
  GLibFlushFileWrites();
  // The watcher is only detached here; the reference stays so StartObserving and the destructor
  // can still orphan it.
  if (m_observer) m_observer->Detach();
  m_system.Reset();
  m_table.Reset();
  m_global.Reset();
  m_localDefault.Reset();
  m_local.Reset();
  m_stack.clear();
  m_current = nullptr;
  m_files.clear();
  m_labels.clear();
  m_initialized = false;
  return S_OK;
}

// The config node is made under the global tree on first request; null without a global tree.
IGCDBNode* GLibScenario::GetConfigCDB() { return m_global ? m_global->CreateNode("config/v2.0") : nullptr; }

namespace {

// The page and its settings as a game starts them, built once: a player
// resets its pages at start-up and on every new game, and a copy costs less
// than walking each path again.
struct PageTemplates {
  ref_ptr<IGCDBNode> page;
  ref_ptr<IGCDBNode> setting;
};

PageTemplates MakePageTemplates() {
  PageTemplates made{GLibNewCDBNode(), GLibNewCDBNode()};
  if (made.page) {
    made.page->GetLong("plane/bg/no")->SetValue(0);
    IGCDBDataLongArray* pos = made.page->GetLongArray("plane/bg/plane_info/pos");
    pos->SetValue(0, 0);
    pos->SetValue(0, 1);
    IGCDBDataLongArray* zoom = made.page->GetLongArray("plane/bg/plane_info/zoom");
    zoom->SetValue(4096, 0);
    zoom->SetValue(4096, 1);
    made.page->GetLong("plane/bg/plane_info/alpha")->SetValue(0);
    made.page->GetLong("music/no")->SetValue(0);
    made.page->GetLong("music/volume")->SetValue(0);
  }
  if (made.setting) {
    made.setting->GetLong("music_fade/fadeout_time")->SetValue(700);
    made.setting->GetLong("music_fade/fadein_time")->SetValue(0);
  }
  return made;
}

}  // namespace

HRESULT GLibScenario::ResetPageTrees() {
  // Only read after it is made, and only by copies. Made again while the
  // trees cannot be made (no factory yet).
  static const PageTemplates kTemplates = MakePageTemplates();
  // Once the static templates are whole, `made` stays empty and the copies come from kTemplates;
  // until then fresh templates are built on each call.
  const PageTemplates made = kTemplates.page && kTemplates.setting ? PageTemplates{} : MakePageTemplates();
  const PageTemplates& from = made.page || made.setting ? made : kTemplates;
  // Missing templates fall back to new empty trees.
  m_page = from.page ? GLibCopyCDBTree(from.page.Get()) : GLibNewCDBNode();
  m_prevPage = GLibNewCDBNode();
  m_pageSetting = from.setting ? GLibCopyCDBTree(from.setting.Get()) : GLibNewCDBNode();
  return S_OK;
}

void GLibScenario::ResetSavePoint() {
  // The capture surface outlives the cleared save point as the spare for the next game's first
  // capture.
  if (m_savePoint.thumbnail) m_thumbnailSpare = m_savePoint.thumbnail;
  m_savePoint = SavePoint();
}

HRESULT GLibScenario::ResetGame(const char* label) {
  ResetPageTrees();
  m_local = GLibNewCDBNode();
  ResetLocalVariables();
  ClearHistory();
  m_stack.clear();
  m_current = nullptr;
  ResetSavePoint();
  // The play clock restarts from now with no time carried over.
  m_playStartTick = platform::ClockMilliseconds();
  m_playTimeBase = 0;
  SetVariable("%memory%", 0);
  if (label == nullptr) return S_OK;

  // The label is first run in check-only mode with error boxes off; only when that succeeds is the
  // stack cleared and the label entered for real. Either way the error box setting is restored.
  const bool errorBox = m_errorBox;
  m_errorBox = false;
  if (FAILED(Go(label, true))) {
    m_stack.clear();
    m_current = nullptr;
    m_errorBox = errorBox;
    return E_FAIL;
  }
  m_stack.clear();
  m_current = nullptr;
  m_errorBox = errorBox;
  return Go(label, false);
}

HRESULT GLibScenario::ResetLocalVariables() {
  // Fails with E_FAIL when either tree is missing.
  if (!m_local || !m_localDefault) return E_FAIL;
  return m_local->CopyFrom(m_localDefault.Get());
}

HRESULT GLibScenario::SetReturnStream(IGStream* stream) {
  m_returnStream.Reset(stream);
  return S_OK;
}

HRESULT GLibScenario::GetReturnStream(ref_ptr<IGStream>& out) {
  if (!m_returnStream) return E_FAIL;
  out = m_returnStream;
  return S_OK;
}

HRESULT GLibScenario::ClearReturnStream() {
  m_returnStream.Reset();
  return S_OK;
}

int32_t GLibScenario::EvaluateValue(const char* text) {
  if (text == nullptr) return 0;
  // A defined variable wins over the number: for an undefined "10abc" the result is 10.
  if (IsVariableDefined(text)) return GetVariable(text);
  return GLibScLeadingInt(text);
}

int32_t GLibScenario::EvaluateOperand(const char* text) {
  if (text == nullptr) return 0;
  const char c = text[0];
  // Unlike EvaluateValue, the first byte decides: a sign or digit parses a number, anything else
  // is read as a variable name.
  if (c == '+' || c == '-' || (c >= '0' && c <= '9')) return GLibScLeadingInt(text);
  return GetVariable(text);
}

HRESULT GLibScenario::EnableRequests(bool enable) {
  m_requestsEnabled = enable;
  return S_OK;
}

HRESULT GLibScenario::RegisterRequest(const char* name, IGScRequestProc* callback) {
  // A null name is ignored and a null callback removes the entry; registering a name again
  // replaces its callback and clears its blocked flag.
  if (name == nullptr) return S_OK;
  if (callback == nullptr) {
    m_requests.erase(name);
    return S_OK;
  }
  RequestEntry& entry = m_requests[name];
  entry.callback.Reset(callback);
  entry.blocked = false;
  return S_OK;
}

HRESULT GLibScenario::SetHistoryLimits(int32_t maxPages, int32_t keptInSave) {
  m_historyMax = maxPages;
  m_savePoint.keepPages = keptInSave;
  return ClearHistory();
}

void GLibScenario::WaitFrame() {
  if (IGApp* app = GLibGetApp()) app->WaitFrame();
}

HRESULT GLibRegisterScenarioFactory() {
  GLibRegisterFactory(GLibGetInterfaceMng(), CLSID_GLibScenario, new GLibFactory<GLibScenario>());
  return S_OK;
}
