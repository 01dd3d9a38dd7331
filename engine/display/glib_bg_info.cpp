#include "engine/display/glib_bg_info.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/core/glib_helpers.h"
#include "engine/surface/glib_picture_limits.h"

namespace {

// The tree belongs to a picture that may sit in the surface cache, so reads
// never create or retype data: a missing or mistyped value reads as 0 / "".
int32_t ReadLong(IGCDBNode* node, const char* path) {
  IGCDBData* d = node->GetData(path);
  if (d == nullptr || d->GetType() != GLIB_CDB_LONG) return 0;
  return static_cast<IGCDBDataLong*>(d)->GetValue();
}

const char* ReadString(IGCDBNode* node, const char* path) {
  IGCDBData* d = node->GetData(path);
  if (d == nullptr || d->GetType() != GLIB_CDB_STRING) return "";
  const char* s = static_cast<IGCDBDataString*>(d)->GetString();
  return s != nullptr ? s : "";
}

// The long array at the path, or null.
IGCDBDataLongArray* FindLongArray(IGCDBNode* node, const char* path) {
  IGCDBData* d = node->GetData(path);
  if (d == nullptr || d->GetType() != GLIB_CDB_LONGARRAY) return nullptr;
  return static_cast<IGCDBDataLongArray*>(d);
}

// Element i of the array; a short array reads 0 past its end without growing.
int32_t ElementOf(IGCDBDataLongArray* a, int32_t i) { return i < a->GetCount() ? a->GetValue(i) : 0; }

std::string EntryPath(const char* layer, int index) {
  return std::string("LayerInfo/") + (layer != nullptr ? layer : "") + "/" + std::to_string(index);
}

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

HRESULT LayerRectOf(IGCDBNode* info, const char* layer, int index, RECT* out) {
  if (info == nullptr) return E_FAIL;
  IGCDBNode* entry = info->GetNode(EntryPath(layer, index).c_str());
  if (entry == nullptr) return E_FAIL;
  IGCDBDataLongArray* r = FindLongArray(entry, "rect");
  if (r == nullptr) return E_FAIL;
  if (out != nullptr) *out = RECT{ElementOf(r, 0), ElementOf(r, 1), ElementOf(r, 2), ElementOf(r, 3)};
  return S_OK;
}

bool IsFalse(const std::string& word) {
  static const char kFalse[] = "false";
  if (word.size() != sizeof(kFalse) - 1) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kFalse[i]) return false;
  }
  return true;
}

