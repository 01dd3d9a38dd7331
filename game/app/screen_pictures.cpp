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
#include "engine/core/glib_text_scanner.h"
#include "engine/core/glib_wait_frame.h"
#include "engine/display/glib_bg_ahead.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/sprite/glib_font.h"
#include "engine/storage/glib_cdb.h"
#include "engine/surface/glib_bg.h"
#include "game/app/avg_texts.h"
#include "game/app_class.h"
#include "game/assets/game_assets.h"
#include "platform/clock.h"
#include "platform/folders.h"

namespace {

// The colours of a stand-in cell in each look: its plate, its edges and its letters.
struct CellColours {
  uint32_t plate, edge, ink;
};
// Any look other than lit or dimmed falls through to the normal colours.
CellColours ColoursOf(game_assets::CellLook look) {
  switch (look) {
    case game_assets::CellLook::kLit:
      return {0xE0605030u, 0xFFFFE0A0u, 0xFFFFFFu};
    case game_assets::CellLook::kDimmed:
      return {0xD8101216u, 0xFF50545Cu, 0xA0A4ACu};
    case game_assets::CellLook::kNormal:
    default:
      return {0xC0202838u, 0xFFC8D0E0u, 0xF0F4FAu};
  }
}

// A caption (CP932) centred in `box` in letters of `size` pixels.
void WriteCaption(IGBg* bg, IGFont* font, int32_t size, const std::string& text, const RECT& box, uint32_t ink) {
  struct Glyph {
    ref_ptr<IGBuffer> coverage;
    GLibGlyphMetrics metrics;
  };
  std::vector<Glyph> glyphs;
  int32_t width = 0;
  // A character whose metrics fail, or that has no coverage bitmap, is skipped and adds nothing to
  // the width.
  for (GLibTextScanner scan(text.c_str()); !scan.IsEnd(); scan.Next()) {
    Glyph g{};
    if (FAILED(font->GetGlyphMetrics(static_cast<uint16_t>(scan.GetChar()), g.coverage.PutRef(), &g.metrics)) ||
        !g.coverage) {
      continue;
    }
    width += g.metrics.advance;
    glyphs.push_back(g);
  }
  uint32_t* const* lines = bg->GetLines();
  int w = 0, h = 0;
  bg->GetSize(&w, &h);
  // Centring example: for a box from 20 to 180 and text 100 wide, drawing starts at x = 50.
  int32_t x = (box.left + box.right - width) / 2;
  // The vertical centre uses the requested letter size, not the glyphs' own heights.
  const int32_t top = (box.top + box.bottom - size) / 2;
  const uint32_t inkRgb = ink & 0xFFFFFFu;
  for (const Glyph& g : glyphs) {
    const int32_t gw = g.metrics.advance, gh = g.metrics.height;
    const uint8_t* cover = g.coverage->GetData();
    // A glyph is drawn only when its coverage buffer holds at least advance × height bytes; a
    // shorter one is skipped, but the pen still advances past it.
    if (int64_t(gw) * gh <= int64_t(g.coverage->GetSize())) {
      for (int32_t y = 0; y < gh; ++y) {
        for (int32_t c = 0; c < gw; ++c) {
          const int32_t px = x + c, py = top + y;
          const uint32_t a = cover[y * gw + c];
          // Pixels are clipped both to the caption box and to the bitmap itself.
          if (a == 0 || px < box.left || px >= box.right || py < box.top || py >= box.bottom || px >= w || py >= h) {
            continue;
          }
          // The letter over the plate.
          uint32_t& d = lines[py][px];
          // A linear blend by coverage out of 255: a = 255 gives the ink and a = 0 leaves the
          // pixel as it was.
          auto mix = [a](uint32_t over, uint32_t under) { return (over * a + under * (255 - a)) / 255; };
          const uint32_t da = d >> 24;
          // The alpha is a + da·(255−a)/255. For example, coverage 128 over a plate of alpha 192
          // gives 128 + 95 = 223.
          d = (a + da * (255 - a) / 255) << 24 | mix(inkRgb >> 16, (d >> 16) & 0xFF) << 16 |
              mix((inkRgb >> 8) & 0xFF, (d >> 8) & 0xFF) << 8 | mix(inkRgb & 0xFF, d & 0xFF);
        }
      }
    }
    x += gw;
  }
}

// Each cell a dark translucent plate with a light edge, so that the screen
// and its buttons can still be seen and aimed at; the cells of a button's
// states lit or dimmed as the state asks, so that a disabled button looks it
// and the one under the pointer lights.
ref_ptr<IGBg> MakeStandIn(const game_assets::PictureDef& def) {
  ref_ptr<IGBg> bg;
  if (FAILED(GLibCreateInstance(CLSID_GLibBg, bg)) || !bg || FAILED(bg->Create(def.width, def.height, true, false))) {
    return {};
  }
  // A picture with no cells is drawn as one cell. When the picture is narrower than its cell
  // count, cellWidth becomes 0 and every column falls in cell 0.
  const int cells = std::max(def.cells, 1);
  const int cellWidth = def.width / cells;
  const std::vector<game_assets::CellLook>* looks = game_assets::StandInCellLooks(def.path);
  auto colours = [looks, cellWidth](int x) {
    const size_t cell = cellWidth > 0 ? static_cast<size_t>(x / cellWidth) : 0;
    return ColoursOf(looks != nullptr && cell < looks->size() ? (*looks)[cell] : game_assets::CellLook::kNormal);
  };
  uint32_t* const* lines = bg->GetLines();
  for (int y = 0; y < def.height; ++y) {
    for (int x = 0; x < def.width; ++x) {
      // The edge pixels are the picture's top and bottom rows and each cell's first and last
      // columns; with cellWidth 50 that means columns 0, 49, 50, 99 and so on.
      const int cx = cellWidth > 0 ? x % cellWidth : x;
      const bool edge = y == 0 || y == def.height - 1 || cx == 0 || cx == cellWidth - 1;
      const CellColours c = colours(x);
      lines[y][x] = edge ? c.edge : c.plate;
    }
  }
  // Each part outlined in every cell, so that buttons cut from one picture
  // stand apart, with its caption, so that they can be told apart.
  const std::vector<const char*>* captions = game_assets::ButtonCaptions(def.path);
  ref_ptr<IGFont> font;
  int32_t fontSize = 0;
  for (const game_assets::LayerDef& l : def.layers) {
    // Only %parts layers are outlined and captioned here; every layer still goes into the info
    // node below.
    if (std::string(l.layer) != "%parts") continue;
    std::string caption;
    if (captions != nullptr && l.index >= 0 && size_t(l.index) < captions->size()) {
      caption = platform::Utf8ToCp932((*captions)[size_t(l.index)]);
    }
    // The letter size is 5/9 of the part's height, kept within 10 to 24: a part 36 high gets 20,
    // and one 90 high gets 24.
    const int32_t size = std::clamp((l.bottom - l.top) * 5 / 9, 10, 24);
    // A font is made only when the size changes, so parts of equal size share one. If creation
    // fails there is no font, and the captions are skipped until a different size asks for a new
    // one.
    if (!caption.empty() && (!font || size != fontSize)) {
      font = GLibNewFont();
      fontSize = size;
      if (font && FAILED(font->CreateFromFace(size, kFaceMsGothic, 4))) font.Reset();
    }
    for (int c = 0; c < cells; ++c) {
      // The part's rectangle is moved into each cell and clipped to the picture, and its outline
      // takes that cell's state colour.
      const int left = std::max(0, c * cellWidth + l.left), right = std::min(def.width, c * cellWidth + l.right);
      const int top = std::max(0, l.top), bottom = std::min(def.height, l.bottom);
      const CellColours look = colours(c * cellWidth);
      for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
          if (y == top || y == bottom - 1 || x == left || x == right - 1) lines[y][x] = look.edge;
        }
      }
      if (font && !caption.empty()) {
        WriteCaption(bg.Get(), font.Get(), size, caption, RECT{left, top, right, bottom}, look.ink);
      }
    }
  }
  // A picture defined with zero cells gets no info node.
  if (def.cells == 0) return bg;
  ref_ptr<IGCDBNode> info = GLibNewCDBNode();
  if (!info) return bg;
  info->GetLong("PgxInfo/width")->SetValue(cellWidth);
  info->GetLong("PgxInfo/height")->SetValue(def.height);
  info->GetLong("PgxInfo/num")->SetValue(cells);
  for (const game_assets::LayerDef& l : def.layers) {
    // Each layer's entry path is LayerInfo/<layer>/<index>, holding the rect as left, top, right,
    // bottom and an optional option string.
    const std::string entry = std::string("LayerInfo/") + l.layer + "/" + std::to_string(l.index);
    IGCDBDataLongArray* rect = info->GetLongArray((entry + "/rect").c_str());
    rect->SetValue(l.left, 0);
    rect->SetValue(l.top, 1);
    rect->SetValue(l.right, 2);
    rect->SetValue(l.bottom, 3);
    if (l.option != nullptr) info->GetString((entry + "/option").c_str())->SetString(l.option);
  }
  ref_ptr<IGBuffer> buffer;
  // The node is attached only when SaveToBuffer returns nonzero and a buffer came back.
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
  // On the virtual clock the waiting loop is skipped entirely and Cache is reached in the same
  // frame.
  auto ready = [&ahead] { return std::all_of(ahead.begin(), ahead.end(), [](const auto& a) { return a->IsReady(); }); };
  while (!platform::IsVirtualClock() && !ready()) GLibWaitFrame();
  for (auto& a : ahead) a->Cache();
}
