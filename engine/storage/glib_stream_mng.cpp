/*
 * Resolves engine paths to streams on disk or inside archives. A path keeps only its text after
 * the last '|', is normalized to '/' separators and, when it comes from a caller, must stay
 * relative without "..". If its first component is an alias in the mount table, each mounted
 * directory is tried in order by a nested Resolve that uses no mounts; otherwise the components
 * are walked on disk until one names a file. When the path goes on past that file, the file is
 * opened as an archive, kept in m_cache, and ResolveInArchive walks its index, descending into
 * members that are archives themselves. Every scan copies a lead byte together with the byte after
 * it, so a trail byte is never taken for '/', '\\' or '|'.
 */
#include "engine/storage/glib_stream_mng.h"

#include "engine/core/glib_helpers.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_log.h"
#include "engine/storage/glib_csv_number.h"
#include "engine/storage/storage_support.h"
#include "platform/file.h"

namespace {

// "パス名に異常 %s"
constexpr const char kBadPathText[] = "\x83p\x83X\x96\xbc\x82\xc9\x88\xd9\x8f\xed %s";

bool IsSeparator(char c) { return c == '/' || c == '\\'; }
bool IsLead(char c) { return GLibIsSjisLead(static_cast<uint8_t>(c)); }

// The text after the last "|" that is not a trail byte.
std::string AfterLastBar(const char* path) {
  // For example "a|b|c/d" gives "c/d"; a '|' that follows a lead byte is kept as text.
  std::string rest;
  if (path == nullptr) return rest;
  for (const char* p = path; *p != '\0'; ++p) {
    if (IsLead(*p)) {
      rest.push_back(*p);
      if (p[1] == '\0') break;  // a lone lead byte ends the text
      rest.push_back(*++p);
    } else if (*p == '|') {
      rest.clear();
    } else {
      rest.push_back(*p);
    }
  }
  return rest;
}

// A path from a caller stays below the data roots: relative, and without a
// ".." component. (The directories of an alias are the program's own.)
bool StaysInsideRoots(const std::string& normalized) {
  if (!normalized.empty() && normalized[0] == '/') return false;
  size_t start = 0;
  // The `<=` also visits the empty last component after a trailing '/'. For "data/../x" the second
  // component is ".." and the path is refused; "..." and "..x" pass. An empty path passes.
  while (start <= normalized.size()) {
    size_t end = normalized.find('/', start);  // 0x2F is never a trail byte
    if (end == std::string::npos) end = normalized.size();
    if (normalized.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// Version 2.1 and later archives keep their member paths upper-cased.
bool UsesUpperNames(IGCDBNode* index) {
  IGCDBData* datum = index->GetData(kGLibArchiveVersionDatum);
  if (datum == nullptr || datum->GetType() != GLIB_CDB_STRING) return false;
  auto* text = dynamic_cast<IGCDBDataString*>(datum);
  if (text == nullptr) return false;
  // The version text scaled by 100: "2.1" gives 210 and upper-cases, "2.05" gives 205 and does
  // not. A missing or non-string datum means names are used as given.
  const double version = GLibCsvTextToDouble(text->GetString()) * 100.0;
  return version >= 210.0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Paths

void GLibStreamMng::NormalizePath(std::string& s) {
  if (s.empty()) return;
  const std::string in = s;
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    if (IsLead(c)) {
      out.push_back(c);
      if (i + 1 >= in.size()) {
        // A lead byte at the very end is kept, and the path is traced as malformed.
        GLibTrace(GLibDefaultTrace, kBadPathText, in.c_str());
        break;
      }
      out.push_back(in[i + 1]);
      i += 2;
    } else if (IsSeparator(c)) {
      // A leading pair of separators is kept as "//", and every other run of separators becomes
      // one '/': "\\\\srv\\a" gives "//srv/a", "a\\\\b//c" gives "a/b/c".
      if (i == 0 && in.size() > 1 && IsSeparator(in[1])) {
        out += "//";
        i = 2;
      } else {
        out.push_back('/');
        ++i;
      }
      while (i < in.size() && IsSeparator(in[i])) ++i;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  s = out;
}

// Moves the first component out of path: "a/b/c" gives first "a/" and leaves "b/c"; "c" gives "c"
// and leaves "". The trailing '/' tells callers that more followed. False only for an empty path.
bool GLibStreamMng::SplitFirst(std::string& path, std::string& first) {
  first.clear();
  if (path.empty()) return false;
  size_t i = 0;
  if (path.size() > 1 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    first = "//";
    i = 2;
  }
  while (i < path.size()) {
    const char c = path[i];
    if (IsLead(c)) {
      first.push_back(c);
      if (i + 1 >= path.size()) {
        GLibTrace(GLibDefaultTrace, kBadPathText, path.c_str());
        path.clear();
        return true;
      }
      first.push_back(path[i + 1]);
      i += 2;
    } else if (IsSeparator(c)) {
      first.push_back('/');
      path.erase(0, i + 1);
      return true;
    } else {
      first.push_back(c);
      ++i;
    }
  }
  path.clear();
  return true;
}

// ---------------------------------------------------------------------------
// Mount table

HRESULT GLibStreamMng::SetPath(const char* alias, const char* dir) {
  if (alias == nullptr || dir == nullptr) return E_FAIL;
  std::string key = alias;
  NormalizePath(key);
  // Emptied first so the alias ends up with dir alone; an empty dir leaves an empty list, which
  // Resolve treats as no alias.
  m_mounts[key].clear();
  return AddPath(alias, dir);
}

HRESULT GLibStreamMng::AddPath(const char* alias, const char* dir) {
  if (alias == nullptr || dir == nullptr) return E_FAIL;
  std::string key = alias;
  NormalizePath(key);
  if (*dir == '\0') return S_OK;
  // The added '/' lets Resolve join the directory and the rest of a path by plain concatenation;
  // normalization collapses the doubled separator when dir already ends with one.
  std::string directory = std::string(dir) + "/";
  NormalizePath(directory);
  m_mounts[key].push_back(directory);
  return S_OK;
}

std::vector<std::string> GLibStreamMng::GetPaths(const char* alias) const {
  // The alias is looked up exactly as given, without the normalization that SetPath and AddPath
  // apply to it.
  auto it = m_mounts.find(alias != nullptr ? alias : "");
  return it == m_mounts.end() ? std::vector<std::string>{} : it->second;
}

// ---------------------------------------------------------------------------
// Opening

HRESULT GLibStreamMng::Open(const char* path, IGStream** out) {
  if (out == nullptr) return E_FAIL;
  // Only a file or an archive member counts as success; a folder does not.
  return GLibStreamFoundHasStream(Resolve(path, out, true)) ? S_OK : E_FAIL;
}

StreamFound GLibStreamMng::Find(const char* path) { return Resolve(path, nullptr, true); }

HRESULT GLibStreamMng::OpenArchive(const char* path, IGArchive** out) {
  if (out == nullptr) return E_FAIL;
  ref_ptr<IGStream> stream;
  if (FAILED(Open(path, stream.PutRef())) || !stream.IsValid()) return E_FAIL;
  ref_ptr<IGArchive> archive;
  if (FAILED(GLibCreateInstance(CLSID_GLibArchive2, archive))) return E_FAIL;
  if (FAILED(archive->Open(stream.Get()))) return E_FAIL;
  return archive.CopyTo(out);
}

StreamFound GLibStreamMng::Resolve(const char* path, IGStream** out, bool useMounts) {
  if (!m_cache.IsValid()) {
    // The archive cache is created on first use; if creating it fails, every lookup goes to disk.
    if (SUCCEEDED(GLibCreateInstance(CLSID_GLibIfCash, m_cache))) m_cache->Init(kArchiveCacheLimit);
  }
  // The caller's path is checked only when useMounts is set; the nested calls for mounted
  // directories skip the check and the alias lookup.
  std::string rest = AfterLastBar(path);
  NormalizePath(rest);
  if (useMounts && !StaysInsideRoots(rest)) return kStreamFoundNone;

  // A member of an archive already open needs no look at every folder on
  // the way: the archive's own path still being a file says they exist.
  if (m_cache.IsValid()) {
    std::string dryRest = rest;
    std::string dryDisk;
    std::string part;
    bool firstPart = true;
    // A dry run of the walk below, looking only for a prefix already cached as an archive so that
    // no folder on the way needs a type check.
    while (!dryRest.empty() && SplitFirst(dryRest, part)) {
      const bool folder = !part.empty() && part.back() == '/';
      if (folder) part.pop_back();
      if (firstPart && useMounts && folder) {
        auto it = m_mounts.find(part);
        if (it != m_mounts.end() && !it->second.empty()) break;  // an alias: the walk below
      }
      firstPart = false;
      dryDisk += part;
      // Only a prefix with more path after it can be an archive; a path that ends on a file is
      // left to the walk below. Disk keys join with '\\', exactly as the walk builds them, so both
      // find the same cache entries.
      if ((folder || !dryRest.empty()) && m_cache->Exists(dryDisk.c_str())) {
        if (platform::GetPathType(dryDisk.c_str()) != platform::PathType::kFile) break;
        if (FAILED(m_cache->Get(dryDisk.c_str(), nullptr))) break;  // marks it used, as the walk would
        return ResolveInArchive(ref_ptr<IGStream>(), dryDisk, dryRest, out);
      }
      dryDisk.push_back('\\');
    }
  }

  std::string disk;
  std::string component;
  bool directory = false;
  bool first = true;
  if (!SplitFirst(rest, component)) return kStreamFoundNone;
  for (;;) {
    if (!component.empty() && component.back() == '/') {
      component.pop_back();
      directory = true;
    }

    if (first && useMounts && directory) {
      // The component is compared with its trailing '/' removed, matching the normalized keys.
      auto it = m_mounts.find(component);
      if (it != m_mounts.end() && !it->second.empty()) {
        // Copied: resolving may not change the table, but the list must not
        // move under the loop if it does.
        const std::vector<std::string> dirs = it->second;
        bool folder = false;
        for (const std::string& d : dirs) {
          const std::string inner = d + rest;
          // Directories are tried in the order added; the first one that yields a file or member
          // wins.
          const StreamFound r = Resolve(inner.c_str(), out, false);
          if (GLibStreamFoundHasStream(r)) return r;
          folder = folder || r == kStreamFoundFolder;
        }
        // A folder inside a mounted archive is reported as such; a stream
        // from a later directory still wins.
        return folder ? kStreamFoundFolder : kStreamFoundFailed;
      }
    }
    first = false;

    disk += component;
    const platform::PathType type = platform::GetPathType(disk.c_str());
    // A component ends the walk when it is a file or other entry, or a directory named last
    // without a trailing '/'. For "save/gsave.dat", "save" is passed through as a directory, and
    // "gsave.dat" opens as a file.
    if (type == platform::PathType::kFile || type == platform::PathType::kOther ||
        (type == platform::PathType::kDirectory && !directory)) {
      // A folder, a device or a pipe is never opened as a file.
      if (type != platform::PathType::kFile) return kStreamFoundFailed;
      // An archive already open serves its members without the file being
      // opened again.
      if ((directory || !rest.empty()) && m_cache.IsValid() && SUCCEEDED(m_cache->Get(disk.c_str(), nullptr))) {
        return ResolveInArchive(ref_ptr<IGStream>(), disk, rest, out);
      }
      auto* file = new GLibFileStream();
      ref_ptr<IGStream> stream(file);
      if (!file->Open(disk.c_str(), "rb")) return kStreamFoundFailed;
      if (!directory && rest.empty()) {
        if (out != nullptr) stream.CopyTo(out);
        return kStreamFoundFile;
      }
      return ResolveInArchive(stream, disk, rest, out);
    }
    // Disk paths join with '\\', the same form as the cache keys.
    disk.push_back('\\');
    directory = false;
    // The path ran out while still inside directories, as with "save/".
    if (!SplitFirst(rest, component)) return kStreamFoundNone;
  }
}

StreamFound GLibStreamMng::ResolveInArchive(ref_ptr<IGStream> stream, std::string key, std::string rest,
                                            IGStream** out) {
  // One pass per archive level; key grows with each member name joined by '\\', so a nested
  // archive is cached under the full chain, for example "data\\pack.arc\\inner.arc".
  for (;;) {
    ref_ptr<IGArchive> archive;
    IUnknown* cached = nullptr;
    if (m_cache.IsValid() && SUCCEEDED(m_cache->Get(key.c_str(), &cached)) && cached != nullptr) {
      archive = ref_ptr<IGArchive>(GLibCastInterface<IGArchive>(cached));
      cached->Release();
    }
    if (!archive.IsValid()) {
      if (!stream.IsValid()) {
        // Named by the cache but gone from it meanwhile: the file once more.
        auto* file = new GLibFileStream();
        stream = ref_ptr<IGStream>(file);
        if (!file->Open(key.c_str(), "rb")) return kStreamFoundFailed;
      }
      if (FAILED(GLibCreateInstance(CLSID_GLibArchive2, archive))) return kStreamFoundFailed;
      if (FAILED(archive->Open(stream.Get()))) return kStreamFoundFailed;
      if (m_cache.IsValid()) m_cache->Set(key.c_str(), GLibAsUnknown(archive.Get()), 1, 5);
    }
    stream.Reset();  // the archive keeps the stream it was opened on

    ref_ptr<IGCDBNode> index;
    if (FAILED(archive->GetIndex(index.PutRef())) || !index.IsValid()) return kStreamFoundFailed;
    // Lookups upper-case the way the writer stored the names.
    if (UsesUpperNames(index.Get())) GLibArchiveUpperName(rest);

    IGCDBNode* node = index.Get();
    std::string member;
    std::string component;
    for (;;) {
      // A path that ends at the archive itself or at an index node names a folder.
      if (!SplitFirst(rest, component)) return kStreamFoundFolder;
      if (!component.empty() && component.back() == '/') component.pop_back();
      key += component;
      // Member paths inside the archive use '/', unlike the cache key.
      member += component;
      // A datum by this name is a member file; otherwise the name must be a subnode.
      if (node->GetData(component.c_str()) != nullptr) break;
      node = node->GetNode(component.c_str());
      if (node == nullptr) return kStreamFoundFailed;
      if (rest.empty()) return kStreamFoundFolder;
      member.push_back('/');
      key.push_back('\\');
    }

    ref_ptr<IGStream> memberStream;
    if (FAILED(archive->OpenFile(member.c_str(), memberStream.PutRef())) || !memberStream.IsValid()) {
      return kStreamFoundFailed;
    }
    if (rest.empty()) {
      if (out != nullptr) memberStream.CopyTo(out);
      return kStreamFoundMember;
    }
    // The member's stream becomes the source of the next level's archive, and the rest of the path
    // is resolved inside it.
    stream = memberStream;  // the member is itself an archive
  }
}

// ---------------------------------------------------------------------------

ref_ptr<IGStream> GLibOpenStream(const char* path) {
  IGStreamMng* mng = GLibIfSingleton<IGStreamMng>::Get(GUID_IGStreamMng, GUID_IGStreamMng);
  ref_ptr<IGStream> result;
  IGStream** slot = result.PutRef();
  // The result stays empty when the manager is missing or the path opens nothing.
  if (mng != nullptr) mng->Open(path, slot);
  return result;
}
