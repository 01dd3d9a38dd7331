#include "game/app/screen_pictures.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_helpers.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_log.h"
#include "engine/core/glib_wait_frame.h"
#include "engine/display/glib_bg_ahead.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/storage/glib_cdb.h"
#include "engine/surface/glib_bg.h"
#include "game/app_class.h"
#include "game/assets/game_assets.h"
#include "platform/clock.h"

namespace {

// Each cell a dark translucent plate with a light edge, so that the screen
// and its buttons can still be seen and aimed at.
ref_ptr<IGBg> MakeStandIn(const game_assets::PictureDef& def) {
  ref_ptr<IGBg> bg;
  if (FAILED(GLibCreateInstance(CLSID_GLibBg, bg)) || !bg || FAILED(bg->Create(def.width, def.height, true, false))) {
    return {};
  }
  const int cells = std::max(def.cells, 1);
  const int cellWidth = def.width / cells;
  uint32_t* const* lines = bg->GetLines();
  for (int y = 0; y < def.height; ++y) {
    for (int x = 0; x < def.width; ++x) {
      const int cx = cellWidth > 0 ? x % cellWidth : x;
      const bool edge = y == 0 || y == def.height - 1 || cx == 0 || cx == cellWidth - 1;
      lines[y][x] = edge ? 0xFFC8D0E0u : 0xC0202838u;
    }
  }
  // Each part outlined in every cell, so that buttons cut from one picture
  // stand apart.
  for (const game_assets::LayerDef& l : def.layers) {
    if (std::string(l.layer) != "%parts") continue;
    for (int c = 0; c < cells; ++c) {
      const int left = std::max(0, c * cellWidth + l.left), right = std::min(def.width, c * cellWidth + l.right);
      const int top = std::max(0, l.top), bottom = std::min(def.height, l.bottom);
      for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
          if (y == top || y == bottom - 1 || x == left || x == right - 1) lines[y][x] = 0xFFC8D0E0u;
        }
      }
    }
  }
  if (def.cells == 0) return bg;
  ref_ptr<IGCDBNode> info = GLibNewCDBNode();
  if (!info) return bg;
  info->GetLong("PgxInfo/width")->SetValue(cellWidth);
  info->GetLong("PgxInfo/height")->SetValue(def.height);
  info->GetLong("PgxInfo/num")->SetValue(cells);
  for (const game_assets::LayerDef& l : def.layers) {
    const std::string entry = std::string("LayerInfo/") + l.layer + "/" + std::to_string(l.index);
    IGCDBDataLongArray* rect = info->GetLongArray((entry + "/rect").c_str());
    rect->SetValue(l.left, 0);
    rect->SetValue(l.top, 1);
    rect->SetValue(l.right, 2);
    rect->SetValue(l.bottom, 3);
    if (l.option != nullptr) info->GetString((entry + "/option").c_str())->SetString(l.option);
  }
  ref_ptr<IGBuffer> buffer;
  if (info->SaveToBuffer(buffer.PutRef()) != 0 && buffer) bg->SetData("info", buffer.Get());
  return bg;
}

}  // namespace

ref_ptr<IGBg> LoadScreenPicture(const char* path) {
  if (path == nullptr) return {};
  // The stand-ins belong to the running application; without one each is made anew.
  AppClass* app = AppClass::GetInstance();
  if (app != nullptr) {
    auto& standIns = app->ScreenPictureStandIns();
    if (auto it = standIns.find(path); it != standIns.end()) return it->second;
  }
  ref_ptr<IGBg> bg = GLibLoadBg(path, 5);
  if (bg) return bg;
  for (const game_assets::PictureDef& def : game_assets::FixedPictures()) {
    if (path != std::string(def.path)) continue;
    ref_ptr<IGBg> standIn = MakeStandIn(def);
    if (!standIn) break;
    GLibSystemLog.Printf("picture %s did not load: a plain stand-in takes its place", path);
    if (app != nullptr) app->ScreenPictureStandIns()[path] = standIn;
    return standIn;
  }
  return {};
}

void DecodeScreenPicturesAhead(std::initializer_list<const char*> paths) {
  AppClass* app = AppClass::GetInstance();
  std::vector<std::unique_ptr<GLibBgAhead>> ahead;
  for (const char* path : paths) {
    if (path == nullptr || (app != nullptr && app->ScreenPictureStandIns().count(path) != 0)) continue;
    ahead.push_back(std::make_unique<GLibBgAhead>(path, 5));
  }
  auto ready = [&ahead] { return std::all_of(ahead.begin(), ahead.end(), [](const auto& a) { return a->IsReady(); }); };
  while (!platform::IsVirtualClock() && !ready()) GLibWaitFrame();
  for (auto& a : ahead) a->Cache();
}
