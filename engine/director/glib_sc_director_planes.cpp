// The page's planes: what changed from the previous page, the background,
// CG, standing pictures and overlap on their layers, the close-up bands, and
// the page music.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_helpers.h"
#include "engine/core/glib_log.h"
#include "engine/core/glib_string.h"
#include "engine/core/glib_text_scanner.h"
#include "engine/core/glib_wait_frame.h"
#include "engine/director/bg_filter.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_director.h"
#include "engine/director/glib_sc_music_mng.h"
#include "engine/director/glib_sc_ranges.h"
#include "engine/director/glib_sc_sepia_sprite.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/glib_sc_window.h"
#include "engine/director/glib_stand_mng.h"
#include "engine/director/glib_stx_sprite.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sound/glib_music_mng.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/sprite/glib_scene_helpers.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_sprite_box.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_bg_helpers.h"
#include "platform/clock.h"

// The output is reset to defaults first. Each key is read only when present with the expected
// type, so missing or mistyped keys keep their defaults. Alpha keeps the low 8 bits, so 300 gives
// 44.
void GLibScDirector::ParsePlaneInfo(IGCDBNode* node, PlaneInfo* out) {
  if (out == nullptr) return;
  *out = PlaneInfo();
  if (node == nullptr) return;
  IGCDBData* pos = node->GetData("pos");
  if (pos != nullptr && pos->GetType() == GLIB_CDB_LONGARRAY) {
    auto* a = static_cast<IGCDBDataLongArray*>(pos);
    out->x = glib_sc_range::Pixels(a->GetValue(0));  // within one picture side of the stage
    out->y = glib_sc_range::Pixels(a->GetValue(1));
  }
  IGCDBData* alpha = node->GetData("alpha");
  if (alpha != nullptr && alpha->GetType() == GLIB_CDB_LONG) {
    out->alpha = static_cast<uint8_t>(static_cast<IGCDBDataLong*>(alpha)->GetValue() & 0xFF);
  }
  IGCDBData* zoom = node->GetData("zoom");
  if (zoom != nullptr && zoom->GetType() == GLIB_CDB_LONGARRAY) {
    auto* a = static_cast<IGCDBDataLongArray*>(zoom);
    out->zoomX = glib_sc_range::Zoom(a->GetValue(0));  // 4096 is 1.0
    out->zoomY = glib_sc_range::Zoom(a->GetValue(1));
  }
}

namespace {

// A null page or a missing path yields the default info, so an absent plane_info compares equal to
// a default one.
GLibScPlaneInfo PlaneInfoAt(IGCDBNode* page, const char* path) {
  GLibScPlaneInfo info;
  GLibScDirector::ParsePlaneInfo(page != nullptr ? page->GetNode(path) : nullptr, &info);
  return info;
}

}  // namespace

// Computes the change mask without drawing. PlayPage uses it to choose between a scene fade and a
// plain redraw. The CG, background, stand and overlap decisions match those DrawPlanesBody makes
// when it draws.
int32_t GLibScDirector::SetupPlanes(IGCDBNode* page, IGCDBNode* prev) {
  int32_t mask = 0;
  IGCDBNode* local = m_player ? m_player->GetLocalCDB() : nullptr;
  // The window bit is set only when visibility must flip, that is when the hide flag equals the
  // current visibility. It is skipped while history is active.
  if (GLibScReadLong(local, "/system/history/active") != 1 && m_textWindow) {
    const bool hide = GLibScReadLong(page, "page_setting/window/hide") != 0;
    if (hide == m_textWindow->IsVisible()) mask |= GLIB_SC_PLANE_WINDOW;
  }
  const int32_t cg = GLibScReadLong(page, "plane/cg/no");
  const int32_t prevCg = prev != nullptr ? GLibScReadLong(prev, "plane/cg/no") : 0;
  // A repeated CG number counts as changed only when it is nonzero and its plane info or postfix
  // differs. With no previous page, the CG bit is set even for CG 0.
  if (prev != nullptr && cg == prevCg) {
    if (cg != 0 && (PlaneInfoAt(page, "plane/cg/plane_info") != PlaneInfoAt(prev, "plane/cg/plane_info") ||
                    std::strcmp(GLibScReadString(page, "plane/cg/view_postfix"),
                                GLibScReadString(prev, "plane/cg/view_postfix")) != 0)) {
      mask |= GLIB_SC_PLANE_CG;
    }
  } else {
    mask |= GLIB_SC_PLANE_CG;
  }
  // Background and stands are considered only without a CG. Without a previous page the old zoom
  // is -1, so any zoom mode counts as changed.
  if (cg == 0) {
    const int32_t zoom = GLibScReadLong(page, "plane/zoom/mode");
    const int32_t prevZoom = prev != nullptr ? GLibScReadLong(prev, "plane/zoom/mode") : -1;
    const int32_t bg = GLibScReadLong(page, "plane/bg/no");
    const int32_t prevBg = prev != nullptr ? GLibScReadLong(prev, "plane/bg/no") : 0;
    // Leaving a CG (prevCg nonzero) redraws the background even when its number is unchanged.
    const bool bgChanged =
        prev == nullptr || prevCg != 0 || bg != prevBg ||
        (bg != 0 && PlaneInfoAt(page, "plane/bg/plane_info") != PlaneInfoAt(prev, "plane/bg/plane_info"));
    if (bgChanged || zoom != prevZoom) mask |= GLIB_SC_PLANE_BG;
    if (m_standMng) {
      m_standMng->ClearFlags();
      // The stand manager's flags are cleared first, so HasChanges reflects only these ten slots
      // of this page.
      for (int i = 0; i < 10; ++i) {
        m_standMng->CompareStand(page != nullptr ? page->GetNode(GLibFormatString("plane/stand/%d", i).c_str())
                                                 : nullptr);
      }
      if (m_standMng->HasChanges() || zoom != prevZoom) mask |= GLIB_SC_PLANE_STAND;
    }
  }
  if (std::strcmp(GLibScReadString(page, "plane/overlap/name"),
                  prev != nullptr ? GLibScReadString(prev, "plane/overlap/name") : "") != 0) {
    mask |= GLIB_SC_PLANE_OVERLAP;
  }
  return mask;
}

