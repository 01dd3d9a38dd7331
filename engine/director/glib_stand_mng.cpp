/*
 * Keeps the stage's standing figures, one layer each, sorted by slot index, and animates their
 * entrances, exits and rearrangements along spline paths. On each page the caller clears the flags
 * and compares or sets each slot, which marks records seen and gathers added names. It then
 * collects the unseen figures as removed; StartMoves builds a path per figure and Update walks
 * each path once per frame. In normal mode moves glide, while scene and history modes place
 * figures at once. A removed figure's record is dropped only when its move finishes.
 */
#include "engine/director/glib_stand_mng.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_log.h"
#include "engine/core/glib_string.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_director.h"
#include "engine/director/glib_sc_layer.h"
#include "engine/director/glib_sc_ranges.h"
#include "engine/director/glib_sc_services.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/storage/glib_cdb.h"

// ---- mv_bspline --------------------------------------------------------------------

mv_bspline::mv_bspline(const std::vector<float>* values) : m_values(values) {
  // The extremes scale Evaluate's result. Update passes values already brought to 0..1, so there
  // the scaling leaves the sum unchanged.
  if (values != nullptr && !values->empty()) {
    m_largest = *std::max_element(values->begin(), values->end());
    m_smallest = *std::min_element(values->begin(), values->end());
  }
}

float mv_bspline::Evaluate(float u) {
  if (m_values == nullptr || m_values->empty()) return 0.0f;
  const std::vector<float>& v = *m_values;
  const int64_t n = static_cast<int64_t>(v.size());
  // u in 0..1 maps onto knots -1 .. n, so the ends land on the first and last values. With n = 2,
  // u = 0 gives b = -1 and weights 1/6, 4/6, 1/6, all on index 0 after clamping. u = 1 gives b =
  // 2, with all weight on index 1.
  const double b = (n + 1) * double(u) - 1.0;
  const int64_t base = static_cast<int64_t>(std::floor(b));
  double sum = 0.0;
  for (int64_t i = base - 2; i <= base + 2; ++i) {
    const double d = std::fabs(b - double(i));
    double w = 0.0;
    if (d < 1.0) {
      // Uniform cubic B-spline basis: 4/6 at d = 0, 1/6 at d = 1, and 0 from d = 2 on.
      w = (3 * d * d * d - 6 * d * d + 4) / 6;
    } else if (d < 2.0) {
      w = (2 - d) * (2 - d) * (2 - d) / 6;
    }
    if (w == 0.0) continue;
    // Indices outside the list repeat its first or last value.
    sum += w * v[static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(i, 0), n - 1))];
  }
  return static_cast<float>(sum * m_largest + m_smallest);
}

// ---- GLibStandMng ------------------------------------------------------------------

GLibStandMng::GLibStandMng(IGScPlayer* player) : m_player(player) {}

GLibStandMng::~GLibStandMng() = default;

void GLibStandMng::EmptyHook(const char*) {}

// The arguments are unused here; a finished move only resets the wait count.
void GLibStandMng::ResetCounter(const char*, bool) { m_moveWait = 0; }

HRESULT GLibStandMng::Clear() {
  m_stands.clear();
  m_moves.clear();
  return S_OK;
}

HRESULT GLibStandMng::ClearAll() {
  Clear();
  m_mode = kModeNormal;
  return S_OK;
}

HRESULT GLibStandMng::ResetMode() {
  m_mode = kModeNormal;
  return S_OK;
}

// Unknown names keep the current mode, and "stmove" selects normal mode.
HRESULT GLibStandMng::SetMode(const char* name) {
  if (name == nullptr) return S_OK;
  if (std::strcmp(name, "scene") == 0) m_mode = kModeScene;
  if (std::strcmp(name, "stmove") == 0) m_mode = kModeNormal;
  if (std::strcmp(name, "history") == 0) m_mode = kModeHistory;
  return S_OK;
}

IGScLayer* GLibStandMng::FindStand(int32_t index) {
  for (StandRecord& r : m_stands) {
    if (r.index == index) return r.layer.Get();
  }
  return nullptr;
}

std::vector<GLibStandMng::StandRecord>::iterator GLibStandMng::FindByName(const char* name) {
  // A null name matches no record.
  return std::find_if(m_stands.begin(), m_stands.end(),
                      [&](const StandRecord& r) { return name != nullptr && r.name == name; });
}

