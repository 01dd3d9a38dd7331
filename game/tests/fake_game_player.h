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
#include "tests/support/stub_sc_player.h"

namespace game_test {

class FakeGamePlayer : public test_support::StubScPlayer {
 public:
  FakeGamePlayer();
  ~FakeGamePlayer() override;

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
  HRESULT Terminate() override;
  IGScDirector* GetDirector() override { return director; }
  HRESULT Run(IGScDirector* d) override;
  HRESULT ResetGame(const char* label) override;
  HRESULT Load(IGStream* in) override;
  HRESULT SaveFile(const char* path, const char* title) override;
  HRESULT SaveHistory(const char* kind) override;
  HRESULT SetFindFilter(const char* title) override;
  bool FindNextSave(SaveFindData* out) override;
  bool HasReturnStream() override { return m_return.IsValid(); }
  HRESULT SetReturnStream(IGStream* s) override;
  HRESULT GetReturnStream(ref_ptr<IGStream>& out) override;
  HRESULT ClearReturnStream() override;
  HRESULT Exit(const char* code) override;
  HRESULT SaveGlobalData() override;
  bool IsVariableDefined(const char* name) override { return m_vars.count(name) != 0; }
  int32_t GetVariable(const char* name) override { return m_vars.count(name) ? m_vars[name] : 0; }
  HRESULT SetVariable(const char* name, int32_t value) override {
    m_vars[name] = value;
    return S_OK;
  }
  HRESULT PostRequest(const char* name, const char* param) override;
  HRESULT EnableRequests(bool enable) override {
    m_requestsOn = enable;
    return S_OK;
  }
  bool AreRequestsEnabled() override { return m_requestsOn; }
  const char* GetPendingRequest() override { return m_pending.empty() ? nullptr : m_pending.c_str(); }
  HRESULT ClearPendingRequest() override {
    m_pending.clear();
    return S_OK;
  }
  GLIB_SC_SEQ_RESULT ProcessRequest() override;
  bool IsRequestRunning() override { return m_running; }
  HRESULT RegisterRequest(const char* name, IGScRequestProc* callback) override;
  void WriteLog(const char* text) override { calls.push_back(std::string("log ") + (text ? text : "")); }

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
