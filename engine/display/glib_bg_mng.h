// The picture manager: turns picture files into surfaces through the loaders,
// keeps them in the program-wide picture cache, and remembers a base folder.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_if_cash.h"
#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"

class IGBg;
class IGStream;

// The picture cache shared by every manager.
constexpr GUID OBJID_BgCache = GuidFromText("{CBF77AC3-BF0C-44CA-9F93-5812BA3C7552}");
constexpr uint32_t kGLibBgCacheLimit = 10000000;

class IGBgMng : public IUnknown {
 public:
  virtual HRESULT LoadFromStream(IGStream* stream, IGBg** out, const char* key, int tag) = 0;
  virtual HRESULT Load(const char* name, IGBg** out, int tag) = 0;
  // No cache. A stream that no loader accepts answers 0 with *out untouched.
  virtual HRESULT Decode(IGStream* stream, IGBg** out) = 0;
  virtual HRESULT LoadFromBaseFolder(const char* name, IGBg** out) = 0;
  virtual HRESULT ClearCache() = 0;
  virtual HRESULT SetCacheLimit(uint32_t limit) = 0;
  virtual HRESULT SetBaseFolder(const char* folder) = 0;
  virtual HRESULT TrimCache() = 0;
  virtual HRESULT AddToCache(const char* key, IGBg* surface, int tag) = 0;
  virtual HRESULT GetFromCache(const char* key, IGBg** out) = 0;
  ~IGBgMng() override = default;
};

class GLibBgMng : public IGBgMng {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibBgMng();
  ~GLibBgMng() override = default;
  GLibBgMng(const GLibBgMng&) = delete;
  GLibBgMng& operator=(const GLibBgMng&) = delete;

  HRESULT LoadFromStream(IGStream* stream, IGBg** out, const char* key, int tag) override;
  HRESULT Load(const char* name, IGBg** out, int tag) override;
  HRESULT Decode(IGStream* stream, IGBg** out) override;
  HRESULT LoadFromBaseFolder(const char* name, IGBg** out) override;
  HRESULT ClearCache() override;
  HRESULT SetCacheLimit(uint32_t limit) override;
  HRESULT SetBaseFolder(const char* folder) override;
  HRESULT TrimCache() override;
  HRESULT AddToCache(const char* key, IGBg* surface, int tag) override;
  HRESULT GetFromCache(const char* key, IGBg** out) override;

  IGIfCash1* GetCache() { return m_cache.Get(); }
  const std::string& GetBaseFolder() const { return m_baseFolder; }

  // Splits a path into drive ("C:"), folder (with its last separator), file
  // name and extension (with its dot). Double-byte characters are never split.
  static void SplitPath(const char* path, std::string* drive, std::string* dir, std::string* file,
                        std::string* ext);

 private:
  // The first loader of the table that accepts the stream, or nothing.
  static ref_ptr<class IGBgLoader> FindLoader(IGStream* stream);
  HRESULT CacheSurface(const char* key, IGBg* surface, int tag);

  std::string m_baseFolder;
  ref_ptr<IGIfCash1> m_cache;
};

// The picture through the published manager (cache tag as given); empty on failure.
ref_ptr<IGBg> GLibLoadBg(const char* name, int tag);
