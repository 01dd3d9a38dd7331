#include "engine/sprite/glib_root_job.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/glib_input.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_mouse.h"
#include "engine/sprite/glib_sprite.h"
#include "engine/sprite/glib_sprite_effector.h"
#include "engine/sprite/glib_ui_sprite.h"
#include "engine/surface/glib_alpha_blt_row.h"
#include "engine/surface/glib_bg.h"

namespace {

constexpr size_t kDrawListReserve = 100000;
constexpr size_t kInputListReserve = 10000;
constexpr size_t kLayerReserve = 100;
constexpr SIZE kCell{16, 32};
// How many draw-list entries ahead the frame asks for a sprite's memory.
constexpr int32_t kPrefetchAhead = 8;
// Below this many dirty pixels the layer's surface stays in the caches
// while the sprites are drawn one after another; above, the frame draws
// them a band of cell rows at a time, so that every sprite of a band finds
// the band's pixels in the cache where the one before left them.
constexpr int64_t kBandMinPixels = 64 * 1024;
// A band's pixels stay inside a core's second-level cache beside the
// source rows that stream through it (four cell rows of 800 pixels).
constexpr int64_t kBandBytes = 400 * 1024;
// Bands pay off through sprites that cover many pixels: each one's pixels
// meet the band in the cache. A small sprite gains nothing from them and
// costs its share of the bands' bookkeeping and a blit for every band it
// crosses, so a layer whose drawing sprites cover less than this on average
// is drawn sprite after sprite.
constexpr int64_t kBandMinSpritePixels = 16 * 1024;

// A plain copy at least this large is drawn in one pass with the blend
// over it, where the frame draws sprite after sprite.
constexpr int64_t kPairMinPixels = 16 * 1024;

// A surface without alpha takes copies and blends of plain pictures as raw
// rows, which lets a copy and the blend over it go in one pass.
bool PlainSurface(IGBg* surface) {
  return surface != nullptr && !surface->HasAlpha() && surface->GetBitsConst() != nullptr;
}

int64_t PixelsOf(const RECT& r) { return (int64_t(r.right) - r.left) * (int64_t(r.bottom) - r.top); }

int32_t TruncToInt(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

ref_ptr<GLibMultiRects> NewArea(IGBg* bg) {
  ref_ptr<GLibMultiRects> area(new GLibMultiRects());
  if (bg != nullptr) area->SetBounds(bg->GetRect(), &kCell);
  return area;
}

bool IsSearchTarget(intptr_t t) { return t <= GLIB_KEYNAV_ALONG_KEY && t >= GLIB_KEYNAV_SEARCH_DOWN; }

}  // namespace

GLibRootJob::GLibRootJob() {
  m_drawList.reserve(kDrawListReserve);
  m_inputList.reserve(kInputListReserve);
  m_layers.reserve(kLayerReserve);
  m_prevLayers.reserve(kLayerReserve);
  m_freeLayers.reserve(kLayerReserve);
  m_changedArea = NewArea(nullptr);
  m_frameArea = NewArea(nullptr);
  m_prevFrameArea = NewArea(nullptr);
  m_visit = GLibMakeCallback(&GLibRootJob::VisitJob, this);
  GLibJob::SetRoot(this);
}

GLibRootJob::~GLibRootJob() {
  // The frames below hand references of this root around; it must not reach
  // zero a second time.
  m_refCount.Increment();
  RemoveAllJobs();
  m_focus = m_focusScope = m_focusLock = nullptr;
  m_keyboard.Reset();
  m_mouse.Reset();
  m_drawTarget.Reset();
  m_changedArea.Reset();
  m_frameArea.Reset();
  m_prevFrameArea.Reset();
  m_layers.clear();
  m_prevLayers.clear();
  m_freeLayers.clear();
  m_drawList.clear();
  m_inputList.clear();
}

HRESULT GLibRootJob::SetParent(GLibJob*, int32_t) { return E_FAIL; }

HRESULT GLibRootJob::SetDrawEnable(uint8_t enable) {
  m_drawEnable = enable;
  return S_OK;
}

HRESULT GLibRootJob::CreateDrawTarget(const SIZE* size) {
  if (size == nullptr) return E_FAIL;
  ref_ptr<IGDrawTarget> target;
  if (IGInterfaceMng* mng = GLibGetInterfaceMng()) {
    IUnknown* made = nullptr;
    if (SUCCEEDED(mng->CreateInstance(CLSID_GLibDrawTarget2D, &made)) && made != nullptr) {
      target = ref_ptr<IGDrawTarget>(GLibCastInterface<IGDrawTarget>(made));
      made->Release();
    }
  }
  if (!target) target = ref_ptr<IGDrawTarget>(new GLibDrawTarget2D());
  target->Create(size);
  target->GetDirtyRects()->AddRect(nullptr);
  m_drawTarget = target;
  IGBg* bg = target->GetBg();
  m_changedArea = NewArea(bg);
  m_prevFrameArea = NewArea(bg);
  m_frameArea = NewArea(bg);
  return S_OK;
}

const SIZE* GLibRootJob::GetDrawTargetSize() { return m_drawTarget ? m_drawTarget->GetSize() : nullptr; }

HRESULT GLibRootJob::SetDrawTarget(IGDrawTarget* target, uint8_t clear) {
  m_clearBeforeDrawing = clear;
  if (target != nullptr && target != m_drawTarget.Get()) target->GetDirtyRects()->AddRect(nullptr);
  m_drawTarget = ref_ptr<IGDrawTarget>(target);
  return S_OK;
}

HRESULT GLibRootJob::SetInputDevices(IGMouse* mouse, IGInput* keyboard) {
  m_mouse = ref_ptr<IGMouse>(mouse);
  m_keyboard = ref_ptr<IGInput>(keyboard);
  return S_OK;
}

HRESULT GLibRootJob::GetInputDevices(IGMouse** mouse, IGInput** keyboard) {
  if (mouse != nullptr && m_mouse) m_mouse.CopyTo(mouse);
  if (keyboard != nullptr && m_keyboard) m_keyboard.CopyTo(keyboard);
  return S_OK;
}

HRESULT GLibRootJob::SetScreenMapping(const RECT* client, const RECT* logical) {
  if (client != nullptr) m_clientRect = *client;
  if (logical != nullptr) m_logicalRect = *logical;
  if (m_mouse) m_mouse->SetScreenMapping(client, logical);
  return S_OK;
}

HRESULT GLibRootJob::GetScreenMapping(RECT* client, RECT* logical) {
  if (client != nullptr) *client = m_clientRect;
  if (logical != nullptr) *logical = m_logicalRect;
  return S_OK;
}

IGDrawTarget* GLibRootJob::GetCurrentDrawTarget() {
  // A job's update (a screen capture) asks in the middle of the walk.
  const std::vector<Layer>& layers = m_walking != 0 ? m_prevLayers : m_layers;
  if (!layers.empty()) return layers.back().target.Get();
  return m_drawTarget.Get();
}

HRESULT GLibRootJob::RemoveAllJobs() {
  const uint8_t saved = m_drawEnable;
  m_drawEnable = 0;
  RunFrame();
  std::vector<GLibJob*> children;
  GLibJobEnumHandle* h = EnumChildrenBegin();
  while (GLibJob* child = EnumChildrenNext(h)) {
    child->AddRef();
    children.push_back(child);
  }
  EnumChildrenEnd(h);
  for (GLibJob* child : children) {
    child->Detach();
    child->Release();
  }
  RunFrame();
  m_drawEnable = saved;
  return S_OK;
}

// ---- the frame ----

HRESULT GLibRootJob::RunFrame() {
  m_drawList.clear();
  m_inputList.clear();
  // Layers of the frame before last go at the end of this run; a layer's
  // target thus outlives the frame after the one that used it.
  m_freeLayers.swap(m_prevLayers);
  m_prevLayers.swap(m_layers);
  m_layers.clear();

  const uint8_t walking = m_walking;
  m_walking = 1;
  WalkPreOrder(this, m_visit.Get());
  m_walking = walking;

  if (m_drawEnable && m_drawTarget) {
    const int32_t type = m_drawTarget->GetType();
    if (type == 1 || type == 2) CollectDirtyRects();
    DispatchInput();
    if (type == 1) DrawJobs();
  }
  m_freeLayers.clear();
  return S_OK;
}

void GLibRootJob::VisitJob(GLibJob* job) {
  const uint32_t flags = job->GetFlags();
  if (flags & GLIB_JOB_DRAWN) {
    GLibSprite* sprite = job->AsSprite();
    if (sprite != nullptr) {
      const auto pos = static_cast<int32_t>(m_drawList.size());
      m_drawList.push_back(JobEntry{job, sprite, flags});
      bool openedRoot = false;
      if (m_layers.empty()) {
        Layer root;
        root.first = root.last = pos;
        root.target = m_drawTarget;
        m_layers.push_back(std::move(root));
        openedRoot = true;
      }
      GLibSpriteEffector* effector = nullptr;
      if ((flags & (GLIB_JOB_LAYER | GLIB_JOB_EFFECTOR)) == (GLIB_JOB_LAYER | GLIB_JOB_EFFECTOR) &&
          (effector = job->AsSpriteEffector()) != nullptr) {
        if (openedRoot) m_layers.front().first = m_layers.front().last = -1;
        effector->SetParentTarget(m_layers.back().target.Get());
        if (flags & GLIB_JOB_FROZEN) {
          for (Layer& l : m_layers) l.frozen = 1;
        }
        Layer layer;
        layer.source = job;
        layer.first = pos;
        layer.target = ref_ptr<IGDrawTarget>(effector->GetDrawTarget());
        m_layers.push_back(std::move(layer));
      }
      m_layers.back().last = pos;
    }
  }
  if ((flags & GLIB_JOB_INPUT) && job->AsUISprite() != nullptr) {
    m_inputList.push_back(JobEntry{job, job->AsSprite(), flags});
  }
  job->Commit();
}

bool GLibRootJob::IsKnownTarget(IGDrawTarget* target) const {
  if (target == m_drawTarget.Get()) return true;
  for (const Layer& l : m_layers) {
    if (l.target.Get() == target) return true;
  }
  for (const Layer& l : m_prevLayers) {
    if (l.target.Get() == target) return true;
  }
  for (const Layer& l : m_freeLayers) {
    if (l.target.Get() == target) return true;
  }
  return false;
}

void GLibRootJob::CollectDirtyRects() {
  std::swap(m_frameArea, m_prevFrameArea);
  m_frameArea->Clear();
  for (size_t i = 0; i < m_layers.size(); ++i) {
    Layer& layer = m_layers[i];
    if (layer.frozen) continue;
    if (i > 0 && layer.source != nullptr) {
      const Layer& below = m_layers[i - 1];
      IGMultiRects* belowRects = (!below.frozen && below.target) ? below.target->GetDirtyRects() : nullptr;
      if (GLibSpriteEffector* effector = layer.source->AsSpriteEffector()) effector->GetRedrawPolicy(belowRects);
    }
    layer.spritePixels = 0;
    layer.sprites = 0;
    layer.paintsAnywhere = 0;
    if (layer.first < 0) continue;
    for (int32_t e = layer.first; e <= layer.last; ++e) {
      JobEntry& entry = m_drawList[size_t(e)];
      if (e + kPrefetchAhead <= layer.last) m_drawList[size_t(e + kPrefetchAhead)].sprite->PrefetchFrameState();
      const GLibSprite::DrawState* parentState = nullptr;
      if (GLibJob* parent = entry.job->GetParent()) {
        GLibSprite* ps = parent->AsSprite();
        if (ps != nullptr && (parent->GetFlags() & GLIB_JOB_DRAWN)) parentState = ps->GetDrawState();
      }
      const bool changed = entry.sprite->UpdateDrawState(parentState, layer.target.Get());
      if (!(entry.flags & GLIB_JOB_DRAWS)) continue;
      const GLibSprite::DrawState* current = entry.sprite->GetDrawState();
      NoteReach(&entry, current);
      if (entry.reach == 1) {
        ++layer.sprites;
        layer.spritePixels += (int64_t(entry.area.right) - entry.area.left) * (int64_t(entry.area.bottom) - entry.area.top);
      } else if (entry.reach == 0) {
        layer.paintsAnywhere = 1;
      }
      if (!changed) continue;
      if (current->target != nullptr && IsKnownTarget(current->target)) {
        current->target->GetDirtyRects()->AddSprite(current);
      }
      // A previous state may name a target that is gone by now: skip it.
      const GLibSprite::DrawState* previous = entry.sprite->GetPrevDrawState();
      if (previous->target != nullptr && IsKnownTarget(previous->target)) {
        previous->target->GetDirtyRects()->AddSprite(previous);
      }
    }
  }
}

void GLibRootJob::DrawJobs() {
  m_fusedPixels = 0;
  if (m_layers.empty()) {
    IGMultiRects* rects = m_drawTarget->GetDirtyRects();
    const int32_t n = rects->GetCount();
    if (n > 0) {
      if (m_clearBeforeDrawing) {
        m_rectScratch.assign(rects->GetRects(), rects->GetRects() + n);
        for (const RECT& r : m_rectScratch) m_drawTarget->Clear(&r);
      }
      m_frameArea->AddRects(rects);
    }
  }
  const size_t count = m_layers.size();
  for (size_t i = 0; i < count; ++i) {
    Layer& layer = m_layers[i];
    IGDrawTarget* target = layer.target.Get();
    IGMultiRects* dirty = target != nullptr ? target->GetDirtyRects() : nullptr;
    const int32_t n = dirty != nullptr ? dirty->GetCount() : 0;
    if (n == 0 || layer.frozen) {
      if (layer.first >= 0) {
        for (int32_t e = layer.first; e <= layer.last; ++e) {
          const JobEntry& entry = m_drawList[size_t(e)];
          if (!(entry.flags & GLIB_JOB_DRAWS)) continue;
          entry.sprite->BeginDraw();
          entry.sprite->EndDraw();
        }
      }
      continue;
    }
    // A copy: draw hooks may read or change the set while we go through it.
    m_rectScratch.assign(dirty->GetRects(), dirty->GetRects() + n);
    IGBg* surface = target->GetBg();
    auto* grid = layer.first >= 0 ? dynamic_cast<GLibMultiRects*>(dirty) : nullptr;
    if (grid == nullptr || m_rectScratch.size() < 8 || !m_index.Build(m_rectScratch, *grid)) m_index.rowHeight = 0;
    if (i == 0 && m_clearBeforeDrawing) {
      FindFirstPainters(layer);
      for (size_t k = 0; k < m_rectScratch.size(); ++k) {
        const int32_t e = m_firstPainter[k];
        ClearUncovered(target, m_rectScratch[k], e >= 0 ? &m_drawList[size_t(e)] : nullptr);
      }
    }
    if (layer.first >= 0) {
      if (grid != nullptr && LargeSprites(layer) && CutIntoBands(*grid)) {
        DrawLayerByBands(layer, surface);
      } else {
        const bool plainSurface = PlainSurface(surface);
        for (int32_t e = layer.first; e <= layer.last; ++e) {
          const JobEntry& entry = m_drawList[size_t(e)];
          if (e + kPrefetchAhead <= layer.last) __builtin_prefetch(m_drawList[size_t(e + kPrefetchAhead)].sprite);
          if (!(entry.flags & GLIB_JOB_DRAWS)) continue;
          // Only a large picture is asked whether it is a plain copy: a small
          // one saves too little to pay for the asking.
          if (plainSurface && entry.reach == 1 && PixelsOf(entry.area) >= kPairMinPixels) {
            const int32_t upper = DrawPairFrom(e, layer.last, surface);
            if (upper > e) {
              e = upper;
              continue;
            }
          }
          DrawSprite(entry, surface);
        }
      }
    }
    if (i + 1 == count) m_frameArea->AddRects(dirty);
    if (i == 0) {
      dirty->Clear();
    } else if (GLibSpriteEffector* effector = layer.source != nullptr ? layer.source->AsSpriteEffector() : nullptr) {
      effector->GetLayerRects();
    }
  }
  m_changedArea->Clear();
  m_changedArea->AddRects(m_frameArea.Get());
  m_changedArea->AddRects(m_prevFrameArea.Get());
}

namespace {

// The cell a coordinate falls in, clamped to [0, count - 1]; `shift` is
// log2 of the size when that is a power of two, else -1.
inline int32_t CellOf(int32_t v, int32_t origin, int32_t size, int32_t shift, int32_t count) {
  const int64_t d = int64_t(v) - origin;
  const int64_t cell = shift >= 0 ? d >> shift : (d < 0 ? -1 : d / size);
  return static_cast<int32_t>(std::clamp<int64_t>(cell, 0, count - 1));
}

int32_t Log2IfPowerOfTwo(int32_t v) {
  if (v <= 0 || (v & (v - 1)) != 0) return -1;
  int32_t n = 0;
  while ((1 << n) != v) ++n;
  return n;
}

}  // namespace

bool GLibRootJob::RectIndex::Build(const std::vector<RECT>& rects, const GLibMultiRects& grid, int32_t rowsPerBand) {
  rowStart.clear();
  colStart.clear();
  rowHeight = 0;
  const RECT bounds = grid.GetBounds();
  const SIZE cell{grid.GetCellSize().cx, grid.GetCellSize().cy * rowsPerBand};
  if (cell.cx <= 0 || cell.cy <= 0 || bounds.right <= bounds.left || bounds.bottom <= bounds.top) return false;
  const int64_t rows = (int64_t(bounds.bottom) - bounds.top + cell.cy - 1) / cell.cy;
  const int64_t cols = (int64_t(bounds.right) - bounds.left + cell.cx - 1) / cell.cx;
  if (rows * cols > (int64_t(1) << 22)) return false;  // no grid worth indexing
  rowStart.assign(size_t(rows) + 1, -1);
  int32_t lastRow = -1;
  for (size_t k = 0; k < rects.size(); ++k) {
    const RECT& r = rects[k];
    const int32_t row = static_cast<int32_t>((int64_t(r.top) - bounds.top) / cell.cy);
    // Merged rectangles lie inside the bounds, never span rows, and come row
    // by row and left to right; anything else is drawn without the index.
    if (r.left < bounds.left || r.right > bounds.right || r.left >= r.right || r.top < bounds.top ||
        r.top >= r.bottom || row < lastRow || row >= rows ||
        (int64_t(r.bottom) - 1 - bounds.top) / cell.cy != row ||
        (row == lastRow && rects[k - 1].left > r.left)) {
      rowStart.clear();
      return false;
    }
    for (int32_t j = lastRow + 1; j <= row; ++j) rowStart[size_t(j)] = int32_t(k);
    lastRow = row;
  }
  for (int64_t j = lastRow + 1; j <= rows; ++j) rowStart[size_t(j)] = int32_t(rects.size());
  // Per row and cell column: the first rectangle of the row that reaches
  // past the column's left edge. Those before it end left of the column;
  // those after it start no further left, so a walk from it may stop at the
  // first that starts right of what it looks for.
  colStart.resize(size_t(rows * cols));
  for (int64_t row = 0; row < rows; ++row) {
    int32_t k = rowStart[size_t(row)];
    const int32_t rowEnd = rowStart[size_t(row) + 1];
    int32_t* out = &colStart[size_t(row * cols)];
    for (int64_t c = 0; c < cols; ++c) {
      const int64_t left = bounds.left + c * cell.cx;
      while (k < rowEnd && rects[size_t(k)].right <= left) ++k;
      out[c] = k;
    }
  }
  rowTop = bounds.top;
  rowHeight = cell.cy;
  colLeft = bounds.left;
  colWidth = cell.cx;
  columns = static_cast<int32_t>(cols);
  rowShift = Log2IfPowerOfTwo(cell.cy);
  colShift = Log2IfPowerOfTwo(cell.cx);
  return true;
}

void GLibRootJob::NoteReach(JobEntry* entry, const GLibSprite::DrawState* state) {
  RECT area{0, 0, 0, 0};
  if (!state->visible) {
    entry->reach = 2;
    return;
  }
  if (!GLibSpriteStateArea(state, &area) || area.left >= area.right || area.top >= area.bottom) {
    entry->reach = 0;  // a sprite without a size gets every rectangle
    return;
  }
  if (state->clipEnabled) {
    area = RECT{std::max(area.left, state->clip.left), std::max(area.top, state->clip.top),
                std::min(area.right, state->clip.right), std::min(area.bottom, state->clip.bottom)};
    if (area.left >= area.right || area.top >= area.bottom) {
      entry->reach = 2;
      return;
    }
  }
  entry->reach = 1;
  entry->area = area;
}

namespace {

// Draws one rectangle of a sprite, fetching its state on the first; false
// once the sprite turns out to be hidden.
bool DrawRect(GLibSprite* sprite, IGBg* surface, const GLibSprite::DrawState** state, const RECT& r) {
  if (*state == nullptr) {
    *state = sprite->GetDrawState();
    if (!(*state)->visible) return false;
  }
  sprite->Draw(surface, *state, &r);
  return true;
}

bool Overlaps(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Opaque parts kept per band, and pieces a rectangle may break into before
// it is drawn whole instead: a few blits more per sprite at most.
constexpr size_t kMaxCover = 8;
constexpr int kMaxPieces = 32;

// Appends to out the parts of r outside every one of the n rectangles of
// holes; false, out as it was, when they would be more than kMaxPieces.
bool Subtract(const RECT& r, const RECT* holes, size_t count, std::vector<RECT>* out) {
  RECT a[kMaxPieces], b[kMaxPieces];
  int n = 1;
  a[0] = r;
  for (const RECT* c = holes; c != holes + count; ++c) {
    int m = 0;
    const auto keep = [&](const RECT& p) {
      if (p.left >= p.right || p.top >= p.bottom) return true;
      if (m == kMaxPieces) return false;
      b[m++] = p;
      return true;
    };
    for (int i = 0; i < n; ++i) {
      const RECT& q = a[i];
      bool fits = true;
      if (!Overlaps(q, *c)) {
        fits = keep(q);
      } else {
        const int32_t top = std::max(q.top, c->top), bottom = std::min(q.bottom, c->bottom);
        fits = keep(RECT{q.left, q.top, q.right, c->top}) && keep(RECT{q.left, c->bottom, q.right, q.bottom}) &&
               keep(RECT{q.left, top, c->left, bottom}) && keep(RECT{c->right, top, q.right, bottom});
      }
      if (!fits) return false;
    }
    std::copy(b, b + m, a);
    n = m;
    if (n == 0) return true;
  }
  out->insert(out->end(), a, a + n);
  return true;
}

// Appends the parts of r outside every rectangle of cover (r whole when they
// would be more than kMaxPieces).
void ShownPart(const RECT& r, const std::vector<RECT>& cover, std::vector<RECT>* out) {
  if (!Subtract(r, cover.data(), cover.size(), out)) out->push_back(r);
}

RECT Intersection(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

bool IsEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// Adds c to the opaque parts, joined to one it continues along a side.
void AddCover(const RECT& c, std::vector<RECT>* cover) {
  for (RECT& k : *cover) {
    if (c.left >= k.left && c.right <= k.right && c.top >= k.top && c.bottom <= k.bottom) return;
    if ((k.top == c.top && k.bottom == c.bottom && c.left <= k.right && k.left <= c.right) ||
        (k.left == c.left && k.right == c.right && c.top <= k.bottom && k.top <= c.bottom) ||
        (k.left >= c.left && k.right <= c.right && k.top >= c.top && k.bottom <= c.bottom)) {
      k = RECT{std::min(k.left, c.left), std::min(k.top, c.top), std::max(k.right, c.right),
               std::max(k.bottom, c.bottom)};
      return;
    }
  }
  cover->push_back(c);
}

}  // namespace

void GLibRootJob::FindFirstPainters(const Layer& layer) {
  // One walk down the layer, each sprite taking the rectangles it meets that
  // no sprite before it took, until none is left: a scan of the draw list
  // for every rectangle grew with both (a large tree's frame spent a fifth
  // of its time there). While many are open a sprite finds its own through
  // the index; the last few, often ones no sprite meets at all, are looked
  // at directly behind a test against their bounds.
  const size_t n = m_rectScratch.size();
  m_firstPainter.assign(n, -1);
  if (layer.first < 0 || n == 0) return;
  constexpr size_t kFewOpen = 8;
  const RECT* rects = m_rectScratch.data();
  const RectIndex& ix = m_index;
  size_t left = n;
  m_openRects.clear();
  RECT bounds{0, 0, 0, 0};
  const auto gather = [&] {
    m_openRects.clear();
    for (size_t k = 0; k < n; ++k) {
      if (m_firstPainter[k] < 0) m_openRects.push_back(int32_t(k));
    }
  };
  const auto bound = [&] {
    bounds = RECT{0, 0, 0, 0};
    for (size_t j = 0; j < m_openRects.size(); ++j) {
      const RECT& r = rects[m_openRects[j]];
      bounds = j == 0 ? r
                      : RECT{std::min(bounds.left, r.left), std::min(bounds.top, r.top), std::max(bounds.right, r.right),
                             std::max(bounds.bottom, r.bottom)};
    }
  };
  bool direct = ix.rowHeight <= 0 || n <= kFewOpen;
  if (direct) {
    gather();
    bound();
  }
  for (int32_t e = layer.first; e <= layer.last; ++e) {
    const JobEntry& entry = m_drawList[size_t(e)];
    if (!(entry.flags & GLIB_JOB_DRAWS) || entry.reach == 2) continue;
    if (entry.reach == 0) {
      for (int32_t& first : m_firstPainter) {
        if (first < 0) first = e;
      }
      return;
    }
    const RECT& area = entry.area;
    if (direct) {
      if (!Overlaps(area, bounds)) continue;
      bool taken = false;
      for (size_t j = 0; j < m_openRects.size();) {
        const int32_t k = m_openRects[j];
        if (Overlaps(rects[k], area)) {
          m_firstPainter[size_t(k)] = e;
          m_openRects[j] = m_openRects.back();
          m_openRects.pop_back();
          taken = true;
        } else {
          ++j;
        }
      }
      if (m_openRects.empty()) return;
      if (taken) bound();
      continue;
    }
    const int32_t rows = ix.Rows();
    const int32_t r0 = CellOf(area.top, ix.rowTop, ix.rowHeight, ix.rowShift, rows);
    const int32_t r1 = CellOf(area.bottom - 1, ix.rowTop, ix.rowHeight, ix.rowShift, rows);
    const int32_t c0 = CellOf(area.left, ix.colLeft, ix.colWidth, ix.colShift, ix.columns);
    for (int32_t row = r0; row <= r1; ++row) {
      const RECT* end = rects + ix.rowStart[size_t(row) + 1];
      for (const RECT* r = rects + ix.colStart[size_t(row) * size_t(ix.columns) + size_t(c0)];
           r != end && r->left < area.right; ++r) {
        int32_t& first = m_firstPainter[size_t(r - rects)];
        if (first < 0 && Overlaps(*r, area)) {
          first = e;
          --left;
        }
      }
    }
    if (left <= kFewOpen) {
      if (left == 0) return;
      direct = true;
      gather();
      bound();
    }
  }
}

void GLibRootJob::ClearUncovered(IGDrawTarget* target, const RECT& r, const JobEntry* first) {
  RECT cover{0, 0, 0, 0};
  if (first != nullptr) {
    // Nothing draws into r before the first painter, so where it paints
    // over, whatever the clear left would not show.
    RECT part = r;
    if (first->reach == 1) {
      part = RECT{std::max(r.left, first->area.left), std::max(r.top, first->area.top),
                  std::min(r.right, first->area.right), std::min(r.bottom, first->area.bottom)};
    }
    if (part.left < part.right && part.top < part.bottom &&
        first->sprite->PaintsOver(first->sprite->GetDrawState(), part)) {
      cover = part;
    }
  }
  if (cover.left >= cover.right) {
    target->Clear(&r);
    return;
  }
  // What is left of r: the rows above and below the cover, and beside it.
  const RECT pieces[4] = {{r.left, r.top, r.right, cover.top},
                          {r.left, cover.bottom, r.right, r.bottom},
                          {r.left, cover.top, cover.left, cover.bottom},
                          {cover.right, cover.top, r.right, cover.bottom}};
  for (const RECT& p : pieces) {
    if (p.left < p.right && p.top < p.bottom) target->Clear(&p);
  }
}

void GLibRootJob::DrawSprite(const JobEntry& entry, IGBg* surface) {
  // A sprite paints only inside its area (and clip), so rectangles that miss
  // it are skipped.
  GLibSprite* sprite = entry.sprite;
  sprite->BeginDraw();
  const GLibSprite::DrawState* state = nullptr;
  const RECT& area = entry.area;
  const RectIndex& ix = m_index;
  if (entry.reach == 1 && ix.rowHeight > 0) {
    // Only the rows the area spans, and in each row only the rectangles from
    // the first that reaches into the area's first column.
    const int32_t rows = ix.Rows();
    const int32_t r0 = CellOf(area.top, ix.rowTop, ix.rowHeight, ix.rowShift, rows);
    const int32_t r1 = CellOf(area.bottom - 1, ix.rowTop, ix.rowHeight, ix.rowShift, rows);
    const int32_t c0 = CellOf(area.left, ix.colLeft, ix.colWidth, ix.colShift, ix.columns);
    const RECT* rects = m_rectScratch.data();
    for (int32_t row = r0; row <= r1; ++row) {
      const RECT* end = rects + ix.rowStart[size_t(row) + 1];
      for (const RECT* r = rects + ix.colStart[size_t(row) * size_t(ix.columns) + size_t(c0)];
           r != end && r->left < area.right; ++r) {
        if (Overlaps(*r, area) && !DrawRect(sprite, surface, &state, *r)) {
          sprite->EndDraw();
          return;
        }
      }
    }
  } else if (entry.reach != 2) {
    for (const RECT& r : m_rectScratch) {
      if (entry.reach == 1 && !Overlaps(r, area)) continue;
      if (!DrawRect(sprite, surface, &state, r)) break;
    }
  }
  sprite->EndDraw();
}

bool GLibRootJob::LargeSprites(const Layer& layer) const {
  if (layer.paintsAnywhere) return true;  // may paint anywhere: counts as large
  return layer.sprites > 0 && layer.spritePixels >= kBandMinSpritePixels * layer.sprites;
}

bool GLibRootJob::CutIntoBands(const GLibMultiRects& grid) {
  int64_t pixels = 0;
  for (const RECT& r : m_rectScratch) pixels += (int64_t(r.right) - r.left) * (int64_t(r.bottom) - r.top);
  if (pixels < kBandMinPixels) return false;
  const RECT bounds = grid.GetBounds();
  // Whole cell rows, as many as keep a band of the surface's full width
  // within kBandBytes.
  const int32_t cellHeight = grid.GetCellSize().cy;
  if (cellHeight <= 0) return false;
  const int64_t rowBytes = (int64_t(bounds.right) - bounds.left) * 4 * cellHeight;
  const int32_t rowsPerBand = static_cast<int32_t>(std::clamp<int64_t>(kBandBytes / std::max<int64_t>(rowBytes, 1), 1, 64));
  const int32_t h = cellHeight * rowsPerBand;
  if (h <= 0) return false;
  m_bandRects.clear();
  for (const RECT& r : m_rectScratch) {
    if (r.top < bounds.top || r.bottom > bounds.bottom || r.top >= r.bottom) return false;
    for (int64_t top = r.top; top < r.bottom;) {
      const int64_t rowEnd = bounds.top + ((top - bounds.top) / h + 1) * h;
      const int64_t bottom = std::min<int64_t>(rowEnd, r.bottom);
      m_bandRects.push_back(RECT{r.left, int32_t(top), r.right, int32_t(bottom)});
      top = bottom;
    }
  }
  // The index wants them band by band and left to right: a band of several
  // cell rows gets the rows' rectangles one row after another.
  const auto before = [&](const RECT& a, const RECT& b) {
    const int64_t ba = (int64_t(a.top) - bounds.top) / h, bb = (int64_t(b.top) - bounds.top) / h;
    return ba != bb ? ba < bb : a.left < b.left;
  };
  if (!std::is_sorted(m_bandRects.begin(), m_bandRects.end(), before)) {
    std::sort(m_bandRects.begin(), m_bandRects.end(), before);
  }
  return m_bandIndex.Build(m_bandRects, grid, rowsPerBand);
}

void GLibRootJob::DrawLayerByBands(const Layer& layer, IGBg* surface) {
  // Sprites that draw only inside the rectangle they are given, and alike
  // whichever rectangle that is, go in runs a band at a time; every other
  // sprite ends the run before it and is drawn whole, so each pixel still
  // gets the sprites in the order of the draw list.
  m_run.clear();
  const bool plainSurface = PlainSurface(surface);
  for (int32_t e = layer.first; e <= layer.last; ++e) {
    const JobEntry& entry = m_drawList[size_t(e)];
    if (e + kPrefetchAhead <= layer.last) __builtin_prefetch(m_drawList[size_t(e + kPrefetchAhead)].sprite);
    if (!(entry.flags & GLIB_JOB_DRAWS)) continue;
    const GLibSprite::DrawState* state = entry.sprite->GetDrawState();
    if (entry.sprite->DrawsLocally(state, surface)) {
      if (entry.reach != 2 && state->visible) {
        m_run.push_back(RunItem{entry.sprite, state, entry.area, entry.reach, 0, 0, 0, kNotPlain, {}});
        RunItem& item = m_run.back();
        if (plainSurface && entry.sprite->GetPlainPicture(state, surface, &item.plain)) {
          item.plainKind = item.plain.blend ? kBlend : kCopy;
        }
      }
      continue;
    }
    DrawRun(surface);
    DrawSprite(entry, surface);
  }
  DrawRun(surface);
}

template <class F>
void GLibRootJob::ForEachRectInBand(const RunItem& item, int32_t band, const RECT* begin, const RECT* end,
                                    F&& f) const {
  if (item.reach != 1) {
    for (const RECT* r = begin; r != end; ++r) f(*r);
    return;
  }
  const RectIndex& ix = m_bandIndex;
  const RECT& area = item.area;
  for (const RECT* r = m_bandRects.data() + ix.colStart[size_t(band) * size_t(ix.columns) + size_t(item.col0)];
       r != end && r->left < area.right; ++r) {
    if (Overlaps(*r, area)) {
      f(RECT{std::max(r->left, area.left), std::max(r->top, area.top), std::min(r->right, area.right),
             std::min(r->bottom, area.bottom)});
    }
  }
}

void GLibRootJob::DrawRun(IGBg* surface) {
  if (m_run.empty()) return;
  const RectIndex& ix = m_bandIndex;
  const int32_t bands = ix.Rows();
  // Per band, the run's sprites that meet it, in draw-list order.
  m_bandStart.assign(size_t(bands) + 1, 0);
  for (RunItem& item : m_run) {
    const RECT& a = item.area;
    if (item.reach == 1) {
      item.band0 = CellOf(a.top, ix.rowTop, ix.rowHeight, ix.rowShift, bands);
      item.band1 = CellOf(a.bottom - 1, ix.rowTop, ix.rowHeight, ix.rowShift, bands);
      item.col0 = CellOf(a.left, ix.colLeft, ix.colWidth, ix.colShift, ix.columns);
    } else {
      item.band0 = 0;
      item.band1 = bands - 1;
      item.col0 = 0;
    }
    for (int32_t band = item.band0; band <= item.band1; ++band) ++m_bandStart[size_t(band) + 1];
  }
  for (int32_t band = 0; band < bands; ++band) m_bandStart[size_t(band) + 1] += m_bandStart[size_t(band)];
  m_bandItems.resize(size_t(m_bandStart[size_t(bands)]));
  m_bandFill.assign(m_bandStart.begin(), m_bandStart.end() - 1);
  for (size_t k = 0; k < m_run.size(); ++k) {
    for (int32_t band = m_run[k].band0; band <= m_run[k].band1; ++band) {
      m_bandItems[size_t(m_bandFill[size_t(band)]++)] = int32_t(k);
    }
  }
  const RECT* rects = m_bandRects.data();
  for (int32_t band = 0; band < bands; ++band) {
    const RECT* begin = rects + ix.rowStart[size_t(band)];
    const RECT* end = rects + ix.rowStart[size_t(band) + 1];
    if (begin == end) continue;
    const int32_t first = m_bandStart[size_t(band)], last = m_bandStart[size_t(band) + 1];
    if (last - first < 2) {
      if (first < last) {
        const RunItem& item = m_run[size_t(m_bandItems[size_t(first)])];
        ForEachRectInBand(item, band, begin, end, [&](const RECT& r) { item.sprite->Draw(surface, item.state, &r); });
      }
      continue;
    }
    // From the top sprite down: what each one shows once the opaque parts of
    // those above it are left out; then drawn from the bottom up.
    RECT bounds{begin->left, begin->top, begin->right, begin->bottom};
    for (const RECT* r = begin + 1; r != end; ++r) {
      bounds = RECT{std::min(bounds.left, r->left), std::min(bounds.top, r->top), std::max(bounds.right, r->right),
                    std::max(bounds.bottom, r->bottom)};
    }
    m_cover.clear();
    m_pieces.clear();
    m_pieceStart.resize(size_t(last - first) * 2);
    for (int32_t at = last - 1; at >= first; --at) {
      const RunItem& item = m_run[size_t(m_bandItems[size_t(at)])];
      m_pieceStart[size_t(at - first) * 2] = int32_t(m_pieces.size());
      ForEachRectInBand(item, band, begin, end, [&](const RECT& r) { ShownPart(r, m_cover, &m_pieces); });
      m_pieceStart[size_t(at - first) * 2 + 1] = int32_t(m_pieces.size());
      RECT core;
      if (at > first && m_cover.size() < kMaxCover && item.sprite->OpaqueWithin(item.state, bounds, &core)) {
        AddCover(core, &m_cover);
      }
    }
    for (int32_t at = first; at < last; ++at) {
      const RunItem& item = m_run[size_t(m_bandItems[size_t(at)])];
      const size_t from = size_t(m_pieceStart[size_t(at - first) * 2]);
      const size_t to = size_t(m_pieceStart[size_t(at - first) * 2 + 1]);
      if (item.plainKind == kCopy && at + 1 < last) {
        const RunItem& next = m_run[size_t(m_bandItems[size_t(at + 1)])];
        const size_t nextFrom = size_t(m_pieceStart[size_t(at + 1 - first) * 2]);
        const size_t nextTo = size_t(m_pieceStart[size_t(at + 1 - first) * 2 + 1]);
        if (next.plainKind == kBlend && DrawPair(surface, item, m_pieces.data() + from, to - from, next,
                                                 m_pieces.data() + nextFrom, nextTo - nextFrom)) {
          ++at;
          continue;
        }
      }
      for (size_t k = from; k < to; ++k) item.sprite->Draw(surface, item.state, &m_pieces[k]);
    }
  }
  m_run.clear();
}

bool GLibRootJob::DrawPair(IGBg* surface, const RunItem& lower, const RECT* lowerPieces, size_t lowerCount,
                           const RunItem& upper, const RECT* upperPieces, size_t upperCount) {
  // Each sprite paints only inside its picture's place on the surface: the
  // lower one everywhere there, the upper one where its alpha is not 0.
  const SIZE* size = surface->GetSizeV();
  const RECT bounds{0, 0, size->cx, size->cy};
  const RECT lowerArea = Intersection(lower.plain.dest, bounds);
  const RECT upperArea = Intersection(upper.plain.dest, bounds);
  if (IsEmpty(lowerArea) || IsEmpty(upperArea) || !Overlaps(lowerArea, upperArea)) return false;
  m_fused.clear();
  m_lowerRest.clear();
  m_upperRest.clear();
  for (size_t i = 0; i < lowerCount; ++i) {
    const RECT a = Intersection(lowerPieces[i], lowerArea);
    if (IsEmpty(a)) continue;
    const size_t holes = m_fused.size();
    for (size_t j = 0; j < upperCount; ++j) {
      const RECT o = Intersection(Intersection(a, upperPieces[j]), upperArea);
      if (!IsEmpty(o)) m_fused.push_back(o);
    }
    if (!Subtract(a, m_fused.data() + holes, m_fused.size() - holes, &m_lowerRest)) return false;
  }
  if (m_fused.empty()) return false;
  for (size_t j = 0; j < upperCount; ++j) {
    const RECT q = Intersection(upperPieces[j], upperArea);
    if (!IsEmpty(q) && !Subtract(q, m_fused.data(), m_fused.size(), &m_upperRest)) return false;
  }
  // The parts are apart from one another: their order does not matter.
  for (const RECT& r : m_lowerRest) lower.sprite->Draw(surface, lower.state, &r);
  uint32_t* const* out = surface->GetLines();
  const uint32_t* const* under = lower.plain.image->GetLinesConst();
  const uint32_t* const* over = upper.plain.image->GetLinesConst();
  const int32_t ux = lower.plain.src.x - lower.plain.dest.left, uy = lower.plain.src.y - lower.plain.dest.top;
  const int32_t ox = upper.plain.src.x - upper.plain.dest.left, oy = upper.plain.src.y - upper.plain.dest.top;
  for (const RECT& r : m_fused) {
    const int32_t n = r.right - r.left;
    for (int32_t y = r.top; y < r.bottom; ++y) {
      GLibAlphaBlendRowOver(out[y] + r.left, under[y + uy] + (r.left + ux), over[y + oy] + (r.left + ox), n);
    }
    m_fusedPixels += int64_t(n) * (r.bottom - r.top);
  }
  for (const RECT& r : m_upperRest) upper.sprite->Draw(surface, upper.state, &r);
  return true;
}

int32_t GLibRootJob::DrawPairFrom(int32_t e, int32_t last, IGBg* surface) {
  int32_t u = e + 1;
  while (u <= last && !(m_drawList[size_t(u)].flags & GLIB_JOB_DRAWS)) ++u;
  if (u > last) return -1;
  const JobEntry& le = m_drawList[size_t(e)];
  const JobEntry& ue = m_drawList[size_t(u)];
  if (ue.reach != 1 || !Overlaps(le.area, ue.area)) return -1;
  // Sprites that draw locally have draw hooks that do nothing.
  RunItem lower{le.sprite, le.sprite->GetDrawState(), le.area, le.reach, 0, 0, 0, kCopy, {}};
  if (!le.sprite->DrawsLocally(lower.state, surface) ||
      !le.sprite->GetPlainPicture(lower.state, surface, &lower.plain) || lower.plain.blend) {
    return -1;
  }
  RunItem upper{ue.sprite, ue.sprite->GetDrawState(), ue.area, ue.reach, 0, 0, 0, kBlend, {}};
  if (!ue.sprite->DrawsLocally(upper.state, surface) ||
      !ue.sprite->GetPlainPicture(upper.state, surface, &upper.plain) || !upper.plain.blend) {
    return -1;
  }
  m_pieces.clear();
  for (const RECT& r : m_rectScratch) {
    if (Overlaps(r, le.area)) m_pieces.push_back(Intersection(r, le.area));
  }
  const size_t lowerCount = m_pieces.size();
  for (const RECT& r : m_rectScratch) {
    if (Overlaps(r, ue.area)) m_pieces.push_back(Intersection(r, ue.area));
  }
  if (!DrawPair(surface, lower, m_pieces.data(), lowerCount, upper, m_pieces.data() + lowerCount,
                m_pieces.size() - lowerCount)) {
    return -1;
  }
  return u;
}

// ---- focus ----

void GLibRootJob::ForgetJob(GLibJob* job) {
  if (job == nullptr) return;
  if (m_focusLock == job) SetFocusLock(nullptr);
  if (m_focus == job) SetFocus(nullptr);
  if (m_focusScope == job) SetFocusScope(nullptr);
}

bool GLibRootJob::IsInScope(GLibJob* job) const {
  if (m_focusScope == nullptr) return true;
  for (GLibJob* j = job; j != nullptr; j = j->GetParent()) {
    if (j == m_focusScope) return true;
  }
  return false;
}

GLibJob* GLibRootJob::GetFocus() { return m_focus; }
GLibJob* GLibRootJob::GetFocusScope() { return m_focusScope; }
GLibJob* GLibRootJob::GetFocusLock() { return m_focusLock; }

HRESULT GLibRootJob::SetFocus(GLibJob* job) {
  if (m_focusLock != nullptr) return S_OK;
  if (job == nullptr) {
    if (m_focus != nullptr) {
      if (GLibUISprite* ui = m_focus->AsUISprite()) ui->OnKillFocus();
    }
    m_focus = nullptr;
    return S_OK;
  }
  GLibSprite* sprite = job->AsSprite();
  if (job->GetRoot() != this || sprite == nullptr) return E_FAIL;
  const GLibSprite::DrawState* state = sprite->GetDrawState();
  if (state->inputFlags != 0 || !state->visible) return E_FAIL;
  if (!IsInScope(job)) return E_FAIL;
  if (m_focus != nullptr) {
    if (GLibUISprite* ui = m_focus->AsUISprite()) ui->OnKillFocus();
  }
  m_focus = job;
  if (GLibUISprite* ui = job->AsUISprite()) ui->OnSetFocus();
  return S_OK;
}

HRESULT GLibRootJob::SetFocusScope(GLibJob* job) {
  m_focusScope = job;
  if (job != nullptr && m_focus != nullptr && !IsInScope(m_focus)) SetFocus(nullptr);
  return S_OK;
}

HRESULT GLibRootJob::SetFocusLock(GLibJob* job) {
  if (job == nullptr) {
    m_focusLock = nullptr;
    return S_OK;
  }
  if (m_focusLock == nullptr) {
    SetFocus(job);
    if (m_focus != job) return E_FAIL;
    m_focusLock = job;
    return S_OK;
  }
  return m_focusLock == job ? S_OK : E_FAIL;
}

bool GLibRootJob::IsInLogicalRect(const POINT& p) const {
  const RECT& l = m_logicalRect;
  if (l.right <= l.left || l.bottom <= l.top) return false;
  return l.left <= p.x && p.x < l.right && l.top <= p.y && p.y < l.bottom;
}

bool GLibRootJob::GetJobBox(GLibJob* job, Box* box) {
  GLibSprite* sprite = job->AsSprite();
  if (sprite == nullptr) return false;
  const GLibSprite::DrawState* s = sprite->GetDrawState();
  if (!s->matrixEnabled) {
    const int32_t* size = sprite->GetSizeV();
    *box = Box{TruncToInt(s->x), TruncToInt(s->y), size[0], size[1]};
    return true;
  }
  float minX = s->corners[0].x, minY = s->corners[0].y;
  for (int k = 1; k < 4; ++k) {
    minX = std::min(minX, s->corners[k].x);
    minY = std::min(minY, s->corners[k].y);
  }
  *box = Box{TruncToInt(minX), TruncToInt(minY), TruncToInt(s->corners[3].x - minX), TruncToInt(s->corners[3].y - minY)};
  return true;
}

int32_t GLibRootJob::KeyPressed(int32_t key) {
  return (m_keyboard && (m_keyboard->GetKeyState(key) & GLIB_KEY_TRIGGER)) ? 1 : 0;
}

bool GLibRootJob::IsListedJob(intptr_t target) const {
  for (const JobEntry& e : m_inputList) {
    if (reinterpret_cast<intptr_t>(e.job) == target) return true;
  }
  for (const JobEntry& e : m_drawList) {
    if (reinterpret_cast<intptr_t>(e.job) == target) return true;
  }
  return false;
}

GLibJob* GLibRootJob::FindFirstFocus() {
  GLibJob* best = nullptr;
  int64_t bestScore = 0;
  for (size_t i = m_inputList.size(); i-- > 0;) {
    const JobEntry& e = m_inputList[i];
    const GLibSprite::DrawState* s = e.sprite->GetDrawState();
    if (!s->visible) continue;
    if (e.flags & GLIB_JOB_INPUT_BARRIER) break;
    GLibUISprite* ui = e.job->AsUISprite();
    if (s->inputFlags != 0 || ui == nullptr || ui->GetKeyNavigation() == nullptr || !IsInScope(e.job)) continue;
    Box b{};
    GetJobBox(e.job, &b);
    const POINT topLeft{b.x, b.y};
    POINT bottomRight = topLeft;
    if (!s->matrixEnabled) {
      bottomRight = POINT{static_cast<int32_t>(std::clamp<int64_t>(int64_t(b.x) + b.w, INT32_MIN, INT32_MAX)),
                          static_cast<int32_t>(std::clamp<int64_t>(int64_t(b.y) + b.h, INT32_MIN, INT32_MAX))};
    }
    if (!IsInLogicalRect(topLeft) && !IsInLogicalRect(bottomRight)) continue;
    const int64_t score = int64_t(b.x) * b.x + 10 * int64_t(b.y) * b.y;
    if (best == nullptr || score < bestScore) {
      best = e.job;
      bestScore = score;
    }
  }
  return best;
}

GLibJob* GLibRootJob::FindFocusInDirection(int32_t direction) {
  if (m_focus == nullptr || m_inputList.empty()) return nullptr;
  if (direction != 2 && direction != 4 && direction != 6 && direction != 8) return nullptr;
  Box f{};
  if (!GetJobBox(m_focus, &f)) return nullptr;
  const int64_t R = int64_t(f.x) + f.w, B = int64_t(f.y) + f.h;
  const int64_t CX = (2 * int64_t(f.x) + f.w) / 2, CY = (2 * int64_t(f.y) + f.h) / 2;
  const float fX = float(f.x), fY = float(f.y), fR = float(R), fB = float(B);
  static const float kFactors[4] = {0.0005f, 0.5f, 1.0f, 5.0f};
  const bool vertical = direction == 2 || direction == 8;
  for (float factor : kFactors) {
    const float k = vertical ? 1.0f / factor : factor;
    GLibJob* best = nullptr;
    float bestScore = 0;
    for (size_t i = m_inputList.size(); i-- > 0;) {
      const JobEntry& e = m_inputList[i];
      const GLibSprite::DrawState* s = e.sprite->GetDrawState();
      if (!s->visible) continue;
      if (e.flags & GLIB_JOB_INPUT_BARRIER) break;
      if (e.flags & GLIB_JOB_HIT_STOP) continue;
      if (e.job == m_focus || s->inputFlags != 0) continue;
      GLibUISprite* ui = e.job->AsUISprite();
      if (ui == nullptr || ui->GetKeyNavigation() == nullptr || !IsInScope(e.job)) continue;
      Box c{};
      GetJobBox(e.job, &c);
      const int64_t cx = (2 * int64_t(c.x) + c.w) / 2, cy = (2 * int64_t(c.y) + c.h) / 2;
      const float corners[4][2] = {{float(c.x), float(c.y)},
                                   {float(int64_t(c.x) + c.w), float(c.y)},
                                   {float(c.x), float(int64_t(c.y) + c.h)},
                                   {float(int64_t(c.x) + c.w), float(int64_t(c.y) + c.h)}};
      bool beyond = false;
      switch (direction) {
        case 6: beyond = cx > CX; break;
        case 4: beyond = cx < CX; break;
        case 2: beyond = cy > CY; break;
        default: beyond = cy < CY; break;
      }
      if (!beyond) continue;
      bool inCone = false;
      for (const auto& p : corners) {
        const float px = p[0], py = p[1];
        switch (direction) {
          case 6: inCone = px >= fR && fY - k * (px - fR) < py && py < fB + k * (px - fR); break;
          case 4: inCone = px < fX && fY - k * (fX - px) < py && py < fB + k * (fX - px); break;
          case 2: inCone = py >= fB && fB - k * (px - fX) < py && fB + k * (px - fR) < py; break;
          default: inCone = py < fY && py < fY + k * (px - fX) && py < fY - k * (px - fR); break;
        }
        if (inCone) break;
      }
      if (!inCone) continue;
      int64_t dx = std::llabs(cx - CX) - f.w / 4;
      int64_t dy = std::llabs(cy - CY) - f.h / 4;
      if (dx < 0) dx = 0;
      if (dy < 0) dy = 0;
      const float score = vertical ? float(50 * dx * dx + dy * dy) : float(dx * dx + 50 * dy * dy);
      if (best == nullptr || score < bestScore) {
        best = e.job;
        bestScore = score;
      }
    }
    if (best != nullptr) return best;
  }
  return nullptr;
}

void GLibRootJob::DispatchInput() {
  GLibJob* const startFocus = m_focus;
  bool movedByMouse = false;
  bool hit = false;
  IGMouse* mouse = m_mouse.Get();
  IGInput* keyboard = m_keyboard.Get();

  if (mouse != nullptr && !m_inputList.empty()) {
    const POINT* pos = mouse->GetPos();
    const POINT p = pos != nullptr ? *pos : POINT{0, 0};
    for (size_t i = m_inputList.size(); i-- > 0;) {
      const JobEntry& e = m_inputList[i];
      const GLibSprite::DrawState* s = e.sprite->GetDrawState();
      if (!s->visible) continue;
      if (e.flags & GLIB_JOB_INPUT_BARRIER) break;
      if (!IsInScope(e.job) || s->inputFlags != 0) continue;
      if (!e.sprite->HitTest(&p)) continue;
      if (e.flags & GLIB_JOB_HIT_STOP) break;
      hit = true;
      if (mouse->HasMoved()) {
        SetFocus(e.job);
        movedByMouse = true;
      }
      break;
    }
  }

  if (keyboard != nullptr && !movedByMouse) {
    if (startFocus == nullptr) {
      if (KeyPressed(GLIB_KEY_LEFT) || KeyPressed(GLIB_KEY_RIGHT) || KeyPressed(GLIB_KEY_UP) ||
          KeyPressed(GLIB_KEY_DOWN)) {
        if (GLibJob* first = FindFirstFocus()) SetFocus(first);
      }
    } else {
      GLibUISprite* ui = startFocus->AsUISprite();
      const GLibUISprite::KeyNavigation* nav = ui != nullptr ? ui->GetKeyNavigation() : nullptr;
      if (nav == nullptr) {
        if (!hit) SetFocus(nullptr);
      } else {
        if (nav->flag != 0) (void)keyboard->GetKeyState(GLIB_KEY_CANCEL);
        intptr_t target = 0;
        int32_t direction = 0;
        if (nav->left != 0 && KeyPressed(GLIB_KEY_LEFT)) {
          target = nav->left;
          direction = 4;
        } else if (nav->right != 0 && KeyPressed(GLIB_KEY_RIGHT)) {
          target = nav->right;
          direction = 6;
        } else if (nav->up != 0 && KeyPressed(GLIB_KEY_UP)) {
          target = nav->up;
          direction = 8;
        } else if (nav->down != 0 && KeyPressed(GLIB_KEY_DOWN)) {
          target = nav->down;
          direction = 2;
        }
        if (IsSearchTarget(target)) {
          static const int32_t kSearch[4] = {4, 6, 8, 2};  // -2 .. -5
          const int32_t dir = target == GLIB_KEYNAV_ALONG_KEY ? direction : kSearch[-target - 2];
          target = reinterpret_cast<intptr_t>(FindFocusInDirection(dir));
        }
        // A target naming a job counts only while that job is in this frame.
        if (target != 0 && IsListedJob(target)) SetFocus(reinterpret_cast<GLibJob*>(target));
      }
    }
  }

  if (mouse != nullptr && m_focus != nullptr) {
    GLibUISprite* ui = m_focus->AsUISprite();
    if (ui == nullptr || ui->GetKeyNavigation() == nullptr) mouse->WakeCursor();
  }

  bool focusPassed = false;
  for (size_t i = m_inputList.size(); i-- > 0;) {
    const JobEntry& e = m_inputList[i];
    if (e.job == m_focus) focusPassed = true;
    if ((e.flags & GLIB_JOB_INPUT_BARRIER) && !focusPassed) SetFocus(nullptr);
    const GLibSprite::DrawState* s = e.sprite->GetDrawState();
    uint32_t inputFlags = s->inputFlags;
    if (!IsInScope(e.job)) inputFlags |= GLIB_INPUT_BLOCKED;
    GLibUISprite* ui = e.job->AsUISprite();
    ui->HandleInput(inputFlags, mouse, ui->GetKeyNavigation() != nullptr ? keyboard : nullptr);
  }
}