// Splits "edges;centre" as the scan pattern "%1023[^;];%1023s" does: the
// edges word runs up to the first ';' (none when the text starts with one),
// the centre word is the next run of non-blanks after it.
void SplitZoomOption(const char* text, std::string* edges, std::string* centre) {
  constexpr size_t kMaxWord = 1023;
  edges->clear();
  centre->clear();
  const std::string s = text != nullptr ? text : "";
  const size_t semi = s.find(';');
  const size_t run = semi == std::string::npos ? s.size() : semi;
  if (run == 0) return;
  *edges = s.substr(0, std::min(run, kMaxWord));
  if (run > kMaxWord || semi == std::string::npos) return;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  size_t p = semi + 1;
  while (p < s.size() && blank(s[p])) ++p;
  size_t e = p;
  while (e < s.size() && !blank(s[e]) && e - p < kMaxWord) ++e;
  *centre = s.substr(p, e - p);
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Tiles per piece before the tile is widened: small tiles over a large area
// would otherwise cost one blit per few pixels.
constexpr int64_t kPlainTiles = 16;
constexpr int64_t kWideTile = 64;

// A copy of the tile repeated kx times across and ky times down, with the
// source's alpha flag: blending it once gives the same pixels as blending
// each of its copies, since tiles never overlap.
ref_ptr<IGBg> WidenTile(IGBg* src, const RECT& from, int64_t kx, int64_t ky) {
  const int64_t tw = int64_t(from.right) - from.left;
  const int64_t th = int64_t(from.bottom) - from.top;
  ref_ptr<IGBg> wide;
  GLibCreateInstance(CLSID_GLibBg, wide);
  if (!wide.IsValid() || FAILED(wide->Create(int(tw * kx), int(th * ky), src->HasAlpha(), false))) {
    return ref_ptr<IGBg>();
  }
  uint32_t* const* in = src->GetLines();
  uint32_t* const* out = wide->GetLines();
  for (int64_t y = 0; y < th * ky; ++y) {
    const uint32_t* row = in[from.top + y % th] + from.left;
    for (int64_t x = 0; x < tw * kx; ++x) out[y][x] = row[x % tw];
  }
  return wide;
}

// Draws one edge or centre piece into its destination area, scaled or tiled.
void DrawPiece(IGBg* dst, IGBg* src, const RECT& from, const RECT& area, bool stretch) {
  if (Empty(from) || Empty(area)) return;
  if (stretch) {
    const SIZE size{area.right - area.left, area.bottom - area.top};
    dst->Blt(src, area.left, area.top, 255, &from, &size, nullptr, GLIB_BLT_ALPHA);
    return;
  }
  int64_t tw = int64_t(from.right) - from.left;
  int64_t th = int64_t(from.bottom) - from.top;
  const int64_t aw = int64_t(area.right) - area.left;
  const int64_t ah = int64_t(area.bottom) - area.top;
  IGBg* tileSource = src;
  RECT tile = from;
  ref_ptr<IGBg> wide;
  if (((aw + tw - 1) / tw) * ((ah + th - 1) / th) > kPlainTiles) {
    const int64_t kx = std::min((aw + tw - 1) / tw, (kWideTile + tw - 1) / tw);
    const int64_t ky = std::min((ah + th - 1) / th, (kWideTile + th - 1) / th);
    wide = WidenTile(src, from, kx, ky);
    if (wide.IsValid()) {
      tileSource = wide.Get();
      tw *= kx;
      th *= ky;
      tile = RECT{0, 0, int(tw), int(th)};
    }
  }
  const int64_t nx = (aw + tw - 1) / tw;
  const int64_t ny = (ah + th - 1) / th;
  for (int64_t j = 0; j < ny; ++j) {
    for (int64_t i = 0; i < nx; ++i) {
      dst->Blt(tileSource, static_cast<int>(area.left + i * tw), static_cast<int>(area.top + j * th), 255, &tile,
               nullptr, &area, GLIB_BLT_ALPHA);
    }
  }
}

}  // namespace

GLibBgInfo::GLibBgInfo(IGBg* surface) {
  if (surface == nullptr) return;
  info = ref_ptr<IGCDBNode>(surface->GetInfo());
  if (const RECT* r = surface->GetRect()) rect = *r;
}

GLibBgInfo::~GLibBgInfo() { info.Reset(); }

// The cell count the tree asks for, bounded by what the picture can hold:
// cells lie side by side, so no more than width / cell width of them (or one
// per pixel column when the cell width is missing). Below 1: 0.
int32_t GLibBgInfo::CellCount() {
  const int32_t num = ReadLong(info.Get(), "PgxInfo/num");
  if (num < 1) return 0;
  const int64_t width = int64_t(rect.right) - rect.left;
  const int32_t w = ReadLong(info.Get(), "PgxInfo/width");
  const int64_t fit = std::max<int64_t>(1, w >= 1 ? width / w : width);
  if (num > fit) {
    GLibReportBadData("PgxInfo: %d cells of width %d do not fit a picture %lld pixels wide", num, w,
                      static_cast<long long>(width));
    return static_cast<int32_t>(fit);
  }
  return num;
}

int GLibBgInfo::GetPatternNum() {
  if (!info) return 1;
  const int32_t num = CellCount();
  return num < 1 ? 1 : num;
}

