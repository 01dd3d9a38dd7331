/*
 * Names the user's configuration, documents and saved-games folders from XDG variables with
 * home-relative fallbacks, and converts each to CP932 engine text, which is empty when that
 * conversion fails. MakeOwnFolder resolves an engine path with ResolveNativePath, splits it into
 * components and walks them by directory descriptor from the root or the working directory,
 * opening each component relative to the one before. It creates or checks the trailing
 * ownComponents, and OpenOwn follows a symbolic link there only after it checks the link's owner
 * and the target's type, owner and write bits. Failures land in a FolderProblem, which the caller
 * may omit.
 */
#include "platform/folders.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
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

// HOME with trailing slashes removed and a lone "/" kept, so "/home/u//" gives "/home/u". Empty
// when HOME is unset or empty.
std::string Home() {
  std::string h = Env("HOME");
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  return h;
}

// An XDG base variable must be an absolute path to count.
std::string XdgBase(const char* var, const char* fallbackUnderHome) {
  std::string v = Env(var);
  // An empty or relative value is ignored as if unset, and trailing slashes are trimmed as in
  // Home.
  if (!v.empty() && v[0] == '/') {
    while (v.size() > 1 && v.back() == '/') v.pop_back();
    return v;
  }
  const std::string home = Home();
  // Without HOME no fallback can be named, so callers get empty.
  if (home.empty()) return std::string();
  // With the variable unset and HOME=/home/u, this gives "/home/u/.config".
  return home + "/" + fallbackUnderHome;
}

// Empty both for empty input and for text CP932 cannot hold, so callers cannot tell these cases
// apart.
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
  // Pure ASCII is returned as it is without opening iconv, and *ok stays true.
  if (ascii) return utf8;
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (ok != nullptr) *ok = false;
    return std::string();
  }
  // A CP932 character takes one or two bytes, never more than its UTF-8 form, so this size is
  // ample.
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* o = out.data();
  size_t outLeft = out.size();
  // The whole input goes through one call. An invalid or unconvertible sequence makes it return
  // -1, and the partial output is then discarded.
  const bool fine = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!fine) {
    if (ok != nullptr) *ok = false;
    return std::string();
  }
  // Keeps only the bytes written: the buffer size minus what is left of it.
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
    // Every line is scanned and a later valid XDG_DOCUMENTS_DIR line replaces an earlier one.
    while (std::getline(f, line)) {
      const std::string key = "XDG_DOCUMENTS_DIR=";
      if (line.compare(0, key.size(), key) != 0) continue;
      std::string v = line.substr(key.size());
      // Strips one pair of surrounding double quotes.
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      // Only a leading $HOME is expanded: "$HOME/Docs" with HOME=/home/u gives "/home/u/Docs". A
      // value that is still not absolute is ignored.
      if (v.compare(0, 5, "$HOME") == 0) v = home + v.substr(5);
      if (!v.empty() && v[0] == '/') found = v;
    }
  }
  // The fallback applies when the file is missing or has no usable line.
  if (found.empty() && !home.empty()) found = home + "/Documents";
  while (found.size() > 1 && found.back() == '/') found.pop_back();
  return ToEngine(found);
}

std::string SavedGamesFolder() {
  const std::string base = XdgBase("XDG_DATA_HOME", ".local/share");
  if (base.empty()) return std::string();
  // With the default base this gives "/home/u/.local/share/Saved Games".
  return ToEngine(base + "/Saved Games");
}

int32_t SystemVersion() { return 60; }

