// GLibBg: storage, size and alpha management, copies and named side data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/surface/glib_bg_helpers.h"
#include "engine/surface/glib_pixel_blocks.h"
#include "engine/surface/tests/surface_test_util.h"
#include "platform/large_memory.h"
#if PETALLAMP_SURFACE_HAVE_STORAGE
#include "engine/storage/glib_cdb.h"
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PETALLAMP_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PETALLAMP_TEST_ASAN 1
#endif
#endif
#ifdef PETALLAMP_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

using namespace surface_test;

namespace {

ref_ptr<IGBuffer> BufferOf(const std::string& bytes) {
  ref_ptr<IGBuffer> b(new GLibBuffer());
  b->Alloc(uint32_t(bytes.size()));
  std::memcpy(b->GetData(), bytes.data(), bytes.size());
  return b;
}

std::string TextOf(IGBuffer* b) { return std::string(reinterpret_cast<const char*>(b->GetData()), b->GetSize()); }

TEST(BgTest, NewSurfaceHasNothing) {
  ref_ptr<IGBg> bg(new GLibBg());
  int w = -1, h = -1, count = -1;
  EXPECT_EQ(bg->GetSize(&w, &h), S_OK);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(bg->GetBits(), nullptr);
  EXPECT_FALSE(bg->HasAlpha());
  EXPECT_EQ(bg->GetColorKey(), -1);
  bg->GetDataCount(&count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(bg->GetInfo(), nullptr);
  EXPECT_EQ(bg->Fill(0, nullptr), E_FAIL);
}

TEST(BgTest, CreateLaysOutRowsAndClears) {
  ref_ptr<IGBg> bg(new GLibBg());
  bg->Fill(1, nullptr);
  ASSERT_EQ(bg->Create(640, 480, true, false), S_OK);
  EXPECT_EQ(bg->GetPitch(), 2560);
  EXPECT_EQ(bg->GetLines()[479], bg->GetBits() + 479 * 640);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bg->GetBits()) % 8, 0u);
  EXPECT_EQ(*bg->GetRect(), (RECT{0, 0, 640, 480}));
  EXPECT_EQ(bg->GetDC(), 0u);
  for (uint32_t p : Pixels(bg.Get())) ASSERT_EQ(p, 0u);

  ref_ptr<IGBg> dib(new GLibBg());
  ASSERT_EQ(dib->Create(4, 4, false, true), S_OK);
  EXPECT_NE(dib->GetDC(), 0u);
  EXPECT_NE(dib->GetBitmap(), 0u);
  EXPECT_NE(dib->GetDC(), dib->GetBitmap());
}

// The block of a large surface that goes is kept for the next surface of its
// size (cleared all the same), and no more than the limit is ever kept.
TEST(BgTest, LargeBlocksAreKeptForTheNextSurfaceOfTheirSize) {
  GLibFreeKeptPixelBlocks();
  const uint32_t* first = nullptr;
  {
    ref_ptr<IGBg> a = MakeBg(800, 600, false, 0x12345678u);
    first = a->GetBits();
  }
  EXPECT_GE(GLibKeptPixelBytes(), size_t(800) * 600 * 4);
  ref_ptr<IGBg> other = MakeBg(1024, 1024, false);
  EXPECT_NE(other->GetBits(), first) << "a block twice the size is a block of its own";
  // The screen's block (whole huge pages) serves a slightly larger picture.
  ref_ptr<IGBg> b = MakeBg(811, 611, false);
  EXPECT_EQ(b->GetBits(), first);
  EXPECT_EQ(b->GetBits()[0], 0u);
  EXPECT_EQ(b->GetBits()[811 * 611 - 1], 0u);
  EXPECT_EQ(GLibKeptPixelBytes(), 0u);
  b.Reset();
  ref_ptr<IGBg> c = MakeBg(800, 600, false);
  EXPECT_EQ(c->GetBits(), first) << "and back";
  {
    std::vector<ref_ptr<IGBg>> many;
    for (int i = 0; i < 24; ++i) many.push_back(MakeBg(1000, 500 + i, true));
  }
  EXPECT_LE(GLibKeptPixelBytes(), kGLibPixelBlockKeepLimit);
  EXPECT_GT(GLibKeptPixelBytes(), kGLibPixelBlockKeepLimit / 2);
  // Smaller blocks live in the heap and are not kept, whatever their size.
  GLibFreeKeptPixelBlocks();
  for (const int side : {16, 400, 512}) {
    { ref_ptr<IGBg> small = MakeBg(side, side, false); }
    EXPECT_EQ(GLibKeptPixelBytes(), 0u) << side;
  }
}