namespace {

// Screen size; its centre (400, 300) is the origin for placing pictures and overlaps.
constexpr int32_t kScreenW = 800;
constexpr int32_t kScreenH = 600;

// The table's "defzoom" of a picture; a missing, non-positive or non-finite
// value is 1, one above the range is held to its end.
double DefZoom(IGCDBNode* table, const char* kind, int32_t n) {
  const double d = std::atof(GLibScReadString(table, GLibFormatString("%s/%d/defzoom", kind, n).c_str()));
  // For example, "1.5" gives 1.5, while "abc" parses to 0 and a NaN fails d > 0, so both give 1.
  if (!(d > 0.0) || !std::isfinite(d)) return 1.0;
  return std::min(d, glib_sc_range::kMaxScale);
}

// Where a picture goes on a copy of its size when the plane info moves or
// zooms it: at (x, y), scaled to `size`. False when it is used unchanged.
bool PlaceAt(IGBg* picture, const GLibScPlaneInfo& info, double d, int32_t* x, int32_t* y, SIZE* size) {
  // The size is the picture's size times d times zoom/4096, centred on the screen centre offset by
  // the plane position. Worked example: an 800-wide picture with zoomX 8192 and d 1 gives cx 1600,
  // so x = 400 + info.x - 800.
  if (info.x == 0 && info.y == 0 && info.zoomX == 4096 && info.zoomY == 4096 && d == 1.0) return false;
  int w = 0, h = 0;
  picture->GetSize(&w, &h);
  size->cx = static_cast<int32_t>(w * d * info.zoomX / 4096.0);
  size->cy = static_cast<int32_t>(h * d * info.zoomY / 4096.0);
  *x = 400 + info.x - size->cx / 2;
  *y = 300 + info.y - size->cy / 2;
  return true;
}

// The picture placed on the screen as the plane info says: unchanged when
// it sits at the centre without zoom, else scaled into a screen-sized copy
// (the one drawn ahead when there is one).
ref_ptr<IGBg> PlacePicture(IGBg* picture, const GLibScPlaneInfo& info, double d, GLibScPlanesAhead* ahead) {
  // The returned reference holds the picture itself when it is used unchanged. The copy keeps the
  // source's dimensions, and a non-positive scaled size returns that copy with nothing drawn on
  // it.
  ref_ptr<IGBg> held(picture);
  if (picture == nullptr) return held;
  int32_t x = 0, y = 0;
  SIZE size{};
  if (!PlaceAt(picture, info, d, &x, &y, &size)) return held;
  if (ahead != nullptr) {
    // A placed copy already drawn by AwaitPlanesAhead is used when its picture, info and zoom
    // match.
    if (ref_ptr<IGBg> placed = ahead->TakePlaced(picture, info, d)) return placed;
  }
  int w = 0, h = 0;
  picture->GetSize(&w, &h);
  ref_ptr<IGBg> placed = GLibCreateBg(w, h, false, false);
  if (!placed || size.cx <= 0 || size.cy <= 0) return placed;
  placed->Blt(picture, x, y, 255, nullptr, &size, nullptr, 2);
  return placed;
}

// A character's STX file as a standing picture takes it: with the large
// flag its "l_" variant first, then `path`. Null when neither opens.
ref_ptr<GLibStxFile> OpenStandFile(const std::string& path, bool large) {
  ref_ptr<GLibStxFile> file(new GLibStxFile());
  if (large) {
    // After the last separator; a trail byte 0x5C of a double-byte character is none.
    size_t cut = 0;
    for (GLibTextScanner scan(path.c_str()); !scan.IsEnd(); scan.Next()) {
      const char c = *scan.GetPos();
      if (c == '/' || c == '\\') cut = static_cast<size_t>(scan.GetPos() - path.c_str()) + 1;
    }
    std::string big = path;
    big.insert(cut, "l_");
    if (SUCCEEDED(file->Open(big.c_str()))) return file;
  }
  if (FAILED(file->Open(path.c_str()))) return {};
  return file;
}

// A character's cloth as the table resolves it: "default" is its default
// cloth when it has one.
std::string StandCloth(IGCDBNode* table, const std::string& row, const char* cloth) {
  // A null cloth counts as empty.
  const std::string named = cloth != nullptr ? cloth : "";
  if (named == "default" && GLibScHasString(table, (row + "/default_cloth").c_str())) {
    return GLibScReadString(table, (row + "/default_cloth").c_str());
  }
  return named;
}

// The key of a standing picture's file opened ahead.
std::string StxKey(const char* id, bool large) { return std::string(id != nullptr ? id : "") + (large ? "\nl" : "\nn"); }

// The close-up bands: a transparent screen with two black bands.
ref_ptr<IGBg> BandPicture() {
  ref_ptr<IGBg> bands = GLibCreateBg(kScreenW, kScreenH, true, false);
  if (!bands) return bands;
  bands->Fill(0x00000000u, nullptr);
  const RECT top{0, 0, kScreenW, 75}, bottom{0, 525, kScreenW, kScreenH};
  bands->Fill(0xFF000000u, &top);
  bands->Fill(0xFF000000u, &bottom);
  return bands;
}

bool StartsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

IGBgMng* BgMng() { return GLibScFindService<IGBgMng>(OBJID_IGBgMng); }

// "STXファイルがオープンできません(%s)"
constexpr const char kStxOpenError[] =
    "STX\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x83I\x81[\x83v\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1(%s)";

}  // namespace

