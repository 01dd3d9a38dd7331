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
#include "engine/sprite/glib_font.h"
#include "engine/sprite/glib_font_style.h"
#include "engine/surface/glib_bg_helpers.h"
#include "game/app/avg_styles.h"

namespace avg_test {

// One named layer rectangle, written by PutPicture under "LayerInfo/<name>/<index>/" as a
// four-long "rect" array in the order left, top, right, bottom; option is only written when it is
// not null.
struct Layer {
  const char* name;
  int index;
  RECT rect;
  const char* option;
};

// Builds a surface cells times cellW wide and cellH high, fills all of it with argb, and attaches
// an info node as its "info" data before caching it under path; for example, a 40 x 20 picture of
// 4 cells becomes one 160 x 20 surface with PgxInfo width 40, height 20 and num 4.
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
    // The rect and option keys share this prefix, so both land under the same layer entry; a
    // second Layer with the same name and index writes to the same keys.
    std::snprintf(base, sizeof base, "LayerInfo/%s/%d/", l.name, l.index);
    IGCDBDataLongArray* rect = info->GetLongArray((std::string(base) + "rect").c_str());
    rect->SetValue(l.rect.left, 0);
    rect->SetValue(l.rect.top, 1);
    rect->SetValue(l.rect.right, 2);
    rect->SetValue(l.rect.bottom, 3);
    if (l.option != nullptr) info->GetString((std::string(base) + "option").c_str())->SetString(l.option);
  }
  // SaveToBuffer hands the serialised node back here, and Release only runs when it produced one.
  IGBuffer* buffer = nullptr;
  info->SaveToBuffer(&buffer);
  bg->SetData("info", buffer);
  if (buffer != nullptr) buffer->Release();
  // Registers the surface in the picture manager's cache under the given data path.
  GLibScFindService<IGBgMng>(OBJID_IGBgMng)->AddToCache(path, bg.Get(), 5);
}

// Every game text style, on the default face at 16 pixels (the game
// director registers the real ones).
inline void RegisterGameStyles() {
  // All 32 game style ids get one registration each.
  const GUID* ids[] = {&STYLEID_Choice, &STYLEID_ChoiceAlt, &STYLEID_Gradient16, &STYLEID_MsgAt, &STYLEID_MsgHero, &STYLEID_MsgHeroine1, &STYLEID_MsgHeroine2, &STYLEID_MsgNarration, &STYLEID_MsgPerson3, &STYLEID_MsgPerson4, &STYLEID_MsgShadow, &STYLEID_NameAt, &STYLEID_NameHero, &STYLEID_NameHeroine1, &STYLEID_NameHeroine2, &STYLEID_NameOther, &STYLEID_NameShadow, &STYLEID_Outline10, &STYLEID_Outline12, &STYLEID_Outline16, &STYLEID_Outline20, &STYLEID_Preview16, &STYLEID_PreviewText, &STYLEID_PreviewRuby, &STYLEID_RubyAt, &STYLEID_RubyHero, &STYLEID_RubyHeroine1, &STYLEID_RubyHeroine2, &STYLEID_RubyNarration, &STYLEID_RubyOther, &STYLEID_RubyPerson3, &STYLEID_RubyPerson4};
  // A single font is shared by every style, and each style gets the same colour and edge markup,
  // so the tests tell styles apart only by their ids.
  ref_ptr<IGFont> font = GLibNewFont();
  font->CreateFromFace(16, nullptr, 4);
  for (const GUID* id : ids) GLibRegisterTextStyle(id, font.Get(), "<font color=FFFFFFFF><edge size=1 color=203050FF>");
}

}  // namespace avg_test
