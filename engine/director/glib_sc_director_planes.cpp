// The page's planes and music. For now the stage shows the page's
// background only: CG, standing pictures and overlaps come later.
#include <cstring>
#include <string>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_string.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_cut_fader.h"
#include "engine/director/glib_sc_director.h"
#include "engine/director/glib_sc_music_mng.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/glib_sc_window.h"
#include "engine/director/glib_stand_mng.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/sprite/glib_scene_helpers.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/surface/glib_bg.h"

void GLibScDirector::ParsePlaneInfo(IGCDBNode* node, PlaneInfo* out) {
  if (out == nullptr) return;
  *out = PlaneInfo();
  if (node == nullptr) return;
  IGCDBData* pos = node->GetData("pos");
  if (pos != nullptr && pos->GetType() == GLIB_CDB_LONGARRAY) {
    auto* a = static_cast<IGCDBDataLongArray*>(pos);
    out->x = a->GetValue(0);
    out->y = a->GetValue(1);
  }
  IGCDBData* alpha = node->GetData("alpha");
  if (alpha != nullptr && alpha->GetType() == GLIB_CDB_LONG) {
    out->alpha = static_cast<uint8_t>(static_cast<IGCDBDataLong*>(alpha)->GetValue() & 0xFF);
  }
  IGCDBData* zoom = node->GetData("zoom");
  if (zoom != nullptr && zoom->GetType() == GLIB_CDB_LONGARRAY) {
    auto* a = static_cast<IGCDBDataLongArray*>(zoom);
    out->zoomX = a->GetValue(0);
    out->zoomY = a->GetValue(1);
  }
}

namespace {

GLibScPlaneInfo PlaneInfoAt(IGCDBNode* page, const char* path) {
  GLibScPlaneInfo info;
  GLibScDirector::ParsePlaneInfo(page != nullptr ? page->GetNode(path) : nullptr, &info);
  return info;
}

}  // namespace

