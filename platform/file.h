// Files and folders. Engine paths are CP932 text with "\" or "/" separators;
// this layer maps them to native paths (UTF-8, "/"), and finds a file whose
// name differs only in the case of ASCII letters when the exact name is
// missing (data mix "BGM01.wav" and "bgm01.wav").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
// Writing never follows a link at the last component of the path. A file
// whose replacement is still queued (WriteFileBehind) reads as its new bytes.
FileHandle* FileOpen(const char* enginePath, const char* mode);
size_t FileRead(FileHandle* f, void* data, size_t size);
// Reads at an absolute offset without moving the position (pread): for a
// file opened for reading only, whose buffered bytes then match the file.
size_t FileReadAt(FileHandle* f, int64_t offset, void* data, size_t size);
size_t FileWrite(FileHandle* f, const void* data, size_t size);
// whence: 0 from the start, 1 from the current position, 2 from the end.
bool FileSeek(FileHandle* f, int64_t offset, int whence);
int64_t FileTell(FileHandle* f);
int64_t FileSize(FileHandle* f);
bool FileFlush(FileHandle* f);  // flushes to the operating system and to disk
void FileClose(FileHandle* f);

// ---- files a user owns: replaced whole or not at all ----------------------
// A replacement is written to a temporary made afresh in the target's folder
// (".NAME.tmp-XXXXXXXX", created exclusively, never through a link), synced,
// renamed over the target, and the folder synced. A target that exists and
// is not a regular file (a link, a folder, a device) is never replaced.

// A replacement of the file open for writing; null (nothing made) when the
// target may not be replaced or no temporary could be made there.
FileHandle* FileOpenReplacement(const char* enginePath);
// Finishes a replacement made by FileOpenReplacement and closes it; false
// when a step failed, the temporary then removed and the target as it was.
// FileClose on an unfinished replacement drops it.
bool FileCommitReplacement(FileHandle* f);
// A whole replacement from bytes, done at once.
bool WriteFileReplacing(const char* enginePath, const void* data, size_t size);
// Whether a replacement of the file could be made now: its folder exists and
// takes new files, and the file is absent or a regular file.
bool CanReplaceFile(const char* enginePath);
// Whether the folder takes new files now, tried for real: a temporary is
// made there as a replacement makes one, and removed. False, with `error`
// (errno) saying why, when it could not be made.
bool FolderTakesFiles(const char* folderEnginePath, int* error = nullptr);

// How a queued write ended, asked without waiting: pending until the writer
// has the file written, synced, renamed into place and its folder synced
// (durable), or failed at one of those steps (the target then as it was,
// but for a failed folder sync, which comes after the rename).
enum class WriteOutcome { kPending, kDurable, kFailed };
struct WriteStatus;
using WriteTicket = std::shared_ptr<const WriteStatus>;
// kFailed for an empty ticket (nothing was queued).
WriteOutcome GetWriteOutcome(const WriteTicket& ticket);

// The same replacement done by a writer thread, so that a frame never waits
// for the disk; writes and removals queued are done in the order asked (a
// second write of a file waits behind the first). Until done, the file reads,
// lists and stats as its new bytes (or as gone). `keepPreviousAs`, when
// given, receives the bytes the target held before (a hard link, else a
// copy), replaced the same careful way. False when the target may not be
// replaced (nothing queued); otherwise `ticket`, when given, tells how the
// write ends.
bool WriteFileBehind(const char* enginePath, std::string bytes, const char* keepPreviousAs = nullptr,
                     WriteTicket* ticket = nullptr);
// The same with bytes that `make` produces when they are first wanted: by the
// writer thread before its disk work, or by the first read of the file before
// that (so a reader never waits for the disk). `make` runs once, on either
// thread: it may use nothing but what it owns. An empty result fails the
// write and leaves the file as it was.
using FileBytesMaker = std::function<std::string()>;
bool WriteFileBehind(const char* enginePath, FileBytesMaker make, const char* keepPreviousAs = nullptr,
                     WriteTicket* ticket = nullptr);
// Waits until every queued write and removal is done.
void FlushFileWrites();
// The same for at most `ms` milliseconds of real time; whether all was done.
bool FlushFileWritesFor(int64_t ms);
// How many queued writes and removals the writer has finished so far.
uint64_t FileWritesFinished();
// Flushes and ends the writer thread (a later write starts it again).
void StopFileWriter();
// The paths (engine text) of queued writes that failed since the last call.
std::vector<std::string> TakeFileWriteFailures();

// Removes the temporaries of our own naming left in a folder by a process
// that died while writing (regular files only; links are left alone).
// Returns how many were removed.
int RemoveStaleTemporaries(const char* folderEnginePath);
// Whether a native file name is one of our temporaries.
bool IsTemporaryName(const std::string& name);

// Tests: called after each step of a replacement or removal, on the thread
// doing it, with the native path the step touched.
enum class FileStep { kWrite, kSync, kRename, kFolderSync, kLink, kRemove };
using FileStepHook = std::function<void(FileStep step, const std::string& nativePath)>;
void SetFileStepHook(FileStepHook hook);

// Tests: the writer thread waits `ms` milliseconds before each file it
// writes, as on a slow or busy disk (0, the default, for none). Only a test
// sets it.
void SetFileWriterDelay(int32_t ms);

// Tests: the write, sync or rename of a replacement whose target's native
// path contains `pattern` fails with `error` (errno), as a full disk (ENOSPC)
// or a refused rename (EACCES) would. Only a test sets them: nothing a player
// can set (no environment variable) reaches them.
struct FileFault {
  FileStep step;
  int error;
  std::string pattern;
};
void SetFileFaults(std::vector<FileFault> faults);
// Parses "step:ERRNAME:pattern" items separated by ";", step being write,
// sync or rename, ERRNAME ENOSPC, EIO, EACCES, EPERM or EROFS; false
// (nothing set) when malformed.
bool ParseFileFaults(const std::string& text, std::vector<FileFault>* faults);

// For the rest of the platform layer: what a queued write or removal makes
// of a native path until it is done, and the wall time (FILETIME) it was
// queued at.
enum class QueuedState { kNone, kWritten, kRemoved };
QueuedState GetQueuedState(const std::string& nativePath, int64_t* queuedAt = nullptr);

bool FileExists(const char* enginePath);
bool IsDirectory(const char* enginePath);
bool MakeDirectory(const char* enginePath);  // creates missing parents too
// Queued behind the writes still waiting, when there are any.
bool RemoveFile(const char* enginePath);
// Always done by the writer thread, behind everything queued before it.
bool RemoveFileBehind(const char* enginePath);
// Replaces `to` atomically when it exists (after the queued writes).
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