int32_t GLibStandMng::GetIndexByName(const char* name) {
  const auto it = FindByName(name);
  return it != m_stands.end() ? it->index : -1;
}

bool GLibStandMng::HasMoves() { return !m_moves.empty(); }

bool GLibStandMng::HasActiveMoves() {
  // Moves of figures no longer on stage do not count.
  for (const auto& [name, move] : m_moves) {
    if (FindByName(name.c_str()) != m_stands.end()) return true;
  }
  return false;
}

bool GLibStandMng::Contains(const std::vector<std::string>& list, const std::string& name) const {
  return std::find(list.begin(), list.end(), name) != list.end();
}

void GLibStandMng::SortStands() {
  // The sort is stable, so records with an equal index keep their insertion order.
  std::stable_sort(m_stands.begin(), m_stands.end(),
                   [](const StandRecord& a, const StandRecord& b) { return a.index < b.index; });
}

void GLibStandMng::ParsePlaneInfo(IGCDBNode* node, GLibScPlaneInfo* out) {
  if (out == nullptr) return;
  GLibScDirector::ParsePlaneInfo(node, out);
}

HRESULT GLibStandMng::ClearFlags() {
  m_changed = false;
  for (StandRecord& r : m_stands) r.seen = false;
  return S_OK;
}

HRESULT GLibStandMng::ClearSeen() {
  for (StandRecord& r : m_stands) r.seen = false;
  return S_OK;
}

HRESULT GLibStandMng::CompareStand(IGCDBNode* slot) {
  const std::string name = GLibScReadString(slot, "name");
  const auto it = FindByName(name.c_str());
  if (it == m_stands.end()) {
    // Only history mode treats a named figure not yet on stage as a change.
    if (m_mode == kModeHistory && !name.empty()) m_changed = true;
    return S_OK;
  }
  it->seen = true;
  GLibScPlaneInfo info;
  ParsePlaneInfo(slot != nullptr ? slot->GetNode("plane_info") : nullptr, &info);
  // Any difference in cloth, face or plane placement marks the page changed.
  if (it->cloth != GLibScReadString(slot, "cloth") || it->face != GLibScReadLong(slot, "face") || it->info != info) {
    m_changed = true;
  }
  return S_OK;
}

bool GLibStandMng::HasChanges() {
  if (m_mode == kModeHistory) {
    for (const StandRecord& r : m_stands) {
      // In history mode a figure the new page no longer names is also a change. The flag stays set
      // until ClearFlags.
      if (!r.seen) m_changed = true;
    }
  }
  // Scene mode always counts as changed.
  if (m_mode == kModeScene) m_changed = true;
  return m_changed;
}

HRESULT GLibStandMng::CheckSceneChange(IGCDBNode* pageA, IGCDBNode* pageB) {
  auto count = [](IGCDBNode* page) {
    int n = 0;
    for (int i = 0; i < 10; ++i) {
      if (GLibScReadString(page, GLibFormatString("plane/stand/%d/name", i).c_str())[0] != '\0') ++n;
    }
    return n;
  };
  const int a = count(pageA), b = count(pageB);
  // Switches to scene mode when exactly one of the two pages names figures, e.g. 0 before and 2
  // after. Nothing here switches back.
  if ((a == 0) != (b == 0)) m_mode = kModeScene;
  return S_OK;
}

HRESULT GLibStandMng::SetSeen(const char* name) {
  const auto it = FindByName(name);
  if (it != m_stands.end()) it->seen = true;
  return S_OK;
}

HRESULT GLibStandMng::CollectRemoved() {
  for (StandRecord& r : m_stands) {
    if (r.seen) continue;
    if (!Contains(m_removed, r.name)) m_removed.push_back(r.name);
    // Scene mode hides a leaving figure at once; other modes leave it visible for its exit move.
    if (m_mode == kModeScene && r.layer) r.layer->SetVisible(false);
  }
  return S_OK;
}

HRESULT GLibStandMng::ShowStands(bool hide) {
  for (StandRecord& r : m_stands) {
    if (r.layer) r.layer->SetVisible(!hide);
  }
  return S_OK;
}

