// The "yugami" distortion: a mesh of points over the screen, each circling
// its place with its own phase and speed, the picture redrawn cell by cell
// through the moved points. The effector sits in the root job above the
// stage; its alpha is the strength of the distortion.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/glib_counter.h"
#include "engine/core/ref_ptr.h"
#include "engine/director/glib_sc_effect.h"
#include "engine/sprite/glib_sprite_effector.h"

class GLibEffectDistortion : public GLibSpriteEffector {
 public:
  struct MeshPoint {
    bool fixedX = false;
    bool fixedY = false;
    int32_t homeX = 0, homeY = 0;
    float radius = 0;
    float radiusSpeed = 0;
    float phase = 0;
    float angularSpeed = 0;
    int32_t x = 0, y = 0;
  };

  class DistortionPulugin : public IGEffectorPlugin {
    GLIB_IUNKNOWN_IMPL
   public:
    DistortionPulugin(int32_t cellWidth, int32_t cellHeight, float radiusFactor, float speedFactor);
    ~DistortionPulugin() override = default;

    uint32_t GetFlags() override { return 0x1001; }
    void Attach(GLibSpriteEffector* effector) override;
    void Detach() override;
    bool Update(IGBg* below) override;
    void Prepare(IGBg*, IGBg*) override {}
    void Draw(IGBg* destination, const RECT* dirty, IGBg* below) override;

    int32_t GetColumns() const { return m_columns; }
    int32_t GetRows() const { return m_rows; }
    const std::vector<MeshPoint>& GetMesh() const { return m_mesh; }

   private:
    void Build(IGBg* below);

    int32_t m_cellWidth;
    int32_t m_cellHeight;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    float m_radiusFactor;
    float m_speedFactor;
    std::vector<MeshPoint> m_mesh;
    GLibSpriteEffector* m_effector = nullptr;
    ref_ptr<IGBg> m_picture;
    GLibTimeCounter m_clock;
  };

  GLibEffectDistortion(int32_t cellWidth, int32_t cellHeight, float radiusFactor, float speedFactor);
  ~GLibEffectDistortion() override;

  DistortionPulugin* GetDistortion() { return m_distortion.Get(); }

 private:
  ref_ptr<DistortionPulugin> m_distortion;
};

class Effect_Yugami : public GLibScEffect {
 public:
  enum Phase : int32_t { kNotStarted = 0, kFadeIn = 1, kOn = 2, kFadeOut = 3, kOff = 4 };

  Effect_Yugami() = default;
  ~Effect_Yugami() override = default;

  HRESULT Start(IGCDBNode* effectNode, IGCDBNode* page) override;
  void Update() override;
  // The effector goes with the effect: it must not outlive it in the root job.
  void OnDetach() override;

  int32_t GetPhase() const { return m_clock.GetState(); }
  GLibEffectDistortion* GetEffector() { return m_effector.Get(); }

 private:
  GLibTimeCounter m_clock;
  int32_t m_cellWidth = 200;
  int32_t m_cellHeight = 200;
  int32_t m_radiusRate = 100;
  int32_t m_speedRate = 100;
  int32_t m_fadeInTime = 0;
  int32_t m_fadeOutTime = 0;
  ref_ptr<GLibEffectDistortion> m_effector;
};
