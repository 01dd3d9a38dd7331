/*
 * Tests the background manager. The cases cover loading by name with the loader chosen by
 * extension, fallback names, caching under the path that was actually opened, message boxes for
 * missing or damaged files, stream and base-folder loading, one cache shared by all managers, and
 * pictures decoded ahead by GLibBgAhead. Each test gets a fresh folder under the test home, mapped
 * to the stream prefix "img", and a new manager. Headless message boxes are silenced and cleared,
 * so Boxes() shows only what that test raised. Tests that publish the manager as the process-wide
 * IGBgMng withdraw it before returning.
 */
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_bg_ahead.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/display/glib_jpeg.h"
#include "engine/display/glib_jpeg_codec.h"
#include "engine/display/glib_pgx.h"
#include "engine/display/tests/image_test_util.h"
#include "engine/storage/glib_stream_mng.h"
#include "engine/surface/glib_picture_limits.h"
#include "platform/message_box.h"
#include "tests/support/temp_folder.h"

namespace image_test {
namespace {

namespace fs = std::filesystem;

// "ファイルがオープンできません (" and "ロード失敗 Load ("
constexpr char kOpenPrefix[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1 (";
constexpr char kLoadFailed[] = "\x83\x8d\x81\x5b\x83\x68\x8e\xb8\x94\x73 Load (80004005)";

class BgMngTest : public ImageTest {
 protected:
  // The folder is wiped and recreated before "img" is mapped to it, so files left by an earlier
  // run of the same test cannot be found.
  void SetUp() override {
    ImageTest::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::path(test_support::TestHome()) / "image_tests" / info->name();
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    IGStreamMng* streams = GLibIfSingleton<IGStreamMng>::Get(GUID_IGStreamMng, GUID_IGStreamMng);
    ASSERT_NE(streams, nullptr);
    streams->SetPath("img", m_dir.string().c_str());
    m_mng = ref_ptr<GLibBgMng>(new GLibBgMng());
    // Echo off keeps boxes out of the output, and the clear makes every box count start at zero.
    platform::SetHeadlessMessageBoxEcho(false);
    platform::ClearHeadlessMessageBoxes();
  }
  void TearDown() override {
    m_mng.Reset();
    fs::remove_all(m_dir);
    ImageTest::TearDown();
  }
  void Write(const char* name, const Bytes& bytes) {
    std::ofstream f(m_dir / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // Builds a PGX file of a w x h surface with alpha. Pixel i is i times 0x01010101, so every byte
  // equals i for the small sizes used here; for example, i = 3 gives 0x03030303.
  Bytes Pgx(int w, int h) {
    GLibPGXSaver saver;
    saver.AddRef();
    ref_ptr<IGBg> bg = MakeBg(w, h, true, [](int i) { return uint32_t(i) * 0x01010101u; });
    return SaveWith(&saver, bg.Get());
  }
  // Tag defaults to 5. The ref_ptr takes its own reference, so the one Load handed over is
  // released at once and r.bg remains the holder.
  Loaded Load(const char* name, int tag = 5) {
    Loaded r;
    IGBg* raw = nullptr;
    r.hr = m_mng->Load(name, &raw, tag);
    if (raw != nullptr) {
      r.bg = ref_ptr<IGBg>(raw);
      raw->Release();
    }
    return r;
  }
  std::vector<platform::MessageBoxRecord> Boxes() { return platform::HeadlessMessageBoxes(); }

  fs::path m_dir;
  ref_ptr<GLibBgMng> m_mng;
};

// Asking for pic.jpg when only pic.png exists falls back to the PNG, and the cache key is the
// opened path, not the requested name.
TEST_F(BgMngTest, FallbackNameIsLoadedAndCachedUnderOpenedPath) {
  Write("pic.png", MakePng(2, 1, 2, 8, {1, 2, 3, 4, 5, 6}));
  Loaded a = Load("img/pic.jpg");
  ASSERT_EQ(a.hr, S_OK);
  EXPECT_EQ(*a.bg->GetSizeV(), (SIZE{2, 1}));
  IGBg* cached = nullptr;
  ASSERT_EQ(m_mng->GetFromCache("img/pic.png", &cached), S_OK);
  EXPECT_EQ(cached, a.bg.Get());
  cached->Release();

  // The second request is a cache hit: the file is not read again.
  fs::remove(m_dir / "pic.png");
  Loaded b = Load("img/pic.jpg");
  ASSERT_EQ(b.hr, S_OK);
  EXPECT_EQ(b.bg.Get(), a.bg.Get());
  // A fallback that succeeds raises no box.
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(BgMngTest, ExtensionPicksLoaderWithoutRegardToCase) {
  // A minimal 54-byte header: 'BM', width 1 at offset 18, height 1 at offset 22, and 24 bits per
  // pixel at offset 28. The single pixel row follows it.
  Bytes bmp(54, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  GLibWriteLE32(&bmp[18], 1);
  GLibWriteLE32(&bmp[22], 1);
  bmp[28] = 24;
  // Three pixel bytes plus one padding byte. Bytes 9, 8, 7 are blue, green, red, so the pixel
  // reads back as 0x00070809.
  bmp.insert(bmp.end(), {9, 8, 7, 0});
  // An upper-case extension still selects the BMP loader.
  Write("UP.BMP", bmp);
  Loaded a = Load("img/UP.BMP");
  ASSERT_EQ(a.hr, S_OK);
  EXPECT_EQ(PixelsOf(a.bg.Get()), (std::vector<uint32_t>{0x00070809u}));

  // Ten zero bytes under .gif: no loader is chosen for that extension.
  Write("x.gif", Bytes(10, 0));
  EXPECT_EQ(Load("img/x.gif").hr, E_FAIL);
  EXPECT_TRUE(Boxes().empty());  // an unknown extension fails silently
}

TEST_F(BgMngTest, MissingEverywhereAndDamagedFilesReport) {
  EXPECT_EQ(Load("img/none.pgx").hr, E_FAIL);  // .pgx, .pgx.bmp, .pgx.jpg, .pgx.png
  // All four tries miss, yet only one box is raised, and its text names the requested path.
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, std::string(kOpenPrefix) + "img/none.pgx)");
  EXPECT_EQ(Boxes()[0].caption, "\x83\x47\x83\x89\x81\x5b");

  // Only the last fallback name exists, and it loads.
  Write("bmp.pgx.png", MakePng(1, 1, 0, 8, {0x10}));
  EXPECT_EQ(Load("img/bmp.pgx").hr, S_OK);

  // Cleared so the count below covers only the damaged file.
  platform::ClearHeadlessMessageBoxes();
  Bytes bad = Pgx(4, 4);
  GLibWriteLE32(&bad[8], 0);  // header passes CanLoad, Load refuses
  Write("bad.pgx", bad);
  EXPECT_EQ(Load("img/bad.pgx").hr, E_FAIL);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, std::string(kLoadFailed) + " (img/bad.pgx)");  // the box names the file
}

// LoadFromStream fails on junk, while Decode returns S_OK and leaves out untouched. The sentinel
// 0x1234 shows that it was neither set nor cleared.
TEST_F(BgMngTest, StreamsAndDecode) {
  auto junk = StreamOf(Bytes(64, 0x33));
  IGBg* out = reinterpret_cast<IGBg*>(uintptr_t(0x1234));
  EXPECT_EQ(m_mng->LoadFromStream(junk.Get(), &out, "k", 0), E_FAIL);
  EXPECT_EQ(m_mng->Decode(junk.Get(), &out), S_OK);
  EXPECT_EQ(out, reinterpret_cast<IGBg*>(uintptr_t(0x1234)));

  auto pgx = StreamOf(Pgx(3, 2));
  IGBg* got = nullptr;
  ASSERT_EQ(m_mng->LoadFromStream(pgx.Get(), &got, "key", 1), S_OK);
  IGBg* again = nullptr;
  // An empty stream still succeeds because "key" is already cached, so the stream is not needed.
  auto empty = StreamOf({});
  ASSERT_EQ(m_mng->LoadFromStream(empty.Get(), &again, "key", 1), S_OK);  // from the cache
  EXPECT_EQ(again, got);
  again->Release();
  got->Release();

  Write("base.pgx", Pgx(5, 5));
  // The base folder is prefixed to the name, so base.pgx opens img/base.pgx.
  m_mng->SetBaseFolder("img/");
  IGBg* viaBase = nullptr;
  ASSERT_EQ(m_mng->LoadFromBaseFolder("base.pgx", &viaBase), S_OK);
  EXPECT_EQ(*viaBase->GetSizeV(), (SIZE{5, 5}));
  viaBase->Release();
  EXPECT_EQ(m_mng->GetFromCache("img/base.pgx", &viaBase), E_FAIL);  // no cache there
  // With a base folder set, a plain Load of the bare name also succeeds.
  Loaded viaLoad = Load("base.pgx");
  EXPECT_EQ(viaLoad.hr, S_OK);
}

// The cache is published under OBJID_BgCache and every manager uses that one object, so an entry
// added through one manager is found through the other.
TEST_F(BgMngTest, ManagersShareOnePublishedCache) {
  IUnknown* published = nullptr;
  ASSERT_EQ(GLibGetInterfaceMng()->GetObject(OBJID_BgCache, &published), S_OK);
  EXPECT_EQ(GLibCastInterface<IGIfCash1>(published), m_mng->GetCache());
  published->Release();
  EXPECT_EQ(m_mng->GetCache()->GetLimit(), kGLibBgCacheLimit);
  ref_ptr<GLibBgMng> second(new GLibBgMng());
  EXPECT_EQ(second->GetCache(), m_mng->GetCache());

  ref_ptr<IGBg> bg = MakeBg(10, 10, false);
  EXPECT_EQ(second->AddToCache("shared", bg.Get(), 3), S_OK);
  IGBg* out = nullptr;
  ASSERT_EQ(m_mng->GetFromCache("shared", &out), S_OK);
  out->Release();
  // Once nobody else holds it, a zero limit lets the trim drop it.
  bg.Reset();
  m_mng->SetCacheLimit(0);
  m_mng->TrimCache();
  EXPECT_EQ(m_mng->GetFromCache("shared", &out), E_FAIL);
}

// GLibLoadBg goes through whatever manager is published under OBJID_IGBgMng; an unknown extension
// gives an invalid pointer rather than an error code.
TEST_F(BgMngTest, LoadBgUsesPublishedManager) {
  Write("p.pgx", Pgx(2, 2));
  GLibIfSingleton<IGBgMng>::Publish(OBJID_IGBgMng, m_mng.Get());
  ref_ptr<IGBg> bg = GLibLoadBg("img/p.pgx", 5);
  ASSERT_TRUE(bg.IsValid());
  EXPECT_EQ(*bg->GetSizeV(), (SIZE{2, 2}));
  EXPECT_FALSE(GLibLoadBg("img/q.gif", 5).IsValid());
  // Withdraws the publication so the fixture's manager, reset in TearDown, is not reached
  // afterwards.
  GLibIfSingleton<IGBgMng>::Publish(OBJID_IGBgMng, nullptr);
}

// A picture decoded ahead is what the manager would load, under the same key;
// a damaged one reports once, at its load; other formats load at Take.
TEST_F(BgMngTest, DecodedAheadAsLoadedAndDamagedReportedOnce) {
  Write("a.pgx", Pgx(7, 3));
  Write("b.png", MakePng(2, 1, 2, 8, {1, 2, 3, 4, 5, 6}));
  Bytes bad = Pgx(8, 8);
  GLibWriteLE32(&bad[20], 40);  // the coded pixels end before the picture
  Write("bad.pgx", bad);
  m_mng->SetBaseFolder("img/");
  GLibIfSingleton<IGBgMng>::Publish(OBJID_IGBgMng, m_mng.Get());
  {
    // Four requests: a PGX, a PNG, a damaged PGX, and a second request for a.pgx whose Take must
    // return the picture the first one cached.
    GLibBgAhead a("a.pgx", 5), png("b.png", 5), damaged("bad.pgx", 5), cached("a.pgx", 5);
    ref_ptr<IGBg> got = a.Take();
    ASSERT_TRUE(got.IsValid());
    ref_ptr<IGBg> fresh;
    // A fresh decode on this thread gives the reference pixels.
    ASSERT_EQ(m_mng->Decode(GLibOpenStream("img/a.pgx").Get(), fresh.PutRef()), S_OK);
    ASSERT_EQ(*got->GetSizeV(), (SIZE{7, 3}));
    // 7 * 3 * 4 bytes cover the whole 7 x 3 surface at 4 bytes per pixel.
    EXPECT_EQ(std::memcmp(got->GetBitsConst(), fresh->GetBitsConst(), 7 * 3 * 4), 0);
    EXPECT_TRUE(got->HasAlpha());
    EXPECT_EQ(Load("a.pgx").bg.Get(), got.Get());  // cached under the manager's key
    EXPECT_EQ(cached.Take().Get(), got.Get());     // the cached one wins
    EXPECT_EQ(*png.Take()->GetSizeV(), (SIZE{2, 1}));

    // Caching the damaged request raises no box; the single report comes at the later Load.
    damaged.Cache();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Load("bad.pgx").hr, E_FAIL);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, std::string(kLoadFailed) + " (img/bad.pgx)");
  }
  GLibIfSingleton<IGBgMng>::Publish(OBJID_IGBgMng, nullptr);
}

// A picture inside an archive (a stream and its key): a PGX one is decoded
// ahead and found by the load of that key; anything else is left to it.
TEST_F(BgMngTest, ArchiveMemberDecodedAheadUnderItsKey) {
  Write("a.pgx", Pgx(5, 4));
  Write("b.png", MakePng(2, 1, 2, 8, {1, 2, 3, 4, 5, 6}));
  GLibIfSingleton<IGBgMng>::Publish(OBJID_IGBgMng, m_mng.Get());
  {
    // The constructor taking a stream and key is the archive form; the key is only the cache name.
    GLibBgAhead a(GLibOpenStream("img/a.pgx").Get(), "[s.stx:a]", 5);
    GLibBgAhead png(GLibOpenStream("img/b.png").Get(), "[s.stx:b]", 5);
    // The PNG request is ready at once and is never decoded ahead, which the missing cache entry
    // below confirms.
    EXPECT_TRUE(png.IsReady());
    a.Cache();
    png.Cache();
    ref_ptr<IGBg> fresh, got, other;
    ASSERT_EQ(m_mng->Decode(GLibOpenStream("img/a.pgx").Get(), fresh.PutRef()), S_OK);
    ASSERT_EQ(m_mng->GetFromCache("[s.stx:a]", got.PutRef()), S_OK);
    EXPECT_EQ(PixelsOf(got.Get()), PixelsOf(fresh.Get()));
    ref_ptr<IGBg> loaded;
    // LoadFromStream with the same key returns the object the ahead decode cached, not a new
    // decode.
    ASSERT_EQ(m_mng->LoadFromStream(GLibOpenStream("img/a.pgx").Get(), loaded.PutRef(), "[s.stx:a]", 5), S_OK);
    EXPECT_EQ(loaded.Get(), got.Get());
    EXPECT_EQ(m_mng->GetFromCache("[s.stx:b]", other.PutRef()), E_FAIL);
  }
  GLibIfSingleton<IGBgMng>::Publish(OBJID_IGBgMng, nullptr);
}

// JPEG pictures too: the same pixels and blobs as a load on the calling
// thread; a truncated file is left whole to that load, which reports it once.
TEST_F(BgMngTest, JpegDecodedAheadAsLoaded) {
  // Width 37 gives rows that are not a multiple of 8 pixels, and the top byte is masked to 0
  // because the surface has no alpha.
  ref_ptr<IGBg> src = MakeBg(37, 21, false, [](int i) { return uint32_t(i * 2654435761u) & 0x00FFFFFFu; });
  AddBlob(src.Get(), "area", Bytes{1, 2, 3});
  ref_ptr<GLibMemStream> blobs(new GLibMemStream()), out(new GLibMemStream());
  // The blobs are written as one named-data block and sent as an APP15 segment, which the loader
  // turns back into blobs.
  GLibWriteNamedDataBlock(blobs.Get(), src.Get());
  Bytes row(37 * 4);
  ASSERT_TRUE(GLibJpegEncode(out.Get(), src.Get(), 37, 21, GLibJpegSettings{},
                             {{JPEG_APP0 + 15, ReadAll(blobs.Get())}}, row.data()));
  out->Seek(0);
  const Bytes file = ReadAll(out.Get());
  Write("c.jpg", file);
  // Only the first 12 bytes are kept, making a truncated copy.
  Write("bad.jpg", Bytes(file.begin(), file.begin() + 12));
  m_mng->SetBaseFolder("img/");
  GLibIfSingleton<IGBgMng>::Publish(OBJID_IGBgMng, m_mng.Get());
  ref_ptr<IGBg> fresh;
  ASSERT_EQ(m_mng->Decode(GLibOpenStream("img/c.jpg").Get(), fresh.PutRef()), S_OK);
  {
    GLibBgAhead a("c.jpg", 5), damaged("bad.jpg", 5);
    ref_ptr<IGBg> got = a.Take();
    ASSERT_TRUE(got.IsValid());
    EXPECT_EQ(PixelsOf(got.Get()), PixelsOf(fresh.Get()));
    EXPECT_EQ(BlobOf(got.Get(), "area"), (Bytes{1, 2, 3}));
    EXPECT_EQ(Load("c.jpg").bg.Get(), got.Get());
    // The bad-data report count is taken first, so the check shows that caching the damaged
    // request adds none.
    const uint64_t reports = GLibGetBadDataReports().count;
    damaged.Cache();
    EXPECT_EQ(GLibGetBadDataReports().count, reports);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Load("bad.jpg").hr, E_FAIL);
    EXPECT_EQ(Boxes().size(), 1u);
  }
  GLibIfSingleton<IGBgMng>::Publish(OBJID_IGBgMng, nullptr);
}

// SplitPath yields the drive, the folder with its trailing separator, the name, and the extension
// with its dot. In bg.01.pgx only the last dot starts the extension.
TEST(BgMngSplitTest, SplitPathKeepsDoubleByteCharacters) {
  std::string d, f, n, e;
  GLibBgMng::SplitPath("C:pic\\bg.01.pgx", &d, &f, &n, &e);
  EXPECT_EQ(d + "|" + f + "|" + n + "|" + e, "C:|pic\\|bg.01|.pgx");
  // 0x95 0x5C is one character whose trail byte is not a separator.
  GLibBgMng::SplitPath("a/\x95\x5C.png", &d, &f, &n, &e);
  EXPECT_EQ(f, "a/");
  EXPECT_EQ(n, "\x95\x5C");
  // A dot inside the folder part is not an extension, so the name is "name" and the extension is
  // empty.
  GLibBgMng::SplitPath("dir.x/name", &d, &f, &n, &e);
  EXPECT_EQ(n, "name");
  EXPECT_EQ(e, "");
}

}  // namespace
}  // namespace image_test
