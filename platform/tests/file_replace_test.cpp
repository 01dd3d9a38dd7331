// Files a user owns are replaced whole or not at all, never through a link,
// and the writer thread's queue reads as done and keeps its order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/file_times.h"
#include "tests/support/patience.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string FreshDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::path(test_support::TestHome()) / "replace" / info->name();
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Get(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (platform::IsTemporaryName(e.path().filename().string())) found.push_back(e.path().filename().string());
  }
  return found;
}

class FileReplaceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::SetFileStepHook(nullptr);
    platform::StopFileWriter();
    platform::TakeFileWriteFailures();
  }
};

TEST_F(FileReplaceTest, ReplacesWholeKeepsPermissionsAndLeavesNoTemporary) {
  const std::string dir = FreshDir();
  const std::string target = dir + "/gsave.dat";
  Put(target, "old");
  ::chmod(target.c_str(), 0640);

  // Every temporary is a fresh file of our own, however the steps go.
  std::vector<std::string> temps;
  platform::SetFileStepHook([&](platform::FileStep step, const std::string& path) {
    if (step != platform::FileStep::kWrite) return;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::getuid()) << path;
    temps.push_back(fs::path(path).filename().string());
  });
  EXPECT_TRUE(platform::WriteFileReplacing(target.c_str(), "new", 3));
  EXPECT_EQ(Get(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A replacement dropped before it is finished leaves the file as it was.
  platform::FileHandle* f = platform::FileOpenReplacement(target.c_str());
  ASSERT_NE(f, nullptr);
  platform::FileWrite(f, "half", 4);
  EXPECT_EQ(Temporaries(dir).size(), 1u);
  platform::FileClose(f);
  EXPECT_EQ(Get(target), "new");

  f = platform::FileOpenReplacement(target.c_str());
  ASSERT_NE(f, nullptr);
  platform::FileWrite(f, "whole", 5);
  EXPECT_TRUE(platform::FileCommitReplacement(f));
  EXPECT_EQ(Get(target), "whole");

  EXPECT_FALSE(platform::WriteFileReplacing((dir + "/missing/x.dat").c_str(), "x", 1));
  EXPECT_TRUE(Temporaries(dir).empty());
  ASSERT_EQ(temps.size(), 2u);
  EXPECT_NE(temps[0], temps[1]);  // a name of its own each time
  for (const std::string& t : temps) EXPECT_TRUE(platform::IsTemporaryName(t)) << t;
}

// A link planted where a file is written, or at the names a temporary had
// before, is left alone and so is what it points at.
TEST_F(FileReplaceTest, LinksAreNeverFollowedNorReplaced) {
  const std::string dir = FreshDir();
  const std::string victim = dir + "/victim";
  Put(victim, "precious");
  for (const char* name : {"debug.txt", "gsave.dat", "config.cfg.tmp", "gsave.dat.tmp"}) {
    fs::create_symlink(victim, dir + "/" + name);
  }
  fs::create_symlink(dir + "/nowhere", dir + "/dangling.sav");
  const std::string link = dir + "/debug.txt";

  EXPECT_FALSE(platform::WriteFileReplacing(link.c_str(), "x", 1));
  EXPECT_EQ(platform::FileOpenReplacement(link.c_str()), nullptr);
  EXPECT_FALSE(platform::WriteFileBehind((dir + "/gsave.dat").c_str(), "x"));
  EXPECT_FALSE(platform::CanReplaceFile((dir + "/dangling.sav").c_str()));
  for (const char* mode : {"wb", "ab", "r+b"}) {
    for (const char* name : {"/debug.txt", "/dangling.sav"}) {
      EXPECT_EQ(platform::FileOpen((dir + name).c_str(), mode), nullptr) << mode << name;
    }
  }
  // The files whose temporaries once had those names.
  EXPECT_TRUE(platform::WriteFileReplacing((dir + "/config.cfg").c_str(), "c", 1));
  ASSERT_TRUE(platform::WriteFileBehind((dir + "/gsave.dat.new").c_str(), "g"));
  platform::FlushFileWrites();

  EXPECT_EQ(Get(victim), "precious");
  EXPECT_FALSE(fs::exists(dir + "/nowhere"));
  for (const char* name : {"debug.txt", "gsave.dat", "config.cfg.tmp", "gsave.dat.tmp", "dangling.sav"}) {
    EXPECT_TRUE(fs::is_symlink(dir + "/" + name)) << name;
  }
  EXPECT_EQ(Get(dir + "/config.cfg"), "c");
}

// Until the writer thread has done them, queued writes and removals read,
// list and stat as done; it does them in the order asked.
TEST_F(FileReplaceTest, QueuedWritesReadAsDoneAndAreDoneInOrder) {
  const std::string dir = FreshDir();
  Put(dir + "/b.dat", "old b");
  Put(dir + "/c.sav", "old c");

  std::mutex m;
  std::condition_variable cv;
  bool go = false;
  auto open = [&] {
    {
      std::lock_guard<std::mutex> lock(m);
      go = true;
    }
    cv.notify_all();
  };
  // The writer goes on whatever happens, so that a failure cannot hang the test.
  std::shared_ptr<void> release(nullptr, [&](void*) { open(); });
  std::vector<std::string> steps;
  platform::SetFileStepHook([&](platform::FileStep step, const std::string& path) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return go; });
    static const char* kNames[] = {"write", "sync", "rename", "folder sync", "link", "remove"};
    std::string name = fs::path(path).filename().string();
    if (platform::IsTemporaryName(name)) name = "temporary";
    steps.push_back(std::string(kNames[static_cast<int>(step)]) + " " + name);
  });

  ASSERT_TRUE(platform::WriteFileBehind((dir + "/a.sav").c_str(), "new a"));
  ASSERT_TRUE(platform::WriteFileBehind((dir + "/b.dat").c_str(), "new b", (dir + "/b.dat.bak").c_str()));
  EXPECT_TRUE(platform::RemoveFile((dir + "/c.sav").c_str()));

  platform::FileHandle* f = platform::FileOpen((dir + "/A.SAV").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[16] = {};
  EXPECT_EQ(platform::FileSize(f), 5);
  EXPECT_EQ(platform::FileRead(f, buf, sizeof buf), 5u);
  EXPECT_EQ(std::string(buf, 5), "new a");
  EXPECT_TRUE(platform::FileSeek(f, 4, 0));
  EXPECT_EQ(platform::FileRead(f, buf, sizeof buf), 1u);
  platform::FileClose(f);
  EXPECT_EQ(platform::GetPathType((dir + "/a.sav").c_str()), platform::PathType::kFile);
  EXPECT_EQ(platform::GetPathType((dir + "/c.sav").c_str()), platform::PathType::kNone);
  EXPECT_EQ(platform::FileOpen((dir + "/c.sav").c_str(), "rb"), nullptr);
  EXPECT_TRUE(platform::GetFileStamp((dir + "/a.sav").c_str()).openable);
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::ListDirectory(dir.c_str(), &entries));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.sav", "b.dat"}));

  open();
  platform::FlushFileWrites();
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "write temporary", "sync temporary", "rename a.sav", "folder sync " + fs::path(dir).filename().string(),
                       "link temporary", "rename b.dat.bak", "folder sync " + fs::path(dir).filename().string(),
                       "write temporary", "sync temporary", "rename b.dat", "folder sync " + fs::path(dir).filename().string(),
                       "remove c.sav"}));
  EXPECT_EQ(Get(dir + "/a.sav"), "new a");
  EXPECT_EQ(Get(dir + "/b.dat"), "new b");
  EXPECT_EQ(Get(dir + "/b.dat.bak"), "old b");
  EXPECT_FALSE(fs::exists(dir + "/c.sav"));
  EXPECT_TRUE(Temporaries(dir).empty());
  EXPECT_TRUE(platform::TakeFileWriteFailures().empty());

  // A write whose folder is gone by the time it is done is reported.
  {
    std::lock_guard<std::mutex> lock(m);
    go = false;
  }
  EXPECT_FALSE(platform::WriteFileBehind((dir + "/sub/x.sav").c_str(), "x"));
  // The writer is held at a write queued before it, so that it cannot be
  // making its temporary in the folder while the folder is removed.
  ASSERT_TRUE(platform::WriteFileBehind((dir + "/hold.sav").c_str(), "h"));
  fs::create_directories(dir + "/sub");
  ASSERT_TRUE(platform::WriteFileBehind((dir + "/sub/x.sav").c_str(), "x"));
  fs::remove_all(dir + "/sub");
  open();
  platform::FlushFileWrites();
  EXPECT_EQ(platform::TakeFileWriteFailures(), (std::vector<std::string>{dir + "/sub/x.sav"}));
}

