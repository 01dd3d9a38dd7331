#include "platform/file.h"

#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform {

struct FileHandle {
  FILE* fp;
};

namespace {

bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// CP932 to UTF-8; empty with ok false when the text is not CP932.
std::string Cp932ToUtf8(const std::string& text, bool* ok) {
  *ok = true;
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) return text;
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *ok = false;
    return std::string();
  }
  std::string out(text.size() * 3 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* o = out.data();
  size_t outLeft = out.size();
  const bool fine = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!fine) {
    *ok = false;
    return std::string();
  }
  out.resize(out.size() - outLeft);
  return out;
}

// UTF-8 to CP932; the text unchanged when it does not convert.
std::string Utf8ToCp932(const std::string& text) {
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) return text;
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out(text.size() + 4, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* o = out.data();
  size_t outLeft = out.size();
  const bool fine = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!fine) return text;
  out.resize(out.size() - outLeft);
  return out;
}

PathType TypeOfNative(const std::string& native) {
  struct stat st {};
  if (native.empty() || ::stat(native.c_str(), &st) != 0) return PathType::kNone;
  if (S_ISREG(st.st_mode)) return PathType::kFile;
  if (S_ISDIR(st.st_mode)) return PathType::kDirectory;
  return PathType::kOther;
}

bool Exists(const std::string& native) {
  struct stat st {};
  return !native.empty() && ::lstat(native.c_str(), &st) == 0;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The entry of `dir` whose name matches `name` without regard to ASCII case;
// the first in byte order when several do, so the choice is stable.
bool FindNoCase(const std::string& dir, const std::string& name, std::string* found) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir.empty() ? std::string(".") : dir, ec);
  if (ec) return false;
  bool any = false;
  for (const auto& entry : it) {
    const std::string candidate = entry.path().filename().string();
    if (!EqualNoCase(candidate, name)) continue;
    if (!any || candidate < *found) *found = candidate;
    any = true;
  }
  return any;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace

std::string ToNativePath(const char* enginePath) {
  std::string slashed;
  if (enginePath == nullptr) return slashed;
  for (const char* p = enginePath; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (IsLead(c) && p[1] != '\0') {
      slashed.push_back(*p);
      slashed.push_back(*++p);  // a trail byte is never a separator
      continue;
    }
    slashed.push_back(c == '\\' ? '/' : *p);
  }
  bool ok = false;
  std::string utf8 = Cp932ToUtf8(slashed, &ok);
  return ok ? utf8 : slashed;
}

std::string ResolveNativePath(const char* enginePath) {
  const std::string native = ToNativePath(enginePath);
  if (native.empty() || Exists(native)) return native;

  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= native.size()) {
    const size_t slash = native.find('/', start);
    const size_t end = slash == std::string::npos ? native.size() : slash;
    parts.push_back(native.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string cur = native[0] == '/' ? "/" : "";
  bool resolving = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.empty()) continue;
    std::string next = Join(cur, part);
    if (resolving && part != "." && part != ".." && !Exists(next)) {
      std::string found;
      if (FindNoCase(cur, part, &found)) {
        next = Join(cur, found);
      } else {
        resolving = false;  // nothing below a missing folder can match
      }
    }
    cur = next;
  }
  if (!native.empty() && native.back() == '/' && (cur.empty() || cur.back() != '/')) cur.push_back('/');
  return cur;
}

namespace {
FileWriteObserver& WriteObserver() {
  static FileWriteObserver observer;
  return observer;
}
}  // namespace

void SetFileWriteObserver(FileWriteObserver observer) { WriteObserver() = std::move(observer); }

FileHandle* FileOpen(const char* enginePath, const char* mode) {
  if (enginePath == nullptr || *enginePath == '\0' || mode == nullptr) return nullptr;
  const std::string native = ResolveNativePath(enginePath);
  if (WriteObserver() && std::strpbrk(mode, "wa+") != nullptr) WriteObserver()(native);
  FILE* fp = std::fopen(native.c_str(), mode);
  if (fp == nullptr) return nullptr;
  return new FileHandle{fp};
}

size_t FileRead(FileHandle* f, void* data, size_t size) {
  if (f == nullptr || size == 0) return 0;
  return std::fread(data, 1, size, f->fp);
}

size_t FileWrite(FileHandle* f, const void* data, size_t size) {
  if (f == nullptr || size == 0) return 0;
  return std::fwrite(data, 1, size, f->fp);
}

bool FileSeek(FileHandle* f, int64_t offset, int whence) {
  if (f == nullptr) return false;
  const int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  return fseeko(f->fp, static_cast<off_t>(offset), w) == 0;
}

int64_t FileTell(FileHandle* f) {
  if (f == nullptr) return -1;
  return static_cast<int64_t>(ftello(f->fp));
}

int64_t FileSize(FileHandle* f) {
  if (f == nullptr) return -1;
  struct stat st {};
  if (fstat(fileno(f->fp), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool FileFlush(FileHandle* f) {
  if (f == nullptr) return false;
  if (std::fflush(f->fp) != 0) return false;
  // Only regular files can be synced; a pipe or terminal has nothing to sync.
  struct stat st {};
  if (fstat(fileno(f->fp), &st) == 0 && S_ISREG(st.st_mode)) return ::fsync(fileno(f->fp)) == 0;
  return true;
}

void FileClose(FileHandle* f) {
  if (f == nullptr) return;
  std::fclose(f->fp);
  delete f;
}

bool FileExists(const char* enginePath) {
  std::error_code ec;
  return std::filesystem::exists(ResolveNativePath(enginePath), ec);
}

bool IsDirectory(const char* enginePath) {
  std::error_code ec;
  return std::filesystem::is_directory(ResolveNativePath(enginePath), ec);
}

bool MakeDirectory(const char* enginePath) {
  std::error_code ec;
  const std::string native = ResolveNativePath(enginePath);
  std::filesystem::create_directories(native, ec);
  return std::filesystem::is_directory(native, ec);
}

bool RemoveFile(const char* enginePath) {
  std::error_code ec;
  return std::filesystem::remove(ResolveNativePath(enginePath), ec);
}

bool RenameFile(const char* fromEnginePath, const char* toEnginePath) {
  const std::string to = ResolveNativePath(toEnginePath);
  if (WriteObserver()) WriteObserver()(to);
  return std::rename(ResolveNativePath(fromEnginePath).c_str(), to.c_str()) == 0;
}

PathType GetPathType(const char* enginePath) {
  if (enginePath == nullptr || *enginePath == '\0') return PathType::kNone;
  return TypeOfNative(ResolveNativePath(enginePath));
}

bool ListDirectory(const char* enginePath, std::vector<DirEntry>* entries) {
  if (entries == nullptr) return false;
  entries->clear();
  std::string native = ResolveNativePath(enginePath);
  if (native.empty()) native.push_back('.');  // the working folder
  std::error_code ec;
  std::filesystem::directory_iterator it(native, ec);
  if (ec) return false;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    entries->push_back(DirEntry{Utf8ToCp932(name), TypeOfNative(entry.path().string())});
  }
  std::sort(entries->begin(), entries->end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return true;
}

}  // namespace platform
