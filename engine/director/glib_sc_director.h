// The engine's page director: plays every page the scenario player hands it
// on a stage of layers under one base sprite, with the script windows, the
// standing-picture manager, page music and voices, and answers the
// director's named requests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_job.h"
#include "engine/core/ref_ptr.h"
#include "engine/director/glib_sc_effect.h"
#include "engine/director/glib_sc_planes_ahead.h"
#include "engine/director/ig_sc_layer.h"
#include "engine/scenario/ig_sc_director.h"

class GLibScVoiceMng;
class GLibScMusicMng;
class GLibStandMng;
class GLibScEffect;
class GLibScTextWindow;
class GLibScMenuWindow;
class IGFaderPlugin;
class IGBg;

class GLibScDirector : public IGScDirector {
  GLIB_IUNKNOWN_IMPL
 public:
  using PlaneInfo = GLibScPlaneInfo;

  struct PageEndSettings {
    bool skippable = true;
    int32_t skipLimit = 6;
    bool autoWait = false;
    int32_t waitTime = 0;
    bool clearText = true;
    bool acceptInput = true;
  };

  struct RunningEffect {
    bool alive = false;
    ref_ptr<GLibScEffect> effect;
  };

  // Turns the system keys into requests and lowers the music under voices.
  class ManagerJob : public GLibJob {
   public:
    explicit ManagerJob(GLibScDirector* director);
    ~ManagerJob() override;
    void Update() override;

    int32_t GetDuckPhase() const { return m_duck.GetState(); }
    void ForgetDirector() { m_director = nullptr; }

   private:
    void UpdateKeys(IGScPlayer* player);
    void UpdateDuck(IGScPlayer* player);

    GLibScDirector* m_director;
    GLibTimeCounter m_duck;
    int32_t m_savedVolume = 0;
    GLibTimeCounter m_historyGuard;
  };

  GLibScDirector();
  ~GLibScDirector() override;
  GLibScDirector(const GLibScDirector&) = delete;
  GLibScDirector& operator=(const GLibScDirector&) = delete;

  HRESULT Initialize() override;
  HRESULT Terminate() override;
  bool IsInitialized() override { return m_initialized; }
  GLibSprite* GetBaseSprite() override { return m_baseSprite.Get(); }

  HRESULT Begin(IGScPlayer* player) override;
  HRESULT End() override;
  HRESULT StorePage(IGCDBNode*) override { return S_OK; }
  GLIB_SC_SEQ_RESULT PlayPage() override;
  HRESULT SetChapter(const char*) override { return S_OK; }
  GLIB_SC_SEQ_RESULT SelectMenu(IGCDBNode* menu) override;
  HRESULT CheckPage(IGScPlayer* player, IGCDBNode* page, IGStream* log) override;
  GLIB_SC_SEQ_RESULT ExecCommand(IGCDBNode*, bool) override { return GLIB_SC_SEQ_CONTINUE; }
  HRESULT ShowHistory(IGCDBNode* history, int32_t flags) override;
  int32_t DrawPlanes(IGCDBNode* page) override;

  GLibScTextWindow* GetTextWindow() override { return m_textWindow.Get(); }
  GLibScMenuWindow* GetMenuWindow() override { return m_menuWindow.Get(); }

  IGScLayer* CreateLayer(const char* name, int32_t key) override;
  HRESULT RemoveLayer(const char* name) override;
  IGScLayer* FindLayer(const char* name) override;
  int32_t GetLayerCount() override { return static_cast<int32_t>(m_layers.size()); }
  const char* GetLayerName(int32_t index) override;
  IGScLayer* GetLayerAt(int32_t index) override;

  HRESULT ApplyConfig() override;
  HRESULT BreakPageWait() override;
  HRESULT ApplyTextStyle() override { return S_OK; }

  HRESULT ZoomPlanes(IGCDBNode* page, IGCDBNode* prevPage) override;
  int32_t SceneFade(IGCDBNode* page, int32_t changeMask) override;
  HRESULT ExecEffectLine(IGCDBNode* line, IGCDBNode* page, bool checkOnly) override;
  HRESULT UpdateContinualEffects(IGCDBNode* page) override;
  ref_ptr<GLibScEffect> StartEffect(IGCDBNode* effectNode) override;

  HRESULT CreateBgSprite(ref_ptr<GLibSpriteBg>& out, int32_t number, int32_t blurKey) override;
  HRESULT CreateCgSprite(ref_ptr<GLibSpriteBg>& out, int32_t number, bool seen, const char* postfix) override;
  HRESULT CreateStandSprite(ref_ptr<GLibStxSprite>& out, const char* id, const char* cloth, int32_t face,
                            bool large, uint32_t tint) override;
  HRESULT CreatePlanes() override;
  HRESULT DestroyPlanes() override;

