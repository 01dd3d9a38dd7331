// The scenario director's interface: the object to which the scenario player
// hands every page, and which owns the stage the pages are shown on. The
// order of the operations is fixed; a game director derives from the engine's
// director and overrides some of them, so the director calls its own
// operations through this interface.
#pragma once

#include <cstdint>

#include "engine/core/glib_callback.h"
#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"

class IGScPlayer;
class IGCDBNode;
class IGStream;
class IGScLayer;
class GLibSprite;
class GLibSpriteBg;
class GLibStxSprite;
class GLibScEffect;
class GLibScTextWindow;
class GLibScMenuWindow;

// A named request's callback: (request name, parameter text, player).
using GLibScRequestProc = IGCallbackProc_r3<GLIB_SC_SEQ_RESULT, const char*, const char*, IGScPlayer*>;

// Change mask of the planes: what a page changes on the stage.
constexpr int32_t GLIB_SC_PLANE_CG = 0x1;
constexpr int32_t GLIB_SC_PLANE_BG = 0x2;
constexpr int32_t GLIB_SC_PLANE_STAND = 0x4;
constexpr int32_t GLIB_SC_PLANE_WINDOW = 0x8;
constexpr int32_t GLIB_SC_PLANE_OVERLAP = 0x10;

class IGScDirector : public IUnknown {
 public:
  // Lifecycle. Initialize makes the stage, Begin binds a player.
  virtual HRESULT Initialize() = 0;
  virtual HRESULT Terminate() = 0;
  virtual bool IsInitialized() = 0;
  virtual GLibSprite* GetBaseSprite() = 0;  // borrowed

  // Pages.
  virtual HRESULT Begin(IGScPlayer* player) = 0;
  virtual HRESULT End() = 0;
  virtual HRESULT StorePage(IGCDBNode* info) = 0;
  virtual GLIB_SC_SEQ_RESULT PlayPage() = 0;
  virtual HRESULT SetChapter(const char* label) = 0;
  virtual GLIB_SC_SEQ_RESULT SelectMenu(IGCDBNode* menu) = 0;
  virtual HRESULT CheckPage(IGScPlayer* player, IGCDBNode* page, IGStream* log) = 0;
  virtual GLIB_SC_SEQ_RESULT ExecCommand(IGCDBNode* page, bool checkOnly) = 0;
  virtual HRESULT ShowHistory(IGCDBNode* history, int32_t flags) = 0;
  // The page's planes at once, without a previous page; the change mask.
  virtual int32_t DrawPlanes(IGCDBNode* page) = 0;

  // Windows (borrowed; null when none).
  virtual GLibScTextWindow* GetTextWindow() = 0;
  virtual GLibScMenuWindow* GetMenuWindow() = 0;

  // Layer table. CreateLayer yields null: FindLayer finds the layer.
  virtual IGScLayer* CreateLayer(const char* name, int32_t key) = 0;
  virtual HRESULT RemoveLayer(const char* name) = 0;
  virtual IGScLayer* FindLayer(const char* name) = 0;
  virtual int32_t GetLayerCount() = 0;
  virtual const char* GetLayerName(int32_t index) = 0;
  virtual IGScLayer* GetLayerAt(int32_t index) = 0;

  virtual HRESULT ApplyConfig() = 0;
  virtual HRESULT BreakPageWait() = 0;
  virtual HRESULT ApplyTextStyle() = 0;
  ~IGScDirector() override = default;

  // Stage work of a page.
  virtual HRESULT ZoomPlanes(IGCDBNode* page, IGCDBNode* prevPage) = 0;
  virtual int32_t SceneFade(IGCDBNode* page, int32_t changeMask) = 0;
  virtual HRESULT ExecEffectLine(IGCDBNode* line, IGCDBNode* page, bool checkOnly) = 0;
  virtual HRESULT UpdateContinualEffects(IGCDBNode* page) = 0;
  virtual ref_ptr<GLibScEffect> StartEffect(IGCDBNode* effectNode) = 0;

  // Page pictures; an empty sprite when the table has no such picture.
  virtual HRESULT CreateBgSprite(ref_ptr<GLibSpriteBg>& out, int32_t number, int32_t blurKey) = 0;
  virtual HRESULT CreateCgSprite(ref_ptr<GLibSpriteBg>& out, int32_t number, bool seen,
                                 const char* postfix) = 0;
  virtual HRESULT CreateStandSprite(ref_ptr<GLibStxSprite>& out, const char* id, const char* cloth,
                                    int32_t face, bool large, uint32_t tint) = 0;
  virtual HRESULT CreatePlanes() = 0;
  virtual HRESULT DestroyPlanes() = 0;

  // The director's named requests.
  virtual GLIB_SC_SEQ_RESULT OnRequestWinHide(const char* name, const char* param, IGScPlayer* player) = 0;
  virtual GLIB_SC_SEQ_RESULT OnRequestQuit(const char* name, const char* param, IGScPlayer* player) = 0;
  virtual GLIB_SC_SEQ_RESULT OnRequestSkipToMenu(const char* name, const char* param, IGScPlayer* player) = 0;
  virtual GLIB_SC_SEQ_RESULT OnRequestAutoPlayBegin(const char* name, const char* param,
                                                    IGScPlayer* player) = 0;
  virtual GLIB_SC_SEQ_RESULT OnRequestAutoPlayEnd(const char* name, const char* param,
                                                  IGScPlayer* player) = 0;
  virtual GLIB_SC_SEQ_RESULT OnRequestAutoPlay(const char* name, const char* param, IGScPlayer* player) = 0;
  virtual GLIB_SC_SEQ_RESULT OnRequestHistory(const char* name, const char* param, IGScPlayer* player) = 0;
  virtual GLIB_SC_SEQ_RESULT OnRequestMute(const char* name, const char* param, IGScPlayer* player) = 0;
};