// Draws the planes and returns the same kind of change mask as SetupPlanes. `t` is the transition
// time handed to each layer's SetContent, with 0 meaning at once.
int32_t GLibScDirector::DrawPlanesBody(IGCDBNode* page, IGCDBNode* prev, int32_t t) {
  IGScDirector* self = this;
  int32_t mask = 0;
  IGCDBNode* table = m_player ? m_player->GetTableCDB() : nullptr;
  IGScLayer* bgLayer = self->FindLayer("bg");
  IGScLayer* cgLayer = self->FindLayer("cg");
  IGScLayer* ovLayer = self->FindLayer("ov");

  // 1. Close-up modes; close-up forces the band overlap.
  const int32_t zoom = GLibScReadLong(page, "plane/zoom/mode");
  const int32_t prevZoom = prev != nullptr ? GLibScReadLong(prev, "plane/zoom/mode") : -1;
  // Close-up writes "#obi" into the page node, and into the previous page node when that was a
  // close-up, so the overlap comparison in step 5 sees the bands entering or leaving.
  if (zoom != 0 && page != nullptr) page->GetString("plane/overlap/name")->SetString("#obi");
  if (prev != nullptr && prevZoom != 0) prev->GetString("plane/overlap/name")->SetString("#obi");

  // 2. CG.
  const int32_t cg = GLibScReadLong(page, "plane/cg/no");
  const int32_t prevCg = prev != nullptr ? GLibScReadLong(prev, "plane/cg/no") : 0;
  const GLibScPlaneInfo cgInfo = PlaneInfoAt(page, "plane/cg/plane_info");
  const std::string postfix = GLibScReadString(page, "plane/cg/view_postfix");
  bool cgChanged = true;
  if (prev != nullptr && cg == prevCg) {
    cgChanged = cg != 0 && (cgInfo != PlaneInfoAt(prev, "plane/cg/plane_info") ||
                            postfix != GLibScReadString(prev, "plane/cg/view_postfix"));
  }
  if (cgChanged) mask |= GLIB_SC_PLANE_CG;
  if (cg != 0 && cgChanged) {
    ref_ptr<GLibSpriteBg> sprite;
    self->CreateCgSprite(sprite, cg, true, postfix.empty() ? nullptr : postfix.c_str());
    if (sprite) {
      sprite->SetAlpha(cgInfo.alpha);
      IGBg* picture = nullptr;
      RECT rect{};
      // GetImage hands out a reference that is released below. The sprite's image is replaced only
      // when PlacePicture made a copy.
      if (SUCCEEDED(sprite->GetImage(&picture, &rect)) && picture != nullptr) {
        ref_ptr<IGBg> placed = PlacePicture(picture, cgInfo, DefZoom(table, "cg", cg), m_planesAhead.get());
        if (placed.Get() != picture) sprite->SetImage(placed.Get());
        picture->Release();
      }
      if (cgLayer != nullptr) cgLayer->SetContent(sprite.Get(), t);
    }
  }
  // With a CG, the background layer is emptied. No stand is marked seen before CollectRemoved.
  if (cg != 0) {
    if (bgLayer != nullptr) bgLayer->SetContent(nullptr, t);
    if (m_standMng) {
      m_standMng->ShowStands(true);
      m_standMng->ClearSeen();
      m_standMng->CollectRemoved();
    }
  } else {
    if (cgLayer != nullptr) cgLayer->SetContent(nullptr, t);

    // 3. Background.
    const int32_t bg = GLibScReadLong(page, "plane/bg/no");
    const int32_t prevBg = prev != nullptr ? GLibScReadLong(prev, "plane/bg/no") : 0;
    const GLibScPlaneInfo bgInfo = PlaneInfoAt(page, "plane/bg/plane_info");
    const bool bgChanged = prev == nullptr || prevCg != 0 || bg != prevBg ||
                           (bg != 0 && bgInfo != PlaneInfoAt(prev, "plane/bg/plane_info"));
    // A change of zoom mode also redraws the background, because CreateBgSprite takes the mode as
    // its blur key.
    if (bgChanged || zoom != prevZoom) {
      mask |= GLIB_SC_PLANE_BG;
      if (bg == 0) {
        if (bgLayer != nullptr) bgLayer->SetContent(nullptr, t);
      } else {
        ref_ptr<GLibSpriteBg> sprite;
        self->CreateBgSprite(sprite, bg, zoom);
        if (sprite) {
          sprite->SetAlpha(bgInfo.alpha);
          IGBg* picture = nullptr;
          RECT rect{};
          if (SUCCEEDED(sprite->GetImage(&picture, &rect)) && picture != nullptr) {
            ref_ptr<IGBg> placed = PlacePicture(picture, bgInfo, DefZoom(table, "bg", bg), m_planesAhead.get());
            if (placed.Get() != picture) sprite->SetImage(placed.Get());
            picture->Release();
          }
          if (bgLayer != nullptr) bgLayer->SetContent(sprite.Get(), t);
        }
      }
    }

    // 4. Standing pictures.
    if (m_standMng) {
      m_standMng->ShowStands(false);
      m_standMng->ClearSeen();
      for (int i = 0; i < 10; ++i) {
        const std::string path = GLibFormatString("plane/stand/%d", i);
        // In close-up only slot 0 is read. The other slots count as empty, so stands present
        // before appear as changed.
        IGCDBNode* slot = (zoom != 0 && i != 0) || page == nullptr ? nullptr : page->GetNode(path.c_str());
        IGCDBNode* before = (prevZoom != 0 && i != 0) || prev == nullptr ? nullptr : prev->GetNode(path.c_str());
        const std::string name = GLibScReadString(slot, "name");
        const std::string cloth = GLibScReadString(slot, "cloth");
        const int32_t face = GLibScReadLong(slot, "face");
        bool changed = (slot == nullptr) != (before == nullptr) || name != GLibScReadString(before, "name") ||
                       cloth != GLibScReadString(before, "cloth") || face != GLibScReadLong(before, "face");
        if (!changed && !name.empty()) {
          GLibScPlaneInfo a, b;
          ParsePlaneInfo(slot != nullptr ? slot->GetNode("plane_info") : nullptr, &a);
          ParsePlaneInfo(before != nullptr ? before->GetNode("plane_info") : nullptr, &b);
          changed = a != b;
        }
        // An unchanged slot under the same zoom is only marked seen and kept. A zoom change
        // recreates it, because the large flag follows the close-up.
        if (!changed && zoom == prevZoom) {
          if (!name.empty()) m_standMng->SetSeen(name.c_str());
          continue;
        }
        mask |= GLIB_SC_PLANE_STAND;
        // A slot that emptied creates nothing and is not marked seen, so CollectRemoved handles
        // whatever stood there.
        if (name.empty()) continue;
        ref_ptr<GLibStxSprite> sprite;
        self->CreateStandSprite(sprite, name.c_str(), cloth.c_str(), face, zoom != 0, 0);
        m_standMng->Set(sprite.Get(), i, t, slot);
        m_standMng->SetSeen(name.c_str());
      }
      m_standMng->CollectRemoved();
    }
  }

  // 5. Overlap.
  const std::string overlap = GLibScReadString(page, "plane/overlap/name");
  if (overlap != (prev != nullptr ? GLibScReadString(prev, "plane/overlap/name") : "")) mask |= GLIB_SC_PLANE_OVERLAP;
  if (ovLayer != nullptr) {
    // An overlap name starting with "#sep" or "#mono" gives a palette tint. "#obi" gives the
    // bands. An empty name clears the layer only outside close-up, so the bands stay. Any other
    // name is read as "file,x,y,alpha".
    if (StartsWith(overlap.c_str(), "#sep") || StartsWith(overlap.c_str(), "#mono")) {
      ref_ptr<IGBg> palette =
          GLibLoadBg(StartsWith(overlap.c_str(), "#sep") ? "pic/sys/sep.pgx" : "pic/sys/mono.pgx", 5);
      ref_ptr<GLibSprite> tint(new GLibScSepiaSprite(palette.Get()));
      tint->SetSize(kScreenW, kScreenH);
      ovLayer->SetContent(tint.Get(), t);
    } else if (StartsWith(overlap.c_str(), "#obi")) {
      ref_ptr<GLibSpriteBg> bands = GLibNewSpriteBg();
      ref_ptr<IGBg> picture = BandPicture();
      if (bands) {
        bands->SetImage(picture.Get());
        ovLayer->SetContent(bands.Get(), t);
      }
    } else if (overlap.empty()) {
      if (zoom == 0) ovLayer->SetContent(nullptr, t);
    } else {
      // Worked example: "fog.png, 10, -20, 128" gives the file fog.png and values 10, -20 and 128.
      // Missing values stay 0, 0 and 255. Leading spaces and tabs before a value are skipped.
      std::string file;
      int32_t values[3] = {0, 0, 255};
      size_t at = overlap.find(',');
      file = overlap.substr(0, at);
      for (int k = 0; k < 3 && at != std::string::npos; ++k) {
        size_t from = at + 1;
        while (from < overlap.size() && (overlap[from] == ' ' || overlap[from] == '\t')) ++from;
        at = overlap.find(',', from);
        values[k] = glib_sc_range::Number(overlap.substr(from, at == std::string::npos ? std::string::npos : at - from));
      }
      ref_ptr<GLibSpriteBg> sprite = GLibNewSpriteBg();
      if (sprite) {
        ref_ptr<IGBg> picture = GLibLoadBg(("pic/" + file).c_str(), 5);
        if (picture) sprite->SetImage(picture.Get());
        int w = 0, h = 0;
        sprite->GetSize(&w, &h);
        // The origin is set at the picture's centre, so the position offsets it from the screen
        // centre.
        sprite->SetOrigin(w / 2, h / 2);
        sprite->SetPosition(400 + glib_sc_range::Pixels(values[0]), 300 + glib_sc_range::Pixels(values[1]));
        sprite->SetAlpha(static_cast<uint8_t>(values[2]));
        ovLayer->SetContent(sprite.Get(), t);
      }
    }
  }
  return mask;
}