HRESULT GLibBgInfo::GetPatternRect(int n, RECT* out) {
  if (out == nullptr) return S_OK;
  if (!info) {
    *out = rect;
    return S_OK;
  }
  const int64_t w = ReadLong(info.Get(), "PgxInfo/width");
  const int32_t h = ReadLong(info.Get(), "PgxInfo/height");
  const int32_t num = CellCount();
  if (num < 1) {
    *out = rect;
    return S_OK;
  }
  // Cell sizes outside the picture describe no cell of it.
  if (w < 0 || w > int64_t(rect.right) - rect.left || h < 0 || h > int64_t(rect.bottom) - rect.top) {
    GLibReportBadData("PgxInfo: cell size %lldx%d outside the picture", static_cast<long long>(w), h);
    *out = rect;
    return S_OK;
  }
  const int64_t cell = std::min<int64_t>(n, num - 1);
  *out = RECT{Clamp32(w * cell), 0, Clamp32(w * (cell + 1)), h};
  return S_OK;
}

int GLibBgInfo::GetLayerCount(const char* layer) {
  if (!info) return 0;
  IGCDBNode* node = info->GetNode((std::string("LayerInfo/") + (layer != nullptr ? layer : "") + "/").c_str());
  if (node == nullptr) return 0;
  int count = 0;
  while (count < INT32_MAX && node->GetNode(std::to_string(count).c_str()) != nullptr) ++count;
  return count;
}

HRESULT GLibBgInfo::GetLayerRect(const char* layer, int index, RECT* out) {
  RECT r{};
  if (FAILED(LayerRectOf(info.Get(), layer, index, &r))) return E_FAIL;
  // Every corner must lie within the picture the tree describes.
  auto inside = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
  if (!inside(r.left, rect.left, rect.right) || !inside(r.right, rect.left, rect.right) ||
      !inside(r.top, rect.top, rect.bottom) || !inside(r.bottom, rect.top, rect.bottom)) {
    GLibReportBadData("LayerInfo/%s/%d: rect (%d, %d, %d, %d) outside the picture", layer != nullptr ? layer : "",
                      index, r.left, r.top, r.right, r.bottom);
    return E_FAIL;
  }
  if (out != nullptr) *out = r;
  return S_OK;
}

const char* GLibBgInfo::GetLayerOption(const char* layer, int index) {
  if (!info) return nullptr;
  IGCDBNode* entry = info->GetNode(EntryPath(layer, index).c_str());
  if (entry == nullptr) return nullptr;
  return ReadString(entry, "option");
}

HRESULT GLibGetBgLayerRect(IGBg* surface, const char* layer, int index, RECT* out) {
  if (surface == nullptr) return E_FAIL;
  GLibBgInfo info(surface);
  return info.GetLayerRect(layer, index, out);
}

