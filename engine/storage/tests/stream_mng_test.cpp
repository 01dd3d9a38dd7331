/*
 * Exercises GLibStreamMng, which turns a path into a stream by looking at disk folders, at
 * archives met along the path and at named aliases. As the cases show, the result is 2 for a disk
 * file, 5 for a folder inside an archive and 6 for an archive member, with 1 and 0 for different
 * ways a lookup fails. The fixture builds a tree of files and archives under a temporary root and
 * makes it the working folder, so relative paths resolve against it, and TearDown restores the
 * previous working folder. Find must give the same number as Resolve for each path, and opened
 * archives are kept in a limited cache keyed by path.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "engine/core/glib_if_singleton.h"
#include "engine/storage/glib_stream_mng.h"
#include "engine/storage/tests/archive_test_env.h"

using namespace archive_test;
namespace fs = std::filesystem;

namespace {

// Runs of slash or backslash collapse to one slash, but a leading pair stays "//", so "//x//y"
// keeps its start and loses only the inner pair. A lead byte takes the next byte as its trail even
// when that byte is a backslash.
TEST(StreamMngPath, NormalizeCollapsesSeparators) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"a\\\\b//c", "a/b/c"},
      {"a/", "a/"},
      {"//x//y", "//x/y"},
      {"\\\\\\x", "//x"},
      {"/x", "/x"},
      {"\x83\x5C\\b", "\x83\x5C/b"},  // the trail byte 0x5C is not a separator
      {"ab\x83", "ab\x83"},           // a lone lead byte ends the text
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    GLibStreamMng::NormalizePath(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

// SplitFirst moves the first component, with its separator written as a slash, into first and
// leaves the rest in path. A leading "//srv/" stays one component, and an empty path answers false
// and clears first. The literal "\x83\x5C" "b\\c" is split because a hex escape takes every
// following hex digit and would otherwise swallow the b.
TEST(StreamMngPath, SplitFirstTakesOneComponent) {
  struct Case {
    const char* in;
    const char* first;
    const char* rest;
  } cases[] = {
      {"a/b/c", "a/", "b/c"},
      {"abc", "abc", ""},
      {"//srv/x", "//srv/", "x"},
      {"/x", "/", "x"},
      {"\x83\x5C" "b\\c", "\x83\x5C" "b/", "c"},
      {"a\x83", "a\x83", ""},
  };
  for (const Case& c : cases) {
    std::string path = c.in;
    std::string first;
    EXPECT_TRUE(GLibStreamMng::SplitFirst(path, first)) << c.in;
    EXPECT_EQ(first, c.first) << c.in;
    EXPECT_EQ(path, c.rest) << c.in;
  }
  std::string empty;
  std::string first = "x";
  EXPECT_FALSE(GLibStreamMng::SplitFirst(empty, first));
  EXPECT_EQ(first, "");
}

// A data root in a temporary folder, made the working folder:
//   data/x.pgx                 loose file
//   data.dat                   archive: bg/sky.pgx, bg/sub/a.txt, inner.dat (archive: readme.txt),
//                              a full-width lower-case name
//   old.dat                    version 2.0 archive: bg/Sky.pgx
//   pic/none.pgx               a disk file the alias "pic" must hide
//   assets/parts/p1.txt, d1/a.txt, ソ.txt, ポ.txt
class StreamMngScenario : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    m_root = storage_test::TempDir("root");
    // The previous working folder is saved before it changes, so TearDown can restore it even when
    // a test fails.
    m_oldCwd = fs::current_path();
    fs::current_path(m_root);

    fs::create_directories("data");
    fs::create_directories("pic");
    fs::create_directories("assets/parts");
    fs::create_directories("d1");
    WriteFile("data/x.pgx", Content("x"));
    WriteFile("pic/none.pgx", Content("hidden"));
    WriteFile("assets/parts/p1.txt", Content("p1"));
    WriteFile("d1/a.txt", Content("d1a"));
    WriteFile("\xe3\x82\xbd.txt", Content("so"));  // ソ: CP932 83 5C
    WriteFile("\xe3\x83\x9d.txt", Content("po"));  // ポ: CP932 83 7C

    const Bytes inner = WriteArchive({{"readme.txt", Content("readme")}});
    WriteFile("data.dat", WriteArchive({{"bg/sky.pgx", Content("sky")},
                                        {"bg/sub/a.txt", Content("sub")},
                                        {"inner.dat", inner},
                                        {"\x82\x81.txt", Content("fullwidth")}}));
    // The rewrite marks the archive as version 2.0 and moves the upper-cased entry BG/SKY.PGX to
    // its mixed-case name, so the cases below can show that this version is looked up with its
    // case kept.
    WriteFile("old.dat", Rewrite(WriteArchive({{"bg/sky.pgx", Content("old")}}),
                                 [](GLibArchiveHeader& h, IGCDBNode* index) {
                                   std::memcpy(h.version, "GLibArchiveData2.0", 18);
                                   const GLibArchiveEntry e = RecordAt(index, "BG/SKY.PGX");
                                   index->RemoveNode("BG");
                                   SetRecord(index, "bg/Sky.pgx", e);
                                 }));
    m_mng.Reset(new GLibStreamMng());
  }
  void TearDown() override { fs::current_path(m_oldCwd); }

  static Bytes Content(const std::string& text) { return Bytes(text.begin(), text.end()); }

  // The result, and the content when a stream was made.
  std::pair<int32_t, std::string> Resolve(const char* path) {
    ref_ptr<IGStream> s;
    const StreamFound r = m_mng->Resolve(path, s.PutRef(), true);
    std::string text;
    if (s.IsValid()) {
      const Bytes b = storage_test::ReadAll(s.Get());
      text.assign(b.begin(), b.end());
    }
    return {r, text};
  }

  QuietDebugOutput m_quiet;
  std::string m_root;
  fs::path m_oldCwd;
  ref_ptr<GLibStreamMng> m_mng;
};

TEST_F(StreamMngScenario, ResolvesDiskArchivesAndMounts) {
  m_mng->SetPath("pic", "data.dat");
  m_mng->SetPath("parts", "assets/parts");
  m_mng->AddPath("two", "d1");
  m_mng->AddPath("two", "data.dat");
  // Setting an alias to an empty path removes it: GetPaths("gone") is then empty and "gone/x.pgx"
  // is looked up on disk.
  m_mng->SetPath("gone", "nowhere");
  m_mng->SetPath("gone", "");

  struct Case {
    const char* path;
    int32_t found;
    const char* content;
  } cases[] = {
      {"data/x.pgx", 2, "x"},
      {"data\\x.pgx", 2, "x"},
      {"data//x.pgx", 2, "x"},
      {"DATA/X.PGX", 2, "x"},  // case-insensitive on disk
      {"a|data/x.pgx", 2, "x"},
      {"x|y|data/x.pgx", 2, "x"},
      {"\x83\x5C.txt", 2, "so"},
      {"\x83\x7C.txt", 2, "po"},  // a trail byte 0x7C does not cut the path
      {"data", 0, ""},            // a folder is not a file
      {"data/", 1, ""},
      {"", 1, ""},
      {"nothing/here.txt", 1, ""},
      {"data/x.pgx/", 0, ""},  // a loose file taken as an archive
      {"data.dat/bg/sky.pgx", 6, "sky"},
      {"data.dat\\BG\\Sky.PGX", 6, "sky"},
      {"data.dat/bg/sub/a.txt", 6, "sub"},
      {"data.dat/bg", 5, ""},
      {"data.dat/bg/", 5, ""},
      {"data.dat/", 5, ""},
      {"data.dat/none.pgx", 0, ""},
      {"data.dat/bg/none/deeper.pgx", 0, ""},
      {"data.dat/\x82\x81.txt", 6, "fullwidth"},  // stored as the writer cased it
      {"data.dat/inner.dat/readme.txt", 6, "readme"},
      {"old.dat/bg/Sky.pgx", 6, "old"},  // version 2.0 keeps its case
      {"old.dat/BG/SKY.PGX", 0, ""},
      {"pic/bg/sky.pgx", 6, "sky"},
      {"pic/bg", 5, ""},
      {"pic/bg/", 5, ""},
      {"pic/none.pgx", 0, ""},  // the disk file pic/none.pgx is not looked at
      {"pic", 0, ""},           // no component follows: the disk folder pic
      {"parts/p1.txt", 2, "p1"},
      {"two/a.txt", 2, "d1a"},
      {"two/bg/sky.pgx", 6, "sky"},
      {"gone/x.pgx", 1, ""},  // emptied alias: resolved on disk
      // Nothing leaves the data roots.
      {"../root/data/x.pgx", 1, ""},
      {"data/../data/x.pgx", 1, ""},
      {"pic/../data/x.pgx", 1, ""},
  };
  for (const Case& c : cases) {
    const auto [found, content] = Resolve(c.path);
    EXPECT_EQ(found, c.found) << c.path;
    EXPECT_EQ(content, c.content) << c.path;
    // Find gives the same number without making a stream.
    EXPECT_EQ(m_mng->Find(c.path), c.found) << c.path;
  }

  const std::string absolute = m_root + "/data/x.pgx";
  // With the last argument true, an absolute path answers 1 even though the file exists, while the
  // later test with false resolves an absolute path into an archive.
  EXPECT_EQ(Resolve(absolute.c_str()).first, 1);
  EXPECT_EQ(m_mng->GetPaths("gone"), std::vector<std::string>{});
  // AddPath appends to an alias in order, and GetPaths returns the entries with a trailing
  // separator added.
  EXPECT_EQ(m_mng->GetPaths("two"), (std::vector<std::string>{"d1/", "data.dat/"}));
}

TEST_F(StreamMngScenario, AliasWithTrailingSeparatorNeverMatches) {
  m_mng->SetPath("pic/", "data.dat");
  // The alias "pic/" never matches, so the disk file hidden in the other test is found here.
  EXPECT_EQ(Resolve("pic/none.pgx"), std::make_pair(2, std::string("hidden")));
}

TEST_F(StreamMngScenario, OpenAndOpenArchive) {
  ref_ptr<IGStream> s;
  EXPECT_EQ(m_mng->Open("data.dat/bg/sky.pgx", s.PutRef()), S_OK);
  // Open refuses a folder inside an archive and leaves s empty.
  EXPECT_EQ(m_mng->Open("data.dat/bg", s.PutRef()), E_FAIL);
  EXPECT_FALSE(s.IsValid());

  ref_ptr<IGArchive> archive;
  ASSERT_EQ(m_mng->OpenArchive("data.dat/inner.dat", archive.PutRef()), S_OK);
  Bytes got;
  // Members of a current archive are found under upper-case names.
  ASSERT_TRUE(ReadMember(archive.Get(), "README.TXT", &got));
  EXPECT_EQ(got, Content("readme"));
  EXPECT_EQ(m_mng->OpenArchive("data/x.pgx", archive.PutRef()), E_FAIL);
  EXPECT_EQ(m_mng->OpenArchive("none.dat", archive.PutRef()), E_FAIL);
}

TEST_F(StreamMngScenario, NestedArchiveIsCachedUnderTheJoinedKey) {
  ASSERT_EQ(Resolve("data.dat/inner.dat/readme.txt").first, 6);
  IGIfCash1* cache = m_mng->GetArchiveCache();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->GetLimit(), 20u);
  EXPECT_TRUE(cache->Exists("data.dat"));
  // The nested archive's key is the outer path joined directly to the inner name, upper-cased and
  // with no separator.
  EXPECT_TRUE(cache->Exists("data.datINNER.DAT"));
  // Later paths use the cached archives.
  EXPECT_EQ(Resolve("data.dat/inner.dat/readme.txt").second, "readme");
  EXPECT_EQ(Resolve("data.dat/bg/sky.pgx").second, "sky");
}

// Only archives that nothing else holds count against the limit of 20; the
// least recently used goes first.
TEST_F(StreamMngScenario, ArchiveCacheDropsTheLeastRecentlyUsed) {
  auto name = [](int i) { return "a" + std::to_string(100 + i) + ".dat"; };
  for (int i = 0; i < 22; ++i) WriteFile(name(i), WriteArchive({{"m.txt", Content(std::to_string(i))}}));
  for (int i = 0; i < 21; ++i) ASSERT_EQ(Resolve((name(i) + "/m.txt").c_str()).first, 6);
  IGIfCash1* cache = m_mng->GetArchiveCache();
  for (int i = 0; i < 21; ++i) EXPECT_TRUE(cache->Exists(name(i).c_str())) << i;

  // Using a100 again makes it the most recent, so adding a121 evicts a101, the least recently
  // used, and leaves 21 entries.
  ASSERT_EQ(Resolve((name(0) + "/m.txt").c_str()).second, "0");  // now the most recent
  ASSERT_EQ(Resolve((name(21) + "/m.txt").c_str()).second, "21");
  EXPECT_TRUE(cache->Exists(name(0).c_str()));
  EXPECT_FALSE(cache->Exists(name(1).c_str()));
  for (int i = 2; i < 22; ++i) EXPECT_TRUE(cache->Exists(name(i).c_str())) << i;
}

TEST_F(StreamMngScenario, DamagedArchiveOnThePathFails) {
  Bytes image = ReadFile("data.dat");
  image.resize(image.size() - 3);
  WriteFile("cut.dat", image);
  WriteFile("junk.dat", Pattern(500, 1));
  // Both files exist but cannot be read as archives, so the answer is 0 rather than the 1 for a
  // path that is not there.
  EXPECT_EQ(Resolve("cut.dat/bg/sky.pgx").first, 0);
  EXPECT_EQ(Resolve("junk.dat/x").first, 0);
}

TEST_F(StreamMngScenario, OpenStreamUsesThePublishedManager) {
  EnsureArchiveFactories();
  IGStreamMng* mng = GLibIfSingleton<IGStreamMng>::Get(GUID_IGStreamMng, GUID_IGStreamMng);
  ASSERT_NE(mng, nullptr);
  IUnknown* published = nullptr;
  // The interface manager's published object must be the very manager the singleton returns, so
  // GLibOpenStream sees aliases set on it, and the reference GetObject added is released at once.
  ASSERT_EQ(GLibGetInterfaceMng()->GetObject(GUID_IGStreamMng, &published), S_OK);
  EXPECT_EQ(GLibCastInterface<IGStreamMng>(published), mng);
  published->Release();

  mng->SetPath("openstream_test", (m_root + "/data.dat").c_str());
  ref_ptr<IGStream> s = GLibOpenStream("openstream_test/bg/sky.pgx");
  ASSERT_TRUE(s.IsValid());
  EXPECT_EQ(storage_test::ReadAll(s.Get()), Content("sky"));
  EXPECT_FALSE(GLibOpenStream("openstream_test/none").IsValid());
  EXPECT_FALSE(GLibOpenStream("no/such/file").IsValid());
}

// An archive already open serves its members only while its path is still a
// file: gone, or a folder now, the path resolves as on the disk.
TEST_F(StreamMngScenario, CachedArchiveServesOnlyWhileItsFileIsThere) {
  const std::string nested = m_root + "/sub/deeper";
  fs::create_directories(nested);
  fs::copy_file("data.dat", nested + "/pack.dat");
  const std::string member = nested + "/pack.dat/bg/sky.pgx";
  // A null stream pointer asks only for the result.
  ASSERT_EQ(m_mng->Resolve(member.c_str(), nullptr, false), 6);
  ref_ptr<IGStream> s;
  ASSERT_EQ(m_mng->Resolve(member.c_str(), s.PutRef(), false), 6);
  EXPECT_EQ(storage_test::ReadAll(s.Get()), Content("sky"));

  fs::remove(nested + "/pack.dat");
  // Once the archive file is gone, its cached copy no longer serves, and the path fails as it
  // would on disk.
  EXPECT_EQ(m_mng->Resolve(member.c_str(), nullptr, false), 1);
  fs::create_directories(nested + "/pack.dat/bg");
  WriteFile(nested + "/pack.dat/bg/sky.pgx", Content("loose"));
  s.Reset();
  ASSERT_EQ(m_mng->Resolve(member.c_str(), s.PutRef(), false), 2);
  EXPECT_EQ(storage_test::ReadAll(s.Get()), Content("loose"));
}

}  // namespace
