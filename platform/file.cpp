#include "platform/file.h"

#include <fcntl.h>
#include <pthread.h>
#include <iconv.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

struct FileHandle {
  FILE* fp = nullptr;
  // A file whose replacement is still queued reads from its new bytes.
  std::shared_ptr<const std::string> memory;
  size_t memoryPos = 0;
  // A replacement being written: its temporary and its target (native).
  std::string temp;
  std::string target;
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
std::vector<std::string> QueuedNamesIn(const std::string& dir);

bool FindNoCase(const std::string& dir, const std::string& name, std::string* found) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir.empty() ? std::string(".") : dir, ec);
  if (ec) return false;
  bool any = false;
  auto consider = [&](const std::string& candidate) {
    if (!EqualNoCase(candidate, name)) return;
    if (!any || candidate < *found) *found = candidate;
    any = true;
  };
  for (const auto& entry : it) consider(entry.path().filename().string());
  // A file still being written by the writer thread is there already.
  for (const std::string& queued : QueuedNamesIn(dir)) consider(queued);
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

// Never destroyed: the writer thread, finishing at exit, may still use them.
FileWriteObserver& WriteObserver() {
  static auto* observer = new FileWriteObserver();
  return *observer;
}

FileStepHook& StepHook() {
  static auto* hook = new FileStepHook();
  return *hook;
}

void Step(FileStep step, const std::string& path) {
  if (StepHook()) StepHook()(step, path);
}

// ---- injected faults (tests) --------------------------------------------------

struct Faults {
  std::mutex mutex;
  std::vector<FileFault> list;
};

Faults& TheFaults() {
  static auto* faults = new Faults();
  return *faults;
}

// The error a step on `target` is to fail with, 0 for none.
int InjectedFault(FileStep step, const std::string& target) {
  Faults& f = TheFaults();
  std::lock_guard<std::mutex> lock(f.mutex);
  for (const FileFault& fault : f.list) {
    if (fault.step == step && target.find(fault.pattern) != std::string::npos) return fault.error;
  }
  return 0;
}

// False with errno set when the step is to fail.
bool Allowed(FileStep step, const std::string& target) {
  const int error = InjectedFault(step, target);
  if (error == 0) return true;
  errno = error;
  return false;
}

constexpr char kTempMark[] = ".tmp-";
constexpr size_t kTempRandom = 8;

// The folder part of a native path ("." for a bare name) and the name.
std::string FolderOf(const std::string& native) {
  const size_t slash = native.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return native.substr(0, slash);
}

std::string NameOf(const std::string& native) {
  const size_t slash = native.rfind('/');
  return slash == std::string::npos ? native : native.substr(slash + 1);
}

std::string RandomSuffix() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kTempRandom] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy source: the clock and a counter still make names unlikely to meet.
    static unsigned counter = 0;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t v = static_cast<uint64_t>(ts.tv_nsec) * 2654435761u + (++counter) + static_cast<uint64_t>(getpid());
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(v >>= 7);
  }
  std::string out;
  for (unsigned char b : bytes) out.push_back(kChars[b % (sizeof kChars - 1)]);
  return out;
}

// A name for a temporary beside `target`: hidden, marked, random. Long names
// are cut so that the temporary's name still fits the file system's limit.
std::string TempNameFor(const std::string& target) {
  std::string name = NameOf(target);
  if (name.size() > 200) name.resize(200);
  const std::string folder = FolderOf(target);
  return (folder == "/" ? "/" : folder + "/") + "." + name + kTempMark + RandomSuffix();
}

// A regular file at `native` (not followed through a link), or nothing there.
bool Replaceable(const std::string& native, struct stat* st, bool* exists) {
  *exists = ::lstat(native.c_str(), st) == 0;
  return !*exists ? errno == ENOENT : S_ISREG(st->st_mode);
}