namespace {

// A native path as engine text, for a message; as it is when it does not convert.
std::string ShownPath(const std::string& native) {
  bool ok = false;
  std::string s = Utf8ToCp932(native, &ok);
  return ok ? s : native;
}

std::string JoinNative(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  // Adds a separator only when needed: ("/", "home") gives "/home", ("a", "b") gives "a/b", and an
  // empty dir gives the name alone.
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Whether anyone but the user may write in a folder. A group that is the
// user's own (named as the user, its primary group, nobody else in it) is the
// user's, as an account with private groups under umask 002 has them.
bool OthersMayWrite(const struct stat& st) {
  // Bits are checked cheapest first. A world-writable folder is shared, and one without group
  // write is not.
  if ((st.st_mode & S_IWOTH) != 0) return true;
  if ((st.st_mode & S_IWGRP) == 0) return false;
  // One buffer serves both lookups: the first half holds the passwd record and the second half the
  // group record.
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* user = nullptr;
  group gr{};
  group* grp = nullptr;
  // If either record cannot be read, the folder counts as writable by others.
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size() / 2, &user) != 0 || user == nullptr) return true;
  if (::getgrgid_r(st.st_gid, &gr, buffer.data() + buffer.size() / 2, buffer.size() / 2, &grp) != 0 || grp == nullptr) {
    return true;
  }
  // The group has other members unless its list is empty or names only the user. {"u"} counts as
  // no others, and {"u","v"} counts as others.
  const bool members = grp->gr_mem != nullptr && grp->gr_mem[0] != nullptr &&
                       !(std::strcmp(grp->gr_mem[0], user->pw_name) == 0 && grp->gr_mem[1] == nullptr);
  // The group counts as the user's alone only when it is the user's primary group, has the user's
  // name and has no other members. Any other group with write permission answers yes.
  return !(st.st_gid == user->pw_gid && std::strcmp(grp->gr_name, user->pw_name) == 0 && !members);
}

// Accepts an owner that is the calling user or root (uid 0).
bool Trusted(uid_t owner) { return owner == ::getuid() || owner == 0; }

// The folder `name` in `parent`, one of the game's own: a folder, or a link
// the user made to a folder only the user may change. -1 with `why` filled
// otherwise. `here` is its native path, for the message.
int OpenOwn(int parent, const char* name, const std::string& here, FolderProblem* why) {
  why->where = ShownPath(here);
  // O_PATH with O_NOFOLLOW opens a link itself rather than its target, so fstat reports the link's
  // own type and owner.
  const int at = ::openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (at < 0 || ::fstat(at, &st) != 0) {
    why->fault = FolderFault::kCannotMake;
    why->error = errno;
    if (at >= 0) ::close(at);
    return -1;
  }
  // A real folder is returned at once, without ownership or permission checks.
  if (S_ISDIR(st.st_mode)) return at;
  if (!S_ISLNK(st.st_mode)) {
    ::close(at);
    why->fault = FolderFault::kNotAFolder;
    return -1;
  }
  // The link's own text is read from the link checked, so that a link put in
  // its place meanwhile is never followed.
  char text[4096];
  // An empty name on an O_PATH descriptor of a link reads that link's text. An empty text is
  // reported as ENOENT.
  const ssize_t n = ::readlinkat(at, "", text, sizeof text - 1);
  ::close(at);
  if (n <= 0) {
    why->fault = FolderFault::kCannotMake;
    why->error = n < 0 ? errno : ENOENT;
    return -1;
  }
  text[n] = '\0';
  why->target = ShownPath(text);
  if (!Trusted(st.st_uid)) {
    why->fault = FolderFault::kLinkNotYours;
    return -1;
  }
  // Opened relative to parent, so a relative link resolves from the folder holding it. Any further
  // links in the target are followed.
  const int to = ::openat(parent, text, O_PATH | O_CLOEXEC);
  if (to < 0 || ::fstat(to, &st) != 0) {
    // A missing target or a loop of links is reported as a link that leads nowhere, and other
    // errors as kCannotMake.
    why->fault = errno == ENOENT || errno == ELOOP ? FolderFault::kLinkLeadsNowhere : FolderFault::kCannotMake;
    why->error = errno;
    if (to >= 0) ::close(to);
    return -1;
  }
  char shown[4096];
  // The kernel's name for the opened descriptor gives the resolved target for the message. If it
  // cannot be read, the raw link text stays.
  const std::string self = "/proc/self/fd/" + std::to_string(to);
  const ssize_t m = ::readlink(self.c_str(), shown, sizeof shown - 1);
  if (m > 0) why->target = ShownPath(std::string(shown, static_cast<size_t>(m)));
  FolderFault fault = FolderFault::kNone;
  // Checks run in order (type, then owner, then other writers), and the first one that fails is
  // the one reported.
  if (!S_ISDIR(st.st_mode)) {
    fault = FolderFault::kNotAFolder;
  } else if (!Trusted(st.st_uid)) {
    fault = FolderFault::kTargetNotYours;
  } else if (OthersMayWrite(st)) {
    fault = FolderFault::kTargetOpenToOthers;
  }
  if (fault != FolderFault::kNone) {
    ::close(to);
    why->fault = fault;
    return -1;
  }
  return to;
}

}  // namespace

