/*
 * Draws small placeholder pictures and saves them as PGX files under a data folder. A
 * FixturePicture describes a bordered rectangle split into side-by-side state cells, plus the
 * layer rectangles that go into an "info" CDB attached to the picture. Write renders and saves one
 * picture. WriteGameFixtures feeds Write a fixed list, then pictures built from the game's fixed
 * picture definitions for the title set and the staff roll. A picture that fails does not stop the
 * rest.
 */
#include "game/runner/fixture_data.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_pgx.h"
#include "engine/factories/engine_factories.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_stream.h"
#include "engine/surface/glib_bg.h"
#include "game/assets/game_assets.h"

namespace game_runner {
namespace {

// One layer rectangle, stored at "LayerInfo/<name>/<index>/rect".
struct Layer {
  const char* name;
  int index;
  RECT rect;
};

struct FixturePicture {
  const char* path;
  int width, height;
  uint32_t fill, border;
  int cells;  // side by side, each width / cells wide
  std::vector<Layer> layers;
};

// The rectangle is stored as a four-entry long array in left, top, right, bottom order.
void SetRect(IGCDBNode* info, const std::string& path, const RECT& r) {
  IGCDBDataLongArray* a = info->GetLongArray(path.c_str());
  a->SetValue(r.left, 0);
  a->SetValue(r.top, 1);
  a->SetValue(r.right, 2);
  a->SetValue(r.bottom, 3);
}

bool Write(const std::string& dataDir, const FixturePicture& p) {
  ref_ptr<GLibBg> bg(new GLibBg());
  if (FAILED(bg->Create(p.width, p.height, true, false))) return false;
  // Integer division: the buttons sheet gives 540 / 3 = 180, and the menu base gives 2640 / 6 =
  // 440.
  const int cellWidth = p.width / p.cells;
  uint32_t* bits = bg->GetBits();
  // The pitch is in bytes; dividing by 4 gives pixels per row for the 32-bit surface.
  const int pitch = bg->GetPitch() / 4;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const int cx = x % cellWidth;
      // Each cell gets its own two-pixel border: with cellWidth 180, x = 181 gives cx = 1, an edge
      // pixel of the second cell.
      const bool edge = cx < 2 || y < 2 || cx >= cellWidth - 2 || y >= p.height - 2;
      // Later cells (button states) are lighter.
      const uint32_t shade = static_cast<uint32_t>(x / cellWidth) * 0x00202020u;
      // The shade is added per cell, so the third cell (x / cellWidth = 2) adds 0x00404040 to its
      // colour.
      bits[y * pitch + x] = (edge ? p.border : p.fill) + shade;
    }
  }
  ref_ptr<IGCDBNode> info = GLibNewCDBNode();
  if (!info) return false;
  // The width recorded is one cell's, and num holds the cell count.
  info->GetLong("PgxInfo/width")->SetValue(cellWidth);
  info->GetLong("PgxInfo/height")->SetValue(p.height);
  info->GetLong("PgxInfo/num")->SetValue(p.cells);
  for (const Layer& l : p.layers) {
    SetRect(info.Get(), std::string("LayerInfo/") + l.name + "/" + std::to_string(l.index) + "/rect", l.rect);
  }
  IGBuffer* buffer = nullptr;
  info->SaveToBuffer(&buffer);
  if (buffer == nullptr) return false;
  bg->SetData("info", buffer);
  // The buffer reference that SaveToBuffer handed out is released once it is attached to the
  // picture.
  buffer->Release();

  const std::filesystem::path path = std::filesystem::path(dataDir) / p.path;
  std::filesystem::create_directories(path.parent_path());
  ref_ptr<GLibFileStream> out(new GLibFileStream());
  if (!out->Open(path.string().c_str(), "wb")) return false;
  ref_ptr<GLibPGXSaver> saver(new GLibPGXSaver());
  // True only when the PGX save succeeded and the flush returned 0.
  return SUCCEEDED(saver->Save(out.Get(), bg.Get())) && out->Flush() == 0;
}

}  // namespace

