// Files and folders. Engine paths are CP932 text with "\" or "/" separators;
// this layer maps them to native paths (UTF-8, "/"), and finds a file whose
// name differs only in the case of ASCII letters when the exact name is
// missing (data mix "BGM01.wav" and "bgm01.wav").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct FileHandle;

// Native (UTF-8, "/"-separated) form of an engine path, as written: "\" is
// a separator except as the second byte of a double-byte character. Bytes
// that are not CP932 pass through unchanged.
std::string ToNativePath(const char* enginePath);
// The native path an engine path designates on disk: the exact name when it
// exists, otherwise each missing component matched without regard to ASCII
// case; components that match nothing are kept as written (so a new file is
// created under its given name inside the existing folder).
std::string ResolveNativePath(const char* enginePath);

// Tests: told the native path of every file opened for writing and every
// rename's target, whether or not it succeeds; null (the default) for none.
using FileWriteObserver = std::function<void(const std::string& nativePath)>;
void SetFileWriteObserver(FileWriteObserver observer);

// Opens with a C-style mode ("rb", "wb", "ab", "r+b"); null on failure.
FileHandle* FileOpen(const char* enginePath, const char* mode);
size_t FileRead(FileHandle* f, void* data, size_t size);
size_t FileWrite(FileHandle* f, const void* data, size_t size);
// whence: 0 from the start, 1 from the current position, 2 from the end.
bool FileSeek(FileHandle* f, int64_t offset, int whence);
int64_t FileTell(FileHandle* f);
int64_t FileSize(FileHandle* f);
bool FileFlush(FileHandle* f);  // flushes to the operating system and to disk
void FileClose(FileHandle* f);

bool FileExists(const char* enginePath);
bool IsDirectory(const char* enginePath);
bool MakeDirectory(const char* enginePath);  // creates missing parents too
bool RemoveFile(const char* enginePath);
// Replaces `to` atomically when it exists.
bool RenameFile(const char* fromEnginePath, const char* toEnginePath);

// What a path names on disk (after the case-insensitive lookup); links are
// followed. kOther covers devices, pipes and sockets, which are never read.
enum class PathType { kNone, kFile, kDirectory, kOther };
PathType GetPathType(const char* enginePath);

struct DirEntry {
  std::string name;  // CP932 when the native name converts, else as on disk
  PathType type;
};
// The entries of a folder, "." and ".." left out, sorted by name bytes.
// False when the folder cannot be read.
bool ListDirectory(const char* enginePath, std::vector<DirEntry>* entries);

}  // namespace platform
