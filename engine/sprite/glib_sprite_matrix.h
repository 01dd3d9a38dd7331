// Transform parameters of a sprite (scale, shear, rotation, zoom, projection)
// and the 4x4 matrix built from them, handed to the sprite on Compose.
#pragma once

#include <cstdint>

#include "engine/core/glib_object.h"

class GLibSprite;

// Projection modes.
constexpr int32_t GLIB_PROJECTION_NONE = 0;
constexpr int32_t GLIB_PROJECTION_ORIGIN = 1;  // perspective about the sprite's own origin
constexpr int32_t GLIB_PROJECTION_SCREEN = 2;  // perspective about the screen centre

class GLibSpriteMatrix : public GLibObject {
 public:
  struct Stage {
    float angle[3] = {0, 0, 0};  // radians, about x, y and z
    float scaleX = 1.0f, scaleY = 1.0f;
    float zoomX = 1.0f, zoomY = 1.0f;
    float shearA = 0, shearB = 0;
    int32_t projection = GLIB_PROJECTION_NONE;
  };

  GLibSpriteMatrix();
  ~GLibSpriteMatrix() override = default;
  GLibSpriteMatrix(const GLibSpriteMatrix&) = default;
  GLibSpriteMatrix& operator=(const GLibSpriteMatrix&) = default;

  void SetScale(float x, float y);
  void SetZoom(float x, float y);
  // Note the order: z first.
  void SetRotation(float z, float x, float y);
  // Builds the matrix from stage 0 and hands it to sprite->SetMatrix.
  HRESULT Compose(GLibSprite* sprite);
  const float* GetComposed() const { return m_composed; }

  Stage stage[2];

 private:
  float m_composed[16];
};
