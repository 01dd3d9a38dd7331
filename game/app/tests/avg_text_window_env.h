// Pictures for the game windows' tests: plain surfaces with pattern cells and
// named layer rectangles, put into the picture cache under their data paths.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_cdb.h"
#include "engine/core/glib_buffer.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/storage/glib_cdb.h"
#include "engine/surface/glib_bg_helpers.h"

namespace avg_test {

struct Layer {
  const char* name;
  int index;
  RECT rect;
  const char* option;
};

inline void PutPicture(const char* path, int cellW, int cellH, int cells, const std::vector<Layer>& layers,
                       uint32_t argb = 0xFF405080) {
  ref_ptr<IGBg> bg = GLibCreateBg(cellW * cells, cellH, true, false);
  bg->Fill(argb, nullptr);
  ref_ptr<IGCDBNode> info = GLibNewCDBNode();
  info->GetLong("PgxInfo/width")->SetValue(cellW);
  info->GetLong("PgxInfo/height")->SetValue(cellH);
  info->GetLong("PgxInfo/num")->SetValue(cells);
  for (const Layer& l : layers) {
    char base[128];
    std::snprintf(base, sizeof base, "LayerInfo/%s/%d/", l.name, l.index);
    IGCDBDataLongArray* rect = info->GetLongArray((std::string(base) + "rect").c_str());
    rect->SetValue(l.rect.left, 0);
    rect->SetValue(l.rect.top, 1);
    rect->SetValue(l.rect.right, 2);
    rect->SetValue(l.rect.bottom, 3);
    if (l.option != nullptr) info->GetString((std::string(base) + "option").c_str())->SetString(l.option);
  }
  IGBuffer* buffer = nullptr;
  info->SaveToBuffer(&buffer);
  bg->SetData("info", buffer);
  if (buffer != nullptr) buffer->Release();
  GLibScFindService<IGBgMng>(OBJID_IGBgMng)->AddToCache(path, bg.Get(), 5);
}

}  // namespace avg_test
