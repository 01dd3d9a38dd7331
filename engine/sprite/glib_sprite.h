// The job that can be seen: keeps a local drawing state, combines it once per
// frame with its parent's current state, answers whether the result changed,
// and draws itself into the draw target through its three draw hooks.
#pragma once

#include <cstdint>

#include "engine/core/glib_job.h"
#include "engine/display/glib_sprite_draw_state.h"
#include "engine/sprite/glib_sprite_matrix.h"
#include "platform/types.h"

class IGBg;
class IGDrawTarget;

// Inherit flags: which parent properties the current state takes in.
constexpr int32_t GLIB_SPRITE_INHERIT_VISIBLE = 0x01;
constexpr int32_t GLIB_SPRITE_INHERIT_POSITION = 0x02;
constexpr int32_t GLIB_SPRITE_INHERIT_ALPHA = 0x04;
constexpr int32_t GLIB_SPRITE_INHERIT_TRANSFORM = 0x08;
constexpr int32_t GLIB_SPRITE_INHERIT_CLIP = 0x10;

// Pivot mode bits: horizontal and vertical chosen separately; none of an
// axis's bits means the custom pivot.
constexpr int32_t GLIB_PIVOT_LEFT = 0x01;
constexpr int32_t GLIB_PIVOT_CENTER = 0x02;
constexpr int32_t GLIB_PIVOT_RIGHT = 0x04;
constexpr int32_t GLIB_PIVOT_TOP = 0x10;
constexpr int32_t GLIB_PIVOT_MIDDLE = 0x20;
constexpr int32_t GLIB_PIVOT_BOTTOM = 0x40;

// Input flags of a draw state.
constexpr uint32_t GLIB_INPUT_BLOCKED = 0x1;
constexpr uint32_t GLIB_INPUT_DISABLED = 0x2;

// ((a + (a >> 7)) * b) >> 8: 255 with 255 gives 255, 0 with anything 0.
inline uint8_t GLibScaleAlpha(uint8_t a, uint8_t b) {
  return static_cast<uint8_t>(((uint32_t(a) + (uint32_t(a) >> 7)) * b) >> 8);
}

class GLibSprite : public GLibJob {
 public:
  using DrawState = GLibSpriteDrawState;

  GLibSprite();
  ~GLibSprite() override;