HRESULT GLibMakeNineSliceBg(IGBg* source, const RECT* srcRect, int width, int height, int left, int top, int right,
                            int bottom, bool stretchEdges, bool stretchCentre, IGBg** out) {
  if (source == nullptr || out == nullptr) return E_FAIL;
  // An empty target (a sprite not sized yet) is no error worth a log line.
  if (width < 1 || height < 1 || !GLibPictureSizeAllowed(width, height, "nine-slice")) return E_FAIL;
  const SIZE whole = *source->GetSizeV();
  int64_t sx = 0;
  int64_t sy = 0;
  int64_t sw = whole.cx;
  int64_t sh = whole.cy;
  if (srcRect != nullptr) {
    sx = srcRect->left;
    sy = srcRect->top;
    sw = int64_t(srcRect->right) - srcRect->left;
    sh = int64_t(srcRect->bottom) - srcRect->top;
    // Pieces are cut from this area only: it must lie within the source.
    if (sx < 0 || sy < 0 || sw < 0 || sh < 0 || sx + sw > whole.cx || sy + sh > whole.cy) {
      GLibReportBadData("nine-slice: source (%d, %d, %d, %d) outside the %dx%d picture", srcRect->left, srcRect->top,
                        srcRect->right, srcRect->bottom, int(whole.cx), int(whole.cy));
      return E_FAIL;
    }
  }
  ref_ptr<IGBg> bg;
  GLibCreateInstance(CLSID_GLibBg, bg);
  if (!bg.IsValid() || FAILED(bg->Create(width, height, source->HasAlpha(), false))) return E_FAIL;

  // Margins outside 0 .. the larger of the area and the target cannot mark
  // a piece of either: they are held to that range (negative ones take no
  // pixels), so every piece below is computed without overflow and lies in
  // small coordinates.
  const int64_t W = width;
  const int64_t H = height;
  if (left < 0 || top < 0 || right < 0 || bottom < 0 || int64_t(left) + right > sw || int64_t(top) + bottom > sh) {
    GLibReportBadData("nine-slice: margins (%d, %d, %d, %d) do not fit a %lldx%lld area", left, top, right, bottom,
                      static_cast<long long>(sw), static_cast<long long>(sh));
  }
  const int64_t L = std::clamp<int64_t>(left, 0, std::max(sw, W));
  const int64_t T = std::clamp<int64_t>(top, 0, std::max(sh, H));
  const int64_t R = std::clamp<int64_t>(right, 0, std::max(sw, W));
  const int64_t B = std::clamp<int64_t>(bottom, 0, std::max(sh, H));
  auto box = [](int64_t l, int64_t t, int64_t r, int64_t b) {
    return RECT{int32_t(l), int32_t(t), int32_t(r), int32_t(b)};
  };
  // A source piece reaching outside the area is not drawn.
  auto within = [&](const RECT& r) { return r.left >= sx && r.top >= sy && r.right <= sx + sw && r.bottom <= sy + sh; };

  // Corners: unscaled, each at its area's top-left.
  const RECT corners[4][2] = {
      {box(sx, sy, sx + L, sy + T), box(0, 0, L, T)},
      {box(sx + sw - R, sy, sx + sw, sy + T), box(W - R, 0, W, T)},
      {box(sx, sy + sh - B, sx + L, sy + sh), box(0, H - B, L, H)},
      {box(sx + sw - R, sy + sh - B, sx + sw, sy + sh), box(W - R, H - B, W, H)},
  };
  for (const auto& c : corners) {
    const RECT& from = c[0];
    if (Empty(from) || Empty(c[1]) || !within(from)) continue;
    const SIZE own{from.right - from.left, from.bottom - from.top};
    bg->Blt(source, c[1].left, c[1].top, 255, &from, &own, nullptr, GLIB_BLT_ALPHA);
  }

  const RECT pieces[5][2] = {
      {box(sx + L, sy, sx + sw - R, sy + T), box(L, 0, W - R, T)},
      {box(sx + L, sy + sh - B, sx + sw - R, sy + sh), box(L, H - B, W - R, H)},
      {box(sx, sy + T, sx + L, sy + sh - B), box(0, T, L, H - B)},
      {box(sx + sw - R, sy + T, sx + sw, sy + sh - B), box(W - R, T, W, H - B)},
      {box(sx + L, sy + T, sx + sw - R, sy + sh - B), box(L, T, W - R, H - B)},
  };
  for (int i = 0; i < 5; ++i) {
    if (!within(pieces[i][0])) continue;
    DrawPiece(bg.Get(), source, pieces[i][0], pieces[i][1], i < 4 ? stretchEdges : stretchCentre);
  }
  return bg.CopyTo(out);
}