// Bytes made later are made once: by the first read of the file while the
// writer is busy with the disk, else by the writer; a maker that gives
// nothing fails its write and leaves the file as it was.
TEST_F(FileReplaceTest, MadeBytesAreMadeOnceByWhoeverWantsThemFirst) {
  const std::string dir = FreshDir();
  Put(dir + "/b.sav", "old b");
  std::mutex m;
  std::condition_variable cv;
  bool go = false;
  auto open = [&] {
    {
      std::lock_guard<std::mutex> lock(m);
      go = true;
    }
    cv.notify_all();
  };
  std::shared_ptr<void> release(nullptr, [&](void*) { open(); });
  platform::SetFileStepHook([&](platform::FileStep, const std::string&) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return go; });
  });
  std::atomic<int> madeA{0}, madeC{0};
  // The writer holds at the first step of "hold" while "a" and "b" wait.
  ASSERT_TRUE(platform::WriteFileBehind((dir + "/hold.sav").c_str(), "h"));
  while (platform::GetQueuedState(dir + "/hold.sav") == platform::QueuedState::kWritten && Temporaries(dir).empty()) {
    std::this_thread::yield();
  }
  ASSERT_TRUE(platform::WriteFileBehind((dir + "/a.sav").c_str(), platform::FileBytesMaker([&] {
                                          ++madeA;
                                          return std::string("made a");
                                        })));
  ASSERT_TRUE(platform::WriteFileBehind((dir + "/b.sav").c_str(), platform::FileBytesMaker([] { return std::string(); })));
  ASSERT_TRUE(platform::WriteFileBehind((dir + "/c.sav").c_str(), platform::FileBytesMaker([&] {
                                          ++madeC;
                                          return std::string("made c");
                                        })));
  platform::FileHandle* f = platform::FileOpen((dir + "/a.sav").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(madeA, 1);
  EXPECT_EQ(madeC, 0);
  char buf[16] = {};
  EXPECT_EQ(platform::FileRead(f, buf, sizeof buf), 6u);
  EXPECT_EQ(std::string(buf, 6), "made a");
  platform::FileClose(f);
  // A wait with a limit ends with the writer still held; the failed write
  // counts as finished as the others do.
  const uint64_t finished = platform::FileWritesFinished();
  EXPECT_FALSE(platform::FlushFileWritesFor(20));
  EXPECT_EQ(platform::FileWritesFinished(), finished);

  open();
  EXPECT_TRUE(platform::FlushFileWritesFor(test_support::PatienceMs(60000)));
  EXPECT_EQ(platform::FileWritesFinished(), finished + 4);
  platform::SetFileStepHook(nullptr);
  EXPECT_EQ(madeA, 1);
  EXPECT_EQ(madeC, 1);
  EXPECT_EQ(Get(dir + "/a.sav"), "made a");
  EXPECT_EQ(Get(dir + "/b.sav"), "old b");
  EXPECT_EQ(Get(dir + "/c.sav"), "made c");
  EXPECT_EQ(platform::TakeFileWriteFailures(), (std::vector<std::string>{dir + "/b.sav"}));
  EXPECT_TRUE(Temporaries(dir).empty());
}

