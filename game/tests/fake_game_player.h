// A scenario player for the game's tests: real trees, a scripted Run per
// playthrough, saves written as small marker files, requests queued and run
// as the player does, and a record of the calls that matter to the game.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/glib_cdb.h"
#include "engine/scenario/ig_sc_director.h"
#include "engine/scenario/ig_sc_player.h"

namespace game_test {

class FakeGamePlayer : public IGScPlayer {
  GLIB_IUNKNOWN_IMPL
 public:
  FakeGamePlayer();
  ~FakeGamePlayer() override;

  ref_ptr<IGCDBNode> system, table, local, global, config, page;
  IGScDirector* director = nullptr;
  // Labels ResetGame accepts (null always works).
  std::set<std::string> labels{"t01_petallamp_entry_"};
  // One script per Run, front first; without one Run ends at once with an
  // ending "ending_a".
  std::deque<std::function<void(FakeGamePlayer&)>> runs;
  // The record: "reset <label>", "load <bytes>", "run", "save <path>",
  // "autosave", "global", "terminate".
  std::vector<std::string> calls;
  bool saveFails = false;
  int32_t autosaves = 0;
  // Saves listed by FindNextSave (path, title).
  std::vector<std::pair<std::string, std::string>> saves;

  // Steps frames until the time has passed (ms).
  static void Wait(int32_t ms);
  // A page at the script line (for the autosave before a choice).
  void SetLine(int32_t line);
  // Offers a choice through the director; the answer's id.
  int32_t Choose(const std::vector<std::string>& items);
  int32_t CountCalls(const std::string& prefix) const;