bool MakeOwnFolder(const char* enginePath, int ownComponents, bool create, FolderProblem* problem) {
  FolderProblem local;
  // A local record stands in when the caller passes null, so the code below can always write
  // through why.
  FolderProblem& why = problem != nullptr ? *problem : local;
  why = FolderProblem();
  if (enginePath == nullptr || *enginePath == '\0') {
    why.fault = FolderFault::kCannotMake;
    why.error = ENOENT;
    return false;
  }
  const std::string native = ResolveNativePath(enginePath);
  std::vector<std::string> parts;
  // Empty and "." components are dropped and ".." is kept. The <= bound takes the last component,
  // so "/a//./b/" gives {"a","b"}.
  for (size_t at = 0; at <= native.size();) {
    size_t end = native.find('/', at);
    if (end == std::string::npos) end = native.size();
    if (end > at && native.compare(at, end - at, ".") != 0) parts.push_back(native.substr(at, end - at));
    at = end + 1;
  }
  // With 4 components and ownComponents 2 this is 2. A negative count acts as 0, and a count above
  // the number of components makes every component the game's own.
  const size_t firstOwn = parts.size() > static_cast<size_t>(std::max(ownComponents, 0))
                              ? parts.size() - static_cast<size_t>(std::max(ownComponents, 0))
                              : 0;
  // Search rights are all a walk needs (a home of 0711 has no read right).
  constexpr int kFolder = O_PATH | O_DIRECTORY | O_CLOEXEC;
  std::string walked = native[0] == '/' ? "/" : "";
  int fd = ::open(native[0] == '/' ? "/" : ".", kFolder);
  if (fd < 0) {
    why.fault = FolderFault::kCannotMake;
    why.error = errno;
    why.where = ShownPath(native[0] == '/' ? "/" : ".");
    return false;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    const char* name = parts[i].c_str();
    const std::string here = JoinNative(walked, parts[i]);
    int next = -1;
    // Components above the game's own are opened following links. A missing one (ENOENT) falls
    // through to be made like the game's own.
    if (i < firstOwn) {
      next = ::openat(fd, name, kFolder);
      if (next < 0 && errno != ENOENT) {
        why.fault = errno == ENOTDIR ? FolderFault::kNotAFolder : FolderFault::kCannotMake;
        why.error = errno;
        why.where = ShownPath(here);
        ::close(fd);
        return false;
      }
    }
    if (next < 0) {
      // Mode 0777 is reduced by the umask. With create false nothing is made, and the
      // existing-or-missing component goes to OpenOwn, which reports a missing one as kCannotMake.
      const bool made = create && ::mkdirat(fd, name, 0777) == 0;
      // EEXIST means the component appeared after all, so it is checked by OpenOwn rather than
      // treated as an error.
      if (create && !made && errno != EEXIST) {
        why.fault = FolderFault::kCannotMake;
        why.error = errno;
        why.where = ShownPath(here);
        ::close(fd);
        return false;
      }
      if (made) {
        // What we made now is entered as it is, never through a link.
        next = ::openat(fd, name, kFolder | O_NOFOLLOW);
        if (next < 0) {
          why.fault = FolderFault::kCannotMake;
          why.error = errno;
          why.where = ShownPath(here);
        }
      } else {
        // OpenOwn fills why->where even when it succeeds, which is why the record is cleared at
        // the end.
        next = OpenOwn(fd, name, here, &why);
      }
    }
    ::close(fd);
    if (next < 0) return false;
    fd = next;
    walked = here;
  }
  ::close(fd);
  why = FolderProblem();
  return true;
}

std::string FullPath(const char* enginePath) {
  if (enginePath == nullptr) return std::string();
  std::string p = enginePath;
  // A leading '/' or '\\' counts as absolute.
  if (!p.empty() && (p[0] == '/' || p[0] == '\\')) return p;
  char buf[4096];
  if (getcwd(buf, sizeof(buf)) == nullptr) return p;
  // A working directory that cannot become CP932 leaves the path relative. With a cwd of
  // "/home/u/game", "save" gives "/home/u/game/save".
  std::string cwd = ToEngine(buf);
  if (cwd.empty()) return p;
  if (cwd.back() != '/') cwd += '/';
  return cwd + p;
}

}  // namespace platform
