#include "engine/director/glib_stx_file.h"

#include <algorithm>
#include <new>
#include <set>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_helpers.h"
#include "engine/core/glib_log.h"
#include "engine/core/glib_string.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_bg_ahead.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/display/glib_pgx.h"
#include "engine/storage/glib_archive.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_stream_mng.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_bg_helpers.h"
#include "engine/surface/glib_picture_limits.h"

namespace {

// "stxファイルが異常です"
constexpr const char kBadStx[] = "stx\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x88\xD9\x8F\xED\x82\xC5\x82\xB7";
// "GLibStxFile::GetData 画像レイヤの読み出しエラー(1)(%s)" and (2).
constexpr const char kLayerError1[] =
    "GLibStxFile::GetData \x89\xE6\x91\x9C\x83\x8C\x83" "C\x83\x84\x82\xCC\x93\xC7\x82\xDD\x8Fo\x82\xB5\x83G\x83\x89"
    "\x81[(1)(%s)";
constexpr const char kLayerError2[] =
    "GLibStxFile::GetData \x89\xE6\x91\x9C\x83\x8C\x83" "C\x83\x84\x82\xCC\x93\xC7\x82\xDD\x8Fo\x82\xB5\x83G\x83\x89"
    "\x81[(2)(%s)";

bool ReadRect(IGCDBNode* node, const char* path, RECT* out) {
  IGCDBData* d = node != nullptr ? node->GetData(path) : nullptr;
  if (d == nullptr || d->GetType() != GLIB_CDB_LONGARRAY) return false;
  auto* a = static_cast<IGCDBDataLongArray*>(d);
  *out = RECT{a->GetValue(0), a->GetValue(1), a->GetValue(2), a->GetValue(3)};
  return true;
}

// A rectangle of the file is usable when each coordinate lies within one
// picture side of the origin (|v| <= the policy's side, 16384 by default),
// it is not turned inside out, and its area fits the pixel budget: then the
// sizes, offsets and picture sizes made from it cannot overflow 32 bits, and
// nothing made from it is larger than the policy allows. An empty one is
// fine (a "%%set" rectangle of zeros means "none").
bool RectFits(const RECT& r) {
  const GLibPictureLimits& limits = GLibGetPictureLimits();
  const int64_t side = limits.maxSide;
  const int64_t v[4] = {r.left, r.top, r.right, r.bottom};
  bool ok = true;
  for (int64_t c : v) ok = ok && c >= -side && c <= side;
  const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
  return ok && w >= 0 && h >= 0 && uint64_t(w) * uint64_t(h) <= limits.maxPixelBytes / 4;
}

bool RectUsable(const RECT& r, const std::string& where) {
  const bool ok = RectFits(r);
  if (!ok) {
    GLibReportBadData("stx: rectangle %s (%ld, %ld, %ld, %ld) is out of range", where.c_str(), long(r.left),
                      long(r.top), long(r.right), long(r.bottom));
  }
  return ok;
}

// Every rectangle of the description tree: the character's, the "%%set" one
// and each layer's.
bool RectsUsable(IGCDBNode* info) {
  RECT r{};
  if (ReadRect(info->GetNode("StxInfo"), "rect", &r) && !RectUsable(r, "StxInfo")) return false;
  IGCDBNode* layers = info->GetNode("LayerInfo");
  if (layers == nullptr) return true;
  bool ok = true;
  GLibCDBIter* it = layers->BeginChild();
  while (IGCDBNode* layer = ok ? layers->NextChild(it) : nullptr) {
    GLibCDBIter* inner = layer->BeginChild();
    while (IGCDBNode* entry = ok ? layer->NextChild(inner) : nullptr) {
      if (ReadRect(entry, "rect", &r)) {
        ok = RectUsable(r, std::string("LayerInfo/") + layer->GetName() + "/" + entry->GetName());
      }
    }
    layer->EndChild(inner);
  }
  layers->EndChild(it);
  return ok;
}

IGCDBDataStringArray* StringArrayAt(IGCDBNode* node, const std::string& path) {
  IGCDBData* d = node != nullptr ? node->GetData(path.c_str()) : nullptr;
  return d != nullptr && d->GetType() == GLIB_CDB_STRINGARRAY ? static_cast<IGCDBDataStringArray*>(d) : nullptr;
}

// Everything one pose is made of (its body and face layers as decoded, the
// merged copy, the frame patches) counts against one picture budget: each
// picture may pass the size policy on its own while their sum does not.
class PoseBudget {
 public:
  // False, with the reader's log line, when a picture of w x h would take
  // the pose past the budget.
  bool Take(int64_t w, int64_t h, const char* what) {
    const uint64_t budget = GLibGetPictureLimits().maxPixelBytes;
    const uint64_t bytes = w > 0 && h > 0 ? uint64_t(w) * uint64_t(h) * 4u : 0;
    if (bytes > budget || m_used > budget - bytes) {
      GLibReportBadData("stx: %s of %lld x %lld takes the pose past the picture budget (%llu of %llu bytes used)", what,
                        static_cast<long long>(w), static_cast<long long>(h),
                        static_cast<unsigned long long>(m_used), static_cast<unsigned long long>(budget));
      return false;
    }
    m_used += bytes;
    return true;
  }
  bool Take(IGBg* picture, const char* what) {
    int w = 0, h = 0;
    if (picture != nullptr) picture->GetSize(&w, &h);
    return Take(w, h, what);
  }