// Creates a fresh temporary beside `target` for writing; -1 on failure.
int CreateTemporary(const std::string& target, std::string* temp) {
  struct stat st {};
  bool exists = false;
  if (!Replaceable(target, &st, &exists)) return -1;
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::string name = TempNameFor(target);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // A replaced file keeps its permissions (a private one stays private).
      if (exists) ::fchmod(fd, st.st_mode & 0777);
      *temp = name;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool WriteAll(int fd, const void* data, size_t size, const std::string& target) {
  if (!Allowed(FileStep::kWrite, target)) return false;
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// False when the folder could be opened but its sync failed: the rename may
// then not survive a crash. File systems that cannot sync a folder pass.
bool SyncFolder(const std::string& native) {
  const std::string folder = FolderOf(native);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
  ::close(fd);
  Step(FileStep::kFolderSync, folder);
  return ok;
}

// The last steps of a replacement whose bytes are written to `fd`: sync,
// close, rename over the target, sync the folder. The temporary is removed
// when a step fails.
bool Commit(int fd, const std::string& temp, const std::string& target) {
  bool ok = Allowed(FileStep::kSync, target) && ::fsync(fd) == 0;
  Step(FileStep::kSync, temp);
  ok = ::close(fd) == 0 && ok;
  // The target must still be a file we may replace (no link planted meanwhile).
  struct stat st {};
  bool exists = false;
  ok = ok && Replaceable(target, &st, &exists);
  ok = ok && Allowed(FileStep::kRename, target) && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  Step(FileStep::kRename, target);
  return SyncFolder(target);
}

bool ReplaceNative(const std::string& target, const void* data, size_t size) {
  std::string temp;
  const int fd = CreateTemporary(target, &temp);
  if (fd < 0) return false;
  if (!WriteAll(fd, data, size, target)) {
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  Step(FileStep::kWrite, temp);
  return Commit(fd, temp, target);
}

bool ReadNative(const std::string& native, std::string* out) {
  const int fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  out->clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// Puts what `target` holds at `previous` as well: a hard link made under a
// temporary name and renamed over, else a copy; nothing when the target is
// missing or not a regular file.
void KeepPrevious(const std::string& target, const std::string& previous) {
  struct stat st {};
  struct stat kept {};
  bool exists = false;
  if (!Replaceable(target, &st, &exists) || !exists || !Replaceable(previous, &kept, &exists)) return;
  // Already the same file (a process died between keeping and replacing):
  // a rename between two links of one file would do nothing and leave the
  // temporary behind.
  if (exists && kept.st_dev == st.st_dev && kept.st_ino == st.st_ino) return;
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::string temp = TempNameFor(previous);
    if (::link(target.c_str(), temp.c_str()) == 0) {
      Step(FileStep::kLink, temp);
      if (::rename(temp.c_str(), previous.c_str()) != 0) {
        ::unlink(temp.c_str());
        return;
      }
      Step(FileStep::kRename, previous);
      SyncFolder(previous);
      return;
    }
    if (errno != EEXIST) break;
  }
  std::string bytes;
  if (ReadNative(target, &bytes)) ReplaceNative(previous, bytes.data(), bytes.size());
}

int64_t RealFileTimeNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return (static_cast<int64_t>(ts.tv_sec) + 11644473600LL) * 10000000LL + ts.tv_nsec / 100;
}

// ---- the writer thread -------------------------------------------------------

// The bytes of a queued write: given, or made once by whoever wants them first.
class Pending {
 public:
  explicit Pending(std::string bytes)
      : m_given(true), m_bytes(std::make_shared<const std::string>(std::move(bytes))), m_made(true) {}
  explicit Pending(FileBytesMaker make) : m_make(std::move(make)) {}

  // Given bytes may be empty (an empty file); made ones are empty on failure.
  bool Given() const { return m_given; }
  bool Made() const { return m_made; }
  std::shared_ptr<const std::string> Get() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_made) {
      std::string made;
      try {
        made = m_make();
      } catch (...) {
        made.clear();  // a failed write, reported as such
      }
      m_bytes = std::make_shared<const std::string>(std::move(made));
      m_make = nullptr;  // what it held goes now, on the thread that made it
      m_made = true;
    }
    return m_bytes;
  }

 private:
  const bool m_given = false;
  std::mutex m_mutex;
  FileBytesMaker m_make;
  std::shared_ptr<const std::string> m_bytes;
  std::atomic<bool> m_made{false};
};

}  // namespace

struct WriteStatus {
  std::atomic<WriteOutcome> outcome{WriteOutcome::kPending};
};

