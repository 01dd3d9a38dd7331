// The standing-picture manager: the characters on the stage, each on a layer
// of its own, laid out across the screen and moved along smoothed paths. A
// job under the director's base sprite; the layers hang beside it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_job.h"
#include "engine/core/ref_ptr.h"
#include "engine/director/ig_sc_layer.h"

class IGScPlayer;
class IGCDBNode;
class GLibSprite;

// A curve through control values.
class mv_base {
 public:
  virtual ~mv_base() = default;
  virtual float Evaluate(float u) = 0;
};

// A uniform cubic B-spline over the values (borrowed), clamped at both ends.
class mv_bspline : public mv_base {
 public:
  explicit mv_bspline(const std::vector<float>* values);
  float Evaluate(float u) override;

 private:
  const std::vector<float>* m_values;
  float m_largest = 0.0f;
  float m_smallest = 0.0f;
};

class GLibStandMng : public GLibJob {
 public:
  enum Mode : int32_t { kModeNormal = 0, kModeScene = 1, kModeHistory = 2 };

  struct StandRecord {
    int32_t index = -1;
    std::string name;
    std::string cloth;
    int32_t face = 0;
    ref_ptr<IGScLayer> layer;
    bool seen = false;
    GLibScPlaneInfo info;
  };

  struct MoveRecord {
    int32_t level = 0;
    int32_t fade = 0;
    GLibTimeCounter clock;
    ref_ptr<IGCDBNode> path;
  };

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
  std::vector<StandRecord>::iterator FindByName(const char* name);
  int32_t GetIndexByName(const char* name);
  bool HasMoves();
  // Moves of characters on the stage: the only ones that can end.
  bool HasActiveMoves();

  HRESULT ClearFlags();
  HRESULT ClearSeen();
  HRESULT CompareStand(IGCDBNode* slot);
  bool HasChanges();
  HRESULT CheckSceneChange(IGCDBNode* pageA, IGCDBNode* pageB);
  HRESULT SetSeen(const char* name);
  HRESULT CollectRemoved();
  HRESULT ShowStands(bool hide);

  // Creates or updates the character of a slot (STAND::SET).
  HRESULT Set(GLibSprite* content, int32_t index, int32_t fadeMs, IGCDBNode* slot);
  HRESULT SetMove(const char* name, const char* path, const char* time, int32_t level, int32_t fade);
  HRESULT StartMoves();
  HRESULT CompleteMoves(int32_t level);
  static void ParsePlaneInfo(IGCDBNode* node, GLibScPlaneInfo* out);

  int32_t GetMoveWait() const { return m_moveWait; }
  void SetMoveWait(int32_t level) { m_moveWait = level; }
  const std::vector<StandRecord>& GetStands() const { return m_stands; }
  const std::vector<std::string>& GetRemoved() const { return m_removed; }

 private:
  void SortStands();
  bool Contains(const std::vector<std::string>& list, const std::string& name) const;

  std::vector<StandRecord> m_stands;
  std::vector<std::string> m_added;
  std::vector<std::string> m_removed;
  std::map<std::string, MoveRecord> m_moves;
  int32_t m_moveWait = 0;
  bool m_changed = false;
  int32_t m_mode = kModeNormal;
  ref_ptr<IGScPlayer> m_player;
};
