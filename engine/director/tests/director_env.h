// A small world for director tests: the headless application
// (tests/support/headless_app.h) with files served from memory, a fake
// scenario player over real CDB trees, a text window that records what it
// is given and reveals a character per 50 ms, and a menu window that
// decides when the decide key goes down.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_cdb.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/director/glib_sc_director.h"
#include "engine/director/glib_sc_window.h"
#include "engine/scenario/ig_sc_player.h"
#include "tests/support/headless_app.h"
#include "tests/support/memory_files.h"
#include "tests/support/stub_sc_player.h"

namespace director_test {

using test_support::Bytes;
using test_support::Files;
using test_support::MakeBmp;
using test_support::MakeWav;
using test_support::ReadAllOf;
using TestApp = test_support::HeadlessApp;

// An STX file of a character 200 x 300 at (0, 0): base 0 with a
// "uniform" body, face 1 of one layer, face 2 of three "eye" layers, face 3
// naming a layer the file lacks; `set` is the "%%set" rectangle; `broken`
// leaves the mouth layer out. Without info there is no "StxInfo".
Bytes MakeStx(bool withInfo, RECT set, bool broken = false);
// An opaque w x h PGX picture of one colour.
Bytes MakePgx(int w, int h, uint32_t rgb);

class FakePlayer : public test_support::StubScPlayer {
 public:
  FakePlayer();
  ~FakePlayer() override;

  // The page before the current one.
  ref_ptr<IGCDBNode> prevPage;
  bool hasPrevPage = true;
  int32_t skipMode = 0;
  struct History {
    std::string text;
    bool endsEntry;
  };
  std::vector<History> history;
  std::vector<std::string> log;
  // Requests in the order posted: name and parameter.
  std::vector<std::pair<std::string, std::string>> posted;
  std::vector<std::string> registered;
  int showHistoryCalls = 0;
  // Macro calls: label and the nine arguments; what the page tree held then.
  struct Macro {
    std::string label;
    std::vector<std::string> args;
    std::string pageText;
  };
  std::vector<Macro> macros;
  std::function<void()> duringMacro;
  int clearPendingCalls = 0;

  // The next page: the current page becomes the previous one; continual
  // effects come along, a page older.
  IGCDBNode* NextPage();

  IGCDBNode* GetPrevPageCDB() override { return hasPrevPage ? prevPage.Get() : nullptr; }
  HRESULT CallMacro(IGScDirector*, const char* label, const char* a1, const char* a2, const char* a3, const char* a4,
                    const char* a5, const char* a6, const char* a7, const char* a8, const char* a9) override;
  HRESULT ClearHistory() override {
    history.clear();
    return S_OK;
  }
  HRESULT AddHistory(IGCDBNode* p, bool endsEntry) override;
  int32_t GetHistoryCount() override { return static_cast<int32_t>(history.size()); }
  HRESULT ShowHistory() override {
    ++showHistoryCalls;
    return S_OK;
  }
  HRESULT AddContinualEffect(const char* id, IGCDBNode* effect) override;
  HRESULT RemoveContinualEffect(const char* id) override;
  HRESULT KeepContinualEffect(const char* id) override;
  int32_t GetSkipMode() override { return skipMode; }
  HRESULT PostRequest(const char* name, const char* param) override;
  const char* GetPendingRequest() override { return m_pending.empty() ? nullptr : m_pending.c_str(); }
  HRESULT ClearPendingRequest() override {
    ++clearPendingCalls;
    m_pending.clear();
    return S_OK;
  }
  GLIB_SC_SEQ_RESULT ProcessRequest() override;
  bool IsRequestRunning() override { return m_running; }
  HRESULT RegisterRequest(const char* name, IGScRequestProc* callback) override;
  void WriteLog(const char* text) override { log.push_back(text != nullptr ? text : ""); }

  // Runs a registered request at once, as the player does for a posted one.
  GLIB_SC_SEQ_RESULT Call(const char* name, const char* param = "");
  bool HasRequest(const char* name) const { return m_requests.count(name) != 0; }

 private:
  std::map<std::string, ref_ptr<IGScRequestProc>> m_requests;
  std::string m_pending;
  std::string m_pendingParam;
  bool m_running = false;
};

class RecordingTextWindow : public GLibScTextWindow {
 public:
  void SetName(const char* n, const char* t) override {
    name = n;
    trueName = t;
  }
  void SetText(const char* t) override { text = t; }
  void ClearText() override {
    ++clears;
    text.clear();
    name.clear();
    shown = 0;
  }
  void SetWaitMark(bool s) override { waitMark = s; }
  bool GetWaitMark() override { return waitMark; }
  bool TextFits() override { return textFits; }
  bool NameFits() override { return nameFits; }
  void OnCommand(int32_t elapsed) override;

  std::string name, trueName, text;
  size_t shown = 0;  // characters revealed
  int clears = 0;
  bool waitMark = false;
  bool textFits = true, nameFits = true;
  std::vector<std::string> commands;  // every command seen running, once
};

class ScriptedMenuWindow : public GLibScMenuWindow {
 public:
  void SetMenu(IGCDBNode* menu) override { m_menu = ref_ptr<IGCDBNode>(menu); }
  bool IsDecided() override;
  void OnCommand(int32_t elapsed) override;
  std::vector<std::string> commands;
};

// A director that counts the pages it draws.
class CountingDirector : public GLibScDirector {
 public:
  int32_t DrawPlanes(IGCDBNode* page) override {
    ++draws;
    return GLibScDirector::DrawPlanes(page);
  }
  int draws = 0;
};

class DirectorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Frames until the engine clock has moved on by ms (at least one).
  void RunFor(int32_t ms);
  void Frames(int n);
  int32_t Now();
  // Logical scenario keys are bound to these virtual keys.
  static int32_t KeyFor(int32_t logical);
  void Press(int32_t logical);
  void Release(int32_t logical);
  // Begin with the player, the recording windows set.
  void BeginDirector();

  ref_ptr<TestApp> app;
  ref_ptr<FakePlayer> player;
  ref_ptr<GLibScDirector> director;
  ref_ptr<RecordingTextWindow> text;
  ref_ptr<ScriptedMenuWindow> menu;
  test_support::HeadlessWorld world;
};

// Sets a string / long at a path of a tree.
void SetStr(IGCDBNode* node, const char* path, const char* value);
void SetLong(IGCDBNode* node, const char* path, int32_t value);

}  // namespace director_test
