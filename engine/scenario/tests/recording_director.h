// A director for tests: it records every page, command, menu and chapter as
// one text line each, adds pages with text to the backlog and answers menus
// from a list.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/scenario/glib_scenario.h"
#include "engine/scenario/ig_sc_director.h"

namespace scenario_test {

class RecordingDirector : public IGScDirector {
  GLIB_IUNKNOWN_IMPL
 public:
  RecordingDirector() = default;
  ~RecordingDirector() override = default;

  // The trace, one line per event (CP932 page texts as they are).
  std::vector<std::string> trace;
  // Answers of SelectMenu, front first; "result/id" gets each in turn.
  std::deque<int32_t> menuAnswers;
  // Result of PlayPage for the page with this text ("" matches none).
  std::string exitOnText;
  std::string exitCode;
  // Called inside PlayPage after the page was recorded (may throw).
  std::function<void(GLibScenario*)> onPage;
  // Result of ExecCommand; a hook may act on the command instead.
  GLIB_SC_SEQ_RESULT commandResult = GLIB_SC_SEQ_CONTINUE;
  std::function<GLIB_SC_SEQ_RESULT(GLibScenario*, const std::string& command, std::vector<std::string> params)>
      onCommand;
  int32_t begins = 0;
  int32_t ends = 0;
  int32_t historyShown = -1;

  // One line describing a page tree.
  static std::string Describe(IGCDBNode* page);

  HRESULT Initialize() override { return S_OK; }
  HRESULT Terminate() override { return S_OK; }
  bool IsInitialized() override { return true; }
  GLibSprite* GetBaseSprite() override { return nullptr; }
  HRESULT Begin(IGScPlayer* player) override;
  HRESULT End() override;
  HRESULT StorePage(IGCDBNode*) override { return S_OK; }
  GLIB_SC_SEQ_RESULT PlayPage() override;
  HRESULT SetChapter(const char* label) override;
  GLIB_SC_SEQ_RESULT SelectMenu(IGCDBNode* menu) override;
  HRESULT CheckPage(IGScPlayer*, IGCDBNode*, IGStream*) override { return S_OK; }
  GLIB_SC_SEQ_RESULT ExecCommand(IGCDBNode* page, bool checkOnly) override;
  HRESULT ShowHistory(IGCDBNode* history, int32_t) override;
  int32_t DrawPlanes(IGCDBNode*) override { return 0; }
  GLibScTextWindow* GetTextWindow() override { return nullptr; }
  GLibScMenuWindow* GetMenuWindow() override { return nullptr; }
  IGScLayer* CreateLayer(const char*, int32_t) override { return nullptr; }
  HRESULT RemoveLayer(const char*) override { return S_OK; }
  IGScLayer* FindLayer(const char*) override { return nullptr; }
  int32_t GetLayerCount() override { return 0; }
  const char* GetLayerName(int32_t) override { return nullptr; }
  IGScLayer* GetLayerAt(int32_t) override { return nullptr; }
  HRESULT ApplyConfig() override { return S_OK; }
  HRESULT BreakPageWait() override { return S_OK; }
  HRESULT ApplyTextStyle() override { return S_OK; }
  HRESULT ZoomPlanes(IGCDBNode*, IGCDBNode*) override { return S_OK; }
  int32_t SceneFade(IGCDBNode*, int32_t) override { return 0; }
  HRESULT ExecEffectLine(IGCDBNode*, IGCDBNode*, bool) override { return S_OK; }
  HRESULT UpdateContinualEffects(IGCDBNode*) override { return S_OK; }
  ref_ptr<GLibScEffect> StartEffect(IGCDBNode*) override { return ref_ptr<GLibScEffect>(); }
  HRESULT CreateBgSprite(ref_ptr<GLibSpriteBg>&, int32_t, int32_t) override { return E_FAIL; }
  HRESULT CreateCgSprite(ref_ptr<GLibSpriteBg>&, int32_t, bool, const char*) override { return E_FAIL; }
  HRESULT CreateStandSprite(ref_ptr<GLibStxSprite>&, const char*, const char*, int32_t, bool, uint32_t) override {
    return E_FAIL;
  }
  HRESULT CreatePlanes() override { return S_OK; }
  HRESULT DestroyPlanes() override { return S_OK; }
  GLIB_SC_SEQ_RESULT OnRequestWinHide(const char*, const char*, IGScPlayer*) override { return GLIB_SC_SEQ_CONTINUE; }
  GLIB_SC_SEQ_RESULT OnRequestQuit(const char*, const char*, IGScPlayer*) override { return GLIB_SC_SEQ_EXIT; }
  GLIB_SC_SEQ_RESULT OnRequestSkipToMenu(const char*, const char*, IGScPlayer*) override {
    return GLIB_SC_SEQ_CONTINUE;
  }
  GLIB_SC_SEQ_RESULT OnRequestAutoPlayBegin(const char*, const char*, IGScPlayer*) override {
    return GLIB_SC_SEQ_CONTINUE;
  }
  GLIB_SC_SEQ_RESULT OnRequestAutoPlayEnd(const char*, const char*, IGScPlayer*) override {
    return GLIB_SC_SEQ_CONTINUE;
  }
  GLIB_SC_SEQ_RESULT OnRequestAutoPlay(const char*, const char*, IGScPlayer*) override {
    return GLIB_SC_SEQ_CONTINUE;
  }
  GLIB_SC_SEQ_RESULT OnRequestHistory(const char*, const char*, IGScPlayer*) override {
    return GLIB_SC_SEQ_CONTINUE;
  }
  GLIB_SC_SEQ_RESULT OnRequestMute(const char*, const char*, IGScPlayer*) override { return GLIB_SC_SEQ_CONTINUE; }

 private:
  GLibScenario* m_player = nullptr;
  int64_t m_lastSavePoint = 0;
};

}  // namespace scenario_test