 private:
  uint64_t m_used = 0;
};

}  // namespace

GLibStxFile::GLibStxFile() = default;

GLibStxFile::~GLibStxFile() = default;

HRESULT GLibStxFile::Open(const char* path) {
  m_path = path != nullptr ? path : "";
  ref_ptr<IGStream> stream;
  try {
    stream = GLibOpenStream(m_path.c_str());
  } catch (const std::bad_alloc&) {
    GLibReportBadData("stx: out of memory opening %s", m_path.c_str());
  }
  if (!stream) return E_FAIL;
  return Load(stream.Get());
}

HRESULT GLibStxFile::LoadAs(IGStream* stream, const char* path) {
  m_path = path != nullptr ? path : "";
  return Load(stream);
}

HRESULT GLibStxFile::Load(IGStream* stream) {
  try {
    return LoadFrom(stream);
  } catch (const std::bad_alloc&) {
    m_archive.Reset();
    m_info.Reset();
    GLibReportBadData("stx: out of memory reading the file");
    return E_FAIL;
  }
}

HRESULT GLibStxFile::LoadFrom(IGStream* stream) {
  m_archive.Reset();
  m_info.Reset();
  m_refusedAhead.clear();
  GLibCreateInstance(CLSID_GLibArchive2, m_archive);
  m_info = GLibNewCDBNode();
  if (!m_archive || !m_info || stream == nullptr) return E_FAIL;
  // A file that does not open leaves nothing a sprite could take.
  auto fail = [this](HRESULT hr) {
    m_archive.Reset();
    m_info.Reset();
    return hr;
  };
  HRESULT hr = m_archive->Open(stream);
  if (FAILED(hr)) return fail(hr);
  ref_ptr<IGStream> info;
  hr = m_archive->OpenFile("info", info.PutRef());
  if (FAILED(hr)) return fail(hr);
  m_info->Load(info.Get());
  if (m_info->GetNode("StxInfo") == nullptr) {
    GLibDefaultErrorBox.Printf("%s", kBadStx);
    return fail(E_FAIL);
  }
  if (!RectsUsable(m_info.Get())) return fail(E_FAIL);
  m_charRect = RECT{0, 0, 0, 0};
  ReadRect(m_info->GetNode("StxInfo"), "rect", &m_charRect);
  RECT set{};
  if (ReadRect(m_info->GetNode("LayerInfo/%%set/0"), "rect", &set) && set.left != set.right &&
      set.top != set.bottom) {
    m_charRect = set;
  }
  return S_OK;
}

std::string GLibStxFile::GetLayerOption(const char* layer) {
  IGCDBNode* node = m_info ? m_info->GetNode(GLibFormatString("LayerInfo/%s/0", layer).c_str()) : nullptr;
  IGCDBData* d = node != nullptr ? node->GetData("option") : nullptr;
  if (d == nullptr || d->GetType() != GLIB_CDB_STRING) return std::string();
  return static_cast<IGCDBDataString*>(d)->GetString();
}