bool WriteGameFixtures(const std::string& dataDir) {
  // The factories and a manager are set up only when none exists; the guard removes the manager on
  // return.
  std::unique_ptr<GLibInterfaceMng> guard;
  if (GLibGetInterfaceMng() == nullptr) {
    GLibInstallEngineFactories();
    guard = std::make_unique<GLibInterfaceMng>();
  }
  const uint32_t frame = 0xE0203050u, edge = 0xFFC0D0E0u;
  const FixturePicture pictures[] = {
      {"parts/common/cmn_window.pgx", 120, 60, frame, edge, 1,
       {{"%text", 0, {10, 10, 110, 50}}, {"%zoom", 0, {20, 20, 100, 40}}}},
      {"parts/common/cmn_window2.pgx", 40, 30, frame, edge, 1,
       {{"%text", 0, {5, 5, 35, 25}}, {"%zoom", 0, {10, 10, 30, 20}}}},
      {"parts/common/cmn_window_yesno.pgx", 240, 120, frame, edge, 1,
       {{"%text", 0, {10, 10, 230, 70}},
        {"%zoom", 0, {20, 20, 220, 60}},
        {"%yes", 0, {40, 80, 100, 110}},
        {"%no", 0, {140, 80, 200, 110}}}},
      // Three parts (yes, no, OK) in each of three state cells.
      {"parts/common/cmn_buttons.pgx", 540, 30, 0xFF405070u, 0xFFFFFFFFu, 3,
       {{"%parts", 0, {0, 0, 60, 30}}, {"%parts", 1, {60, 0, 120, 30}}, {"%parts", 2, {120, 0, 180, 30}}}},
      // The choice button base: six state cells.
      {"parts/frame/win_menu_base.pgx", 2640, 60, 0xFF304060u, edge, 6,
       {{"%text", 0, {20, 10, 420, 50}}, {"%zoom", 0, {30, 5, 410, 55}}}},
      {game_assets::kGaijiHeart12, 12, 12, 0xFFE04060u, 0xFFE04060u, 1, {}},
      {game_assets::kGaijiHeart16, 16, 16, 0xFFE04060u, 0xFFE04060u, 1, {}},
      {game_assets::kGaijiHeart24, 24, 24, 0xFFE04060u, 0xFFE04060u, 1, {}},
      {game_assets::kGaijiMarks[game_assets::kGaijiMarkCount - 1], 24, 24, 0x00000000u, 0xFFFFFFFFu, 1, {}},
      {game_assets::kGaijiDot, 10, 10, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, {}},
      {"parts/title/brand_logo.pgx", 400, 300, 0xFFFFFFFFu, 0xFF203040u, 1, {}},
  };
  bool ok = true;
  // Write comes before && so each picture is still written after an earlier one failed.
  for (const FixturePicture& p : pictures) ok = Write(dataDir, p) && ok;
  // The title set and the staff roll as the game names them, with the
  // layers it places its parts by; each picture a colour of its own.
  for (const game_assets::PictureDef& pic : game_assets::FixedPictures()) {
    const std::string path = pic.path;
    // Only paths under "pic/parts/title/" and the staff roll are drawn here.
    if (path.rfind("pic/parts/title/", 0) != 0 && path != game_assets::kStaffRoll) continue;
    std::string group, member;
    if (!game_assets::SplitAssetPath(path, &group, &member)) continue;
    // The cell count is raised to at least 1, since Write divides the width by it.
    FixturePicture p{nullptr, pic.width, pic.height, 0, 0xFFFFFFFFu, std::max(pic.cells, 1), {}};
    // The path points into member, which outlives the Write call below in the same iteration.
    p.path = member.c_str();
    // Alpha is forced opaque and each channel is kept at 0x7F or below; the colour follows the
    // library's string hash of the path.
    p.fill = 0xFF000000u | (static_cast<uint32_t>(std::hash<std::string>{}(path)) & 0x007F7F7Fu);
    for (const game_assets::LayerDef& l : pic.layers) {
      p.layers.push_back({l.layer, l.index, RECT{l.left, l.top, l.right, l.bottom}});
    }
    ok = Write(dataDir, p) && ok;
  }
  return ok;
}

}  // namespace game_runner
