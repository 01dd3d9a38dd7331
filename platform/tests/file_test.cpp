/*
 * Checks how engine paths reach the disk. Backslashes become slashes and CP932 names become UTF-8,
 * and a name that does not match exactly is looked up without regard to case, both when reading
 * and when writing. It also covers the path the observer hears. Each test works in its own fresh
 * folder and goes through the platform file calls, with std::filesystem used only to set up and
 * inspect the disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The folder is named after the running test and is emptied first, so leftovers from an earlier
// run cannot change a result.
std::string FreshDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::path(test_support::TestHome()) / "file_tests" / info->name();
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

void Touch(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Returns a marker instead of an empty string when the open fails, so a missing file is told apart
// from an empty one; at most 64 bytes are read.
std::string ReadEngine(const std::string& enginePath) {
  platform::FileHandle* f = platform::FileOpen(enginePath.c_str(), "rb");
  if (f == nullptr) return "<missing>";
  char buf[64];
  const size_t n = platform::FileRead(f, buf, sizeof buf);
  platform::FileClose(f);
  return std::string(buf, n);
}

TEST(FilePaths, SeparatorsAndCp932Names) {
  struct Case {
    const char* engine;
    const char* native;
  };
  // Each pair is an engine spelling and the native path it must become; an empty path stays empty.
  const Case cases[] = {
      {"a\\b/c.txt", "a/b/c.txt"},
      // 0x95 0x5C is one character (a 0x5C trail byte is no separator).
      {"dir\\\x95\x5C\\x", "dir/\xE8\xA1\xA8/x"},
      {"\x89\xd4\x93\x94\x8f\x97", "\xE8\x8A\xB1\xE7\x81\xAF\xE5\xA5\xB3"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::ToNativePath(c.engine), c.native) << c.engine;
  // A lone lead byte at the end is not CP932: the bytes pass through.
  EXPECT_EQ(platform::ToNativePath("x\\\x95"), "x/\x95");
}

TEST(FilePaths, JapaneseNamesReachUtf8Files) {
  const std::string dir = FreshDir();
  const std::string engine = dir + "\\\x95\x5C.dat";  // "表.dat"
  platform::FileHandle* f = platform::FileOpen(engine.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(platform::FileWrite(f, "hi", 2), 2u);
  EXPECT_TRUE(platform::FileFlush(f));
  platform::FileClose(f);
  // On disk the file carries the UTF-8 name, and the CP932 spelling still opens it.
  EXPECT_TRUE(fs::exists(fs::path(dir) / "\xE8\xA1\xA8.dat"));
  EXPECT_EQ(ReadEngine(engine), "hi");
}

TEST(FilePaths, MissingNamesAreMatchedWithoutCase) {
  const std::string dir = FreshDir();
  Touch(fs::path(dir) / "Data" / "Sound" / "BGM01.wav", "upper");
  Touch(fs::path(dir) / "exact.txt", "exact");

  // Every component differs in case from what is on disk, and the lookup still finds the file.
  EXPECT_EQ(ReadEngine(dir + "\\data\\SOUND\\bgm01.WAV"), "upper");
  EXPECT_TRUE(platform::FileExists((dir + "/DATA/sound").c_str()));
  EXPECT_TRUE(platform::IsDirectory((dir + "/DATA/sound").c_str()));
  // When a folder on the way has no match in any case, the path does not exist.
  EXPECT_FALSE(platform::FileExists((dir + "/data/none/bgm01.wav").c_str()));
  EXPECT_EQ(ReadEngine(dir + "/EXACT.TXT"), "exact");

  // Writing to a case variant replaces the existing file instead of adding one.
  platform::FileHandle* f = platform::FileOpen((dir + "/data/sound/Bgm01.Wav").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  platform::FileWrite(f, "new", 3);
  platform::FileClose(f);
  // The write went to the existing file under its disk spelling.
  EXPECT_EQ(ReadEngine(dir + "/Data/Sound/BGM01.wav"), "new");
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(dir) / "Data" / "Sound")) ++files;
  // Only one file is in the folder, so no second case variant was created.
  EXPECT_EQ(files, 1);

  // A new file in an existing folder of another case lands in that folder.
  f = platform::FileOpen((dir + "/DATA/fresh.bin").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  platform::FileClose(f);
  EXPECT_TRUE(fs::exists(fs::path(dir) / "Data" / "fresh.bin"));
}

TEST(FilePaths, RenameReplacesTheTarget) {
  const std::string dir = FreshDir();
  Touch(fs::path(dir) / "a.tmp", "new");
  Touch(fs::path(dir) / "a.dat", "old");
  // The rename overwrites an existing target.
  EXPECT_TRUE(platform::RenameFile((dir + "/a.tmp").c_str(), (dir + "/a.dat").c_str()));
  EXPECT_EQ(ReadEngine(dir + "/a.dat"), "new");
  EXPECT_FALSE(platform::FileExists((dir + "/a.tmp").c_str()));
  EXPECT_TRUE(platform::RemoveFile((dir + "/a.dat").c_str()));
  // The second removal fails because the file is already gone.
  EXPECT_FALSE(platform::RemoveFile((dir + "/a.dat").c_str()));
}

TEST(FilePaths, WriteObserverHearsWritesAndRenamesOnly) {
  const std::string dir = FreshDir();
  Touch(fs::path(dir) / "Read.txt", "r");
  std::vector<std::string> heard;
  platform::SetFileWriteObserver([&](const std::string& path) { heard.push_back(path); });
  // A read-only open is not reported.
  EXPECT_EQ(ReadEngine(dir + "/read.txt"), "r");
  // Each of the three writing modes is reported once at open, under the name as found on disk.
  for (const char* mode : {"wb", "ab", "r+b"}) platform::FileClose(platform::FileOpen((dir + "/read.txt").c_str(), mode));
  // A rename is reported by its destination.
  platform::RenameFile((dir + "/Read.txt").c_str(), (dir + "/new.txt").c_str());
  platform::SetFileWriteObserver(nullptr);
  // With the observer cleared, this write is heard by no one.
  platform::FileClose(platform::FileOpen((dir + "/new.txt").c_str(), "wb"));
  // The paths as they were found on disk, whatever their spelling.
  EXPECT_EQ(heard, (std::vector<std::string>{dir + "/Read.txt", dir + "/Read.txt", dir + "/Read.txt", dir + "/new.txt"}));
}

}  // namespace