namespace {

struct Job {
  bool remove = false;
  std::string target;
  std::shared_ptr<Pending> bytes;
  std::string keepPrevious;
  std::shared_ptr<WriteStatus> status;
};

// What the queued jobs make of one path until they are done.
struct Queued {
  int jobs = 0;
  bool removed = false;
  std::shared_ptr<Pending> bytes;
  int64_t queuedAt = 0;
};

struct Writer {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable done;
  std::deque<Job> jobs;
  bool running = false;  // a job is taken and being done
  bool stop = false;
  std::thread thread;
  std::map<std::string, Queued> queued;
  std::vector<std::string> failures;
  uint64_t finished = 0;
};

void AfterForkInChild();

// Never destroyed: the thread may still be ending while statics go.
Writer*& WriterPtr() {
  static Writer* writer = [] {
    pthread_atfork(nullptr, nullptr, &AfterForkInChild);
    return new Writer();
  }();
  return writer;
}

Writer& W() { return *WriterPtr(); }

// A forked child has no writer thread (only the forking thread goes on), and
// its copy of the queue may be locked by it: the child starts afresh. What
// was queued stays the parent's to write.
void AfterForkInChild() { WriterPtr() = new Writer(); }

std::atomic<int32_t>& WriterDelayMs() {
  static std::atomic<int32_t> delay{0};
  return delay;
}

void RunJob(const Job& job) {
  bool ok = true;
  if (job.remove) {
    ok = ::unlink(job.target.c_str()) == 0 || errno == ENOENT;
    Step(FileStep::kRemove, job.target);
  } else {
    if (const int32_t delay = WriterDelayMs()) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    const std::shared_ptr<const std::string> bytes = job.bytes->Get();
    ok = !bytes->empty() || job.bytes->Given();
    if (ok && !job.keepPrevious.empty()) KeepPrevious(job.target, job.keepPrevious);
    ok = ok && ReplaceNative(job.target, bytes->data(), bytes->size());
  }
  Writer& w = W();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (!ok) w.failures.push_back(job.target);
  ++w.finished;
  // Told under the queue's lock: whoever sees the outcome also sees the
  // path no longer queued.
  if (job.status) job.status->outcome = ok ? WriteOutcome::kDurable : WriteOutcome::kFailed;
  auto it = w.queued.find(job.target);
  if (it != w.queued.end() && --it->second.jobs <= 0) w.queued.erase(it);
}

void WriterLoop() {
  // At the process's own priority: a save is told to the player only once it
  // is on disk, and a writer put below everything else on a busy machine
  // keeps that waiting for seconds. Its work is mostly disk waits.
  Writer& w = W();
  std::unique_lock<std::mutex> lock(w.mutex);
  for (;;) {
    w.wake.wait(lock, [&w] { return w.stop || !w.jobs.empty(); });
    if (w.jobs.empty()) break;  // stopping with nothing left
    // Bytes still to be made are made before any disk work: a read of a file
    // queued meanwhile then finds them ready rather than making them itself.
    std::vector<std::shared_ptr<Pending>> unmade;
    for (const Job& queued : w.jobs) {
      if (queued.bytes && !queued.bytes->Made()) unmade.push_back(queued.bytes);
    }
    Job job = std::move(w.jobs.front());
    w.jobs.pop_front();
    w.running = true;
    lock.unlock();
    for (const auto& pending : unmade) pending->Get();
    unmade.clear();
    RunJob(job);
    lock.lock();
    w.running = false;
    if (w.jobs.empty()) w.done.notify_all();
  }
  w.done.notify_all();
}

void StopAtExit() { StopFileWriter(); }

void Enqueue(Job job) {
  Writer& w = W();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (!w.thread.joinable()) {
    static bool registered = false;
    if (!registered) {
      registered = true;
      std::atexit(&StopAtExit);
    }
    w.stop = false;
    w.thread = std::thread(&WriterLoop);
  }
  Queued& q = w.queued[job.target];
  ++q.jobs;
  q.removed = job.remove;
  q.bytes = job.bytes;
  q.queuedAt = RealFileTimeNow();
  w.jobs.push_back(std::move(job));
  w.wake.notify_one();
}

bool AnyQueued() {
  Writer& w = W();
  std::lock_guard<std::mutex> lock(w.mutex);
  return !w.jobs.empty() || w.running;
}

// The folder a queued path is in, as FolderOf gives it for that folder's own
// spelling ("" and "./" are ".", a trailing "/" dropped).
std::string FolderKey(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir.empty() ? std::string(".") : dir;
}

bool IsQueued(const std::string& native) { return GetQueuedState(native) != QueuedState::kNone; }

std::shared_ptr<const std::string> QueuedBytes(const std::string& native) {
  std::shared_ptr<Pending> pending;
  {
    Writer& w = W();
    std::lock_guard<std::mutex> lock(w.mutex);
    auto it = w.queued.find(native);
    if (it == w.queued.end() || it->second.removed) return nullptr;
    pending = it->second.bytes;
  }
  // Outside the queue's lock: making them may take a while.
  return pending->Get();
}

std::vector<std::string> QueuedNamesIn(const std::string& dir) {
  const std::string key = FolderKey(dir);
  std::vector<std::string> names;
  Writer& w = W();
  std::lock_guard<std::mutex> lock(w.mutex);
  for (const auto& [path, q] : w.queued) {
    if (!q.removed && FolderOf(path) == key) names.push_back(NameOf(path));
  }
  return names;
}

}  // namespace