  HRESULT Initialize(IGCDBNode* systemTree, bool) override;
  HRESULT AppendFile(IGStream*, const char*) override { return E_FAIL; }
  HRESULT RemoveFile(const char*) override { return E_FAIL; }
  HRESULT Terminate() override;
  IGCDBNode* GetSystemCDB() override { return system.Get(); }
  IGCDBNode* GetTableCDB() override { return table.Get(); }
  IGCDBNode* GetLocalDefaultCDB() override { return nullptr; }
  IGCDBNode* GetLocalCDB() override { return local.Get(); }
  IGCDBNode* GetGlobalCDB() override { return global.Get(); }
  IGCDBNode* GetConfigCDB() override { return config.Get(); }
  IGCDBNode* GetPageCDB() override { return page.Get(); }
  IGCDBNode* GetPrevPageCDB() override { return nullptr; }
  IGScDirector* GetDirector() override { return director; }
  HRESULT Run(IGScDirector* d) override;
  HRESULT ResetGame(const char* label) override;
  HRESULT Load(IGStream* in) override;
  HRESULT SaveFile(const char* path, const char* title) override;
  HRESULT Save(IGStream*, const char*) override { return E_FAIL; }
  HRESULT SaveHistory(const char* kind) override;
  HRESULT SetFindFilter(const char* title) override;
  bool FindNextSave(SaveFindData* out) override;
  HRESULT FindSaveClose() override { return S_OK; }
  HRESULT ReadSaveInfo(IGStream*, SaveFileHeader*, IGBg**, IGCDBNode**) override { return E_FAIL; }
  HRESULT ReadSaveInfoFile(const char*, SaveFileHeader*, IGBg**, IGCDBNode**) override { return E_FAIL; }
  HRESULT ReadSaveData(IGStream*, SaveFileHeader*, IGCDBNode**) override { return E_FAIL; }
  HRESULT ReadSaveDataFile(const char*, SaveFileHeader*, IGCDBNode**) override { return E_FAIL; }
  HRESULT Abort() override { return S_OK; }
  bool HasReturnStream() override { return m_return.IsValid(); }
  HRESULT SetReturnStream(IGStream* s) override;
  HRESULT GetReturnStream(ref_ptr<IGStream>& out) override;
  HRESULT ClearReturnStream() override;
  bool IsStopped() override { return false; }
  HRESULT Go(const char*) override { return E_FAIL; }
  HRESULT Gosub(const char*, const char*) override { return E_FAIL; }
  HRESULT Return() override { return E_FAIL; }
  HRESULT Exit(const char* code) override;
  HRESULT GoEx(const char*) override { return E_FAIL; }
  HRESULT CallMacro(IGScDirector*, const char*, const char*, const char*, const char*, const char*, const char*,
                    const char*, const char*, const char*, const char*) override {
    return E_FAIL;
  }
  HRESULT PlayMemory(IGScDirector*, const char*, bool) override { return E_FAIL; }
  HRESULT SaveGlobalData() override;
  HRESULT LoadGlobalData() override { return S_OK; }
  HRESULT ResetLocalVariables() override { return S_OK; }
  bool DefineVariable(const char*, bool, int32_t, bool) override { return false; }
  bool IsVariableDefined(const char* name) override { return m_vars.count(name) != 0; }
  int32_t GetVariable(const char* name) override { return m_vars.count(name) ? m_vars[name] : 0; }
  HRESULT SetVariable(const char* name, int32_t value) override {
    m_vars[name] = value;
    return S_OK;
  }
  HRESULT CaptureThumbnail(int32_t) override { return S_OK; }
  HRESULT SaveScreenShot() override { return S_OK; }
  HRESULT SetHistoryLimits(int32_t, int32_t) override { return S_OK; }
  HRESULT ClearHistory() override { return S_OK; }
  HRESULT AddHistory(IGCDBNode*, bool) override { return S_OK; }
  int32_t GetHistoryCount() override { return 0; }
  IGCDBNode* GetHistoryPage(int32_t) override { return nullptr; }
  HRESULT ShowHistory() override { return S_OK; }
  HRESULT AddContinualEffect(const char*, IGCDBNode*) override { return S_OK; }
  HRESULT RemoveContinualEffect(const char*) override { return S_OK; }
  HRESULT KeepContinualEffect(const char*) override { return S_OK; }
  int32_t GetSkipMode() override { return 0; }
  HRESULT MarkSavePoint() override { return S_OK; }
  HRESULT BuildPage(IGCDBNode*, IGCDBNode*) override { return E_FAIL; }
  HRESULT InitConfigDefaults() override { return S_OK; }
  HRESULT BeginConfig() override { return S_OK; }
  HRESULT ResetConfig() override { return S_OK; }
  HRESULT EndConfig(bool) override { return S_OK; }
  HRESULT PostRequest(const char* name, const char* param) override;
  HRESULT EnableRequests(bool enable) override {
    m_requestsOn = enable;
    return S_OK;
  }
  HRESULT SetRequestBlocked(const char*, bool) override { return S_OK; }
  bool IsRequestBlocked(const char*) override { return false; }
  bool AreRequestsEnabled() override { return m_requestsOn; }
  const char* GetPendingRequest() override { return m_pending.empty() ? nullptr : m_pending.c_str(); }
  HRESULT ClearPendingRequest() override {
    m_pending.clear();
    return S_OK;
  }
  GLIB_SC_SEQ_RESULT ProcessRequest() override;
  bool IsRequestRunning() override { return m_running; }
  HRESULT RegisterRequest(const char* name, IGScRequestProc* callback) override;
  HRESULT WriteDebugInfoFile(const char*, uint32_t) override { return E_FAIL; }
  HRESULT WriteDebugInfo(IGStream*, uint32_t) override { return E_FAIL; }
  HRESULT DebugWaitMode(IGScDirector*) override { return E_FAIL; }
  HRESULT CheckScript(IGScDirector*) override { return E_FAIL; }
  HRESULT BuildTableData(const char*) override { return E_FAIL; }
  HRESULT TableDataStub(const char*) override { return E_FAIL; }
  void WriteLog(const char* text) override { calls.push_back(std::string("log ") + (text ? text : "")); }
  int32_t EvaluateValue(const char*) override { return 0; }

  // Runs a request at once, as a posted one would run (its result).
  GLIB_SC_SEQ_RESULT Call(const char* name, const char* param = "");

 private:
  std::map<std::string, int32_t> m_vars;
  std::map<std::string, ref_ptr<IGScRequestProc>> m_requests;
  std::string m_pending, m_pendingParam;
  bool m_running = false;
  bool m_requestsOn = true;
  ref_ptr<IGStream> m_return;
  std::string m_filter;
  size_t m_findAt = 0;
};

}  // namespace game_test