// Heap blocks are kept once asked (for a heap that maps large blocks afresh),
// from the size and up to the limit given, poisoned while kept; asking for
// none lets them go.
TEST(BgTest, HeapBlocksAreKeptWhenAsked) {
  GLibFreeKeptPixelBlocks();
  const size_t screen = GLibBgBlockBytes(320, 240);
  GLibKeepHeapPixelBlocks(size_t(128) << 10, 3 * screen);
  const uint32_t* first = nullptr;
  {
    ref_ptr<IGBg> a = MakeBg(320, 240, false, 0x12345678u);
    first = a->GetBits();
    { ref_ptr<IGBg> small = MakeBg(100, 100, false); }
  }
  EXPECT_EQ(GLibKeptPixelBytes(), screen) << "the small one is not kept";
#ifdef PETALLAMP_TEST_ASAN
  EXPECT_TRUE(__asan_address_is_poisoned(first));
#endif
  ref_ptr<IGBg> b = MakeBg(320, 240, false);
  EXPECT_EQ(b->GetBits(), first);
  EXPECT_EQ(b->GetBits()[320 * 240 - 1], 0u) << "cleared all the same";
  EXPECT_EQ(GLibKeptPixelBytes(), 0u);
  {
    std::vector<ref_ptr<IGBg>> many;
    for (int i = 0; i < 5; ++i) many.push_back(MakeBg(320, 240, false));
  }
  EXPECT_EQ(GLibKeptPixelBytes(), 3 * screen) << "no more than the limit";
  GLibKeepHeapPixelBlocks(kGLibPixelBlockKeepFrom, 0);
  EXPECT_EQ(GLibKeptPixelBytes(), 0u);
  { ref_ptr<IGBg> c = MakeBg(320, 240, false); }
  EXPECT_EQ(GLibKeptPixelBytes(), 0u);
}

// Warming tops the pool up to the count asked (not beyond it, nor beyond the
// limit), with blocks the screen's surfaces then take.
TEST(BgTest, WarmedBlocksServeTheScreensSurfaces) {
  GLibFreeKeptPixelBlocks();
  const size_t screen = size_t(800) * 600 * 4 + 64;
  GLibWarmPixelBlocks(screen, 3);
  const size_t three = GLibKeptPixelBytes();
  EXPECT_GE(three, 3 * screen);
  GLibWarmPixelBlocks(screen, 3);
  EXPECT_EQ(GLibKeptPixelBytes(), three) << "already there";
  {
    ref_ptr<IGBg> a = MakeBg(800, 600, false);
    ref_ptr<IGBg> b = MakeBg(811, 611, false);
    EXPECT_EQ(GLibKeptPixelBytes(), three / 3) << "both taken from the warm ones";
    EXPECT_EQ(b->GetBits()[811 * 611 - 1], 0u);
  }
  GLibWarmPixelBlocks(screen, 1000);
  EXPECT_LE(GLibKeptPixelBytes(), kGLibPixelBlockKeepLimit);
  EXPECT_GT(GLibKeptPixelBytes(), kGLibPixelBlockKeepLimit - 2 * three / 3);
  GLibFreeKeptPixelBlocks();
}

// Warming for a user about to take blocks makes room for them: kept blocks
// of other sizes make way (the user's takes would drop them in its frames
// anyway), and a spare screen held outside the pool is not weighed.
TEST(BgTest, WarmingMakesRoomForItsUser) {
  GLibFreeKeptPixelBlocks();
  const size_t screen = GLibBgBlockBytes(800, 600), other = GLibBgBlockBytes(1600, 1200);
  const size_t screenCap = platform::LargeBlockCapacity(screen), otherCap = platform::LargeBlockCapacity(other);
  ASSERT_NE(screenCap, otherCap);
  GLibWarmPixelBlocks(other, 100);
  ASSERT_GT(GLibKeptPixelBytes() + otherCap, kGLibPixelBlockKeepLimit) << "the budget is full";
  GLibAddPixelBytesElsewhere(screen);
  GLibAddPixelBytesElsewhere(screen, true);
  GLibWarmPixelBlocks(screen, 5);
  const size_t warmed = GLibKeptPixelBytes();
  EXPECT_LE(warmed, kGLibPixelBlockKeepLimit);
  {
    std::vector<ref_ptr<IGBg>> taken;
    for (int i = 0; i < 5; ++i) taken.push_back(MakeBg(800, 600, false));
    EXPECT_EQ(GLibKeptPixelBytes(), warmed - 5 * screenCap) << "all five taken from the warm ones";
    EXPECT_GT(GLibKeptPixelBytes(), 0u) << "only as many others dropped as needed";
  }
  GLibRemovePixelBytesElsewhere(screen);
  GLibRemovePixelBytesElsewhere(screen, true);
  GLibFreeKeptPixelBlocks();
}

