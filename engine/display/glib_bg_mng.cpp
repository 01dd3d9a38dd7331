/*
 * Turns picture files and streams into surfaces, and keeps them in one picture cache shared
 * through the interface manager. Load builds the cache key from the base folder and the name, and
 * answers from the cache when it can. Otherwise it picks a loader by the name's extension and,
 * when the file will not open, falls down the loader table to other extensions. LoadFromStream
 * instead asks each loader whether it accepts the stream; Decode does the same without touching
 * the cache. Each caching load trims the cache first and stores every surface it makes under its
 * key, with its size in bytes as the cost.
 */
#include "engine/display/glib_bg_mng.h"

#include <strings.h>

#include "engine/core/glib_helpers.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_log.h"
#include "engine/display/glib_bg_loader.h"
#include "engine/storage/glib_stream_mng.h"
#include "engine/surface/glib_bg.h"

namespace {

// "ファイルが異常です CanLoad (%08x)", then the file's name
constexpr char kMsgCanLoad[] = "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x88\xd9\x8f\xed\x82\xc5\x82\xb7 CanLoad (%08x) (%s)";
// "ロード失敗 Load (%08x)", then the file's name
constexpr char kMsgLoad[] = "\x83\x8d\x81\x5b\x83\x68\x8e\xb8\x94\x73 Load (%08x) (%s)";
// "ロード失敗 Load (%08x)", for a stream without a name
constexpr char kMsgLoadStream[] = "\x83\x8d\x81\x5b\x83\x68\x8e\xb8\x94\x73 Load (%08x)";
// "ファイルがオープンできません (%s%s%s)"
constexpr char kMsgOpen[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1"
    " (%s%s%s)";

// Loader table: Load matches a name's extension against ext, FindLoader tries the rows in this
// order, and Load's fallback walks down it by index.
struct LoaderRow {
  const char* ext;
  const GUID* clsid;
};
constexpr LoaderRow kLoaders[] = {
    {".pgx", &CLSID_GLibPGXLoader},
    {".bmp", &CLSID_GLibBMPLoader},
    {".jpg", &CLSID_GLibJPEGLoader},
    {".png", &CLSID_GLibPNGLoader},
};

// True for the first byte of a double-byte character. SplitPath steps over the byte that follows
// it, so that byte is never taken for a separator or a dot.
bool IsLeadByte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Cache cost of a surface is its pixel count times four bytes, worked in 64 bits and cut to 32; a
// 640x480 surface costs 1,228,800.
uint32_t CostOf(IGBg* bg) {
  int w = 0;
  int h = 0;
  bg->GetSize(&w, &h);
  return static_cast<uint32_t>(uint64_t(w) * uint64_t(h) * 4u);
}

}  // namespace

// Joins the cache published under OBJID_BgCache if there is one; otherwise it makes one,
// initialises it and publishes it for later managers. Without an interface manager there is no
// cache, and every cache call is skipped.
GLibBgMng::GLibBgMng() {
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  if (mng == nullptr) return;
  IUnknown* found = nullptr;
  if (SUCCEEDED(mng->GetObject(OBJID_BgCache, &found)) && found != nullptr) {
    m_cache = ref_ptr<IGIfCash1>(GLibCastInterface<IGIfCash1>(found));
    found->Release();
  }
  if (!m_cache) {
    if (SUCCEEDED(GLibCreateInstance(CLSID_GLibIfCash, m_cache)) && m_cache) {
      m_cache->Init(0);
      mng->SetObject(OBJID_BgCache, m_cache.Get());
    }
  }
  // Runs on every construction, so making a manager puts the shared cache's limit back to
  // kGLibBgCacheLimit.
  if (m_cache) m_cache->SetLimit(kGLibBgCacheLimit);
}

// Example: C:\pics\a.b.png gives drive "C:", dir "\pics\", file "a.b" and ext ".png". A name with
// no dot after its last separator gives an empty ext.
void GLibBgMng::SplitPath(const char* path, std::string* drive, std::string* dir, std::string* file,
                          std::string* ext) {
  std::string p = path == nullptr ? "" : path;
  size_t begin = 0;
  if (p.size() >= 2 && p[1] == ':' && !IsLeadByte(uint8_t(p[0]))) begin = 2;
  // Last separator and last dot after it, stepping over double-byte characters.
  size_t dirEnd = begin;
  size_t dot = std::string::npos;
  for (size_t i = begin; i < p.size(); ++i) {
    const uint8_t c = uint8_t(p[i]);
    if (IsLeadByte(c) && i + 1 < p.size()) {
      ++i;
      continue;
    }
    if (c == '/' || c == '\\') {
      dirEnd = i + 1;
      // A dot before a separator belongs to a folder name, so "old.v2\pic" has no extension.
      dot = std::string::npos;
    } else if (c == '.') {
      dot = i;
    }
  }
  if (dot == std::string::npos) dot = p.size();
  if (drive != nullptr) *drive = p.substr(0, begin);
  if (dir != nullptr) *dir = p.substr(begin, dirEnd - begin);
  if (file != nullptr) *file = p.substr(dirEnd, dot - dirEnd);
  if (ext != nullptr) *ext = p.substr(dot);
}

// A row whose loader cannot be made is skipped, and the first loader whose CanLoad succeeds wins
// even when a later one would also accept.
ref_ptr<IGBgLoader> GLibBgMng::FindLoader(IGStream* stream) {
  for (const LoaderRow& row : kLoaders) {
    ref_ptr<IGBgLoader> loader;
    if (FAILED(GLibCreateInstance(*row.clsid, loader)) || !loader) continue;
    if (SUCCEEDED(loader->CanLoad(stream))) return loader;
  }
  return ref_ptr<IGBgLoader>();
}

// The result of Set is not passed on, so a load still succeeds when the surface is not stored.
HRESULT GLibBgMng::CacheSurface(const char* key, IGBg* surface, int tag) {
  if (m_cache) m_cache->Set(key, surface, CostOf(surface), tag);
  return S_OK;
}

HRESULT GLibBgMng::LoadFromStream(IGStream* stream, IGBg** out, const char* key, int tag) {
  TrimCache();
  // A surface cached under key is returned without reading the stream; a null key never hits the
  // cache.
  if (SUCCEEDED(GetFromCache(key, out))) return S_OK;
  if (stream == nullptr) return E_FAIL;
  ref_ptr<IGBgLoader> loader = FindLoader(stream);
  if (!loader) return E_FAIL;
  HRESULT hr = loader->CanLoad(stream);
  if (FAILED(hr)) {
    GLibDefaultErrorBox.Printf(kMsgCanLoad, static_cast<unsigned>(hr), key != nullptr ? key : "");
    return E_FAIL;
  }
  IGBg* made = nullptr;
  hr = loader->Load(stream, &made, false);
  if (FAILED(hr) || made == nullptr) {
    GLibDefaultErrorBox.Printf(kMsgLoad, static_cast<unsigned>(hr), key != nullptr ? key : "");
    return E_FAIL;
  }
  *out = made;
  CacheSurface(key, made, tag);
  return S_OK;
}

HRESULT GLibBgMng::Load(const char* name, IGBg** out, int tag) {
  TrimCache();
  if (name == nullptr) return E_FAIL;
  // The base folder is prefixed verbatim, so it must end in a separator. The joined path is both
  // the file opened and the cache key.
  const std::string path = m_baseFolder + name;
  if (SUCCEEDED(GetFromCache(path.c_str(), out))) return S_OK;

  std::string drive, dir, file, ext;
  SplitPath(name, &drive, &dir, &file, &ext);
  int index = -1;
  for (int i = 0; i < 4; ++i) {
    // Case is ignored, so "PIC.PNG" picks the PNG row; an extension that matches no row fails
    // before any file is opened.
    if (strcasecmp(ext.c_str(), kLoaders[i].ext) == 0) index = i;
  }
  if (index < 0) return E_FAIL;

  ref_ptr<IGStream> stream = GLibOpenStream(path.c_str());
  if (stream) {
    ref_ptr<IGBgLoader> loader;
    // Once the file has opened, a failure no longer falls back to another extension.
    if (FAILED(GLibCreateInstance(*kLoaders[index].clsid, loader)) || !loader) return E_FAIL;
    HRESULT hr = loader->CanLoad(stream.Get());
    if (FAILED(hr)) {
      GLibDefaultErrorBox.Printf(kMsgCanLoad, static_cast<unsigned>(hr), path.c_str());
      return E_FAIL;
    }
    IGBg* made = nullptr;
    hr = loader->Load(stream.Get(), &made, false);
    if (FAILED(hr) || made == nullptr) {
      GLibDefaultErrorBox.Printf(kMsgLoad, static_cast<unsigned>(hr), path.c_str());
      return E_FAIL;
    }
    *out = made;
    CacheSurface(path.c_str(), made, tag);
    return S_OK;
  }

  // Not there: try the next format of the table under a derived name.
  switch (index) {
    // Example: "a.bmp" is retried as "a.jpg" and then "a.png", while "a.pgx" becomes "a.pgx.bmp",
    // "a.pgx.jpg" and "a.pgx.png". Each step reruns Load, cache lookup included.
    case 0:
      return Load((std::string(name) + kLoaders[1].ext).c_str(), out, tag);
    case 1:
    case 2:
      return Load((drive + dir + file + kLoaders[index + 1].ext).c_str(), out, tag);
    default:
      GLibDefaultErrorBox.Printf(kMsgOpen, drive.c_str(), dir.c_str(), file.c_str());
      return E_FAIL;
  }
}

HRESULT GLibBgMng::Decode(IGStream* stream, IGBg** out) {
  if (stream == nullptr) return E_FAIL;
  ref_ptr<IGBgLoader> loader = FindLoader(stream);
  if (!loader) return S_OK;
  IGBg* made = nullptr;
  const HRESULT hr = loader->Load(stream, &made, false);
  if (FAILED(hr) || made == nullptr) {
    GLibDefaultErrorBox.Printf(kMsgLoadStream, static_cast<unsigned>(hr));
    return E_FAIL;
  }
  *out = made;
  return S_OK;
}

HRESULT GLibBgMng::LoadFromBaseFolder(const char* name, IGBg** out) {
  // No cache is used. A file that will not open gives a null stream, which Decode answers with
  // E_FAIL.
  const std::string path = m_baseFolder + (name == nullptr ? "" : name);
  ref_ptr<IGStream> stream = GLibOpenStream(path.c_str());
  return Decode(stream.Get(), out);
}

HRESULT GLibBgMng::ClearCache() { return m_cache ? m_cache->Clear() : S_OK; }
HRESULT GLibBgMng::SetCacheLimit(uint32_t limit) { return m_cache ? m_cache->SetLimit(limit) : S_OK; }
HRESULT GLibBgMng::TrimCache() { return m_cache ? m_cache->Trim() : S_OK; }

HRESULT GLibBgMng::SetBaseFolder(const char* folder) {
  m_baseFolder = folder == nullptr ? "" : folder;
  return S_OK;
}

HRESULT GLibBgMng::AddToCache(const char* key, IGBg* surface, int tag) {
  // Unlike CacheSurface, a missing cache or surface is an error here, and Set's result is
  // returned.
  if (!m_cache || surface == nullptr) return E_FAIL;
  return m_cache->Set(key, surface, CostOf(surface), tag);
}

HRESULT GLibBgMng::GetFromCache(const char* key, IGBg** out) {
  if (!m_cache || key == nullptr) return E_FAIL;
  IUnknown* found = nullptr;
  if (FAILED(m_cache->Get(key, &found)) || found == nullptr) return E_FAIL;
  IGBg* bg = GLibCastInterface<IGBg>(found);
  // Only a failed cast releases the reference the cache handed out.
  if (bg == nullptr) {
    found->Release();
    return E_FAIL;
  }
  *out = bg;
  return S_OK;
}

// Without a published manager, or when Load fails, result stays empty.
ref_ptr<IGBg> GLibLoadBg(const char* name, int tag) {
  ref_ptr<IGBg> result;
  IGBg** slot = result.PutRef();
  if (IGBgMng* mng = GLibIfSingleton<IGBgMng>::Get(OBJID_IGBgMng)) mng->Load(name, slot, tag);
  return result;
}