HRESULT GLibStxFile::LoadBg(const char* layer, int32_t index, IGBg** picture, RECT* rect) {
  IGCDBNode* node = m_info ? m_info->GetNode(GLibFormatString("LayerInfo/%s/%d", layer, index).c_str()) : nullptr;
  if (node == nullptr) return E_FAIL;
  IGCDBData* file = node->GetData("filename");
  if (file != nullptr && file->GetType() == GLIB_CDB_STRING) {
    const char* member = static_cast<IGCDBDataString*>(file)->GetString();
    ref_ptr<IGStream> stream;
    if (!m_archive || FAILED(m_archive->OpenFile(member, stream.PutRef())) || !stream) {
      GLibTrace(GLibDefaultTrace, "GLibStxSprite::LoadBg file not found %s", member);
      return E_FAIL;
    }
    auto* mng = GLibScFindService<IGBgMng>(OBJID_IGBgMng);
    if (mng == nullptr) return E_FAIL;
    IGBg* loaded = nullptr;
    if (!m_path.empty()) {
      const std::string key = GLibFormatString("[%s:%s]", m_path.c_str(), layer);
      mng->LoadFromStream(stream.Get(), &loaded, key.c_str(), 5);
    } else {
      mng->Decode(stream.Get(), &loaded);
    }
    if (loaded == nullptr) return E_FAIL;
    if (picture != nullptr) {
      *picture = loaded;
    } else {
      loaded->Release();
    }
  } else {
    return E_FAIL;
  }
  // A layer name may hold separators and lead deeper than the tree's layer
  // level: its rectangle is checked here, where it is used.
  RECT r{0, 0, 0, 0};
  if (ReadRect(node, "rect", &r)) {
    if (!RectUsable(r, GLibFormatString("LayerInfo/%s/%d", layer, index))) return E_FAIL;
    if (rect != nullptr) *rect = r;
  }
  return S_OK;
}

size_t GLibStxFile::LayersAhead(const char* cloth, int32_t face, uint64_t* room,
                                std::vector<std::unique_ptr<GLibBgAhead>>* out) {
  if (!m_info || !m_archive || m_path.empty() || out == nullptr || room == nullptr) return 0;
  try {
    return PlanAhead(cloth != nullptr ? cloth : "", face, room, out);
  } catch (const std::bad_alloc&) {
    // What was started stays good; the rest is left to the pose's build.
    GLibReportBadData("stx: out of memory reading ahead cloth %s, face %d", cloth != nullptr ? cloth : "", face);
    return 0;
  }
}