// Replaces any earlier ahead work, prepares the page music, and queues the plane picture and
// changed stand files in a new holder. AwaitPlanesAhead runs it, and PlacePicture and
// CreateStandSprite take results from it. PlayPage pairs each call with one drawPlanes.
void GLibScDirector::StartPlanesAhead(IGCDBNode* page, IGCDBNode* prev) {
  m_planesAhead.reset();
  PrepareMusic(page, prev);
  IGCDBNode* table = m_player ? m_player->GetTableCDB() : nullptr;
  if (table == nullptr || page == nullptr) return;
  auto ahead = std::make_unique<GLibScPlanesAhead>();
  // The event picture, or else the background (as the planes will load it:
  // the table's file, the view's postfix, the same cache tag).
  const int32_t cg = GLibScReadLong(page, "plane/cg/no");
  const int32_t prevCg = prev != nullptr ? GLibScReadLong(prev, "plane/cg/no") : 0;
  std::string file;
  if (cg != 0) {
    const std::string postfix = GLibScReadString(page, "plane/cg/view_postfix");
    // A CG with the same number and postfix is not loaded ahead, even if only its plane info
    // changed, because the file is the same.
    const bool same = prev != nullptr && cg == prevCg && postfix == GLibScReadString(prev, "plane/cg/view_postfix");
    IGCDBNode* row = same ? nullptr : table->GetNode(GLibFormatString("cg/%d", cg).c_str());
    if (row != nullptr) {
      file = GLibScReadString(row, "filename");
      const size_t dot = file.rfind('.');
      // The postfix goes before the extension. For example, "ev01.png" with "_b" gives
      // "ev01_b.png".
      if (!postfix.empty() && dot != std::string::npos) file.insert(dot, postfix);
    }
  } else {
    const int32_t bg = GLibScReadLong(page, "plane/bg/no");
    const bool same = prev != nullptr && prevCg == 0 && bg == GLibScReadLong(prev, "plane/bg/no");
    IGCDBNode* row = bg == 0 || same ? nullptr : table->GetNode(GLibFormatString("bg/%d", bg).c_str());
    if (row != nullptr) file = GLibScReadString(row, "filename");
  }
  // The "pic/" prefix and tag 5 match what LoadBgImage and LoadCgImage pass to GLibLoadBg.
  if (!file.empty()) ahead->AddPicture(std::make_unique<GLibBgAhead>(("pic/" + file).c_str(), 5), true);

  // The standing pictures that change: their files opened, their layers decoded.
  if (cg == 0 && m_standMng) {
    const int32_t zoom = GLibScReadLong(page, "plane/zoom/mode");
    const int32_t prevZoom = prev != nullptr ? GLibScReadLong(prev, "plane/zoom/mode") : -1;
    // In close-up only slot 0 is loaded ahead, as DrawPlanesBody reads only slot 0 then.
    for (int i = 0; i < 10 && (zoom == 0 || i == 0); ++i) {
      const std::string slotPath = GLibFormatString("plane/stand/%d", i);
      IGCDBNode* slot = page->GetNode(slotPath.c_str());
      IGCDBNode* before = (prevZoom != 0 && i != 0) || prev == nullptr ? nullptr : prev->GetNode(slotPath.c_str());
      const std::string name = GLibScReadString(slot, "name");
      const std::string cloth = GLibScReadString(slot, "cloth");
      const int32_t face = GLibScReadLong(slot, "face");
      // Any zoom change or missing previous slot counts as changed. An empty name is skipped
      // below.
      bool changed = zoom != prevZoom || before == nullptr || name != GLibScReadString(before, "name") ||
                     cloth != GLibScReadString(before, "cloth") || face != GLibScReadLong(before, "face");
      if (!changed && !name.empty()) {
        // One that only moves is made again by the set-up too.
        GLibScPlaneInfo a, b;
        ParsePlaneInfo(slot != nullptr ? slot->GetNode("plane_info") : nullptr, &a);
        // `before` is non-null here, because an unchanged slot required it.
        ParsePlaneInfo(before->GetNode("plane_info"), &b);
        changed = a != b;
      }
      const std::string row = "stand/" + name;
      if (!changed || name.empty() || !GLibScHasString(table, (row + "/stx").c_str())) continue;
      const std::string path = std::string("pic/") + GLibScReadString(table, (row + "/stx").c_str());
      const bool large = zoom != 0;
      GLibScPlanesAhead* into = ahead.get();
      // Openers are run later by OpenNext in AwaitPlanesAhead. They capture values, plus `into`,
      // which lives as long as m_planesAhead holds it.
      into->AddOpener([into, table, path, large, name, cloth, face, row] {
        const std::string key = StxKey(name.c_str(), large);
        ref_ptr<GLibStxFile> opened;
        std::string openedPath;
        // The key depends only on name and size, so a second slot of the same character takes the
        // first slot's file, puts it back for the next taker, and decodes no layers of its own.
        if (into->TakeStx(key, &opened, &openedPath)) {
          into->AddStx(key, opened, openedPath);  // a second slot of the character
          return;
        }
        ref_ptr<GLibStxFile> stx = OpenStandFile(path, large);
        into->AddStx(key, stx, path);
        const std::string costume = StandCloth(table, row, cloth.c_str());
        const std::string faceKey = GLibFormatString("%s/face_map/%s/%d", row.c_str(), costume.c_str(), face);
        // Layers are decoded ahead only when the table has a face map entry for this cloth and
        // face.
        if (!stx || !GLibScHasLong(table, faceKey.c_str())) return;
        std::vector<std::unique_ptr<GLibBgAhead>> layers;
        into->AddWarm(stx->LayersAhead(costume.c_str(), GLibScReadLong(table, faceKey.c_str()), into->Room(), &layers));
        for (auto& layer : layers) into->AddPicture(std::move(layer));
      });
    }
  }
  m_planesAhead = std::move(ahead);
}

