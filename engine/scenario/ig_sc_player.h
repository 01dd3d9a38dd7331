// IGScPlayer: the scenario player's interface. The game layer and the
// director drive a playthrough through it: settings and variable trees,
// script files, the flow of labels, named requests, the backlog and saves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/glib_callback.h"
#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"
#include "platform/types.h"

class IGBg;
class IGCDBNode;
class IGScDirector;
class IGScPlayer;
class IGStream;

constexpr GUID CLSID_GLibScenario = GuidFromText("{BB825D36-6D6A-4215-8F91-79C10906A4BB}");

// Logical keys that the player binds on the keyboard input service.
enum : int32_t {
  GLIB_SC_KEY_DECIDE = 0x10000010,
  GLIB_SC_KEY_FAST = 0x10000011,
  GLIB_SC_KEY_SKIP = 0x10000012,
  GLIB_SC_KEY_SYSTEM_MENU = 0x10000013,
  GLIB_SC_KEY_HISTORY = 0x10000014,
  GLIB_SC_KEY_PAGE_UP = 0x10000015,
  GLIB_SC_KEY_PAGE_DOWN = 0x10000016,
  GLIB_SC_KEY_WINDOW_HIDE = 0x10000017,
  GLIB_SC_KEY_SKIP_TO_MENU = 0x10000018,
  GLIB_SC_KEY_AUTOPLAY = 0x10000019,
  GLIB_SC_KEY_MUTE = 0x1000001A,
  GLIB_SC_KEY_SYSTEM = 0x1000001B,
  GLIB_SC_KEY_SCREENSHOT = 0x1000001C,
  GLIB_SC_KEY_QUICK_SAVE = 0x1000001D,
  GLIB_SC_KEY_QUICK_LOAD = 0x1000001E,
  GLIB_SC_KEY_CANCEL = 0x10000020,
};

// Format failure of the command and tag parsers.
constexpr HRESULT GLIB_SC_E_FORMAT = static_cast<HRESULT>(0x80020001u);

// The callback object of a named request: (name, parameter, player).
using IGScRequestProc = IGCallbackProc_r3<GLIB_SC_SEQ_RESULT, const char*, const char*, IGScPlayer*>;

// The 620-byte header at the start of every save file. Integers are
// little-endian; the text fields are zero-padded, not always terminated.
struct SaveFileHeader {
  char magic[20];          // "SAVEDATA_Ver_2.00 \r\n"
  char appName[256];
  char title[256];
  uint32_t checksum;       // sum of i * byte[i] over bytes 0..531
  uint32_t plainSize;      // state tree before packing
  uint32_t bodySize;       // body as stored
  GUID secureId[4];        // scrambler variants, applied in order
  int32_t infoSize;
  int32_t thumbnailWidth;
  int32_t thumbnailHeight;
};
static_assert(sizeof(SaveFileHeader) == 620, "save header layout");

// One entry of the save listing.
struct SaveFindData {
  char path[2048];
  uint32_t lastWriteLow;
  uint32_t lastWriteHigh;
};

