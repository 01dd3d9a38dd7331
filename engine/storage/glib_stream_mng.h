// The stream manager: turns a path into a stream, looking through mounted
// aliases, loose files on disk and archives (also archives inside archives),
// and keeps the archives it opened in a cache.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/glib_if_cash.h"
#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"
#include "engine/storage/glib_archive.h"
#include "engine/storage/glib_stream.h"

// Class GUID of the stream manager and the object GUID it is published under.
constexpr GUID GUID_IGStreamMng = GuidFromText("{5125D981-20C2-4829-BD37-A2CAAD185A35}");

// Result of IGStreamMng::Resolve and Find. The 2 bit means a stream was made.
enum StreamFound : int32_t {
  kStreamFoundFailed = 0,  // found but not openable, or a path inside an archive leads nowhere
  kStreamFoundNone = 1,    // nothing found (also: an empty path, or one that leaves the data roots)
  kStreamFoundFile = 2,    // a disk file
  kStreamFoundFolder = 5,  // a folder inside an archive, or an archive written with a trailing "/"
  kStreamFoundMember = 6,  // an archive member, at any depth
};
constexpr bool GLibStreamFoundHasStream(int32_t found) { return (found & 2) != 0; }

class IGStreamMng : public IUnknown {
 public:
  // 0 with the stream in *out (one reference), else E_FAIL.
  virtual HRESULT Open(const char* path, IGStream** out) = 0;
  virtual StreamFound Find(const char* path) = 0;
  // Replaces the alias's directories by the one given.
  virtual HRESULT SetPath(const char* alias, const char* dir) = 0;
  // 0 with a newly opened archive in *out (not cached), else E_FAIL.
  virtual HRESULT OpenArchive(const char* path, IGArchive** out) = 0;
  virtual HRESULT Reserved() = 0;
  // Appends a directory (disk folder, archive, or folder inside one) to the
  // alias; an empty directory adds nothing.
  virtual HRESULT AddPath(const char* alias, const char* dir) = 0;
  ~IGStreamMng() override = default;
  // out may be null; useMounts is false while trying an alias's directories.
  virtual StreamFound Resolve(const char* path, IGStream** out, bool useMounts) = 0;
};

class GLibStreamMng : public IGStreamMng {
  GLIB_IUNKNOWN_IMPL
 public:
  static constexpr uint32_t kArchiveCacheLimit = 20;

  GLibStreamMng() = default;
  ~GLibStreamMng() override = default;
  GLibStreamMng(const GLibStreamMng&) = delete;
  GLibStreamMng& operator=(const GLibStreamMng&) = delete;

  HRESULT Open(const char* path, IGStream** out) override;
  StreamFound Find(const char* path) override;
  HRESULT SetPath(const char* alias, const char* dir) override;
  HRESULT OpenArchive(const char* path, IGArchive** out) override;
  HRESULT Reserved() override { return S_OK; }
  HRESULT AddPath(const char* alias, const char* dir) override;
  StreamFound Resolve(const char* path, IGStream** out, bool useMounts) override;

  // Separators become single "/" (a leading pair stays "//"); a trail byte
  // is never a separator.
  static void NormalizePath(std::string& s);
  // Takes the first component off the path; it ends in "/" when a separator
  // followed it. False for an empty path.
  static bool SplitFirst(std::string& path, std::string& first);

  // The archive cache (null before the first Resolve).
  IGIfCash1* GetArchiveCache() { return m_cache.Get(); }
  // The directories of an alias, as stored.
  std::vector<std::string> GetPaths(const char* alias) const;

 private:
  // Continues a resolve inside the archive on `stream`, cached under `key`.
  StreamFound ResolveInArchive(ref_ptr<IGStream> stream, std::string key, std::string rest, IGStream** out);

  std::map<std::string, std::vector<std::string>> m_mounts;
  ref_ptr<IGIfCash1> m_cache;
};

// Opens a path through the process's stream manager (made and published on
// first use); the result holds no object when the path cannot be opened.
ref_ptr<IGStream> GLibOpenStream(const char* path);