HRESULT GLibStandMng::Set(GLibSprite* content, int32_t index, int32_t fadeMs, IGCDBNode* slot) {
  if (slot == nullptr) return S_OK;
  const std::string name = slot->GetString("name")->GetString();
  const std::string cloth = slot->GetString("cloth")->GetString();
  const int32_t face = slot->GetLong("face")->GetValue();
  const int32_t manpu = slot->GetLong("manpu")->GetValue();
  GLibDefaultDebugTrace.Printf("STAND::SET() %s, %s, %d", name.c_str(), cloth.c_str(), manpu);

  auto it = FindByName(name.c_str());
  if (it == m_stands.end()) {
    // A slot without a name adds nothing.
    if (name.empty()) return S_OK;
    StandRecord r;
    r.index = index;
    r.name = name;
    r.cloth = cloth;
    r.face = face;
    r.layer = ref_ptr<IGScLayer>(new GLibScLayer());
    r.layer->SetContent(content, fadeMs);
    if (GLibJob* parent = GetParent()) parent->AddChild(r.layer.Get(), 0);
    ParsePlaneInfo(slot->CreateNode("plane_info"), &r.info);
    r.layer->SetPlaneInfo(r.info);
    // Outside scene mode a new figure stays hidden until Update places it along its move.
    r.layer->SetVisible(m_mode == kModeScene);
    m_stands.push_back(r);
    // Sorting after the push keeps m_stands in index order, which StartMoves uses to lay figures
    // out from left to right.
    SortStands();
    m_added.push_back(name);
    return S_OK;
  }
  if (it->index != index) {
    it->index = index;
    it->layer->SetContent(content, fadeMs);
    SortStands();
    // Sorting moves elements under the iterator, so the record is found again by name.
    it = FindByName(name.c_str());
  }
  it->cloth = cloth;
  it->face = face;
  it->layer->SetContent(content, fadeMs);
  ParsePlaneInfo(slot->CreateNode("plane_info"), &it->info);
  it->layer->SetPlaneInfo(it->info);
  return S_OK;
}