class IGScPlayer : public IUnknown {
 public:
  virtual HRESULT Initialize(IGCDBNode* system, bool openFiles) = 0;
  virtual HRESULT AppendFile(IGStream* stream, const char* name) = 0;
  virtual HRESULT RemoveFile(const char* name) = 0;
  virtual HRESULT Terminate() = 0;
  virtual IGCDBNode* GetSystemCDB() = 0;
  virtual IGCDBNode* GetTableCDB() = 0;
  virtual IGCDBNode* GetLocalDefaultCDB() = 0;
  virtual IGCDBNode* GetLocalCDB() = 0;
  virtual IGCDBNode* GetGlobalCDB() = 0;
  virtual IGCDBNode* GetConfigCDB() = 0;
  virtual IGCDBNode* GetPageCDB() = 0;
  virtual IGCDBNode* GetPrevPageCDB() = 0;
  virtual IGScDirector* GetDirector() = 0;
  virtual HRESULT Run(IGScDirector* director) = 0;
  virtual HRESULT ResetGame(const char* label) = 0;
  virtual HRESULT Load(IGStream* in) = 0;
  virtual HRESULT SaveFile(const char* path, const char* title) = 0;
  virtual HRESULT Save(IGStream* out, const char* title) = 0;
  virtual HRESULT SaveHistory(const char* kind) = 0;
  virtual HRESULT SetFindFilter(const char* title) = 0;
  virtual bool FindNextSave(SaveFindData* out) = 0;
  virtual HRESULT FindSaveClose() = 0;
  virtual HRESULT ReadSaveInfo(IGStream* in, SaveFileHeader* header, IGBg** thumbnail, IGCDBNode** info) = 0;
  virtual HRESULT ReadSaveInfoFile(const char* path, SaveFileHeader* header, IGBg** thumbnail,
                                   IGCDBNode** info) = 0;
  virtual HRESULT ReadSaveData(IGStream* in, SaveFileHeader* header, IGCDBNode** tree) = 0;
  virtual HRESULT ReadSaveDataFile(const char* path, SaveFileHeader* header, IGCDBNode** tree) = 0;
  virtual HRESULT Abort() = 0;
  virtual bool HasReturnStream() = 0;
  virtual HRESULT SetReturnStream(IGStream* stream) = 0;
  virtual HRESULT GetReturnStream(ref_ptr<IGStream>& out) = 0;
  virtual HRESULT ClearReturnStream() = 0;
  virtual bool IsStopped() = 0;
  virtual HRESULT Go(const char* label) = 0;
  virtual HRESULT Gosub(const char* target, const char* returnLabel) = 0;
  virtual HRESULT Return() = 0;
  virtual HRESULT Exit(const char* code) = 0;
  virtual HRESULT GoEx(const char* label) = 0;
  virtual HRESULT CallMacro(IGScDirector* director, const char* label, const char* arg1 = nullptr,
                            const char* arg2 = nullptr, const char* arg3 = nullptr, const char* arg4 = nullptr,
                            const char* arg5 = nullptr, const char* arg6 = nullptr, const char* arg7 = nullptr,
                            const char* arg8 = nullptr, const char* arg9 = nullptr) = 0;
  virtual HRESULT PlayMemory(IGScDirector* director, const char* label, bool flag) = 0;
  virtual HRESULT SaveGlobalData() = 0;
  virtual HRESULT LoadGlobalData() = 0;
  virtual HRESULT ResetLocalVariables() = 0;
  virtual bool DefineVariable(const char* name, bool local, int32_t value, bool overwrite) = 0;
  virtual bool IsVariableDefined(const char* name) = 0;
  virtual int32_t GetVariable(const char* name) = 0;
  virtual HRESULT SetVariable(const char* name, int32_t value) = 0;
  virtual HRESULT CaptureThumbnail(int32_t unused) = 0;
  virtual HRESULT SaveScreenShot() = 0;
  virtual HRESULT SetHistoryLimits(int32_t maxPages, int32_t keptInSave) = 0;
  virtual HRESULT ClearHistory() = 0;
  virtual HRESULT AddHistory(IGCDBNode* page, bool endsEntry) = 0;
  virtual int32_t GetHistoryCount() = 0;
  virtual IGCDBNode* GetHistoryPage(int32_t index) = 0;
  virtual HRESULT ShowHistory() = 0;
  virtual HRESULT AddContinualEffect(const char* id, IGCDBNode* effect) = 0;
  virtual HRESULT RemoveContinualEffect(const char* id) = 0;
  virtual HRESULT KeepContinualEffect(const char* id) = 0;
  virtual int32_t GetSkipMode() = 0;
  virtual HRESULT MarkSavePoint() = 0;
  virtual HRESULT BuildPage(IGCDBNode* source, IGCDBNode* target) = 0;
  virtual HRESULT InitConfigDefaults() = 0;
  virtual HRESULT BeginConfig() = 0;
  virtual HRESULT ResetConfig() = 0;
  virtual HRESULT EndConfig(bool cancel) = 0;
  virtual HRESULT PostRequest(const char* name, const char* param) = 0;
  virtual HRESULT EnableRequests(bool enable) = 0;
  virtual HRESULT SetRequestBlocked(const char* name, bool blocked) = 0;
  virtual bool IsRequestBlocked(const char* name) = 0;
  virtual bool AreRequestsEnabled() = 0;
  virtual const char* GetPendingRequest() = 0;
  virtual HRESULT ClearPendingRequest() = 0;
  virtual GLIB_SC_SEQ_RESULT ProcessRequest() = 0;
  virtual bool IsRequestRunning() = 0;
  virtual HRESULT RegisterRequest(const char* name, IGScRequestProc* callback) = 0;
  virtual HRESULT WriteDebugInfoFile(const char* path, uint32_t flags) = 0;
  virtual HRESULT WriteDebugInfo(IGStream* out, uint32_t flags) = 0;
  virtual HRESULT DebugWaitMode(IGScDirector* director) = 0;
  virtual HRESULT CheckScript(IGScDirector* director) = 0;
  virtual HRESULT BuildTableData(const char* archivePath) = 0;
  virtual HRESULT TableDataStub(const char* unused) = 0;
  virtual void WriteLog(const char* text) = 0;
  ~IGScPlayer() override = default;
  virtual int32_t EvaluateValue(const char* text) = 0;
  // SaveFile and SaveHistory answer S_OK once the save is queued; the disk's
  // part follows off the frame. `done` hears how the save that the last
  // SaveFile, SaveHistory or Abort queued ended, once, on the frame thread:
  // S_OK once it is on disk (written, synced, renamed into place), E_FAIL
  // when it could not be written (the file then as it was), S_FALSE when
  // that call queued nothing and failed in nothing. A player that writes at
  // once answers at once.
  virtual void WhenSaved(std::function<void(HRESULT)> done) {
    if (done) done(S_OK);
  }
  // `heard` hears, on the frame thread and in the order written, how each
  // write of the global save file ended: its path, and S_OK once it is on
  // disk or E_FAIL when it could not be written (the file then as it was).
  // One listener at a time; an empty one stops it. A player whose global
  // saves cannot fail says nothing.
  virtual void OnGlobalDataWritten(std::function<void(const std::string& path, HRESULT)> heard) { (void)heard; }
};

// One save of a kind, as GLibScListSaves finds it.
struct GLibScSaveEntry {
  std::string path;
  int64_t savedAt = 0;     // the time written in the save (FILETIME ticks), 0 when it says none
  uint64_t lastWrite = 0;  // the file's last-write time (FILETIME ticks)
};
// The saves whose header title is `title`, oldest first: by the time written
// in each save, then by name. Uses (and leaves) the player's save listing.
std::vector<GLibScSaveEntry> GLibScListSaves(IGScPlayer* player, const char* title);
// The info tree's key holding the time a save was written.
constexpr const char kGLibScSaveTimeKey[] = "savetime";