void SetFileWriteObserver(FileWriteObserver observer) { WriteObserver() = std::move(observer); }

void SetFileStepHook(FileStepHook hook) {
  FlushFileWrites();
  StepHook() = std::move(hook);
}

QueuedState GetQueuedState(const std::string& nativePath, int64_t* queuedAt) {
  Writer& w = W();
  std::lock_guard<std::mutex> lock(w.mutex);
  auto it = w.queued.find(nativePath);
  if (it == w.queued.end()) return QueuedState::kNone;
  if (queuedAt != nullptr) *queuedAt = it->second.queuedAt;
  return it->second.removed ? QueuedState::kRemoved : QueuedState::kWritten;
}

namespace {

bool QueueWrite(const char* enginePath, std::shared_ptr<Pending> bytes, const char* keepPreviousAs,
                WriteTicket* ticket) {
  if (ticket != nullptr) ticket->reset();
  if (!CanReplaceFile(enginePath)) return false;
  const std::string native = ResolveNativePath(enginePath);
  if (WriteObserver()) WriteObserver()(native);
  Job job;
  job.target = native;
  job.bytes = std::move(bytes);
  job.status = std::make_shared<WriteStatus>();
  if (ticket != nullptr) *ticket = job.status;
  if (keepPreviousAs != nullptr && *keepPreviousAs != '\0') job.keepPrevious = ResolveNativePath(keepPreviousAs);
  Enqueue(std::move(job));
  return true;
}

}  // namespace

WriteOutcome GetWriteOutcome(const WriteTicket& ticket) {
  return ticket ? ticket->outcome.load() : WriteOutcome::kFailed;
}

bool WriteFileBehind(const char* enginePath, std::string bytes, const char* keepPreviousAs, WriteTicket* ticket) {
  return QueueWrite(enginePath, std::make_shared<Pending>(std::move(bytes)), keepPreviousAs, ticket);
}

bool WriteFileBehind(const char* enginePath, FileBytesMaker make, const char* keepPreviousAs, WriteTicket* ticket) {
  if (ticket != nullptr) ticket->reset();
  if (!make) return false;
  return QueueWrite(enginePath, std::make_shared<Pending>(std::move(make)), keepPreviousAs, ticket);
}

void SetFileFaults(std::vector<FileFault> faults) {
  Faults& f = TheFaults();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.list = std::move(faults);
}

bool ParseFileFaults(const std::string& text, std::vector<FileFault>* faults) {
  static const std::pair<const char*, FileStep> kSteps[] = {
      {"write", FileStep::kWrite}, {"sync", FileStep::kSync}, {"rename", FileStep::kRename}};
  static const std::pair<const char*, int> kErrors[] = {
      {"ENOSPC", ENOSPC}, {"EIO", EIO}, {"EACCES", EACCES}, {"EPERM", EPERM}, {"EROFS", EROFS}};
  std::vector<FileFault> parsed;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    at = end + 1;
    if (item.empty()) continue;
    const size_t first = item.find(':');
    const size_t second = first == std::string::npos ? first : item.find(':', first + 1);
    if (second == std::string::npos || second + 1 >= item.size()) return false;
    const std::string step = item.substr(0, first), error = item.substr(first + 1, second - first - 1);
    FileFault fault{FileStep::kWrite, 0, item.substr(second + 1)};
    bool known = false;
    for (const auto& [name, value] : kSteps) {
      if (step == name) fault.step = value, known = true;
    }
    for (const auto& [name, value] : kErrors) {
      if (error == name) fault.error = value;
    }
    if (!known || fault.error == 0) return false;
    parsed.push_back(std::move(fault));
  }
  *faults = std::move(parsed);
  return true;
}