HRESULT GLibStandMng::SetMove(const char* name, const char* path, const char* time, int32_t level, int32_t fade) {
  if (name == nullptr) return E_FAIL;
  m_moves.erase(name);
  MoveRecord move;
  move.path = GLibNewCDBNode();
  if (!move.path) return E_FAIL;
  // A time of 0 .. one hour; positions within one picture side of the stage.
  const int32_t ms = glib_sc_range::Ms(glib_sc_range::Number(time));
  const std::string text = path != nullptr ? path : "";
  int32_t count = 0;
  size_t from = 0;
  for (;;) {
    const size_t bar = text.find('|', from);
    const std::string item = text.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
    const size_t comma = item.find(',');
    // Items without a comma set no point but still count, so move/num is the number of
    // bar-separated items; "0,0|200,0" gives two points.
    if (comma != std::string::npos) {
      const std::string node = GLibFormatString("move/%d/", count);
      IGCDBDataLongArray* pos = move.path->GetLongArray((node + "pos").c_str());
      pos->SetValue(glib_sc_range::Pixels(glib_sc_range::Number(item.substr(0, comma))), 0);
      pos->SetValue(glib_sc_range::Pixels(glib_sc_range::Number(item.substr(comma + 1))), 1);
      // Every segment gets the same duration.
      move.path->GetLong((node + "time").c_str())->SetValue(ms);
    }
    ++count;
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  move.path->GetLong("move/num")->SetValue(count);
  // State -1 means the path waits until Update sees no scene fade running.
  move.clock.Set(0, -1);
  move.level = level;
  move.fade = fade;
  m_moves[name] = move;
  return S_OK;
}

HRESULT GLibStandMng::StartMoves() {
  const int32_t n = static_cast<int32_t>(m_stands.size());
  const int32_t a = static_cast<int32_t>(m_added.size());
  const int32_t r = static_cast<int32_t>(m_removed.size());
  // after is the count once the removed figures leave; before is the count before the added ones
  // came.
  const int32_t after = n - r, before = n - a;
  int32_t k = 0;
  // Records may leave the list in EmptyHook overrides: walk a copy of the names.
  std::vector<std::string> names;
  for (const StandRecord& rec : m_stands) names.push_back(rec.name);
  for (const std::string& name : names) {
    const auto it = FindByName(name.c_str());
    if (it == m_stands.end()) continue;
    const bool added = Contains(m_added, name), removed = Contains(m_removed, name);
    int32_t fade = 0;
    bool hasStart = true, hasEnd = true;
    int32_t sx = 0, sy = 0, ex = 0, ey = 0;
    if (added) {
      // A single new figure that ends up alone fades in at the centre; other arrivals slide in
      // from off stage.
      if (a == 1 && after == 1) {
        fade = 1;
      } else {
        hasStart = false;
      }
    } else if (it->layer) {
      const float* p = it->layer->GetPositionV();
      sx = static_cast<int32_t>(p[0]);
      sy = static_cast<int32_t>(p[1]);
    }
    if (removed) {
      // When the stage held only this figure and it is the only one leaving, it fades out while
      // moving to the centre; other leavers slide off.
      if (before == 1 && r == 1) {
        fade = 2;
      } else {
        hasEnd = false;
      }
    } else {
      // Staying figures spread evenly from -200 to 200 in index order. after = 3 gives -200, 0,
      // 200; after = 4 gives -200, -67, 66 through integer division; a single figure stands at 0.
      ex = after == 1 ? 0 : (400 / (after - 1)) * k - 200;
      ey = 0;
      ++k;
    }
    if (!hasStart) {
      fade = 1;
      // Entries start 500 off stage on the side of their end place.
      sx = ex >= 0 ? 500 : -500;
      sy = 0;
    }
    if (!hasEnd) {
      fade = 2;
      // Exits end 500 off stage on the side they started from.
      ex = sx >= 0 ? 500 : -500;
      ey = 0;
    }
    // A move that is already set is kept.
    if (m_moves.count(name) == 0) {
      std::string path;
      // Scene and history modes place the figure at its end now; the one-point path only finishes
      // the move.
      if (m_mode == kModeScene || m_mode == kModeHistory) {
        path = GLibFormatString("%d,%d", ex, ey);
        if (it->layer) {
          it->layer->SetPosition(ex, ey, 0);
          it->layer->SetAlpha(fade == 2 ? 0 : 255);
        }
      } else {
        path = GLibFormatString("%d,%d|%d,%d", sx, sy, ex, ey);
      }
      // History moves take 300 ms per segment, others 700, all at level 1.
      SetMove(name.c_str(), path.c_str(), m_mode == kModeHistory ? "300" : "700", 1, fade);
    }
    if (sx != ex || sy != ey) EmptyHook(name.c_str());
  }
  // m_removed stays until each leaving figure's move ends in Update.
  m_added.clear();
  return S_OK;
}

HRESULT GLibStandMng::CompleteMoves(int32_t level) {
  for (auto& [name, move] : m_moves) {
    // Moves above the given level keep running.
    if (move.level > level) continue;
    const int32_t num = GLibScReadLong(move.path.Get(), "move/num");
    IGCDBDataLongArray* pos = move.path->GetLongArray(GLibFormatString("move/%d/pos", std::max(0, num - 1)).c_str());
    const auto it = FindByName(name.c_str());
    if (it != m_stands.end() && it->layer) {
      it->layer->SetPosition(pos->GetValue(0), pos->GetValue(1), 0);
      it->layer->SetVisible(true);
      it->layer->SetAlpha(255);
    }
    // A state of num lies past the last segment, so the next Update takes the end branch and drops
    // the move.
    move.clock.Set(move.clock.Get(), num);
  }
  return S_OK;
}

void GLibStandMng::Update() {
  GLibJob::Update();
  IGSceneFader* fader = GLibScSceneFader();
  const bool fading = fader != nullptr && fader->IsRunning();
  std::vector<std::string> finished;
  for (auto& [name, move] : m_moves) {
    const auto rec = FindByName(name.c_str());
    if (rec == m_stands.end()) continue;
    IGCDBNode* path = move.path.Get();
    const int32_t num = GLibScReadLong(path, "move/num");
    const int32_t w = num - 1;
    int32_t seg = move.clock.GetState();
    const int32_t t = move.clock.Get();
    // History mode skips straight to the last segment.
    if (m_mode == kModeHistory) seg = w;
    if (seg == -1) {
      // A waiting path starts only while no scene fade runs and only when it has points.
      if (num != 0 && !fading) move.clock.Set(0, 0);
      continue;
    }
    if (num <= 0) {
      finished.push_back(name);
      continue;
    }
    auto point = [&](int32_t i, int32_t* x, int32_t* y) {
      IGCDBDataLongArray* p = path->GetLongArray(GLibFormatString("move/%d/pos", std::min(i, w)).c_str());
      *x = p->GetValue(0);
      *y = p->GetValue(1);
    };
    double x = 0, y = 0;
    int32_t alpha = 255;
    // Past the last segment: hold the end point and finish.
    if (seg > w) {
      int32_t px = 0, py = 0;
      point(w, &px, &py);
      x = px;
      y = py;
      ResetCounter(name.c_str(), true);
      finished.push_back(name);
    } else if (num == 1) {
      int32_t px = 0, py = 0;
      point(0, &px, &py);
      x = px;
      y = py;
      if (move.fade == 2) alpha = 0;
      finished.push_back(name);
    } else {
      const int32_t segTime = GLibScReadLong(path, GLibFormatString("move/%d/time", seg).c_str());
      // The whole path is timed as w segments of the current segment's length, and q is the time
      // into it.
      const int64_t total = int64_t(segTime) * w;
      const int64_t q = int64_t(segTime) * seg + t;
      std::vector<float> xs, ys;
      for (int32_t i = 0; i < num; ++i) {
        int32_t px = 0, py = 0;
        point(i, &px, &py);
        xs.push_back(float(px));
        ys.push_back(float(py));
      }
      auto axis = [&](std::vector<float>& values) {
        const float lo = *std::min_element(values.begin(), values.end());
        const float hi = *std::max_element(values.begin(), values.end());
        const float range = hi - lo;
        // A constant axis stays where it is.
        if (range == 0.0f) return double(lo);
        // Each axis is brought to 0..1 for the spline and scaled back. For x from -500 to 0 at
        // halfway, the spline gives 0.5, so x is -250.
        for (float& v : values) v = (v - lo) / range;
        double offset;
        if (q >= total) {
          offset = range;
        } else if (q < 0) {
          offset = 0;
        } else {
          mv_bspline spline(&values);
          offset = range * spline.Evaluate(static_cast<float>(double(q) / double(total)));
        }
        return lo + offset;
      };
      x = axis(xs);
      y = axis(ys);
      // Fade progress over the whole path, held in 0..1.
      const double k = total <= 0 ? 1.0 : std::min<double>(std::max<double>(double(q), 0.0), double(total)) / total;
      if (move.fade == 1) alpha = static_cast<int32_t>(255 * k);
      if (move.fade == 2) alpha = static_cast<int32_t>(255 * (1 - k));
      // A segment past its time moves on to the next one; at the last segment the figure snaps to
      // the end point and the move finishes.
      if (t >= segTime) {
        if (seg + 1 < w) {
          move.clock.Set(0, seg + 1);
        } else {
          int32_t px = 0, py = 0;
          // point clamps seg + 1 to the last index.
          point(seg + 1, &px, &py);
          x = px;
          y = py;
          ResetCounter(name.c_str(), false);
          finished.push_back(name);
        }
      }
    }
    if (rec->layer) {
      rec->layer->SetPosition(static_cast<int32_t>(x), static_cast<int32_t>(y), 0);
      rec->layer->SetVisible(true);
      rec->layer->SetAlpha(static_cast<uint8_t>(std::min(255, std::max(0, alpha))));
    }
  }
  for (const std::string& name : finished) {
    // Finished moves are erased after the walk, so m_moves is not changed while it is iterated.
    m_moves.erase(name);
    const auto rec = FindByName(name.c_str());
    // A leaving figure loses its content, its removed entry and its record once its move ends;
    // staying figures keep theirs.
    if (rec != m_stands.end() && Contains(m_removed, name)) {
      if (rec->layer) rec->layer->SetContent(nullptr, 0);
      m_removed.erase(std::find(m_removed.begin(), m_removed.end(), name));
      m_stands.erase(rec);
    }
  }
}