// A process that died between keeping the previous file and replacing it
// leaves the two names on one file; the next write keeps it and leaves no
// temporary behind.
TEST_F(FileReplaceTest, KeepingAPreviousThatIsAlreadyTheFileLeavesNoTemporary) {
  const std::string dir = FreshDir();
  Put(dir + "/gsave.dat", "one");
  fs::create_hard_link(dir + "/gsave.dat", dir + "/gsave.dat.bak");
  ASSERT_TRUE(platform::WriteFileBehind((dir + "/gsave.dat").c_str(), "two", (dir + "/gsave.dat.bak").c_str()));
  platform::FlushFileWrites();
  EXPECT_EQ(Get(dir + "/gsave.dat"), "two");
  EXPECT_EQ(Get(dir + "/gsave.dat.bak"), "one");
  EXPECT_TRUE(Temporaries(dir).empty());
}

TEST_F(FileReplaceTest, StaleTemporariesOfOurNamingAreRemoved) {
  const std::string dir = FreshDir();
  Put(dir + "/.abort202401311259070.sav.tmp-Ab3dEf9H", "half");
  Put(dir + "/.gsave.dat.tmp-00000000", "half");
  Put(dir + "/notes.tmp", "mine");
  Put(dir + "/.gsave.dat.tmp-short", "mine");
  Put(dir + "/gsave.dat", "whole");
  fs::create_symlink(dir + "/gsave.dat", dir + "/.config.cfg.tmp-Zz9Zz9Zz");
  EXPECT_EQ(platform::RemoveStaleTemporaries(dir.c_str()), 2);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".config.cfg.tmp-Zz9Zz9Zz", ".gsave.dat.tmp-short", "gsave.dat", "notes.tmp"}));
  EXPECT_EQ(Get(dir + "/gsave.dat"), "whole");
}

}  // namespace