  GLIB_SC_SEQ_RESULT OnRequestWinHide(const char* name, const char* param, IGScPlayer* player) override;
  GLIB_SC_SEQ_RESULT OnRequestQuit(const char* name, const char* param, IGScPlayer* player) override;
  GLIB_SC_SEQ_RESULT OnRequestSkipToMenu(const char* name, const char* param, IGScPlayer* player) override;
  GLIB_SC_SEQ_RESULT OnRequestAutoPlayBegin(const char* name, const char* param, IGScPlayer* player) override;
  GLIB_SC_SEQ_RESULT OnRequestAutoPlayEnd(const char* name, const char* param, IGScPlayer* player) override;
  GLIB_SC_SEQ_RESULT OnRequestAutoPlay(const char* name, const char* param, IGScPlayer* player) override;
  GLIB_SC_SEQ_RESULT OnRequestHistory(const char* name, const char* param, IGScPlayer* player) override;
  GLIB_SC_SEQ_RESULT OnRequestMute(const char* name, const char* param, IGScPlayer* player) override;

  // Windows and stage.
  HRESULT SetTextWindow(GLibScTextWindow* window);
  HRESULT SetMenuWindow(GLibScMenuWindow* window);
  HRESULT SetStandMng(GLibStandMng* mng);
  HRESULT AddLayer(const char* name, IGScLayer* layer, int32_t key);
  bool IsAnyLayerFading();
  HRESULT FinishLayerFades();

  // Page playback.
  HRESULT SetupPageEnd(IGCDBNode* page);
  int32_t GetPageEndMode();
  int32_t GetAutoPlayWait(const char* text);
  HRESULT FadeWindows(bool hide, int32_t ms);
  const PageEndSettings& GetPageEndSettings() const { return m_pageEnd; }

  // Planes and music.
  int32_t SetupPlanes(IGCDBNode* page, IGCDBNode* prevPage);
  int32_t DrawPlanesBody(IGCDBNode* page, IGCDBNode* prevPage, int32_t fadeMs);
  HRESULT PlayMusic(IGCDBNode* page, IGCDBNode* prevPage);
  ref_ptr<IGBg> LoadBgImage(int32_t number);
  ref_ptr<IGBg> LoadCgImage(int32_t number, bool seen, const char* postfix);
  static void ParsePlaneInfo(IGCDBNode* node, PlaneInfo* out);

  // The effect column's text splitters: "k=v&k=v" pairs, a comma list.
  HRESULT SplitParams(const char* text, std::map<std::string, std::string>& out);
  HRESULT SplitList(const char* text, std::vector<std::string>& out);

  // A line of the check log, formatted printf-style.
  void ReportCheck(const char* format, ...) __attribute__((format(printf, 2, 3)));

  IGScPlayer* GetPlayer() { return m_player.Get(); }
  GLibScVoiceMng* GetVoiceMng() { return m_voiceMng.Get(); }
  GLibScMusicMng* GetMusicMng() { return m_musicMng.Get(); }
  GLibStandMng* GetStandMng() { return m_standMng.Get(); }
  ManagerJob* GetManagerJob() { return m_managerJob.Get(); }
  bool IsTextWindowRaised() const { return m_textWindowRaised; }

 protected:
  // The transition of a page change that has none of its own.
  virtual ref_ptr<IGFaderPlugin> MakePlainFade();

 private:
  bool m_breakWait = false;
  ref_ptr<GLibScVoiceMng> m_voiceMng;
  ref_ptr<GLibScMusicMng> m_musicMng;
  ref_ptr<GLibStandMng> m_standMng;
  std::map<std::string, RunningEffect> m_effects;
  bool m_initialized = false;
  GLibTimeCounter m_pageTimer;
  ref_ptr<GLibSprite> m_baseSprite;
  ref_ptr<IGScPlayer> m_player;
  std::map<std::string, ref_ptr<IGScLayer>> m_layers;
  ref_ptr<GLibScTextWindow> m_textWindow;
  ref_ptr<GLibScMenuWindow> m_menuWindow;
  ref_ptr<ManagerJob> m_managerJob;
  PageEndSettings m_pageEnd;
  bool m_textWindowRaised = false;
  // The next page's planes made ready before its set-up frame; none outside
  // a page change.
  std::unique_ptr<GLibScPlanesAhead> m_planesAhead;

  // Starts decoding the pictures of the page's changed planes (its event
  // picture or background, its standing pictures' layers) beside the frames.
  void StartPlanesAhead(IGCDBNode* page, IGCDBNode* prev);
  // The piece of music the page starts (PlayMusic), opened and decoded
  // before the frame that starts it; nothing when it starts none.
  void PrepareMusic(IGCDBNode* page, IGCDBNode* prev);
  // Lets frames go, on the real clock, until those pictures are decoded and
  // a picture the page places at a zoom is drawn; caches the pictures.
  void AwaitPlanesAhead(IGCDBNode* page);

  void WaitEffect(int32_t ms, int32_t threshold);
  void BlockingShake(IGCDBNode* line, IGCDBNode* page);
  void CallMacro(const char* label, const char* params);
};
