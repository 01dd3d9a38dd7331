// A scenario player that does nothing: its trees are plain CDB trees the
// test fills, every other call answers as a player with no script would.
// Fakes override what their tests watch.
#pragma once

#include "engine/scenario/ig_sc_player.h"
#include "engine/storage/glib_cdb_node.h"

namespace test_support {

// Every override answers at once and touches no tree; only the getters hand out trees. S_OK comes
// back where nothing would need doing anyway, such as Terminate, Exit, history and config calls.
// E_FAIL comes back where a file, a stream or a run would be expected, such as Load, Save, Run or
// Go.
class StubScPlayer : public IGScPlayer {
  GLIB_IUNKNOWN_IMPL
 public:
  // Trees made directly, so that a test can fill them before anything runs.
  ref_ptr<IGCDBNode> system{new GLibCDBNode()}, table{new GLibCDBNode()}, local{new GLibCDBNode()},
      global{new GLibCDBNode()}, config{new GLibCDBNode()}, page{new GLibCDBNode()};

  // The tree passed in is ignored, so the six trees above keep whatever the test put in them.
  HRESULT Initialize(IGCDBNode*, bool) override { return S_OK; }
  HRESULT AppendFile(IGStream*, const char*) override { return E_FAIL; }
  HRESULT RemoveFile(const char*) override { return E_FAIL; }
  HRESULT Terminate() override { return S_OK; }
  // Raw pointers to trees this object holds through its ref_ptr members.
  IGCDBNode* GetSystemCDB() override { return system.Get(); }
  IGCDBNode* GetTableCDB() override { return table.Get(); }
  // This getter and GetPrevPageCDB give null rather than a tree, so code under test sees no
  // default local tree and no previous page.
  IGCDBNode* GetLocalDefaultCDB() override { return nullptr; }
  IGCDBNode* GetLocalCDB() override { return local.Get(); }
  IGCDBNode* GetGlobalCDB() override { return global.Get(); }
  IGCDBNode* GetConfigCDB() override { return config.Get(); }
  IGCDBNode* GetPageCDB() override { return page.Get(); }
  IGCDBNode* GetPrevPageCDB() override { return nullptr; }
  // There is no director, and Run fails whatever director it is given.
  IGScDirector* GetDirector() override { return nullptr; }
  HRESULT Run(IGScDirector*) override { return E_FAIL; }
  HRESULT ResetGame(const char*) override { return E_FAIL; }
  HRESULT Load(IGStream*) override { return E_FAIL; }
  HRESULT SaveFile(const char*, const char*) override { return E_FAIL; }
  HRESULT Save(IGStream*, const char*) override { return E_FAIL; }
  HRESULT SaveHistory(const char*) override { return E_FAIL; }
  // The save search finds nothing: the filter is accepted, FindNextSave reports false at once and
  // closing succeeds, so any listing of saves comes out empty.
  HRESULT SetFindFilter(const char*) override { return S_OK; }
  bool FindNextSave(SaveFindData*) override { return false; }
  HRESULT FindSaveClose() override { return S_OK; }
  HRESULT ReadSaveInfo(IGStream*, SaveFileHeader*, IGBg**, IGCDBNode**) override { return E_FAIL; }
  HRESULT ReadSaveInfoFile(const char*, SaveFileHeader*, IGBg**, IGCDBNode**) override { return E_FAIL; }
  HRESULT ReadSaveData(IGStream*, SaveFileHeader*, IGCDBNode**) override { return E_FAIL; }
  HRESULT ReadSaveDataFile(const char*, SaveFileHeader*, IGCDBNode**) override { return E_FAIL; }
  HRESULT Abort() override { return S_OK; }
  bool HasReturnStream() override { return false; }
  HRESULT SetReturnStream(IGStream*) override { return S_OK; }
  // Fails even after SetReturnStream, since nothing is stored; HasReturnStream stays false.
  HRESULT GetReturnStream(ref_ptr<IGStream>&) override { return E_FAIL; }
  HRESULT ClearReturnStream() override { return S_OK; }
  bool IsStopped() override { return false; }
  HRESULT Go(const char*) override { return E_FAIL; }
  HRESULT Gosub(const char*, const char*) override { return E_FAIL; }
  HRESULT Return() override { return E_FAIL; }
  HRESULT Exit(const char*) override { return S_OK; }
  HRESULT GoEx(const char*) override { return E_FAIL; }
  // Fails whatever its director and ten text arguments.
  HRESULT CallMacro(IGScDirector*, const char*, const char*, const char*, const char*, const char*, const char*,
                    const char*, const char*, const char*, const char*) override {
    return E_FAIL;
  }
  HRESULT PlayMemory(IGScDirector*, const char*, bool) override { return E_FAIL; }
  HRESULT SaveGlobalData() override { return S_OK; }
  HRESULT LoadGlobalData() override { return S_OK; }
  HRESULT ResetLocalVariables() override { return S_OK; }
  // Variables are not kept: defining refuses, the lookup says no, reading gives 0, and SetVariable
  // succeeds without storing, so a value set cannot be read back.
  bool DefineVariable(const char*, bool, int32_t, bool) override { return false; }
  bool IsVariableDefined(const char*) override { return false; }
  int32_t GetVariable(const char*) override { return 0; }
  HRESULT SetVariable(const char*, int32_t) override { return S_OK; }
  HRESULT CaptureThumbnail(int32_t) override { return S_OK; }
  HRESULT SaveScreenShot() override { return S_OK; }
  HRESULT SetHistoryLimits(int32_t, int32_t) override { return S_OK; }
  HRESULT ClearHistory() override { return S_OK; }
  HRESULT AddHistory(IGCDBNode*, bool) override { return S_OK; }
  // An empty history: the count is 0 and every page is null.
  int32_t GetHistoryCount() override { return 0; }
  IGCDBNode* GetHistoryPage(int32_t) override { return nullptr; }
  HRESULT ShowHistory() override { return S_OK; }
  HRESULT AddContinualEffect(const char*, IGCDBNode*) override { return S_OK; }
  HRESULT RemoveContinualEffect(const char*) override { return S_OK; }
  HRESULT KeepContinualEffect(const char*) override { return S_OK; }
  // A skip mode of 0 for the whole run.
  int32_t GetSkipMode() override { return 0; }
  HRESULT MarkSavePoint() override { return S_OK; }
  HRESULT BuildPage(IGCDBNode*, IGCDBNode*) override { return E_FAIL; }
  HRESULT InitConfigDefaults() override { return S_OK; }
  HRESULT BeginConfig() override { return S_OK; }
  HRESULT ResetConfig() override { return S_OK; }
  HRESULT EndConfig(bool) override { return S_OK; }
  HRESULT PostRequest(const char*, const char*) override { return S_OK; }
  HRESULT EnableRequests(bool) override { return S_OK; }
  HRESULT SetRequestBlocked(const char*, bool) override { return S_OK; }
  bool IsRequestBlocked(const char*) override { return false; }
  // Requests are enabled, yet none is pending, none is blocked and none is running; ProcessRequest
  // always returns GLIB_SC_SEQ_CONTINUE.
  bool AreRequestsEnabled() override { return true; }
  const char* GetPendingRequest() override { return nullptr; }
  HRESULT ClearPendingRequest() override { return S_OK; }
  GLIB_SC_SEQ_RESULT ProcessRequest() override { return GLIB_SC_SEQ_CONTINUE; }
  bool IsRequestRunning() override { return false; }
  HRESULT RegisterRequest(const char*, IGScRequestProc*) override { return S_OK; }
  // Debug output and script checks all fail.
  HRESULT WriteDebugInfoFile(const char*, uint32_t) override { return E_FAIL; }
  HRESULT WriteDebugInfo(IGStream*, uint32_t) override { return E_FAIL; }
  HRESULT DebugWaitMode(IGScDirector*) override { return E_FAIL; }
  HRESULT CheckScript(IGScDirector*) override { return E_FAIL; }
  HRESULT BuildTableData(const char*) override { return E_FAIL; }
  HRESULT TableDataStub(const char*) override { return E_FAIL; }
  // Log text is dropped.
  void WriteLog(const char*) override {}
  // Every expression evaluates to 0.
  int32_t EvaluateValue(const char*) override { return 0; }
};

}  // namespace test_support