// Warming by the size a surface takes is what the surface then takes; only
// mapped blocks are kept (a heap block freed serves the heap warm anyway).
TEST(BgTest, BlockBytesAreWhatASurfaceTakes) {
  GLibFreeKeptPixelBlocks();
  GLibWarmPixelBlocks(GLibBgBlockBytes(300, 300), 1);
  EXPECT_EQ(GLibKeptPixelBytes(), 0u);
  GLibWarmPixelBlocks(GLibBgBlockBytes(1000, 1000), 1);
  ASSERT_GT(GLibKeptPixelBytes(), 0u);
  {
    ref_ptr<IGBg> taken = MakeBg(1000, 1000, false);
    EXPECT_EQ(GLibKeptPixelBytes(), 0u);
  }
  GLibFreeKeptPixelBlocks();
}

// Heap blocks warmed for a set-up serve the surfaces of their size until
// dropped; a block given back is still not kept, and the warm ones stay
// within their limit.
TEST(BgTest, WarmedHeapBlocksWaitUntilTakenOrDropped) {
  GLibFreeKeptPixelBlocks();
  const size_t pose = GLibBgBlockBytes(300, 400);
  EXPECT_EQ(GLibNewHeapPixelBlock(GLibBgBlockBytes(1000, 1000)), nullptr) << "mapped sizes are not its";
  EXPECT_EQ(GLibNewHeapPixelBlock(GLibBgBlockBytes(100, 100)), nullptr) << "nor small ones";
  auto warm = [](size_t bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) GLibWarmHeapPixelBlock(GLibNewHeapPixelBlock(bytes), bytes);
  };
  std::thread helper([&] { warm(pose, 2); });
  helper.join();
  EXPECT_EQ(GLibKeptPixelBytes(), 2 * pose);
  {
    ref_ptr<IGBg> a = MakeBg(300, 400, false);
    EXPECT_EQ(GLibKeptPixelBytes(), pose);
    ref_ptr<IGBg> other = MakeBg(301, 400, false);
    EXPECT_EQ(GLibKeptPixelBytes(), pose) << "only its own size";
  }
  EXPECT_EQ(GLibKeptPixelBytes(), pose) << "given back, not kept";
  GLibDropWarmHeapPixelBlocks();
  EXPECT_EQ(GLibKeptPixelBytes(), 0u);
  warm(pose, 1000);
  EXPECT_LE(GLibKeptPixelBytes(), size_t(8) << 20);
  EXPECT_GT(GLibKeptPixelBytes(), (size_t(8) << 20) - pose);
  GLibFreeKeptPixelBlocks();
  EXPECT_EQ(GLibKeptPixelBytes(), 0u);
  warm(pose, 1);
  GLibDropWarmHeapPixelBlocks();
  EXPECT_EQ(GLibKeptPixelBytes(), 0u);
  // Blocks kept on request are not the warmed ones: a drop leaves them.
  GLibKeepHeapPixelBlocks(size_t(128) << 10, 2 * pose);
  { ref_ptr<IGBg> given = MakeBg(300, 400, false); }
  warm(pose, 1);
  EXPECT_EQ(GLibKeptPixelBytes(), 2 * pose);
  GLibDropWarmHeapPixelBlocks();
  EXPECT_EQ(GLibKeptPixelBytes(), pose);
  GLibKeepHeapPixelBlocks(kGLibPixelBlockKeepFrom, 0);
  EXPECT_EQ(GLibKeptPixelBytes(), 0u);
}

