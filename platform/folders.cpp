#include "platform/folders.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file.h"

namespace platform {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

std::string Home() {
  std::string h = Env("HOME");
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  return h;
}

// An XDG base variable must be an absolute path to count.
std::string XdgBase(const char* var, const char* fallbackUnderHome) {
  std::string v = Env(var);
  if (!v.empty() && v[0] == '/') {
    while (v.size() > 1 && v.back() == '/') v.pop_back();
    return v;
  }
  const std::string home = Home();
  if (home.empty()) return std::string();
  return home + "/" + fallbackUnderHome;
}

std::string ToEngine(const std::string& utf8) {
  bool ok = false;
  std::string s = Utf8ToCp932(utf8, &ok);
  return ok ? s : std::string();
}

}  // namespace

std::string Utf8ToCp932(const std::string& utf8, bool* ok) {
  if (ok != nullptr) *ok = true;
  bool ascii = true;
  for (unsigned char c : utf8) ascii = ascii && c < 0x80;
  if (ascii) return utf8;
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (ok != nullptr) *ok = false;
    return std::string();
  }
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* o = out.data();
  size_t outLeft = out.size();
  const bool fine = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!fine) {
    if (ok != nullptr) *ok = false;
    return std::string();
  }
  out.resize(out.size() - outLeft);
  return out;
}

std::string AppDataFolder() { return ToEngine(XdgBase("XDG_CONFIG_HOME", ".config")); }

std::string DocumentsFolder() {
  const std::string home = Home();
  const std::string config = XdgBase("XDG_CONFIG_HOME", ".config");
  std::string found;
  if (!config.empty()) {
    std::ifstream f(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(f, line)) {
      const std::string key = "XDG_DOCUMENTS_DIR=";
      if (line.compare(0, key.size(), key) != 0) continue;
      std::string v = line.substr(key.size());
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      if (v.compare(0, 5, "$HOME") == 0) v = home + v.substr(5);
      if (!v.empty() && v[0] == '/') found = v;
    }
  }
  if (found.empty() && !home.empty()) found = home + "/Documents";
  while (found.size() > 1 && found.back() == '/') found.pop_back();
  return ToEngine(found);
}

std::string SavedGamesFolder() {
  const std::string base = XdgBase("XDG_DATA_HOME", ".local/share");
  if (base.empty()) return std::string();
  return ToEngine(base + "/Saved Games");
}

int32_t SystemVersion() { return 60; }

bool MakeOwnFolder(const char* enginePath, int ownComponents, bool create) {
  if (enginePath == nullptr || *enginePath == '\0') return false;
  const std::string native = ResolveNativePath(enginePath);
  std::vector<std::string> parts;
  for (size_t at = 0; at <= native.size();) {
    size_t end = native.find('/', at);
    if (end == std::string::npos) end = native.size();
    if (end > at && native.compare(at, end - at, ".") != 0) parts.push_back(native.substr(at, end - at));
    at = end + 1;
  }
  const size_t firstOwn = parts.size() > static_cast<size_t>(std::max(ownComponents, 0))
                              ? parts.size() - static_cast<size_t>(std::max(ownComponents, 0))
                              : 0;
  // Search rights are all a walk needs (a home of 0711 has no read right).
  constexpr int kFolder = O_PATH | O_DIRECTORY | O_CLOEXEC;
  int fd = ::open(native[0] == '/' ? "/" : ".", kFolder);
  for (size_t i = 0; fd >= 0 && i < parts.size(); ++i) {
    const char* name = parts[i].c_str();
    int next = -1;
    if (i < firstOwn) next = ::openat(fd, name, kFolder);
    if (next < 0 && (i >= firstOwn || errno == ENOENT)) {
      if (create && ::mkdirat(fd, name, 0777) != 0 && errno != EEXIST) {
        ::close(fd);
        return false;
      }
      // What we made, or one of our own: never through a link.
      next = ::openat(fd, name, kFolder | O_NOFOLLOW);
      struct stat st {};
      if (next >= 0 && (::fstat(next, &st) != 0 || !S_ISDIR(st.st_mode))) {
        ::close(next);
        next = -1;
      }
    }
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string FullPath(const char* enginePath) {
  if (enginePath == nullptr) return std::string();
  std::string p = enginePath;
  if (!p.empty() && (p[0] == '/' || p[0] == '\\')) return p;
  char buf[4096];
  if (getcwd(buf, sizeof(buf)) == nullptr) return p;
  std::string cwd = ToEngine(buf);
  if (cwd.empty()) return p;
  if (cwd.back() != '/') cwd += '/';
  return cwd + p;
}

}  // namespace platform
