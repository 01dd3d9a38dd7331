// Effects that the effect column starts and that run as jobs while pages go
// by: a sound effect with fades, a fader that silences a sound while a given
// character speaks, and a shake of the screen or of layers. Start with a
// node is the per-page update; Start with null asks the effect to end, and
// an effect ends by detaching itself.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_job.h"

class IGCDBNode;
class GLibScDirector;

class GLibScEffect : public GLibJob {
 public:
  // Kept alive in the job tree until it detaches itself, also after the
  // director has let it go.
  GLibScEffect() { SetKeepAlive(); }
  ~GLibScEffect() override = default;

  virtual HRESULT SetCommand(const char* command, GLibScDirector* director);
  virtual HRESULT Start(IGCDBNode* effectNode, IGCDBNode* page) = 0;
  const char* GetCommand() const { return m_command.c_str(); }

 protected:
  // The page tree's node of this effect ("effect/continual/" + id), or null.
  IGCDBNode* PageEffectNode(const std::string& id);

  std::string m_command;
  GLibScDirector* m_director = nullptr;
};

class Effect_Se : public GLibScEffect {
 public:
  enum Phase : int32_t { kIdle = 0, kStart = 2, kFadeIn = 3, kPlaying = 4, kStopAsked = 5, kFadeOut = 6 };

  HRESULT Start(IGCDBNode* effectNode, IGCDBNode* page) override;
  void Update() override;
  void OnAttach() override;
  void OnDetach() override;

  void SetFadeOut(int32_t ms) { m_fadeOut = ms; }
  int32_t GetFadeOut() const { return m_fadeOut; }
  int32_t GetPlayId() const { return m_playId; }
  int32_t GetPhase() const { return m_clock.GetState(); }

 private:
  void WriteCtrlId(int32_t id);

  std::string m_file;
  std::string m_name;
  int32_t m_volume = 0;
  int32_t m_currentVolume = 0;
  int32_t m_fadeIn = 0;
  int32_t m_fadeOut = 1000;
  bool m_loop = false;
  int32_t m_playId = -1;
  GLibTimeCounter m_clock;
  bool m_stopRequested = false;
};

class SEAutoFader : public GLibScEffect {
 public:
  HRESULT Start(IGCDBNode* effectNode, IGCDBNode* page) override;
  void Update() override;
  void OnDetach() override;

 private:
  GLibTimeCounter m_clock;
  std::string m_trueName;
  std::string m_targetId;
  int32_t m_playId = -1;
  int32_t m_startVolume = 0;
  int32_t m_fromVolume = 0;
  int32_t m_pending = 2;
};

class Effect_ShakeLayer : public GLibScEffect {
 public:
  HRESULT Start(IGCDBNode* effectNode, IGCDBNode* page) override;
  void Update() override;
  void OnDetach() override;

  // The offset of one axis at time t with decay factor a.
  static float Offset(int32_t t, float a, int32_t amplitude, int32_t period, int32_t phase, int32_t edge);

 private:
  template <class Fn>
  void ForTargets(Fn fn);

  int32_t m_totalTime = 0;
  int32_t m_decayTime = 0;
  int32_t m_decayType = 0;
  std::string m_target;
  int32_t m_ampX = 0, m_ampY = 0;
  int32_t m_periodX = 0, m_periodY = 0;
  int32_t m_phaseX = 0, m_phaseY = 0;
  int32_t m_edge = 0;
  GLibTimeCounter m_clock;
  struct Rest {
    float x, y, z;
  };
  std::map<std::string, Rest> m_restPositions;
};