// What is kept makes way for the surfaces: blocks kept and blocks in use
// never pass the limit together, so keeping adds nothing to the most the
// surfaces hold; kept blocks fill what the surfaces leave.
TEST(BgTest, KeptBlocksGoAsTheSurfacesGrow) {
  GLibFreeKeptPixelBlocks();
  const size_t before = GLibPixelBytesInUse();  // surfaces other tests left
  const size_t screen = platform::LargeBlockCapacity(size_t(800) * 600 * 4);
  {
    std::vector<ref_ptr<IGBg>> screens;
    for (int i = 0; i < 8; ++i) screens.push_back(MakeBg(800, 600, false));
    EXPECT_EQ(GLibPixelBytesInUse(), before + 8 * screen);
  }
  EXPECT_EQ(GLibKeptPixelBytes(), 8 * screen) << "room for all of them";
  const size_t big = platform::LargeBlockCapacity(size_t(1000) * 1000 * 4);
  ASSERT_NE(big, screen);
  {
    std::vector<ref_ptr<IGBg>> others;
    for (size_t i = 0; i < kGLibPixelBlockKeepLimit / big; ++i) {
      others.push_back(MakeBg(1000, 1000, false));
      EXPECT_LE(GLibPixelBytesInUse() - before + GLibKeptPixelBytes(), kGLibPixelBlockKeepLimit) << i;
    }
    EXPECT_LT(GLibKeptPixelBytes(), 8 * screen) << "the screens' blocks went";
    ref_ptr<IGBg> more = MakeBg(800, 600, false);
    EXPECT_LE(GLibPixelBytesInUse() - before + GLibKeptPixelBytes(), kGLibPixelBlockKeepLimit + screen)
        << "past the limit nothing is kept";
    EXPECT_EQ(GLibKeptPixelBytes(), 0u);
  }
  EXPECT_LE(before + GLibKeptPixelBytes(), kGLibPixelBlockKeepLimit);
  EXPECT_GE(GLibKeptPixelBytes(), kGLibPixelBlockKeepLimit / 2) << "kept again once the surfaces went";
  EXPECT_EQ(GLibPixelBytesInUse(), before);
  GLibFreeKeptPixelBlocks();
}

TEST(BgTest, CreateRefusesBadSizes) {
  ref_ptr<IGBg> bg = MakeBg(3, 3, true);
  EXPECT_EQ(bg->Create(0, 10, false, false), GLIB_E_BADSIZE);
  EXPECT_EQ(bg->GetBits(), nullptr);
  EXPECT_EQ(*bg->GetRect(), (RECT{0, 0, 0, 0}));
  EXPECT_FALSE(bg->HasAlpha()) << "the new flags stay";
  // Sizes whose byte count overflows are refused before anything is allocated.
  for (auto [w, h] : {std::pair{0x40000000, 0x40000000}, std::pair{0x7FFFFFFF, 1}, std::pair{-5, 5}}) {
    EXPECT_EQ(bg->Create(w, h, true, false), GLIB_E_BADSIZE) << w << "x" << h;
    EXPECT_EQ(bg->GetBits(), nullptr);
  }
}

TEST(BgTest, ResizeKeepsOrClears) {
  ref_ptr<IGBg> bg(new GLibBg());
  bg->Create(4, 3, true, true);
  bg->Fill(0x11223344u, nullptr);
  EXPECT_EQ(bg->Resize(4, 3), S_OK);
  EXPECT_EQ(At(bg.Get(), 3, 2), 0x11223344u);
  EXPECT_EQ(bg->Resize(5, 3), S_OK);
  EXPECT_EQ(At(bg.Get(), 4, 2), 0u);
  EXPECT_TRUE(bg->HasAlpha());
  EXPECT_NE(bg->GetDC(), 0u);
}

TEST(BgTest, FillAndAlphaChannel) {
  ref_ptr<IGBg> bg = MakeBg(3, 2, true, 0x80102030u);
  const RECT r{1, 0, 3, 1};
  bg->Fill(0xFFFFFFFFu, &r);
  EXPECT_EQ(Pixels(bg.Get()), (std::vector<uint32_t>{0x80102030u, ~0u, ~0u, 0x80102030u, 0x80102030u, 0x80102030u}));
  const RECT empty{0, 1, 3, 1};
  bg->Fill(0, &empty);
  EXPECT_EQ(At(bg.Get(), 0, 1), 0x80102030u);

  bg->SetAlphaChannel(true);
  EXPECT_EQ(At(bg.Get(), 0, 0), 0x80102030u) << "already alpha: no change";
  bg->SetAlphaChannel(false);
  for (uint32_t p : Pixels(bg.Get())) EXPECT_EQ(p >> 24, 0u);
  bg->SetAlphaChannel(true);
  for (uint32_t p : Pixels(bg.Get())) EXPECT_EQ(p >> 24, 255u);
}

