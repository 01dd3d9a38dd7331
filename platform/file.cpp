#include "platform/file.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace platform {

struct FileHandle {
  FILE* fp;
};

std::string ToNativePath(const char* enginePath) {
  std::string out;
  if (enginePath == nullptr) return out;
  for (const char* p = enginePath; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    if (lead && p[1] != '\0') {
      out.push_back(*p);
      out.push_back(*++p);  // a trail byte is never a separator
      continue;
    }
    out.push_back(c == '\\' ? '/' : *p);
  }
  return out;
}

FileHandle* FileOpen(const char* enginePath, const char* mode) {
  if (enginePath == nullptr || *enginePath == '\0' || mode == nullptr) return nullptr;
  const std::string native = ToNativePath(enginePath);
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
  return std::fflush(f->fp) == 0;
}

void FileClose(FileHandle* f) {
  if (f == nullptr) return;
  std::fclose(f->fp);
  delete f;
}

bool FileExists(const char* enginePath) {
  std::error_code ec;
  return std::filesystem::exists(ToNativePath(enginePath), ec);
}

bool IsDirectory(const char* enginePath) {
  std::error_code ec;
  return std::filesystem::is_directory(ToNativePath(enginePath), ec);
}

bool MakeDirectory(const char* enginePath) {
  std::error_code ec;
  const std::string native = ToNativePath(enginePath);
  std::filesystem::create_directories(native, ec);
  return std::filesystem::is_directory(native, ec);
}

bool RemoveFile(const char* enginePath) {
  std::error_code ec;
  return std::filesystem::remove(ToNativePath(enginePath), ec);
}

bool RenameFile(const char* fromEnginePath, const char* toEnginePath) {
  return std::rename(ToNativePath(fromEnginePath).c_str(), ToNativePath(toEnginePath).c_str()) == 0;
}

}  // namespace platform