// Runs the queued openers, one per frame on the real clock, then waits for pictures and warm
// memory before caching them. It also draws the plane picture's placed copy when the page moves or
// zooms it.
void GLibScDirector::AwaitPlanesAhead(IGCDBNode* page) {
  GLibScPlanesAhead* ahead = m_planesAhead.get();
  if (ahead == nullptr) return;
  // Frames go on the real clock only: a run on the virtual clock does it all
  // within its frame and keeps its frame count.
  const bool real = !platform::IsVirtualClock();
  while (ahead->OpenNext()) {
    if (real) GLibWaitFrame();
  }
  if (real) ahead->WarmMemory();
  while (real && !(ahead->PicturesReady() && ahead->WarmReady())) GLibWaitFrame();
  ahead->CachePictures();

  // The event picture or background decoded ahead, when the page moves or
  // zooms it: its placed copy drawn on a helper. (One that was not is left
  // to the set-up, which reports a missing file.)
  IGCDBNode* table = m_player ? m_player->GetTableCDB() : nullptr;
  const int32_t cg = GLibScReadLong(page, "plane/cg/no");
  ref_ptr<IGBg> picture(ahead->PlanePicture());
  GLibScPlaneInfo info;
  double d = 1.0;
  if (cg != 0) {
    info = PlaneInfoAt(page, "plane/cg/plane_info");
    d = DefZoom(table, "cg", cg);
  } else if (GLibScReadLong(page, "plane/zoom/mode") == 0) {
    info = PlaneInfoAt(page, "plane/bg/plane_info");
    d = DefZoom(table, "bg", GLibScReadLong(page, "plane/bg/no"));
  } else {
    // In close-up the background is blurred by CreateBgSprite rather than placed, so no copy is
    // made.
    picture.Reset();  // blurred in the close-up mode, not placed
  }
  int32_t x = 0, y = 0;
  SIZE size{};
  // No copy is made when PlaceAt reports the picture is used unchanged, which matches
  // PlacePicture's early return.
  if (!picture || !PlaceAt(picture.Get(), info, d, &x, &y, &size) || size.cx <= 0 || size.cy <= 0) return;
  int w = 0, h = 0;
  picture->GetSize(&w, &h);
  ref_ptr<IGBg> placed;
  GLibCreateInstance(CLSID_GLibBg, placed);
  auto* plain = dynamic_cast<GLibBg*>(placed.Get());
  if (plain == nullptr || FAILED(plain->CreateUncleared(w, h, false, false))) return;
  ahead->Place(picture.Get(), info, d, placed.Get(), x, y, size);
  while (real && !ahead->PlacedReady()) GLibWaitFrame();
}

