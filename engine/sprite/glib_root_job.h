// The job at the top of a job tree. Its frame walks the tree in pre-order,
// records the jobs that are drawn and those that take input, commits every
// job, then works out what changed on the draw targets, dispatches input,
// moves the keyboard focus and redraws the changed areas layer by layer.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/glib_job.h"
#include "engine/core/ref_ptr.h"
#include "engine/display/glib_draw_target.h"
#include "engine/display/glib_multi_rects.h"
#include "engine/display/ig_root_job.h"
#include "engine/sprite/glib_sprite.h"

class IGInput;
class IGMouse;
class GLibUISprite;

class GLibRootJob : public GLibJob, public IGRootJob {
 public:
  struct JobEntry {
    GLibJob* job;
    GLibSprite* sprite;
    uint32_t flags;  // as GetFlags answered at the visit
    // Where the sprite can paint, taken when its state was refreshed:
    // 0 anywhere (no area known), 1 inside area, 2 nowhere.
    uint8_t reach = 0;
    RECT area{0, 0, 0, 0};
  };
  struct Layer {
    GLibJob* source = nullptr;  // the effector that opened it; null for the root layer
    int32_t first = -1;         // draw-list positions, -1 for none
    int32_t last = -1;
    uint8_t frozen = 0;
    ref_ptr<IGDrawTarget> target;
    // Of its drawing sprites, as their states were refreshed this frame:
    // how many have an area and the pixels those cover, and whether one may
    // paint anywhere.
    int64_t spritePixels = 0;
    int32_t sprites = 0;
    uint8_t paintsAnywhere = 0;
  };
  // A job's rectangle on the screen, as the focus searches measure it.
  struct Box {
    int32_t x, y, w, h;
  };

  GLibRootJob();
  ~GLibRootJob() override;

  GLibRootJob* GetRoot() override { return this; }
  GLibRootJob* AsRootJob() override { return this; }
  void OnAttach() override {}
  void Update() override {}
  void OnDetach() override {}
  void OnReserved() override {}
  HRESULT SetParent(GLibJob* parent, int32_t key) override;
  void ForgetJob(GLibJob* job) override;

  HRESULT SetDrawEnable(uint8_t enable) override;
  uint8_t IsDrawEnable() override { return m_drawEnable; }
  HRESULT RunFrame() override;
  HRESULT CreateDrawTarget(const SIZE* size) override;
  const SIZE* GetDrawTargetSize() override;
  HRESULT SetDrawTarget(IGDrawTarget* target, uint8_t clear) override;
  IGDrawTarget* GetDrawTarget() override { return m_drawTarget.Get(); }
  virtual HRESULT SetInputDevices(IGMouse* mouse, IGInput* keyboard);
  virtual HRESULT GetInputDevices(IGMouse** mouse, IGInput** keyboard);
  virtual HRESULT RemoveAllJobs();
  HRESULT SetScreenMapping(const RECT* client, const RECT* logical) override;
  HRESULT GetScreenMapping(RECT* client, RECT* logical) override;
  virtual GLibJob* GetFocus();
  virtual HRESULT SetFocus(GLibJob* job);
  virtual HRESULT SetFocusScope(GLibJob* job);
  virtual GLibJob* GetFocusScope();
  virtual HRESULT SetFocusLock(GLibJob* job);
  virtual GLibJob* GetFocusLock();
  IGDrawTarget* GetCurrentDrawTarget() override;
  IGMultiRects* GetDirtyRects() override { return m_changedArea.Get(); }

  // What the last frame recorded.
  const std::vector<JobEntry>& GetDrawList() const { return m_drawList; }
  const std::vector<JobEntry>& GetInputList() const { return m_inputList; }
  const std::vector<Layer>& GetLayers() const { return m_layers; }
  uint8_t GetClearBeforeDrawing() const { return m_clearBeforeDrawing; }
  // Pixels the last frame drew with a copy and the blend over it in one pass.
  int64_t GetFusedPixels() const { return m_fusedPixels; }

  // Steps of the frame.
  void VisitJob(GLibJob* job);
  void CollectDirtyRects();
  void DrawJobs();
  void DispatchInput();
  GLibJob* FindFirstFocus();
  GLibJob* FindFocusInDirection(int32_t direction);
  bool IsInLogicalRect(const POINT& point) const;

  // The job's box from its current draw state; false for a job that is no sprite.
  static bool GetJobBox(GLibJob* job, Box* box);

 private:
  // Where each band of cell rows, and each cell column in it, starts in a
  // list of rectangles that lie in one band each, sorted by band and left
  // edge.
  struct RectIndex {
    std::vector<int32_t> rowStart;  // rows + 1 entries
    std::vector<int32_t> colStart;  // per row and column: the first rectangle reaching past its left edge
    int32_t rowTop = 0;
    int32_t rowHeight = 0;  // 0 while there is no index
    int32_t colLeft = 0;
    int32_t colWidth = 0;
    int32_t columns = 0;
    int32_t rowShift = -1;
    int32_t colShift = -1;
    int32_t Rows() const { return static_cast<int32_t>(rowStart.size()) - 1; }
    // False (and no index) when the list does not have that shape.
    bool Build(const std::vector<RECT>& rects, const GLibMultiRects& grid, int32_t rowsPerBand = 1);
  };
  // A sprite of a run drawn band by band: its current state and reach (as
  // in its entry), and the bands and first cell column its area meets.
  struct RunItem {
    GLibSprite* sprite;
    const GLibSpriteDrawState* state;
    RECT area;
    uint8_t reach;
    int32_t band0, band1, col0;
    // kCopy or kBlend when the sprite is a plain picture (then in plain).
    uint8_t plainKind = 0;
    GLibSprite::PlainPicture plain;
  };
  enum : uint8_t { kNotPlain, kCopy, kBlend };

