#include "engine/display/glib_bg_info.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/core/glib_helpers.h"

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

// Draws one edge or centre piece into its destination area, scaled or tiled.
void DrawPiece(IGBg* dst, IGBg* src, const RECT& from, const RECT& area, bool stretch) {
  if (Empty(from) || Empty(area)) return;
  if (stretch) {
    const SIZE size{area.right - area.left, area.bottom - area.top};
    dst->Blt(src, area.left, area.top, 255, &from, &size, nullptr, GLIB_BLT_ALPHA);
    return;
  }
  const int64_t tw = int64_t(from.right) - from.left;
  const int64_t th = int64_t(from.bottom) - from.top;
  const int64_t aw = int64_t(area.right) - area.left;
  const int64_t ah = int64_t(area.bottom) - area.top;
  const int64_t nx = (aw + tw - 1) / tw;
  const int64_t ny = (ah + th - 1) / th;
  for (int64_t j = 0; j < ny; ++j) {
    for (int64_t i = 0; i < nx; ++i) {
      dst->Blt(src, static_cast<int>(area.left + i * tw), static_cast<int>(area.top + j * th), 255, &from, nullptr,
               &area, GLIB_BLT_ALPHA);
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

int GLibBgInfo::GetPatternNum() {
  if (!info) return 1;
  const int32_t num = ReadLong(info.Get(), "PgxInfo/num");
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
  const int32_t num = ReadLong(info.Get(), "PgxInfo/num");
  if (num < 1) {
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
  return LayerRectOf(info.Get(), layer, index, out);
}

const char* GLibBgInfo::GetLayerOption(const char* layer, int index) {
  if (!info) return nullptr;
  IGCDBNode* entry = info->GetNode(EntryPath(layer, index).c_str());
  if (entry == nullptr) return nullptr;
  return ReadString(entry, "option");
}

HRESULT GLibGetBgLayerRect(IGBg* surface, const char* layer, int index, RECT* out) {
  if (surface == nullptr) return E_FAIL;
  return LayerRectOf(surface->GetInfo(), layer, index, out);
}

HRESULT GLibMakeNineSliceBg(IGBg* source, const RECT* srcRect, int width, int height, int left, int top, int right,
                            int bottom, bool stretchEdges, bool stretchCentre, IGBg** out) {
  if (source == nullptr || out == nullptr) return E_FAIL;
  ref_ptr<IGBg> bg;
  GLibCreateInstance(CLSID_GLibBg, bg);
  if (!bg.IsValid() || FAILED(bg->Create(width, height, source->HasAlpha(), false))) return E_FAIL;

  int sx = 0;
  int sy = 0;
  int sw = source->GetSizeV()->cx;
  int sh = source->GetSizeV()->cy;
  if (srcRect != nullptr) {
    sx = srcRect->left;
    sy = srcRect->top;
    sw = srcRect->right - srcRect->left;
    sh = srcRect->bottom - srcRect->top;
  }
  const int W = width;
  const int H = height;
  const int L = left;
  const int T = top;
  const int R = right;
  const int B = bottom;

  // Corners: unscaled, each at its area's top-left.
  const RECT corners[4][2] = {
      {{sx, sy, sx + L, sy + T}, {0, 0, L, T}},
      {{sx + sw - R, sy, sx + sw, sy + T}, {W - R, 0, W, T}},
      {{sx, sy + sh - B, sx + L, sy + sh}, {0, H - B, L, H}},
      {{sx + sw - R, sy + sh - B, sx + sw, sy + sh}, {W - R, H - B, W, H}},
  };
  for (const auto& c : corners) {
    const RECT& from = c[0];
    if (Empty(from) || Empty(c[1])) continue;
    const SIZE own{from.right - from.left, from.bottom - from.top};
    bg->Blt(source, c[1].left, c[1].top, 255, &from, &own, nullptr, GLIB_BLT_ALPHA);
  }

  const RECT edges[4][2] = {
      {{sx + L, sy, sx + sw - R, sy + T}, {L, 0, W - R, T}},
      {{sx + L, sy + sh - B, sx + sw - R, sy + sh}, {L, H - B, W - R, H}},
      {{sx, sy + T, sx + L, sy + sh - B}, {0, T, L, H - B}},
      {{sx + sw - R, sy + T, sx + sw, sy + sh - B}, {W - R, T, W, H - B}},
  };
  for (const auto& e : edges) DrawPiece(bg.Get(), source, e[0], e[1], stretchEdges);
  DrawPiece(bg.Get(), source, RECT{sx + L, sy + T, sx + sw - R, sy + sh - B}, RECT{L, T, W - R, H - B},
            stretchCentre);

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

  // Without cell sizes the cell is the whole picture.
  int cellW = ReadLong(info, "PgxInfo/width");
  int cellH = ReadLong(info, "PgxInfo/height");
  if (cellW == 0) cellW = source->GetSizeV()->cx;
  if (cellH == 0) cellH = source->GetSizeV()->cy;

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