// With no previous page, the CG, background and every stand slot count as changed, and all are
// drawn at once.
int32_t GLibScDirector::DrawPlanes(IGCDBNode* page) { return DrawPlanesBody(page, nullptr, 0); }

// Acts only when the zoom mode changes. The window is lifted to 10002, above the two moving bands
// at 10001. The bands slide only while the scene fader runs, then the static band picture, or
// nothing when leaving, goes to the overlap layer.
HRESULT GLibScDirector::ZoomPlanes(IGCDBNode* page, IGCDBNode* prev) {
  const int32_t zoom = GLibScReadLong(page, "plane/zoom/mode");
  const int32_t prevZoom = prev != nullptr ? GLibScReadLong(prev, "plane/zoom/mode") : -1;
  if (zoom == prevZoom) return S_OK;
  GLibJob* root = GLibScRootJob();
  GLibScTextWindow* tw = m_textWindow.Get();
  if (root != nullptr && tw != nullptr) root->AddChild(tw, 10002);

  ref_ptr<GLibSprite> bands[2];
  for (auto& b : bands) {
    ref_ptr<GLibSpriteBox> box(new GLibSpriteBox());
    box->SetSize(kScreenW, 75);
    box->SetColor(0xFF000000u);
    box->SetPosition(0, 600);
    b = box;
    if (root != nullptr) root->AddChild(box.Get(), 10001);
  }
  const bool on = zoom != 0;
  ref_ptr<GLibSpriteBg> band = GLibNewSpriteBg();
  IGScLayer* ov = static_cast<IGScDirector*>(this)->FindLayer("ov");
  if (on) {
    ref_ptr<IGBg> picture = BandPicture();
    if (band) band->SetImage(picture.Get());
    if (band && root != nullptr) root->AddChild(band.Get(), 82);
  } else {
    if (ov != nullptr) ov->SetContent(nullptr, 0);
    if (page != nullptr) page->GetString("/plane/overlap/name")->SetString("");
  }
  int32_t total = glib_sc_range::Ms(GLibScReadLong(page, "plane/zoom/time"));
  // A zoom time of 0 means 1800 ms.
  if (total == 0) total = 1800;
  GLibTimeCounter watch;
  watch.Set(0, 0);
  IGSceneFader* fader = GLibScSceneFader();
  while (fader != nullptr && fader->IsRunning()) {
    const int32_t tt = std::min(std::max(watch.Get(), 0), total);
    const double s = std::sin(3.141592 / 2 * tt / total);
    // Entering moves the top band from -75 to 0 and the bottom one from 600 to 525; leaving
    // reverses this. Worked example at the halfway point: s = sin(pi/4) = 0.707, so entering gives
    // top -21 and bottom 546.
    const int32_t top = static_cast<int32_t>(on ? -75 * (1 - s) : -75 * s);
    const int32_t bottom = static_cast<int32_t>(on ? 600 * (1 - s) + 525 * s : 525 * (1 - s) + 600 * s);
    bands[0]->SetPosition(0, top);
    bands[1]->SetPosition(0, bottom);
    GLibWaitFrame();
  }
  GLibWaitFrame();
  if (fader != nullptr) fader->Begin();
  GLibWaitFrame();
  for (auto& b : bands) b->Detach();
  if (band) band->Detach();
  if (ov != nullptr) ov->SetContent(on ? band.Get() : nullptr, 0);
  ref_ptr<IGFaderPlugin> plain = MakePlainFade();
  GLibRunSceneFade(plain.Get(), 0);
  // The window goes back under the base sprite at order 100.
  if (tw != nullptr && m_baseSprite) m_baseSprite->AddChild(tw, 100);
  return S_OK;
}