void FlushFileWrites() {
  Writer& w = W();
  std::unique_lock<std::mutex> lock(w.mutex);
  w.done.wait(lock, [&w] { return w.jobs.empty() && !w.running; });
}

bool FlushFileWritesFor(int64_t ms) {
  Writer& w = W();
  std::unique_lock<std::mutex> lock(w.mutex);
  return w.done.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0),
                         [&w] { return w.jobs.empty() && !w.running; });
}

uint64_t FileWritesFinished() {
  Writer& w = W();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.finished;
}

void SetFileWriterDelay(int32_t ms) { WriterDelayMs() = ms > 0 ? ms : 0; }

void StopFileWriter() {
  Writer& w = W();
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    if (!w.thread.joinable()) return;
    w.stop = true;
    w.wake.notify_one();
  }
  w.thread.join();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.thread = std::thread();
}

std::vector<std::string> TakeFileWriteFailures() {
  Writer& w = W();
  std::lock_guard<std::mutex> lock(w.mutex);
  std::vector<std::string> out;
  out.swap(w.failures);
  for (std::string& path : out) path = Utf8ToCp932(path);
  return out;
}

bool IsTemporaryName(const std::string& name) {
  const size_t mark = sizeof kTempMark - 1;
  if (name.size() < 2 + mark + kTempRandom || name[0] != '.') return false;
  const size_t at = name.size() - kTempRandom - mark;
  if (name.compare(at, mark, kTempMark) != 0) return false;
  for (size_t i = name.size() - kTempRandom; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

int RemoveStaleTemporaries(const char* folderEnginePath) {
  FlushFileWrites();
  std::string folder = ResolveNativePath(folderEnginePath);
  if (folder.empty()) folder = ".";
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return 0;
  int removed = 0;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!IsTemporaryName(name)) continue;
    struct stat st {};
    const std::string path = entry.path().string();
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

bool CanReplaceFile(const char* enginePath) {
  if (enginePath == nullptr || *enginePath == '\0') return false;
  const std::string native = ResolveNativePath(enginePath);
  struct stat st {};
  bool exists = false;
  if (!Replaceable(native, &st, &exists)) return false;
  const std::string folder = FolderOf(native);
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool FolderTakesFiles(const char* folderEnginePath, int* error) {
  if (error != nullptr) *error = 0;
  std::string folder = folderEnginePath != nullptr ? ResolveNativePath(folderEnginePath) : std::string();
  if (folder.empty()) folder = ".";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string temp;
  errno = 0;
  const int fd = CreateTemporary(folder + "/folder-probe", &temp);
  if (fd < 0) {
    if (error != nullptr) *error = errno != 0 ? errno : EACCES;
    return false;
  }
  ::close(fd);
  ::unlink(temp.c_str());
  return true;
}

FileHandle* FileOpenReplacement(const char* enginePath) {
  if (enginePath == nullptr || *enginePath == '\0') return nullptr;
  const std::string native = ResolveNativePath(enginePath);
  if (WriteObserver()) WriteObserver()(native);
  if (IsQueued(native)) FlushFileWrites();
  std::string temp;
  const int fd = CreateTemporary(native, &temp);
  if (fd < 0) return nullptr;
  FILE* fp = ::fdopen(fd, "wb");
  if (fp == nullptr) {
    ::close(fd);
    ::unlink(temp.c_str());
    return nullptr;
  }
  auto* f = new FileHandle();
  f->fp = fp;
  f->temp = temp;
  f->target = native;
  return f;
}

bool FileCommitReplacement(FileHandle* f) {
  if (f == nullptr) return false;
  if (f->temp.empty()) {
    FileClose(f);
    return false;
  }
  bool ok = std::fflush(f->fp) == 0 && !std::ferror(f->fp) && Allowed(FileStep::kWrite, f->target);
  Step(FileStep::kWrite, f->temp);
  const int fd = ok ? ::dup(fileno(f->fp)) : -1;
  std::fclose(f->fp);
  f->fp = nullptr;
  ok = fd >= 0 && Commit(fd, f->temp, f->target);
  if (!ok) ::unlink(f->temp.c_str());
  delete f;
  return ok;
}

bool WriteFileReplacing(const char* enginePath, const void* data, size_t size) {
  if (enginePath == nullptr || *enginePath == '\0') return false;
  const std::string native = ResolveNativePath(enginePath);
  if (WriteObserver()) WriteObserver()(native);
  if (IsQueued(native)) FlushFileWrites();
  return ReplaceNative(native, data, size);
}

FileHandle* FileOpen(const char* enginePath, const char* mode) {
  if (enginePath == nullptr || *enginePath == '\0' || mode == nullptr) return nullptr;
  const std::string native = ResolveNativePath(enginePath);
  const bool writes = std::strpbrk(mode, "wa+") != nullptr;
  if (!writes) {
    if (auto bytes = QueuedBytes(native)) {
      auto* f = new FileHandle();
      f->memory = std::move(bytes);
      return f;
    }
    if (GetQueuedState(native) == QueuedState::kRemoved) return nullptr;
    FILE* fp = std::fopen(native.c_str(), mode);
    if (fp == nullptr) return nullptr;
    auto* f = new FileHandle();
    f->fp = fp;
    return f;
  }
  if (WriteObserver()) WriteObserver()(native);
  if (IsQueued(native)) FlushFileWrites();
  // Opened by hand so that a link planted at the name is never followed.
  int flags = O_CLOEXEC | O_NOFOLLOW;
  const bool plus = std::strchr(mode, '+') != nullptr;
  flags |= plus ? O_RDWR : O_WRONLY;
  if (mode[0] == 'w') flags |= O_CREAT | O_TRUNC;
  if (mode[0] == 'a') flags |= O_CREAT | O_APPEND;
  const int fd = ::open(native.c_str(), flags, 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  FILE* fp = ::fdopen(fd, mode);
  if (fp == nullptr) {
    ::close(fd);
    return nullptr;
  }
  auto* f = new FileHandle();
  f->fp = fp;
  return f;
}

size_t FileRead(FileHandle* f, void* data, size_t size) {
  if (f == nullptr || size == 0) return 0;
  if (f->memory) {
    const size_t left = f->memoryPos < f->memory->size() ? f->memory->size() - f->memoryPos : 0;
    const size_t n = std::min(left, size);
    if (n > 0) std::memcpy(data, f->memory->data() + f->memoryPos, n);
    f->memoryPos += n;
    return n;
  }
  return std::fread(data, 1, size, f->fp);
}

size_t FileReadAt(FileHandle* f, int64_t offset, void* data, size_t size) {
  if (f == nullptr || size == 0 || offset < 0) return 0;
  if (f->memory) {
    const auto at = static_cast<uint64_t>(offset);
    if (at >= f->memory->size()) return 0;
    const size_t n = std::min<size_t>(f->memory->size() - static_cast<size_t>(at), size);
    std::memcpy(data, f->memory->data() + at, n);
    return n;
  }
  const int fd = fileno(f->fp);
  auto* out = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, out + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t FileWrite(FileHandle* f, const void* data, size_t size) {
  if (f == nullptr || size == 0 || f->fp == nullptr) return 0;
  return std::fwrite(data, 1, size, f->fp);
}

bool FileSeek(FileHandle* f, int64_t offset, int whence) {
  if (f == nullptr) return false;
  if (f->memory) {
    const int64_t base = whence == 0 ? 0 : whence == 1 ? static_cast<int64_t>(f->memoryPos)
                                                       : static_cast<int64_t>(f->memory->size());
    if (base + offset < 0) return false;
    f->memoryPos = static_cast<size_t>(base + offset);
    return true;
  }
  const int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  return fseeko(f->fp, static_cast<off_t>(offset), w) == 0;
}

int64_t FileTell(FileHandle* f) {
  if (f == nullptr) return -1;
  if (f->memory) return static_cast<int64_t>(f->memoryPos);
  return static_cast<int64_t>(ftello(f->fp));
}

int64_t FileSize(FileHandle* f) {
  if (f == nullptr) return -1;
  if (f->memory) return static_cast<int64_t>(f->memory->size());
  struct stat st {};
  if (fstat(fileno(f->fp), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool FileFlush(FileHandle* f) {
  if (f == nullptr) return false;
  if (f->memory) return true;
  if (std::fflush(f->fp) != 0) return false;
  // Only regular files can be synced; a pipe or terminal has nothing to sync.
  struct stat st {};
  if (fstat(fileno(f->fp), &st) == 0 && S_ISREG(st.st_mode)) return ::fsync(fileno(f->fp)) == 0;
  return true;
}

void FileClose(FileHandle* f) {
  if (f == nullptr) return;
  if (f->fp != nullptr) std::fclose(f->fp);
  // An unfinished replacement is dropped.
  if (!f->temp.empty()) ::unlink(f->temp.c_str());
  delete f;
}

bool FileExists(const char* enginePath) { return GetPathType(enginePath) != PathType::kNone; }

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
  const std::string native = ResolveNativePath(enginePath);
  if (native.empty()) return false;
  // Behind the writes still waiting, so that an old file goes only once its
  // successor is safely in place.
  if (AnyQueued()) {
    const QueuedState state = GetQueuedState(native);
    struct stat st {};
    const bool exists = state == QueuedState::kWritten || (state == QueuedState::kNone && ::lstat(native.c_str(), &st) == 0);
    if (!exists) return false;
    Job job;
    job.remove = true;
    job.target = native;
    Enqueue(std::move(job));
    return true;
  }
  const bool removed = ::unlink(native.c_str()) == 0 ||
                       (errno == EISDIR || errno == EPERM ? ::rmdir(native.c_str()) == 0 : false);
  if (removed) Step(FileStep::kRemove, native);
  return removed;
}

bool RemoveFileBehind(const char* enginePath) {
  const std::string native = ResolveNativePath(enginePath);
  if (native.empty()) return false;
  Job job;
  job.remove = true;
  job.target = native;
  Enqueue(std::move(job));
  return true;
}

bool RenameFile(const char* fromEnginePath, const char* toEnginePath) {
  FlushFileWrites();
  const std::string to = ResolveNativePath(toEnginePath);
  if (WriteObserver()) WriteObserver()(to);
  return std::rename(ResolveNativePath(fromEnginePath).c_str(), to.c_str()) == 0;
}

PathType GetPathType(const char* enginePath) {
  if (enginePath == nullptr || *enginePath == '\0') return PathType::kNone;
  // A path that exists as written resolves to itself: one stat answers both
  // (the stream manager asks this for every folder on the way to a member).
  std::string native = ToNativePath(enginePath);
  struct stat st {};
  const bool direct = !native.empty() && ::stat(native.c_str(), &st) == 0;
  if (!direct) native = ResolveNativePath(enginePath);
  switch (GetQueuedState(native)) {
    case QueuedState::kWritten: return PathType::kFile;
    case QueuedState::kRemoved: return PathType::kNone;
    case QueuedState::kNone: break;
  }
  if (!direct) return TypeOfNative(native);
  if (S_ISREG(st.st_mode)) return PathType::kFile;
  if (S_ISDIR(st.st_mode)) return PathType::kDirectory;
  return PathType::kOther;
}

bool ListDirectory(const char* enginePath, std::vector<DirEntry>* entries) {
  if (entries == nullptr) return false;
  entries->clear();
  std::string native = ResolveNativePath(enginePath);
  if (native.empty()) native.push_back('.');  // the working folder
  std::error_code ec;
  std::filesystem::directory_iterator it(native, ec);
  if (ec) return false;
  // Queued writes and removals show as done.
  std::map<std::string, bool> queued;  // name -> written (false: removed)
  {
    Writer& w = W();
    std::lock_guard<std::mutex> lock(w.mutex);
    const std::string key = FolderKey(native);
    for (const auto& [path, q] : w.queued) {
      if (FolderOf(path) == key) queued[NameOf(path)] = !q.removed;
    }
  }
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    auto q = queued.find(name);
    if (q != queued.end()) {
      if (q->second) entries->push_back(DirEntry{Utf8ToCp932(name), PathType::kFile});
      queued.erase(q);
      continue;
    }
    // Our temporaries are not the user's files.
    if (IsTemporaryName(name)) continue;
    entries->push_back(DirEntry{Utf8ToCp932(name), TypeOfNative(entry.path().string())});
  }
  for (const auto& [name, written] : queued) {
    if (written) entries->push_back(DirEntry{Utf8ToCp932(name), PathType::kFile});
  }
  std::sort(entries->begin(), entries->end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return true;
}

}  // namespace platform