HRESULT GLibMakeZoomBg(IGBg* source, const RECT* srcRect, int width, int height, IGBg** out) {
  if (source == nullptr) return E_FAIL;
  IGCDBNode* info = source->GetInfo();
  if (info == nullptr) return E_FAIL;
  IGCDBDataLongArray* zoom = FindLongArray(info, "LayerInfo/%zoom/0/rect");
  if (zoom == nullptr) {
    return GLibMakeNineSliceBg(source, srcRect, width, height, 0, 0, 0, 0, true, true, out);
  }
  std::string edgesWord;
  std::string centreWord;
  SplitZoomOption(ReadString(info, "LayerInfo/%zoom/0/option"), &edgesWord, &centreWord);

  // Without cell sizes the cell is the whole picture; a cell larger than the
  // picture (or of negative size) is not one of its cells.
  const SIZE whole = *source->GetSizeV();
  int cellW = ReadLong(info, "PgxInfo/width");
  int cellH = ReadLong(info, "PgxInfo/height");
  if (cellW < 0 || cellW > whole.cx || cellH < 0 || cellH > whole.cy) {
    GLibReportBadData("PgxInfo: cell size %dx%d outside the %dx%d picture", cellW, cellH, int(whole.cx),
                      int(whole.cy));
    return E_FAIL;
  }
  if (cellW == 0) cellW = whole.cx;
  if (cellH == 0) cellH = whole.cy;

  const int L = ElementOf(zoom, 0);
  const int T = ElementOf(zoom, 1);
  const int R = Clamp32(int64_t(cellW) - ElementOf(zoom, 2));
  const int B = Clamp32(int64_t(cellH) - ElementOf(zoom, 3));
  return GLibMakeNineSliceBg(source, srcRect, width, height, L, T, R, B, !IsFalse(edgesWord), !IsFalse(centreWord),
                             out);
}

HRESULT GLibShrinkBg(IGBg* source, const SIZE* size, IGBg** out) {
  if (source == nullptr || size == nullptr || out == nullptr) return E_FAIL;
  const int64_t sw = source->GetSizeV()->cx;
  const int64_t sh = source->GetSizeV()->cy;
  const uint8_t* srcBits = reinterpret_cast<const uint8_t*>(source->GetBitsConst());
  if (srcBits == nullptr || sw < 1 || sh < 1) return E_FAIL;
  if (size->cx < 1 || size->cy < 1 || !GLibPictureSizeAllowed(size->cx, size->cy, "shrink")) return E_FAIL;
  const bool alpha = source->HasAlpha();
  ref_ptr<IGBg> bg;
  GLibCreateInstance(CLSID_GLibBg, bg);
  if (!bg.IsValid() || FAILED(bg->Create(size->cx, size->cy, alpha, false))) return E_FAIL;

  const int64_t w = size->cx;
  const int64_t h = size->cy;
  const int64_t srcPitch = source->GetPitch();
  const int64_t dstPitch = bg->GetPitch();
  uint8_t* dstBits = reinterpret_cast<uint8_t*>(bg->GetBits());
  for (int64_t y = 0; y < h; ++y) {
    const int64_t y0 = y * sh / h;
    const int64_t y1 = (y + 1) * sh / h;
    uint32_t* row = reinterpret_cast<uint32_t*>(dstBits + y * dstPitch);
    for (int64_t x = 0; x < w; ++x) {
      const int64_t x0 = x * sw / w;
      const int64_t x1 = (x + 1) * sw / w;
      const int64_t n = (x1 - x0) * (y1 - y0);
      if (n == 0) {
        row[x] = reinterpret_cast<const uint32_t*>(srcBits + y0 * srcPitch)[x0];
        continue;
      }
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int64_t sy = y0; sy < y1; ++sy) {
        const uint32_t* s = reinterpret_cast<const uint32_t*>(srcBits + sy * srcPitch);
        for (int64_t sx = x0; sx < x1; ++sx) {
          const uint32_t p = s[sx];
          sum[0] += p & 0xFF;
          sum[1] += (p >> 8) & 0xFF;
          sum[2] += (p >> 16) & 0xFF;
          sum[3] += p >> 24;
        }
      }
      const uint64_t un = static_cast<uint64_t>(n);
      uint32_t v = uint32_t(sum[0] / un) | uint32_t(sum[1] / un) << 8 | uint32_t(sum[2] / un) << 16;
      if (alpha) v |= uint32_t(sum[3] / un) << 24;
      row[x] = v;
    }
  }
  return bg.CopyTo(out);
}

ref_ptr<IGBg> GLibMakeZoomBgPtr(IGBg* source, const RECT* srcRect, int width, int height) {
  IGBg* made = nullptr;
  if (FAILED(GLibMakeZoomBg(source, srcRect, width, height, &made)) || made == nullptr) return ref_ptr<IGBg>();
  ref_ptr<IGBg> result(made);
  made->Release();
  return result;
}