int32_t GLibScDirector::SetupPlanes(IGCDBNode* page, IGCDBNode* prev) {
  int32_t mask = 0;
  IGCDBNode* local = m_player ? m_player->GetLocalCDB() : nullptr;
  if (GLibScReadLong(local, "/system/history/active") != 1 && m_textWindow) {
    const bool hide = GLibScReadLong(page, "page_setting/window/hide") != 0;
    if (hide == m_textWindow->IsVisible()) mask |= GLIB_SC_PLANE_WINDOW;
  }
  const int32_t cg = GLibScReadLong(page, "plane/cg/no");
  const int32_t prevCg = prev != nullptr ? GLibScReadLong(prev, "plane/cg/no") : 0;
  if (prev != nullptr && cg == prevCg) {
    if (cg != 0 && (PlaneInfoAt(page, "plane/cg/plane_info") != PlaneInfoAt(prev, "plane/cg/plane_info") ||
                    std::strcmp(GLibScReadString(page, "plane/cg/view_postfix"),
                                GLibScReadString(prev, "plane/cg/view_postfix")) != 0)) {
      mask |= GLIB_SC_PLANE_CG;
    }
  } else {
    mask |= GLIB_SC_PLANE_CG;
  }
  if (cg == 0) {
    const int32_t zoom = GLibScReadLong(page, "plane/zoom/mode");
    const int32_t prevZoom = prev != nullptr ? GLibScReadLong(prev, "plane/zoom/mode") : -1;
    const int32_t bg = GLibScReadLong(page, "plane/bg/no");
    const int32_t prevBg = prev != nullptr ? GLibScReadLong(prev, "plane/bg/no") : 0;
    const bool bgChanged =
        prev == nullptr || prevCg != 0 || bg != prevBg ||
        (bg != 0 && PlaneInfoAt(page, "plane/bg/plane_info") != PlaneInfoAt(prev, "plane/bg/plane_info"));
    if (bgChanged || zoom != prevZoom) mask |= GLIB_SC_PLANE_BG;
    if (m_standMng) {
      m_standMng->ClearFlags();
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

int32_t GLibScDirector::DrawPlanesBody(IGCDBNode* page, IGCDBNode* prev, int32_t fadeMs) {
  int32_t mask = 0;
  const int32_t bg = GLibScReadLong(page, "plane/bg/no");
  const int32_t prevBg = prev != nullptr ? GLibScReadLong(prev, "plane/bg/no") : 0;
  const GLibScPlaneInfo info = PlaneInfoAt(page, "plane/bg/plane_info");
  if (prev == nullptr || bg != prevBg || info != PlaneInfoAt(prev, "plane/bg/plane_info")) {
    mask |= GLIB_SC_PLANE_BG;
    IGScLayer* layer = static_cast<IGScDirector*>(this)->FindLayer("bg");
    if (layer != nullptr) {
      if (bg == 0) {
        layer->SetContent(nullptr, fadeMs);
      } else {
        ref_ptr<GLibSpriteBg> sprite;
        static_cast<IGScDirector*>(this)->CreateBgSprite(sprite, bg, 0);
        if (sprite) {
          sprite->SetAlpha(info.alpha);
          layer->SetContent(sprite.Get(), fadeMs);
        }
      }
    }
  }
  return mask;
}

int32_t GLibScDirector::DrawPlanes(IGCDBNode* page) { return DrawPlanesBody(page, nullptr, 0); }

HRESULT GLibScDirector::ZoomPlanes(IGCDBNode*, IGCDBNode*) { return S_OK; }

int32_t GLibScDirector::SceneFade(IGCDBNode*, int32_t) {
  ref_ptr<IGFaderPlugin> cut = MakePlainFade();
  GLibRunSceneFade(cut.Get(), 0);
  return 0;
}

ref_ptr<IGFaderPlugin> GLibScDirector::MakePlainFade() { return ref_ptr<IGFaderPlugin>(new GLibScCutFader()); }

ref_ptr<IGBg> GLibScDirector::LoadBgImage(int32_t number) {
  IGCDBNode* table = m_player ? m_player->GetTableCDB() : nullptr;
  IGCDBNode* row = table != nullptr ? table->GetNode(GLibFormatString("bg/%d", number).c_str()) : nullptr;
  if (row == nullptr) return ref_ptr<IGBg>();
  const std::string path = std::string("pic/") + GLibScReadString(row, "filename");
  return GLibLoadBg(path.c_str(), 5);
}

HRESULT GLibScDirector::CreateBgSprite(ref_ptr<GLibSpriteBg>& out, int32_t number, int32_t) {
  out = GLibNewSpriteBg();
  if (!out) return E_FAIL;
  ref_ptr<IGBg> picture = LoadBgImage(number);
  if (picture) out->SetImage(picture.Get());
  return S_OK;
}

HRESULT GLibScDirector::CreateCgSprite(ref_ptr<GLibSpriteBg>& out, int32_t, bool, const char*) {
  out = GLibNewSpriteBg();
  return out ? S_OK : E_FAIL;
}

HRESULT GLibScDirector::CreateStandSprite(ref_ptr<GLibStxSprite>& out, const char*, const char*, int32_t, bool,
                                          uint32_t) {
  out = ref_ptr<GLibStxSprite>();
  return E_FAIL;
}

HRESULT GLibScDirector::PlayMusic(IGCDBNode* page, IGCDBNode* prev) {
  IGMusicMngEx* music = GLibScMusic();
  const int32_t n = GLibScReadLong(page, "music/no");
  const int32_t m = prev != nullptr ? GLibScReadLong(prev, "music/no") : -1;
  const int32_t fadeIn = GLibScReadLong(page, "page_setting/music_fade/fadein_time");
  const int32_t fadeOut = GLibScReadLong(page, "page_setting/music_fade/fadeout_time");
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
      if (m_musicMng) m_musicMng->FadeVolume(v, v, 0);
    } else if (music != nullptr) {
      music->Stop(fadeOut);
    }
  } else if (m != 0 && music != nullptr) {
    music->Stop(fadeOut);
  }
  return S_OK;
}