// Faults injected by the form a spawned game reads from its environment fail
// the step named, on matching paths only, and leave the target as it was; a
// queued write's ticket tells the outcome once the writer is done.
TEST_F(FileReplaceTest, InjectedFaultsFailTheirStepAndTicketsTellIt) {
  const std::string dir = FreshDir();
  const std::string target = dir + "/qsave01.sav";
  const std::string other = dir + "/gsave.dat";
  for (const char* text : {"write:ENOSPC:qsave", "sync:EIO:.sav", "rename:EACCES:qsave01"}) {
    SCOPED_TRACE(text);
    Put(target, "old");
    std::vector<platform::FileFault> faults;
    ASSERT_TRUE(platform::ParseFileFaults(text, &faults));
    platform::SetFileFaults(faults);
    EXPECT_FALSE(platform::WriteFileReplacing(target.c_str(), "new", 3));
    platform::WriteTicket ticket;
    ASSERT_TRUE(platform::WriteFileBehind(target.c_str(), std::string("new"), nullptr, &ticket));
    platform::WriteTicket fine;
    ASSERT_TRUE(platform::WriteFileBehind(other.c_str(), std::string("records"), nullptr, &fine));
    platform::FlushFileWrites();
    platform::SetFileFaults({});
    EXPECT_EQ(platform::GetWriteOutcome(ticket), platform::WriteOutcome::kFailed);
    EXPECT_EQ(platform::GetWriteOutcome(fine), platform::WriteOutcome::kDurable);
    EXPECT_EQ(Get(target), "old");
    EXPECT_EQ(Get(other), "records");
    EXPECT_TRUE(Temporaries(dir).empty());
  }
  EXPECT_EQ(platform::GetWriteOutcome(platform::WriteTicket()), platform::WriteOutcome::kFailed);
  std::vector<platform::FileFault> faults;
  for (const char* bad : {"write:ENOSPC", "fsync:EIO:x", "write:E2BIG:x", "write::x"}) {
    EXPECT_FALSE(platform::ParseFileFaults(bad, &faults)) << bad;
  }
  EXPECT_TRUE(platform::ParseFileFaults("write:ENOSPC:a;rename:EACCES:b", &faults));
  EXPECT_EQ(faults.size(), 2u);

  // Nothing a player can set makes the game's writes fail.
  setenv("PETALLAMP_FILE_FAULTS", "write:ENOSPC:qsave", 1);
  Put(target, "old");
  EXPECT_TRUE(platform::WriteFileReplacing(target.c_str(), "new", 3));
  EXPECT_EQ(Get(target), "new");
  unsetenv("PETALLAMP_FILE_FAULTS");
}
