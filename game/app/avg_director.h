// The game's scenario director: the engine director with the game's
// message and choice windows, text styles, named requests ("system", "save",
// "load", "config", "volume", "return", "qsave", "qload", "qloadex"), the
// "$" page commands, the automatic save before a choice and the chapter
// title of the save list.
#pragma once

#include <cstdint>

#include "engine/core/ref_ptr.h"
#include "engine/director/glib_sc_director.h"

class AVG_TextWindow;
class AVG_MenuWindow;
class IGStream;

class AvgDirector : public GLibScDirector {
 public:
  // kind: 0 a game run; 1 the script check, the name test loop and replay.
  explicit AvgDirector(int32_t kind);
  ~AvgDirector() override;

  HRESULT Begin(IGScPlayer* player) override;
  HRESULT StorePage(IGCDBNode* info) override;
  GLIB_SC_SEQ_RESULT PlayPage() override;
  HRESULT SetChapter(const char* label) override;
  GLIB_SC_SEQ_RESULT SelectMenu(IGCDBNode* menu) override;
  GLIB_SC_SEQ_RESULT ExecCommand(IGCDBNode* page, bool checkOnly) override;
  // The backlog screen (its own file).
  HRESULT ShowHistory(IGCDBNode* history, int32_t flags) override;
  HRESULT ApplyConfig() override;
  HRESULT ApplyTextStyle() override;
  HRESULT CreatePlanes() override;
  HRESULT DestroyPlanes() override;
  GLIB_SC_SEQ_RESULT OnRequestAutoPlayEnd(const char* name, const char* param, IGScPlayer* player) override;
  GLIB_SC_SEQ_RESULT OnRequestSystem(const char* name, const char* param, IGScPlayer* player);

  bool SetChapterTitle(const char* text);
  bool RunNameEntryPrompt();

  int32_t GetKind() const { return m_kind; }
  AVG_TextWindow* GetAvgTextWindow() { return m_avgTextWindow.Get(); }
  AVG_MenuWindow* GetAvgMenuWindow() { return m_avgMenuWindow.Get(); }
  // The stream a gallery return hands on (empty when none).
  ref_ptr<IGStream> GetResumeStream();
  void SetResumeStream(IGStream* stream);

 private:
  ref_ptr<AVG_TextWindow> m_avgTextWindow;
  ref_ptr<AVG_MenuWindow> m_avgMenuWindow;
  ref_ptr<IGStream> m_resumeStream;
  int32_t m_kind;
};

// The request callbacks other than "system" (free functions).
GLIB_SC_SEQ_RESULT AvgOnRequestSave(const char* name, const char* param, IGScPlayer* player);
GLIB_SC_SEQ_RESULT AvgOnRequestLoad(const char* name, const char* param, IGScPlayer* player);
GLIB_SC_SEQ_RESULT AvgOnRequestConfig(const char* name, const char* param, IGScPlayer* player);
GLIB_SC_SEQ_RESULT AvgOnRequestVolume(const char* name, const char* param, IGScPlayer* player);
GLIB_SC_SEQ_RESULT AvgOnRequestReturn(const char* name, const char* param, IGScPlayer* player);
GLIB_SC_SEQ_RESULT AvgOnRequestQuickSave(const char* name, const char* param, IGScPlayer* player);
// After IGScPlayer::Abort: the failure note when its save cannot be written
// (it has no note of success).
void AvgTellAbortSaveFailure(IGScPlayer* player);
// The note that the global save (read marks, endings, the gallery) could not
// be written, as a failed save is told.
void AvgTellRecordsSaveFailure();
GLIB_SC_SEQ_RESULT AvgOnRequestQuickLoad(const char* name, const char* param, IGScPlayer* player);
GLIB_SC_SEQ_RESULT AvgOnRequestQuickLoadEx(const char* name, const char* param, IGScPlayer* player);