size_t GLibStxFile::PlanAhead(const std::string& cloth, int32_t face, uint64_t* room,
                              std::vector<std::unique_ptr<GLibBgAhead>>* out) {
  // The layers in the order BuildPose loads them, as far as their sizes can
  // be known from their headers: the pose's budget is taken in that order,
  // so a refusal here is the one the build would come to.
  IGCDBData* faceBase = m_info->GetData(GLibFormatString("StxInfo/face/%d", face).c_str());
  if (faceBase == nullptr || faceBase->GetType() != GLIB_CDB_LONG) return 0;
  const int32_t base = static_cast<IGCDBDataLong*>(faceBase)->GetValue();
  IGCDBDataStringArray* body =
      StringArrayAt(m_info.Get(), GLibFormatString("StxInfo/base/%d/cloth/%s", base, cloth.c_str()));
  IGCDBDataStringArray* faces = StringArrayAt(m_info.Get(), GLibFormatString("StxInfo/base/%d/face/%d", base, face));
  if (body == nullptr || body->GetCount() < 1 || faces == nullptr) return 0;
  struct Layer {
    std::string name;
    ref_ptr<IGStream> stream;
    GLibPgxPeek peek;
    RECT rect{0, 0, 0, 0};
  };
  std::vector<Layer> layers;
  std::vector<std::string> names{body->GetString(0)};
  for (int32_t i = 0; i < faces->GetCount(); ++i) names.push_back(faces->GetString(i));
  bool known = true;
  for (const std::string& name : names) {
    Layer layer{name, {}, {}, {}};
    IGCDBNode* node = m_info->GetNode(GLibFormatString("LayerInfo/%s/0", name.c_str()).c_str());
    IGCDBData* file = node != nullptr ? node->GetData("filename") : nullptr;
    // A layer the build could not load, or not a PGX picture: its size is
    // not known before its load, and the pose is left to the build from it.
    if (file == nullptr || file->GetType() != GLIB_CDB_STRING ||
        FAILED(m_archive->OpenFile(static_cast<IGCDBDataString*>(file)->GetString(), layer.stream.PutRef())) ||
        !layer.stream || !GLibPGXLoader::Peek(layer.stream.Get(), &layer.peek)) {
      known = false;
      break;
    }
    if (ReadRect(node, "rect", &layer.rect) && !RectFits(layer.rect)) {
      known = false;  // the build refuses it with its line
      break;
    }
    layers.push_back(std::move(layer));
  }

  PoseBudget budget;
  bool refused = false;
  for (size_t i = 0; i < layers.size() && !refused; ++i) {
    refused = !budget.Take(layers[i].peek.width, layers[i].peek.height, i == 0 ? "body layer" : "face layer");
  }
  const size_t frames = names.size() - 1;
  if (known && !refused && frames == 1) {
    refused = !budget.Take(layers[0].peek.width, layers[0].peek.height, "merged body");
  } else if (known && !refused && frames > 1) {
    for (size_t i = 1; i < layers.size() && !refused; ++i) {
      const RECT& r = layers[i].rect;
      const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
      refused = !GLibPictureSizeAllowed(w, h, "stx face frame") || !budget.Take(w, h, "face frame");
    }
  }
  if (refused) {
    // Said once, here: the build refuses the pose again without a word.
    m_refusedAhead.insert(PoseKey(cloth, face));
    return 0;
  }

  // Each layer once (a face may name a layer twice), while the room lasts.
  std::set<std::string> started;
  for (const Layer& layer : layers) {
    if (!started.insert(layer.name).second) continue;
    const uint64_t bytes = layer.peek.pixelBytes + layer.peek.codedBytes;
    if (bytes > *room) break;
    const std::string key = GLibFormatString("[%s:%s]", m_path.c_str(), layer.name.c_str());
    auto ahead = std::make_unique<GLibBgAhead>(layer.stream.Get(), key.c_str(), 5);
    *room -= std::min<uint64_t>(*room, ahead->HeldBytes());
    out->push_back(std::move(ahead));
  }
  // One face layer is merged into a copy of the body.
  if (frames != 1 || layers.empty()) return 0;
  const RECT& r = layers[0].rect;
  return GLibBgBlockBytes(r.right - r.left, r.bottom - r.top);
}

std::string GLibStxFile::PoseKey(const std::string& cloth, int32_t face) {
  return std::to_string(face) + "/" + cloth;
}

HRESULT GLibStxFile::STX_SetStand(const char* cloth, int32_t face, GLibStxPose* pose, bool mergeAll) {
  try {
    return BuildPose(cloth, face, pose, mergeAll);
  } catch (const std::bad_alloc&) {
    GLibReportBadData("stx: out of memory building the pose of cloth %s, face %d", cloth != nullptr ? cloth : "",
                      face);
    return E_FAIL;
  }
}