ref_ptr<IGBg> GLibScDirector::LoadBgImage(int32_t number) {
  IGCDBNode* table = m_player ? m_player->GetTableCDB() : nullptr;
  IGCDBNode* row = table != nullptr ? table->GetNode(GLibFormatString("bg/%d", number).c_str()) : nullptr;
  // A number missing from the table gives a null picture, and the sprite is left without an image.
  if (row == nullptr) return ref_ptr<IGBg>();
  const std::string path = std::string("pic/") + GLibScReadString(row, "filename");
  return GLibLoadBg(path.c_str(), 5);
}

ref_ptr<IGBg> GLibScDirector::LoadCgImage(int32_t number, bool seen, const char* postfix) {
  IGCDBNode* table = m_player ? m_player->GetTableCDB() : nullptr;
  IGCDBNode* row = table != nullptr ? table->GetNode(GLibFormatString("cg/%d", number).c_str()) : nullptr;
  if (row == nullptr) return ref_ptr<IGBg>();
  std::string file = GLibScReadString(row, "filename");
  if (postfix != nullptr && postfix[0] != '\0') {
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos) file.insert(dot, postfix);
  }
  ref_ptr<IGBg> picture = GLibLoadBg(("pic/" + file).c_str(), 5);
  // The global seen flag is set whether or not the picture loaded.
  if (seen && m_player && m_player->GetGlobalCDB() != nullptr) {
    m_player->GetGlobalCDB()->GetLong(GLibFormatString("/cg/%d", number).c_str())->SetValue(1);
  }
  return picture;
}

// Blur key 0 shows the picture plainly. Any other key looks up a blurred copy cached under the
// number and key, or builds one and caches it. A missing picture returns S_OK with an empty
// sprite.
HRESULT GLibScDirector::CreateBgSprite(ref_ptr<GLibSpriteBg>& out, int32_t number, int32_t blurKey) {
  out = GLibNewSpriteBg();
  if (!out) return E_FAIL;
  ref_ptr<IGBg> picture = LoadBgImage(number);
  if (!picture) return S_OK;
  if (blurKey == 0) {
    out->SetImage(picture.Get());
    return S_OK;
  }
  const std::string key = GLibFormatString("boke_bg:%d:%d", number, blurKey);
  IGBgMng* mng = BgMng();
  ref_ptr<IGBg> blurred;
  if (mng != nullptr && SUCCEEDED(mng->GetFromCache(key.c_str(), blurred.PutRef())) && blurred) {
    out->SetImage(blurred.Get());
    return S_OK;
  }
  int w = 0, h = 0;
  picture->GetSize(&w, &h);
  ref_ptr<IGBg> half = GLibCreateBg(std::max(1, w / 2), std::max(1, h / 2), false, false);
  // Worked example for a width of 800: mx = 92, so columns 92 to 708 (616 wide) shrink to 400
  // wide, are filtered, then stretch back to 800. The picture comes out blurred and about 1.3
  // times larger.
  const int32_t mx = static_cast<int32_t>(w * 0.23076922 / 2), my = static_cast<int32_t>(h * 0.23076922 / 2);
  const RECT part{mx, my, w - mx, h - my};
  const SIZE halfSize{std::max(1, w / 2), std::max(1, h / 2)};
  half->Blt(picture.Get(), 0, 0, 255, &part, &halfSize, nullptr, 2);
  ref_ptr<IGBg> soft = GLibNewBg();
  BgFocusOutFilter(half.Get(), 7).Apply(soft.Get());
  blurred = GLibCreateBg(w, h, false, false);
  const SIZE full{w, h};
  blurred->Blt(soft.Get(), 0, 0, 255, nullptr, &full, nullptr, 2);
  if (mng != nullptr) mng->AddToCache(key.c_str(), blurred.Get(), 5);
  out->SetImage(blurred.Get());
  return S_OK;
}

HRESULT GLibScDirector::CreateCgSprite(ref_ptr<GLibSpriteBg>& out, int32_t number, bool seen, const char* postfix) {
  out = GLibNewSpriteBg();
  if (!out) return E_FAIL;
  ref_ptr<IGBg> picture = LoadCgImage(number, seen, postfix);
  if (picture) out->SetImage(picture.Get());
  return S_OK;
}