TEST(BgTest, CopyTakesSizeAndAlpha) {
  ref_ptr<IGBg> src = MakeBg(100, 50, true);
  for (int i = 0; i < 5000; ++i) src->GetBits()[i] = uint32_t(i * 2654435761u);
  ref_ptr<IGBg> dst(new GLibBg());
  dst->Create(10, 10, false, true);
  EXPECT_EQ(dst->Copy(src.Get()), S_OK);
  int w = 0, h = 0;
  dst->GetSize(&w, &h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
  EXPECT_TRUE(dst->HasAlpha());
  EXPECT_EQ(dst->GetDC(), 0u) << "re-sized by a copy: heap storage";
  EXPECT_EQ(Pixels(dst.Get()), Pixels(src.Get()));

  ref_ptr<IGBg> dib(new GLibBg());
  dib->Create(100, 50, false, true);
  dib->Copy(src.Get());
  EXPECT_NE(dib->GetDC(), 0u) << "equal sizes keep the storage kind";
}

TEST(BgTest, NamedDataInNameOrder) {
  ref_ptr<IGBg> bg(new GLibBg());
  ref_ptr<IGBuffer> x = BufferOf("xx"), y = BufferOf("yyy");
  bg->SetData("b", x.Get());
  bg->SetData("a", y.Get());
  bg->SetData("ab", nullptr);
  int count = 0;
  bg->GetDataCount(&count);
  EXPECT_EQ(count, 3);
  const char* names[] = {"a", "ab", "b"};
  for (int i = 0; i < 3; ++i) {
    IGBuffer* name = nullptr;
    IGBuffer* data = nullptr;
    ASSERT_EQ(bg->GetDataAt(i, &name, &data), S_OK);
    EXPECT_EQ(name->GetSize(), std::strlen(names[i]) + 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(name->GetData()), names[i]);
    name->Release();
    data->Release();
  }
  IGBuffer* untouched = reinterpret_cast<IGBuffer*>(0x1);
  EXPECT_EQ(bg->GetDataAt(3, &untouched, &untouched), E_FAIL);
  EXPECT_EQ(bg->GetDataAt(-1, &untouched, &untouched), E_FAIL);
  EXPECT_EQ(bg->GetData("zz", &untouched), E_FAIL);
  EXPECT_EQ(untouched, reinterpret_cast<IGBuffer*>(0x1));

  // GetData hands out a copy; the stored blob is the caller's own object.
  IGBuffer* copy = nullptr;
  ASSERT_EQ(bg->GetData("b", &copy), S_OK);
  copy->GetData()[0] = 'Q';
  copy->Release();
  IGBuffer* again = nullptr;
  bg->GetData("b", &again);
  EXPECT_EQ(TextOf(again), "xx");
  again->Release();
  x->GetData()[1] = 'Z';
  bg->GetData("b", &again);
  EXPECT_EQ(TextOf(again), "xZ");
  again->Release();

  bg->ClearData();
  bg->GetDataCount(&count);
  EXPECT_EQ(count, 0);
}

#if PETALLAMP_SURFACE_HAVE_STORAGE
ref_ptr<IGBuffer> TreeImage(int32_t value) {
  ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
  tree->GetLong("size/width")->SetValue(value);
  IGBuffer* out = nullptr;
  tree->SaveToBuffer(&out);
  ref_ptr<IGBuffer> b(out);
  out->Release();
  return b;
}

TEST(BgTest, InfoBlobBecomesATree) {
  ref_ptr<IGBg> bg(new GLibBg());
  bg->SetData("info", TreeImage(640).Get());
  IGCDBNode* info = bg->GetInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetLong("size/width")->GetValue(), 640);
  bg->SetData("info", TreeImage(800).Get());
  ASSERT_NE(bg->GetInfo(), nullptr);
  EXPECT_EQ(bg->GetInfo()->GetLong("size/width")->GetValue(), 800);
  bg->ClearData();
  EXPECT_NE(bg->GetInfo(), nullptr) << "ClearData keeps the node";
  // A name that only starts like "info" is plain data.
  ref_ptr<IGBg> other(new GLibBg());
  other->SetData("info2", TreeImage(1).Get());
  EXPECT_EQ(other->GetInfo(), nullptr);
}
#endif

}  // namespace

TEST(BgHelpersTest, NewAndCreateGoThroughTheRegisteredClass) {
  ref_ptr<IGBg> empty = GLibNewBg();
  ASSERT_TRUE(empty.IsValid());
  EXPECT_EQ(empty->GetRect()->right, 0);

  ref_ptr<IGBg> made = GLibCreateBg(12, 7, true, false);
  ASSERT_TRUE(made.IsValid());
  EXPECT_EQ(made->GetRect()->right, 12);
  EXPECT_EQ(made->GetRect()->bottom, 7);

  // A size Create refuses still hands out a surface, without pixels.
  ref_ptr<IGBg> refused = GLibCreateBg(-1, 5, false, false);
  ASSERT_TRUE(refused.IsValid());
  EXPECT_EQ(refused->GetRect()->right, 0);
}