  // Fills r with the target's clear colour, except where first, the first
  // sprite of the layer to draw into r (null for none), paints over it.
  void ClearUncovered(IGDrawTarget* target, const RECT& r, const JobEntry* first);
  // For each rectangle of m_rectScratch, the draw-list position of the
  // layer's first sprite to draw into it, or -1 (m_firstPainter).
  void FindFirstPainters(const Layer& layer);
  void NoteReach(JobEntry* entry, const GLibSpriteDrawState* state);
  void DrawSprite(const JobEntry& entry, IGBg* surface);
  // Whether the layer's drawing sprites are large enough on average for bands.
  bool LargeSprites(const Layer& layer) const;
  // Cuts the layer's rectangles into bands of whole cell rows when the area
  // is large enough to gain from being drawn a band at a time.
  bool CutIntoBands(const GLibMultiRects& grid);
  void DrawLayerByBands(const Layer& layer, IGBg* surface);
  void DrawRun(IGBg* surface);
  // Where the layer is drawn sprite after sprite: when the drawing sprite
  // at e is a plain copy and the next one up to last a plain blend, draws
  // both as DrawPair does and answers the blend's position; else draws
  // nothing and answers -1.
  int32_t DrawPairFrom(int32_t e, int32_t last, IGBg* surface);
  // Draws lower (a plain copy) in its pieces and then upper (a plain blend)
  // in its own: where both draw, in one pass, the blend reading the lower
  // picture's pixels instead of the surface's. False, having drawn nothing,
  // when they do not meet or their parts would be too many.
  bool DrawPair(IGBg* surface, const RunItem& lower, const RECT* lowerPieces, size_t lowerCount,
                const RunItem& upper, const RECT* upperPieces, size_t upperCount);
  // f(r) for each of the band's rectangles (begin to end) that the item's
  // area meets, cut to that area.
  template <class F>
  void ForEachRectInBand(const RunItem& item, int32_t band, const RECT* begin, const RECT* end, F&& f) const;
  bool IsInScope(GLibJob* job) const;
  bool IsKnownTarget(IGDrawTarget* target) const;
  bool IsListedJob(intptr_t job) const;
  int32_t KeyPressed(int32_t key);

  std::vector<JobEntry> m_drawList;
  std::vector<JobEntry> m_inputList;
  std::vector<Layer> m_layers;
  std::vector<Layer> m_prevLayers;
  std::vector<Layer> m_freeLayers;
  // While the jobs of a frame are walked, m_layers holds only the layers met
  // so far: the screen as last drawn is still the last frame's.
  uint8_t m_walking = 0;
  ref_ptr<GLibMultiRects> m_changedArea;
  ref_ptr<GLibMultiRects> m_frameArea;
  ref_ptr<GLibMultiRects> m_prevFrameArea;
  uint8_t m_drawEnable = 1;
  ref_ptr<IGDrawTarget> m_drawTarget;
  ref_ptr<IGInput> m_keyboard;
  ref_ptr<IGMouse> m_mouse;
  GLibJob* m_focus = nullptr;
  GLibJob* m_focusScope = nullptr;
  GLibJob* m_focusLock = nullptr;
  uint8_t m_clearBeforeDrawing = 1;
  RECT m_clientRect{0, 0, 0, 0};
  RECT m_logicalRect{0, 0, 0, 0};
  // The dirty rectangles of the layer being drawn, with their index when
  // they lie one cell row each; the same cut into bands, with theirs, for
  // drawing by bands.
  std::vector<RECT> m_rectScratch;
  RectIndex m_index;
  std::vector<int32_t> m_firstPainter;
  std::vector<int32_t> m_openRects;
  std::vector<RECT> m_bandRects;
  RectIndex m_bandIndex;
  // The run of sprites drawn by bands, and per band the run's sprites that
  // meet it (m_bandItems from m_bandStart[band] to m_bandStart[band + 1]).
  std::vector<RunItem> m_run;
  std::vector<int32_t> m_bandStart;
  std::vector<int32_t> m_bandFill;
  std::vector<int32_t> m_bandItems;
  // Per band: the rectangles each of its sprites still shows in once the
  // opaque parts of the sprites above are left out (for the band's i-th
  // sprite m_pieces from m_pieceStart[2i] to m_pieceStart[2i + 1]), and
  // those opaque parts.
  std::vector<RECT> m_pieces;
  std::vector<int32_t> m_pieceStart;
  std::vector<RECT> m_cover;
  // A pair's parts: where both draw, and the rest of each.
  std::vector<RECT> m_fused;
  std::vector<RECT> m_lowerRest;
  std::vector<RECT> m_upperRest;
  int64_t m_fusedPixels = 0;
  ref_ptr<IGCallbackProc_v1<GLibJob*>> m_visit;
};