HRESULT GLibStxFile::BuildPose(const char* cloth, int32_t face, GLibStxPose* pose, bool mergeAll) {
  if (!m_info || pose == nullptr) return E_FAIL;
  if (!mergeAll && m_refusedAhead.count(PoseKey(cloth != nullptr ? cloth : "", face)) != 0) return E_FAIL;
  PoseBudget budget;
  GLibStxPose made;
  made.charRect = m_charRect;
  IGCDBData* faceBase = m_info->GetData(GLibFormatString("StxInfo/face/%d", face).c_str());
  if (faceBase == nullptr) {
    GLibTrace(GLibDefaultTrace, "GLibStxSprite::GetData FACE not found");
    return E_FAIL;
  }
  if (faceBase->GetType() != GLIB_CDB_LONG) {
    GLibTrace(GLibDefaultTrace, "GLibStxSprite::GetData cdb error");
    return E_FAIL;
  }
  const int32_t base = static_cast<IGCDBDataLong*>(faceBase)->GetValue();
  const std::string clothName = cloth != nullptr ? cloth : "";
  IGCDBDataStringArray* bodyLayers =
      StringArrayAt(m_info.Get(), GLibFormatString("StxInfo/base/%d/cloth/%s", base, clothName.c_str()));
  if (bodyLayers == nullptr) {
    GLibTrace(GLibDefaultTrace, "GLibStxSprite::GetData cloth not found");
    return E_FAIL;
  }
  const std::string bodyLayer = bodyLayers->GetString(0);
  if (FAILED(LoadBg(bodyLayer.c_str(), 0, made.body.PutRef(), &made.bodyRect)) || !made.body) {
    GLibTrace(GLibDefaultTrace, kLayerError1, bodyLayer.c_str());
    return E_FAIL;
  }
  if (!budget.Take(made.body.Get(), "body layer")) return E_FAIL;
  IGCDBDataStringArray* faceLayers =
      StringArrayAt(m_info.Get(), GLibFormatString("StxInfo/base/%d/face/%d", base, face));
  if (faceLayers == nullptr) {
    GLibTrace(GLibDefaultTrace, "GLibStxSprite::STX_SetStand face not found");
    return E_FAIL;
  }
  const int32_t count = faceLayers->GetCount();
  if (count > 0) made.faceOption = GetLayerOption(faceLayers->GetString(0));
  for (int32_t i = 0; i < count; ++i) {
    GLibStxPose::Frame frame;
    const std::string layer = faceLayers->GetString(i);
    if (FAILED(LoadBg(layer.c_str(), 0, frame.picture.PutRef(), &frame.rect)) || !frame.picture) {
      GLibTrace(GLibDefaultTrace, kLayerError2, layer.c_str());
      return E_FAIL;
    }
    if (!budget.Take(frame.picture.Get(), "face layer")) return E_FAIL;
    made.frames.push_back(frame);
  }
  m_info->GetData(GLibFormatString("StxInfo/base/%d/clothmask/%s", base, clothName.c_str()).c_str());

  if (!made.frames.empty()) {
    // Every rectangle here passed RectUsable (coordinates within one picture
    // side of the origin), so sizes and offsets fit 32 bits with room to spare.
    const GLibStxPose::Frame first = made.frames[0];
    if (made.frames.size() == 1 || mergeAll) {
      // The body may be shared through the picture cache: merge into a copy.
      if (!budget.Take(made.body.Get(), "merged body")) return E_FAIL;
      ref_ptr<IGBg> copy = GLibNewBg();
      if (!copy || FAILED(copy->Copy(made.body.Get()))) return E_FAIL;
      const int64_t dx = int64_t(first.rect.left) - made.bodyRect.left;
      const int64_t dy = int64_t(first.rect.top) - made.bodyRect.top;
      copy->Blt(first.picture.Get(), int32_t(dx), int32_t(dy), 255, nullptr, nullptr, nullptr, 0);
      made.body = copy;
      made.frames.clear();
    } else {
      const int64_t dx = int64_t(made.bodyRect.left) - first.rect.left;
      const int64_t dy = int64_t(made.bodyRect.top) - first.rect.top;
      for (GLibStxPose::Frame& f : made.frames) {
        // An empty rectangle has no patch to make.
        const int64_t w = int64_t(f.rect.right) - f.rect.left, h = int64_t(f.rect.bottom) - f.rect.top;
        if (!GLibPictureSizeAllowed(w, h, "stx face frame") || !budget.Take(w, h, "face frame")) return E_FAIL;
        ref_ptr<IGBg> patch = GLibCreateBg(int32_t(w), int32_t(h), true, false);
        if (!patch) return E_FAIL;
        patch->Blt(made.body.Get(), int32_t(dx), int32_t(dy), 255, nullptr, nullptr, nullptr, 0);
        patch->Blt(f.picture.Get(), 0, 0, 255, nullptr, nullptr, nullptr, 0);
        f.picture = patch;
      }
    }
  }
  *pose = made;
  return S_OK;
}
