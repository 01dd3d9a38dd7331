// The standing-picture manager: the characters on the stage, each on a layer
// of its own, and their moves. A job under the director's base sprite.
// For now it keeps no characters: the page operations change nothing.
#pragma once

#include <cstdint>

#include "engine/core/glib_job.h"
#include "engine/core/ref_ptr.h"

class IGScPlayer;
class IGScLayer;
class IGCDBNode;
class GLibSprite;

class GLibStandMng : public GLibJob {
 public:
  enum Mode : int32_t { kModeNormal = 0, kModeScene = 1, kModeHistory = 2 };

  explicit GLibStandMng(IGScPlayer* player);
  ~GLibStandMng() override;

  void Update() override;
  virtual void EmptyHook(const char* name);
  virtual void ResetCounter(const char* name, bool jumped);

  HRESULT Clear();
  HRESULT ClearAll();
  HRESULT ResetMode();
  HRESULT SetMode(const char* name);
  int32_t GetMode() const { return m_mode; }

  // Virtual so that a stage of another kind can answer for its characters.
  virtual IGScLayer* FindStand(int32_t index);
  bool HasMoves();

  HRESULT ClearFlags();
  HRESULT ClearSeen();
  HRESULT CompareStand(IGCDBNode* slot);
  bool HasChanges();
  HRESULT CheckSceneChange(IGCDBNode* pageA, IGCDBNode* pageB);
  HRESULT SetSeen(const char* name);
  HRESULT CollectRemoved();
  HRESULT ShowStands(bool hide);

  HRESULT Set(GLibSprite* content, int32_t index, int32_t fadeMs, IGCDBNode* slot);
  HRESULT SetMove(const char* name, const char* path, const char* time, int32_t level, int32_t fade);
  HRESULT StartMoves();
  HRESULT CompleteMoves(int32_t level);

  int32_t GetMoveWait() const { return m_moveWait; }
  void SetMoveWait(int32_t level) { m_moveWait = level; }

 private:
  int32_t m_moveWait = 0;
  bool m_changed = false;
  int32_t m_mode = kModeNormal;
  ref_ptr<IGScPlayer> m_player;
};