  virtual void SetVisible(bool visible);
  virtual bool IsVisible();
  virtual void SetPositionV(const float* xyz);
  virtual void SetPosition(int x, int y, int z = 0);
  virtual const float* GetPositionV();
  virtual void SetOriginV(const float* xyz);
  virtual void SetOrigin(int x, int y);
  virtual const float* GetOriginV();
  virtual void GetOrigin(int* x, int* y);
  virtual void SetSize(int width, int height);
  virtual void SetSizeV(const int32_t* size);
  virtual void GetSize(int* width, int* height);
  virtual const int32_t* GetSizeV();
  virtual void SetAlpha(uint8_t alpha);
  virtual uint8_t GetAlpha();
  // Copies and enables the matrix; null disables it.
  virtual void SetMatrix(const float* matrix);
  virtual const float* GetMatrix();
  // Copies and enables the clip; null disables it.
  virtual void SetClipRect(const RECT* clip);
  virtual const RECT* GetClipRect();
  virtual void SetInheritFlags(int32_t flags);
  virtual int32_t GetInheritFlags();
  virtual bool HitTest(const POINT* screen);
  // Screen point to the sprite's coordinates, relative to its position
  // point; returns out.
  virtual float* ScreenToLocal(float* out, const float* in);
  virtual void SetChanged();
  // A custom pivot point sets the pivot mode to 0.
  virtual HRESULT SetPivotV(const float* xyz);
  virtual HRESULT SetPivotF(float x, float y, float z);
  virtual HRESULT SetPivot(int x, int y, int z);
  virtual HRESULT SetPivotMode(int mode);
  // The pivot point from the local pivot mode, size and custom pivot.
  virtual const float* CalcPivot();
  virtual HRESULT GetPivot3(int* x, int* y, int* z);
  virtual HRESULT GetPivot(int* x, int* y);
  virtual void BeginDraw();
  virtual void Draw(IGBg* surface, const DrawState* state, const RECT* dirty);
  virtual void EndDraw();
  virtual bool UpdateDrawState(const DrawState* parent, IGDrawTarget* target);
  virtual const DrawState* GetDrawState();
  virtual const DrawState* GetPrevDrawState();
  virtual void Invalidate(bool reset);
  // True when a Draw with this state and dirty rectangle r would set every
  // pixel of r without reading it (an opaque picture covering r): whatever
  // lay in r before does not show. False when unsure.
  virtual bool PaintsOver(const DrawState* state, const RECT& r);
  // A rectangle within r in which a Draw with this state sets every pixel
  // without reading it, whatever lay there: the frame leaves those pixels
  // out of the sprites beneath. Checked against the pixels as they are now;
  // false when there is none worth leaving out, or when unsure. A class that
  // overrides Draw answers again.
  virtual bool OpaqueWithin(const DrawState* state, const RECT& r, RECT* out);
  // True when a Draw with this state into surface changes only pixels of
  // its dirty rectangle, giving each the same value whichever rectangle it
  // comes in, and the draw hooks do nothing: the frame may then draw the
  // sprite a band at a time among its neighbours. A class that overrides
  // Draw, BeginDraw or EndDraw answers again. False when unsure.
  virtual bool DrawsLocally(const DrawState* state, const IGBg* surface);
  // An unscaled picture that a Draw with this state puts onto surface at
  // full opacity and without a clip of its own: within dest (and the dirty
  // rectangle) each pixel comes from the picture's pixel at the same offset
  // from src, copied (a picture without alpha) or blended by its alpha (one
  // with). The frame may then draw the copy and a blend over it in one pass.
  // A class that overrides Draw answers again. False when unsure.
  struct PlainPicture {
    IGBg* image = nullptr;
    RECT dest{0, 0, 0, 0};
    POINT src{0, 0};
    bool blend = false;
  };
  virtual bool GetPlainPicture(const DrawState* state, const IGBg* surface, PlainPicture* out);

  void InvalidateArea(bool reset) override { Invalidate(reset); }
  GLibSprite* AsSprite() override { return this; }

  // Asks for the memory the frame reads of this sprite (its head and its
  // local and current states) before its turn comes: in a large tree these
  // lines are far from the caches, and asking early overlaps their fetches.
  void PrefetchFrameState() const {
    __builtin_prefetch(this);
    for (const DrawState* s : {&m_local, &m_current}) {
      const char* p = reinterpret_cast<const char*>(s);
      for (size_t at = 0; at < sizeof(DrawState); at += 64) __builtin_prefetch(p + at);
    }
  }

  // The transform parameters; Compose(this) hands their matrix to SetMatrix.
  GLibSpriteMatrix& GetSpriteMatrix() { return m_spriteMatrix; }

 protected:
  DrawState& LocalState() { return m_local; }

 private:
  int32_t m_inheritFlags = -1;
  // Set while m_previous holds what m_previous.CopyFrom(m_current) would
  // leave in it.
  uint8_t m_previousIsCurrent = 0;
  DrawState m_local;
  DrawState m_current;
  DrawState m_previous;
  float m_pivot[3] = {0, 0, 0};
  // Kept behind the states, which the frame walk reads.
  GLibSpriteMatrix m_spriteMatrix;
};

// 4x4 row-major matrices on row vectors: in a x b, a applies first.
void GLibMatrixMultiply(float* out, const float* a, const float* b);
// (x, y, z, 1) x m with the perspective divide.
void GLibMatrixTransform(float* out, const float* m, float x, float y, float z);
inline void GLibMatrixTransform(float* out, const float* m, const float* in) {
  GLibMatrixTransform(out, m, in[0], in[1], in[2]);
}
// Inverse by LU decomposition; a singular matrix gives a huge but finite one.
void GLibMatrixInverse(float* out, const float* m);