// A character or stx entry missing from the table returns S_OK with an empty sprite. A file that
// fails to open is reported with its path, and the call returns E_FAIL with `out` reset.
HRESULT GLibScDirector::CreateStandSprite(ref_ptr<GLibStxSprite>& out, const char* id, const char* cloth,
                                          int32_t face, bool large, uint32_t tint) {
  out = ref_ptr<GLibStxSprite>(new GLibStxSprite());
  IGCDBNode* table = m_player ? m_player->GetTableCDB() : nullptr;
  const std::string row = std::string("stand/") + (id != nullptr ? id : "");
  if (table == nullptr || table->GetNode(row.c_str()) == nullptr || !GLibScHasString(table, (row + "/stx").c_str())) {
    return S_OK;
  }
  const std::string path = std::string("pic/") + GLibScReadString(table, (row + "/stx").c_str());
  ref_ptr<GLibStxFile> file;
  std::string opened;
  // A file from the ahead work is used only when it was opened from this same path. Otherwise it
  // is opened here.
  if (!m_planesAhead || !m_planesAhead->TakeStx(StxKey(id, large), &file, &opened) || opened != path) {
    file = OpenStandFile(path, large);
  }
  if (!file) {
    GLibDefaultErrorBox.Printf(kStxOpenError, path.c_str());
    out.Reset();
    return E_FAIL;
  }
  out->SetImage(file.Get());
  const std::string costume = StandCloth(table, row, cloth);
  const std::string faceKey = GLibFormatString("%s/face_map/%s/%d", row.c_str(), costume.c_str(), face);
  // The sprite is composed only when the face map has an entry; otherwise it keeps just the file.
  if (GLibScHasLong(table, faceKey.c_str())) {
    out->Compose(costume.c_str(), GLibScReadLong(table, faceKey.c_str()), 0, tint);
  }
  return S_OK;
}

// Only a nonzero number that differs from the previous page's is prepared. In every other case the
// prepared file is cleared. This requires the music service to be a GLibMusicMng.
void GLibScDirector::PrepareMusic(IGCDBNode* page, IGCDBNode* prev) {
  auto* music = dynamic_cast<GLibMusicMng*>(GLibScMusic());
  if (music == nullptr) return;
  // As PlayMusic will start it.
  IGCDBNode* table = m_player ? m_player->GetTableCDB() : nullptr;
  const int32_t n = GLibScReadLong(page, "music/no");
  const int32_t m = prev != nullptr ? GLibScReadLong(prev, "music/no") : -1;
  IGCDBNode* row =
      n != 0 && n != m && table != nullptr ? table->GetNode(GLibFormatString("music/%d", n).c_str()) : nullptr;
  if (row == nullptr) {
    music->PrepareFile(nullptr, false, 0);
    return;
  }
  int32_t start = GLibScReadLong(page, "music/from");
  // A start of 0 falls back to the table's start_pos, as in PlayMusic.
  if (start == 0) start = GLibScReadLong(row, "start_pos");
  const std::string path = std::string("music/") + GLibScReadString(row, "filename");
  music->PrepareFile(path.c_str(), GLibScReadLong(row, "loop") != 0, start);
}

HRESULT GLibScDirector::PlayMusic(IGCDBNode* page, IGCDBNode* prev) {
  IGMusicMngEx* music = GLibScMusic();
  const int32_t n = GLibScReadLong(page, "music/no");
  const int32_t m = prev != nullptr ? GLibScReadLong(prev, "music/no") : -1;
  // Fade times of 0 .. one hour.
  const int32_t fadeIn = glib_sc_range::Ms(GLibScReadLong(page, "page_setting/music_fade/fadein_time"));
  const int32_t fadeOut = glib_sc_range::Ms(GLibScReadLong(page, "page_setting/music_fade/fadeout_time"));
  // The same track continues, and only its volume fades from the previous page's value to this
  // page's.
  if (n != 0 && n == m) {
    const int32_t from = GLibScReadLong(prev, "music/volume");
    const int32_t to = GLibScReadLong(page, "music/volume");
    if (from != to && m_musicMng) {
      m_musicMng->FadeVolume(from, to, GLibScReadLong(page, "page_setting/music_fade/volchange_time"));
    }
  } else if (n != 0) {
    IGCDBNode* table = m_player ? m_player->GetTableCDB() : nullptr;
    IGCDBNode* row = table != nullptr ? table->GetNode(GLibFormatString("music/%d", n).c_str()) : nullptr;
    if (row != nullptr) {
      const std::string path = std::string("music/") + GLibScReadString(row, "filename");
      int32_t start = GLibScReadLong(page, "music/from");
      if (start == 0) start = GLibScReadLong(row, "start_pos");
      if (music != nullptr) music->PlayFile(path.c_str(), GLibScReadLong(row, "loop") != 0, fadeIn, fadeOut, start);
      const int32_t v = GLibScReadLong(page, "music/volume");
      // A new track takes the page volume at once, through a fade of length 0 from v to v.
      if (m_musicMng) m_musicMng->FadeVolume(v, v, 0);
    } else if (music != nullptr) {
      music->Stop(fadeOut);
    }
  } else if (m != 0 && music != nullptr) {
    music->Stop(fadeOut);
  }
  return S_OK;
}

